/*
 * Relays the chat client's group events to KUIGroupListenerModel, one model call for each event,
 * and keeps nothing itself. Invitations and ordinary joins both end in the model's onMemberEnter,
 * so screens watching the slot see one kind of event for both. Acting users are dropped on the
 * way, because the model's methods take no such argument.
 */
#include "business_logic/kui_group_event_listener.h"

#include "business_logic/kui_group_listener_model.h"

void KUIGroupEventListener::onGroupInfoChanged(const QString& groupID,
                                               const QList<GroupChangeInfo>& changes) {
    m_model.onGroupInfoChanged(groupID, changes);
}

void KUIGroupEventListener::onMemberInvited(const QString& groupID, const GroupMemberInfo&,
                                            const QList<GroupMemberInfo>& members) {
    // Invited members entered the group just as much as those who joined by themselves.
    m_model.onMemberEnter(groupID, members);
}

void KUIGroupEventListener::onMemberEnter(const QString& groupID,
                                          const QList<GroupMemberInfo>& members) {
    m_model.onMemberEnter(groupID, members);
}

void KUIGroupEventListener::onMemberLeave(const QString& groupID, const GroupMemberInfo& member) {
    m_model.onMemberLeave(groupID, member);
}

void KUIGroupEventListener::onMemberInfoChanged(const QString& groupID,
                                                const QList<GroupMemberChangeInfo>& changes) {
    m_model.onMemberInfoChanged(groupID, changes);
}

// The model searches the members for the signed-in user: found, it publishes a removal; otherwise
// it only emits othersRemoved.
void KUIGroupEventListener::onMemberKicked(const QString& groupID, const GroupMemberInfo&,
                                           const QList<GroupMemberInfo>& members) {
    m_model.onMemberKicked(groupID, members);
}

void KUIGroupEventListener::onGroupDismissed(const QString& groupID, const GroupMemberInfo&) {
    m_model.onGroupDismissed(groupID);
}

// Applicant and reason are not needed: the model answers by refreshing the store's application
// list.
void KUIGroupEventListener::onJoinApplication(const QString& groupID, const GroupMemberInfo&,
                                              const QString&) {
    m_model.onJoinApplication(groupID);
}
