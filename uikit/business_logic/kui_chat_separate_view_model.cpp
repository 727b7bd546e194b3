// Set-up, life cycle and the small state of the per-chat view model.
#include "kui_chat_separate_view_model.h"

#include "business_logic/korvane_cloud_chat_log.h"
#include "business_logic/kui_chat_global_model.h"
#include "business_logic/kui_chat_model_tools.h"
#include "business_logic/kui_reading_pause.h"
#include "business_logic/kui_self_info_view_model.h"
#include "clock.h"
#include "data_services/service_locator.h"
#include "data_services/services/friendship_services.h"
#include "data_services/services/group_gone_notice.h"
#include "data_services/services/group_services.h"
#include "data_services/services/message_service.h"

#include <exception>

// Opens one chat at a time, closes it again, and holds the small screen state in between. The
// constructor wires the owned helpers to callbacks that lead back into the model. Opening selects
// the conversation in the global store, then schedules the slower loads on m_lifeContext;
// dispose() deletes that object, and the pending steps go with it. Loads already running are not
// stopped, so those that touch the model after an await first test a QPointer. Messages are read
// from the store on each call, and the setters here announce their changes through notify().
KUIChatSeparateViewModel::KUIChatSeparateViewModel(QObject* parent)
    : QObject(parent),
      m_friendshipService(serviceLocator.get<FriendshipServices>()),
      m_messageService(serviceLocator.get<MessageService>()),
      m_groupService(serviceLocator.get<GroupServices>()),
      m_store(serviceLocator.get<KUIChatGlobalModel>()),
      m_modelTools(serviceLocator.get<KUIChatModelTools>()),
      m_selfInfo(serviceLocator.get<KUISelfInfoViewModel>()),
      m_lifeContext(new QObject(this)) {
    KUIChatMuteWatcher::Hooks hooks;
    hooks.pollRound = [this](QString groupID, bool withSelfRecord) {
        return runMutePollRound(std::move(groupID), withSelfRecord);
    };
    hooks.selfUserID = [this]() { return selfUserID(); };
    hooks.allMutedTip = [this](bool allMuted) { onAllMutedTip(allMuted); };
    hooks.selfRecordTip = [this](const QString& groupID) { onSelfRecordTip(groupID); };
    m_muteWatcher = new KUIChatMuteWatcher(m_messageService, std::move(hooks), this);

    m_readReceipts = new KUIChatReadReceiptQueue(
        [this](QList<QString> msgIDs) { sendMessageReadReceipts(std::move(msgIDs)); }, this);

    m_forwardSender = new KUIChatForwardSender(
        m_messageService, m_modelTools, m_store.data(),
        [this](const QString& targetID, ConvType type, const QString& id, const PushInfo& push) {
            // The returned task is dropped: a QCoro task starts at the call and runs on without
            // its handle, so the forward sender gets no send result from here.
            sendMessage(targetID, type, id, push);
        },
        [this]() { notify(); }, this);

    m_members = new KUIChatGroupMembers(m_groupService, this);
}

// The mute watcher's destructor takes its listener off the chat client.
KUIChatSeparateViewModel::~KUIChatSeparateViewModel() {
    // Covers a model deleted without dispose(), whose notice would otherwise stay open under a
    // dead pointer.
    GroupGoneNotice::close(this);
}

void KUIChatSeparateViewModel::notify() {
    // A screen that throws while it redraws must not take the chat down with it.
    try {
        // Directly connected slots run inside this call, so their exceptions land in the handlers
        // below; slots after the one that threw miss this emission.
        Q_EMIT changed();
    } catch (const std::exception& e) {
        KorvaneCloudChatLog::i(QStringLiteral("chat model listener error: ") +
                               QString::fromUtf8(e.what()));
    } catch (...) {
        KorvaneCloudChatLog::i(QStringLiteral("chat model listener error"));
    }
}

// Null once the store is destroyed, since m_store is a QPointer; callers test it each time instead
// of keeping the pointer across an await.
KUIChatGlobalModel* KUIChatSeparateViewModel::store() const {
    return m_store.data();
}

QString KUIChatSeparateViewModel::selfUserID() const {
    return m_selfInfo ? m_selfInfo->selfUserID() : QString();
}

// ---- set-up and life cycle ---------------------------------------------------------------------

void KUIChatSeparateViewModel::initForEachConversation(
    ConvType type, const QString& conversationID,
    std::function<void(const QString&)> onSetInputText, const std::optional<QString>& groupID) {
    // This holds for a different conversation ID too: to switch chats on the same model, dispose()
    // must come first.
    if (m_initialized) return;
    m_disposed = false;
    m_onSetInputText = std::move(onSetInputText);
    m_conversationType = type;
    m_conversationID = conversationID;
    m_receiptAllowType.reset();
    m_isGroupExist = true;
    notify();
    m_groupInfo.reset();
    m_members->clear();
    m_selfMemberInfo.reset();

    if (KUIChatGlobalModel* s = store()) {
        s->setCurrentConversation(CurrentConversation{m_conversationID});
        // The store gets the hooks and the configuration as they stand now. setLifeCycle() and
        // setChatConfig() on this model only write its own fields, so call them before opening.
        s->setLifeCycle(m_lifeCycle);
        s->setChatConfig(m_chatConfig);
        s->setMessageListPosition(m_conversationID, HistoryMessagePosition::bottom);
        s->clearReceivedNewMessageCount();
    }

    if (type == ConvType::group) {
        m_effectiveGroupID = resolveEffectiveGroupID(groupID, conversationID);
        // This opening hears once that its group is gone, from whichever load meets it first.
        GroupGoneNotice::open(this, {m_conversationID, *m_effectiveGroupID});
        m_muteWatcher->watch(*m_effectiveGroupID);
        notify();
        // The timer gets its own copy of the ID, independent of later changes to the member.
        const QString effective = *m_effectiveGroupID;
        Clock::singleShot(kSetupDelayMs, m_lifeContext,
                          [this, effective]() { runGroupSetup(effective); });
    } else {
        m_muteWatcher->stop();
        const QString peer = conversationID;
        Clock::singleShot(kSetupDelayMs, m_lifeContext, [this, peer]() { loadPeerInfo(peer); });
    }

    m_initialized = true;
    // The newest stored message is looked up when the timer fires, not now, so a history page
    // stored within these 300 ms is included in the mark.
    Clock::singleShot(kMarkReadDelayMs, m_lifeContext, [this]() { markMessageAsRead(); });
    // What arrived while reading was paused is marked once the chat shows again.
    connect(&KUIReadingPause::instance(), &KUIReadingPause::resumed, m_lifeContext,
            [this]() { markMessageAsRead(); });
}

QCoro::Task<> KUIChatSeparateViewModel::runGroupSetup(QString groupID) {
    QPointer<KUIChatSeparateViewModel> self(this);
    if (KUIChatGlobalModel* s = store()) s->refreshGroupApplicationList();
    // Started but not awaited: the group record loads alongside the own member record.
    loadGroupInfo(groupID);
    co_await loadSelfMemberInfo(groupID);
    // The pointer is tested before m_disposed, because reading the flag of a deleted model would
    // itself be invalid.
    if (!self || m_disposed) co_return;
    loadGroupMemberList(groupID);
    // A second and last try when the first load left no own record; nothing after it touches the
    // model.
    if (!m_selfMemberInfo.has_value()) co_await loadSelfMemberInfo(groupID);
}

QCoro::Task<> KUIChatSeparateViewModel::loadPeerInfo(QString userID) {
    QPointer<KUIChatSeparateViewModel> self(this);
    if (m_friendshipService == nullptr) co_return;
    const QList<QString> userIDList{userID};
    // The friend record is asked first because it also carries the remark; the plain profile below
    // serves peers who are not friends.
    const std::optional<QList<FriendInfoResult>> friends =
        co_await m_friendshipService->getFriendsInfo(userIDList);
    if (!self) co_return;
    // A failed lookup (absent) and an empty answer are treated alike: both go on to the profile
    // lookup.
    if (friends.has_value() && !friends->isEmpty()) {
        const FriendInfo& info = friends->first().friendInfo;
        GroupMemberInfo peer;
        peer.userID = userID;
        peer.faceUrl = info.userProfile.faceUrl;
        peer.nickName = info.userProfile.nickName;
        if (!info.friendRemark.isEmpty()) peer.friendRemark = info.friendRemark;
        setCurrentChatUserInfo(peer);
        co_return;
    }
    const std::optional<QList<UserInfo>> users =
        co_await m_friendshipService->getUsersInfo(userIDList);
    if (!self) co_return;
    if (users.has_value() && !users->isEmpty()) {
        GroupMemberInfo peer;
        peer.userID = userID;
        peer.faceUrl = users->first().faceUrl;
        peer.nickName = users->first().nickName;
        setCurrentChatUserInfo(peer);
        co_return;
    }
    // Neither lookup gave a profile: the current peer info stays as it was, and listeners are
    // still told.
    notify();
}

void KUIChatSeparateViewModel::dispose() {
    if (m_disposed) return;
    // A chat that closes (as after the user's own quit or dismissal) tells nothing more.
    GroupGoneNotice::close(this);
    m_muteWatcher->stop();
    // Delayed steps of this opened period must not run after it.
    delete m_lifeContext;
    // A new context at once lets the model be opened again. Deleting the old one also cut its
    // connection to the resumed signal, so reopening does not leave two.
    m_lifeContext = new QObject(this);
    m_readReceipts->cancelScheduledRuns();
    // Must come before the conversation is cleared: the call reads the newest sequence from the
    // stored list before its first await, and then runs on unawaited.
    markMessageAsRead();
    if (KUIChatGlobalModel* s = store()) {
        s->setUnreadCountForTongue(0);
        // Another chat may already be current: if B was opened before A is disposed, clearing here
        // without the test would deselect B.
        if (m_initialized && s->currentSelectedConv() == m_conversationID) {
            s->clearCurrentConversation();
        }
    }
    // With this flag down, initForEachConversation() works again; m_disposed makes a second
    // dispose() a no-op and ends a group set-up still waiting for its first load.
    m_initialized = false;
    m_disposed = true;
}

// ---- small state -------------------------------------------------------------------------------

void KUIChatSeparateViewModel::setCurrentPlayedMsgId(const QString& msgID) {
    // Like the setters below, this notifies even when the value is unchanged, so a slot that sets
    // it on every changed() would call itself without end.
    m_currentPlayedMsgId = msgID;
    notify();
}

void KUIChatSeparateViewModel::setJumpMsgID(const QString& msgID) {
    m_jumpMsgID = msgID;
    notify();
}

void KUIChatSeparateViewModel::setActiveAtIndex(int index) {
    m_activeAtIndex = index;
    notify();
}

void KUIChatSeparateViewModel::setShowAtMemberList(QList<GroupMemberInfo> list) {
    m_showAtMemberList = std::move(list);
    notify();
}

void KUIChatSeparateViewModel::setRepliedMessage(std::optional<ChatMessage> message) {
    m_repliedMessage = std::move(message);
    notify();
}

void KUIChatSeparateViewModel::setGroupInfo(std::optional<GroupInfo> info) {
    m_groupInfo = std::move(info);
    notify();
}

void KUIChatSeparateViewModel::setIsGroupExist(bool exists) {
    m_isGroupExist = exists;
    notify();
}

void KUIChatSeparateViewModel::setIsNotAMember(bool notAMember) {
    m_isNotAMember = notAMember;
    notify();
}

void KUIChatSeparateViewModel::setCurrentChatUserInfo(std::optional<GroupMemberInfo> info) {
    m_currentChatUserInfo = std::move(info);
    notify();
}

// ---- stored list -------------------------------------------------------------------------------

KUIChatStoredList KUIChatSeparateViewModel::listOf(const QString& key) const {
    return KUIChatStoredList(store(), key);
}

QList<ChatMessage> KUIChatSeparateViewModel::getOriginMessageList() const {
    return listOf(m_conversationID).messages();
}

std::optional<ChatMessage> KUIChatSeparateViewModel::storedMessage(const QString& msgID) const {
    return listOf(m_conversationID).find(msgID);
}

QList<ChatMessage> KUIChatSeparateViewModel::newestStoredMessages(qsizetype n) const {
    return listOf(m_conversationID).newest(n);
}

int KUIChatSeparateViewModel::getConversationUnreadCount() const {
    const KUIChatGlobalModel* s = store();
    return s == nullptr ? 0 : s->unreadCountForTongue();
}

void KUIChatSeparateViewModel::showLatestUnread() {
    KUIChatGlobalModel* s = store();
    if (s == nullptr) return;
    s->setUnreadCountForTongue(0);
    // Not awaited: the list moves to the bottom without waiting for the server's answer.
    markMessageAsRead();
    s->setMessageListPosition(m_conversationID, HistoryMessagePosition::bottom);
}

QCoro::Task<> KUIChatSeparateViewModel::markMessageAsRead() {
    // An empty ID means no chat was ever opened, as when dispose() is called on an unused model.
    if (m_messageService == nullptr || m_conversationID.isEmpty()) co_return;
    QPointer<KUIChatSeparateViewModel> self(this);
    // Read up to the newest message the chat shows (0 while it shows none): what arrives after it
    // stays unread.
    const std::optional<qint64> shown = listOf(m_conversationID).newestSeq().value_or(0);
    if (m_conversationType == ConvType::group) {
        // The stored list is keyed by the conversation ID, but the receipt goes to the effective
        // group, which can differ from it.
        const QString groupID = m_effectiveGroupID.value_or(m_conversationID);
        const ChatResult result = co_await m_messageService->markGroupMessageAsRead(groupID, shown);
        // Only the group-not-found code changes state here; other failures leave the model as it
        // is. The model may have been deleted during the await, hence the pointer test.
        if (self && result.code == kGroupNotFoundCode) setIsGroupExist(false);
    } else {
        co_await m_messageService->markC2CMessageAsRead(m_conversationID, shown);
    }
}

QCoro::Task<std::optional<ChatMessage>> KUIChatSeparateViewModel::findMessage(QString msgID) {
    // A stored hit is returned without asking the client. A message found by the client is only
    // returned, not added to the list.
    if (std::optional<ChatMessage> stored = listOf(m_conversationID).find(msgID)) co_return stored;
    if (m_messageService == nullptr || msgID.isEmpty()) co_return std::nullopt;
    const QList<QString> msgIDList{msgID};
    const std::optional<QList<ChatMessage>> found =
        co_await m_messageService->findMessages(msgIDList);
    if (!found.has_value() || found->isEmpty()) co_return std::nullopt;
    co_return found->first();
}

QCoro::Task<> KUIChatSeparateViewModel::updateMessageFromController(ChatMessage message) {
    KUIChatGlobalModel* s = store();
    // Without a store the change is dropped silently.
    if (s == nullptr) co_return;
    co_await s->onMessageModified(std::move(message), m_conversationID);
}

QCoro::Task<> KUIChatSeparateViewModel::getUserShowName(QList<QString> userIDs) {
    bool added = false;
    for (const QString& userID : userIDs) {
        // Known entries are kept, and a repeated ID counts once: for a, a, b on an empty map two
        // entries are added and one notification follows; the same call again notifies nobody.
        if (m_userShowNameMap.contains(userID)) continue;
        m_userShowNameMap.insert(userID, userID);
        added = true;
    }
    if (added) notify();
    co_return;
}
