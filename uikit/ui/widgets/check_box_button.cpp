/*
 * Draws a round check box and reports clicks on it without changing its own state. The drawing
 * sits in a static function that takes the whole state as arguments, so the widget's paintEvent
 * and list rows without a widget get the same picture. A click hands the wanted value to the
 * callback, and the box shows it once the owner calls setChecked().
 */
#include "ui/widgets/check_box_button.h"

#include "theme/kui_default_colors.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr QRgb kUncheckedRing = 0xFF888888;
constexpr QRgb kDisabledFill = 0xFFBDBDBD;
constexpr qreal kMarkSide = 11;

}  // namespace

CheckBoxButton::CheckBoxButton(bool isChecked, std::function<void(bool)> onChanged, bool disabled,
                               bool onlyShow, QWidget* parent)
    : KIMUIKitStatelessWidget(parent),
      m_isChecked(isChecked),
      m_onChanged(std::move(onChanged)),
      m_disabled(disabled),
      m_onlyShow(onlyShow) {
    setObjectName(QStringLiteral("checkBoxButton"));
    setFixedSize(kSide, kSide);
    if (!onlyShow && !disabled) setCursor(Qt::PointingHandCursor);
}

void CheckBoxButton::setChecked(bool checked) {
    // Setting the value does not run m_onChanged, so an owner may call this from inside its
    // callback without a loop.
    if (m_isChecked == checked) return;
    m_isChecked = checked;
    update();
}

void CheckBoxButton::kuiBuild(const KUIKitBuildValue& value) {
    m_theme = value.theme;
    update();
}

void CheckBoxButton::paint(QPainter* painter, const QRectF& rect, bool isChecked, bool disabled,
                           const KUITheme& theme) {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The circle keeps its 22 px size whatever the size of `rect`: in a 40 x 40 rectangle at the
    // origin it starts at (9, 9).
    const QRectF circle =
        QRectF(rect.center() - QPointF(kSide / 2.0, kSide / 2.0), QSizeF(kSide, kSide));
    if (disabled) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor::fromRgba(kDisabledFill));
        painter->drawEllipse(circle);
    } else if (isChecked) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(theme.primaryColor.value_or(QColor::fromRgba(KUIColors::kPrimary)));
        painter->drawEllipse(circle);
    } else {
        painter->setPen(QPen(QColor::fromRgba(kUncheckedRing), 1));
        painter->setBrush(Qt::white);
        // Half a pixel inwards on each side keeps the 1 px ring, which is centred on the outline,
        // inside the circle.
        painter->drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
    }
    // The mark shows when checked, and always on a disabled box.
    if (isChecked || disabled) {
        const QPointF c = circle.center();
        const qreal h = kMarkSide / 2.0;
        QPainterPath mark;
        mark.moveTo(c.x() - h, c.y());
        mark.lineTo(c.x() - h * 0.25, c.y() + h * 0.7);
        mark.lineTo(c.x() + h, c.y() - h * 0.65);
        painter->setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(mark);
    }
    painter->restore();
}

void CheckBoxButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(&painter, rect(), m_isChecked, m_disabled, m_theme);
}

void CheckBoxButton::mouseReleaseEvent(QMouseEvent* event) {
    // Accepted before the tests below, so a release on an inactive box does not pass on to the
    // parent widget.
    event->accept();
    if (m_onlyShow || m_disabled || !m_onChanged || event->button() != Qt::LeftButton) return;
    if (!rect().contains(event->position().toPoint())) return;
    // m_isChecked stays as it is here, so an owner that ignores the call leaves the box unchanged.
    m_onChanged(!m_isChecked);
}
