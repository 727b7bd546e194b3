#pragma once

#include "records/group_records.h"

#include <QList>

#include <optional>

// Orders a group's members for display: the owner, then administrators, then everybody else;
// within each rank the longest-standing member first.
class GroupMemberSorter {
public:
    static constexpr int kRoleOwner = 400;
    static constexpr int kRoleAdmin = 300;

    // A new list; `members` is not changed. `newOwner` (who must have the owner role, else
    // std::invalid_argument "New owner must have role=owner") takes the place of a missing owner
    // and is then listed once; when the list has an owner already it changes nothing.
    static QList<GroupMemberInfo> sortGroupMember(
        const QList<GroupMemberInfo>& members, const std::optional<GroupMemberInfo>& newOwner = {});
};
