/*
 * Gives each kind of group change a callback with an empty body, so a subclass overrides just the
 * events it cares about. Each call names its group first, which lets one listener serve several
 * groups. The records come as const references, so an override copies whatever it wants to keep
 * after returning.
 */
#pragma once

#include "records/group_records.h"
#include "records/message_elements.h"

#include <QList>
#include <QString>

class GroupListener {
public:
    virtual ~GroupListener() = default;

    virtual void onGroupInfoChanged(const QString& groupID, const QList<GroupChangeInfo>& changes) {
        Q_UNUSED(groupID);
        Q_UNUSED(changes);
    }
    /* opUser comes apart from the affected members; onMemberEnter and onMemberLeave carry no such
       argument. */
    virtual void onMemberInvited(const QString& groupID, const GroupMemberInfo& opUser,
                                 const QList<GroupMemberInfo>& members) {
        Q_UNUSED(groupID);
        Q_UNUSED(opUser);
        Q_UNUSED(members);
    }
    virtual void onMemberEnter(const QString& groupID, const QList<GroupMemberInfo>& members) {
        Q_UNUSED(groupID);
        Q_UNUSED(members);
    }
    /* Takes a single member, while entering, invitation and kick events deliver lists that may
       hold several. */
    virtual void onMemberLeave(const QString& groupID, const GroupMemberInfo& member) {
        Q_UNUSED(groupID);
        Q_UNUSED(member);
    }
    virtual void onMemberInfoChanged(const QString& groupID,
                                     const QList<GroupMemberChangeInfo>& changes) {
        Q_UNUSED(groupID);
        Q_UNUSED(changes);
    }
    virtual void onMemberKicked(const QString& groupID, const GroupMemberInfo& opUser,
                                const QList<GroupMemberInfo>& members) {
        Q_UNUSED(groupID);
        Q_UNUSED(opUser);
        Q_UNUSED(members);
    }
    virtual void onGroupDismissed(const QString& groupID, const GroupMemberInfo& opUser) {
        Q_UNUSED(groupID);
        Q_UNUSED(opUser);
    }
    virtual void onJoinApplication(const QString& groupID, const GroupMemberInfo& applicant,
                                   const QString& reason) {
        Q_UNUSED(groupID);
        Q_UNUSED(applicant);
        Q_UNUSED(reason);
    }
};
