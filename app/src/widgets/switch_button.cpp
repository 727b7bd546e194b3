#include "switch_button.h"

#include <QPainter>
#include <QPainterPath>

SwitchButton::SwitchButton(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(kWidth, kHeight);
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QAbstractButton::clicked, this, [this] { Q_EMIT toggleRequested(!isChecked()); });
}

void SwitchButton::setActiveColor(const QColor& color) {
    m_activeColor = color;
    update();
}

QSize SwitchButton::sizeHint() const {
    return {kWidth, kHeight};
}

void SwitchButton::nextCheckState() {
    // The owner decides: the shown value changes only through setChecked().
}

void SwitchButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) painter.setOpacity(0.5);

    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = track.height() / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? m_activeColor : QColor::fromRgba(0xFFE9E9EA));
    painter.drawRoundedRect(track, radius, radius);

    const qreal thumb = track.height() - 4;
    const qreal x = isChecked() ? track.right() - 2 - thumb : track.left() + 2;
    const QRectF knob(x, track.top() + 2, thumb, thumb);
    painter.setBrush(QColor(0, 0, 0, 30));
    painter.drawEllipse(knob.translated(0, 1));
    painter.setBrush(Qt::white);
    painter.drawEllipse(knob);
}
