/*
 * Paints a switch or a check box by hand and turns clicks into requests. A click emits
 * toggleRequested() with the opposite of the current state and leaves the state alone; the picture
 * changes once the owner calls setChecked(). All measures are multiplied by one scale factor, so
 * the control and what is drawn inside it shrink together.
 */
#include "ui/views/KIMUIKitProfile/widget/kim_uikit_switch.h"

#include "theme/kui_default_colors.h"

#include <QPainter>
#include <QPainterPath>

namespace {

constexpr qreal kScale = 0.8;

}  // namespace

KUIKitSwitch::KUIKitSwitch(Kind kind, QWidget* parent)
    : QAbstractButton(parent), m_kind(kind), m_activeColor(QColor::fromRgba(KUIColors::kPrimary)) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
    // nextCheckState() does nothing, so isChecked() still holds the old value when clicked
    // arrives, and its negation is the wanted one.
    connect(this, &QAbstractButton::clicked, this,
            [this]() { Q_EMIT toggleRequested(!isChecked()); });
}

QSize KUIKitSwitch::trackSize() {
    // 59 x 0.8 = 47.2 and 40 x 0.8 = 32, so the track control measures 47 x 32 after rounding.
    return QSize(qRound(59 * kScale), qRound(40 * kScale));
}

QSize KUIKitSwitch::sizeHint() const {
    if (m_kind == Kind::checkBox) return QSize(qRound(40 * kScale), qRound(40 * kScale));
    return trackSize();
}

void KUIKitSwitch::setActiveColor(const QColor& color) {
    m_activeColor = color;
    update();
}

void KUIKitSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    if (m_kind == Kind::checkBox) {
        // 18 x 0.8 = 14.4, centred in the 32 x 32 control, so the space around the box still takes
        // clicks.
        const qreal side = 18 * kScale;
        const QRectF box(r.center().x() - side / 2, r.center().y() - side / 2, side, side);
        if (isChecked()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(m_activeColor);
            painter.drawRoundedRect(box, 2, 2);
            QPen tick(Qt::white, 2);
            tick.setCapStyle(Qt::RoundCap);
            painter.setPen(tick);
            QPainterPath path;
            // The tick's three points are fractions of the side, so it keeps its shape if the
            // scale changes.
            path.moveTo(box.left() + side * 0.2, box.top() + side * 0.52);
            path.lineTo(box.left() + side * 0.42, box.top() + side * 0.74);
            path.lineTo(box.left() + side * 0.8, box.top() + side * 0.3);
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(path);
        } else {
            painter.setPen(QPen(QColor(0, 0, 0, 138), 2));
            painter.setBrush(Qt::NoBrush);
            // The 2 px pen is centred on the outline; moving it in by 1 keeps the stroke inside
            // the box, as large as the filled one.
            painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), 2, 2);
        }
        return;
    }
    // Material proportions: a 14 px track under a 20 px knob, scaled.
    const qreal trackHeight = 14 * kScale;
    const qreal knob = 20 * kScale;
    // In a 47 px control with a 16 px knob, the track runs from 6 to 41.
    const QRectF track(r.left() + knob / 2 - 2, r.center().y() - trackHeight / 2,
                       r.width() - knob + 4, trackHeight);
    painter.setPen(Qt::NoPen);
    QColor trackColor = isChecked() ? m_activeColor : QColor::fromRgba(KUIColors::kMidGrey);
    trackColor.setAlphaF(isChecked() ? 0.5 : 0.5);
    painter.setBrush(trackColor);
    painter.drawRoundedRect(track, trackHeight / 2, trackHeight / 2);
    // With the same numbers the knob starts at 2 when off and at 29 when on, leaving 2 px free at
    // either side.
    const qreal x = isChecked() ? r.right() - knob - 2 : r.left() + 2;
    const QRectF thumb(x, r.center().y() - knob / 2, knob, knob);
    // The shadow is the knob's circle moved down by 1 px, and it must be drawn before the knob
    // that covers most of it.
    painter.setBrush(QColor(0, 0, 0, 40));
    painter.drawEllipse(thumb.translated(0, 1));
    painter.setBrush(isChecked() ? m_activeColor : QColor::fromRgba(0xFFFAFAFA));
    painter.drawEllipse(thumb);
}
