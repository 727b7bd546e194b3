/*
 * Supplies the shared parts for drawing message rows: a text placeholder, the bubble background,
 * the footer strips inside bubbles, and the registry that picks a renderer for a message. A row's
 * renderer comes from rendererFor; its layout result is later handed back to paint, so both calls
 * must go to the same renderer with the same font. Footers follow the same pattern one level down:
 * layout stacks the registered strips, and painting and pointer handling reuse the stored offsets.
 * The registry owns the renderers and gives out raw pointers.
 */
#include "ui/views/KIMUIKitChat/KIMUIKitMessageItem/kim_uikit_message_element.h"

#include "theme/material_color.h"
#include "ui/utils/message_utils.h"
#include "ui/views/KIMUIKitChat/KIMUIKitMessageItem/kim_uikit_chat_text_elem.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QWidget>

// Deletion waits for the event loop, so this may be called from within one of the widget's own
// event handlers.
void KIMUIKitMessageElementRenderer::destroyLiveWidget(QWidget* widget) {
    if (widget) widget->deleteLater();
}

// ---- placeholder
// ---------------------------------------------------------------------------------

namespace {

// The wrapped text and its rectangle, relative to the content's top-left corner; paint moves it to
// the row's position.
struct PlaceholderLayout : KIMUIKitElementLayoutData {
    QString text;
    QRect textRect;
};

}  // namespace

KIMUIKitPlaceholderElementRenderer::KIMUIKitPlaceholderElementRenderer(QString fixedText)
    : m_fixedText(std::move(fixedText)) {}

// The fixed text wins over the message. Without one, the summary is shown, and an empty summary
// gives the unknown-message text, so the bubble is not blank.
QString KIMUIKitPlaceholderElementRenderer::textFor(const ChatMessage& message) const {
    if (!m_fixedText.isEmpty()) return m_fixedText;
    const QString summary = MessageUtils::getAbstractMessageAsync(message);
    return summary.isEmpty() ? QStringLiteral("[未知消息]") : summary;
}

KIMUIKitElementLayout KIMUIKitPlaceholderElementRenderer::layout(
    const KIMUIKitMessageElementContext& context, int maxWidth) const {
    auto data = std::make_shared<PlaceholderLayout>();
    data->text = context.message ? textFor(*context.message) : m_fixedText;
    const QFontMetrics metrics(context.textFont);
    // A width of 200 leaves 180 for the text. A width of 15 would leave -5, so the floor of 1
    // keeps the wrapping rectangle valid.
    const int inner = std::max(1, maxWidth - 2 * KIMUIKitMessageBubble::kPaddingH);
    // The large height leaves the text free to wrap downwards; only the width limits it. Bounds of
    // 60 x 17 then give a bubble of 80 x 37.
    const QRect bounds =
        metrics.boundingRect(QRect(0, 0, inner, 100000), Qt::TextWordWrap, data->text);
    data->textRect = QRect(KIMUIKitMessageBubble::kPaddingH, KIMUIKitMessageBubble::kPaddingV,
                           bounds.width(), bounds.height());
    const QSize size(bounds.width() + 2 * KIMUIKitMessageBubble::kPaddingH,
                     bounds.height() + 2 * KIMUIKitMessageBubble::kPaddingV);
    return {size, data};
}

void KIMUIKitPlaceholderElementRenderer::paint(QPainter* painter, const QRect& rect,
                                               const KIMUIKitElementLayout& layout,
                                               const KIMUIKitMessageElementContext& context) const {
    // The cast is unchecked, so the layout must come from this class's own layout().
    const auto* data = static_cast<const PlaceholderLayout*>(layout.data.get());
    if (!data) return;
    KIMUIKitMessageBubble::paintBubble(painter, rect, context);
    painter->save();
    painter->setFont(context.textFont);
    painter->setPen(context.theme && context.theme->chatMessageItemTextColor
                        ? *context.theme->chatMessageItemTextColor
                        : QColor(Qt::black));
    // Uses the same wrap flag and rectangle size as the measurement in layout(), so lines break
    // where they were measured.
    painter->drawText(data->textRect.translated(rect.topLeft()), Qt::TextWordWrap, data->text);
    painter->restore();
}

QString KIMUIKitPlaceholderElementRenderer::plainText(
    const KIMUIKitMessageElementContext& context) const {
    return context.message ? textFor(*context.message) : m_fixedText;
}

// ---- bubble ----------------------------------------------------------------------------------

QColor KIMUIKitMessageBubble::fillColor(const KIMUIKitMessageElementContext& context) {
    // Tested first, so the blink covers own and other bubbles alike, whatever the theme sets.
    if (context.isHighlighted) return kHighlightColor;
    const KUITheme* theme = context.theme;
    if (context.isSelf) {
        if (theme && theme->chatMessageItemFromSelfBgColor)
            return *theme->chatMessageItemFromSelfBgColor;
        const QColor light = theme && theme->lightPrimaryColor ? *theme->lightPrimaryColor
                                                               : QColor(0x3F, 0x8C, 0xFF);
        return createMaterialColor(light).shade(50);
    }
    if (theme && theme->chatMessageItemFromOthersBgColor)
        return *theme->chatMessageItemFromOthersBgColor;
    // An invalid colour stands for "no fill"; paintBubble checks for it and draws nothing.
    return {};
}

void KIMUIKitMessageBubble::paintBubble(QPainter* painter, const QRect& rect,
                                        const KIMUIKitMessageElementContext& context, int radius) {
    const QColor fill = fillColor(context);
    if (!fill.isValid()) return;
    // Save and restore keep the pen, brush and antialiasing hint from leaking into the content the
    // caller paints next.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill);
    painter->drawRoundedRect(rect, radius, radius);
    painter->restore();
}

// ---- footers ---------------------------------------------------------------------------------

KIMUIKitBubbleFooters KIMUIKitBubbleFooters::layout(const KIMUIKitMessageElementContext& context,
                                                    int maxWidth) {
    KIMUIKitBubbleFooters result;
    if (!context.showReactions) return result;
    int y = 0;
    int width = 0;
    for (KIMUIKitMessageElementRenderer* renderer :
         KIMUIKitMessageElementRegistry::instance().inBubbleFooterRenderers()) {
        KIMUIKitElementLayout entryLayout = renderer->layout(context, maxWidth);
        // An empty strip gets no entry, so it takes no height and later receives no paint or
        // pointer calls.
        if (entryLayout.size.isEmpty()) continue;
        result.entries.append(Entry{renderer, entryLayout, QPoint(0, y)});
        // Strips stack downwards and the widest sets the width: 100 x 20 followed by 80 x 30 gives
        // offsets 0 and 20 and a block of 100 x 50.
        y += entryLayout.size.height();
        width = std::max(width, entryLayout.size.width());
    }
    // QSize() is -1 x -1, not 0 x 0, as is the size returned when reactions are off. Check
    // isEmpty() before adding it to a content size.
    result.size = result.entries.isEmpty() ? QSize() : QSize(width, y);
    return result;
}

void KIMUIKitBubbleFooters::paint(QPainter* painter, const QPoint& topLeft,
                                  const KIMUIKitMessageElementContext& context) const {
    for (const Entry& entry : entries)
        entry.renderer->paint(painter, QRect(topLeft + entry.offset, entry.layout.size),
                              entry.layout, context);
}

bool KIMUIKitBubbleFooters::pointerEvent(const KIMUIKitElementPointerEvent& event,
                                         const KIMUIKitMessageElementContext& context) const {
    for (const Entry& entry : entries) {
        const QRectF area(entry.offset, entry.layout.size);
        // A leave event skips the area test, since its position may lie outside the strip that was
        // hovered. The loop still ends at the first strip that uses the event.
        if (!area.contains(event.pos) && event.type != KIMUIKitElementPointerEvent::Type::leave)
            continue;
        KIMUIKitElementPointerEvent local = event;
        // Each strip expects its own coordinates: with offset 20, a block position of y = 25
        // becomes 5. The copy leaves the caller's event unchanged for the next strip.
        local.pos -= entry.offset;
        if (entry.renderer->pointerEvent(local, entry.layout, context)) return true;
    }
    return false;
}

std::optional<Qt::CursorShape> KIMUIKitBubbleFooters::cursorAt(
    const QPointF& pos, const KIMUIKitMessageElementContext& context) const {
    for (const Entry& entry : entries) {
        const QRectF area(entry.offset, entry.layout.size);
        // The first strip under the point decides, even if it answers nullopt. pointerEvent
        // differs: it goes on to later strips when one declines.
        if (area.contains(pos))
            return entry.renderer->cursorAt(pos - entry.offset, entry.layout, context);
    }
    return std::nullopt;
}

// ---- registry --------------------------------------------------------------------------------

KIMUIKitMessageElementRegistry::KIMUIKitMessageElementRegistry()
    : m_unknown(std::make_shared<KIMUIKitPlaceholderElementRenderer>(QStringLiteral("[未知消息]"))),
      m_location(std::make_shared<KIMUIKitPlaceholderElementRenderer>(QStringLiteral("[位置]"))),
      m_placeholder(std::make_shared<KIMUIKitPlaceholderElementRenderer>()) {
    // Text and location are registered from the start, so rendererForType finds them before its
    // fallbacks apply. A later registerRenderer call can replace either.
    m_renderers.insert(static_cast<int>(ElemType::kText),
                       std::make_shared<KIMUIKitTextElemRenderer>());
    m_renderers.insert(static_cast<int>(ElemType::kLocation), m_location);
}

KIMUIKitMessageElementRegistry& KIMUIKitMessageElementRegistry::instance() {
    static KIMUIKitMessageElementRegistry registry;
    return registry;
}

void KIMUIKitMessageElementRegistry::registerRenderer(
    int elemType, std::shared_ptr<KIMUIKitMessageElementRenderer> renderer) {
    // Null is ignored and the earlier renderer stays, so the map holds no null entries and
    // rendererForType can return what it finds unchecked.
    if (renderer) m_renderers.insert(elemType, std::move(renderer));
}

void KIMUIKitMessageElementRegistry::registerReplyRenderer(
    std::shared_ptr<KIMUIKitMessageElementRenderer> renderer) {
    // Null is accepted here, unlike in registerRenderer: it switches reply drawing off, and
    // rendererFor falls back to the type's renderer.
    m_replyRenderer = std::move(renderer);
}

void KIMUIKitMessageElementRegistry::registerBelowBubble(
    const QString& id, std::shared_ptr<KIMUIKitBelowBubbleRenderer> renderer) {
    for (auto& entry : m_belowBubble) {
        if (entry.first == id) {
            // Replacing in place keeps the strip order. A null renderer hides the strip but holds
            // its slot: with ids a and b, clearing a and registering it again still puts it before
            // b.
            entry.second = std::move(renderer);
            return;
        }
    }
    m_belowBubble.append({id, std::move(renderer)});
}

void KIMUIKitMessageElementRegistry::registerInBubbleFooter(
    const QString& id, std::shared_ptr<KIMUIKitMessageElementRenderer> renderer) {
    // Same rule as for the strips below bubbles: a known id keeps its position, and null leaves a
    // slot that the getter skips.
    for (auto& entry : m_inBubbleFooter) {
        if (entry.first == id) {
            entry.second = std::move(renderer);
            return;
        }
    }
    m_inBubbleFooter.append({id, std::move(renderer)});
}

// The pointers are borrowed from the registry. Footer layouts store them, so a renderer must stay
// registered while such a layout is in use.
QList<KIMUIKitMessageElementRenderer*> KIMUIKitMessageElementRegistry::inBubbleFooterRenderers()
    const {
    QList<KIMUIKitMessageElementRenderer*> result;
    for (const auto& entry : m_inBubbleFooter)
        if (entry.second) result.append(entry.second.get());
    return result;
}

QList<KIMUIKitBelowBubbleRenderer*> KIMUIKitMessageElementRegistry::belowBubbleRenderers() const {
    QList<KIMUIKitBelowBubbleRenderer*> result;
    for (const auto& entry : m_belowBubble)
        if (entry.second) result.append(entry.second.get());
    return result;
}

KIMUIKitMessageElementRenderer* KIMUIKitMessageElementRegistry::rendererForType(
    int elemType) const {
    const auto it = m_renderers.constFind(elemType);
    // A registered renderer comes first, whatever the number. Unregistered, type 7 shows the
    // message's summary, while 0 or 11 shows the fixed unknown-message text.
    if (it != m_renderers.constEnd()) return it->get();
    // Kinds of the list (custom .. merged) not registered yet draw their summary.
    if (elemType >= 2 && elemType <= 10) return m_placeholder.get();
    return m_unknown.get();
}

KIMUIKitMessageElementRenderer* KIMUIKitMessageElementRegistry::rendererFor(
    const ChatMessage& message, bool isReply) const {
    // Only text replies take the reply renderer; a reply with another element type is drawn by
    // that type's own renderer.
    if (isReply && message.elemType == static_cast<int>(ElemType::kText) && m_replyRenderer)
        return m_replyRenderer.get();
    return rendererForType(message.elemType);
}
