#pragma once

#include "records/group_records.h"
#include "records/user_records.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

class ChatClient;

// How the member pages load a group's whole member list from the chat service's pages, resolve
// its owner, look up the friend remarks of the signed-in user and filter by a keyword. The
// chat client calls of one procedure are awaited one after another.
namespace GroupMemberLoading {

// The chat service hands members out page by page; a load never asks for more pages than this.
inline constexpr int kMaxMemberPages = 50;
// Friend records are asked for in batches of this many user IDs.
inline constexpr int kRemarkBatchSize = 100;

// Every member, one record per user ID, in order of first appearance (a later record of the same
// user replaces the earlier one in its place). A failed page ends the walk with what was
// collected before it.
QCoro::Task<QList<GroupMemberInfo>> loadAllGroupMembers(ChatClient& client, QString groupID);
// The same walk, keeping only the non-empty user IDs.
QCoro::Task<QSet<QString>> loadAllGroupMemberIDs(ChatClient& client, QString groupID);

// The owner's record: the first loaded member that is `ownerID` or has the owner role (its role
// is set to owner in `members`), else one made from the owner's profile; none without an owner
// ID, with an empty list, or when the profile cannot be had.
QCoro::Task<std::optional<GroupMemberInfo>> resolveOwner(ChatClient& client,
                                                         QList<GroupMemberInfo>* members,
                                                         QString ownerID);

// User ID to remark for the friends among `userIDs` that have a remark; a failed batch is
// skipped.
QCoro::Task<QHash<QString, QString>> getFriendRemarkMap(ChatClient& client, QList<QString> userIDs);
// The user IDs of `members`, each once, in order of first appearance.
QList<QString> distinctUserIDs(const QList<GroupMemberInfo>& members);
// Writes the remarks of `remarks` into the members it holds one for; true when one changed.
bool applyRemarks(QList<GroupMemberInfo>* members, const QHash<QString, QString>& remarks);

// The keyword of a search text: trimmed and lower-cased.
QString searchKeyword(const QString& text);
// Remark, name card, nickname or user ID contains the keyword (lower-cased).
bool memberMatches(const GroupMemberInfo& member, const QString& keyword);
// Remark, profile nickname or user ID contains the keyword (lower-cased).
bool friendMatches(const FriendInfo& friendInfo, const QString& keyword);
// The members (friends) that match the search text, in their order; all of them for an empty
// keyword.
QList<GroupMemberInfo> applySearchFilter(const QString& text, const QList<GroupMemberInfo>& all);
QList<FriendInfo> applySearchFilter(const QString& text, const QList<FriendInfo>& all);

// A list row's name: the first non-empty of remark, name card and nickname, else the user ID.
QString displayName(const GroupMemberInfo& member);
// A friend's: remark, else profile nickname, else user ID.
QString displayName(const FriendInfo& friendInfo);
// Name card, else nickname, else the empty text (the member card and the management pages).
QString cardName(const GroupMemberInfo& member);

}  // namespace GroupMemberLoading
