/*
 * Declares the friend list, request and black list operations. The object keeps only a reference
 * to the ChatContext, so state lives in the store behind it, and the operations take the acting
 * user as their first argument. Those that return a plain list report trouble per entry, while the
 * ones returning a ChatResult or ChatValueResult can also fail as a whole. The private helpers
 * store an entry and build or send the matching events.
 */
#pragma once

#include "chat/op_call.h"
#include "records/chat_records.h"

#include <QList>
#include <QString>

namespace lumora::server {

class ChatContext;
struct FriendAppRow;

// "friendship.*": friend lists, applications and black lists.
class FriendshipOps {
public:
    explicit FriendshipOps(ChatContext& context);

    // Has to run before operations of this family can be found in the table.
    void registerOps(OpTable& table);

    // Both directions at once, with the events of an accepted request.
    void makeFriends(const QString& a, const QString& b);

    QList<FriendInfo> getFriendList(const QString& userID) const;
    ChatValueResult<QList<FriendInfoResult>> getFriendsInfo(const QString& userID,
                                                            const QList<QString>& userIDs) const;
    QList<FriendInfo> getBlackList(const QString& userID) const;
    QList<FriendOperationResult> addToBlackList(const QString& userID,
                                                const QList<QString>& userIDs);
    QList<FriendOperationResult> removeFromBlackList(const QString& userID,
                                                     const QList<QString>& userIDs);
    FriendApplicationList getFriendApplicationList(const QString& userID) const;
    // `responseType` is a FriendResponseType as a number; it decides whether the accepting user's
    // own list gets an entry too.
    FriendOperationResult acceptFriendApplication(const QString& userID, const QString& applicant,
                                                  int responseType);
    FriendOperationResult refuseFriendApplication(const QString& userID, const QString& applicant);
    QList<FriendCheckResult> checkFriend(const QString& userID, int scope,
                                         const QList<QString>& userIDs) const;
    ChatValueResult<QList<FriendInfoResult>> searchFriends(const QString& userID,
                                                           const FriendSearchParam& param) const;
    ChatResult setFriendRemark(const QString& userID, const QString& friendID,
                               const QString& remark);
    // A successful result does not mean they are friends: the code inside tells an immediate
    // friendship, a pending request and a refusal apart.
    ChatValueResult<FriendOperationResult> addFriend(const QString& userID, int scope,
                                                     const QString& target,
                                                     const QString& addWording,
                                                     const QString& friendGroup,
                                                     const QString& remark);
    QList<FriendOperationResult> deleteFriends(const QString& userID, int scope,
                                               const QList<QString>& userIDs);

private:
    // A FriendRelationType as a number, seen from `userID`.
    int relation(const QString& userID, const QString& other) const;
    // Adds `friendID` to `owner`'s list and tells the owner; false when it was there already.
    bool addToList(const QString& owner, const QString& friendID, const QString& remark,
                   const QString& friendGroup);
    void notifyFriendsAdded(const QString& owner, const QString& friendID);
    void notifyFriendsDeleted(const QString& owner, const QList<QString>& ids);
    void notifyApplicationsDeleted(const QString& userID, const QString& other);
    FriendApplication applicationView(const FriendAppRow& row, bool incoming) const;

    // Not owned; it must outlive this object.
    ChatContext& m_ctx;
};

}  // namespace lumora::server
