/*
 * Keeps a group's member list in memory, filled by a coroutine that fetches one page after another
 * and then edited in place as members join, leave or are muted. Each fetched page is merged into
 * the same list that the event methods search by userID, and its cursor is stored for the next
 * request. The object may be destroyed while a request is awaited, so both coroutines check a
 * QPointer before they go on.
 */
#include "kui_chat_group_members.h"

#include "business_logic/group_member_paging.h"
#include "business_logic/korvane_cloud_chat_log.h"
#include "data_services/services/group_services.h"

#include <QPointer>

#include <algorithm>
#include <exception>

KUIChatGroupMembers::KUIChatGroupMembers(GroupServices* groups, QObject* parent)
    : QObject(parent), m_groups(groups) {}

QCoro::Task<std::optional<int>> KUIChatGroupMembers::loadAll(QString groupID,
                                                             std::optional<QString> seq) {
    QPointer<KUIChatGroupMembers> self(this);
    Page page;
    page.next = seq;
    do {
        page = co_await loadPage(groupID, page.next);
        // The frame's own locals outlive the object, but another loadPage() call would use a
        // destroyed one.
        if (!self) co_return std::nullopt;
    } while (page.next.has_value() && !GroupMemberPaging::isLastPage(*page.next, page.asked));
    co_return page.refusedCode;
}

QCoro::Task<KUIChatGroupMembers::Page> KUIChatGroupMembers::loadPage(QString groupID,
                                                                     std::optional<QString> seq) {
    Page done;
    done.next = QString();
    if (m_groups == nullptr) co_return done;
    QPointer<KUIChatGroupMembers> self(this);
    try {
        // The list is emptied before the request goes out, so a refused first page leaves it
        // empty, while a refused later page keeps the members merged so far.
        if (GroupMemberPaging::isFirstPage(seq)) m_list.clear();
        const QString cursor = seq.value_or(m_nextSeq);
        done.asked = cursor;
        const ChatValueResult<GroupMemberPage> page =
            co_await m_groups->getGroupMemberList(MemberFilter::kAll, groupID, cursor);
        if (!self) co_return done;
        if (!page.ok() || !page.data.has_value()) {
            // A fresh Page has no next cursor, which is what ends the loop in loadAll().
            Page refused;
            refused.refusedCode = page.code;
            co_return refused;
        }
        GroupMemberPaging::merge(m_list, page.data->memberInfoList);
        m_nextSeq = page.data->nextSeq;
        done.next = page.data->nextSeq;
        co_return done;
    } catch (const std::exception& e) {
        // The await may throw after the object is gone, so the handlers touch no members; the
        // caller gets no refusal code.
        KorvaneCloudChatLog::i(QStringLiteral("loadGroupMemberList error: ") +
                               QString::fromUtf8(e.what()));
    } catch (...) {
        KorvaneCloudChatLog::i(QStringLiteral("loadGroupMemberList error"));
    }
    co_return done;
}

void KUIChatGroupMembers::addJoined(const QList<GroupMemberInfo>& members) {
    for (const GroupMemberInfo& joined : members) {
        if (joined.userID.isEmpty()) continue;
        // The search covers members appended earlier in this loop, so a userID repeated in the
        // input is added once.
        const bool known = std::any_of(
            m_list.cbegin(), m_list.cend(),
            [&](const GroupMemberInfo& member) { return member.userID == joined.userID; });
        if (known) continue;
        GroupMemberInfo member;
        member.userID = joined.userID;
        member.nickName = joined.nickName;
        member.nameCard = joined.nameCard;
        member.friendRemark = joined.friendRemark;
        member.faceUrl = joined.faceUrl;
        member.onlineDevices = joined.onlineDevices;
        m_list.append(member);
    }
}

void KUIChatGroupMembers::removeLeft(const QList<GroupMemberInfo>& members) {
    m_list.removeIf([&](const GroupMemberInfo& member) {
        return std::any_of(members.cbegin(), members.cend(), [&](const GroupMemberInfo& left) {
            return left.userID == member.userID;
        });
    });
}

QList<GroupMemberInfo> KUIChatGroupMembers::applyMuteTimes(
    const QList<GroupMemberChangeInfo>& changes, qint64 nowSecs) {
    QList<GroupMemberInfo> changed;
    for (const GroupMemberChangeInfo& change : changes) {
        if (change.userID.isEmpty() || !change.muteTime.has_value()) continue;
        const auto member =
            std::find_if(m_list.begin(), m_list.end(),
                         [&](const GroupMemberInfo& m) { return m.userID == change.userID; });
        if (member == m_list.end()) continue;
        const qint64 muteTime = *change.muteTime;
        if (muteTime == 0) {
            member->muteUntil = 0;
        } else if (muteTime <= 1000000000LL) {
            // With nowSecs 1700000000, a mute time of 600 gives 1700000600, while 1700003600 is
            // above the limit and is stored unchanged.
            member->muteUntil = nowSecs + muteTime;
        } else {
            member->muteUntil = muteTime;
        }
        // A copy is taken per record, so a member named twice appears twice, each with its mute
        // end at that point.
        changed.append(*member);
    }
    return changed;
}
