#pragma once

#include "friendship_listener.h"

class KUIFriendShipViewModel;

// The friendship view model's listener on the chat client. The records an event carries are not
// read: every reaction reloads whole lists, so the model always shows what the client holds.
class KUIFriendshipListener : public FriendshipListener {
public:
    explicit KUIFriendshipListener(KUIFriendShipViewModel& model) : m_model(model) {}

    void onApplicationsAdded(const QList<FriendApplication>& applications) override;
    void onApplicationsDeleted(const QList<QString>& userIDs) override;
    void onApplicationsRead() override;
    void onFriendInfoChanged(const QList<FriendInfo>& friends) override;
    void onFriendsAdded(const QList<FriendInfo>& friends) override;
    void onFriendsDeleted(const QList<QString>& userIDs) override;
    void onBlockedAdded(const QList<FriendInfo>& users) override;
    void onBlockedDeleted(const QList<QString>& userIDs) override;

private:
    KUIFriendShipViewModel& m_model;
};
