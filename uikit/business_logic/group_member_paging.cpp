/*
 * Recognises the ends of a paged member list by its sequence marks and merges pages into one list,
 * keyed by userID.
 */
#include "business_logic/group_member_paging.h"

#include <QHash>

namespace GroupMemberPaging {

bool isFirstPage(const std::optional<QString>& seq) {
    return !seq || seq->isEmpty() || *seq == kFirstSeq;
}

bool isLastPage(const QString& next, const QString& asked) {
    // A mark equal to the one asked for also ends the paging, or the same page would be requested
    // forever.
    return isFirstPage(next) || next == asked;
}

void merge(QList<GroupMemberInfo>& members, const QList<GroupMemberInfo>& page) {
    // Indexed once: a large group's pages would otherwise search the whole list per member.
    QHash<QString, qsizetype> at;
    at.reserve(members.size() + page.size());
    for (qsizetype i = 0; i < members.size(); ++i) {
        if (!at.contains(members.at(i).userID)) at.insert(members.at(i).userID, i);
    }
    for (const GroupMemberInfo& member : page) {
        const auto known = at.constFind(member.userID);
        if (known != at.cend()) {
            // Newer data replaces the old entry in place, so the list order stays.
            members[*known] = member;
        } else {
            at.insert(member.userID, members.size());
            members.append(member);
        }
    }
}

}  // namespace GroupMemberPaging
