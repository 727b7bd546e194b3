#include "business_logic/kui_group_listener_model.h"

#include "business_logic/kui_chat_global_model.h"
#include "business_logic/kui_group_event_listener.h"
#include "chat_client.h"
#include "clock.h"
#include "conversation_manager.h"
#include "data_services/core/core_services_impl.h"
#include "data_services/kit_chat_client.h"
#include "data_services/service_locator.h"
#include "data_services/services/group_services.h"
#include "group_manager.h"

#include <QPointer>

#include <algorithm>
#include <utility>

namespace {

const QString kGroupConversationPrefix = QStringLiteral("group_");

}  // namespace

KUIGroupListenerModel::KUIGroupListenerModel(QObject* parent)
    : QObject(parent),
      m_groupService(serviceLocator.get<GroupServices>()),
      m_messageStore(serviceLocator.get<KUIChatGlobalModel>()),
      m_core(serviceLocator.get<CoreServicesImpl>()),
      m_groupListener(std::make_unique<KUIGroupEventListener>(*this)) {
    // Group events matter from the start, not only after the first login.
    setGroupListener();
}

KUIGroupListenerModel::~KUIGroupListenerModel() {
    // The client must not keep calling a listener that is about to go.
    if (m_groupService != nullptr && hasKitChatClient()) removeGroupListener();
}

void KUIGroupListenerModel::publish(NeedUpdate update) {
    m_needUpdate = update;
    Q_EMIT needUpdatePublished(update);
    Q_EMIT changed();
}

NeedUpdate KUIGroupListenerModel::groupInfoEvent(const QString& groupID,
                                                 const QList<GroupChangeInfo>& changes) {
    NeedUpdate event;
    event.groupID = groupID;
    event.updateType = UpdateType::groupInfo;
    for (const GroupChangeInfo& change : changes) {
        if (change.type == kMuteAllFlag) {
            // The mute-all state is what screens must not miss; it replaces anything found so far.
            NeedUpdate muteAll;
            muteAll.groupID = groupID;
            muteAll.updateType = UpdateType::groupInfo;
            muteAll.data = change.boolValue.value_or(false);
            muteAll.changeFlag = kMuteAllFlag;
            return muteAll;
        }
        if (change.type == kOwnerFlag) {
            event.changeFlag = kOwnerFlag;
            event.changeValue = change.value;
        }
    }
    return event;
}

// ---- listener
// ------------------------------------------------------------------------------------

GroupListener* KUIGroupListenerModel::groupListener() {
    return m_groupListener.get();
}

void KUIGroupListenerModel::setGroupListener() {
    if (m_groupService != nullptr) m_groupService->addGroupListener(m_groupListener.get());
}

void KUIGroupListenerModel::removeGroupListener() {
    if (m_groupService != nullptr) m_groupService->removeGroupListener(m_groupListener.get());
}

void KUIGroupListenerModel::onGroupInfoChanged(const QString& groupID,
                                               const QList<GroupChangeInfo>& changes) {
    publish(groupInfoEvent(groupID, changes));
}

void KUIGroupListenerModel::onMemberEnter(const QString& groupID,
                                          const QList<GroupMemberInfo>& members) {
    NeedUpdate event;
    event.groupID = groupID;
    event.updateType = UpdateType::memberEnter;
    event.data = members;
    publish(std::move(event));
}

void KUIGroupListenerModel::onMemberLeave(const QString& groupID, const GroupMemberInfo& member) {
    NeedUpdate event;
    event.groupID = groupID;
    event.updateType = UpdateType::memberLeave;
    event.data = QList<GroupMemberInfo>{member};
    publish(std::move(event));
}

void KUIGroupListenerModel::onMemberInfoChanged(const QString& groupID,
                                                const QList<GroupMemberChangeInfo>& changes) {
    NeedUpdate event;
    event.groupID = groupID;
    event.updateType = UpdateType::memberInfoChanged;
    event.data = changes;
    publish(std::move(event));
}

void KUIGroupListenerModel::onMemberKicked(const QString& groupID,
                                           const QList<GroupMemberInfo>& members) {
    const QString self = signedInUserID();
    if (self.isEmpty()) return;
    const bool selfRemoved =
        std::any_of(members.cbegin(), members.cend(),
                    [&](const GroupMemberInfo& m) { return m.userID == self; });
    // Other members' removal reaches the chat through the group's tips message instead.
    if (!selfRemoved) {
        Q_EMIT othersRemoved(groupID, members);
        return;
    }
    publishRemoval(groupID, UpdateType::kickedFromGroup);
}

void KUIGroupListenerModel::onGroupDismissed(const QString& groupID) {
    publishRemoval(groupID, UpdateType::groupDismissed);
}

void KUIGroupListenerModel::onJoinApplication(const QString& groupID) {
    Q_UNUSED(groupID);
    if (m_messageStore != nullptr) {
        // Once now and once a little later, when the service surely lists the new application.
        const QPointer<KUIChatGlobalModel> store(m_messageStore);
        Clock::singleShot(kApplicationRefreshDelayMs, this, [store]() {
            if (store) store->refreshGroupApplicationList();
        });
        m_messageStore->refreshGroupApplicationList();
    }
    // Listeners see the previous event (or none): the slot is not touched.
    Q_EMIT changed();
}

QCoro::Task<> KUIGroupListenerModel::publishRemoval(QString groupID, UpdateType type) {
    const QPointer<KUIGroupListenerModel> self(this);
    // Not waited for and not reported: the conversation of a group one left is of no use.
    kitChatClient().conversationManager().deleteConversation(kGroupConversationPrefix + groupID);
    NeedUpdate event;
    event.groupID = groupID;
    event.updateType = type;
    event.data = co_await groupName(groupID);
    if (!self) co_return;
    publish(std::move(event));
}

QCoro::Task<QString> KUIGroupListenerModel::groupName(QString groupID) {
    const QList<QString> groupIDs{groupID};
    // Read on the client directly: a group that is gone must not raise a failure notice.
    const ChatValueResult<QList<GroupInfoResult>> result =
        co_await kitChatClient().groupManager().getGroupsInfo(groupIDs);
    // A dismissed group still answers its last known record (with a non-zero per-entry code).
    if (!result.data || result.data->isEmpty()) co_return kFallbackGroupName;
    const std::optional<GroupInfo>& info = result.data->first().groupInfo;
    if (!info || !info->groupName || info->groupName->isEmpty()) co_return kFallbackGroupName;
    co_return *info->groupName;
}

QString KUIGroupListenerModel::signedInUserID() const {
    return m_core != nullptr ? m_core->loginInfo().userID : QString();
}
