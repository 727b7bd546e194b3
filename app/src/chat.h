#pragma once

#include "business_logic/life_cycle/chat_life_cycle.h"
#include "records/chat_message.h"
#include "records/conversation_records.h"
#include "src/navigator.h"
#include "src/page_theme_override.h"
#include "theme/kui_theme.h"

#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class ChatLogic;
class Debounce;
class KIMUIKitChat;
class KIMUIKitChatController;
struct KIMUIKitChatParams;
struct KIMUIKitChatConfig;
class QShortcut;

// The application's chat page for one conversation, optionally positioned at a message. It wraps
// the kit chat screen and decides how it behaves: the kit features that are on or off, text
// decryption and hidden call records, the application's message drawing and title bar, the chat
// background, the file drop area, the quick-send sheet, and where taps on people lead.
class Chat : public QWidget {
    Q_OBJECT
public:
    struct Options {
        ChatConversation conversation;
        std::optional<ChatMessage> initFindingMsg;
        std::function<void(const QString& userID)> onOpenProfile;           // desktop only
        std::function<void(const ChatConversation&)> onSwitchConversation;  // desktop only
    };

    static inline const QString kDropCoverText = QStringLiteral("松开以发送文件");
    static inline const QString kQuickSendText = QStringLiteral("快捷发送");

    explicit Chat(Options options, QWidget* parent = nullptr);
    ~Chat() override;

    // The page for `conversation` as a route builds it, positioned at `find` when given.
    static Navigator::PageBuilder builder(ChatConversation conversation,
                                          std::optional<ChatMessage> find = {});

    const Options& options() const { return m_options; }
    // The page shown with new arguments (the desktop home's pane).
    void setOptions(Options options);

    ChatLogic* logic() const { return m_logic; }
    KIMUIKitChat* kitChat() const;
    KIMUIKitChatController* chatController() const { return m_chatController; }
    const ChatConversation& stableConversation() const { return m_stableConversation; }
    qint64 enterTime() const { return m_enterTime; }
    bool isDragging() const { return m_isDragging; }
    QWidget* dropCover() const { return m_dropCover; }
    // Increases each time the kit chat is started afresh.
    int chatKey() const { return m_chatKey; }
    Debounce* avatarTapDebounce() const { return m_avatarTapDebounce.get(); }

    // The colours the page lays over the kit chat: transparent scaffold, canvas and surface (the
    // page's background shows through), the colour set's white for cards, and a dark or light
    // scheme as the colour set is.
    static PageThemeOverride themeOverride(const KUITheme& theme);
    // What holds the kit chat and carries the override.
    QWidget* content() const { return m_content; }

    // The configuration this page gives the kit chat.
    static KIMUIKitChatConfig chatConfig(std::function<void()> onQuickSend);
    // The kit chat's arguments as they stand now.
    KIMUIKitChatParams kitParams();

    // Escape: closes the open menu, else the route that shows this page (never the home route).
    void dismiss();
    // Whether this page is a route of its own (pushed), not a pane of another page.
    bool isOwnRoute() const;
    void showQuickSendPanel();
    void showJoinRequests();

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void startKitChat();
    void applyThemeOverride();
    // Whatever inside the page holds the keyboard focus loses it (it does not move on).
    void dropFocus();
    void refreshKitChat();
    void refreshTitleBar();
    // The chosen chat background decoded (inverted in a dark colour set); null for the plain
    // colour or a picture that cannot be read.
    const QImage& backgroundPicture();
    void setDragging(bool dragging);
    void onTitleTap(const QPoint& globalPos);
    void onMore();

    Options m_options;
    ChatLogic* m_logic;
    KIMUIKitChatController* m_chatController;
    ChatConversation m_stableConversation;
    ChatLifeCycle m_lifeCycle;
    std::shared_ptr<QSet<QString>> m_animatedMessageIds;
    std::unique_ptr<Debounce> m_avatarTapDebounce;
    qint64 m_enterTime = 0;
    int m_chatKey = 0;
    bool m_isDragging = false;
    bool m_focusedOnce = false;
    QWidget* m_content = nullptr;
    QPointer<KIMUIKitChat> m_kitChat;
    QPointer<QWidget> m_titleHolder;
    QWidget* m_dropCover = nullptr;
    QShortcut* m_escape = nullptr;
    QString m_pictureSource;
    bool m_pictureDark = false;
    QImage m_picture;
    QPixmap m_scaledPicture;
};
