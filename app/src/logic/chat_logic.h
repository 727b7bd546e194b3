#pragma once

#include "business_logic/conv_type.h"
#include "business_logic/life_cycle/chat_life_cycle.h"
#include "records/chat_message.h"
#include "records/conversation_records.h"
#include "theme/kui_theme.h"
#include "utils/lru_cache.h"
#include "utils/server_reply.h"

#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <utility>

class ClockTimer;
class KIMUIKitChatController;

// The logic of one chat page: the conversation it shows and the IDs derived from it, the hooks
// that decrypt texts and hide call records, dropped files, the group and one-to-one information
// (with the VIP cache shared by every page), the page's message menu and mute sheet, where taps
// on people lead, and what the menu does with a message's media (save into the downloads
// folder, copy a text or a picture). Outcomes are toasts; toasts after a wait are skipped when
// the page has closed meanwhile (a file is still written).
class ChatLogic : public QObject {
    Q_OBJECT

public:
    using Json = nlohmann::ordered_json;

    // What the logic asks of the world outside the chat client; tests replace entries.
    struct Backend {
        // "/api/v1/chat/get-group-vip-info" for one group.
        std::function<QCoro::Task<ServerReply>(QString groupID)> requestVipInfo;
        // "/api/v1/chat/get-system-and-service-ids".
        std::function<QCoro::Task<ServerReply>()> requestSystemIDs;
        // "/chat/get-group-setting" with "recall_permission".
        std::function<QCoro::Task<ServerReply>(QString groupID)> requestRecallSetting;
        // Stores a message as a collection; false when it could not be stored.
        std::function<QCoro::Task<bool>(ChatMessage)> addCollection;
        // The confirmation of dropped files: true "发送", false "取消", none otherwise.
        std::function<QCoro::Task<std::optional<bool>>(QWidget* context, QStringList files)>
            confirmDrop;
        // The mute duration sheet: the chosen seconds, none for "取消" or a dismissal.
        std::function<QCoro::Task<std::optional<qint64>>(QWidget* context)> chooseMuteSeconds;
    };
    // The process-wide backend (the real one unless a test replaced entries).
    static Backend& backend();
    static void resetBackend();

    // The menu's actions, in the menu's order.
    enum class MenuAction { copy, saveAs, reply, collect, mute, remove, recall };

    static constexpr int kMenuWidth = 160;
    static constexpr int kMenuProbeHeight = 320;
    static constexpr qint64 kMenuCloseGuardMs = 100;
    static constexpr qint64 kOwnRecallWindowSecs = 120;
    static constexpr qint64 kVipFreshMs = 300000;
    static constexpr qint64 kGroupInfoDelayMs = 1000;
    static inline const QString kCollectedText = QStringLiteral("已收藏");

    explicit ChatLogic(QWidget* page, QObject* parent = nullptr);
    ~ChatLogic() override;

    // ---- the conversation ----------------------------------------------------------------------
    // The raw user or group ID of a conversation; none (or empty) when it has none.
    static std::optional<QString> convIDOf(const ChatConversation& conversation);
    static ConvType convKindOf(const ChatConversation& conversation);
    // Fills in the type and the raw IDs a bare "c2c_"/"group_" conversation ID implies.
    static void normalizeConversationForSDK(ChatConversation& conversation);

    ChatConversation& conversation() { return m_conversation; }
    const ChatConversation& conversation() const { return m_conversation; }
    void setConversation(ChatConversation conversation) {
        m_conversation = std::move(conversation);
    }
    std::optional<QString> getConvID() const { return convIDOf(m_conversation); }
    ConvType getConvType() const { return convKindOf(m_conversation); }
    // peerTitle, else remarkTitle, else the show name, else "Chat".
    QString getTitle() const;
    // Looks the conversation up when its raw ID is missing and copies type and IDs from it.
    QCoro::Task<> tryFetchConversationIfIncomplete();

    const std::optional<QString>& peerTitle() const { return m_peerTitle; }
    const std::optional<QString>& remarkTitle() const { return m_remarkTitle; }
    bool isGroupAdmin() const { return m_isGroupAdmin; }
    bool isVip() const { return m_isVip; }
    // The group facts; a change redraws the page.
    void setGroupFlags(bool isGroupAdmin, bool isVip);
    // Another conversation: titles cleared, flags false, in one change.
    void resetForOtherConversation();

    void setChatController(KIMUIKitChatController* controller);
    KIMUIKitChatController* chatController() const;
    // Desktop home only (see Chat::Options).
    std::function<void(const QString& userID)> onOpenProfile;
    std::function<void(const ChatConversation&)> onSwitchConversation;

    // ---- hooks of the kit chat ------------------------------------------------------------------
    static ChatLifeCycle buildLifeCycle();
    // A text message with a cipher text gets its plain text; every other message is unchanged.
    static ChatMessage decryptTextMessage(ChatMessage message);
    // One message of the displayed list: a hidden call record is left out, a text with a cipher
    // text shows its plain text, every other message shows as it is.
    static MessageFilterResult displayedMessage(const ChatMessage& message);
    // The displayed list: texts decrypted, hidden call records left out, order kept.
    static QList<ChatMessage> displayList(const QList<ChatMessage>& list);
    static bool isHiddenCallRecord(const ChatMessage& message);
    // Folder and suffix of a face message's sticker picture.
    static QString faceFolder(const QString& data);
    static QString faceSuffix(const QString& data);

    // ---- dropped files --------------------------------------------------------------------------
    // Confirmation, then one image or file message per file, in drop order.
    QCoro::Task<> handleDragFiles(QStringList files);
    // The text after the last "/" or "\" of a path.
    static QString baseNameOf(const QString& path);
    static bool isImagePath(const QString& path);
    // The real confirmation dialog.
    static QCoro::Task<std::optional<bool>> confirmSendFiles(QWidget* context, QStringList files);

    // ---- group and one-to-one information ------------------------------------------------------
    static bool saysVip(const Json& record);
    static int vipLevelOf(const Json& record);
    static LRUCache<QString, Json>& vipCache();
    static LRUCache<QString, qint64>& vipCacheTimestamps();
    // A cached record that is fresh now; reading it counts as a use of both caches.
    static std::optional<Json> freshCachedVip(const QString& groupID, qint64 nowMs);
    // The group's VIP record, from the cache while fresh, else from the server.
    static QCoro::Task<std::optional<Json>> getVIPInfo(QString groupID);
    // The recall setting's value read from a reply (none when the reply does not count).
    static std::optional<bool> recallSettingOf(const ServerReply& reply);

    void loadGroupInfo();
    QCoro::Task<> loadC2CInfo(QString userID);
    bool isGroupInfoPending() const;

    // ---- the message menu -----------------------------------------------------------------------
    QList<MenuAction> menuActionsFor(const ChatMessage& message) const;
    bool isRecallable(const ChatMessage& message) const;
    static QString menuActionText(MenuAction action);
    // The menu's top-left corner for a click at `pos` in a window of `window` size.
    static QPoint menuPlacement(QPoint pos, QSize window);
    void showCustomMenu(QPoint globalPos, const ChatMessage& message);
    void closeMenu(bool force = false);
    QWidget* menuEntry() const { return m_menuEntry; }
    QWidget* buildCustomMenu(const ChatMessage& message, std::function<void()> onClose,
                             QWidget* parent);
    void runMenuAction(MenuAction action, const ChatMessage& message);
    QCoro::Task<> addToCollection(ChatMessage message);
    // Content and link a collection of the message would get; both empty: not collectable.
    static std::pair<QString, QString> collectionContentOf(const ChatMessage& message);
    static const QList<std::pair<QString, qint64>>& muteDurations();
    QCoro::Task<> showMuteModals(QString userID);
    QCoro::Task<> setMute(QString userID, qint64 seconds);
    // The mute sheet itself.
    static QCoro::Task<std::optional<qint64>> chooseMuteSecondsSheet(QWidget* context);

    // ---- profile navigation ---------------------------------------------------------------------
    QCoro::Task<> onTapAvatar(QString userID, QPoint globalPos, QString heroTag);
    void onClickUserName(QPoint position, std::optional<QString> userID = std::nullopt);
    void handleTapUserCard(const QString& userID);
    QCoro::Task<bool> navigateToUserProfileIfNeeded(QString userID, QString source);
    void applyRemarkUpdate(const QString& userID, const QString& remark);
    QWidget* buildBottomOperationList(const ChatConversation& conversation,
                                      std::function<void()> onClose, const KUITheme& theme,
                                      QWidget* parent);
    void itemClick(const QString& id, const ChatConversation& conversation,
                   std::function<void()> onClose);
    // The popup position of an avatar tap: at most (width - 350, height - 490).
    static QPoint avatarPopupPosition(QPoint pos, QSize window);

    // ---- media of the menu ----------------------------------------------------------------------
    void downloadFile(const ChatMessage& message);
    void downloadVideo(const ChatMessage& message);
    void downloadMessageImage(const ChatMessage& message);
    QCoro::Task<void> downloadFileFromUrl(QString url, QString fileName);

    void copyMessage(const ChatMessage& message);
    QCoro::Task<void> copyLocalImage(QString path);
    QCoro::Task<void> downloadAndCopyImage(QString url);

    // The name a save of `message` starts from; empty when the message has nothing to save.
    static QString savedFileName(const ChatMessage& message, qint64 nowMs);
    // Where a save of `message` is fetched from; empty when there is none.
    static QString sourceAddress(const ChatMessage& message);
    // Renames `temporaryPath` to `fileName` in `folder`, or to "name (1).ext", "name (2).ext" ...
    // when that is taken; never replaces an existing file. Empty on failure.
    static QString moveToFreeName(const QString& temporaryPath, const QString& folder,
                                  const QString& fileName);
    // The downloads folder, or the documents folder when the platform has none.
    static QString saveFolder();

    bool pageShown() const { return !m_page.isNull(); }
    QWidget* page() const { return m_page; }

Q_SIGNALS:
    // Titles or group flags changed: the page redraws.
    void stateChanged();
    // The group profile page cleared the history: the page starts its kit chat afresh.
    void historyCleared();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Saves the media of any kind that sourceAddress() knows; nothing without an address.
    void saveMedia(const ChatMessage& message);
    QCoro::Task<void> putImageOnClipboard(QByteArray bytes, QString consolePrefix);
    QCoro::Task<> fetchGroupInfo(QString groupID);
    QCoro::Task<> openGroupProfile(QString groupID);
    QCoro::Task<> pushUserProfileAndWait(QString userID);
    void showProfilePopup(QPoint position, const QString& profileUser);
    void setMenuEntry(QWidget* entry);

    QPointer<QWidget> m_page;
    ChatConversation m_conversation;
    std::optional<QString> m_peerTitle;
    std::optional<QString> m_remarkTitle;
    bool m_isGroupAdmin = false;
    bool m_isVip = false;
    ClockTimer* m_groupInfoTimer = nullptr;
    QString m_groupInfoTarget;
    QPointer<QWidget> m_menuEntry;
    qint64 m_menuOpenedAt = 0;
    QPointer<KIMUIKitChatController> m_chatController;
};
