#pragma once

#include "records/chat_message.h"
#include "records/chat_result.h"
#include "records/group_records.h"
#include "theme/kui_theme.h"
#include "ui/views/KIMUIKitChat/kim_uikit_chat_config.h"

#include <QCursor>
#include <QFont>
#include <QHash>
#include <QList>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class KUIChatGlobalModel;
class KUIChatSeparateViewModel;
class QPainter;
class QWidget;

// How the history view draws the content of one message row. The view owns no widget per row: for
// each visible row it asks the renderer of the message's kind to lay the content out (once per
// width, text scale and content, the result is cached by the view) and to paint it; pointer
// events reach the renderer in content-local coordinates. A renderer that needs real widgets
// (players, progress) gets one live widget per row, created when the row scrolls into view and
// destroyed when it leaves.

// Everything a renderer may read while it lays out, paints or handles a row. Valid for the call
// it is passed to only; copy what must outlive it.
struct KIMUIKitMessageElementContext {
    const ChatMessage* message = nullptr;
    // Drawn on the own side (the application's rendering direction wins over the message's).
    bool isSelf = true;
    bool isGroupChat = false;
    bool isDesktop = true;
    // The row is the target of a jump and blinks; clearJump ends it (100 ms later, as the kit's
    // own renderers do).
    bool isShowJump = false;
    std::function<void()> clearJump;
    // The jump blink is on at this moment (the view runs the blink: 0xFFF5A623 for 300 ms, four
    // times in 2.1 s); kinds drawn in a bubble fill it with the highlight colour then.
    bool isHighlighted = false;
    // Reactions are shown under bubbles (the chat's enableReactions).
    bool showReactions = true;
    bool isMultiSelect = false;
    const KUITheme* theme = nullptr;
    // The message text font, already scaled by the text scale; textScale = fontSize / 14.
    QFont textFont;
    double textScale = 1.0;
    const KIMUIKitChatConfig* chatConfig = nullptr;
    const MessageItemBuilder* messageItemBuilder = nullptr;
    KUIChatSeparateViewModel* model = nullptr;
    KUIChatGlobalModel* globalModel = nullptr;
    std::function<void(const ChatMessage&)> jumpToMessage;
    std::function<void(const ChatMessage&)> jumpToMessageStart;
    // Ask for the row to be painted again (state inside the renderer changed) or laid out again
    // (its size changed: a picture arrived, a player expanded).
    std::function<void()> requestRepaint;
    std::function<void()> requestRelayout;
    // The view's viewport: parent for live widgets, anchor for tooltips and popups.
    QWidget* viewport = nullptr;
};

// A renderer's private result of laying a row out, kept by the view until the row's width, text
// scale or content changes. Renderers subclass it to keep their text layouts and rectangles.
struct KIMUIKitElementLayoutData {
    virtual ~KIMUIKitElementLayoutData() = default;
};

struct KIMUIKitElementLayout {
    QSize size;  // the content's size (the bubble, for kinds drawn in a bubble)
    std::shared_ptr<KIMUIKitElementLayoutData> data;
};

// A pointer event over a row's content, in content-local coordinates.
struct KIMUIKitElementPointerEvent {
    enum class Type { press, release, click, doubleClick, move, leave };
    Type type = Type::move;
    QPointF pos;
    QPoint globalPos;
    Qt::MouseButton button = Qt::NoButton;
    Qt::KeyboardModifiers modifiers;
};

// The content of one kind of message.
class KIMUIKitMessageElementRenderer {
public:
    virtual ~KIMUIKitMessageElementRenderer() = default;

    // Size of the content when at most `maxWidth` wide.
    virtual KIMUIKitElementLayout layout(const KIMUIKitMessageElementContext& context,
                                         int maxWidth) const = 0;
    // Paints the content into `rect` (rect.size() == layout.size).
    virtual void paint(QPainter* painter, const QRect& rect, const KIMUIKitElementLayout& layout,
                       const KIMUIKitMessageElementContext& context) const = 0;

    // Pointer handling; true when the event was used (a used press or click does not reach the
    // row: no reply on double click, no selection).
    virtual bool pointerEvent(const KIMUIKitElementPointerEvent& event,
                              const KIMUIKitElementLayout& layout,
                              const KIMUIKitMessageElementContext& context) {
        Q_UNUSED(event);
        Q_UNUSED(layout);
        Q_UNUSED(context);
        return false;
    }
    // The cursor over a point of the content; nullopt for the view's own.
    virtual std::optional<Qt::CursorShape> cursorAt(
        const QPointF& pos, const KIMUIKitElementLayout& layout,
        const KIMUIKitMessageElementContext& context) const {
        Q_UNUSED(pos);
        Q_UNUSED(layout);
        Q_UNUSED(context);
        return std::nullopt;
    }
    // Tooltip text over a point; empty for none.
    virtual QString toolTipAt(const QPointF& pos, const KIMUIKitElementLayout& layout,
                              const KIMUIKitMessageElementContext& context) const {
        Q_UNUSED(pos);
        Q_UNUSED(layout);
        Q_UNUSED(context);
        return {};
    }
    // Selected text for "copy" (the text renderer gives the message text).
    virtual QString plainText(const KIMUIKitMessageElementContext& context) const {
        Q_UNUSED(context);
        return {};
    }

    // Live widget for visible rows. When needsLiveWidget is true the view calls createLiveWidget
    // as the row becomes visible, places it over the content rectangle (it may paint nothing
    // under it), calls updateLiveWidget when the message or layout changes, and
    // destroyLiveWidget when the row leaves the view or the list goes away.
    virtual bool needsLiveWidget(const KIMUIKitMessageElementContext& context) const {
        Q_UNUSED(context);
        return false;
    }
    virtual QWidget* createLiveWidget(const KIMUIKitMessageElementContext& context,
                                      const KIMUIKitElementLayout& layout, QWidget* parent) {
        Q_UNUSED(context);
        Q_UNUSED(layout);
        Q_UNUSED(parent);
        return nullptr;
    }
    virtual void updateLiveWidget(QWidget* widget, const KIMUIKitMessageElementContext& context,
                                  const KIMUIKitElementLayout& layout) {
        Q_UNUSED(widget);
        Q_UNUSED(context);
        Q_UNUSED(layout);
    }
    // Default: widget->deleteLater().
    virtual void destroyLiveWidget(QWidget* widget);

    // Whether the row draws avatar, name and status column around this content (false: the
    // content takes the whole row, centred, as group tips do).
    virtual bool isBubbleRow(const KIMUIKitMessageElementContext& context) const {
        Q_UNUSED(context);
        return true;
    }
};

// The content of a kind not drawn yet, or with a fixed text: the text ("[位置]", "[未知消息]", or
// the message's own summary) in a plain bubble.
class KIMUIKitPlaceholderElementRenderer : public KIMUIKitMessageElementRenderer {
public:
    // `fixedText` empty: the message's summary text (MessageUtils) is shown.
    explicit KIMUIKitPlaceholderElementRenderer(QString fixedText = {});
    KIMUIKitElementLayout layout(const KIMUIKitMessageElementContext& context,
                                 int maxWidth) const override;
    void paint(QPainter* painter, const QRect& rect, const KIMUIKitElementLayout& layout,
               const KIMUIKitMessageElementContext& context) const override;
    QString plainText(const KIMUIKitMessageElementContext& context) const override;

    QString textFor(const ChatMessage& message) const;

private:
    QString m_fixedText;
};

// What the view hands to the message menu (the desktop card and the phone popup hold it).
struct KIMUIKitMessageTooltipRequest {
    ChatMessage message;
    KUIChatSeparateViewModel* model = nullptr;
    const ToolTipsConfig* toolTipsConfig = nullptr;  // null: the chat gave none
    bool mentionSenderOnReply = true;
    std::function<void(const QString& userID, const QString& nickName)> onMentionSender;
    std::optional<GroupMemberInfo> selfMemberInfo;
    bool isShowReactionPanel = true;  // not for custom messages, and only with enableReactions
    bool panelDown = true;            // position of the reaction panel: down (true) or up
    bool startExpanded = false;       // opened from the hover bar's "表情回应"
    bool fromHoverBar = false;
    // Where the menu opens: the pointer (global) or none; the bubble in global coordinates.
    std::optional<QPoint> globalPosition;
    QRect bubbleGlobalRect;
    // Close the menu (after an action); then toggle a reaction chosen in the menu.
    std::function<void()> onCloseMenu;
    std::function<void(int codePoint)> onSelectReaction;
};

// A strip under a bubble (translation, reactions), laid out and painted like the content.
using KIMUIKitBelowBubbleRenderer = KIMUIKitMessageElementRenderer;

// Hooks the history view calls; the menu and reactions fill them in. Each is optional.
struct KIMUIKitMessageViewHooks {
    // The menu's content widget for a request; the view wraps it in the desktop card or the
    // phone popup and places it. nullptr or unset: no menu opens.
    std::function<QWidget*(const KIMUIKitMessageTooltipRequest& request, QWidget* parent)>
        createMessageTooltip;
    // Toggles the signed-in user's reaction on a message through the chat client (a try of the
    // view's up-to-five attempts). Unset: the kit's own toggle over CloudCustomData and
    // KUIChatSeparateViewModel::modifyMessage.
    std::function<QCoro::Task<ChatResult>(ChatMessage message, int codePoint,
                                          KUIChatSeparateViewModel* model)>
        clickOnSticker;
};

// Element type -> renderer, the reply renderer, the strips under bubbles and the hooks. One per
// process; the kit registers its own text renderer at first use, other renderers register over
// it (the last registration of a type wins).
class KIMUIKitMessageElementRegistry {
public:
    static KIMUIKitMessageElementRegistry& instance();

    void registerRenderer(int elemType, std::shared_ptr<KIMUIKitMessageElementRenderer> renderer);
    // Text messages that read as replies (cloud custom data with a readable "messageReply").
    void registerReplyRenderer(std::shared_ptr<KIMUIKitMessageElementRenderer> renderer);
    // A strip under every bubble row, in registration order (an id registered again is
    // replaced in place). A strip that lays out to an empty size takes no room.
    void registerBelowBubble(const QString& id,
                             std::shared_ptr<KIMUIKitBelowBubbleRenderer> renderer);

    // A strip inside the bubble under its content (the reaction panel), drawn by the renderers
    // that offer it (KIMUIKitBubbleFooters) while the context's showReactions is on.
    void registerInBubbleFooter(const QString& id,
                                std::shared_ptr<KIMUIKitMessageElementRenderer> renderer);
    QList<KIMUIKitMessageElementRenderer*> inBubbleFooterRenderers() const;

    // The renderer of a message: reply renderer for replies (when registered), else the type's,
    // else a placeholder ("[未知消息]" for unknown types, "[位置]" for locations).
    KIMUIKitMessageElementRenderer* rendererFor(const ChatMessage& message, bool isReply) const;
    KIMUIKitMessageElementRenderer* rendererForType(int elemType) const;
    QList<KIMUIKitBelowBubbleRenderer*> belowBubbleRenderers() const;

    const KIMUIKitMessageViewHooks& hooks() const { return m_hooks; }
    void setHooks(KIMUIKitMessageViewHooks hooks) { m_hooks = std::move(hooks); }
    void setCreateMessageTooltip(decltype(KIMUIKitMessageViewHooks::createMessageTooltip) hook) {
        m_hooks.createMessageTooltip = std::move(hook);
    }
    void setClickOnSticker(decltype(KIMUIKitMessageViewHooks::clickOnSticker) hook) {
        m_hooks.clickOnSticker = std::move(hook);
    }

private:
    KIMUIKitMessageElementRegistry();

    QHash<int, std::shared_ptr<KIMUIKitMessageElementRenderer>> m_renderers;
    std::shared_ptr<KIMUIKitMessageElementRenderer> m_replyRenderer;
    QList<std::pair<QString, std::shared_ptr<KIMUIKitBelowBubbleRenderer>>> m_belowBubble;
    QList<std::pair<QString, std::shared_ptr<KIMUIKitMessageElementRenderer>>> m_inBubbleFooter;
    std::shared_ptr<KIMUIKitMessageElementRenderer> m_unknown;
    std::shared_ptr<KIMUIKitMessageElementRenderer> m_location;
    std::shared_ptr<KIMUIKitMessageElementRenderer> m_placeholder;
    KIMUIKitMessageViewHooks m_hooks;
};

// The look shared by kinds drawn in a bubble.
namespace KIMUIKitMessageBubble {
inline constexpr int kRadius = 4;
inline constexpr int kPaddingH = 10;
inline constexpr int kPaddingV = 10;
inline const QColor kHighlightColor = QColor(0xF5, 0xA6, 0x23);
// Own: chatMessageItemFromSelfBgColor, else shade 50 of lightPrimaryColor; others:
// chatMessageItemFromOthersBgColor (no fill when unset); the highlight colour during a blink.
QColor fillColor(const KIMUIKitMessageElementContext& context);
void paintBubble(QPainter* painter, const QRect& rect, const KIMUIKitMessageElementContext& context,
                 int radius = kRadius);
}  // namespace KIMUIKitMessageBubble

// Lays out and paints the registered in-bubble footers (reactions) of a bubble kind. A renderer
// keeps one in its layout data and adds its size under the content.
class KIMUIKitBubbleFooters {
public:
    struct Entry {
        KIMUIKitMessageElementRenderer* renderer = nullptr;
        KIMUIKitElementLayout layout;
        QPoint offset;  // relative to the top-left of the footer block
    };
    // Nothing when the context's showReactions is off.
    static KIMUIKitBubbleFooters layout(const KIMUIKitMessageElementContext& context, int maxWidth);
    void paint(QPainter* painter, const QPoint& topLeft,
               const KIMUIKitMessageElementContext& context) const;
    // `event.pos` relative to the footer block's top-left.
    bool pointerEvent(const KIMUIKitElementPointerEvent& event,
                      const KIMUIKitMessageElementContext& context) const;
    std::optional<Qt::CursorShape> cursorAt(const QPointF& pos,
                                            const KIMUIKitMessageElementContext& context) const;

    QSize size;
    QList<Entry> entries;
};
