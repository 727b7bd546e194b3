#pragma once

#include "business_logic/life_cycle/new_contact_life_cycle.h"
#include "records/group_records.h"
#include "records/user_records.h"

#include <QList>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class FriendshipListener;
class FriendshipServices;
class GroupServices;
class KUIFriendshipListener;

// The signed-in user's contacts: friends, black list, pending incoming friend applications with
// their count, joined groups and the friends' online status.
//
// Every list is replaced whole by its own load (the answer that arrives last wins); the kit's
// friendship listener reloads the affected lists whenever the chat client reports a change. A
// failed load (already reported by the facade) leaves an empty list, or no application list with
// a count of 0; nothing is retried.
class KUIFriendShipViewModel : public QObject {
    Q_OBJECT
public:
    // The chat client answers at most this many user IDs per status request.
    static constexpr int kStatusBatchLimit = 500;
    // Only applications sent to the user are listed and counted.
    static constexpr int kIncomingApplicationType = 1;

    // Fetches the friendship and group facades from the locator; builds the listener without
    // registering it.
    explicit KUIFriendShipViewModel(QObject* parent = nullptr);
    ~KUIFriendShipViewModel() override;

    // ---- state
    // -----------------------------------------------------------------------------------

    // Nothing until the first load.
    const std::optional<QList<FriendInfo>>& friendList() const { return m_friendList; }
    // Empty while none is loaded.
    const QList<FriendInfo>& blockList() const;
    // Nothing when the last load failed (or before the first).
    const std::optional<QList<FriendApplication>>& friendApplicationList() const {
        return m_friendApplicationList;
    }
    int applicationCount() const { return m_applicationCount; }
    // Empty while none is loaded.
    const QList<GroupInfo>& groupList() const;
    // Empty while none is stored.
    const QList<UserStatus>& userStatusList() const;
    // Stores and notifies.
    void setUserStatusList(QList<UserStatus> list);

    // Hooks of the new-contacts list (stored by that screen whenever it builds).
    const std::optional<NewContactLifeCycle>& lifeCycle() const { return m_lifeCycle; }
    void setLifeCycle(std::optional<NewContactLifeCycle> lifeCycle);

    // ---- loading
    // ---------------------------------------------------------------------------------

    // Starts the application and black-list loads, waits for the friend list, then starts the
    // status load.
    QCoro::Task<> loadData();
    QCoro::Task<> loadContactApplicationData();
    QCoro::Task<> loadBlockListData();
    QCoro::Task<> loadContactListData();
    // Joined groups; notifies only when some are found (called by the group screens).
    QCoro::Task<> loadGroupListData();
    // The online status of every friend, asked in batches of at most 500 IDs at once and joined
    // in batch order. Without friends nothing is asked and the stored statuses stay.
    QCoro::Task<> loadUserStatus();

    // The batches loadUserStatus asks for: ceil(n / 500) batches as even as possible, in order.
    static QList<QList<QString>> statusBatches(const QList<QString>& userIDs);

    // Empties friends, black list, applications and statuses; the joined groups stay.
    void clearData();

    // ---- operations
    // ------------------------------------------------------------------------------

    // Nothing when the life cycle's hook vetoes it (then no request is sent) or the call failed.
    // No list changes here: the listener reloads as the client reports the change.
    QCoro::Task<std::optional<FriendOperationResult>> acceptFriendApplication(QString userID,
                                                                              int type);
    QCoro::Task<std::optional<FriendOperationResult>> refuseFriendApplication(QString userID,
                                                                              int type);
    // Nothing after a reported failure. The black list reloads through the listener.
    QCoro::Task<std::optional<QList<FriendOperationResult>>> deleteFromBlockList(
        QList<QString> userIDs);

    // ---- listener
    // --------------------------------------------------------------------------------

    // The model's listener on the chat client (owned by the model).
    FriendshipListener* friendshipListener();
    void addFriendListener();
    void removeFriendshipListener();

Q_SIGNALS:
    void changed();
    void friendListChanged();
    void blockListChanged();
    void friendApplicationListChanged();
    void groupListChanged();
    void userStatusListChanged();

private:
    friend class KUIFriendshipListener;

    // Reload the list, then the statuses (friend or black-list events).
    QCoro::Task<> reloadFriendsThenStatus();
    QCoro::Task<> reloadBlockListThenStatus();

    FriendshipServices* m_friendshipService = nullptr;
    GroupServices* m_groupService = nullptr;

    std::optional<QList<FriendInfo>> m_friendList;
    std::optional<QList<FriendInfo>> m_blockList;
    std::optional<QList<FriendApplication>> m_friendApplicationList;
    int m_applicationCount = 0;
    std::optional<QList<GroupInfo>> m_groupList;
    std::optional<QList<UserStatus>> m_userStatusList;
    std::optional<NewContactLifeCycle> m_lifeCycle;
    std::unique_ptr<KUIFriendshipListener> m_friendshipListener;
};
