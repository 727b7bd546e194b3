#pragma once

#include "theme/kui_theme.h"
#include "ui/views/KIMUIKitChat/KIMUIKitMessageItem/kim_uikit_message_element.h"
#include "utils/custom_message/app_message_elements.h"
#include "utils/custom_message/custom_message_classifier.h"

#include <QColor>
#include <QRgb>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class ListAvatarPainter;
class QWidget;

// The application's custom messages in a chat's history list: business cards, the group-created
// marker and notice, link and web-link cards, call records and the "[自定义]" placeholder, each
// as the classification of the custom message decides. Message data is only ever drawn as plain
// text; link targets open through the http/https-only opener.
class CustomMessageElem : public KIMUIKitMessageElementRenderer {
public:
    static constexpr int kMaxWidth = 240;
    static constexpr int kPadding = 10;
    static constexpr int kCardAvatarSize = 44;
    static constexpr QRgb kCardBackground = 0xFFDCEAFD;
    static constexpr QRgb kWebLinkColor = 0xFF006EFD;
    static inline const QString kPlaceholder = QStringLiteral("[自定义]");
    static inline const QString kLinkLabel = QStringLiteral("查看详情 >>");
    static inline const QString kCardLabel = QStringLiteral("个人名片");

    // `onTapUserCard` receives the carded user's ID; without it a card tap does nothing.
    explicit CustomMessageElem(std::function<void(const QString& userID)> onTapUserCard = {});
    ~CustomMessageElem() override;

    // Where a call record sits: true on the user's side (outgoing one-to-one call), false on the
    // peer's (incoming), nullopt for hidden records, every other message and unreadable data.
    static std::optional<bool> isC2CCallOutgoing(const ChatMessage& message);
    // Opens a web link's address (http:// put in front when it has none); any other scheme is
    // refused with "无法打开URL". True when the address was handed to the browser.
    static bool launchWebURL(QWidget* context, const QString& url);

    // The bubble frame: its fill and corner radii (top-left, top-right, bottom-left,
    // bottom-right).
    struct Frame {
        QColor fill;
        int topLeft = 0;
        int topRight = 0;
        int bottomLeft = 0;
        int bottomRight = 0;
        bool operator==(const Frame&) const = default;
    };
    static Frame bubbleFrame(const KUITheme& theme, bool isSelf,
                             std::optional<QColor> background = std::nullopt);

    // What one message draws.
    struct Drawing {
        CustomMessageKind kind = CustomMessageKind::other;
        bool inBubble = true;     // inside the bubble frame
        bool isBubbleRow = true;  // the row shows avatar, name and status around it
        bool frameIsSelf = true;  // the frame's side
        std::optional<QColor> frameBackground;
        QString text;        // card nickname, marker, notice, caption, web title, call text
        QString linkText;    // "查看详情 >>" or the web link's key
        QString linkTarget;  // what a tap on the link opens
        bool hasLink = false;
        QString secondText;  // the web link's description
        QString iconPath;    // one-to-one call icon
        bool iconAfterText = false;
        bool isGroupCall = false;
        bool isEmpty = false;  // a hidden group call record: nothing at all
        QString faceUrl;
        QString userID;
    };
    static Drawing drawingOf(const ChatMessage& message);

    // The tappable part under a content-local point: "card", "link" or "".
    static QString partAt(const QPointF& pos, const KIMUIKitElementLayout& layout);

    KIMUIKitElementLayout layout(const KIMUIKitMessageElementContext& context,
                                 int maxWidth) const override;
    void paint(QPainter* painter, const QRect& rect, const KIMUIKitElementLayout& layout,
               const KIMUIKitMessageElementContext& context) const override;
    bool pointerEvent(const KIMUIKitElementPointerEvent& event, const KIMUIKitElementLayout& layout,
                      const KIMUIKitMessageElementContext& context) override;
    std::optional<Qt::CursorShape> cursorAt(
        const QPointF& pos, const KIMUIKitElementLayout& layout,
        const KIMUIKitMessageElementContext& context) const override;
    QString plainText(const KIMUIKitMessageElementContext& context) const override;
    // Group call records and group created or dismissed notices take the whole row.
    bool isBubbleRow(const KIMUIKitMessageElementContext& context) const override;

private:
    std::function<void(const QString&)> m_onTapUserCard;
    // Made on first use (a card's avatar), with the repaint request of the last painted row.
    mutable std::unique_ptr<ListAvatarPainter> m_avatars;
    std::shared_ptr<std::function<void()>> m_repaint = std::make_shared<std::function<void()>>();
};
