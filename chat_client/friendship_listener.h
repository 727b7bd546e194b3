/*
 * Gives friend, application and black list changes a callback each, which FriendshipManager calls
 * in registration order. The bodies are empty, so a subclass overrides just the ones it needs.
 * Arguments are references, so an override copies whatever must outlive the call.
 */
#pragma once

#include "records/user_records.h"

#include <QList>
#include <QString>

class FriendshipListener {
public:
    virtual ~FriendshipListener() = default;

    virtual void onApplicationsAdded(const QList<FriendApplication>& applications) {
        Q_UNUSED(applications);
    }
    virtual void onApplicationsDeleted(const QList<QString>& userIDs) { Q_UNUSED(userIDs); }
    virtual void onApplicationsRead() {}
    virtual void onFriendInfoChanged(const QList<FriendInfo>& friends) { Q_UNUSED(friends); }
    virtual void onFriendsAdded(const QList<FriendInfo>& friends) { Q_UNUSED(friends); }
    virtual void onFriendsDeleted(const QList<QString>& userIDs) { Q_UNUSED(userIDs); }
    virtual void onBlockedAdded(const QList<FriendInfo>& users) { Q_UNUSED(users); }
    virtual void onBlockedDeleted(const QList<QString>& userIDs) { Q_UNUSED(userIDs); }
};
