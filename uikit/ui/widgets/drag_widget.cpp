/*
 * Keeps one child at a fixed offset over an optional background fill and reports a tap outside
 * that child. placeChild() sets the child's geometry at construction and again whenever the event
 * filter sees its layout change. A tap needs both the press and the release outside the child, so
 * the press handler leaves its finding in m_pressOutside for the release handler to combine with
 * its own.
 */
#include "ui/widgets/drag_widget.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

KUIKitDragArea::KUIKitDragArea(QWidget* child, std::optional<QPoint> initOffset,
                               std::function<void()> onTapOutside,
                               std::optional<QColor> backgroundColor, QWidget* parent)
    : QWidget(parent),
      m_child(child),
      m_position(initOffset.value_or(kDefaultOffset)),
      m_onTapOutside(std::move(onTapOutside)),
      m_backgroundColor(backgroundColor) {
    setObjectName(QStringLiteral("kuiKitDragArea"));
    if (child) {
        child->setParent(this);
        child->installEventFilter(this);
        placeChild();
        child->show();
    }
}

bool KUIKitDragArea::eventFilter(QObject* watched, QEvent* event) {
    // No layout manages the child here, so a LayoutRequest sent to it is the cue to work out its
    // size again.
    if (watched == m_child && event->type() == QEvent::LayoutRequest) placeChild();
    return QWidget::eventFilter(watched, event);
}

void KUIKitDragArea::placeChild() {
    if (!m_child) return;
    // A hint 100 wide with a minimum of 120 gives 120; a hint of 300 with a maximum of 250 gives
    // 250.
    const QSize size = m_child->sizeHint().expandedTo(m_child->minimumSize());
    m_child->setGeometry(QRect(m_position, size.boundedTo(m_child->maximumSize())));
}

bool KUIKitDragArea::isOnChild(const QPoint& point) const {
    return m_child && m_child->isVisible() && m_child->geometry().contains(point);
}

void KUIKitDragArea::mousePressEvent(QMouseEvent* event) {
    // Presses the child leaves unhandled bubble up here; they are not taps outside.
    m_pressOutside = !isOnChild(event->position().toPoint());
    event->accept();
}

void KUIKitDragArea::mouseReleaseEvent(QMouseEvent* event) {
    const bool outside = !isOnChild(event->position().toPoint());
    const bool tapped = m_pressOutside && outside;
    m_pressOutside = false;
    event->accept();
    // Called last, with the press state already reset and the event accepted.
    if (tapped && m_onTapOutside) m_onTapOutside();
}

void KUIKitDragArea::wheelEvent(QWheelEvent* event) {
    event->accept();
}

void KUIKitDragArea::paintEvent(QPaintEvent*) {
    if (!m_backgroundColor) return;
    QPainter painter(this);
    painter.fillRect(rect(), *m_backgroundColor);
}
