/*
 * Shows a group's owners and admins and lets the user add or remove admins. The rows are rebuilt
 * from the model's member list at construction and again on each changed signal; the page holds no
 * member list of its own. Adding runs from the tile through openAddAdmin and the selection page to
 * promote, which calls the model for one user after another. Removing calls the model straight
 * from the row.
 */
#include "src/group_set_manager/group_set_manager_page.h"

#include "business_logic/kui_group_profile_model.h"
#include "src/contact/neighbour_page_routing.h"
#include "src/group_add_admin_selection/group_add_admin_selection_page.h"
#include "src/group_member_list/group_member_loading.h"
#include "src/group_member_list/group_page_parts.h"
#include "src/widgets/app_style.h"
#include "src/widgets/page_app_bar.h"
#include "src/widgets/tap_area.h"
#include "ui/widgets/avatar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

GroupSetManagerPage::GroupSetManagerPage(KUIGroupProfileModel* model, QWidget* parent)
    : QWidget(parent), m_model(model) {
    QVBoxLayout* layout =
        NeighbourPageRouting::cardPage(this, QStringLiteral("groupSetManagerPage"));
    layout->addWidget(NeighbourPageRouting::pageBar(this, kTitle));
    // Has to come before render(), which passes m_body on to renewContent. The stretch of 1 gives
    // the body the height left under the bar.
    layout->addWidget(GroupPageParts::scrollBody(this, &m_body), 1);
    // With this page as context, Qt drops the connection when the page is destroyed, so the lambda
    // cannot run on a dead page. The signal covers later changes only, hence the direct render()
    // below.
    if (m_model) connect(m_model, &KUIGroupProfileModel::changed, this, [this]() { render(); });
    render();
}

// The list is taken by value because the caller's own is gone before the last request ends. After
// the first suspension the page may be gone too, so the loop uses only local copies, never
// m_model.
QCoro::Task<> GroupSetManagerPage::promote(QList<QString> userIDs) {
    QPointer<KUIGroupProfileModel> model = m_model;
    for (const QString& userID : userIDs) {
        // Tested anew for each user, since the model can be destroyed during the wait; the
        // remaining users are then skipped.
        if (!model) co_return;
        co_await model->setMemberToAdmin(userID);
    }
}

void GroupSetManagerPage::openAddAdmin() {
    if (!m_model) return;
    // A snapshot taken at the tap: role changes made while the selection page is open do not alter
    // what it offers.
    QList<std::optional<GroupMemberInfo>> offered;
    for (const GroupMemberInfo& member : m_model->groupMemberList()) {
        if (member.role.value_or(0) == GroupPageParts::kRoleMember) offered.append(member);
    }
    // The selection callback runs later, when this page may already be destroyed; the guarded
    // pointer then reads as null and nothing is promoted.
    QPointer<GroupSetManagerPage> self(this);
    const auto build = [offered, self]() -> QWidget* {
        return new GroupAddAdminSelectionPage(
            offered, kTitle, [self](QWidget*, const QList<GroupMemberInfo>& chosen) {
                if (!self || chosen.isEmpty()) return;
                QList<QString> ids;
                for (const GroupMemberInfo& member : chosen) ids.append(member.userID);
                // The task is not awaited: a QCoro task starts at once and runs on after its
                // handle is dropped.
                self->promote(ids);
            });
    };
    NeighbourPageRouting::pushPage(this, build, QStringLiteral("/groupAddAdmin"));
}

// Without a model both lists stay empty, and the two headings and the add tile still appear, with
// a count of 0.
void GroupSetManagerPage::render() {
    QVBoxLayout* column = GroupPageParts::renewContent(m_body, &m_content);
    QList<GroupMemberInfo> owners;
    QList<GroupMemberInfo> admins;
    if (m_model) {
        for (const GroupMemberInfo& member : m_model->groupMemberList()) {
            const int role = member.role.value_or(0);
            if (role == GroupPageParts::kRoleOwner) owners.append(member);
            if (role == GroupPageParts::kRoleAdmin) admins.append(member);
        }
    }
    auto memberRow = [this](const GroupMemberInfo& member, bool removable, bool divider) {
        // Copied because the remove handler runs long after the member reference has ended.
        const QString userID = member.userID;
        GroupPageParts::MemberRowParts parts =
            removable ? GroupPageParts::adminListRow(member, QStringLiteral("groupAdminRow"),
                                                     QStringLiteral("groupAdminRemove"),
                                                     [this, userID]() {
                                                         if (m_model)
                                                             m_model->setMemberToNormal(userID);
                                                     })
                      : GroupPageParts::adminListRow(member, QStringLiteral("groupOwnerRow"));
        if (divider) parts.dividerIndent = 16;
        return GroupPageParts::memberRow(parts);
    };
    column->addWidget(GroupPageParts::sectionLabel(QStringLiteral("群主"),
                                                   QStringLiteral("groupSetManagerSection")));
    // A divider goes only between rows: with three owners, rows 0 and 1 get one, and row 2 does
    // not, since 3 < 3 is false.
    for (qsizetype i = 0; i < owners.size(); ++i)
        column->addWidget(memberRow(owners.at(i), false, i + 1 < owners.size()));
    column->addWidget(
        GroupPageParts::sectionLabel(QStringLiteral("管理员 (%1/10)").arg(admins.size()),
                                     QStringLiteral("groupSetManagerSection")));
    auto* addContent = new QWidget;
    auto* addOuter = new QVBoxLayout(addContent);
    addOuter->setContentsMargins(0, 0, 0, 0);
    addOuter->setSpacing(0);
    auto* addRow = new QHBoxLayout;
    addRow->setContentsMargins(16, 14, 16, 14);
    auto* plus = new QLabel(QStringLiteral("+  添加管理员"), addContent);
    AppStyle::setFont(plus, 16);
    plus->setStyleSheet(QStringLiteral("color: %1;").arg(AppStyle::css(AppStyle::primary())));
    addRow->addWidget(plus, 1);
    addOuter->addLayout(addRow);
    // Parts the tile from the first admin row, so it is left out when there is none. It sits in
    // the outer layout, clear of the inner row's margins.
    if (!admins.isEmpty()) addOuter->addWidget(GroupPageParts::divider(16));
    auto* addTap = new TapArea(addContent, [this]() { openAddAdmin(); });
    addTap->setObjectName(QStringLiteral("groupAddAdminTile"));
    addTap->setCursor(Qt::PointingHandCursor);
    column->addWidget(addTap);
    for (qsizetype i = 0; i < admins.size(); ++i)
        column->addWidget(memberRow(admins.at(i), true, i + 1 < admins.size()));
    // Takes up the spare height, so a short list stays at the top.
    column->addStretch(1);
    // On a rebuild the page may already be on screen, and Qt does not by itself show a child
    // created under a visible parent.
    m_content->show();
}
