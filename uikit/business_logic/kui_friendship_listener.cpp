#include "business_logic/kui_friendship_listener.h"

#include "business_logic/kui_friendship_view_model.h"

// The loads run on their own; the listener never waits for them.

void KUIFriendshipListener::onApplicationsAdded(const QList<FriendApplication>&) {
    m_model.loadContactApplicationData();
}

void KUIFriendshipListener::onApplicationsDeleted(const QList<QString>&) {
    m_model.loadContactApplicationData();
}

void KUIFriendshipListener::onApplicationsRead() {
    // The count comes from the reloaded list, so it is recomputed rather than cleared.
    m_model.loadContactApplicationData();
}

void KUIFriendshipListener::onFriendInfoChanged(const QList<FriendInfo>&) {
    m_model.loadContactListData();
}

void KUIFriendshipListener::onFriendsAdded(const QList<FriendInfo>&) {
    m_model.reloadFriendsThenStatus();
}

void KUIFriendshipListener::onFriendsDeleted(const QList<QString>&) {
    m_model.reloadFriendsThenStatus();
}

void KUIFriendshipListener::onBlockedAdded(const QList<FriendInfo>&) {
    m_model.reloadBlockListThenStatus();
}

void KUIFriendshipListener::onBlockedDeleted(const QList<QString>&) {
    m_model.reloadBlockListThenStatus();
}
