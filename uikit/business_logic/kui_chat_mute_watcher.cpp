/*
 * Runs two sources of mute news side by side for one group, the timed poll and a message listener,
 * and passes what the tips say to the owner through hooks. watch() starts both and stop() ends
 * both. The all-muted override and the server-refusal window are kept apart from them: neither
 * watch() nor stop() touches these values.
 */
#include "kui_chat_mute_watcher.h"

#include "clock.h"
#include "data_services/services/message_service.h"
#include "kui_chat_mute_detect_listener.h"

#include <algorithm>
#include <utility>

// Members are initialised in declaration order, so m_hooks must stay declared before m_poll, which
// is given a copy of its pollRound.
KUIChatMuteWatcher::KUIChatMuteWatcher(MessageService* messages, Hooks hooks, QObject* parent)
    : QObject(parent),
      m_messages(messages),
      m_hooks(std::move(hooks)),
      m_poll(new KUIChatMutePoll(m_hooks.pollRound, this)) {}

KUIChatMuteWatcher::~KUIChatMuteWatcher() {
    // The chat client must not call a listener that is about to go.
    stopListener();
}

void KUIChatMuteWatcher::watch(const QString& groupID) {
    m_poll->start(groupID);
    startListener(groupID);
}

void KUIChatMuteWatcher::stop() {
    m_poll->stop();
    stopListener();
}

bool KUIChatMuteWatcher::setAllMutedOverride(std::optional<bool> value) {
    if (m_allMutedOverride == value) return false;
    m_allMutedOverride = value;
    return true;
}

bool KUIChatMuteWatcher::isForbiddenByServer() const {
    return m_forbiddenUntil.has_value() && *m_forbiddenUntil > Clock::instance().nowMs();
}

bool KUIChatMuteWatcher::markForbiddenByServer() {
    const qint64 end = Clock::instance().nowMs() + kForbiddenWindowMs;
    // A refusal at 5000 ms sets the end to 15000 and one at 8000 moves it to 18000; a second one
    // in the same millisecond changes nothing and returns false.
    if (m_forbiddenUntil.has_value() && *m_forbiddenUntil >= end) return false;
    m_forbiddenUntil = end;
    return true;
}

// A window that ran out stays stored until it is cleared here, so the result can be true even when
// isForbiddenByServer() already said false.
bool KUIChatMuteWatcher::clearForbiddenByServer() {
    if (!m_forbiddenUntil.has_value()) return false;
    m_forbiddenUntil.reset();
    return true;
}

void KUIChatMuteWatcher::startListener(const QString& groupID) {
    // Watching the same group again keeps the registered listener; another group's listener is
    // removed before the new one is added.
    if (m_listener && m_listener->groupID() == groupID) return;
    stopListener();
    if (m_messages == nullptr) return;
    m_listener = std::make_unique<KUIChatMuteDetectListener>(*this, groupID);
    m_messages->addAdvancedMsgListener(m_listener.get());
}

void KUIChatMuteWatcher::stopListener() {
    if (!m_listener) return;
    if (m_messages != nullptr) m_messages->removeAdvancedMsgListener(m_listener.get());
    m_listener.reset();
}

void KUIChatMuteWatcher::onGroupTips(const ChatMessage& message, const QString& groupID) {
    if (message.elemType != toInt(ElemType::kGroupTips) || !message.groupTipsElem.has_value()) {
        return;
    }
    if (!message.groupID.has_value() || message.groupID->isEmpty() || *message.groupID != groupID) {
        return;
    }
    const GroupTipsContent& tips = *message.groupTipsElem;
    if (tips.type == toInt(GroupTipsType::kGroupInfoChanged)) {
        const auto change = std::find_if(
            tips.groupChangeInfoList.cbegin(), tips.groupChangeInfoList.cend(),
            [](const GroupChangeInfo& c) { return c.type == toInt(GroupChangeFlag::kAllMuted); });
        if (change == tips.groupChangeInfoList.cend()) return;
        // Other group info changes have returned by now; an all-muted change without a value
        // counts as switched off.
        if (m_hooks.allMutedTip) m_hooks.allMutedTip(change->boolValue.value_or(false));
        return;
    }
    if (tips.type == toInt(GroupTipsType::kMemberInfoChanged)) {
        const QString selfID = m_hooks.selfUserID ? m_hooks.selfUserID() : QString();
        if (selfID.isEmpty()) return;
        const bool aboutSelf =
            std::any_of(tips.memberChangeInfoList.cbegin(), tips.memberChangeInfoList.cend(),
                        [&](const GroupMemberChangeInfo& c) { return c.userID == selfID; });
        // The tip's change data is not passed on: the hook gets only the group ID.
        if (aboutSelf && m_hooks.selfRecordTip) m_hooks.selfRecordTip(groupID);
    }
}
