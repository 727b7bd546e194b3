#pragma once

#include "business_logic/life_cycle/profile_life_cycle.h"
#include "records/chat_records.h"

#include <QList>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

class ConversationService;
class CoreServicesImpl;
class FriendshipServices;
class KUIFriendShipViewModel;
class MessageService;

// What a user profile screen shows: the user's friend record (with the user's profile and the
// friend remark) and the one-to-one conversation with the user. Either may be absent.
// In a namespace of the kit's own: the application has a page class of this name, and two
// classes of one name in one program share their inline members.
namespace kuikit {
struct UserProfile {
    std::optional<FriendInfo> friendInfo;
    std::optional<ChatConversation> conversation;

    bool operator==(const UserProfile&) const = default;
};
}  // namespace kuikit

// The state behind one user profile screen: the shown user's record and conversation, whether
// the user is a friend, blocked or muted, and the operations of that screen. Each profile screen
// owns its own instance (the profile controller hands the same one to the application).
//
// A setting the chat client refuses is never shown as done: remark, receive option, pinned flag
// and the own profile change locally only after the client accepted them; the refusal reaches
// the application as a notice through the facades and the caller through the result.
class KUIProfileViewModel : public QObject {
    Q_OBJECT
public:
    using UserProfile = kuikit::UserProfile;

    static inline const QString kC2CConversationPrefix = QStringLiteral("c2c_");

    // Looks up the facades, the core service and the friendship model.
    explicit KUIProfileViewModel(QObject* parent = nullptr);
    ~KUIProfileViewModel() override;

    const std::optional<UserProfile>& userProfile() const { return m_userProfile; }
    // Stores the record and notifies (screens set none before loading another user).
    void setUserProfile(std::optional<UserProfile> profile);
    // The relation type of the last successful friend check; 0: no relation.
    int friendType() const { return m_friendType; }
    bool isBlocked() const { return m_isBlocked; }
    // The conversation receives without notification.
    bool isDisturb() const { return m_isDisturb; }

    const std::optional<ProfileLifeCycle>& lifeCycle() const { return m_lifeCycle; }
    void setLifeCycle(std::optional<ProfileLifeCycle> lifeCycle) {
        m_lifeCycle = std::move(lifeCycle);
    }

    // Loads the user's friend record, relation and conversation. Only the newest load stores
    // anything: a load overtaken by a later one ends without a trace.
    QCoro::Task<> loadData(QString userID);

    // Two-way friend request; none when not confirmed or refused by the client. On success
    // reloads the user (not waited for).
    QCoro::Task<std::optional<FriendOperationResult>> addFriend(QString userID);
    // Two-way deletion, then deletes the conversation (not waited for); the shown state stays.
    QCoro::Task<std::optional<FriendOperationResult>> deleteFriend(QString userID);
    // Blocks (add) or unblocks the user; none when not confirmed.
    QCoro::Task<std::optional<QList<FriendOperationResult>>> addToBlackList(bool add,
                                                                            QString userID);
    QCoro::Task<ChatResult> updateRemarks(QString userID, QString remark);
    QCoro::Task<ChatResult> setMessageDisturb(QString userID, bool on);
    QCoro::Task<ChatResult> pinedConversation(bool pinned, QString conversationID);
    // Sets the signed-in user's own profile fields that `info` carries; on success merges them
    // into the shown profile (never the user ID).
    QCoro::Task<ChatResult> updateSelfInfo(UserInfo info);

    // The screen is gone: running loads store nothing more and nobody is notified any longer.
    void dispose();
    bool isDisposed() const { return m_disposed; }

    // The fields `changes` carries, put into `target` (the user ID stays).
    static void mergeUserInfo(UserInfo& target, const UserInfo& changes);

Q_SIGNALS:
    void changed();

private:
    void notify();
    bool isCurrentLoad(quint64 request) const { return !m_disposed && request == m_requestCounter; }

    ConversationService* m_conversationService = nullptr;
    FriendshipServices* m_friendshipService = nullptr;
    MessageService* m_messageService = nullptr;
    CoreServicesImpl* m_core = nullptr;
    KUIFriendShipViewModel* m_friendshipModel = nullptr;

    std::optional<UserProfile> m_userProfile;
    int m_friendType = 0;
    bool m_isBlocked = false;
    bool m_isDisturb = false;
    std::optional<ProfileLifeCycle> m_lifeCycle;
    quint64 m_requestCounter = 0;
    bool m_disposed = false;
};
