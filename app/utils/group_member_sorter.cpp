/*
 * Builds the display order on a copy of the member list: fills in a missing owner if one is given,
 * then sorts by rank and join time.
 */
#include "group_member_sorter.h"

#include <algorithm>
#include <stdexcept>

namespace {

// Lower comes first. A missing role counts as 0 and so ranks with the ordinary members.
int rank(const GroupMemberInfo& member) {
    const int role = member.role.value_or(0);
    if (role == GroupMemberSorter::kRoleOwner) return 0;
    if (role == GroupMemberSorter::kRoleAdmin) return 1;
    return 2;
}

}  // namespace

QList<GroupMemberInfo> GroupMemberSorter::sortGroupMember(
    const QList<GroupMemberInfo>& members, const std::optional<GroupMemberInfo>& newOwner) {
    QList<GroupMemberInfo> sorted = members;
    if (newOwner) {
        if (newOwner->role.value_or(0) != kRoleOwner) {
            throw std::invalid_argument("New owner must have role=owner");
        }
        const bool hasOwner = std::any_of(sorted.cbegin(), sorted.cend(), [](const auto& m) {
            return m.role.value_or(0) == kRoleOwner;
        });
        if (!hasOwner) {
            // The new owner may still be listed under an earlier role; that entry goes first, or
            // the same userID would appear twice.
            sorted.removeIf([&](const GroupMemberInfo& m) { return m.userID == newOwner->userID; });
            sorted.append(*newOwner);
        }
    }
    // Stable, so members equal in rank and join time keep their given order; a missing join time
    // counts as 0.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const GroupMemberInfo& a, const GroupMemberInfo& b) {
                         const int rankA = rank(a);
                         const int rankB = rank(b);
                         if (rankA != rankB) return rankA < rankB;
                         return a.joinTime.value_or(0) < b.joinTime.value_or(0);
                     });
    return sorted;
}
