#pragma once

#include "business_logic/group_member_paging.h"
#include "records/chat_records.h"

#include <QList>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

class ConversationService;
class CoreServicesImpl;
class FriendshipServices;
class GroupServices;
class MessageService;

// The state behind one open group profile: the group's record, its members, the group's
// conversation and the administrative operations on the group. Each group profile screen owns
// its own instance.
//
// What the model keeps locally after an operation: the name, join option and mute-all flag are
// shown at once and put back when the chat client refuses; the notice, roles, mutes, the own
// name card, the receive option and the pinned flag change only once the client has accepted.
// Refusals reach the application as notices through the facades.
class KUIGroupProfileModel : public QObject {
    Q_OBJECT
public:
    // A member mute lasts 3,650 days; 0 seconds lifts it.
    static constexpr qint64 kMuteSeconds = 315360000;
    // A member change's mute time up to this is a duration from now, above it an absolute time.
    static constexpr qint64 kMuteDurationLimit = 1000000000;
    static constexpr int kInvalidGroupCode = -1;
    static inline const QString kInvalidGroupDesc = QStringLiteral("invalid groupID");

    // Looks up the core service and the group, conversation, message and friendship facades.
    explicit KUIGroupProfileModel(QObject* parent = nullptr);
    ~KUIGroupProfileModel() override;

    const QString& groupId() const { return m_groupId; }
    const std::optional<GroupInfo>& groupInfo() const { return m_groupInfo; }
    // The members in the order their pages arrived; empty while none are loaded.
    const QList<GroupMemberInfo>& groupMemberList() const;
    bool hasGroupMemberList() const { return m_groupMemberList.has_value(); }
    const QString& memberSeq() const { return m_memberSeq; }
    const std::optional<ChatConversation>& conversation() const { return m_conversation; }
    const std::optional<QList<FriendInfo>>& contactList() const { return m_contactList; }

    // ---- loading

    // Stores the group ID and starts, without waiting, the group record, the member list from
    // its first page, the group's conversation and the friend list.
    void loadData(const QString& groupID);
    // Replaces the record when the client answers it for the group; notifies in every case.
    QCoro::Task<> loadGroupInfo(QString groupID);
    // Loads member pages until the list is complete, then notifies once. No cursor, "" or "0"
    // starts over from the first page; a missing `seq` goes on from the stored cursor.
    QCoro::Task<> loadGroupMemberList(QString groupID, std::optional<QString> seq = std::nullopt);

    // ---- administration

    // Mutes for 3,650 days (lift: 0); on success the member's mute-until time becomes
    // serverTime + 315,360,000 (0 when lifting).
    QCoro::Task<> muteGroupMember(QString userID, bool mute, std::optional<qint64> serverTime);
    // Code -1 "invalid groupID" without a loaded group.
    QCoro::Task<ChatResult> setMuteAll(bool mute);
    // Nothing without a loaded group.
    QCoro::Task<std::optional<ChatResult>> setGroupAddOpt(int addOpt);
    QCoro::Task<std::optional<ChatResult>> setGroupName(QString name);
    // The notice is shown only once the service has taken it.
    QCoro::Task<> setGroupNotification(QString notification);
    QCoro::Task<ChatResult> setMemberToAdmin(QString userID);
    QCoro::Task<ChatResult> setMemberToNormal(QString userID);
    // The local list follows the group events, not this call.
    QCoro::Task<ChatResult> kickOffMember(QList<QString> userIDs);
    // Nothing (and no request) before the signed-in user's profile has arrived.
    QCoro::Task<std::optional<ChatResult>> setNameCard(QString nameCard);
    // The signed-in user's name card in the loaded list, or an empty text.
    QString getSelfNameCard() const;
    // Receive without notification when on; notifies whether or not the client took it.
    QCoro::Task<> setMessageDisturb(bool on);
    // The loaded conversation takes the requested pinned flag only when the client accepted it;
    // notifies in both cases so that a switch showing the request goes back.
    QCoro::Task<ChatResult> pinedConversation(bool pinned);

    bool canInviteMember() const;
    bool canKickOffMember() const;

    // ---- group events of this group (the screen calls them, then loadGroupInfo)

    // Appends new members (unknown user IDs only); does not notify.
    void processGroupMemberListEnter(const QList<GroupMemberInfo>& members);
    // Removes the members that left; does not notify.
    void processGroupMemberListLeave(const QList<GroupMemberInfo>& members);
    // Applies mute changes and notifies when a member changed. A change that carries no mute
    // (a name card or a role: the event names only the member) re-reads those members, and the
    // model notifies once their records are in.
    void processGroupMemberInfoChanged(const QList<GroupMemberChangeInfo>& changes);
    // Replaces the records of these members with the service's current ones.
    QCoro::Task<> reloadMembers(QList<QString> userIDs);
    void onOwnerChanged(std::optional<QString> newOwnerID);

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> loadConversation(QString groupID);
    QCoro::Task<> loadContactList();
    QCoro::Task<ChatResult> setMemberRole(QString userID, int role);
    // The member with that ID in the loaded list, or nullptr.
    GroupMemberInfo* findMember(const QString& userID);
    QString signedInUserID() const;
    GroupInfo baseGroupInfo() const;

    CoreServicesImpl* m_core = nullptr;
    GroupServices* m_groupService = nullptr;
    ConversationService* m_conversationService = nullptr;
    MessageService* m_messageService = nullptr;
    FriendshipServices* m_friendshipService = nullptr;

    QString m_groupId;
    std::optional<GroupInfo> m_groupInfo;
    std::optional<QList<GroupMemberInfo>> m_groupMemberList;
    QString m_memberSeq = GroupMemberPaging::kFirstSeq;
    std::optional<ChatConversation> m_conversation;
    std::optional<QList<FriendInfo>> m_contactList;
};
