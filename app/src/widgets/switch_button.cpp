#include "switch_button.h"

#include "app_style.h"

#include <QPainter>

SwitchButton::SwitchButton(QWidget* parent) : SwitchButton(Kind::settingsRow, parent) {}

SwitchButton::SwitchButton(Kind kind, QWidget* parent)
    : QAbstractButton(parent), m_kind(kind), m_activeColor(AppStyle::primary()) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
    setFocusPolicy(Qt::StrongFocus);
    if (m_kind == Kind::settingsRow) {
        connect(this, &QAbstractButton::clicked, this,
                [this] { Q_EMIT toggleRequested(!isChecked()); });
    }
}

void SwitchButton::setActiveColor(const QColor& color) {
    m_activeColor = color;
    update();
}

QSize SwitchButton::sizeHint() const {
    return m_kind == Kind::settingsRow ? QSize(51, 31) : QSize(50, 30);
}

void SwitchButton::nextCheckState() {
    // A settings row's owner decides: the shown value changes only through setChecked().
    if (m_kind == Kind::formField) QAbstractButton::nextCheckState();
}

void SwitchButton::paintEvent(QPaintEvent*) {
    const bool row = m_kind == Kind::settingsRow;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) painter.setOpacity(0.5);

    const qreal inset = row ? 0.5 : 1.0;
    const QRectF track = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    const qreal radius = track.height() / 2;
    painter.setPen(Qt::NoPen);
    const QColor off = row ? QColor::fromRgba(0xFFE9E9EA) : QColor(0xE0, 0xE0, 0xE0);
    painter.setBrush(isChecked() ? m_activeColor : off);
    painter.drawRoundedRect(track, radius, radius);

    const qreal thumb = track.height() - 4;
    const qreal x = isChecked() ? track.right() - 2 - thumb : track.left() + 2;
    const QRectF knob(x, track.top() + 2, thumb, thumb);
    if (row) {
        painter.setBrush(QColor(0, 0, 0, 30));
        painter.drawEllipse(knob.translated(0, 1));
    }
    painter.setBrush(Qt::white);
    painter.drawEllipse(knob);
}
