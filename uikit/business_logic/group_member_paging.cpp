#include "business_logic/group_member_paging.h"

#include <algorithm>

namespace GroupMemberPaging {

bool isLastPage(const QString& next, const QString& asked) {
    return next.isEmpty() || next == QStringLiteral("0") || next == asked;
}

void merge(QList<GroupMemberInfo>& members, const QList<GroupMemberInfo>& page) {
    for (const GroupMemberInfo& member : page) {
        const auto known =
            std::find_if(members.begin(), members.end(),
                         [&member](const GroupMemberInfo& m) { return m.userID == member.userID; });
        if (known != members.end()) {
            *known = member;
        } else {
            members.append(member);
        }
    }
}

}  // namespace GroupMemberPaging
