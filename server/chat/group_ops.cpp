/*
 * Runs group chats from creation to dismissal: membership, roles, mutes, settings, search, join
 * applications and topic drafts. An operation comes in through registerOps, and the methods check
 * the group with gateGroup, then role, input and size, before they write. Changes such as joins,
 * kicks and new roles are told in two ways, by a pushed event and by a tips message delivered into
 * the group's conversation. admitMembers is the shared way in for creation, invitation, free
 * joining and accepted applications. Order matters within a change, because memberIDs and the
 * member count come from the store as it is at that moment.
 */
#include "chat/group_ops.h"

#include "chat/chat_context.h"
#include "chat/chat_texts.h"
#include "http/web_address.h"
#include "protocol/chat_protocol.h"

#include <QRandomGenerator>
#include <QSet>

#include <algorithm>

namespace lumora::server {

namespace {

// These limits count UTF-8 bytes, not characters: 30 bytes hold 30 ASCII letters, but only 10
// characters of three bytes.
constexpr qsizetype kMaxGroupNameBytesGroupOps = 30;
constexpr qsizetype kMaxGroupIDBytes = 48;
constexpr qsizetype kMaxGroupTextBytes = 1024;
constexpr qsizetype kMaxNameCardBytes = 50;
constexpr qsizetype kMaxFaceUrlBytesGroupOps = 500;
// Used when a search gives a count of zero or less.
constexpr int kDefaultSearchCount = 20;
// A larger count is lowered to this, not refused.
constexpr int kMaxSearchCount = 100;
// Bounds only the settled applications in a list; pending ones are returned without a limit.
constexpr int kMaxHandledApplications = 50;

// Role checks compare these as numbers, for example `role >= kAdmin` for owner or administrator,
// so they need the owner above the administrator and the administrator above the member.
constexpr int kOwner = toInt(MemberRole::kOwner);
constexpr int kAdmin = toInt(MemberRole::kAdmin);
constexpr int kMember = toInt(MemberRole::kMember);

ChatResult noPermission() {
    return makeResult(ChatCode::kPermissionDenied, ChatText::kNoPermission);
}

// The two names are treated alike: such groups take nobody in by joining, and only their owner may
// remove members.
bool isWorkType(const QString& type) {
    return type == GroupTypeName::kWork || type == GroupTypeName::kPrivate;
}

bool isKnownType(const QString& type) {
    return isWorkType(type) || type == GroupTypeName::kPublic || type == GroupTypeName::kMeeting ||
           type == GroupTypeName::kAVChatRoom || type == GroupTypeName::kCommunity;
}

// The starting value for a new group. For work, meeting and AVChatRoom groups joinGroup sets the
// same value again whatever is stored, so a later change of the option has an effect only in the
// other types.
int defaultAddOpt(const QString& type) {
    if (isWorkType(type)) return toInt(GroupAddOpt::kForbid);
    if (type == GroupTypeName::kMeeting || type == GroupTypeName::kAVChatRoom)
        return toInt(GroupAddOpt::kAny);
    return toInt(GroupAddOpt::kAuth);
}

// Needs 1 to 30 bytes and something besides white space; the bytes are counted with any blanks
// around the name.
bool validName(const QString& name) {
    const qsizetype bytes = name.toUtf8().size();
    return bytes >= 1 && bytes <= kMaxGroupNameBytesGroupOps && !name.trimmed().isEmpty();
}

// An absent text fits, since absent means that the field is to stay as it is.
bool fits(const std::optional<QString>& text, qsizetype limit) {
    return !text || text->toUtf8().size() <= limit;
}

// Searches call this first. `matches` skips blank keywords when every keyword is required, so a
// list of blanks alone would match every group.
bool keywordsUsable(const QList<QString>& keywords) {
    return std::any_of(keywords.begin(), keywords.end(),
                       [](const QString& k) { return !k.trimmed().isEmpty(); });
}

// matchType 1: every keyword in some field; otherwise any keyword in any field.
bool matches(const QStringList& fields, const QList<QString>& keywords, int matchType) {
    auto hit = [&fields](const QString& k) {
        // A blank keyword finds nothing by itself; otherwise a single space would match each name
        // made of two words.
        if (k.trimmed().isEmpty()) return false;
        return std::any_of(fields.begin(), fields.end(),
                           [&k](const QString& f) { return f.contains(k, Qt::CaseInsensitive); });
    };
    // With the fields "g1" and "Dev Team", the keywords "dev" and "g1" match in both modes, each
    // in a field of its own. "dev" and "ops" match only in the any mode. Without fields no usable
    // keyword can match.
    if (matchType == 1) {
        return std::all_of(keywords.begin(), keywords.end(),
                           [&](const QString& k) { return k.trimmed().isEmpty() || hit(k); });
    }
    return std::any_of(keywords.begin(), keywords.end(), hit);
}

// Turns a search cursor into the number of hits to skip. An empty cursor is the first page, "40"
// skips 40 hits, and "x" or "-5" clears `*ok`. The returned number means nothing then, so callers
// test `ok` before using it.
int parseOffset(const QString& cursor, bool* ok) {
    *ok = true;
    if (cursor.isEmpty()) return 0;
    const int offset = cursor.toInt(ok);
    if (!*ok || offset < 0) *ok = false;
    return offset;
}

}  // namespace

GroupOps::GroupOps(ChatContext& context) : m_ctx(context) {}

// The handlers capture this, so the object must outlive the table. Where an operation has several
// arguments they are read into locals first, which fixes the order of reading that an argument
// list would leave open.
void GroupOps::registerOps(OpTable& table) {
    using namespace ChatProtocol;
    table.insert(Op::kJoinGroup, [this](const OpCall& call) {
        const auto groupID = call.arg<QString>("groupID");
        return OpReply::from(joinGroup(call.userID, groupID, call.arg<QString>("message")));
    });
    table.insert(Op::kQuitGroup, [this](const OpCall& call) {
        return OpReply::from(quitGroup(call.userID, call.arg<QString>("groupID")));
    });
    table.insert(Op::kDismissGroup, [this](const OpCall& call) {
        return OpReply::from(dismissGroup(call.userID, call.arg<QString>("groupID")));
    });
    table.insert(Op::kCreateGroup, [this](const OpCall& call) {
        const auto name = call.arg<QString>("groupName");
        const auto type = call.arg<QString>("groupType");
        const auto members = call.arg<QList<NewGroupMember>>("memberList");
        const auto groupID = call.arg<QString>("groupID");
        const auto faceUrl = call.arg<QString>("faceUrl");
        return OpReply::from(createGroup(call.userID, name, type, members, groupID, faceUrl));
    });
    table.insert(Op::kGetGroupsInfo, [this](const OpCall& call) {
        return OpReply::ok(
            encodeJson(getGroupsInfo(call.userID, call.arg<QList<QString>>("groupIDs"))));
    });
    table.insert(Op::kGetJoinedGroupList, [this](const OpCall& call) {
        return OpReply::ok(encodeJson(getJoinedGroupList(call.userID)));
    });
    table.insert(Op::kGetGroupMemberList, [this](const OpCall& call) {
        call.arg<int>("filter");
        const auto groupID = call.arg<QString>("groupID");
        return OpReply::from(
            getGroupMemberList(call.userID, groupID, call.arg<QString>("nextSeq")));
    });
    table.insert(Op::kGetGroupMembersInfo, [this](const OpCall& call) {
        const auto groupID = call.arg<QString>("groupID");
        return OpReply::from(
            getGroupMembersInfo(call.userID, groupID, call.arg<QList<QString>>("userIDs")));
    });
    table.insert(Op::kSetGroupInfo, [this](const OpCall& call) {
        return OpReply::from(setGroupInfo(call.userID, call.arg<GroupInfo>("info")));
    });
    table.insert(Op::kSetMemberNameCard, [this](const OpCall& call) {
        const auto groupID = call.arg<QString>("groupID");
        const auto target = call.arg<QString>("userID");
        return OpReply::from(
            setMemberNameCard(call.userID, groupID, target, call.arg<QString>("nameCard")));
    });
    table.insert(Op::kSetMemberRole, [this](const OpCall& call) {
        const auto groupID = call.arg<QString>("groupID");
        const auto target = call.arg<QString>("userID");
        return OpReply::from(setMemberRole(call.userID, groupID, target, call.arg<int>("role")));
    });
    table.insert(Op::kMuteMember, [this](const OpCall& call) {
        const auto groupID = call.arg<QString>("groupID");
        const auto target = call.arg<QString>("userID");
        return OpReply::from(muteMember(call.userID, groupID, target, call.arg<qint64>("seconds")));
    });
    table.insert(Op::kKickGroupMember, [this](const OpCall& call) {
        const auto groupID = call.arg<QString>("groupID");
        const auto targets = call.arg<QList<QString>>("userIDs");
        call.arg<QString>("reason");
        return OpReply::from(kickGroupMember(call.userID, groupID, targets));
    });
    table.insert(Op::kTransferOwner, [this](const OpCall& call) {
        const auto groupID = call.arg<QString>("groupID");
        return OpReply::from(transferOwner(call.userID, groupID, call.arg<QString>("userID")));
    });
    table.insert(Op::kSearchGroups, [this](const OpCall& call) {
        return OpReply::from(searchGroups(call.userID, call.arg<GroupSearchParam>("param")));
    });
    table.insert(Op::kSearchGroupMembers, [this](const OpCall& call) {
        return OpReply::from(
            searchGroupMembers(call.userID, call.arg<GroupMemberSearchParam>("param")));
    });
    table.insert(Op::kGetGroupApplicationList, [this](const OpCall& call) {
        return OpReply::ok(encodeJson(getGroupApplicationList(call.userID)));
    });
    // Accepting and refusing take the same arguments, so one factory makes both handlers. `accept`
    // is captured by value because each handler outlives the call that made it.
    auto handle = [this](bool accept) {
        return [this, accept](const OpCall& call) {
            const auto addTime = call.arg<qint64>("addTime");
            const auto groupID = call.arg<QString>("groupID");
            const auto fromUser = call.arg<QString>("fromUser");
            const auto toUser = call.arg<QString>("toUser");
            const int kind = call.arg<int>("kind");
            return OpReply::from(handleGroupApplication(call.userID, addTime, groupID, fromUser,
                                                        toUser, kind, accept));
        };
    };
    table.insert(Op::kAcceptGroupApplication, handle(true));
    table.insert(Op::kRefuseGroupApplication, handle(false));
    table.insert(Op::kGetTopicInfoList, [this](const OpCall& call) {
        const auto groupID = call.arg<QString>("groupID");
        return OpReply::from(
            getTopicInfoList(call.userID, groupID, call.arg<QList<QString>>("topicIDs")));
    });
    table.insert(Op::kSetTopicInfo, [this](const OpCall& call) {
        const auto groupID = call.arg<QString>("groupID");
        return OpReply::from(setTopicInfo(call.userID, groupID, call.arg<TopicInfo>("topicInfo")));
    });
}

// ---- helpers ---------------------------------------------------------------------------------

QStringList GroupOps::memberIDs(const QString& groupID) const {
    // A snapshot of the members at this moment. Taken after members are added it includes them;
    // taken before a removal it still includes those about to go. Callers pick the moment by who
    // has to be told.
    QStringList ids;
    for (const MemberRow& m : m_ctx.store().members(groupID)) ids.append(m.userID);
    return ids;
}

// Builds the payload separately for each reader, because a member's summary depends on who reads
// it. Readers without a session are skipped before `build` runs, which saves the lookups in large
// groups; the tips message is what stays for them.
void GroupOps::pushToMembers(const QStringList& readers, const char* event,
                             const std::function<ordered_json(const QString&)>& build) {
    for (const QString& reader : readers) {
        if (!m_ctx.sessionsOf(reader).isEmpty()) m_ctx.push(reader, event, build(reader));
    }
}

GroupMemberInfo GroupOps::tipsMember(const QString& groupID, const QString& userID) const {
    // Stored inside a message, so only what stays true: the reader's remark is added on reading.
    GroupMemberInfo info;
    info.userID = userID;
    const auto p = m_ctx.profile(userID);
    info.nickName = p ? p->nickName.value_or(QString()) : QString();
    // Somebody who is no longer in the group has no name card to show, so it stays unset.
    if (const auto m = m_ctx.store().member(groupID, userID)) info.nameCard = m->nameCard;
    return info;
}

// Delivers a notice about the group as a message from `opUser` to the given recipients. Callers
// supply the type and what is special to it; the group, the acting member and the member count are
// filled in here. `tips` is taken by value so that this does not alter the caller's copy.
void GroupOps::postTips(const QString& groupID, const QString& opUser, GroupTipsContent tips,
                        const QStringList& recipients) {
    Delivery d;
    d.tips = true;
    d.recipients = recipients;
    d.stored.convKey = ChatStore::groupKey(groupID);
    ChatMessage& m = d.stored.message;
    m.sender = opUser;
    m.groupID = groupID;
    m.elemType = toInt(ElemType::kGroupTips);
    // Notices about joins or settings must not raise the unread number.
    m.isExcludedFromUnreadCount = true;
    // Draws again until the value is not 0. The cast from an unsigned number means that it can be
    // negative.
    do {
        m.random = int(QRandomGenerator::global()->generate());
    } while (m.random == 0);
    tips.groupID = groupID;
    tips.opMember = tipsMember(groupID, opUser);
    // Read at this point, so membership has to be changed before the call: after two of five
    // members are removed the notice says 3.
    tips.memberCount = m_ctx.store().memberCount(groupID);
    m.groupTipsElem = std::move(tips);
    m_ctx.deliver(d);
}

// Stores the new members and tells the whole group, newcomers included. It checks neither the
// group's limit nor whether the users exist or are members already; callers do that first and call
// it inside their transaction. `opUser` is the inviter, or the newcomer when joining alone.
void GroupOps::admitMembers(const GroupRow& group, const QString& opUser,
                            const QList<NewGroupMember>& members, int tipsType) {
    // An invitation whose users are all members already ends here, without an event or an empty
    // notice.
    if (members.isEmpty()) return;
    // Read once and counted on locally: if the next order is 5, three newcomers get 5, 6 and 7.
    // The member list is paged by this number, so two members must not share one.
    qint64 order = m_ctx.store().nextJoinOrder(group.groupID);
    QStringList newIDs;
    for (const NewGroupMember& nm : members) {
        MemberRow row;
        row.groupID = group.groupID;
        row.userID = nm.userID;
        // Any role other than administrator becomes plain member, so a member list cannot bring in
        // a second owner.
        row.role = nm.role == kAdmin ? kAdmin : kMember;
        row.joinTime = m_ctx.now();
        row.joinOrder = order++;
        m_ctx.openWindow(nm.userID, group.groupID);
        m_ctx.store().putMember(row);
        newIDs.append(nm.userID);
    }
    // Taken after the rows are stored, so the newcomers get the event and the notice about their
    // own arrival.
    const QStringList everyone = memberIDs(group.groupID);
    // The tips type also selects the event: an invitation names the inviter in opUser, a join has
    // no such field.
    const bool invited = tipsType == toInt(GroupTipsType::kInvite);
    pushToMembers(
        everyone, invited ? ChatProtocol::Event::kMemberInvited : ChatProtocol::Event::kMemberEnter,
        [&](const QString& reader) {
            QList<GroupMemberInfo> infos;
            for (const QString& id : newIDs)
                infos.append(m_ctx.memberSummary(group.groupID, id, reader));
            ordered_json data = ordered_json::object();
            data["groupID"] = group.groupID.toStdString();
            if (invited)
                data["opUser"] = encodeJson(m_ctx.memberSummary(group.groupID, opUser, reader));
            data["members"] = encodeJson(infos);
            return data;
        });
    // The notice is stored once for everybody, hence tipsMember here and not the summaries made
    // per reader above.
    GroupTipsContent tips;
    tips.type = tipsType;
    for (const QString& id : newIDs) tips.memberList.append(tipsMember(group.groupID, id));
    postTips(group.groupID, opUser, tips, everyone);
}

// ---- creation and membership -----------------------------------------------------------------

ChatValueResult<QString> GroupOps::createGroup(const QString& ownerID, const QString& groupName,
                                               const QString& groupType,
                                               const QList<NewGroupMember>& members,
                                               const QString& groupID, const QString& faceUrl) {
    using Result = ChatValueResult<QString>;
    // Everything is checked before the transaction, so a refusal leaves no half-made group behind.
    if (!isKnownType(groupType)) return Result::failure(ChatCode::kInvalidArgument);
    if (!validName(groupName))
        return Result::failure(ChatCode::kInvalidArgument, ChatText::kGroupNameInvalid);
    if (faceUrl.toUtf8().size() > kMaxFaceUrlBytesGroupOps)
        return Result::failure(ChatCode::kTooLarge);
    // An empty address means no avatar and is fine.
    if (!faceUrl.isEmpty() && !isWebAddress(faceUrl))
        return Result::failure(ChatCode::kInvalidArgument);
    if (!m_ctx.store().userExists(ownerID))
        return Result::failure(ChatCode::kNotFound, ChatText::kUserUnknown);
    QString id = groupID;
    if (!id.isEmpty()) {
        // Rules for an ID chosen by the caller. The topic marker is kept out because a topic's ID
        // is its group's ID with the marker and a name behind it, so such a group would read as a
        // topic. Blanks at either end are refused, not trimmed.
        if (id.toUtf8().size() > kMaxGroupIDBytes || id.startsWith(QLatin1Char('@')) ||
            id.contains(kTopicMarker) || id.trimmed() != id)
            return Result::failure(ChatCode::kInvalidArgument);
        // A dismissed group keeps its row, so its ID stays taken.
        if (m_ctx.store().group(id))
            return Result::failure(ChatCode::kInvalidArgument, ChatText::kGroupExists);
    } else {
        id = m_ctx.newGroupID();
    }
    QList<NewGroupMember> invitees;
    // Starting with the owner drops them from the member list if they are named there, which keeps
    // their row from being overwritten with a lower role. Repeated users count once, and the role
    // given first is the one kept.
    QSet<QString> seen{ownerID};
    for (const NewGroupMember& nm : members) {
        if (seen.contains(nm.userID)) continue;
        // One unknown user fails the whole creation.
        if (!m_ctx.store().userExists(nm.userID))
            return Result::failure(ChatCode::kNotFound, ChatText::kUserUnknown);
        seen.insert(nm.userID);
        invitees.append(nm);
    }

    GroupRow g;
    g.groupID = id;
    g.groupType = groupType;
    g.name = groupName;
    if (!faceUrl.isEmpty()) g.faceUrl = faceUrl;
    g.owner = ownerID;
    g.addOpt = defaultAddOpt(groupType);
    g.createTime = m_ctx.now();
    m_ctx.store().transaction([&] {
        m_ctx.store().putGroup(g);
        MemberRow owner;
        owner.groupID = id;
        owner.userID = ownerID;
        owner.role = kOwner;
        owner.joinTime = m_ctx.now();
        // The owner is first in the join order, and the row is written before admitMembers reads
        // the next order and the member IDs, so the owner is among those told.
        owner.joinOrder = 1;
        m_ctx.openWindow(ownerID, id);
        m_ctx.store().putMember(owner);
        if (invitees.isEmpty()) {
            // Nobody to tell, but the owner has the group's conversation from the start.
            bool created = false;
            m_ctx.ensureConversation(ownerID, ChatContext::groupConversationID(id), &created);
            m_ctx.notifyConversation(ownerID, ChatContext::groupConversationID(id), created);
        } else {
            admitMembers(g, ownerID, invitees, toInt(GroupTipsType::kInvite));
        }
    });
    return Result::success(id);
}

// True when the group is exactly full afterwards: with a limit of 200 and 198 members, two
// newcomers fit and three do not.
bool GroupOps::hasRoomFor(const QString& groupID, int newcomers) const {
    return m_ctx.store().memberCount(groupID) + newcomers <= m_ctx.memberLimit(groupID);
}

// A member of any role may invite, as there is no role check, and those invited join at once
// without being asked. It is all or nothing: an unknown user or too little room stops it before
// anything is stored.
ChatResult GroupOps::inviteMembers(const QString& inviterID, const QString& groupID,
                                   const QList<QString>& userIDs) {
    const GroupGate gate = m_ctx.gateGroup(groupID, inviterID);
    if (!gate.ok()) return gate.result;
    if (gate.group->groupType == GroupTypeName::kAVChatRoom)
        return makeResult(ChatCode::kPermissionDenied, ChatText::kInviteNotEnabled);
    QList<NewGroupMember> invitees;
    QSet<QString> seen;
    for (const QString& id : userIDs) {
        // Repeated IDs and present members are passed over, so they neither cause an error nor use
        // up room in the check below.
        if (seen.contains(id) || m_ctx.store().member(groupID, id)) continue;
        if (!m_ctx.store().userExists(id))
            return makeResult(ChatCode::kNotFound, ChatText::kUserUnknown);
        seen.insert(id);
        invitees.append(NewGroupMember{id, kMember});
    }
    if (!hasRoomFor(groupID, int(invitees.size())))
        return makeResult(ChatText::kGroupFullCode, ChatText::kGroupFull);
    m_ctx.store().transaction(
        [&] { admitMembers(*gate.group, inviterID, invitees, toInt(GroupTipsType::kInvite)); });
    return {};
}

// An empty result has three meanings here: the user was a member already, has joined now, or has a
// request waiting. The caller cannot tell them apart by the result.
ChatResult GroupOps::joinGroup(const QString& userID, const QString& groupID,
                               const QString& message) {
    // The third argument lets users through who are not members, so gate.member can be empty here.
    const GroupGate gate = m_ctx.gateGroup(groupID, userID, false);
    if (!gate.ok()) return gate.result;
    // Comes before the add option is looked at, so a member of a closed group is not told that
    // joining is refused.
    if (gate.member) return {};
    const GroupRow& g = *gate.group;
    // The stored option counts only where the type does not settle the matter: work groups refuse
    // and meeting and AVChatRoom groups admit, whatever setGroupInfo has stored.
    int addOpt = g.addOpt;
    if (isWorkType(g.groupType)) addOpt = toInt(GroupAddOpt::kForbid);
    if (g.groupType == GroupTypeName::kMeeting || g.groupType == GroupTypeName::kAVChatRoom)
        addOpt = toInt(GroupAddOpt::kAny);
    if (addOpt == toInt(GroupAddOpt::kForbid)) return makeResult(ChatCode::kJoinRefused);
    if (addOpt == toInt(GroupAddOpt::kAny)) {
        if (!hasRoomFor(groupID, 1))
            return makeResult(ChatText::kGroupFullCode, ChatText::kGroupFull);
        m_ctx.store().transaction([&] {
            admitMembers(g, userID, {NewGroupMember{userID, kMember}}, toInt(GroupTipsType::kJoin));
        });
        return {};
    }

    // A request for the owner and administrators; a repeated one replaces the pending one.
    const auto profile = m_ctx.profile(userID);
    // Stays as constructed if no request is waiting. The choice between update and insert below
    // relies on such a row having no positive appID.
    GroupAppRow pending;
    for (const GroupAppRow& row : m_ctx.store().groupApps(groupID)) {
        if (row.app.fromUser == userID &&
            row.app.type == toInt(GroupApplicationKind::kJoinRequest) &&
            row.app.handleStatus == toInt(GroupApplicationHandleStatus::kUnhandled)) {
            pending = row;
            break;
        }
    }
    GroupApplication& app = pending.app;
    app.groupID = groupID;
    app.fromUser = userID;
    app.fromUserNickName = profile ? profile->nickName.value_or(QString()) : QString();
    app.fromUserFaceUrl = profile ? profile->faceUrl.value_or(QString()) : QString();
    // A repeated request also renews its time. Since handleGroupApplication compares the time, an
    // answer that names the old one no longer finds the request.
    app.addTime = m_ctx.now();
    app.requestMsg = message;
    app.type = toInt(GroupApplicationKind::kJoinRequest);
    if (pending.appID > 0)
        m_ctx.store().updateGroupApp(pending);
    else
        m_ctx.store().addGroupApp(app);

    QStringList handlers;
    for (const MemberRow& m : m_ctx.store().members(groupID)) {
        // The comparison takes in the owner along with the administrators.
        if (m.role >= kAdmin) handlers.append(m.userID);
    }
    pushToMembers(handlers, ChatProtocol::Event::kJoinApplication, [&](const QString& reader) {
        ordered_json data = ordered_json::object();
        data["groupID"] = groupID.toStdString();
        data["applicant"] = encodeJson(m_ctx.memberSummary(groupID, userID, reader));
        data["reason"] = message.toStdString();
        return data;
    });
    return {};
}

ChatResult GroupOps::quitGroup(const QString& userID, const QString& groupID) {
    const GroupGate gate = m_ctx.gateGroup(groupID, userID, true, ChatCode::kNotInGroup);
    if (!gate.ok()) return gate.result;
    // A group must keep an owner, so they have to hand it over with transferOwner or dismiss it.
    if (gate.member->role == kOwner) return makeResult(ChatCode::kOwnerCannotQuit);
    m_ctx.store().transaction([&] {
        // Removed before the list is read and the notice is posted, so the one leaving is neither
        // told nor counted: when one of five quits, four are told and the notice says 4.
        m_ctx.store().removeMember(groupID, userID);
        m_ctx.closeWindow(userID, groupID);
        const QStringList remaining = memberIDs(groupID);
        pushToMembers(remaining, ChatProtocol::Event::kMemberLeave, [&](const QString& reader) {
            ordered_json data = ordered_json::object();
            data["groupID"] = groupID.toStdString();
            data["member"] = encodeJson(m_ctx.memberSummary(groupID, userID, reader));
            return data;
        });
        GroupTipsContent tips;
        tips.type = toInt(GroupTipsType::kQuit);
        tips.memberList = {tipsMember(groupID, userID)};
        postTips(groupID, userID, tips, remaining);
    });
    return {};
}

// Only marks the group as dismissed and closes the members' windows; the group's row stays, so
// that getGroupsInfo can still say what became of it. No tips message is posted, the event alone
// tells the members.
ChatResult GroupOps::dismissGroup(const QString& userID, const QString& groupID) {
    const GroupGate gate = m_ctx.gateGroup(groupID, userID, true, ChatCode::kNotInGroup);
    if (!gate.ok()) return gate.result;
    if (gate.member->role != kOwner) return noPermission();
    const QStringList everyone = memberIDs(groupID);
    // The owner's record is taken before the group is gone, for the event.
    QHash<QString, GroupMemberInfo> ownerFor;
    // One record per reader, because each sees the owner with their own remark.
    for (const QString& reader : everyone)
        ownerFor.insert(reader, m_ctx.memberSummary(groupID, userID, reader));
    m_ctx.store().transaction([&] {
        GroupRow g = *gate.group;
        g.dismissed = true;
        m_ctx.store().putGroup(g);
        for (const QString& id : everyone) m_ctx.closeWindow(id, groupID);
    });
    // Sent once the change is stored, so a client that asks again on the event finds the group
    // dismissed.
    pushToMembers(everyone, ChatProtocol::Event::kGroupDismissed, [&](const QString& reader) {
        ordered_json data = ordered_json::object();
        data["groupID"] = groupID.toStdString();
        data["opUser"] = encodeJson(ownerFor.value(reader));
        return data;
    });
    return {};
}

// ---- reading ---------------------------------------------------------------------------------

QList<GroupInfoResult> GroupOps::getGroupsInfo(const QString& userID,
                                               const QList<QString>& groupIDs) {
    // One result per ID in the order asked, so a group that cannot be found does not spoil the
    // answer for the others.
    QList<GroupInfoResult> results;
    for (const QString& id : groupIDs) {
        GroupInfoResult r;
        const auto g = m_ctx.store().group(id);
        if (!g) {
            r.resultCode = ChatCode::kGroupNotFound;
            r.resultMessage = ChatText::kEntryGroupUnknown;
            // The ID goes back even for an unknown group, so that the client can match the entry.
            GroupInfo only;
            only.groupID = id;
            r.groupInfo = only;
        } else {
            r.groupInfo = m_ctx.groupView(*g, userID);
            // A dismissed group has the same code as an unknown one but another text, and its
            // details are still filled in.
            if (g->dismissed) {
                r.resultCode = ChatCode::kGroupNotFound;
                r.resultMessage = ChatText::kEntryGroupDismissed;
            }
        }
        results.append(r);
    }
    return results;
}

QList<GroupInfo> GroupOps::getJoinedGroupList(const QString& userID) {
    QList<GroupInfo> list;
    for (const GroupRow& g : m_ctx.store().groupsOf(userID))
        list.append(m_ctx.groupView(g, userID));
    return list;
}

ChatValueResult<GroupMemberPage> GroupOps::getGroupMemberList(const QString& userID,
                                                              const QString& groupID,
                                                              const QString& nextSeq) {
    using Result = ChatValueResult<GroupMemberPage>;
    // Looked up before the gate so that a dismissed group gets the code special to member lists.
    const auto g = m_ctx.store().group(groupID);
    if (g && g->dismissed)
        return Result::failure(ChatCode::kGroupDismissedMembers, ChatText::kGroupDismissed);
    const GroupGate gate = m_ctx.gateGroup(groupID, userID);
    if (!gate.ok()) return Result::failure(gate.result);
    qint64 after = 0;
    // An empty string and "0" both ask for the first page. Join orders start at 1, so 0 lies
    // before every member.
    if (!nextSeq.isEmpty() && nextSeq != u"0") {
        bool ok = false;
        after = nextSeq.toLongLong(&ok);
        if (!ok || after < 0) return Result::failure(ChatCode::kInvalidArgument);
    }
    // At least 1, because with 0 the one row fetched would be dropped again and rows.last() would
    // be read from an empty list.
    const int pageSize = std::max(1, m_ctx.memberPageSize);
    // One row more than the page holds tells whether there is another page without counting. With
    // a page size of 100, a 101st row means more; it is dropped, and the cursor is the join order
    // of the 100th.
    QList<MemberRow> rows = m_ctx.store().memberPage(groupID, after, pageSize + 1);
    const bool more = rows.size() > pageSize;
    if (more) rows.removeLast();
    GroupMemberPage page;
    for (const MemberRow& m : rows) page.memberInfoList.append(m_ctx.memberView(m, userID));
    // "0" marks the end. It is also the cursor of the first page, so a client has to stop on it or
    // it starts over.
    page.nextSeq = more ? QString::number(rows.last().joinOrder) : QStringLiteral("0");
    return Result::success(page);
}

ChatValueResult<QList<GroupMemberInfo>> GroupOps::getGroupMembersInfo(
    const QString& userID, const QString& groupID, const QList<QString>& userIDs) {
    using Result = ChatValueResult<QList<GroupMemberInfo>>;
    const GroupGate gate = m_ctx.gateGroup(groupID, userID);
    if (!gate.ok()) return Result::failure(gate.result);
    QList<GroupMemberInfo> list;
    for (const QString& id : userIDs) {
        // IDs that are not members are left out without an error, so the answer can be shorter
        // than the question and has to be matched by userID.
        if (const auto m = m_ctx.store().member(groupID, id))
            list.append(m_ctx.memberView(*m, userID));
    }
    return Result::success(list);
}

// ---- changes ---------------------------------------------------------------------------------

ChatResult GroupOps::setGroupInfo(const QString& userID, const GroupInfo& info) {
    const GroupGate gate = m_ctx.gateGroup(info.groupID, userID);
    if (!gate.ok()) return gate.result;
    // Owner and administrators may change the settings.
    if (gate.member->role < kAdmin) return noPermission();
    if (info.groupName && !validName(*info.groupName))
        return makeResult(ChatCode::kInvalidArgument, ChatText::kGroupNameInvalid);
    // All fields are checked before one is applied, so a bad avatar does not leave a new name
    // behind.
    if (!fits(info.notification, kMaxGroupTextBytes) ||
        !fits(info.introduction, kMaxGroupTextBytes) ||
        !fits(info.faceUrl, kMaxFaceUrlBytesGroupOps))
        return makeResult(ChatCode::kTooLarge);
    // The bounds are plain numbers, so a further GroupAddOpt value above 2 would be refused until
    // this line is changed.
    if (info.groupAddOpt && (*info.groupAddOpt < 0 || *info.groupAddOpt > 2))
        return makeResult(ChatCode::kInvalidArgument);
    // Avatars are shown by every member's client: a web address, or none.
    if (info.faceUrl && !info.faceUrl->isEmpty() && !isWebAddress(*info.faceUrl))
        return makeResult(ChatCode::kInvalidArgument);

    // Works on a copy. Fields that are absent or equal to the stored ones are skipped, and
    // `changes` gathers the rest for both the event and the notice.
    GroupRow g = *gate.group;
    QList<GroupChangeInfo> changes;
    auto textChange = [&changes](GroupChangeFlag flag, const QString& value) {
        GroupChangeInfo c;
        c.type = toInt(flag);
        c.value = value;
        changes.append(c);
    };
    if (info.groupName && *info.groupName != g.name) {
        g.name = *info.groupName;
        textChange(GroupChangeFlag::kName, g.name);
    }
    // Compares optionals, so an empty text differs from one that was never set: the first time it
    // is stored and reported as a change.
    if (info.introduction && info.introduction != g.introduction) {
        g.introduction = info.introduction;
        textChange(GroupChangeFlag::kIntroduction, *g.introduction);
    }
    if (info.notification && info.notification != g.notification) {
        g.notification = info.notification;
        textChange(GroupChangeFlag::kNotification, *g.notification);
    }
    if (info.faceUrl && info.faceUrl != g.faceUrl) {
        g.faceUrl = info.faceUrl;
        textChange(GroupChangeFlag::kFaceUrl, *g.faceUrl);
    }
    // The mute flag is the one change that travels in boolValue; the others are sent as text, the
    // add option as its number.
    if (info.isAllMuted && *info.isAllMuted != g.allMuted) {
        g.allMuted = *info.isAllMuted;
        GroupChangeInfo c;
        c.type = toInt(GroupChangeFlag::kAllMuted);
        c.boolValue = g.allMuted;
        changes.append(c);
    }
    if (info.groupAddOpt && *info.groupAddOpt != g.addOpt) {
        g.addOpt = *info.groupAddOpt;
        textChange(GroupChangeFlag::kAddOpt, QString::number(g.addOpt));
    }
    // Nothing new means no write, no event and no notice in the chat.
    if (changes.isEmpty()) return {};

    m_ctx.store().transaction([&] {
        m_ctx.store().putGroup(g);
        const QStringList everyone = memberIDs(g.groupID);
        // The payload is the same for every reader, so it is built once and pushed directly
        // instead of through pushToMembers.
        ordered_json data = ordered_json::object();
        data["groupID"] = g.groupID.toStdString();
        data["changes"] = encodeJson(changes);
        for (const QString& id : everyone)
            m_ctx.push(id, ChatProtocol::Event::kGroupInfoChanged, data);
        GroupTipsContent tips;
        tips.type = toInt(GroupTipsType::kGroupInfoChanged);
        tips.groupChangeInfoList = changes;
        postTips(g.groupID, userID, tips, everyone);
    });
    return {};
}

ChatResult GroupOps::setMemberNameCard(const QString& userID, const QString& groupID,
                                       const QString& target, const QString& nameCard) {
    const GroupGate gate = m_ctx.gateGroup(groupID, userID);
    if (!gate.ok()) return gate.result;
    if (nameCard.toUtf8().size() > kMaxNameCardBytes) return makeResult(ChatCode::kTooLarge);
    auto row = m_ctx.store().member(groupID, target);
    if (!row) return makeResult(ChatCode::kNotFound, ChatText::kUserUnknown);
    const int role = gate.member->role;
    // Everybody may set their own card. For others the caller must be at least administrator and
    // rank above the target, so an administrator cannot change the card of another administrator
    // or the owner.
    if (target != userID && !(role >= kAdmin && role > row->role)) return noPermission();
    // Setting the card already in place succeeds quietly.
    if (row->nameCard == nameCard) return {};
    row->nameCard = nameCard;
    m_ctx.store().putMember(*row);
    GroupMemberChangeInfo change;
    change.userID = target;
    ordered_json data = ordered_json::object();
    data["groupID"] = groupID.toStdString();
    data["changes"] = encodeJson(QList<GroupMemberChangeInfo>{change});
    for (const QString& id : memberIDs(groupID))
        m_ctx.push(id, ChatProtocol::Event::kMemberInfoChanged, data);
    return {};
}

// Only the owner gives and takes the administrator role.
ChatResult GroupOps::setMemberRole(const QString& userID, const QString& groupID,
                                   const QString& target, int role) {
    const GroupGate gate = m_ctx.gateGroup(groupID, userID);
    if (!gate.ok()) return gate.result;
    if (gate.member->role != kOwner) return noPermission();
    // Ownership cannot be given away here; transferOwner does it, since the previous owner has to
    // step down in the same move.
    if (role != kAdmin && role != kMember) return makeResult(ChatCode::kInvalidArgument);
    auto row = m_ctx.store().member(groupID, target);
    if (!row) return makeResult(ChatCode::kNotFound, ChatText::kUserUnknown);
    // This is the owner naming themselves; stepping down would leave the group without one.
    if (row->role == kOwner) return noPermission();
    // Without this a repeated call would post another notice into the chat.
    if (row->role == role) return {};
    m_ctx.store().transaction([&] {
        row->role = role;
        m_ctx.store().putMember(*row);
        const QStringList everyone = memberIDs(groupID);
        GroupMemberChangeInfo change;
        change.userID = target;
        ordered_json data = ordered_json::object();
        data["groupID"] = groupID.toStdString();
        data["changes"] = encodeJson(QList<GroupMemberChangeInfo>{change});
        for (const QString& id : everyone)
            m_ctx.push(id, ChatProtocol::Event::kMemberInfoChanged, data);
        GroupTipsContent tips;
        // After the checks above the role really changes between two values, so the new one alone
        // tells whether it was given or taken.
        tips.type = toInt(role == kAdmin ? GroupTipsType::kSetAdmin : GroupTipsType::kCancelAdmin);
        tips.memberList = {tipsMember(groupID, target)};
        postTips(groupID, userID, tips, everyone);
    });
    return {};
}

ChatResult GroupOps::muteMember(const QString& userID, const QString& groupID,
                                const QString& target, qint64 seconds) {
    const GroupGate gate = m_ctx.gateGroup(groupID, userID);
    if (!gate.ok()) return gate.result;
    // Zero is allowed and lifts the mute.
    if (seconds < 0) return makeResult(ChatCode::kInvalidArgument);
    // Refused, not cut short: a shorter mute than asked would be reported as the one asked for.
    if (seconds > kMaxMuteSeconds)
        return makeResult(ChatCode::kInvalidArgument, ChatText::kMuteTooLong);
    auto row = m_ctx.store().member(groupID, target);
    if (!row) return makeResult(ChatCode::kNotFound, ChatText::kUserUnknown);
    const int role = gate.member->role;
    // The owner may mute anyone else, an administrator only plain members. That rules out muting
    // oneself in both cases, since an administrator's own role is not kMember.
    const bool allowed =
        (role == kOwner && target != userID) || (role == kAdmin && row->role == kMember);
    if (!allowed) return noPermission();
    m_ctx.store().transaction([&] {
        // The row keeps the end as a point in time, while the event and the notice carry the
        // length: at time 1000 a mute of 600 is stored as 1600 and reported as 600. Zero is stored
        // as 0, not as the present time.
        row->muteUntil = seconds == 0 ? 0 : m_ctx.now() + seconds;
        m_ctx.store().putMember(*row);
        const QStringList everyone = memberIDs(groupID);
        GroupMemberChangeInfo change;
        change.userID = target;
        change.muteTime = seconds;
        ordered_json data = ordered_json::object();
        data["groupID"] = groupID.toStdString();
        data["changes"] = encodeJson(QList<GroupMemberChangeInfo>{change});
        for (const QString& id : everyone)
            m_ctx.push(id, ChatProtocol::Event::kMemberInfoChanged, data);
        GroupTipsContent tips;
        tips.type = toInt(GroupTipsType::kMemberInfoChanged);
        tips.memberList = {tipsMember(groupID, target)};
        tips.memberChangeInfoList = {change};
        postTips(groupID, userID, tips, everyone);
    });
    return {};
}

// Checks the whole list before removing anybody, so one target the caller may not remove stops the
// call with the group unchanged.
ChatResult GroupOps::kickGroupMember(const QString& userID, const QString& groupID,
                                     const QList<QString>& targets) {
    const GroupGate gate = m_ctx.gateGroup(groupID, userID);
    if (!gate.ok()) return gate.result;
    const int role = gate.member->role;
    QList<MemberRow> removed;
    QSet<QString> seen;
    for (const QString& id : targets) {
        if (seen.contains(id)) continue;
        seen.insert(id);
        const auto row = m_ctx.store().member(groupID, id);
        // IDs that are not members are passed over, for instance when somebody else removed them a
        // moment ago.
        if (!row) continue;
        // The owner cannot be removed, not even by themselves. An administrator may remove plain
        // members, but nobody in a work group, where this is left to the owner.
        const bool allowed =
            row->role != kOwner && (role == kOwner || (role == kAdmin && row->role == kMember &&
                                                       !isWorkType(gate.group->groupType)));
        if (!allowed) return noPermission();
        removed.append(*row);
    }
    // No target was a member, so there is nothing to do or to announce.
    if (removed.isEmpty()) return makeResult(ChatCode::kInvalidArgument);

    // The removed members read the event and the tips about themselves as well.
    QStringList everyone = memberIDs(groupID);
    // The payloads are made while the removed members still have their rows and are kept per
    // reader until the transaction sends them.
    QHash<QString, ordered_json> eventFor;
    for (const QString& reader : everyone) {
        QList<GroupMemberInfo> infos;
        for (const MemberRow& m : removed) infos.append(m_ctx.memberView(m, reader));
        ordered_json data = ordered_json::object();
        data["groupID"] = groupID.toStdString();
        data["opUser"] = encodeJson(m_ctx.memberSummary(groupID, userID, reader));
        data["members"] = encodeJson(infos);
        eventFor.insert(reader, data);
    }
    GroupTipsContent tips;
    tips.type = toInt(GroupTipsType::kKicked);
    // Taken before the removal as well, because tipsMember reads the name card from the member's
    // row.
    for (const MemberRow& m : removed) tips.memberList.append(tipsMember(groupID, m.userID));
    m_ctx.store().transaction([&] {
        // The rows go first so that the notice counts those who remain, while `everyone` still
        // holds the removed ones as recipients.
        for (const MemberRow& m : removed) m_ctx.store().removeMember(groupID, m.userID);
        for (const QString& reader : everyone)
            m_ctx.push(reader, ChatProtocol::Event::kMemberKicked, eventFor.value(reader));
        postTips(groupID, userID, tips, everyone);
        // Closed last, after the notice has been delivered, so that it falls inside what the
        // removed members may read.
        for (const MemberRow& m : removed) m_ctx.closeWindow(m.userID, groupID);
    });
    return {};
}

ChatResult GroupOps::transferOwner(const QString& userID, const QString& groupID,
                                   const QString& target) {
    const GroupGate gate = m_ctx.gateGroup(groupID, userID);
    if (!gate.ok()) return gate.result;
    if (gate.member->role != kOwner) return noPermission();
    // Handing the group to oneself would write the owner's row twice with different roles, so it
    // is refused.
    if (target == userID || target.isEmpty()) return makeResult(ChatCode::kInvalidArgument);
    auto next = m_ctx.store().member(groupID, target);
    if (!next) return makeResult(ChatCode::kNotFound, ChatText::kUserUnknown);
    m_ctx.store().transaction([&] {
        // The previous owner becomes a plain member, not an administrator.
        MemberRow previous = *gate.member;
        previous.role = kMember;
        next->role = kOwner;
        m_ctx.store().putMember(previous);
        m_ctx.store().putMember(*next);
        GroupRow g = *gate.group;
        // Ownership is recorded twice, as the member's role and in the group's row. Both have to
        // change in the same transaction, or the checks by role and the group's record would name
        // different people.
        g.owner = target;
        m_ctx.store().putGroup(g);
        GroupChangeInfo change;
        change.type = toInt(GroupChangeFlag::kOwner);
        change.value = target;
        const QStringList everyone = memberIDs(groupID);
        ordered_json data = ordered_json::object();
        data["groupID"] = groupID.toStdString();
        data["changes"] = encodeJson(QList<GroupChangeInfo>{change});
        for (const QString& id : everyone)
            m_ctx.push(id, ChatProtocol::Event::kGroupInfoChanged, data);
        GroupTipsContent tips;
        tips.type = toInt(GroupTipsType::kGroupInfoChanged);
        tips.groupChangeInfoList = {change};
        postTips(groupID, userID, tips, everyone);
    });
    return {};
}

// ---- search ----------------------------------------------------------------------------------

ChatValueResult<GroupSearchResult> GroupOps::searchGroups(const QString& userID,
                                                          const GroupSearchParam& param) {
    using Result = ChatValueResult<GroupSearchResult>;
    if (!keywordsUsable(param.keywordList))
        return Result::failure(ChatCode::kInvalidArgument, ChatText::kKeywordListInvalid);
    bool ok = false;
    const int offset = parseOffset(param.searchCursor, &ok);
    if (!ok) return Result::failure(ChatCode::kInvalidArgument);
    // Zero or less gives 20, 50 stays 50, and 500 becomes 100.
    const int count =
        param.searchCount > 0 ? std::min(param.searchCount, kMaxSearchCount) : kDefaultSearchCount;
    QList<GroupInfo> hits;
    // Searches only the groups the user is in; others are not found even by their exact ID.
    for (const GroupRow& g : m_ctx.store().groupsOf(userID)) {
        // Without a switched-on field the list stays empty and no group matches.
        QStringList fields;
        if (param.isSearchGroupID) fields.append(g.groupID);
        if (param.isSearchGroupName) fields.append(g.name);
        if (matches(fields, param.keywordList, param.keywordListMatchType))
            hits.append(m_ctx.groupView(g, userID));
    }
    GroupSearchResult result;
    // The total covers all hits, not just this page. The search runs again in full for each page,
    // so a cursor is a position in the present hits and can shift when groups change.
    result.totalCount = int(hits.size());
    result.groupList = hits.mid(offset, count);
    // With 45 hits and a count of 20, the offsets 0 and 20 give the cursors "20" and "40". At 40
    // the last 5 are returned and the cursor is left unset, which ends the paging.
    if (offset + count < hits.size()) result.nextCursor = QString::number(offset + count);
    return Result::success(result);
}

ChatValueResult<GroupMemberSearchResult> GroupOps::searchGroupMembers(
    const QString& userID, const GroupMemberSearchParam& param) {
    using Result = ChatValueResult<GroupMemberSearchResult>;
    if (!keywordsUsable(param.keywordList))
        return Result::failure(ChatCode::kInvalidArgument, ChatText::kKeywordListInvalid);
    bool ok = false;
    const int offset = parseOffset(param.searchCursor, &ok);
    if (!ok) return Result::failure(ChatCode::kInvalidArgument);
    const int count =
        param.searchCount > 0 ? std::min(param.searchCount, kMaxSearchCount) : kDefaultSearchCount;
    QStringList groups;
    // No groups named means all groups of the user.
    if (param.groupIDList.isEmpty()) {
        for (const GroupRow& g : m_ctx.store().groupsOf(userID)) groups.append(g.groupID);
    } else {
        for (const QString& id : param.groupIDList) {
            // A group the user has no access to is left out without an error, and one named twice
            // is searched once.
            if (m_ctx.gateGroup(id, userID).ok() && !groups.contains(id)) groups.append(id);
        }
    }
    // A flat list of group and member pairs, so that paging counts members. Somebody found in two
    // groups makes two hits.
    QList<std::pair<QString, GroupMemberInfo>> hits;
    for (const QString& groupID : groups) {
        for (const MemberRow& m : m_ctx.store().members(groupID)) {
            // Matches against the member as the searching user sees them, which is what makes a
            // search by their own remark possible.
            const GroupMemberInfo info = m_ctx.memberView(m, userID);
            QStringList fields;
            if (param.isSearchMemberUserID) fields.append(info.userID);
            if (param.isSearchMemberNickName) fields.append(info.nickName.value_or(QString()));
            if (param.isSearchMemberRemark) fields.append(info.friendRemark.value_or(QString()));
            if (param.isSearchMemberNameCard) fields.append(info.nameCard.value_or(QString()));
            // Mode 0 is fixed here: one keyword in one field is enough.
            if (matches(fields, param.keywordList, 0)) hits.append({groupID, info});
        }
    }
    GroupMemberSearchResult result;
    result.totalCount = int(hits.size());
    // Only the current page is put back together by group. A group with many hits can therefore be
    // spread over several pages, and the client has to join its parts.
    for (const auto& [groupID, info] : hits.mid(offset, count)) {
        QList<GroupMemberInfo> list = result.groupMemberSearchResultItems.value(groupID);
        list.append(info);
        result.groupMemberSearchResultItems.insert(groupID, list);
    }
    if (offset + count < hits.size()) result.nextCursor = QString::number(offset + count);
    return Result::success(result);
}

// ---- applications ----------------------------------------------------------------------------

GroupApplicationList GroupOps::getGroupApplicationList(const QString& userID) {
    QList<GroupApplication> pending;
    QList<GroupApplication> handled;
    // Sorts an application into one of the two lists. Each pending one is kept, as it still needs
    // an answer.
    auto take = [&](const GroupApplication& app) {
        if (app.handleStatus == toInt(GroupApplicationHandleStatus::kUnhandled))
            pending.append(app);
        else if (handled.size() < kMaxHandledApplications)
            handled.append(app);
    };
    for (const GroupRow& g : m_ctx.store().groupsOf(userID)) {
        const auto me = m_ctx.store().member(g.groupID, userID);
        // Join requests are shown only to those who may answer them, the owner and the
        // administrators.
        if (!me || me->role < kAdmin) continue;
        for (const GroupAppRow& row : m_ctx.store().groupApps(g.groupID)) {
            // The two loops split the applications by kind: join requests come from the groups the
            // user runs, the other kinds are addressed to the user in person. Testing the kind in
            // both keeps an application from being listed twice.
            if (row.app.type == toInt(GroupApplicationKind::kJoinRequest)) take(row.app);
        }
    }
    for (const GroupAppRow& row : m_ctx.store().groupAppsTo(userID)) {
        if (row.app.type != toInt(GroupApplicationKind::kJoinRequest)) take(row.app);
    }
    auto newestFirst = [](const GroupApplication& a, const GroupApplication& b) {
        return a.addTime > b.addTime;
    };
    // Stable, so applications of the same time keep the order in which they were collected.
    std::stable_sort(pending.begin(), pending.end(), newestFirst);
    std::stable_sort(handled.begin(), handled.end(), newestFirst);
    GroupApplicationList list;
    // Counts what awaits an answer; settled entries follow behind the pending ones and do not add
    // to it.
    list.unreadCount = int(pending.size());
    list.groupApplicationList = pending + handled;
    return list;
}

ChatResult GroupOps::handleGroupApplication(const QString& userID, qint64 addTime,
                                            const QString& groupID, const QString& fromUser,
                                            const QString& toUser, int kind, bool accept) {
    // Membership is not required at this point, because an invited user answers from outside. The
    // roles are checked below, once the application is known.
    const GroupGate gate = m_ctx.gateGroup(groupID, userID, false);
    if (!gate.ok()) return gate.result;
    std::optional<GroupAppRow> found;
    for (const GroupAppRow& row : m_ctx.store().groupApps(groupID)) {
        const GroupApplication& a = row.app;
        // Settled applications are skipped, so a second administrator who answers the same request
        // gets kNotFound instead of admitting the user again.
        if (a.fromUser != fromUser || a.type != kind ||
            a.handleStatus != toInt(GroupApplicationHandleStatus::kUnhandled))
            continue;
        // A time of 0 matches any. A request made at 1000 and repeated at 1300 is found with 1300
        // or 0, but not with 1000.
        if (addTime != 0 && a.addTime != addTime) continue;
        // Only invitations have a receiver to compare; a join request goes to whoever runs the
        // group.
        if (kind != toInt(GroupApplicationKind::kJoinRequest) && a.toUser != toUser) continue;
        found = row;
        break;
    }
    if (!found) return makeResult(ChatCode::kNotFound);
    const bool joinRequest = kind == toInt(GroupApplicationKind::kJoinRequest);
    // A join request is answered by the owner or an administrator, any other kind only by the user
    // it was sent to.
    if (joinRequest ? (!gate.member || gate.member->role < kAdmin) : found->app.toUser != userID)
        return noPermission();
    // The one who enters the group is the sender of a join request, but the receiver of an
    // invitation.
    const QString joiner = joinRequest ? fromUser : userID;
    // Somebody who has got in another way meanwhile, or whose account is gone, is not admitted;
    // the application is still marked as accepted and the call succeeds.
    const bool admits =
        accept && !m_ctx.store().member(groupID, joiner) && m_ctx.store().userExists(joiner);
    // A full group keeps the application pending, so it can be accepted once there is room.
    if (admits && !hasRoomFor(groupID, 1))
        return makeResult(ChatText::kGroupFullCode, ChatText::kGroupFull);

    m_ctx.store().transaction([&] {
        // Settling the application and admitting the user share a transaction, so they belong
        // together as one change.
        found->app.handleStatus = toInt(GroupApplicationHandleStatus::kHandled);
        found->app.handleResult = toInt(accept ? GroupApplicationHandleResult::kAccepted
                                               : GroupApplicationHandleResult::kRefused);
        m_ctx.store().updateGroupApp(*found);
        if (admits)
            admitMembers(*gate.group, joiner, {NewGroupMember{joiner, kMember}},
                         toInt(GroupTipsType::kJoin));
    });
    return {};
}

// ---- topics ----------------------------------------------------------------------------------

ChatValueResult<QList<TopicInfoResult>> GroupOps::getTopicInfoList(const QString& userID,
                                                                   const QString& groupID,
                                                                   const QList<QString>& topicIDs) {
    using Result = ChatValueResult<QList<TopicInfoResult>>;
    const GroupGate gate = m_ctx.gateGroup(groupID, userID);
    if (!gate.ok()) return Result::failure(gate.result);
    QList<TopicInfoResult> results;
    for (const QString& raw : topicIDs) {
        // Clients may send the ID with or without the group prefix; the answer carries it without.
        const QString topicID = ChatContext::stripGroupPrefix(raw);
        TopicInfoResult r;
        TopicInfo info;
        info.topicID = topicID;
        // A topic has to belong to the group that was checked above, otherwise membership in one
        // group would open the topics of another. A wrong ID spoils only its own entry.
        if (!ChatContext::isTopicID(topicID) || ChatContext::parentGroupID(topicID) != groupID) {
            r.errorCode = ChatCode::kInvalidArgument;
            r.errorMessage = ChatCode::defaultDesc(ChatCode::kInvalidArgument);
        } else {
            // The name is not stored but cut from the ID: it is whatever follows the first topic
            // marker.
            info.topicName = topicID.mid(topicID.indexOf(kTopicMarker) + kTopicMarker.size());
            // The draft is the reader's own, looked up by user and topic.
            info.draftText = m_ctx.store().topicDraft(userID, topicID);
        }
        r.topicInfo = info;
        results.append(r);
    }
    return Result::success(results);
}

ChatResult GroupOps::setTopicInfo(const QString& userID, const QString& groupID,
                                  const TopicInfo& topic) {
    const GroupGate gate = m_ctx.gateGroup(groupID, userID);
    if (!gate.ok()) return gate.result;
    const QString topicID = ChatContext::stripGroupPrefix(topic.topicID);
    // The membership check covered `groupID` only, so the topic must be one of that group.
    if (!ChatContext::isTopicID(topicID) || ChatContext::parentGroupID(topicID) != groupID)
        return makeResult(ChatCode::kInvalidArgument);
    // Topics are a Community group's alone, as sending to one has it: no drafts elsewhere.
    if (gate.group->groupType != GroupTypeName::kCommunity)
        return makeResult(ChatCode::kGroupNotFound, ChatText::kGroupNotFound);
    // Drafts may be twelve times as long as a group text, 12288 bytes.
    if (!fits(topic.draftText, kMaxGroupTextBytes * 12)) return makeResult(ChatCode::kTooLarge);
    // An absent draft leaves the stored one alone, while an empty one is passed on to the store.
    // No other field of `topic` is saved.
    if (topic.draftText) m_ctx.store().setTopicDraft(userID, topicID, *topic.draftText);
    return {};
}

}  // namespace lumora::server
