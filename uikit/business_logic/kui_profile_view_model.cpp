/*
 * Holds what a profile screen shows about one user: friend record, conversation, friend type, and
 * the blocked and do-not-disturb flags. loadData gathers these from the services one after another
 * and stores them in one go, while the other operations send a request first and change the local
 * state only after it succeeded. Views learn of changes through notify, which goes quiet after
 * dispose. The coroutines hold a QPointer to the model and test it after a wait before touching
 * members, because the model may be destroyed meanwhile.
 */
#include "business_logic/kui_profile_view_model.h"

#include "business_logic/kui_friendship_view_model.h"
#include "data_services/core/core_services_impl.h"
#include "data_services/service_locator.h"
#include "data_services/services/conversation_service.h"
#include "data_services/services/friendship_services.h"
#include "data_services/services/message_service.h"

#include <QPointer>

namespace {

// A one-ID list built outside the coroutines.
// GCC 12: named locals before co_await (see README, Contributing)
QList<QString> onlyIDProfileViewModel(const QString& id) {
    QList<QString> ids;
    ids.append(id);
    return ids;
}

}  // namespace

KUIProfileViewModel::KUIProfileViewModel(QObject* parent)
    : QObject(parent),
      m_conversationService(serviceLocator.get<ConversationService>()),
      m_friendshipService(serviceLocator.get<FriendshipServices>()),
      m_messageService(serviceLocator.get<MessageService>()),
      m_core(serviceLocator.get<CoreServicesImpl>()),
      m_friendshipModel(serviceLocator.get<KUIFriendShipViewModel>()) {
    // The five objects must be registered in serviceLocator before a model is created, because the
    // methods use these pointers without checking them.
    Q_ASSERT(m_conversationService && m_friendshipService && m_messageService && m_core &&
             m_friendshipModel);
}

KUIProfileViewModel::~KUIProfileViewModel() = default;

void KUIProfileViewModel::notify() {
    // Operations that finish after dispose can still reach this point; the flag keeps them from
    // signalling a view that has let go of the model.
    if (!m_disposed) Q_EMIT changed();
}

void KUIProfileViewModel::dispose() {
    // The object stays alive here. The flag silences notifications, and the raised counter makes a
    // load still under way count as outdated.
    m_disposed = true;
    ++m_requestCounter;
}

void KUIProfileViewModel::setUserProfile(std::optional<KUIUserProfile> profile) {
    m_userProfile = std::move(profile);
    notify();
}

QCoro::Task<> KUIProfileViewModel::loadData(QString userID) {
    if (userID.isEmpty()) co_return;
    const QPointer<KUIProfileViewModel> self(this);
    // Numbers this load. If loadData is called for B while A is still waiting, the counter moves
    // on and A's load ends at its next check, so A's data cannot overwrite B's.
    const quint64 request = ++m_requestCounter;

    const auto friendsInfo =
        co_await m_friendshipService->getFriendsInfo(onlyIDProfileViewModel(userID));
    if (!self || !isCurrentLoad(request)) co_return;

    const auto check = co_await m_friendshipService->checkFriend(FriendRelationScope::kSingle,
                                                                 onlyIDProfileViewModel(userID));
    if (!self || !isCurrentLoad(request)) co_return;
    // Stays empty when the check fails, returns no entry or carries a non-zero code; m_friendType
    // then keeps its earlier value.
    std::optional<int> friendType;
    if (check && !check->isEmpty() && check->first().resultCode == 0) {
        friendType = check->first().resultType;
    }

    std::optional<FriendInfo> friendInfo;
    // A failed request and an empty answer both leave friendInfo unset. The profile is still
    // stored below, so readers must test friendInfo separately.
    if (friendsInfo && !friendsInfo->isEmpty()) friendInfo = friendsInfo->first().friendInfo;

    auto conversation =
        co_await m_conversationService->getConversation(kC2CConversationPrefix + userID);
    if (!self || !isCurrentLoad(request)) co_return;
    const bool isDisturb =
        conversation && conversation->recvOpt == toInt(ReceiveOption::kReceiveWithoutNotification);

    // The hook may rewrite the friend record before it is shown. It is skipped when there is no
    // record to pass in.
    if (m_lifeCycle && m_lifeCycle->friendInfoFilter && friendInfo) {
        // Kept in this frame: the hook's task may need the function object while it runs.
        const auto filter = m_lifeCycle->friendInfoFilter;
        FriendInfo filtered = co_await filter(*friendInfo);
        if (!self || !isCurrentLoad(request)) co_return;
        friendInfo = std::move(filtered);
    }

    // Everything of this load is stored together, so an overtaken load leaves no partial state.
    if (friendType) m_friendType = *friendType;
    m_isDisturb = isDisturb;
    m_userProfile = KUIUserProfile{std::move(friendInfo), std::move(conversation)};
    // Reset first, then set again if the user is found. The list comes from the shared friendship
    // model as it stands, without a request of its own.
    m_isBlocked = false;
    for (const FriendInfo& blocked : m_friendshipModel->blockList()) {
        if (blocked.userID == userID) {
            m_isBlocked = true;
            break;
        }
    }
    notify();
}

// The optional hook can stop the request before it is sent. An empty result therefore means
// declined, failed, or that the model is gone; callers cannot tell these apart.
QCoro::Task<std::optional<FriendOperationResult>> KUIProfileViewModel::addFriend(QString userID) {
    const QPointer<KUIProfileViewModel> self(this);
    if (m_lifeCycle && m_lifeCycle->confirmAddFriend) {
        // Copied into this frame so that the function object lives through the wait, even if
        // m_lifeCycle is changed meanwhile.
        const auto confirm = m_lifeCycle->confirmAddFriend;
        const bool confirmed = co_await confirm(userID);
        if (!self || !confirmed) co_return std::nullopt;
    }
    const auto result = co_await m_friendshipService->addFriend(FriendRelationScope::kBoth, userID);
    if (!self || !result.ok()) co_return std::nullopt;
    // Not awaited: the result goes back to the caller at once, and the refreshed profile follows
    // later with its own notification.
    loadData(userID);
    co_return result.data;
}

// The confirmation hook runs first, and declining it leaves both the friendship and the
// conversation alone. No local field changes here and no notification is sent, so the caller acts
// on the returned result.
QCoro::Task<std::optional<FriendOperationResult>> KUIProfileViewModel::deleteFriend(
    QString userID) {
    const QPointer<KUIProfileViewModel> self(this);
    if (m_lifeCycle && m_lifeCycle->confirmDeleteFriend) {
        const auto confirm = m_lifeCycle->confirmDeleteFriend;
        const bool confirmed = co_await confirm(userID);
        if (!self || !confirmed) co_return std::nullopt;
    }
    const auto results = co_await m_friendshipService->deleteFromFriendList(
        FriendRelationScope::kBoth, onlyIDProfileViewModel(userID));
    if (!self || !results) co_return std::nullopt;
    // Started without waiting; its outcome does not affect the returned result.
    m_conversationService->deleteConversation(kC2CConversationPrefix + userID);
    if (results->isEmpty()) co_return std::nullopt;
    co_return results->first();
}

QCoro::Task<std::optional<QList<FriendOperationResult>>> KUIProfileViewModel::addToBlackList(
    bool add, QString userID) {
    const QPointer<KUIProfileViewModel> self(this);
    if (m_lifeCycle && m_lifeCycle->confirmAddToBlackList) {
        const auto confirm = m_lifeCycle->confirmAddToBlackList;
        const bool confirmed = co_await confirm(userID);
        if (!self || !confirmed) co_return std::nullopt;
    }
    std::optional<QList<FriendOperationResult>> results;
    if (add) {
        results = co_await m_friendshipService->addToBlackList(onlyIDProfileViewModel(userID));
        if (!self) co_return results;
        if (results && !results->isEmpty() && results->first().resultCode == 0) {
            // Both values are set locally from the successful answer, without asking the service
            // for the relation again.
            m_isBlocked = true;
            m_friendType = 0;
        }
    } else {
        results = co_await m_friendshipService->deleteFromBlackList(onlyIDProfileViewModel(userID));
        if (!self) co_return results;
        if (results && !results->isEmpty() && results->first().resultCode == 0) {
            m_isBlocked = false;
            // The relation after unblocking is not known locally, since blocking had set
            // m_friendType to 0, so it is queried again.
            const auto check = co_await m_friendshipService->checkFriend(
                FriendRelationScope::kSingle, onlyIDProfileViewModel(userID));
            if (!self) co_return results;
            if (check && !check->isEmpty()) m_friendType = check->first().resultType;
        }
        // Refreshes the shared block list that loadData reads, so that a later load does not find
        // the user there and mark them blocked again.
        m_friendshipModel->loadBlockListData();
    }
    notify();
    co_return results;
}

// The remark in the loaded profile changes only after the service accepted it. Without a loaded
// friend record the request is still sent, but there is nothing to update and no notification
// follows.
QCoro::Task<ChatResult> KUIProfileViewModel::updateRemarks(QString userID, QString remark) {
    const QPointer<KUIProfileViewModel> self(this);
    const ChatResult result = co_await m_friendshipService->setFriendInfo(remark, userID);
    if (!self || !result.ok()) co_return result;
    if (m_userProfile && m_userProfile->friendInfo) {
        m_userProfile->friendInfo->friendRemark = remark;
        notify();
    }
    co_return result;
}

QCoro::Task<ChatResult> KUIProfileViewModel::setMessageDisturb(QString userID, bool on) {
    const QPointer<KUIProfileViewModel> self(this);
    const ReceiveOption option =
        on ? ReceiveOption::kReceiveWithoutNotification : ReceiveOption::kReceive;
    const ChatResult result =
        co_await m_messageService->setC2CReceiveMessageOpt(option, onlyIDProfileViewModel(userID));
    if (!self) co_return result;
    // On refusal the flag keeps its old value, yet the notification below still goes out, so a
    // switch that already shows the request can return to the real state.
    if (result.ok()) m_isDisturb = on;
    notify();
    co_return result;
}

QCoro::Task<ChatResult> KUIProfileViewModel::pinedConversation(bool pinned,
                                                               QString conversationID) {
    const QPointer<KUIProfileViewModel> self(this);
    const ChatResult result =
        co_await m_conversationService->pinConversation(conversationID, pinned);
    if (!self) co_return result;
    // A refused pin must not look done; the notification lets a toggled switch go back.
    if (result.ok() && m_userProfile && m_userProfile->conversation) {
        m_userProfile->conversation->isPinned = pinned;
    }
    notify();
    co_return result;
}

QCoro::Task<ChatResult> KUIProfileViewModel::updateSelfInfo(UserInfo info) {
    const QPointer<KUIProfileViewModel> self(this);
    const ChatResult result = co_await m_core->setSelfInfo(info);
    if (!self || !result.ok()) co_return result;
    if (m_userProfile && m_userProfile->friendInfo) {
        // The accepted changes are merged into the loaded record instead of reading the profile
        // again. The record's userID is not compared, so this assumes that the open profile is the
        // signed-in user's own.
        mergeUserInfo(m_userProfile->friendInfo->userProfile, info);
    }
    notify();
    co_return result;
}

// Copies only the fields that are set in changes. With just nickName set, the name is replaced
// while faceUrl, birthday and the others keep their values, so a partial update does not wipe the
// rest of the profile.
void KUIProfileViewModel::mergeUserInfo(UserInfo& target, const UserInfo& changes) {
    if (changes.nickName) target.nickName = changes.nickName;
    if (changes.faceUrl) target.faceUrl = changes.faceUrl;
    if (changes.selfSignature) target.selfSignature = changes.selfSignature;
    if (changes.gender) target.gender = changes.gender;
    if (changes.allowType) target.allowType = changes.allowType;
    if (changes.customInfo) target.customInfo = changes.customInfo;
    if (changes.role) target.role = changes.role;
    if (changes.level) target.level = changes.level;
    if (changes.birthday) target.birthday = changes.birthday;
}
