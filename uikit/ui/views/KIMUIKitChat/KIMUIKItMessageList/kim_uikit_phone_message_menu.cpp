#include "ui/views/KIMUIKitChat/KIMUIKItMessageList/kim_uikit_phone_message_menu.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

KIMUIKitPhoneMessageMenu::Placement KIMUIKitPhoneMessageMenu::place(const Request& request) {
    Placement placement;
    const int w = request.window.width();
    if (request.point && !request.row.isEmpty()) {
        // At a point: below it, reaching towards the message's side.
        if (request.isSelf || request.fromHoverBar) {
            placement.right = w - request.point->x();
        } else {
            placement.left = request.point->x();
        }
        placement.below = true;
        placement.panelUp = false;
        placement.anchor = *request.point;
        return placement;
    }
    placement.arrow = true;
    placement.distance = static_cast<int>(std::lround(request.target.height() / 2.0)) + kTargetGap;
    placement.anchor = request.target.center();
    placement.target = request.target;
    if (request.row.isEmpty()) {
        // Nothing laid out to measure: upward from the target.
        placement.below = false;
        placement.panelUp = false;
        return placement;
    }
    if (request.isSelf) {
        const int width = request.reactionPanelAllowed
                              ? request.row.width()
                              : static_cast<int>(request.row.width() / 1.3);
        placement.right = w - request.row.left() - width;
    } else {
        placement.left = request.row.left();
    }
    const int limit = request.keyboardInset > 0 ? kBelowLimitWithKeyboard : kBelowLimit;
    placement.below = request.row.top() < limit;
    placement.panelUp = placement.below;
    return placement;
}

QRect KIMUIKitPhoneMessageMenu::popupRect(const Placement& placement, const QSize& size,
                                          const QSize& window) {
    int x = placement.anchor.x() - size.width() / 2;
    if (placement.left) x = *placement.left;
    if (placement.right) x = window.width() - *placement.right - size.width();
    // Measured from the target's true centre, so that the gap to its edge is exact.
    const double centre = placement.target.isEmpty()
                              ? placement.anchor.y()
                              : placement.target.top() + placement.target.height() / 2.0;
    const int gap = placement.distance > 0 ? placement.distance : 0;
    int y = 0;
    if (placement.below) {
        y = static_cast<int>(std::lround(centre + gap));
    } else {
        y = static_cast<int>(std::lround(centre - gap)) - size.height();
    }
    const int margin = window.width() - size.width() >= 2 * kEdgeMargin ? kEdgeMargin : 0;
    x = std::clamp(x, margin, std::max(margin, window.width() - size.width() - margin));
    y = std::clamp(y, 0, std::max(0, window.height() - size.height()));
    return QRect(QPoint(x, y), size);
}

KIMUIKitPhoneMessageMenu::KIMUIKitPhoneMessageMenu(QWidget* window, QWidget* content,
                                                   const Placement& placement, QColor background)
    : QWidget(window), m_content(content), m_placement(placement), m_background(background) {
    setObjectName(QStringLiteral("phoneMessageMenu"));
    setGeometry(window->rect());
    content->setParent(this);
    content->installEventFilter(this);
    window->installEventFilter(this);
    relayout();
    content->show();
}

QPoint KIMUIKitPhoneMessageMenu::arrowTip() const {
    if (!m_placement.arrow) return {};
    const int x = std::clamp(m_placement.anchor.x(), m_popup.left() + kCornerRadius + kArrowSize,
                             m_popup.right() - kCornerRadius - kArrowSize);
    return m_placement.below ? QPoint(x, m_popup.top() - kArrowSize)
                             : QPoint(x, m_popup.bottom() + 1 + kArrowSize);
}

void KIMUIKitPhoneMessageMenu::relayout() {
    if (!m_content || m_relayouting) return;
    m_relayouting = true;
    // Laid out at its width first: its height follows from how its entries wrap there.
    m_content->ensurePolished();
    const int width =
        std::max(1, std::min(m_content->sizeHint().width(), this->width() - 2 * kEdgeMargin));
    m_content->resize(width, std::max(m_content->height(), 1));
    const int height = m_content->hasHeightForWidth()
                           ? m_content->heightForWidth(width)
                           : std::max(m_content->sizeHint().height(), m_content->minimumHeight());
    const QSize size = QSize(width, height).boundedTo(this->size());
    m_relayouting = false;
    m_popup = popupRect(m_placement, size, this->size());
    m_content->setGeometry(m_popup);
    update();
}

bool KIMUIKitPhoneMessageMenu::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        relayout();
    } else if (watched == m_content && event->type() == QEvent::LayoutRequest) {
        relayout();
    }
    return QWidget::eventFilter(watched, event);
}

void KIMUIKitPhoneMessageMenu::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Shown, the content lays itself out at once when resized: its height is known now.
    relayout();
}

void KIMUIKitPhoneMessageMenu::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Everything but the popup and its arrow is dimmed.
    QPainterPath popup;
    popup.addRoundedRect(QRectF(m_popup), kCornerRadius, kCornerRadius);
    if (m_placement.arrow) {
        const QPoint tip = arrowTip();
        const double base = m_placement.below ? m_popup.top() + 1 : m_popup.bottom();
        QPainterPath arrow;
        arrow.moveTo(tip.x() - kArrowSize, base);
        arrow.lineTo(tip);
        arrow.lineTo(tip.x() + kArrowSize, base);
        arrow.closeSubpath();
        popup = popup.united(arrow);
    }
    QPainterPath dim;
    dim.addRect(QRectF(rect()));
    p.fillPath(dim.subtracted(popup), QColor::fromRgba(kDimRgba));
    p.fillPath(popup, m_background);
    p.setPen(QPen(m_background, 1));
    p.drawPath(popup);
}

void KIMUIKitPhoneMessageMenu::mousePressEvent(QMouseEvent* event) {
    if (m_popup.contains(event->position().toPoint())) return;
    event->accept();
    if (onDismiss) onDismiss();
}
