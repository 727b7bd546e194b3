#include "progress_spinner.h"

#include <QPainter>
#include <QVariantAnimation>

ProgressSpinner::ProgressSpinner(int size, QWidget* parent)
    : QWidget(parent), m_animation(new QVariantAnimation(this)) {
    setFixedSize(size, size);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(360.0);
    m_animation->setDuration(1000);
    m_animation->setLoopCount(-1);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_angle = value.toReal();
        update();
    });
}

void ProgressSpinner::setColor(const QColor& color) {
    m_color = color;
    update();
}

void ProgressSpinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal stroke = qMax(2.0, width() / 10.0);
    QPen pen(m_color, stroke, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    const QRectF box = QRectF(rect()).adjusted(stroke, stroke, -stroke, -stroke);
    painter.drawArc(box, qRound(-m_angle * 16), 270 * 16);
}

void ProgressSpinner::showEvent(QShowEvent* event) {
    m_animation->start();
    QWidget::showEvent(event);
}

void ProgressSpinner::hideEvent(QHideEvent* event) {
    m_animation->stop();
    QWidget::hideEvent(event);
}
