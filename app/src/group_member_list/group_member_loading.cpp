/*
 * Walks a group's member pages through the chat client and turns the answers into lists that can
 * be searched and named. Both loaders start at cursor "0", pass each answer's `nextSeq` to the
 * next request and stop at the last page, a failure or the page limit. What distinctUserIDs
 * returns can go to getFriendRemarkMap, whose map applyRemarks then writes into the records, where
 * the filter and displayName read it. Failed requests show up only as shorter or empty results. No
 * state is kept between calls.
 */
#include "src/group_member_list/group_member_loading.h"

#include "chat_client.h"
#include "friendship_manager.h"
#include "group_manager.h"
#include "records/chat_enums.h"

namespace GroupMemberLoading {

namespace {

constexpr int kOwnerRoleMemberLoading = 400;

// "0" is also the cursor a walk starts with, so going on with it would ask for the first page
// again.
bool lastMemberPage(const QString& nextSeq) {
    return nextSeq.isEmpty() || nextSeq == QLatin1String("0");
}

// Only the field is lower-cased here, so `keyword` must already be. An absent field counts as
// empty text.
bool containsKeyword(const std::optional<QString>& field, const QString& keyword) {
    return field.value_or(QString()).toLower().contains(keyword);
}

}  // namespace

// The group ID is taken by value because the coroutine still needs it after it suspends; `client`
// is a reference and must outlive the task.
QCoro::Task<QList<GroupMemberInfo>> loadAllGroupMembers(ChatClient& client, QString groupID) {
    QList<GroupMemberInfo> collected;
    QString cursor = QStringLiteral("0");
    // The bound ends the walk even if the service keeps handing out new cursors.
    for (int request = 0; request < kMaxMemberPages; ++request) {
        const ChatValueResult<GroupMemberPage> page =
            co_await client.groupManager().getGroupMemberList(MemberFilter::kAll, groupID, cursor);
        if (page.code != 0 || !page.data) break;
        collected.append(page.data->memberInfoList);
        cursor = page.data->nextSeq;
        if (lastMemberPage(cursor)) break;
    }
    // Second pass: `placeOf` maps a user ID to its index in `members`. Records A, B, A' come out
    // as A', B. Records with an empty user ID share one key and so shrink to one.
    QList<GroupMemberInfo> members;
    QHash<QString, qsizetype> placeOf;
    for (const GroupMemberInfo& member : std::as_const(collected)) {
        const auto found = placeOf.constFind(member.userID);
        if (found != placeOf.constEnd()) {
            members[*found] = member;
        } else {
            // The size before the append is the index the new record gets, so the insert has to
            // come first.
            placeOf.insert(member.userID, members.size());
            members.append(member);
        }
    }
    co_return members;
}

QCoro::Task<QSet<QString>> loadAllGroupMemberIDs(ChatClient& client, QString groupID) {
    QSet<QString> ids;
    QString cursor = QStringLiteral("0");
    for (int request = 0; request < kMaxMemberPages; ++request) {
        const ChatValueResult<GroupMemberPage> page =
            co_await client.groupManager().getGroupMemberList(MemberFilter::kAll, groupID, cursor);
        if (page.code != 0 || !page.data) break;
        for (const GroupMemberInfo& member : page.data->memberInfoList) {
            // Empty IDs are dropped here, while loadAllGroupMembers keeps one record for them.
            if (!member.userID.isEmpty()) ids.insert(member.userID);
        }
        cursor = page.data->nextSeq;
        if (lastMemberPage(cursor)) break;
    }
    co_return ids;
}

// `members` is touched only before the profile request, never after the coroutine resumes from it.
QCoro::Task<std::optional<GroupMemberInfo>> resolveOwner(ChatClient& client,
                                                         QList<GroupMemberInfo>* members,
                                                         QString ownerID) {
    if (members->isEmpty() || ownerID.isEmpty()) co_return std::nullopt;
    for (GroupMemberInfo& member : *members) {
        // One pass tests both conditions, so list order decides: a member with the owner role that
        // stands ahead of `ownerID` is the one returned.
        if (member.userID == ownerID || member.role.value_or(0) == kOwnerRoleMemberLoading) {
            member.role = kOwnerRoleMemberLoading;
            // A copy of its own: GCC 12 moves from a reference named in co_return, which would
            // empty the list's record.
            const GroupMemberInfo found = member;
            co_return found;
        }
    }
    QList<QString> ids{ownerID};
    const ChatValueResult<QList<UserInfo>> profiles = co_await client.getUsersInfo(ids);
    if (profiles.code != 0 || !profiles.data || profiles.data->isEmpty()) co_return std::nullopt;
    const UserInfo profile = profiles.data->first();
    // Built for the caller only; this record is not added to `members`.
    GroupMemberInfo owner;
    // `ownerID` was checked to be non-empty above, so the record has a user ID either way.
    owner.userID = profile.userID.isEmpty() ? ownerID : profile.userID;
    owner.nickName = profile.nickName;
    owner.faceUrl = profile.faceUrl;
    owner.role = kOwnerRoleMemberLoading;
    owner.joinTime = 0;
    co_return owner;
}

QCoro::Task<QHash<QString, QString>> getFriendRemarkMap(ChatClient& client,
                                                        QList<QString> userIDs) {
    QHash<QString, QString> remarks;
    // 250 IDs go out as 0-99, 100-199 and 200-249, since mid() shortens the last batch. Without
    // IDs no request is made.
    for (qsizetype start = 0; start < userIDs.size(); start += kRemarkBatchSize) {
        const QList<QString> batch = userIDs.mid(start, kRemarkBatchSize);
        const ChatValueResult<QList<FriendInfoResult>> answer =
            co_await client.friendshipManager().getFriendsInfo(batch);
        if (answer.code != 0 || !answer.data) continue;
        for (const FriendInfoResult& result : *answer.data) {
            const FriendInfo& info = result.friendInfo;
            if (!info.userID.isEmpty() && !info.friendRemark.isEmpty())
                remarks.insert(info.userID, info.friendRemark);
        }
    }
    co_return remarks;
}

QList<QString> distinctUserIDs(const QList<GroupMemberInfo>& members) {
    QList<QString> ids;
    QSet<QString> seen;
    for (const GroupMemberInfo& member : members) {
        // The set answers the lookup, while the list keeps the order that a set would lose.
        if (seen.contains(member.userID)) continue;
        seen.insert(member.userID);
        ids.append(member.userID);
    }
    return ids;
}

bool applyRemarks(QList<GroupMemberInfo>* members, const QHash<QString, QString>& remarks) {
    bool changed = false;
    for (GroupMemberInfo& member : *members) {
        const QString remark = remarks.value(member.userID);
        // A user missing from the map gives an empty remark, which leaves the member's present
        // remark alone. An equal remark does not count as a change.
        if (remark.isEmpty() || member.friendRemark == remark) continue;
        member.friendRemark = remark;
        changed = true;
    }
    return changed;
}

QString searchKeyword(const QString& text) {
    return text.trimmed().toLower();
}

// An empty keyword would match each member, as contains() is true for empty text;
// applySearchFilter returns before it gets that far.
bool memberMatches(const GroupMemberInfo& member, const QString& keyword) {
    return containsKeyword(member.friendRemark, keyword) ||
           containsKeyword(member.nameCard, keyword) || containsKeyword(member.nickName, keyword) ||
           member.userID.toLower().contains(keyword);
}

bool friendMatches(const FriendInfo& friendInfo, const QString& keyword) {
    return friendInfo.friendRemark.toLower().contains(keyword) ||
           containsKeyword(friendInfo.userProfile.nickName, keyword) ||
           friendInfo.userID.toLower().contains(keyword);
}

QList<GroupMemberInfo> applySearchFilter(const QString& text, const QList<GroupMemberInfo>& all) {
    const QString keyword = searchKeyword(text);
    // Text of spaces only also ends here, and " Li " searches for "li".
    if (keyword.isEmpty()) return all;
    QList<GroupMemberInfo> shown;
    for (const GroupMemberInfo& member : all) {
        if (memberMatches(member, keyword)) shown.append(member);
    }
    return shown;
}

QList<FriendInfo> applySearchFilter(const QString& text, const QList<FriendInfo>& all) {
    const QString keyword = searchKeyword(text);
    if (keyword.isEmpty()) return all;
    QList<FriendInfo> shown;
    for (const FriendInfo& friendInfo : all) {
        if (friendMatches(friendInfo, keyword)) shown.append(friendInfo);
    }
    return shown;
}

QString displayName(const GroupMemberInfo& member) {
    for (const std::optional<QString>& name :
         {member.friendRemark, member.nameCard, member.nickName}) {
        if (name && !name->isEmpty()) return *name;
    }
    return member.userID;
}

QString displayName(const FriendInfo& friendInfo) {
    if (!friendInfo.friendRemark.isEmpty()) return friendInfo.friendRemark;
    const QString nick = friendInfo.userProfile.nickName.value_or(QString());
    return nick.isEmpty() ? friendInfo.userID : nick;
}

QString cardName(const GroupMemberInfo& member) {
    // value_or() covers the absent card, so the dereference is reached only when there is a value.
    if (!member.nameCard.value_or(QString()).isEmpty()) return *member.nameCard;
    return member.nickName.value_or(QString());
}

}  // namespace GroupMemberLoading
