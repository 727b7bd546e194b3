#include "ui/widgets/staggered_dots_wave.h"

#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

StaggeredDotsWave::StaggeredDotsWave(int size, const QColor& color, QWidget* parent)
    : QWidget(parent), m_size(size), m_color(color), m_animation(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("staggeredDotsWave"));
    setFixedSize(size, size);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setDuration(kPeriodMs);
    m_animation->setLoopCount(-1);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_phase = value.toReal();
        update();
    });
}

void StaggeredDotsWave::setColor(const QColor& color) {
    m_color = color;
    update();
}

bool StaggeredDotsWave::isRunning() const {
    return m_animation->state() == QAbstractAnimation::Running;
}

void StaggeredDotsWave::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_animation->start();
}

void StaggeredDotsWave::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_animation->stop();
}

void StaggeredDotsWave::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintFrame(&painter, QRectF(0, 0, m_size, m_size), m_color, m_phase);
}

void StaggeredDotsWave::paintFrame(QPainter* painter, const QRectF& box, const QColor& color,
                                   qreal phase) {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(color);
    const qreal size = box.width();
    const qreal slot = size / kDotCount;
    const qreal dot = slot * 0.6;
    const qreal travel = (size - dot) / 2.0;
    for (int i = 0; i < kDotCount; ++i) {
        // Each dot runs the same wave a little later than its left neighbour.
        const qreal t = phase - i * 0.12;
        const qreal wave = std::sin(2 * M_PI * t);
        const qreal stretch = dot + travel * 0.8 * qMax<qreal>(0, wave);
        const qreal x = box.left() + i * slot + (slot - dot) / 2;
        const qreal y = box.top() + (size - stretch) / 2;
        painter->drawRoundedRect(QRectF(x, y, dot, stretch), dot / 2, dot / 2);
    }
    painter->restore();
}
