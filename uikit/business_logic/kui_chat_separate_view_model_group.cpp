// Group context and mute state of the per-chat view model. The chat service does not always tell
// a client in time that it was muted, so the model's mute watcher polls, watches the group tips
// and keeps the window opened by refused sends; the group records it reloads live here.
#include "business_logic/kui_chat_global_model.h"
#include "chat_client.h"
#include "clock.h"
#include "data_services/kit_chat_client.h"
#include "data_services/services/group_services.h"
#include "group_manager.h"
#include "kui_chat_separate_view_model.h"

#include <QMetaObject>

namespace {

// Parts a topic's conversation ID: what stands before the marker is the ID of the group the topic
// belongs to.
const QString kTopicMarker = QStringLiteral("@TOPIC#");

}  // namespace

// An explicit, non-empty groupID wins. Otherwise the text before the topic marker is taken, so
// "g1@TOPIC#7" gives "g1", and an ID without the marker comes back whole.
QString KUIChatSeparateViewModel::resolveEffectiveGroupID(const std::optional<QString>& groupID,
                                                          const QString& conversationID) {
    if (groupID.has_value() && !groupID->isEmpty()) return *groupID;
    const qsizetype topic = conversationID.indexOf(kTopicMarker);
    if (topic >= 0) return conversationID.left(topic);
    return conversationID;
}

// ---- loading -----------------------------------------------------------------------------------

QCoro::Task<std::pair<std::optional<GroupInfo>, std::optional<GroupReceiptAllowType>>>
KUIChatSeparateViewModel::loadGroupInfo(QString groupID) {
    using Pair = std::pair<std::optional<GroupInfo>, std::optional<GroupReceiptAllowType>>;
    if (m_groupService == nullptr) co_return Pair{};
    // The model can be destroyed while the request is on its way, so this guard is tested after
    // the wait before a member is touched.
    QPointer<KUIChatSeparateViewModel> self(this);
    const QList<QString> groupIDList{groupID};
    const std::optional<QList<GroupInfoResult>> results =
        co_await m_groupService->getGroupsInfo(groupIDList);
    if (!self) co_return Pair{};
    if (!results.has_value() || results->isEmpty()) co_return Pair{};
    const GroupInfoResult& first = results->first();
    // The request as a whole and the one group in it can fail separately. Either way the stored
    // info stays as it was and the caller gets an empty pair.
    if (first.resultCode != 0 || !first.groupInfo.has_value()) co_return Pair{};

    m_groupInfo = first.groupInfo;
    // A freshly loaded record replaces what a tip said, so the override is dropped and
    // effectiveAllMuted() reads the record again.
    m_muteWatcher->setAllMutedOverride(std::nullopt);
    // The mark left by a refused send is lifted only when neither the group nor the user's own
    // record mutes. isSelfMuted() judges by the member record already held, which this method does
    // not reload.
    if (!m_groupInfo->isAllMuted.value_or(false) && !isSelfMuted()) {
        m_muteWatcher->clearForbiddenByServer();
    }
    // sendMessage() loads the group info for as long as this value is absent.
    m_receiptAllowType = groupReceiptAllowTypeFromGroupType(m_groupInfo->groupType);
    notify();
    co_return Pair{m_groupInfo, m_receiptAllowType};
}

QCoro::Task<> KUIChatSeparateViewModel::loadSelfMemberInfo(QString groupID) {
    QPointer<KUIChatSeparateViewModel> self(this);
    const QString selfID = selfUserID();
    const QList<QString> selfIDList{selfID};
    const ChatValueResult<QList<GroupMemberInfo>> result =
        co_await kitChatClient().groupManager().getGroupMembersInfo(groupID, selfIDList);
    // A refused request keeps the old record; only a good answer may replace or clear it.
    if (!self || !result.ok()) co_return;
    // Cleared before the search, so an answer that lacks the user leaves no outdated mute time or
    // role behind.
    m_selfMemberInfo.reset();
    if (result.data.has_value() && !selfID.isEmpty()) {
        for (const GroupMemberInfo& member : *result.data) {
            if (member.userID != selfID) continue;
            m_selfMemberInfo = member;
            break;
        }
    }
    // Asked through effectiveAllMuted(), so an override still in force keeps the mark even if the
    // stored group info says otherwise.
    if (!isSelfMuted() && !effectiveAllMuted()) m_muteWatcher->clearForbiddenByServer();
    notify();
}

QCoro::Task<> KUIChatSeparateViewModel::loadGroupMemberList(QString groupID,
                                                            std::optional<QString> seq) {
    QPointer<KUIChatSeparateViewModel> self(this);
    const std::optional<int> refused = co_await m_members->loadAll(groupID, seq);
    if (!self) co_return;
    // An empty optional equals neither code, so a load without a refusal changes neither flag.
    if (refused == kMemberListGroupGoneCode) setIsGroupExist(false);
    if (refused == kNotAMemberCode) setIsNotAMember(true);
    // A failed load leaves the list empty; it must not wipe a record loaded on its own.
    if (!m_members->list().isEmpty()) {
        const QString selfID = selfUserID();
        m_selfMemberInfo.reset();
        for (const GroupMemberInfo& member : m_members->list()) {
            if (!selfID.isEmpty() && member.userID == selfID) {
                m_selfMemberInfo = member;
                break;
            }
        }
    }
    notify();
}

// ---- member events -----------------------------------------------------------------------------

void KUIChatSeparateViewModel::processGroupMemberListEnter(const QList<GroupMemberInfo>& members) {
    m_members->addJoined(members);
}

void KUIChatSeparateViewModel::processGroupMemberListLeave(const QList<GroupMemberInfo>& members) {
    m_members->removeLeft(members);
}

void KUIChatSeparateViewModel::processGroupMemberInfoChanged(
    const QList<GroupMemberChangeInfo>& changes) {
    // The clock gives milliseconds, while applyMuteTimes() is handed whole seconds.
    const QList<GroupMemberInfo> changed =
        m_members->applyMuteTimes(changes, Clock::instance().nowMs() / 1000);
    const QString selfID = selfUserID();
    for (const GroupMemberInfo& member : changed) {
        if (selfID.isEmpty() || member.userID != selfID) continue;
        m_selfMemberInfo = member;
        // muteUntil is in seconds: a value of 1700 is compared as 1700000 with the clock.
        const bool mutedAhead = m_conversationType == ConvType::group &&
                                member.muteUntil.value_or(0) * 1000 > Clock::instance().nowMs();
        // The clearing call stands last in the condition, so it does not run while a mute still
        // holds.
        if (!mutedAhead && !effectiveAllMuted() && m_muteWatcher->clearForbiddenByServer()) {
            notify();
        }
    }
    if (!changed.isEmpty()) notify();
}

// ---- mute state --------------------------------------------------------------------------------

void KUIChatSeparateViewModel::setAllMutedOverride(std::optional<bool> value) {
    if (m_muteWatcher->setAllMutedOverride(value)) notify();
}

// The override decides in both directions: false hides a stored isAllMuted of true. Only without
// an override does the group info count, and without group info the group is taken as not muted.
bool KUIChatSeparateViewModel::effectiveAllMuted() const {
    const std::optional<bool>& override = m_muteWatcher->allMutedOverride();
    if (override.has_value()) return *override;
    return m_groupInfo.has_value() && m_groupInfo->isAllMuted.value_or(false);
}

bool KUIChatSeparateViewModel::isSelfMuted() const {
    if (m_conversationType != ConvType::group) return false;
    // A missing record and a record without a mute time both count as 0, which is long past. With
    // muteUntil 1700 the mute holds at 1699999 ms and is over at 1700000, with no event needed to
    // end it.
    const qint64 muteUntil = m_selfMemberInfo ? m_selfMemberInfo->muteUntil.value_or(0) : 0;
    return Clock::instance().nowMs() < muteUntil * 1000;
}

// The user's own member record is asked first; the role in the group info fills in while that
// record is missing or has no role.
bool KUIChatSeparateViewModel::isSelfOwnerOrAdmin() const {
    std::optional<int> role;
    if (m_selfMemberInfo.has_value()) role = m_selfMemberInfo->role;
    if (!role.has_value() && m_groupInfo.has_value()) role = m_groupInfo->role;
    const int value = role.value_or(0);
    return value == toInt(MemberRole::kOwner) || value == toInt(MemberRole::kAdmin);
}

bool KUIChatSeparateViewModel::canSendMessage() const {
    if (m_conversationType != ConvType::group) return true;
    // Tested before the mutes, so an owner or admin may send even while the group is muted or the
    // refusal mark is set.
    if (isSelfOwnerOrAdmin()) return true;
    return !effectiveAllMuted() && !isForbiddenByServer() && !isSelfMuted();
}

bool KUIChatSeparateViewModel::isForbiddenToSend(const ChatValueResult<ChatMessage>& result) {
    if (result.ok()) return false;
    // The code settles it when it matches; otherwise the description is searched for words that
    // tell of a mute, in lower case so that "Muted" is found too.
    if (result.code == kSendForbiddenCode) return true;
    const QString lower = result.desc.toLower();
    return lower.contains(QStringLiteral("forbid")) || lower.contains(QStringLiteral("mute")) ||
           result.desc.contains(QStringLiteral("禁言"));
}

// ---- what the mute watcher asks and tells -----------------------------------------------------

QCoro::Task<std::optional<KUIChatMutePoll::Findings>> KUIChatSeparateViewModel::runMutePollRound(
    QString groupID, bool withSelfRecord) {
    // Empty means that the round found out nothing, which differs from findings that say "not
    // muted".
    if (!m_initialized || m_conversationType != ConvType::group) co_return std::nullopt;
    QPointer<KUIChatSeparateViewModel> self(this);
    co_await loadGroupInfo(groupID);
    if (!self) co_return std::nullopt;
    if (withSelfRecord) co_await loadSelfMemberInfo(groupID);
    if (!self) co_return std::nullopt;
    // Read after both loads. Without withSelfRecord, isSelfMuted() still compares the stored mute
    // time with the present clock, so a mute that ran out shows.
    co_return KUIChatMutePoll::Findings{effectiveAllMuted(), isSelfMuted(), isForbiddenByServer()};
}

void KUIChatSeparateViewModel::onAllMutedTip(bool allMuted) {
    // The override comes first because it notifies at once and already gives listeners the new
    // answer. The record is then brought in line, so it agrees once the override is dropped.
    setAllMutedOverride(allMuted);
    if (m_groupInfo.has_value()) m_groupInfo->isAllMuted = allMuted;
}

void KUIChatSeparateViewModel::onSelfRecordTip(const QString& groupID) {
    // Queued, so the load starts from the event loop and not inside the tip's handler. Qt drops
    // the waiting call if m_lifeContext is destroyed first.
    QMetaObject::invokeMethod(
        m_lifeContext, [this, groupID]() -> void { loadSelfMemberInfo(groupID); },
        Qt::QueuedConnection);
}
