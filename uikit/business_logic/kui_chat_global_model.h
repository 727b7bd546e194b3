#pragma once

#include "business_logic/kui_chat_display_list.h"
#include "business_logic/kui_chat_message_filter_cache.h"
#include "business_logic/kui_chat_message_index.h"
#include "business_logic/life_cycle/chat_life_cycle.h"
#include "clock.h"
#include "records/chat_enums.h"
#include "records/chat_message.h"
#include "records/chat_result.h"
#include "records/group_records.h"
#include "records/message_records.h"
#include "ui/views/KIMUIKitChat/history_message_position.h"
#include "ui/views/KIMUIKitChat/kim_uikit_chat_config.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class MessageListener;
class KUIChatGlobalMessageListener;
class KUIChatTypingStatus;
class KUIMediaDownloadQueue;

// One entry of the stack of opened chats: the conversation key of the chat.
struct CurrentConversation {
    QString conversationID;

    bool operator==(const CurrentConversation&) const = default;
};

// The kit's single store of message lists, one list per opened conversation, newest first.
//
// Lists are keyed by the conversation key: the peer's user ID in a one-to-one chat, the group ID
// in a group chat (for a message: its userID when non-empty, else its groupID). The store owns
// the kit's message listener on the chat client, decides which received messages join the open
// list and when (bursts are batched), builds the display list with time dividers, and keeps the
// typing states, the read receipts and the media download queue.
//
// Every write to a stored list replaces that conversation's display-list cache entry: with a
// list derived from the cached one where the write allows (arrivals on top, an older page below,
// one message changed), else by dropping it. Every write a screen must see is announced with
// changed() (and messageListChanged(key)).
class KUIChatGlobalModel : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kFlushDelayMs = 300;
    static constexpr int kFlushAtBufferedCount = 10;
    static constexpr qint64 kDisplayCacheMs = 100;
    static constexpr qint64 kMarkReadDelayMs = 1000;
    static constexpr qint64 kTimeDividerGapSecs = 300;
    static constexpr int kKeptMessagesOnLeave = 10;
    static constexpr int kTimeDividerElemType = 11;
    static constexpr int kRevokedStatus = 6;
    static constexpr int kSendingStatus = 1;
    // A burst this large leaves the allocator holding the memory of everything it passed through
    // (arrival buffers, row pictures): once it has been shown and arrivals have paused this long
    // (past the read mark that follows it), the free memory goes back to the system.
    static constexpr int kReleaseAfterArrivals = 200;
    static constexpr qint64 kReleaseQuietMs = 2000;

    explicit KUIChatGlobalModel(QObject* parent = nullptr);
    ~KUIChatGlobalModel() override;

    // ---- listener and session ----------------------------------------------------------------

    // The store's listener on the chat client (owned by the store).
    MessageListener* messageListener();
    // Registers / unregisters messageListener() through the message facade.
    void addAdvancedMsgListener();
    void removeAdvanceMsgListener();

    // Logout: forgets everything of the signed-in user (lists, open chats, counts, buffered
    // messages and the pending flush, scheduled read marks, typing and peer marks, receipts,
    // downloads, positions, group applications) so nothing reaches the next account; notifies.
    void clearData();

    // ---- open chat -----------------------------------------------------------------------------

    // The key of the open chat; "" when no chat is open.
    QString currentSelectedConv() const;
    const QList<CurrentConversation>& currentConversationList() const {
        return m_currentConversationList;
    }
    void setCurrentConversation(const CurrentConversation& conversation);
    // Leaving the open chat: its list keeps its newest min(10, n - 1) messages, the chat leaves
    // the stack and the new-message list empties. Does not notify.
    void clearCurrentConversation();

    const std::optional<ChatLifeCycle>& lifeCycle() const { return m_lifeCycle; }
    void setLifeCycle(std::optional<ChatLifeCycle> lifeCycle);
    const KIMUIKitChatConfig& chatConfig() const { return m_chatConfig; }
    void setChatConfig(const KIMUIKitChatConfig& config);

    HistoryMessagePosition getMessageListPosition(const QString& key);
    // Whether a position was ever stored (or read) for the key.
    bool hasMessageListPosition(const QString& key) const {
        return m_messageListPositionMap.contains(key);
    }
    void setMessageListPosition(const QString& key, HistoryMessagePosition position);

    // ---- counts --------------------------------------------------------------------------------

    int totalUnReadCount() const { return m_totalUnReadCount; }
    void setTotalUnReadCount(int count);
    int unreadCountForTongue() const { return m_unreadCountForTongue; }
    void setUnreadCountForTongue(int count);
    int receivedNewMessageCount() const { return m_receivedNewMessageCount; }
    // Newer history pages loaded with an anchor add their length (no notification).
    void setReceivedNewMessageCount(int count) { m_receivedNewMessageCount = count; }
    void clearReceivedNewMessageCount() { m_receivedNewMessageCount = 0; }
    // The messages counted in receivedNewMessageCount, in arrival order.
    const QList<ChatMessage>& newMessageList() const { return m_newMessageList; }
    // Received messages waiting for the next flush, per key, in arrival order.
    QList<ChatMessage> bufferedMessages(const QString& key) const;
    bool isFlushPending() const { return m_flushTimer->isActive(); }
    // What gives the free memory back after a burst (tests watch it); by default the C library's
    // heap trim.
    void setFreeMemoryRelease(std::function<void()> release) {
        m_releaseFreeMemory = std::move(release);
    }

    // ---- lists ---------------------------------------------------------------------------------

    // Every stored list, newest first; a missing key means nothing is loaded.
    const QHash<QString, QList<ChatMessage>>& messageListMap() const;
    // The stored list of a key, or nullptr when none is stored; valid until the next write.
    const QList<ChatMessage>* storedMessageList(const QString& key) const;
    // Whether a list is stored for the key (perhaps empty).
    bool hasStoredMessageList(const QString& key) const { return m_stored.contains(key); }
    // The first stored message of a key with that msgID, found without making the plain list.
    std::optional<ChatMessage> findStoredMessage(const QString& key, const QString& msgID) const;
    // The oldest stored message of a key, or nullptr when none is stored; valid until the next
    // write. Cheaper than storedMessageList() after older pages or arrivals joined the list.
    const ChatMessage* oldestStoredMessage(const QString& key) const;

    // The readers below answer from the list's shared parts: none makes the plain list, and
    // each copies only the messages it hands back.
    // The stored list of a key as it is held, newest first, sharing the stored messages; empty
    // when none is stored. A value: later writes to the store do not change it.
    KUIChatMessageParts storedParts(const QString& key) const;
    // The stored messages of a key that `which` picks, newest first.
    QList<ChatMessage> storedMessagesWhere(
        const QString& key, const std::function<bool(const ChatMessage&)>& which) const;
    // The newest `n` stored messages of a key, newest first (all of them when fewer are stored).
    QList<ChatMessage> newestStoredMessages(const QString& key, qsizetype n) const;

    // The display list of a conversation, newest first, with time dividers. Rebuilt at most once
    // per 100 ms while its stored list does not change; never null (an empty list for a key
    // without a stored list). It shares the stored messages instead of copying them.
    KUIChatDisplayList displayList(const QString& key);
    // The same as a plain list of copies (kept until the stored list changes).
    QList<ChatMessage> getMessageList(const QString& key);

    void setMessageList(const QString& key, QList<ChatMessage> list, bool isDeleteMsg = false,
                        bool needResetNewMessageCount = true);
    // The same as setMessageList(key, list.toList(), ...), but the parts are kept as they are
    // (storedParts() without some messages costs no copy of the rest).
    void setMessageParts(const QString& key, KUIChatMessageParts list, bool isDeleteMsg = false,
                         bool needResetNewMessageCount = true);
    // An older page (newest first) after the oldest stored message: the same as
    // setMessageList(key, stored + page, false, false), but it costs the page, not the list.
    // Without a stored list the page becomes the list. A page message whose msgID the list
    // already holds joins no row (a jump and a page request may fetch the same messages): the
    // held copy stays, or takes the page's copy in place when that one is further on in status
    // (sent, recalled); a local recall or an edit the held copy carries stays.
    // How many of the page's messages joined the list.
    qsizetype addOlderPage(const QString& key, QList<ChatMessage> page);
    // A newer page (newest first) on top of the stored list, as addNewerMessages(), with the
    // held copies of its messages kept as addOlderPage() keeps them. How many joined.
    qsizetype addNewerPage(const QString& key, QList<ChatMessage> page);
    // Newer messages (newest first) on top of the stored list: the same as
    // setMessageList(key, messages + stored, false, resetNewMessageCount), but it costs the new
    // messages, not the list: the display list grows at its newest end.
    void addNewerMessages(const QString& key, QList<ChatMessage> messages,
                          bool resetNewMessageCount = false);
    // A deleted conversation: forgets its stored list and its display-list cache; notifies when
    // something was stored.
    void removeMessageList(const QString& key);
    // Puts the result of a send into the key's list, in place of the message it belongs to
    // (matched by creation id, msgID, or the random number of an own message still sending). A
    // refusal without a message marks the own message of that creation id or msgID failed.
    void updateMessage(const ChatValueResult<ChatMessage>& result, const QString& key,
                       const QString& id);
    // Replaces every stored message with the same msgID, keeping this device's local fields;
    // notifies when the key is the open chat.
    void updateAsyncMessage(const ChatMessage& message, const QString& key);
    // Changes this device's own data of the stored copies of a message in memory (a renderer's
    // measured image ratio, online addresses it fetched): `change` edits a copy in place and
    // tells whether it changed anything. Nothing goes to the chat client. Later replacements of
    // the message keep an image's ratio. Notifies when something changed in the open chat; false
    // when nothing changed (the message is not stored under `key`).
    bool updateLocalMessageData(const QString& key, const QString& msgID,
                                const std::function<bool(ChatMessage&)>& change);
    // Marks a message revoked (the open chat unless a key is given) wherever the store holds it:
    // the stored list, or the arrivals still waiting for the flush; notifies also when the
    // message is not held.
    void onMessageRevoked(const QString& msgID, const std::optional<QString>& key = std::nullopt);
    // Replaces the held copies of a modified message (its own key unless one is given), stored or
    // waiting for the flush, after the open chat's modified-message hook.
    QCoro::Task<> onMessageModified(ChatMessage message, std::optional<QString> key = std::nullopt);
    void markMessageAsRead(const QString& key, ConversationType type);
    // Marks a voice message played; false when the chat client refused.
    QCoro::Task<bool> setLocalCustomInt(QString msgID, QString key);

    // ---- group applications --------------------------------------------------------------------

    QCoro::Task<> refreshGroupApplicationList();
    // The pending group join applications as last loaded; empty when never loaded.
    QList<GroupApplication> groupApplicationList() const;

    // ---- typing notices ------------------------------------------------------------------------

    // Tells a one-to-one peer that the user types (or stopped); only peers known to read
    // notices (a marked message within 30 s while their chat was open) are told.
    QCoro::Task<> sendEditStatusMessage(bool isTyping, QString userID);
    int getC2cMessageEditStatus(const QString& userID) const;
    void setC2cMessageEditStatus(const QString& userID, int status);
    bool isActivePeer(const QString& userID) const;

    // ---- read receipts -------------------------------------------------------------------------

    const QHash<QString, MessageReceipt>& messageReadReceiptMap() const {
        return m_messageReadReceiptMap;
    }
    std::optional<MessageReceipt> getMessageReadReceipt(const QString& msgID) const;
    // Stores a receipt under its msgID (a later one replaces an earlier one); no notification.
    void setMessageReadReceipt(const MessageReceipt& receipt);

    // ---- media downloads -----------------------------------------------------------------------

    void addWaitingList(const QString& msgID);
    bool isWaiting(const QString& msgID) const;
    const QList<QString>& downloadWaitingList() const;
    bool isDownloading() const;
    QCoro::Task<> downloadFile();
    int getMessageProgress(const QString& msgID) const;
    void setMessageProgress(const QString& msgID, int percent);
    void setFileMessageLocation(const QString& msgID, const QString& path);
    QString getFileMessageLocation(const QString& msgID) const;
    void onMessageDownloadProgressCallback(const MediaDownloadProgress& progress);

    // ---- helpers -------------------------------------------------------------------------------

    // The key a message is filed under: its userID when non-empty, else its groupID.
    static QString conversationKey(const ChatMessage& message);
    // The kit's mark when the client's status is unset or the mark is "revoked", else the
    // client's status.
    static std::optional<int> effectiveStatus(const ChatMessage& message);
    // The display list of a stored list (newest first in, newest first out).
    static QList<ChatMessage> buildDisplayList(const QList<ChatMessage>& stored,
                                               const ChatLifeCycle* lifeCycle);
    static KUIChatDisplayList buildDisplay(const QList<ChatMessage>& stored,
                                           const ChatLifeCycle* lifeCycle);
    // With `cache`, the per-message filter's answers of earlier builds are taken over where the
    // messages did not change, and this build's are kept in it.
    static KUIChatDisplayList buildDisplay(const KUIChatMessageParts& stored,
                                           const ChatLifeCycle* lifeCycle,
                                           KUIChatMessageFilterCache* cache = nullptr);
    // `display` (built from a stored list) with the rows of `page`, an older page put after that
    // list; nullopt when the filters of `lifeCycle` need the whole list. `cache` is the one the
    // display list was built with (or none).
    static std::optional<KUIChatDisplayList> extendDisplay(
        const KUIChatDisplayList& display, const QList<ChatMessage>& page,
        const ChatLifeCycle* lifeCycle, KUIChatMessageFilterCache* cache = nullptr);
    // `display` (built from a stored list) with the rows of `newer`, newer messages put in front
    // of that list; `stored` is the list with them. nullopt when the filters need the whole
    // list; `display` itself when the filters show none of them.
    static std::optional<KUIChatDisplayList> extendDisplayAtNewestEnd(
        const KUIChatDisplayList& display, const KUIChatMessageParts& stored,
        const QList<ChatMessage>& newer, const ChatLifeCycle* lifeCycle,
        KUIChatMessageFilterCache* cache = nullptr);
    // `display` (built from `before`) with the rows of the messages at `indices` changed as in
    // `after` (the same list with those messages replaced). nullopt when that changes more than
    // those rows and their dividers' texts (a message shown or hidden, a divider coming or
    // going) or the filters need the whole list.
    static std::optional<KUIChatDisplayList> replaceInDisplay(
        const KUIChatDisplayList& display, const KUIChatMessageParts& before,
        const KUIChatMessageParts& after, const QList<qsizetype>& indices,
        const ChatLifeCycle* lifeCycle, KUIChatMessageFilterCache* cache = nullptr);
    // The per-message filter's answers kept for a key; nullptr when none are.
    const KUIChatMessageFilterCache* messageFilterCache(const QString& key) const;

Q_SIGNALS:
    void changed();
    // The total unread count of all conversations moved (told apart from changed(): with a
    // stream of messages it moves with each of them, and only the phone app bar shows it).
    void totalUnReadCountChanged(int count);
    // The stored list of `key` was written.
    void messageListChanged(const QString& key);
    // Peers read one-to-one messages (after the stored lists took the receipts).
    void c2cReadReceiptsReceived(const QList<MessageReceipt>& receipts);
    void editStatusChanged(const QString& userID);
    void messageProgressChanged(const QString& msgID, int percent);

private:
    friend class KUIChatGlobalMessageListener;

    QCoro::Task<> onReceiveNewMsg(ChatMessage message);
    void handleNewMessageImmediately(ChatMessage message, const QString& key);
    void bufferMessage(const QString& key, ChatMessage message);
    void flushBuffer();
    void scheduleMarkRead(const QString& key, ConversationType type);
    void onReceiveC2CReadReceipt(const QList<MessageReceipt>& receipts);
    void onReceiveMessageReadReceipts(const QList<MessageReceipt>& receipts);

    HistoryMessagePosition positionOf(const QString& key) const;
    // Counts arrivals for the jump bubble of the open chat; true when they were counted (and
    // belong in newMessageList).
    bool countArrivals(const QString& key, int count);
    // Leaves in `page` the messages the key's list does not hold yet (nor the page before them);
    // held copies behind the page's in status take the page's copy in place. Does not notify.
    void dropHeldCopies(const QString& key, QList<ChatMessage>& page);
    // addNewerMessages() without the notification.
    void joinNewer(const QString& key, QList<ChatMessage> messages);
    // A whole new stored list: drops the display-list cache entry.
    void storeList(const QString& key, QList<ChatMessage> list);
    // What setMessageList() does after storing the list: the count, the position, the signals.
    void finishWholeList(const QString& key, bool isDeleteMsg, bool needResetNewMessageCount);
    // The messages at `indices` of the key's stored list become `replacements`; the display
    // list changes those rows only where it can. Does not notify.
    void replaceStored(const QString& key, const QList<qsizetype>& indices,
                       QList<ChatMessage> replacements);
    // The one way to change a message wherever the store holds it: every copy of the key's
    // messages that `which` picks, in the stored list (replaceStoredWhere), among the arrivals
    // waiting for the flush and among the counted arrivals, is edited by `change`, which tells
    // whether it changed anything. Whether a stored or waiting copy changed. Does not notify.
    bool changeHeldCopies(const QString& key, const std::function<bool(const ChatMessage&)>& which,
                          const std::function<bool(ChatMessage&)>& change);
    // Whether the key has stored messages or arrivals waiting for the flush.
    bool holdsMessages(const QString& key) const;
    // Every stored message of the key that `which` picks is replaced by a copy that `change`
    // edited, when it says it changed something (replaceStored). Whether any was replaced.
    bool replaceStoredWhere(const QString& key,
                            const std::function<bool(const ChatMessage&)>& which,
                            const std::function<bool(ChatMessage&)>& change);
    // After a write that changed the stored list in place: a display list derived from the
    // cached one replaces it (or, without one, the cache entry goes).
    void keepDisplay(const QString& key, std::optional<KUIChatDisplayList> display);
    // The cached display list of a key when the next write may derive its successor from it.
    const KUIChatDisplayList* derivableDisplay(const QString& key) const;
    void invalidateDisplayCache(const QString& key);
    // The key's message index over `stored` (its stored list), made when first asked.
    const KUIChatMessageIndex& messageIndexFor(const QString& key,
                                               const KUIChatMessageParts& stored);
    // The key's filter cache when a per-message filter is set; nullptr otherwise.
    KUIChatMessageFilterCache* filterCacheFor(const QString& key);
    void notifyListChanged(const QString& key);

    std::unique_ptr<KUIChatGlobalMessageListener> m_messageListener;
    KUIChatTypingStatus* m_typingStatus;               // child
    KUIMediaDownloadQueue* m_downloadQueue = nullptr;  // child
    ClockTimer* m_flushTimer;                          // child
    ClockTimer* m_releaseTimer;                        // child
    int m_joinedSinceRelease = 0;  // arrivals joined since the free memory was last given back
    std::function<void()> m_releaseFreeMemory;
    QObject* m_sessionContext;  // child; parent of the session's delayed steps

    // Per key, the stored list, newest first, in shared parts: arrivals join in front, older
    // pages behind and a replaced message takes its old copy's place, none copying the rest.
    QHash<QString, KUIChatMessageParts> m_stored;
    // Per key, the stored list as one plain list, made when a reader asks for it; every write
    // drops it. Making it changes how the list is held, not what it holds.
    mutable QHash<QString, QList<ChatMessage>> m_plainStored;
    // Per key, where the stored list's messages stand by msgID (what a page of arrivals holds
    // already), made when first asked: messages joining in front or behind extend it, every
    // other write to the stored list drops it.
    QHash<QString, KUIChatMessageIndex> m_messageIndex;
    QHash<QString, HistoryMessagePosition> m_messageListPositionMap;
    QList<CurrentConversation> m_currentConversationList;
    std::optional<ChatLifeCycle> m_lifeCycle;
    KIMUIKitChatConfig m_chatConfig;
    int m_totalUnReadCount = 0;
    int m_unreadCountForTongue = 0;
    int m_receivedNewMessageCount = 0;
    QList<ChatMessage> m_newMessageList;
    QHash<QString, QList<ChatMessage>> m_newMessageBuffer;
    QList<QString> m_bufferOrder;  // keys in the order they were first buffered
    QHash<QString, KUIChatDisplayList> m_messageListCache;
    QHash<QString, QList<ChatMessage>> m_plainListCache;  // getMessageList()'s copies
    QHash<QString, qint64> m_messageListCacheTime;
    // Per key, the per-message filter's answers of the last display list built.
    QHash<QString, KUIChatMessageFilterCache> m_filterCaches;
    std::optional<QList<GroupApplication>> m_groupApplicationList;
    QHash<QString, MessageReceipt> m_messageReadReceiptMap;
    QHash<QString, bool> m_markReadPending;  // one scheduled read mark per key
    quint64 m_generation = 0;  // bumped by clearData(); late results of older work are dropped
};
