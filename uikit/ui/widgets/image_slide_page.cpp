/*
 * Turns drag steps into an offset and a scale, derives the background opacity from the offset, and
 * on release either asks for the viewer to close or animates the page back to rest. Drags and the
 * reset animation both write through setSlide(), which repaints and emits slideChanged(). While
 * the animation runs, slide() and endSlide() return early, so a new drag cannot disturb it.
 */
#include "ui/widgets/image_slide_page.h"

#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

namespace {

qreal lengthImageSlidePage(const QPointF& point) {
    return std::hypot(point.x(), point.y());
}

}  // namespace

ImageSlidePage::ImageSlidePage(QWidget* parent)
    : QWidget(parent), m_reset(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("imageSlidePage"));
    setAttribute(Qt::WA_NoSystemBackground);
    m_reset->setDuration(kResetMs);
    m_reset->setStartValue(0.0);
    m_reset->setEndValue(1.0);
    m_reset->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_reset, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        const qreal t = value.toReal();
        // Blends from the released state to rest: released at offset (100, 0) and scale 0.9, t =
        // 0.5 gives (50, 0) and 0.95.
        setSlide(m_resetFrom * (1 - t), m_resetFromScale + (1 - m_resetFromScale) * t);
    });
    connect(m_reset, &QVariantAnimation::finished, this, [this]() {
        setSlide(QPointF(), 1.0);
        m_sliding = false;
    });
}

bool ImageSlidePage::isResetting() const {
    return m_reset->state() == QAbstractAnimation::Running;
}

qreal ImageSlidePage::diagonal() const {
    return std::hypot(qreal(width()), qreal(height()));
}

qreal ImageSlidePage::backgroundOpacity() const {
    if (m_leaving) return 0.0;
    if (width() > height()) return 1.0;
    const qreal half = diagonal() / 2;
    if (half <= 0) return 1.0;
    // A 600 x 800 page has a diagonal of 1000, so an offset of length 250 gives 1 - 250 / 500 =
    // 0.5; from 500 on the background is clear.
    return std::clamp(1 - lengthImageSlidePage(m_offset) / half, 0.0, 1.0);
}

void ImageSlidePage::setSlide(const QPointF& offset, qreal scale) {
    m_offset = offset;
    m_scale = scale;
    update();
    Q_EMIT slideChanged();
}

void ImageSlidePage::slide(const QPointF& delta) {
    if (isResetting()) return;
    m_sliding = true;
    const QPointF offset = m_offset + delta;
    const qreal d = diagonal();
    // With a diagonal of 1000, an offset of 100 gives 0.9, while 250 would give 0.75 and is held
    // at 0.8.
    const qreal scale =
        d > 0 ? std::max(1 - lengthImageSlidePage(offset) / d, kMinDisplayScale) : 1.0;
    setSlide(offset, scale);
}

void ImageSlidePage::endSlide(const QPointF& velocity) {
    if (!m_sliding || isResetting()) return;
    const bool close = (m_slideEndHandler && m_slideEndHandler(*this, velocity)) ||
                       lengthImageSlidePage(m_offset) > diagonal() / 6;
    if (close) {
        setLeaving(true);
        Q_EMIT closeRequested();
        return;
    }
    // Already at rest, so no animation starts and its finished handler will not clear the flag; it
    // is cleared here.
    if (m_offset.isNull() && m_scale == 1.0) {
        m_sliding = false;
        return;
    }
    m_resetFrom = m_offset;
    m_resetFromScale = m_scale;
    m_reset->start();
}

void ImageSlidePage::setLeaving(bool leaving) {
    m_leaving = leaving;
    update();
}

void ImageSlidePage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QColor background(Qt::black);
    background.setAlphaF(float(backgroundOpacity()));
    painter.fillRect(rect(), background);
}
