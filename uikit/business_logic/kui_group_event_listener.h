/*
 * Declares the adapter between the GroupListener callbacks and KUIGroupListenerModel, which
 * creates it, owns it and registers it with the group facade.
 */
#pragma once

#include "group_listener.h"

class KUIGroupListenerModel;

// The group listener model's listener on the chat client: hands the handled events to the
// model; the others are left to the default (ignored).
class KUIGroupEventListener : public GroupListener {
public:
    // Only binds the reference. The model passes *this from its own initializer list, so nothing
    // may be called on it here.
    explicit KUIGroupEventListener(KUIGroupListenerModel& model) : m_model(model) {}

    void onGroupInfoChanged(const QString& groupID, const QList<GroupChangeInfo>& changes) override;
    void onMemberInvited(const QString& groupID, const GroupMemberInfo& opUser,
                         const QList<GroupMemberInfo>& members) override;
    void onMemberEnter(const QString& groupID, const QList<GroupMemberInfo>& members) override;
    void onMemberLeave(const QString& groupID, const GroupMemberInfo& member) override;
    void onMemberInfoChanged(const QString& groupID,
                             const QList<GroupMemberChangeInfo>& changes) override;
    void onMemberKicked(const QString& groupID, const GroupMemberInfo& opUser,
                        const QList<GroupMemberInfo>& members) override;
    void onGroupDismissed(const QString& groupID, const GroupMemberInfo& opUser) override;
    void onJoinApplication(const QString& groupID, const GroupMemberInfo& applicant,
                           const QString& reason) override;

private:
    // The model holds this object in a unique_ptr, so the reference stays valid for the listener's
    // whole life.
    KUIGroupListenerModel& m_model;
};
