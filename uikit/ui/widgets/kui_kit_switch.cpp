/*
 * Draws one checkable button in several looks and decides whether a click may change it. The kind
 * chosen at construction fixes the size, the paint routine and the click behaviour: a form's
 * switch toggles itself, while for the other kinds nextCheckState() does nothing and the click
 * becomes a toggleRequested() signal. Their picture stays the same until the owner calls
 * setChecked(), so a refused request needs no undoing.
 */
#include "ui/widgets/kui_kit_switch.h"

#include "theme/kui_default_colors.h"

#include <QPainter>
#include <QPainterPath>

namespace {

// The kit's controls are drawn at this part of their usual size.
constexpr qreal kKitScale = 0.8;

}  // namespace

KUIKitSwitch::KUIKitSwitch(Kind kind, const QColor& activeColor, QWidget* parent)
    : QAbstractButton(parent), m_kind(kind), m_activeColor(activeColor) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    // sizeHint() depends on m_kind, which the initialiser list has already set; called from the
    // constructor, it resolves to this class's own version.
    setFixedSize(sizeHint());
    setFocusPolicy(Qt::StrongFocus);
    // QAbstractButton calls nextCheckState() before it emits clicked, and these kinds leave the
    // state alone there. isChecked() is thus still the shown value: a switch shown as on requests
    // false.
    if (m_kind != Kind::formField) {
        connect(this, &QAbstractButton::clicked, this,
                [this]() { Q_EMIT toggleRequested(!isChecked()); });
    }
}

KUIKitSwitch::KUIKitSwitch(Kind kind, QWidget* parent)
    : KUIKitSwitch(kind, QColor::fromRgba(KUIColors::kPrimary), parent) {}

QSize KUIKitSwitch::trackSize() {
    // 59 x 40 at 0.8 is 47.2 x 32, rounded to 47 x 32.
    return QSize(qRound(59 * kKitScale), qRound(40 * kKitScale));
}

QSize KUIKitSwitch::sizeHint() const {
    switch (m_kind) {
        case Kind::track:
            return trackSize();
        case Kind::checkBox:
            return QSize(qRound(40 * kKitScale), qRound(40 * kKitScale));
        case Kind::settingsRow:
            return QSize(51, 31);
        case Kind::formField:
            return QSize(50, 30);
    }
    return trackSize();
}

void KUIKitSwitch::setActiveColor(const QColor& color) {
    m_activeColor = color;
    update();
}

void KUIKitSwitch::nextCheckState() {
    // Only a form's switch changes by itself; every other owner decides through setChecked().
    if (m_kind == Kind::formField) QAbstractButton::nextCheckState();
}

void KUIKitSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    switch (m_kind) {
        case Kind::track:
            paintMaterialTrack(painter);
            break;
        case Kind::checkBox:
            paintCheckBox(painter);
            break;
        case Kind::settingsRow:
        case Kind::formField:
            paintRounded(painter);
            break;
    }
}

void KUIKitSwitch::paintCheckBox(QPainter& painter) const {
    const QRectF r = rect();
    const qreal side = 18 * kKitScale;
    // The side is 18 * 0.8 = 14.4, so in the 32 x 32 widget the box runs from 8.8 to 23.2 both
    // ways.
    const QRectF box(r.center().x() - side / 2, r.center().y() - side / 2, side, side);
    if (isChecked()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_activeColor);
        painter.drawRoundedRect(box, 2, 2);
        QPen tick(Qt::white, 2);
        tick.setCapStyle(Qt::RoundCap);
        painter.setPen(tick);
        QPainterPath path;
        // The tick's points are parts of the side, so the mark scales with the box.
        path.moveTo(box.left() + side * 0.2, box.top() + side * 0.52);
        path.lineTo(box.left() + side * 0.42, box.top() + side * 0.74);
        path.lineTo(box.left() + side * 0.8, box.top() + side * 0.3);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
    } else {
        painter.setPen(QPen(QColor(0, 0, 0, 138), 2));
        painter.setBrush(Qt::NoBrush);
        // The 2 px pen is centred on its line; moving the line in by 1 keeps the outline within
        // the area that the checked box fills.
        painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), 2, 2);
    }
}

void KUIKitSwitch::paintMaterialTrack(QPainter& painter) const {
    const QRectF r = rect();
    // Material proportions: a 14 px track under a 20 px knob, scaled.
    const qreal trackHeight = 14 * kKitScale;
    const qreal knob = 20 * kKitScale;
    // In the 47 x 32 widget the knob is 16 wide and the track runs from x = 6 to 41.
    const QRectF track(r.left() + knob / 2 - 2, r.center().y() - trackHeight / 2,
                       r.width() - knob + 4, trackHeight);
    painter.setPen(Qt::NoPen);
    QColor trackColor = isChecked() ? m_activeColor : QColor::fromRgba(KUIColors::kMidGrey);
    trackColor.setAlphaF(0.5);
    painter.setBrush(trackColor);
    painter.drawRoundedRect(track, trackHeight / 2, trackHeight / 2);
    // The knob covers 2 to 18 when off and 29 to 45 when on, so it stands 4 past the track's end
    // on either side.
    const qreal x = isChecked() ? r.right() - knob - 2 : r.left() + 2;
    const QRectF thumb(x, r.center().y() - knob / 2, knob, knob);
    painter.setBrush(QColor(0, 0, 0, 40));
    // The shadow goes first and 1 px lower, so the knob drawn next leaves just its lower rim
    // visible.
    painter.drawEllipse(thumb.translated(0, 1));
    painter.setBrush(isChecked() ? m_activeColor : QColor::fromRgba(0xFFFAFAFA));
    painter.drawEllipse(thumb);
}

void KUIKitSwitch::paintRounded(QPainter& painter) const {
    const bool row = m_kind == Kind::settingsRow;
    // The painter's opacity applies to what is drawn after it, so it is set before the track and
    // the knob.
    if (!isEnabled()) painter.setOpacity(0.5);
    const qreal inset = row ? 0.5 : 1.0;
    const QRectF track = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    const qreal radius = track.height() / 2;
    painter.setPen(Qt::NoPen);
    const QColor off = row ? QColor::fromRgba(0xFFE9E9EA) : QColor(0xE0, 0xE0, 0xE0);
    painter.setBrush(isChecked() ? m_activeColor : off);
    painter.drawRoundedRect(track, radius, radius);

    // The thumb leaves 2 px above and below. A settings row has a 50 x 30 track and a 26 px thumb
    // at x = 2.5 or 22.5; a form's switch has 48 x 28 and a 24 px thumb at 3 or 23.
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
