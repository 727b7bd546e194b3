/*
 * Keeps the signed-in user's friends, blocked users, joined groups, friend applications and user
 * statuses as local copies of what the service facades answer. Each load is a coroutine that asks
 * a facade, waits, checks through a QPointer that the model still exists, and then replaces the
 * stored list as a whole. Statuses are asked for the IDs in the stored friend list, so a friend
 * load has to finish before a status load can cover its result. Accepting, refusing and unblocking
 * only send the request and hand back the answer; the lists catch up when the registered listener
 * reacts to the client's events by reloading.
 */
#include "business_logic/kui_friendship_view_model.h"

#include "business_logic/kui_friendship_listener.h"
#include "data_services/kit_chat_client.h"
#include "data_services/service_locator.h"
#include "data_services/services/friendship_services.h"
#include "data_services/services/group_services.h"

#include <QPointer>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// Lets the getters return a reference even when nothing has been loaded yet. The empty list is
// static because a local one would be gone by the time the caller reads it. The result refers into
// the argument, so pass a member, not a temporary.
template <class T>
const QList<T>& orEmpty(const std::optional<QList<T>>& list) {
    static const QList<T> kEmpty;
    return list ? *list : kEmpty;
}

}  // namespace

// The listener only stores the reference to this model, so it can be built before the constructor
// ends. Nothing is registered here; events arrive only after addFriendListener().
KUIFriendShipViewModel::KUIFriendShipViewModel(QObject* parent)
    : QObject(parent),
      m_friendshipService(serviceLocator.get<FriendshipServices>()),
      m_groupService(serviceLocator.get<GroupServices>()),
      m_friendshipListener(std::make_unique<KUIFriendshipListener>(*this)) {}

// Members are destroyed after this body, so the listener is still alive while it is being removed.
// Without a chat client the removal is skipped.
KUIFriendShipViewModel::~KUIFriendShipViewModel() {
    // The client must not keep calling a listener that is about to go.
    if (m_friendshipService != nullptr && hasKitChatClient()) removeFriendshipListener();
}

// ---- state
// ---------------------------------------------------------------------------------------

const QList<FriendInfo>& KUIFriendShipViewModel::blockList() const {
    return orEmpty(m_blockList);
}

const QList<GroupInfo>& KUIFriendShipViewModel::groupList() const {
    return orEmpty(m_groupList);
}

const QList<UserStatus>& KUIFriendShipViewModel::userStatusList() const {
    return orEmpty(m_userStatusList);
}

void KUIFriendShipViewModel::setUserStatusList(QList<UserStatus> list) {
    m_userStatusList = std::move(list);
    Q_EMIT userStatusListChanged();
    Q_EMIT changed();
}

// Storing nullopt drops the hooks, after which accepting and refusing go ahead without asking.
void KUIFriendShipViewModel::setLifeCycle(std::optional<NewContactLifeCycle> lifeCycle) {
    m_lifeCycle = std::move(lifeCycle);
}

// ---- loading
// -------------------------------------------------------------------------------------

QCoro::Task<> KUIFriendShipViewModel::loadData() {
    // The applications and the block list load on their own, while the friend list is awaited
    // because loadUserStatus() takes its IDs from it. The QPointer turns null if the model is
    // destroyed during that wait.
    const QPointer<KUIFriendShipViewModel> self(this);
    loadContactApplicationData();
    loadBlockListData();
    co_await loadContactListData();
    if (!self) co_return;
    loadUserStatus();
}

QCoro::Task<> KUIFriendShipViewModel::loadContactApplicationData() {
    const QPointer<KUIFriendShipViewModel> self(this);
    FriendshipServices* service = m_friendshipService;
    if (service == nullptr) co_return;
    const std::optional<FriendApplicationList> result =
        co_await service->getFriendApplicationList();
    if (!self) co_return;
    // No answer leaves the list unset with a count of 0, whereas the friend and block lists become
    // empty lists in that case.
    if (!result) {
        m_friendApplicationList.reset();
        m_applicationCount = 0;
    } else {
        QList<FriendApplication> incoming;
        for (const FriendApplication& application : result->applicationList) {
            if (application.type == kIncomingApplicationType) incoming.append(application);
        }
        // The count covers incoming applications only: of 5 answered with 3 incoming, it is 3. It
        // is read before the move, which leaves `incoming` unspecified.
        m_applicationCount = static_cast<int>(incoming.size());
        m_friendApplicationList = std::move(incoming);
    }
    Q_EMIT friendApplicationListChanged();
    Q_EMIT changed();
}

QCoro::Task<> KUIFriendShipViewModel::loadBlockListData() {
    const QPointer<KUIFriendShipViewModel> self(this);
    FriendshipServices* service = m_friendshipService;
    if (service == nullptr) co_return;
    std::optional<QList<FriendInfo>> result = co_await service->getBlackList();
    if (!self) co_return;
    // No answer is stored as an empty list, so entries from an earlier load do not outlive a
    // failed one.
    m_blockList = result.value_or(QList<FriendInfo>{});
    Q_EMIT blockListChanged();
    Q_EMIT changed();
}

QCoro::Task<> KUIFriendShipViewModel::loadContactListData() {
    const QPointer<KUIFriendShipViewModel> self(this);
    FriendshipServices* service = m_friendshipService;
    if (service == nullptr) co_return;
    std::optional<QList<FriendInfo>> result = co_await service->getFriendList();
    if (!self) co_return;
    m_friendList = result.value_or(QList<FriendInfo>{});
    Q_EMIT friendListChanged();
    Q_EMIT changed();
}

QCoro::Task<> KUIFriendShipViewModel::loadGroupListData() {
    const QPointer<KUIFriendShipViewModel> self(this);
    GroupServices* service = m_groupService;
    if (service == nullptr) co_return;
    std::optional<QList<GroupInfo>> result = co_await service->getJoinedGroupList();
    if (!self) co_return;
    m_groupList = result.value_or(QList<GroupInfo>{});
    if (m_groupList->isEmpty()) co_return;
    Q_EMIT groupListChanged();
    Q_EMIT changed();
}

// Splits the IDs, in order, into as few batches as the limit allows and evens out their sizes.
// With a limit of 100, 250 IDs would need (250 + 99) / 100 = 3 batches of (250 + 2) / 3 = 84,
// giving 84, 84 and 82 instead of 100, 100 and 50.
QList<QList<QString>> KUIFriendShipViewModel::statusBatches(const QList<QString>& userIDs) {
    QList<QList<QString>> batches;
    const qsizetype count = userIDs.size();
    // Without this return batchCount would be 0 and the next division would divide by it.
    if (count == 0) return batches;
    const qsizetype batchCount = (count + kStatusBatchLimit - 1) / kStatusBatchLimit;
    const qsizetype batchSize = (count + batchCount - 1) / batchCount;
    for (qsizetype from = 0; from < count; from += batchSize) {
        batches.append(userIDs.mid(from, std::min(batchSize, count - from)));
    }
    return batches;
}

QCoro::Task<> KUIFriendShipViewModel::loadUserStatus() {
    const QPointer<KUIFriendShipViewModel> self(this);
    FriendshipServices* service = m_friendshipService;
    if (service == nullptr || !m_friendList || m_friendList->isEmpty()) co_return;

    // The IDs are copied before the first wait, because a reload may replace m_friendList while
    // the answers are on their way.
    QList<QString> userIDs;
    userIDs.reserve(m_friendList->size());
    for (const FriendInfo& friendInfo : *m_friendList) userIDs.append(friendInfo.userID);

    // All batches are asked at once and joined in batch order, whatever order the answers take.
    std::vector<QCoro::Task<QList<UserStatus>>> pending;
    for (const QList<QString>& batch : statusBatches(userIDs)) {
        // A QCoro task starts running when it is called, so the requests are under way before the
        // loop below waits for the first one.
        pending.push_back(service->getUserStatus(batch));
    }
    // Answers gather in a local list, so readers keep seeing the previous statuses until the last
    // batch is in.
    QList<UserStatus> joined;
    for (QCoro::Task<QList<UserStatus>>& answer : pending) {
        // A failed batch answers an empty list (the facade reported it).
        joined.append(co_await answer);
        if (!self) co_return;
    }
    setUserStatusList(std::move(joined));
}

// The fields are all reset before the first signal, so a slot that reads several of them never
// sees a half-cleared state.
void KUIFriendShipViewModel::clearData() {
    m_friendApplicationList = QList<FriendApplication>{};
    m_friendList = QList<FriendInfo>{};
    m_blockList = QList<FriendInfo>{};
    m_userStatusList = QList<UserStatus>{};
    m_applicationCount = 0;
    Q_EMIT friendApplicationListChanged();
    Q_EMIT friendListChanged();
    Q_EMIT blockListChanged();
    Q_EMIT userStatusListChanged();
    Q_EMIT changed();
}

// Finishes once the friend list is in and the status load has been started, not when the statuses
// arrive.
QCoro::Task<> KUIFriendShipViewModel::reloadFriendsThenStatus() {
    const QPointer<KUIFriendShipViewModel> self(this);
    co_await loadContactListData();
    if (!self) co_return;
    loadUserStatus();
}

// The statuses asked for here are still those of the stored friends; the block list adds no IDs to
// the request.
QCoro::Task<> KUIFriendShipViewModel::reloadBlockListThenStatus() {
    const QPointer<KUIFriendShipViewModel> self(this);
    co_await loadBlockListData();
    if (!self) co_return;
    loadUserStatus();
}

// ---- operations
// ----------------------------------------------------------------------------------

QCoro::Task<std::optional<FriendOperationResult>> KUIFriendShipViewModel::acceptFriendApplication(
    QString userID, int type) {
    // Only incoming applications (type 1) are listed, so the type needs no forwarding.
    Q_UNUSED(type);
    const QPointer<KUIFriendShipViewModel> self(this);
    // Without a hook the acceptance goes straight to the service. A hook that answers false ends
    // it with nullopt, before anything is sent.
    if (m_lifeCycle && m_lifeCycle->acceptApplicationHook) {
        // A copy: the screen may store a new life cycle while the hook runs.
        const auto hook = m_lifeCycle->acceptApplicationHook;
        const bool accepted = co_await hook(userID);
        if (!self || !accepted) co_return std::nullopt;
    }
    FriendshipServices* service = m_friendshipService;
    if (service == nullptr) co_return std::nullopt;
    // A copy taken before the call, for the same reason as the hook's.
    const auto accepted =
        m_lifeCycle ? m_lifeCycle->applicationAccepted : std::function<void(QString)>();
    // After this wait only locals are used (the result, the callback copy and the ID), so no check
    // of `self` is needed and the callback runs even if the model is gone.
    const std::optional<FriendOperationResult> result =
        co_await service->acceptFriendApplication(FriendResponseType::kAgreeAndAdd, userID);
    // Only an acceptance that went through for this applicant counts.
    if (result && result->resultCode == 0 && accepted) accepted(userID);
    co_return result;
}

QCoro::Task<std::optional<FriendOperationResult>> KUIFriendShipViewModel::refuseFriendApplication(
    QString userID, int type) {
    Q_UNUSED(type);
    const QPointer<KUIFriendShipViewModel> self(this);
    // The same gate as for accepting: a declined confirmation gives nullopt and sends nothing. No
    // callback follows a refusal.
    if (m_lifeCycle && m_lifeCycle->confirmRefuseApplication) {
        const auto confirm = m_lifeCycle->confirmRefuseApplication;
        const bool confirmed = co_await confirm(userID);
        if (!self || !confirmed) co_return std::nullopt;
    }
    FriendshipServices* service = m_friendshipService;
    if (service == nullptr) co_return std::nullopt;
    co_return co_await service->refuseFriendApplication(userID);
}

// The stored block list is not touched here; it is reloaded when the listener hears of the
// removal.
QCoro::Task<std::optional<QList<FriendOperationResult>>>
KUIFriendShipViewModel::deleteFromBlockList(QList<QString> userIDs) {
    FriendshipServices* service = m_friendshipService;
    if (service == nullptr) co_return std::nullopt;
    co_return co_await service->deleteFromBlackList(userIDs);
}

// ---- listener
// ------------------------------------------------------------------------------------

FriendshipListener* KUIFriendShipViewModel::friendshipListener() {
    return m_friendshipListener.get();
}

// The service gets a raw pointer while the model keeps ownership, so the registration must end
// before the model does; the destructor sees to that.
void KUIFriendShipViewModel::addFriendListener() {
    if (m_friendshipService != nullptr) {
        m_friendshipService->addFriendListener(m_friendshipListener.get());
    }
}

void KUIFriendShipViewModel::removeFriendshipListener() {
    if (m_friendshipService != nullptr) {
        m_friendshipService->removeFriendListener(m_friendshipListener.get());
    }
}
