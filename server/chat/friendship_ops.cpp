/*
 * Carries out the friend list, friend request and black list operations of a chat server.
 * registerOps ties protocol operations to the methods, which work on rows in the store of a shared
 * ChatContext and push events so that the clients of the users concerned follow the change.
 * Friendship is kept as two directed entries, one per owner, so it can hold one way only; relation
 * puts the two together. A request starts in addFriend and ends by acceptance, refusal, a block or
 * the two becoming friends directly. Blocking, accepting and deleting change several rows inside
 * one transaction.
 */
#include "chat/friendship_ops.h"

#include "chat/chat_context.h"
#include "chat/chat_texts.h"
#include "protocol/chat_protocol.h"

namespace lumora::server {

namespace {

// addFriend refuses once friendCount has reached this number: with 2999 entries one more is taken,
// with 3000 none.
constexpr int kMaxFriends = 3000;
// A longer ID list fails as a whole in getFriendsInfo instead of being cut: 100 IDs are answered,
// 101 are not.
constexpr int kMaxFriendsInfoQuery = 100;
// Counted in UTF-8 bytes, not characters: 96 bytes hold 96 ASCII letters, but only 32 characters
// of three bytes.
constexpr qsizetype kMaxRemarkBytes = 96;
constexpr qsizetype kMaxWordingBytes = 256;

// One entry of a per-user answer. Callers use code 0 with an empty or friendly text for success
// and a ChatCode for the rest.
FriendOperationResult outcome(const QString& userID, int code, const QString& info) {
    return FriendOperationResult{userID, code, info};
}

// True at the first keyword found in the text, upper and lower case being equal. Empty keywords
// are passed over because every string contains the empty string, so a single one would match
// everybody.
bool matchesAny(const QString& text, const QList<QString>& keywords) {
    for (const QString& k : keywords) {
        if (!k.isEmpty() && text.contains(k, Qt::CaseInsensitive)) return true;
    }
    return false;
}

// Event payloads are objects with one named list, even for a single user, so a client reads one
// and many the same way.
ordered_json friendListData(const char* key, const ordered_json& list) {
    ordered_json data = ordered_json::object();
    data[key] = list;
    return data;
}

}  // namespace

FriendshipOps::FriendshipOps(ChatContext& context) : m_ctx(context) {}

// The handlers capture this, so the object has to outlive the table they are stored in. Methods
// that answer per user go out through OpReply::ok, since a failure sits inside their list; methods
// that can fail as a whole return a result type and go through OpReply::from. Where several
// arguments are needed they are read into locals first, which fixes the reading order that C++
// leaves open inside an argument list.
void FriendshipOps::registerOps(OpTable& table) {
    using namespace ChatProtocol;
    table.insert(Op::kGetFriendList, [this](const OpCall& call) {
        return OpReply::ok(encodeJson(getFriendList(call.userID)));
    });
    table.insert(Op::kGetFriendsInfo, [this](const OpCall& call) {
        return OpReply::from(getFriendsInfo(call.userID, call.arg<QList<QString>>("userIDs")));
    });
    table.insert(Op::kGetBlackList, [this](const OpCall& call) {
        return OpReply::ok(encodeJson(getBlackList(call.userID)));
    });
    table.insert(Op::kAddToBlackList, [this](const OpCall& call) {
        return OpReply::ok(
            encodeJson(addToBlackList(call.userID, call.arg<QList<QString>>("userIDs"))));
    });
    table.insert(Op::kRemoveFromBlackList, [this](const OpCall& call) {
        return OpReply::ok(
            encodeJson(removeFromBlackList(call.userID, call.arg<QList<QString>>("userIDs"))));
    });
    table.insert(Op::kGetFriendApplicationList, [this](const OpCall& call) {
        return OpReply::ok(encodeJson(getFriendApplicationList(call.userID)));
    });
    table.insert(Op::kAcceptFriendApplication, [this](const OpCall& call) {
        const auto applicant = call.arg<QString>("userID");
        // Without a responseType the request is accepted in both directions; another value puts
        // only the applicant's entry in place.
        const int type = call.arg<int>("responseType", toInt(FriendResponseType::kAgreeAndAdd));
        return OpReply::ok(encodeJson(acceptFriendApplication(call.userID, applicant, type)));
    });
    table.insert(Op::kRefuseFriendApplication, [this](const OpCall& call) {
        return OpReply::ok(
            encodeJson(refuseFriendApplication(call.userID, call.arg<QString>("userID"))));
    });
    table.insert(Op::kCheckFriend, [this](const OpCall& call) {
        const int scope = call.arg<int>("scope", toInt(FriendRelationScope::kBoth));
        return OpReply::ok(
            encodeJson(checkFriend(call.userID, scope, call.arg<QList<QString>>("userIDs"))));
    });
    table.insert(Op::kSearchFriends, [this](const OpCall& call) {
        return OpReply::from(searchFriends(call.userID, call.arg<FriendSearchParam>("param")));
    });
    table.insert(Op::kSetFriendRemark, [this](const OpCall& call) {
        const auto friendID = call.arg<QString>("userID");
        return OpReply::from(setFriendRemark(call.userID, friendID, call.arg<QString>("remark")));
    });
    table.insert(Op::kAddFriend, [this](const OpCall& call) {
        const int scope = call.arg<int>("scope", toInt(FriendRelationScope::kBoth));
        const auto target = call.arg<QString>("userID");
        const auto wording = call.arg<QString>("addWording");
        const auto group = call.arg<QString>("friendGroup");
        const auto remark = call.arg<QString>("remark");
        return OpReply::from(addFriend(call.userID, scope, target, wording, group, remark));
    });
    table.insert(Op::kDeleteFriends, [this](const OpCall& call) {
        const int scope = call.arg<int>("scope", toInt(FriendRelationScope::kBoth));
        return OpReply::ok(
            encodeJson(deleteFriends(call.userID, scope, call.arg<QList<QString>>("userIDs"))));
    });
}

// Looks up both directed entries and names the result from the side of `userID`. If A lists B but
// B does not list A, relation(A, B) is kInMyList and relation(B, A) is kInTheirList, so swapping
// the arguments changes the answer.
int FriendshipOps::relation(const QString& userID, const QString& other) const {
    const bool mine = m_ctx.store().friendEntry(userID, other).has_value();
    const bool theirs = m_ctx.store().friendEntry(other, userID).has_value();
    if (mine && theirs) return toInt(FriendRelationType::kBoth);
    if (mine) return toInt(FriendRelationType::kInMyList);
    if (theirs) return toInt(FriendRelationType::kInTheirList);
    return toInt(FriendRelationType::kNone);
}

// Sends the friend as `owner` sees them, so the entry has to be stored before this is called.
void FriendshipOps::notifyFriendsAdded(const QString& owner, const QString& friendID) {
    m_ctx.push(owner, ChatProtocol::Event::kFriendsAdded,
               friendListData("friends",
                              encodeJson(QList<FriendInfo>{m_ctx.friendView(owner, friendID)})));
}

void FriendshipOps::notifyFriendsDeleted(const QString& owner, const QList<QString>& ids) {
    // deleteFriends calls this even when nothing was removed, and an empty list must not become an
    // event.
    if (ids.isEmpty()) return;
    m_ctx.push(owner, ChatProtocol::Event::kFriendsDeleted,
               friendListData("userIDs", encodeJson(ids)));
}

// `other` is the second party from the side of `userID`. Callers send it twice with the arguments
// swapped, because a request shows up in the lists of both users.
void FriendshipOps::notifyApplicationsDeleted(const QString& userID, const QString& other) {
    m_ctx.push(userID, ChatProtocol::Event::kApplicationsDeleted,
               friendListData("userIDs", encodeJson(QList<QString>{other})));
}

bool FriendshipOps::addToList(const QString& owner, const QString& friendID, const QString& remark,
                              const QString& friendGroup) {
    // An existing entry stays as it is, with its remark, groups and time; the new remark is not
    // merged in.
    if (m_ctx.store().friendEntry(owner, friendID)) return false;
    FriendRow row;
    row.owner = owner;
    row.friendID = friendID;
    row.remark = remark;
    // No group name leaves the group list untouched rather than storing a group with an empty
    // name.
    if (!friendGroup.isEmpty()) row.groups = {friendGroup};
    row.addTime = m_ctx.now();
    // Stored before the notification, which builds its view of the friend from the context.
    m_ctx.store().putFriend(row);
    notifyFriendsAdded(owner, friendID);
    // The shown name of an existing chat follows the new remark.
    const QString convID = ChatContext::c2cConversationID(friendID);
    if (!remark.isEmpty() && m_ctx.store().conversation(owner, convID))
        m_ctx.notifyConversation(owner, convID, false);
    return true;
}

void FriendshipOps::makeFriends(const QString& a, const QString& b) {
    // Returns without a word for the same user twice or an unknown user, so a caller that needs to
    // know must check beforehand.
    if (a == b || !m_ctx.store().userExists(a) || !m_ctx.store().userExists(b)) return;
    m_ctx.store().transaction([&] {
        // The return values are ignored on purpose of the rule in addToList: if one direction
        // exists already, only the missing one is added and announced.
        addToList(a, b, {}, {});
        addToList(b, a, {}, {});
        // A request may be pending in either direction, or in both. It is pointless once they are
        // friends, so both are removed and both users are told.
        if (m_ctx.store().removeFriendApp(a, b)) {
            notifyApplicationsDeleted(a, b);
            notifyApplicationsDeleted(b, a);
        }
        if (m_ctx.store().removeFriendApp(b, a)) {
            notifyApplicationsDeleted(a, b);
            notifyApplicationsDeleted(b, a);
        }
    });
}

QList<FriendInfo> FriendshipOps::getFriendList(const QString& userID) const {
    // The view is built per friend from the context, so the rows supply only the IDs and their
    // order.
    QList<FriendInfo> list;
    for (const FriendRow& row : m_ctx.store().friendsOf(userID))
        list.append(m_ctx.friendView(userID, row.friendID));
    return list;
}

ChatValueResult<QList<FriendInfoResult>> FriendshipOps::getFriendsInfo(
    const QString& userID, const QList<QString>& userIDs) const {
    if (userIDs.size() > kMaxFriendsInfoQuery)
        return ChatValueResult<QList<FriendInfoResult>>::failure(ChatCode::kInvalidArgument);
    QList<FriendInfoResult> results;
    // One result per requested ID in the order asked, duplicates included. An unknown user is an
    // entry with kNotFound and does not spoil the others.
    for (const QString& id : userIDs) {
        FriendInfoResult r;
        if (!m_ctx.store().userExists(id)) {
            r.resultCode = ChatCode::kNotFound;
            r.resultInfo = ChatText::kUserUnknown;
            // The ID is filled in at both levels, so a client can match the entry to its question
            // even though there is no profile.
            r.friendInfo.userID = id;
            r.friendInfo.userProfile.userID = id;
        } else {
            r.relation = relation(userID, id);
            r.friendInfo = m_ctx.friendView(userID, id);
        }
        results.append(r);
    }
    return ChatValueResult<QList<FriendInfoResult>>::success(results);
}

QList<FriendInfo> FriendshipOps::getBlackList(const QString& userID) const {
    QList<FriendInfo> list;
    for (const BlockRow& row : m_ctx.store().blocksOf(userID)) {
        FriendInfo info;
        info.userID = row.blockedID;
        // A blocked user whose profile cannot be had still appears, with the ID alone; otherwise
        // the entry could not be shown and lifted.
        info.userProfile = m_ctx.profile(row.blockedID).value_or(UserInfo{row.blockedID});
        list.append(info);
    }
    return list;
}

QList<FriendOperationResult> FriendshipOps::addToBlackList(const QString& userID,
                                                           const QList<QString>& userIDs) {
    // Filled by the lambda through references and read after the transaction call. `results` has
    // one entry per requested ID, while `blocked` holds only the new blocks.
    QList<FriendOperationResult> results;
    QList<FriendInfo> blocked;
    m_ctx.store().transaction([&] {
        for (const QString& id : userIDs) {
            // Blocking oneself or an empty ID is refused for that entry only; the loop goes on
            // with the rest.
            if (id == userID || id.isEmpty()) {
                results.append(outcome(id, ChatCode::kInvalidArgument,
                                       ChatCode::defaultDesc(ChatCode::kInvalidArgument)));
                continue;
            }
            if (!m_ctx.store().userExists(id)) {
                results.append(outcome(id, ChatCode::kNotFound, ChatText::kUserUnknown));
                continue;
            }
            results.append(outcome(id, 0, {}));
            // Success was already noted, so blocking somebody twice is no error but changes and
            // announces nothing. This also covers an ID repeated in one call: the second pass
            // finds the block stored by the first.
            if (m_ctx.store().isBlocked(userID, id)) continue;
            m_ctx.store().putBlock(BlockRow{userID, id, m_ctx.now()});
            // A block ends the friendship both ways and drops pending requests between them.
            if (m_ctx.store().removeFriend(userID, id)) notifyFriendsDeleted(userID, {id});
            if (m_ctx.store().removeFriend(id, userID)) notifyFriendsDeleted(id, {userID});
            // Checks the request from the user to the blocked one and then the reverse, since
            // crossed requests can both be pending.
            for (const auto& [from, to] : {std::pair{userID, id}, std::pair{id, userID}}) {
                if (m_ctx.store().removeFriendApp(from, to)) {
                    notifyApplicationsDeleted(from, to);
                    notifyApplicationsDeleted(to, from);
                }
            }
            FriendInfo info;
            info.userID = id;
            info.userProfile = m_ctx.profile(id).value_or(UserInfo{id});
            blocked.append(info);
        }
    });
    // One event for the whole call, sent after the transaction, and none when no block was new.
    if (!blocked.isEmpty())
        m_ctx.push(userID, ChatProtocol::Event::kBlockedAdded,
                   friendListData("users", encodeJson(blocked)));
    return results;
}

// Lifts the blocks only. The friendship and the requests that addToBlackList removed do not come
// back, and users have to add each other again.
QList<FriendOperationResult> FriendshipOps::removeFromBlackList(const QString& userID,
                                                                const QList<QString>& userIDs) {
    QList<FriendOperationResult> results;
    QList<QString> removed;
    for (const QString& id : userIDs) {
        if (m_ctx.store().removeBlock(userID, id)) {
            removed.append(id);
            results.append(outcome(id, 0, {}));
        } else {
            results.append(outcome(id, ChatCode::kNotFound, ChatText::kNotBlocked));
        }
    }
    if (!removed.isEmpty())
        m_ctx.push(userID, ChatProtocol::Event::kBlockedDeleted,
                   friendListData("userIDs", encodeJson(removed)));
    return results;
}

// Shows a stored request to one of its two parties. Incoming means the reader is the receiver, so
// the sender is shown, and the other way round: for a request from A to B, B sees A as kComeIn and
// A sees B as kSendOut.
FriendApplication FriendshipOps::applicationView(const FriendAppRow& row, bool incoming) const {
    FriendApplication app;
    app.userID = incoming ? row.fromUser : row.toUser;
    const auto p = m_ctx.profile(app.userID);
    // A missing profile and an unset nickname both end as an empty string.
    app.nickName = p ? p->nickName.value_or(QString()) : QString();
    app.faceUrl = p ? p->faceUrl.value_or(QString()) : QString();
    app.addTime = row.addTime;
    app.addSource = row.source;
    app.addWording = row.wording;
    app.type = toInt(incoming ? FriendApplicationType::kComeIn : FriendApplicationType::kSendOut);
    return app;
}

FriendApplicationList FriendshipOps::getFriendApplicationList(const QString& userID) const {
    FriendApplicationList list;
    for (const FriendAppRow& row : m_ctx.store().friendAppsTo(userID)) {
        list.applicationList.append(applicationView(row, true));
        // Only requests waiting for this user's answer count. With three received and two sent the
        // list has five entries and unreadCount is 3.
        ++list.unreadCount;
    }
    for (const FriendAppRow& row : m_ctx.store().friendAppsFrom(userID))
        list.applicationList.append(applicationView(row, false));
    return list;
}

FriendOperationResult FriendshipOps::acceptFriendApplication(const QString& userID,
                                                             const QString& applicant,
                                                             int responseType) {
    // Read before the removal because the remark and friend group the applicant chose are needed
    // afterwards for the new entry.
    const auto app = m_ctx.store().friendApp(applicant, userID);
    if (!app) return outcome(applicant, ChatCode::kNotFound, ChatText::kNoApplication);
    m_ctx.store().transaction([&] {
        m_ctx.store().removeFriendApp(applicant, userID);
        m_ctx.store().removeFriendApp(userID, applicant);  // crossed requests end together
        // The applicant asked, so their list gets the entry in any case, with their own remark and
        // group.
        addToList(applicant, userID, app->remark, app->friendGroup);
        // The accepting user's list grows only with kAgreeAndAdd, and without a remark, since what
        // the applicant wrote was meant for the applicant's list.
        if (responseType == toInt(FriendResponseType::kAgreeAndAdd))
            addToList(userID, applicant, {}, {});
        notifyApplicationsDeleted(userID, applicant);
        notifyApplicationsDeleted(applicant, userID);
    });
    return outcome(applicant, 0, ChatText::kFriendAdded);
}

// Removes the request and updates both sides. The removal doubles as the existence check, so a
// second refusal answers kNotFound.
FriendOperationResult FriendshipOps::refuseFriendApplication(const QString& userID,
                                                             const QString& applicant) {
    if (!m_ctx.store().removeFriendApp(applicant, userID))
        return outcome(applicant, ChatCode::kNotFound, ChatText::kNoApplication);
    notifyApplicationsDeleted(userID, applicant);
    notifyApplicationsDeleted(applicant, userID);
    return outcome(applicant, 0, {});
}

QList<FriendCheckResult> FriendshipOps::checkFriend(const QString& userID, int scope,
                                                    const QList<QString>& userIDs) const {
    QList<FriendCheckResult> results;
    for (const QString& id : userIDs) {
        FriendCheckResult r;
        r.userID = id;
        // A one-sided check looks only at the caller's own list, so it answers kInMyList even when
        // the friendship is mutual. The two-sided check would answer kBoth there.
        if (scope == toInt(FriendRelationScope::kSingle))
            r.resultType = m_ctx.store().friendEntry(userID, id)
                               ? toInt(FriendRelationType::kInMyList)
                               : toInt(FriendRelationType::kNone);
        else
            r.resultType = relation(userID, id);
        results.append(r);
    }
    return results;
}

ChatValueResult<QList<FriendInfoResult>> FriendshipOps::searchFriends(
    const QString& userID, const FriendSearchParam& param) const {
    bool usable = false;
    // Keywords made of blanks alone do not count as a search; at least one must have something
    // else in it.
    for (const QString& k : param.keywordList) usable = usable || !k.trimmed().isEmpty();
    if (!usable)
        return ChatValueResult<QList<FriendInfoResult>>::failure(ChatCode::kInvalidArgument,
                                                                 ChatText::kKeywordListInvalid);
    QList<FriendInfoResult> results;
    for (const FriendRow& row : m_ctx.store().friendsOf(userID)) {
        const FriendInfo info = m_ctx.friendView(userID, row.friendID);
        // Only the fields switched on in `param` are looked at, and one match in one of them is
        // enough. With no field switched on nothing is found.
        const bool hit =
            (param.isSearchUserID && matchesAny(info.userID, param.keywordList)) ||
            (param.isSearchNickName &&
             matchesAny(info.userProfile.nickName.value_or(QString()), param.keywordList)) ||
            (param.isSearchRemark && matchesAny(info.friendRemark, param.keywordList));
        if (!hit) continue;
        FriendInfoResult r;
        r.relation = relation(userID, row.friendID);
        r.friendInfo = info;
        results.append(r);
    }
    return ChatValueResult<QList<FriendInfoResult>>::success(results);
}

ChatResult FriendshipOps::setFriendRemark(const QString& userID, const QString& friendID,
                                          const QString& remark) {
    if (remark.toUtf8().size() > kMaxRemarkBytes) return makeResult(ChatCode::kTooLarge);
    auto entry = m_ctx.store().friendEntry(userID, friendID);
    if (!entry) return makeResult(ChatCode::kNotFound, ChatText::kNotFriend);
    // Setting the same remark again succeeds without a write or an event.
    if (entry->remark == remark) return {};
    entry->remark = remark;
    m_ctx.store().putFriend(*entry);
    m_ctx.push(userID, ChatProtocol::Event::kFriendInfoChanged,
               friendListData("friends",
                              encodeJson(QList<FriendInfo>{m_ctx.friendView(userID, friendID)})));
    // The name shown in the one-to-one chat can depend on the remark, so its conversation is
    // announced too, provided it exists; none is created for this.
    const QString convID = ChatContext::c2cConversationID(friendID);
    if (m_ctx.store().conversation(userID, convID)) m_ctx.notifyConversation(userID, convID, false);
    return {};
}

ChatValueResult<FriendOperationResult> FriendshipOps::addFriend(const QString& userID, int scope,
                                                                const QString& target,
                                                                const QString& addWording,
                                                                const QString& friendGroup,
                                                                const QString& remark) {
    using Result = ChatValueResult<FriendOperationResult>;
    // There are two kinds of refusal. Bad input and an unknown target fail the whole call, while
    // the decisions further down are a successful call whose entry carries the code, made by
    // `answer`.
    if (target.isEmpty() || target == userID) return Result::failure(ChatCode::kInvalidArgument);
    if (remark.toUtf8().size() > kMaxRemarkBytes || addWording.toUtf8().size() > kMaxWordingBytes)
        return Result::failure(ChatCode::kTooLarge);
    const auto profile = m_ctx.store().user(target);
    if (!profile) return Result::failure(ChatCode::kNotFound, ChatText::kUserUnknown);

    auto answer = [&](int code, const QString& info) {
        return Result::success(outcome(target, code, info));
    };
    // The order of the checks decides which reason the user reads: an existing entry wins over a
    // block, and the user's own block over the target's.
    if (m_ctx.store().friendEntry(userID, target))
        return answer(ChatCode::kAlreadyFriends, ChatText::kFriendAlready);
    if (m_ctx.store().isBlocked(userID, target))
        return answer(ChatCode::kInOwnBlackList, ChatText::kFriendInOwnBlackList);
    if (m_ctx.store().isBlocked(target, userID))
        return answer(ChatCode::kInPeersBlackList, ChatText::kFriendInPeersBlackList);
    if (m_ctx.store().friendCount(userID) >= kMaxFriends)
        return answer(ChatCode::kFriendLimitSelf, ChatText::kFriendLimitSelf);
    // Anything but kSingle counts as both directions.
    const bool both = scope != toInt(FriendRelationScope::kSingle);
    // The target's limit matters only if their list would grow. A target who already lists the
    // user needs no new entry, so a full list is no obstacle.
    if (both && !m_ctx.store().friendEntry(target, userID) &&
        m_ctx.store().friendCount(target) >= kMaxFriends)
        return answer(ChatCode::kFriendLimitTarget, ChatText::kFriendLimitTarget);

    // A user who has set nothing is asked first.
    const int allowType = profile->allowType.value_or(toInt(AllowType::kNeedConfirm));
    if (allowType == toInt(AllowType::kDenyAny))
        return answer(ChatCode::kFriendRequestsForbidden, ChatText::kFriendDenyAny);
    if (allowType == toInt(AllowType::kAllowAny)) {
        m_ctx.store().transaction([&] {
            // The remark and group belong to the user who adds; the target's entry starts without
            // either. An entry the target already has stays as it is.
            addToList(userID, target, remark, friendGroup);
            if (both) addToList(target, userID, {}, {});
            // Requests left over from an earlier setting, in either direction, are settled by the
            // friendship and leave both lists.
            for (const auto& [from, to] : {std::pair{userID, target}, std::pair{target, userID}}) {
                if (m_ctx.store().removeFriendApp(from, to)) {
                    notifyApplicationsDeleted(from, to);
                    notifyApplicationsDeleted(to, from);
                }
            }
        });
        return answer(0, ChatText::kFriendAdded);
    }

    // The remark and group wait in the request until acceptFriendApplication uses them. The scope
    // is not stored: whether the target's list grows is decided by the responseType given on
    // acceptance.
    FriendAppRow row;
    row.fromUser = userID;
    row.toUser = target;
    row.wording = addWording;
    row.remark = remark;
    row.friendGroup = friendGroup;
    row.addTime = m_ctx.now();
    m_ctx.store().putFriendApp(row);
    // The same row is sent twice in different views, as received to the target and as sent to the
    // user, so other clients of the sender show it as well.
    m_ctx.push(target, ChatProtocol::Event::kApplicationsAdded,
               friendListData("applications",
                              encodeJson(QList<FriendApplication>{applicationView(row, true)})));
    m_ctx.push(userID, ChatProtocol::Event::kApplicationsAdded,
               friendListData("applications",
                              encodeJson(QList<FriendApplication>{applicationView(row, false)})));
    return answer(ChatCode::kApplicationPending, ChatText::kFriendPending);
}

QList<FriendOperationResult> FriendshipOps::deleteFriends(const QString& userID, int scope,
                                                          const QList<QString>& userIDs) {
    QList<FriendOperationResult> results;
    // Removals from the user's own list are collected for one event at the end, whereas each peer
    // whose list changed is told separately within the loop.
    QList<QString> mine;
    m_ctx.store().transaction([&] {
        for (const QString& id : userIDs) {
            bool changed = false;
            if (m_ctx.store().removeFriend(userID, id)) {
                mine.append(id);
                changed = true;
            }
            // The scope is tested first, so with kSingle the peer's entry is not touched at all.
            if (scope != toInt(FriendRelationScope::kSingle) &&
                m_ctx.store().removeFriend(id, userID)) {
                notifyFriendsDeleted(id, {userID});
                changed = true;
            }
            // Removing either direction counts as success. kNotFound means that nothing within the
            // scope existed.
            results.append(changed ? outcome(id, 0, {})
                                   : outcome(id, ChatCode::kNotFound, ChatText::kNotFriend));
        }
    });
    notifyFriendsDeleted(userID, mine);
    return results;
}

}  // namespace lumora::server
