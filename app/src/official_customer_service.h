#pragma once

#include "business_logic/conv_type.h"
#include "business_logic/life_cycle/chat_life_cycle.h"
#include "records/chat_message.h"
#include "records/conversation_records.h"
#include "theme/kui_default_colors.h"

#include <QLabel>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QToolButton>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class KIMUIKitChat;
class KIMUIKitChatController;
class KUIChatSeparateViewModel;
// The kit's chat records: not included here, since the application's sticker records share
// names with the kit's and many of the application's files include both headers' neighbours.
struct KIMUIKitChatConfig;
struct MessageToolTipItem;
struct ToolTipsConfig;

namespace korvane {

// One entry of the customer-service chat's message menu; `icon` is a resource path.
struct ServiceChatMenuEntry {
    QString id;
    QString label;
    QString icon;

    bool operator==(const ServiceChatMenuEntry&) const = default;
};

// The rules of the customer-service chat that need no screen.
namespace ServiceChatRules {

inline constexpr qint64 kRevokeWindowSecs = 120;

// Own message (an absent flag counts as own), not failed, and sent less than 120 s before
// `nowMs`. The status that counts is the kit's UI mark when the client's status is absent or
// the mark is 6, else the client's status.
bool canRevoke(const ChatMessage& message, qint64 nowMs);
// The entries for a message, in menu order: "复制" for texts only, "转发", "引用", "回复",
// "删除", and "撤回" when `canRevoke`.
QList<ServiceChatMenuEntry> menuEntries(const ChatMessage& message, bool canRevoke);
// A text that may be a cipher text of the message key: more than 15 characters, a length
// divisible by 4, Base64 characters with optional trailing "=".
bool looksEncrypted(const QString& text);
// The incoming-message hook: a text message whose text passes the cipher test is decrypted.
QCoro::Task<std::optional<ChatMessage>> decryptIncoming(ChatMessage message);
// The display filter, per message: a hidden call record is dropped, a text that looks encrypted
// is shown decrypted, every other message as it is.
MessageFilterResult displayedMessage(const ChatMessage& message);
// The same over a whole list, oldest first in and out.
QList<ChatMessage> displayList(const QList<ChatMessage>& messages);
// The chat screen's switches: read receipts only when the user's setting is on, links as plain
// hyperlinks, the kit's message menu, hover bar, reactions and more-panel button on.
KIMUIKitChatConfig chatConfig(std::optional<bool> isShowReadingStatus);

}  // namespace ServiceChatRules

// The compact menu of one message, drawn inside the kit's message tooltip: a wrapping row of
// icon-over-label entries. A tap hands the entry's ID to `onAction`.
class ChatLongPressMenu : public QWidget {
    Q_OBJECT
public:
    static constexpr int kEntryWidth = 54;
    static constexpr int kIconSize = 22;
    static constexpr int kIconLabelGap = 6;
    static constexpr int kLabelHeight = 14;
    static constexpr int kSpacing = 12;
    static constexpr int kRunSpacing = 16;
    static constexpr int kPadding = 8;
    static constexpr int kReferenceWidth = 334;

    ChatLongPressMenu(ChatMessage message, bool canRevoke,
                      std::function<void(const QString& id)> onAction, QWidget* parent = nullptr);

    const ChatMessage& message() const { return m_message; }
    bool canRevoke() const { return m_canRevoke; }
    const QList<ServiceChatMenuEntry>& entries() const { return m_entries; }
    // Where the entry at `index` is drawn for the current width.
    QRect entryRect(int index) const;
    // Runs the entry at `index` as a tap on it would.
    void activate(int index);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QList<QRect> layoutFor(int width) const;

    ChatMessage m_message;
    bool m_canRevoke;
    std::function<void(const QString&)> m_onAction;
    QList<ServiceChatMenuEntry> m_entries;
    int m_pressed = -1;
};

}  // namespace korvane

// The chat page of the one-to-one conversation with the customer-service account: the kit's
// chat screen with the chat background, text decryption, a plain title bar, the kit's default
// input panels, the compact message menu above and forwarding through the application's forward
// page; a tap on an avatar opens the application's user page.
class OfficialCustomerService : public QWidget {
    Q_OBJECT
public:
    static inline const QString kPageName = QStringLiteral("official_customer_service");
    static inline const QString kIdsPath =
        QStringLiteral("/api/v1/chat/get-system-and-service-ids");
    static constexpr int kAppBarHeight = 56;
    static constexpr QRgb kDefaultAppBarColour = KUIColors::kGreyFill;

    explicit OfficialCustomerService(ChatConversation conversation, QWidget* parent = nullptr);
    ~OfficialCustomerService() override;

    const ChatConversation& conversation() const { return m_conversation; }
    const std::optional<QString>& titleOverride() const { return m_titleOverride; }
    // The title override, else the conversation's show name, else "".
    QString getTitle() const;
    // c2c for a conversation of type 1, group for any other.
    ConvType getConvType() const;

    KIMUIKitChat* chat() const { return m_chat; }
    KIMUIKitChatController* chatController() const { return m_chatController; }
    // The open chat's view model (none before the chat screen is built).
    KUIChatSeparateViewModel* model() const;
    QLabel* titleLabel() const { return m_titleLabel; }
    QToolButton* backButton() const { return m_backButton; }

    // What the page hands the kit chat screen.
    ToolTipsConfig toolTipsConfig();
    ChatLifeCycle lifeCycle() const;

    // The phone menu of a message (the tooltip's extra view); `closeMenu` removes the tooltip.
    QWidget* buildCustomMenu(const ChatMessage& message, std::function<void()> closeMenu,
                             QWidget* parent);
    // The same entries for the desktop tooltip, whose card shows items, not extra views.
    QList<MessageToolTipItem> buildDesktopMenuItems(const ChatMessage& message,
                                                    std::function<void()> closeMenu);
    // One menu action: "copy", "forward", "reply", "delete" or "revoke".
    QCoro::Task<> handleAction(QString id, ChatMessage message);
    // "逐条转发" / "合并转发" for the marked messages; "请选择消息" when none is marked.
    QCoro::Task<> showForwardActionSheet();
    // Opens the forward page for the marked messages.
    void forwardMessages(bool merged);

    // An avatar was tapped (the kit's anchor text is the avatar's hero tag).
    QCoro::Task<> onTapAvatar(QString userID, QString heroTag);
    // Opens the user page of the signed-in user, the system-notice account or the
    // customer-service account itself; true when it has opened a page (or the page is gone).
    QCoro::Task<bool> navigateToUserProfileIfNeeded(QString userID);

Q_SIGNALS:
    // The title changed (the user renamed the peer on its user page).
    void titleChanged(const QString& title);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void loadBackground();
    void applySettings();
    void setTitleOverride(const QString& title);
    void openUserProfile(const QString& userID, const QString& heroTag, bool withRemarkCallback);
    QWidget* buildAppBar(QWidget* parent);
    QString rawConversationID() const;

    ChatConversation m_conversation;
    std::optional<QString> m_titleOverride;
    KIMUIKitChatController* m_chatController = nullptr;
    KIMUIKitChat* m_chat = nullptr;
    QPointer<QLabel> m_titleLabel;
    QPointer<QToolButton> m_backButton;
    QPixmap m_background;
    QString m_backgroundKey;
};
