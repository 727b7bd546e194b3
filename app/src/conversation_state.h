#pragma once

#include "records/chat_message.h"
#include "records/conversation_records.h"
#include "ui/controller/kim_uikit_conversation_controller.h"
#include "ui/views/KIMUIKitConversation/kim_uikit_conversation_item.h"
#include "ui/views/KIMUIKitConversation/kim_uikit_line_span.h"
#include "utils/lru_cache.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <qcoro/qcorotask.h>

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <memory>
#include <optional>

class Conversation;
class FriendshipServices;
struct KUITheme;
class Navigator;
class QWidget;

// What the mute-all lookup of a group found: whether the signed-in user is its owner or an
// administrator, and whether the group is muted for all members.
struct GroupMuteStatus {
    bool isAdmin = false;
    bool isAllMuted = false;
    bool operator==(const GroupMuteStatus&) const = default;
};

// The logic of the conversation tab: which conversations are listed, the second line of a row,
// the VIP lookups of group rows, what a row tap opens, the jump to the next unread conversation,
// the right-click menu and swipe actions with everything they do. The tab widget draws what this
// holds and redraws on changed().
class ConversationState : public QObject {
    Q_OBJECT
public:
    static inline const QString kHiddenUserID = QStringLiteral("10000");
    static constexpr int kTapGuardMs = 100;
    static inline const QString kServiceIDsPath =
        QStringLiteral("/api/v1/chat/get-system-and-service-ids");

    // Texts of the menus and their outcomes.
    static inline const QString kCopied = QStringLiteral("复制成功");
    static inline const QString kNoMemberInfo = QStringLiteral("无法获取群成员信息");
    static inline const QString kNoPermission = QStringLiteral("无权限操作");
    static inline const QString kNoGroupInfo = QStringLiteral("获取群信息失败");
    static inline const QString kFailed = QStringLiteral("操作失败");
    static inline const QString kMutedAll = QStringLiteral("已开启全员禁言");
    static inline const QString kUnmutedAll = QStringLiteral("已关闭全员禁言");
    static inline const QString kRemarkTitle = QStringLiteral("修改备注名");
    static inline const QString kRemarkTips = QStringLiteral("仅限汉字、英文、数字和下划线");

    explicit ConversationState(Conversation* view);
    ~ConversationState() override;

    KIMUIKitConversationController* controller() const { return m_controller; }
    bool isTapBusy() const { return m_isTapBusy; }
    const QStringList& visitedUnreadIDs() const { return m_visitedUnreadIDs; }
    const QString& keyword() const { return m_keyword; }
    void setKeyword(const QString& keyword);
    bool isShowFolded() const { return m_isShowFolded; }
    void setShowFolded(bool folded);

    // The folded groups' IDs; LocalSetting's unless a test put another source in.
    QStringList foldedGroups() const;
    void setFoldedGroupsSource(std::function<QStringList()> source);

    // ---- the list's hooks

    // True lists the conversation: never the user "10000"; folded groups only in the folded
    // view, every other conversation only outside it. A failure lists it.
    bool conversationCollector(const ChatConversation& conversation) const;
    // The second line of a row: a read mark and the kind of an own one-to-one message, the
    // (decrypted) text or the custom message's summary otherwise, a group tips message's
    // sentence (the kit's abstract until a sentence that needs names looked up is ready, then
    // secondLineChanged()).
    KIMUIKitLine lastMessageLine(const ChatMessage& message);
    // The VIP record of a group: cached for the process once the server gave one, asked again
    // after any failure.
    QCoro::Task<std::optional<QVariantMap>> getVIPInfo(QString groupID);
    // A tap on a row: the desktop pane's callback, or on the phone the customer-service chat
    // for that account and the chat page for every other conversation. Taps are dropped while a
    // phone chat is open and for 100 ms after each one.
    QCoro::Task<> handleOnConvItemTaped(ChatConversation conversation);
    // Scrolls to the next conversation with unread messages not visited yet; after the last one
    // back to the first conversation, and the round starts again.
    void scrollToNextUnreadConversation();
    // A record with its group ID or user ID filled from the conversation ID, or fetched when
    // the ID cannot tell.
    static QCoro::Task<ChatConversation> ensureConversationComplete(ChatConversation conversation);

    // ---- the phone's embedded search

    void onSearchTapConversation(const ChatConversation& conversation,
                                 const std::optional<ChatMessage>& message);
    void onEnterSearchInConversation(const ChatConversation& conversation, const QString& keyword);

    // ---- menus

    // The right-click menu card of a row (the list takes it over); `close` removes it.
    QWidget* buildSecondaryMenu(const ChatConversation& conversation, std::function<void()> close);
    // The swipe actions of a row.
    QList<ConversationItemSlidePanel> itemSlidableBuilder(const ChatConversation& conversation);

    // ---- what the menus do

    static bool isGroupRow(const ChatConversation& conversation);
    bool isFolded(const ChatConversation& conversation) const;
    void pinConversation(const ChatConversation& conversation);
    void clearHistory(const ChatConversation& conversation);
    void deleteConversation(const ChatConversation& conversation);
    void toggleFold(const ChatConversation& conversation);
    static QCoro::Task<GroupMuteStatus> getGroupMuteStatus(QString groupID);
    static QCoro::Task<> toggleGroupMute(QString groupID);
    static QCoro::Task<> copyConversationID(ChatConversation conversation);
    void showRemarkEditor(const ChatConversation& conversation);
    // What the remark editor's submit does with the typed text (the empty text included).
    QCoro::Task<> submitRemark(ChatConversation conversation, QString remark);

    // The text a JSON scalar stands for (strings as they are, numbers and booleans written out);
    // nothing for null, objects and arrays.
    static std::optional<QString> jsonText(const nlohmann::ordered_json& value);

Q_SIGNALS:
    // The state changed: the tab draws again.
    void changed();
    // The folded view was left or entered: the list derives its rows again.
    void filterChanged();
    // A remark editor was opened (tests and the tab's screenshots).
    void remarkEditorOpened();
    // The second line of that conversation's row reads differently now.
    void secondLineChanged(const QString& conversationID);

private:
    Navigator* navigator() const;
    KUITheme theme() const;
    void releaseTapGuard();
    QCoro::Task<> openChat(ChatConversation conversation, std::optional<ChatMessage> message);
    QCoro::Task<> openSearchResult(ChatConversation conversation,
                                   std::optional<ChatMessage> message);
    // Phone: is `userID` the customer-service account? Nothing when the lookup failed.
    static QCoro::Task<std::optional<bool>> isCustomerService(QString userID);

    // A group tips message's sentence: building it may wait for names; once built it is kept.
    struct TipsSentence {
        std::optional<QString> text;
        bool shownBefore = false;  // a row showed the abstract meanwhile
    };
    QString tipsSentence(const ChatMessage& message);
    static QCoro::Task<> buildTipsSentence(QPointer<ConversationState> self,
                                           std::shared_ptr<TipsSentence> sentence,
                                           GroupTipsContent tips, QString conversationID);

    QPointer<Conversation> m_view;
    // By message, as many as the list has rows on a screen or two.
    LRUCache<QString, std::shared_ptr<TipsSentence>> m_tipsSentences;
    QPointer<KIMUIKitConversationController> m_controller;
    FriendshipServices* m_friendship = nullptr;
    QStringList m_visitedUnreadIDs;
    bool m_isTapBusy = false;
    QString m_keyword;
    bool m_isShowFolded = false;
    std::function<QStringList()> m_foldedGroupsSource;
};
