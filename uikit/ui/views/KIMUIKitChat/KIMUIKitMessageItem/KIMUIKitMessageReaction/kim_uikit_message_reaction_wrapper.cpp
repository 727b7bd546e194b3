/*
 * Frames media content with a border and, when reactions are shown, a bubble that also holds the
 * reaction pills. sizeFor gives the outer size for a content size; paint and hitTestReactions take
 * the resulting rectangle and find the content through contentRect. The pills start right below
 * the content's border, and paint and hitTestReactions must compute that origin and width alike,
 * or clicks would miss what is drawn.
 */
#include "kim_uikit_message_reaction_wrapper.h"

#include "kim_uikit_message_reaction_show_panel.h"
#include "kim_uikit_message_reaction_utils.h"
#include "theme/kui_default_colors.h"

#include <QPainter>
#include <QPainterPath>

// The bubble's share of the window less its padding on both sides: a window of 1000 gives 700 - 20
// = 680.
int KIMUIKitMessageReactionWrapper::panelWidth(const KIMUIKitElementContext& context) {
    return static_cast<int>(context.windowSize.width() * 0.7) - 2 * kPadding;
}

bool KIMUIKitMessageReactionWrapper::showsBubble(const ChatMessage& message,
                                                 const KIMUIKitElementContext& context) {
    return context.showReactions && MessageReactionUtils::hasReactions(message);
}

QColor KIMUIKitMessageReactionWrapper::bubbleColor(const KUITheme& theme, bool isSelf,
                                                   bool highlighted) {
    // The highlight comes first, so a blinking message has the same colour on either side.
    if (highlighted) return QColor::fromRgba(KIMUIKitElementStyle::kHighlightRgba);
    if (isSelf) return KIMUIKitElementStyle::lightPrimary50(theme);
    return theme.weakBackgroundColor.value_or(QColor::fromRgba(KUIColors::kWeakBackground));
}

QSize KIMUIKitMessageReactionWrapper::sizeFor(const QSize& content, const ChatMessage& message,
                                              const KIMUIKitElementContext& context) {
    // The border counts even when nothing is highlighted, so a blink does not change the size.
    const QSize bordered = content + QSize(2 * kBorder, 2 * kBorder);
    if (!showsBubble(message, context)) return bordered;
    const QSize panel = KIMUIKitMessageReactionShowPanel::sizeFor(
        message, std::max(bordered.width(), panelWidth(context)), context);
    // The pills cannot widen the bubble past panelWidth, but wider content still can, through the
    // max in the next step. With a panelWidth of 680 and content 800 wide, bordered is 804, width
    // becomes 680, and the result is 804 + 20 = 824.
    const int width = std::min(std::max(bordered.width(), panel.width()), panelWidth(context));
    return QSize(std::max(width, bordered.width()) + 2 * kPadding,
                 bordered.height() + panel.height() + 2 * kPadding);
}

QRect KIMUIKitMessageReactionWrapper::contentRect(const QRect& rect, const QSize& content,
                                                  const ChatMessage& message,
                                                  const KIMUIKitElementContext& context) {
    // 2 px without a bubble, 12 with one; it must match what sizeFor adds at the top and left.
    const int inset = kBorder + (showsBubble(message, context) ? kPadding : 0);
    return QRect(rect.topLeft() + QPoint(inset, inset), content);
}

void KIMUIKitMessageReactionWrapper::paint(QPainter* painter, const QRect& rect,
                                           const QSize& content, const ChatMessage& message,
                                           const KIMUIKitElementContext& context,
                                           const std::function<void(const QRect&)>& paintContent) {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const bool bubble = showsBubble(message, context);
    if (bubble) {
        // Nearly square at the top corner on the sender's side.
        const QRectF r(rect);
        const qreal tl = context.isSelf ? 10 : 2;
        const qreal tr = context.isSelf ? 2 : 10;
        // Runs clockwise from just after the top left corner. Each quadTo uses the corner itself
        // as control point, and the last one ends at the starting point, so the outline closes.
        QPainterPath path;
        path.moveTo(r.left() + tl, r.top());
        path.lineTo(r.right() - tr, r.top());
        path.quadTo(r.right(), r.top(), r.right(), r.top() + tr);
        path.lineTo(r.right(), r.bottom() - 10);
        path.quadTo(r.right(), r.bottom(), r.right() - 10, r.bottom());
        path.lineTo(r.left() + 10, r.bottom());
        path.quadTo(r.left(), r.bottom(), r.left(), r.bottom() - 10);
        path.lineTo(r.left(), r.top() + tl);
        path.quadTo(r.left(), r.top(), r.left() + tl, r.top());
        painter->fillPath(path, bubbleColor(context.theme, context.isSelf, context.isHighlighted));
    }
    const QRect inner = contentRect(rect, content, message, context);
    paintContent(inner);
    if (context.isHighlighted) {
        // A 2 px pen is centred on its line, so drawing 1 px outside the content fills the border
        // band and leaves the content uncovered along its straight edges.
        painter->setPen(QPen(QColor::fromRgba(KIMUIKitElementStyle::kHighlightRgba), kBorder));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(inner).adjusted(-1, -1, 1, 1), 5, 5);
    }
    if (bubble) {
        // QRect::bottom() is the last row inside, hence the + 1 before the border. For a wrapper
        // at y 0 with content 100 high, inner covers 12 to 111 and the pills' panel starts at 114,
        // which is the 10 px padding plus the bordered height of 104.
        KIMUIKitMessageReactionShowPanel::paint(
            painter, QPointF(rect.left() + kPadding, inner.bottom() + 1 + kBorder), message,
            rect.width() - 2 * kPadding, context);
    }
    painter->restore();
}

QString KIMUIKitMessageReactionWrapper::hitTestReactions(const QRect& rect, const QSize& content,
                                                         const ChatMessage& message,
                                                         const QPoint& pos,
                                                         const KIMUIKitElementContext& context) {
    // Without a bubble no pills are drawn, so nothing may be hit either.
    if (!showsBubble(message, context)) return QString();
    const QRect inner = contentRect(rect, content, message, context);
    return KIMUIKitMessageReactionShowPanel::hitTest(
        message, QPointF(rect.left() + kPadding, inner.bottom() + 1 + kBorder),
        rect.width() - 2 * kPadding, pos, context);
}
