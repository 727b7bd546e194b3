#include "ui/widgets/vip_glow_animation.h"

#include <QEasingCurve>
#include <QFontMetricsF>
#include <QPainter>
#include <QTimer>
#include <QVariantAnimation>

#include <cmath>

VIPGlowAnimation::VIPGlowAnimation(const QString& text, const QFont& font,
                                   const std::optional<QColor>& colour, int durationMs,
                                   const QList<QColor>& glowColors, QWidget* parent)
    : QWidget(parent),
      m_text(text),
      m_colour(colour),
      m_glowColors(glowColors),
      m_controller(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("vipGlowAnimation"));
    setAttribute(Qt::WA_TranslucentBackground);
    setFont(font);
    m_controller->setStartValue(0.0);
    m_controller->setEndValue(1.0);
    m_controller->setDuration(durationMs);
    m_controller->setLoopCount(-1);
    connect(m_controller, &QVariantAnimation::valueChanged, this, [this]() { update(); });
    // Running from the start, repeating from the beginning.
    m_controller->start();
}

void VIPGlowAnimation::setText(const QString& text) {
    m_text = text;
    updateGeometry();
    update();
}

bool VIPGlowAnimation::isControllerRunning() const {
    return m_controller->state() == QAbstractAnimation::Running;
}

qreal VIPGlowAnimation::animationValue() const {
    static const QEasingCurve curve(QEasingCurve::InOutCubic);
    return -1.0 + 3.0 * curve.valueForProgress(m_controller->currentValue().toReal());
}

bool VIPGlowAnimation::shouldRun() const {
    return !m_deferred && isVisible();
}

void VIPGlowAnimation::setDeferred(bool deferred) {
    m_deferred = deferred;
    schedule();
    update();
}

void VIPGlowAnimation::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    schedule();
}

void VIPGlowAnimation::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    schedule();
}

void VIPGlowAnimation::schedule() {
    if (shouldRun() == m_animating || m_schedulePending) return;
    m_schedulePending = true;
    // After the current frame, and only if the view still exists (the timer's context).
    QTimer::singleShot(0, this, [this]() {
        m_schedulePending = false;
        const bool run = shouldRun();
        if (run == m_animating) return;
        if (run) {
            if (m_controller->state() == QAbstractAnimation::Paused) {
                m_controller->resume();
            } else if (m_controller->state() != QAbstractAnimation::Running) {
                m_controller->start();
            }
        } else if (m_controller->state() == QAbstractAnimation::Running) {
            m_controller->pause();
        }
        m_animating = run;
        update();
    });
}

QLinearGradient VIPGlowAnimation::gradient(qreal value, const QRectF& box) const {
    // Base, the glow colours, base: the i-th of n + 1 colours at i / n; shifted by the sweep.
    const qreal shift = value * box.width();
    QLinearGradient gradient(QPointF(box.left() + shift, 0), QPointF(box.right() + shift, 0));
    QList<QColor> colours{baseColor()};
    colours.append(m_glowColors);
    colours.append(baseColor());
    const qsizetype n = colours.size() - 1;
    for (qsizetype i = 0; i <= n; ++i) gradient.setColorAt(qreal(i) / qreal(n), colours.at(i));
    gradient.setSpread(QGradient::PadSpread);
    return gradient;
}

QSize VIPGlowAnimation::sizeHint() const {
    const QFontMetricsF metrics(font());
    return QSize(int(std::ceil(metrics.horizontalAdvance(m_text))),
                 int(std::ceil(metrics.height())));
}

void VIPGlowAnimation::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font());
    const QFontMetricsF metrics(font());
    const QRectF box(0, 0, metrics.horizontalAdvance(m_text), metrics.height());
    if (shouldRun()) {
        // The text takes the gradient's colours.
        painter.setPen(QPen(QBrush(gradient(animationValue(), box)), 0));
    } else {
        painter.setPen(baseColor());
    }
    painter.drawText(QPointF(0, metrics.ascent()), m_text);
}
