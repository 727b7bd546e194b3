/*
 * Stands between the history view and one element painter. Each call translates the view's context
 * into the painter's and passes the message on. Layout also notes the row's relayout request under
 * the message key, and the painter's repaint callback uses these notes when a picture or text
 * arrives later. Clicks and the cursor shape both depend on the painter's hit test, where an empty
 * part name means nothing to click.
 */
#include "kim_uikit_painter_renderer.h"

#include "business_logic/kui_chat_separate_view_model.h"

#include <QWidget>

KIMUIKitPainterRenderer::KIMUIKitPainterRenderer(std::shared_ptr<KIMUIKitElementPainter> painter,
                                                 bool isBubbleRow)
    : m_painter(std::move(painter)), m_isBubbleRow(isBubbleRow) {
    // A weak pointer, because the painter is shared and may outlive this renderer: a late repaint
    // then finds no map and does nothing.
    const std::weak_ptr<QHash<QString, std::function<void()>>> relayout = m_relayout;
    // A painter has one such callback, so a second renderer around the same painter would take it
    // away from the first.
    m_painter->requestRepaint = [relayout](const QString& key) {
        const auto map = relayout.lock();
        if (!map) return;
        // An empty key means the painter cannot name one message, so each noted row is laid out
        // again.
        if (key.isEmpty()) {
            for (const auto& fn : *map)
                if (fn) fn();
            return;
        }
        // A copy, so the function survives when the relayout it triggers replaces its entry in the
        // map. An unknown key gives an empty function.
        const auto fn = map->value(key);
        if (fn) fn();
    };
}

KIMUIKitElementContext KIMUIKitPainterRenderer::elementContext(
    const KIMUIKitMessageElementContext& context) {
    KIMUIKitElementContext out;
    if (context.theme) out.theme = *context.theme;
    out.isDesktop = context.isDesktop;
    out.isSelf = context.isSelf;
    out.showReactions = context.showReactions;
    out.isHighlighted = context.isHighlighted;
    out.model = context.model;
    out.jumpToMessage = context.jumpToMessage;
    out.messageItemBuilder = context.messageItemBuilder;
    // Without a viewport the window size and height keep their defaults.
    if (context.viewport) {
        if (QWidget* window = context.viewport->window()) out.windowSize = window->size();
        out.availableHeight = context.viewport->height();
    }
    return out;
}

KIMUIKitElementLayout KIMUIKitPainterRenderer::layout(const KIMUIKitMessageElementContext& context,
                                                      int maxWidth) const {
    KIMUIKitElementLayout result;
    if (context.message == nullptr) return result;
    const ChatMessage& message = *context.message;
    const KIMUIKitElementContext element = elementContext(context);
    const QString key = KIMUIKitElementPainter::messageKey(message);
    // Asked before the insert below, after which the answer would always be yes.
    const bool first = !m_relayout->contains(key);
    // Replaced at each layout, so the newest request is the one called. It goes in before onShown,
    // which may already ask for a repaint of this key.
    m_relayout->insert(key, context.requestRelayout);
    if (first) m_painter->onShown(message, element);
    result.size = m_painter->sizeFor(message, maxWidth, element);
    return result;
}

void KIMUIKitPainterRenderer::paint(QPainter* painter, const QRect& rect,
                                    const KIMUIKitElementLayout&,
                                    const KIMUIKitMessageElementContext& context) const {
    if (context.message == nullptr) return;
    m_painter->paint(painter, rect, *context.message, elementContext(context));
}

bool KIMUIKitPainterRenderer::pointerEvent(const KIMUIKitElementPointerEvent& event,
                                           const KIMUIKitElementLayout& layout,
                                           const KIMUIKitMessageElementContext& context) {
    // In multi-select mode a tap selects the row and never reaches the content.
    if (context.message == nullptr || context.isMultiSelect) return false;
    // Other buttons are left to the row. Moves pass this test, since a move need not carry a
    // button, but they end below with false.
    if (event.button != Qt::LeftButton && event.type != KIMUIKitElementPointerEvent::Type::move)
        return false;
    const KIMUIKitElementContext element = elementContext(context);
    // Event positions are relative to the content, so the rectangle starts at 0, 0 and not where
    // the row is painted.
    const QRect rect(QPoint(0, 0), layout.size);
    const QString part = m_painter->hitTest(*context.message, rect, event.pos.toPoint(), element);
    if (part.isEmpty()) return false;
    if (event.type == KIMUIKitElementPointerEvent::Type::click) {
        m_painter->onClick(*context.message, part, context.viewport, element);
        return true;
    }
    // Presses stay with the row (a double click there still replies).
    return false;
}

// Uses the same rectangle and hit test as pointerEvent, so the hand shows over the parts a click
// can reach. Elsewhere none is returned and the view keeps its own cursor.
std::optional<Qt::CursorShape> KIMUIKitPainterRenderer::cursorAt(
    const QPointF& pos, const KIMUIKitElementLayout& layout,
    const KIMUIKitMessageElementContext& context) const {
    if (context.message == nullptr) return std::nullopt;
    const QRect rect(QPoint(0, 0), layout.size);
    const QString part =
        m_painter->hitTest(*context.message, rect, pos.toPoint(), elementContext(context));
    if (part.isEmpty()) return std::nullopt;
    return Qt::PointingHandCursor;
}
