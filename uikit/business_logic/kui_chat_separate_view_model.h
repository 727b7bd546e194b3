#pragma once

#include "business_logic/conv_type.h"
#include "business_logic/kui_chat_forward_sender.h"
#include "business_logic/kui_chat_group_members.h"
#include "business_logic/kui_chat_message_selection.h"
#include "business_logic/kui_chat_mute_poll.h"
#include "business_logic/kui_chat_mute_watcher.h"
#include "business_logic/kui_chat_read_receipt_queue.h"
#include "business_logic/kui_chat_stored_list.h"
#include "business_logic/life_cycle/chat_life_cycle.h"
#include "records/chat_enums.h"
#include "records/chat_message.h"
#include "records/chat_result.h"
#include "records/conversation_records.h"
#include "records/group_records.h"
#include "records/message_elements.h"
#include "records/message_records.h"
#include "records/push_info.h"
#include "ui/views/KIMUIKitChat/kim_uikit_chat_config.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class FriendshipServices;
class GroupServices;
class KUIChatGlobalModel;
class KUIChatModelTools;
class KUISelfInfoViewModel;
class MessageService;

// The observable model of one open chat. The chat screen creates one per opened conversation,
// hands it the chat's configuration and hooks, starts it with initForEachConversation(), asks it
// for the first history page 100 ms later and calls dispose() when the chat goes away.
//
// It keeps no message list of its own: the open chat's messages live in the global message store
// under conversationID() (the peer's user ID, or the group ID / topic ID). Every operation reads
// the stored list at the moment it writes it back, so messages that arrive during an await are
// kept. Nothing here throws across the event loop: refusals come back as absent values or
// result codes, and the facades have already reported them as notices.
//
// The mute watch, the read-receipt queue, the forwards, the group's member list and the
// multi-select marks are helpers it owns; they report to it, and every change is announced with
// its changed().
class KUIChatSeparateViewModel : public QObject {
    Q_OBJECT
public:
    // ---- timings -------------------------------------------------------------------------------
    static constexpr qint64 kSetupDelayMs = 10;
    static constexpr qint64 kMarkReadDelayMs = 300;
    static constexpr qint64 kReadReceiptDelayMs = KUIChatReadReceiptQueue::kDelayMs;
    static constexpr qint64 kForwardPauseMs = KUIChatForwardSender::kPauseMs;
    static constexpr qint64 kForbiddenWindowMs = KUIChatMuteWatcher::kForbiddenWindowMs;
    static constexpr qint64 kMutePollFastMs = KUIChatMutePoll::kFastMs;
    static constexpr qint64 kMutePollSlowMs = KUIChatMutePoll::kSlowMs;
    static constexpr int kMutePollSlowAfterRounds = KUIChatMutePoll::kSlowAfterRounds;

    // ---- message kinds and texts ---------------------------------------------------------------
    // The pseudo message drawn as "以下为未读消息" in a page loaded for a jump to the unread.
    static constexpr int kUnreadDividerElemType = 101;
    static constexpr qint64 kUnreadDividerTimestamp = 9999;
    static constexpr int kGroupNotFoundCode = 10015;
    static constexpr int kSendForbiddenCode = 10017;
    static constexpr int kMemberListGroupGoneCode = 10010;
    static constexpr int kNotAMemberCode = 10007;
    static inline const QString kMergerCompatibleText = KUIChatForwardSender::kMergerCompatibleText;
    static inline const QString kZeroSizeFileNotice = QStringLiteral("不支持 0KB 文件的传输");
    // Shown when a text cannot be encrypted: it is never sent in the clear.
    static inline const QString kEncryptFailedNotice = QStringLiteral("消息加密失败，未发送");
    static inline const QString kTranslateLanguage = QStringLiteral("zh");

    enum class LoadDirection { previous, latest };
    using SendResult = std::optional<ChatValueResult<ChatMessage>>;

    explicit KUIChatSeparateViewModel(QObject* parent = nullptr);
    ~KUIChatSeparateViewModel() override;

    // ---- set-up and life cycle -----------------------------------------------------------------

    // Opens the chat: makes it the store's current conversation, loads the group context (group
    // chats, 10 ms later) or the peer's profile (one-to-one, 10 ms later), and marks it read
    // 300 ms later. Runs once per model; later calls do nothing until dispose().
    void initForEachConversation(ConvType type, const QString& conversationID,
                                 std::function<void(const QString&)> onSetInputText = {},
                                 const std::optional<QString>& groupID = std::nullopt);
    // Leaves the chat: stops the mute poll and listener, marks the chat read, resets the jump
    // bubble and trims the stored list. Late results of running operations may still reach the
    // store.
    void dispose();
    bool isInitialized() const { return m_initialized; }
    bool isDisposed() const { return m_disposed; }

    // ---- state ---------------------------------------------------------------------------------

    const std::optional<ChatLifeCycle>& lifeCycle() const { return m_lifeCycle; }
    void setLifeCycle(std::optional<ChatLifeCycle> lifeCycle) {
        m_lifeCycle = std::move(lifeCycle);
    }
    const KIMUIKitChatConfig& chatConfig() const { return m_chatConfig; }
    void setChatConfig(const KIMUIKitChatConfig& config) { m_chatConfig = config; }
    bool isTypingFeatureOn() const { return m_isTypingFeatureOn; }
    void setIsTypingFeatureOn(bool on) { m_isTypingFeatureOn = on; }
    const std::function<void(const QString&)>& onSetInputText() const { return m_onSetInputText; }
    const std::function<void(const QString&)>& onTapAvatar() const { return m_onTapAvatar; }
    void setOnTapAvatar(std::function<void(const QString&)> callback) {
        m_onTapAvatar = std::move(callback);
    }

    const QString& conversationID() const { return m_conversationID; }
    ConvType conversationType() const { return m_conversationType; }
    bool haveMoreData() const { return m_haveMoreData; }
    bool haveMoreLatestData() const { return m_haveMoreLatestData; }
    const std::optional<GroupReceiptAllowType>& receiptAllowType() const {
        return m_receiptAllowType;
    }

    const QString& currentPlayedMsgId() const { return m_currentPlayedMsgId; }
    void setCurrentPlayedMsgId(const QString& msgID);
    const QString& jumpMsgID() const { return m_jumpMsgID; }
    void setJumpMsgID(const QString& msgID);
    int activeAtIndex() const { return m_activeAtIndex; }
    void setActiveAtIndex(int index);
    const QList<GroupMemberInfo>& showAtMemberList() const { return m_showAtMemberList; }
    void setShowAtMemberList(QList<GroupMemberInfo> list);
    const std::optional<ChatMessage>& repliedMessage() const { return m_repliedMessage; }
    void setRepliedMessage(std::optional<ChatMessage> message);
    const std::optional<GroupInfo>& groupInfo() const { return m_groupInfo; }
    void setGroupInfo(std::optional<GroupInfo> info);
    bool isGroupExist() const { return m_isGroupExist; }
    void setIsGroupExist(bool exists);
    bool isNotAMember() const { return m_isNotAMember; }
    void setIsNotAMember(bool notAMember);
    const std::optional<GroupMemberInfo>& currentChatUserInfo() const {
        return m_currentChatUserInfo;
    }
    void setCurrentChatUserInfo(std::optional<GroupMemberInfo> info);

    // Where the @ member popup opens; written by the input box without notification.
    double atPositionX = 0;
    double atPositionY = 0;

    const QHash<QString, QString>& userShowNameMap() const { return m_userShowNameMap; }

    // The signed-in user's ID from the self-info model; "" until the profile has arrived.
    QString selfUserID() const;

    // ---- stored list ---------------------------------------------------------------------------

    // The store's list of the open chat, newest first; empty when none is stored. It makes the
    // plain list: a user action that needs a few messages asks for them below instead.
    QList<ChatMessage> getOriginMessageList() const;
    // The open chat's first stored message with that msgID; absent when none is stored.
    std::optional<ChatMessage> storedMessage(const QString& msgID) const;
    // The open chat's newest `n` stored messages, newest first.
    QList<ChatMessage> newestStoredMessages(qsizetype n) const;
    // Messages that arrived while the list was scrolled up (the jump bubble's count).
    int getConversationUnreadCount() const;
    // Jumps back to the newest messages: bubble count 0, chat read, position bottom.
    void showLatestUnread();
    QCoro::Task<> markMessageAsRead();
    void markShownRead();
    // The stored message with that msgID, else the chat client's; absent when neither has it.
    QCoro::Task<std::optional<ChatMessage>> findMessage(QString msgID);
    QCoro::Task<> updateMessageFromController(ChatMessage message);
    // Caches each unknown user ID under itself as its show name; notifies only on a change.
    QCoro::Task<> getUserShowName(QList<QString> userIDs);

    // ---- history and read receipts -------------------------------------------------------------

    // Loads a history page; true when older messages remain after an older load, false after a
    // newer load or when nothing came back.
    QCoro::Task<bool> loadChatRecord(int count, LoadDirection direction = LoadDirection::previous,
                                     std::optional<QString> lastMsgID = std::nullopt,
                                     qint64 lastMsgSeq = -1);
    // A page of 20 reaching back from `seq` with the unread divider; true when older remain.
    QCoro::Task<bool> loadListForSpecificMessage(qint64 seq);
    // The list with the texts of its text messages decrypted, in one worker job.
    static QCoro::Task<QList<ChatMessage>> decryptMessageList(QList<ChatMessage> list);
    // Only the messages whose msgID is in `onlyMsgIDs` (all when absent).
    static QCoro::Task<QList<ChatMessage>> decryptMessageList(
        QList<ChatMessage> list, std::optional<QSet<QString>> onlyMsgIDs);

    // Queues a received message for a read receipt, sent 200 ms later (read-receipt flag on).
    void addToMessageReadReceiptList(const ChatMessage& message);
    QCoro::Task<ChatValueResult<QList<MessageReceipt>>> getMessageReadReceipts(
        QList<QString> msgIDs);
    QCoro::Task<ChatResult> sendMessageReadReceipts(QList<QString> msgIDs);

    // ---- sending -------------------------------------------------------------------------------
    // Each returns the chat client's send result, or nothing when nothing was sent. "receiver" is
    // the peer's user ID in a one-to-one chat and the group ID in a group chat.

    QCoro::Task<SendResult> sendTextMessage(QString receiver, ConvType type, QString text);
    // A group @-message; in a one-to-one chat the text goes to the peer as a one-to-one text.
    QCoro::Task<SendResult> sendTextAtMessage(QList<QString> atUserList, QString receiver,
                                              ConvType type, QString text);
    QCoro::Task<SendResult> sendReplyMessage(QList<QString> atUserList, QString receiver,
                                             ConvType type, QString text);
    QCoro::Task<SendResult> sendFaceMessage(QString receiver, ConvType type, QString data,
                                            int index);
    QCoro::Task<SendResult> sendImageMessage(QString receiver, ConvType type, QString imagePath);
    QCoro::Task<SendResult> sendVideoMessage(QString receiver, ConvType type, QString videoPath,
                                             std::optional<int> duration = std::nullopt,
                                             std::optional<QString> snapshotPath = std::nullopt);
    QCoro::Task<SendResult> sendFileMessage(QString receiver, ConvType type, QString filePath,
                                            std::optional<QString> fileName = std::nullopt,
                                            std::optional<qint64> size = std::nullopt);
    QCoro::Task<SendResult> sendSoundMessage(QString receiver, ConvType type, int duration,
                                             QString soundPath);
    // A message the application created itself.
    QCoro::Task<SendResult> sendMessageFromController(ChatMessage message);
    QCoro::Task<SendResult> reSendFailMessage(QString conversationID, ChatMessage message);

    // The video type of a path: the text after its last "." (the whole path without one; "mp4"
    // when there is no path).
    static QString videoTypeOf(const std::optional<QString>& path);
    // The copy the store keeps: texts as the user reads them (the client hands back cipher text).
    static ChatMessage readableCopy(ChatMessage message) {
        return KUIChatStoredList::readable(std::move(message));
    }

    // ---- multi-select, forwarding, message operations ------------------------------------------

    bool isMultiSelect() const { return m_selection.isOn(); }
    void updateMultiSelectStatus(bool on);
    const QHash<QString, bool>& checkedMessageMap() const { return m_selection.checkedMap(); }
    void setMessageItemChecked(const ChatMessage& message, bool checked);
    // Checked messages of the stored list, oldest first.
    QList<ChatMessage> getSelectedMessageList() const;
    // Checked msgIDs in the order they were first checked.
    QList<QString> getSelectedMessageIDList() const;

    // One copy of every checked message per target, oldest first, at least 100 ms apart.
    QCoro::Task<> sendForwardMessage(QList<ChatConversation> conversationList);
    // One merged message per target.
    QCoro::Task<> sendMergerMessage(QList<QString> abstractList,
                                    QList<ChatConversation> conversationList, QString title);
    QCoro::Task<> deleteMsg(QString msgID);
    QCoro::Task<> deleteSelectedMsg();
    QCoro::Task<> clearHistory();
    QCoro::Task<ChatResult> revokeMsg(QString msgID, bool isAdmin = false);
    QCoro::Task<ChatValueResult<MessageChangeInfo>> modifyMessage(ChatMessage message);
    QCoro::Task<> translateText(ChatMessage message);
    static bool isVoteMessage(const ChatMessage& message);

    // ---- group context and mute state ----------------------------------------------------------

    const std::optional<QString>& effectiveGroupID() const { return m_effectiveGroupID; }
    static QString resolveEffectiveGroupID(const std::optional<QString>& groupID,
                                           const QString& conversationID);

    QCoro::Task<std::pair<std::optional<GroupInfo>, std::optional<GroupReceiptAllowType>>>
    loadGroupInfo(QString groupID);
    QCoro::Task<> loadSelfMemberInfo(QString groupID);
    QCoro::Task<> loadGroupMemberList(QString groupID, std::optional<QString> seq = std::nullopt);

    const std::optional<GroupMemberInfo>& selfMemberInfo() const { return m_selfMemberInfo; }
    const QList<GroupMemberInfo>& groupMemberList() const { return m_members->list(); }
    const QString& memberListNextSeq() const { return m_members->nextSeq(); }

    void processGroupMemberListEnter(const QList<GroupMemberInfo>& members);
    void processGroupMemberListLeave(const QList<GroupMemberInfo>& members);
    void processGroupMemberInfoChanged(const QList<GroupMemberChangeInfo>& changes);

    void setAllMutedOverride(std::optional<bool> value);
    // The override when set, else the group record's state; false when neither is known.
    bool effectiveAllMuted() const;
    bool isSelfMuted() const;
    bool isForbiddenByServer() const { return m_muteWatcher->isForbiddenByServer(); }
    // Owner (400) or administrator (300).
    bool isSelfOwnerOrAdmin() const;
    // Whether the input box lets the user write: always outside group chats and for owners and
    // administrators; otherwise neither all-muted, forbidden by the server nor self-muted.
    bool canSendMessage() const;

    static bool isForbiddenToSend(const ChatValueResult<ChatMessage>& result);

Q_SIGNALS:
    void changed();

private:
    void notify();
    KUIChatGlobalModel* store() const;
    // Puts on top of a first history page the messages of `current` that joined the list while
    // the page was on its way: neither held before it was asked for nor in the page.
    static void keepJoinedMeanwhile(QList<ChatMessage>& page, const KUIChatMessageParts& current,
                                    const QSet<QString>& heldBefore);
    KUIChatStoredList listOf(const QString& key) const;
    QCoro::Task<QList<ChatMessage>> applyHistoryHook(QList<ChatMessage> list);
    // Whether the history hook hands every list back unchanged (none, or the kit's default).
    bool historyHookKeepsLists() const;
    // After a loaded page is stored: read receipts, the position after the newest page, the
    // older-messages flag; notifies.
    void finishPageLoad(const QString& key, const QList<ChatMessage>& page, bool latest,
                        bool result);
    // Fetches the receipts of the own messages among `messages` into the store.
    QCoro::Task<> getMsgReadReceipt(QList<ChatMessage> messages);

    QCoro::Task<> runGroupSetup(QString groupID);
    QCoro::Task<> loadPeerInfo(QString userID);

    // Create-and-show shared by the create-based sends; `plainText` is what the user typed.
    QCoro::Task<SendResult> showAndSend(std::optional<MessageCreateResult> created,
                                        QString receiver, ConvType type, ConvType sendType,
                                        std::optional<QString> imagePath = std::nullopt,
                                        std::optional<QString> plainText = std::nullopt);
    QCoro::Task<SendResult> sendMessage(QString receiver, ConvType type, QString id,
                                        PushInfo pushInfo, bool onlineUserOnly = false);
    // The cipher text of `text`, or absent (with a notice, and the text back in the input box)
    // when it cannot be encrypted.
    std::optional<QString> encryptOrRefuse(const QString& text);

    // One round of the mute poll: the group, and the own record when asked, reloaded.
    QCoro::Task<std::optional<KUIChatMutePoll::Findings>> runMutePollRound(QString groupID,
                                                                           bool withSelfRecord);
    void onAllMutedTip(bool allMuted);
    void onSelfRecordTip(const QString& groupID);

    // Services (fetched from the locator at construction).
    FriendshipServices* m_friendshipService = nullptr;
    MessageService* m_messageService = nullptr;
    GroupServices* m_groupService = nullptr;
    QPointer<KUIChatGlobalModel> m_store;
    KUIChatModelTools* m_modelTools = nullptr;
    QPointer<KUISelfInfoViewModel> m_selfInfo;
    // Parent of the delayed steps of one opened period; replaced by dispose().
    QObject* m_lifeContext = nullptr;

    // Helpers (children).
    KUIChatMuteWatcher* m_muteWatcher = nullptr;
    KUIChatReadReceiptQueue* m_readReceipts = nullptr;
    KUIChatForwardSender* m_forwardSender = nullptr;
    KUIChatGroupMembers* m_members = nullptr;
    KUIChatMessageSelection m_selection;

    std::optional<ChatLifeCycle> m_lifeCycle;
    bool m_initialized = false;
    bool m_disposed = false;
    QString m_conversationID;
    ConvType m_conversationType = ConvType::none;
    bool m_haveMoreData = false;
    bool m_haveMoreLatestData = false;
    QString m_currentPlayedMsgId;
    std::optional<GroupReceiptAllowType> m_receiptAllowType;
    std::optional<ChatMessage> m_repliedMessage;
    QString m_jumpMsgID;
    bool m_isGroupExist = true;
    bool m_isNotAMember = false;
    bool m_isTypingFeatureOn = true;
    KIMUIKitChatConfig m_chatConfig = KIMUIKitChatConfig::defaultConfig();
    std::function<void(const QString&)> m_onSetInputText;
    std::function<void(const QString&)> m_onTapAvatar;
    std::optional<GroupMemberInfo> m_currentChatUserInfo;
    std::optional<GroupInfo> m_groupInfo;
    std::optional<GroupMemberInfo> m_selfMemberInfo;
    int m_activeAtIndex = -1;
    QList<GroupMemberInfo> m_showAtMemberList;
    QHash<QString, QString> m_userShowNameMap;
    std::optional<QString> m_effectiveGroupID;
};
