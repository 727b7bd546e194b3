/*
 * Shows the group's owner and admins from the group model and turns the user's actions into role
 * changes on that model. refresh rebuilds all rows from the model's member list, both on the
 * model's changed signal and on kuiBuild, so the page keeps no member data of its own. The action
 * row leads to openAddAdmin, while a swipe or the context menu leads to removeAdmin. Neither of
 * them edits the rows directly.
 */
#include "ui/views/KIMUIKitGroupProfile/widgets/group_profile_set_manager_page.h"

#include "business_logic/kui_group_profile_model.h"
#include "ui/utils/kui_kit_screen_utils.h"
#include "ui/views/KIMUIKitGroupProfile/widgets/group_member_row_list.h"
#include "ui/views/KIMUIKitGroupProfile/widgets/group_profile_add_admin.h"
#include "ui/widgets/kui_kit_wide_popup.h"
#include "ui/widgets/page_title_bar.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace {

bool desktopForm(const QWidget* w) {
    return KUIKitScreenUtils::getFormFactor(w) == DeviceType::Desktop;
}

}  // namespace

GroupProfileSetManagerPage::GroupProfileSetManagerPage(KUIGroupProfileModel* model, QWidget* parent)
    : KIMUIKitState(parent), m_model(model), m_list(nullptr) {
    setObjectName(QStringLiteral("groupProfileSetManagerPage"));
    const bool desktop = desktopForm(parent);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (!desktop) {
        auto* bar = new KUIKitPageTitleBar(kTitle, this);
        QPushButton* back = bar->setLeadingBack(QStringLiteral("setManagerBack"));
        connect(back, &QPushButton::clicked, this, &GroupProfileSetManagerPage::popRequested);
        column->addWidget(bar);
    }
    GroupMemberRowList::Options options;
    // In line on the desktop the list takes the height of its rows and does not scroll itself; the
    // fixed vertical size policy below keeps a surrounding layout from stretching the page beyond
    // its size hint.
    options.fitContent = desktop;
    m_list = new GroupMemberRowList(options, this);
    m_list->setObjectName(QStringLiteral("adminList"));
    column->addWidget(m_list, 1);
    if (desktop) setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    connect(m_list, &GroupMemberRowList::actionClicked, this, [this](const QString& action) {
        if (action == kAddAdminAction) openAddAdmin();
    });
    connect(m_list, &GroupMemberRowList::swipeAction, this,
            [this](const QString& userID) { removeAdmin(userID); });
    // The menu's callback may run after the page is gone, so it holds this guarded pointer instead
    // of relying on `this`.
    const QPointer<GroupProfileSetManagerPage> self(this);
    connect(m_list, &GroupMemberRowList::memberContextMenu, this,
            [this, self](const QString& userID, const QPoint& pos) {
                GroupMemberRowList::showRemoveMenu(this, pos, [self, userID]() {
                    if (self) self->removeAdmin(userID);
                });
            });
    // Without a model the page still works as a widget: refresh then shows the two headings and
    // the action row, with no members.
    if (m_model) {
        connect(m_model, &KUIGroupProfileModel::changed, this,
                &GroupProfileSetManagerPage::refresh);
    }
    refresh();
}

QString GroupProfileSetManagerPage::adminHeading(int adminCount) {
    return QStringLiteral("管理员 (") + QString::number(adminCount) + QStringLiteral("/10)");
}

QList<GroupMemberInfo> GroupProfileSetManagerPage::adminCandidates(
    const QList<GroupMemberInfo>& members) {
    QList<GroupMemberInfo> candidates;
    for (const GroupMemberInfo& member : members) {
        // A member without a role counts as ordinary here and is offered as a candidate, whereas
        // refresh reads a missing role as 0 and lists that member nowhere.
        if (member.role.value_or(200) == 200) candidates.append(member);
    }
    return candidates;
}

void GroupProfileSetManagerPage::kuiBuild(const KUIKitBuildValue&) {
    refresh();
}

void GroupProfileSetManagerPage::refresh() {
    const QList<GroupMemberInfo> members =
        m_model ? m_model->groupMemberList() : QList<GroupMemberInfo>{};
    // Owners and admins are collected first because the admin heading needs the count before the
    // admin rows are added. Roles 400, 300, 200, 300 give six rows: owner heading, one owner, "管理员
    // (2/10)", the action row and two admins.
    QList<GroupMemberRow> owners;
    QList<GroupMemberRow> admins;
    for (const GroupMemberInfo& member : members) {
        const int role = member.role.value_or(0);
        if (role == 400) owners.append(GroupMemberRow::memberRow(member));
        if (role == 300) admins.append(GroupMemberRow::memberRow(member, true));
    }
    QList<GroupMemberRow> rows;
    rows.append(GroupMemberRow::heading(kOwnerHeading));
    rows.append(owners);
    rows.append(GroupMemberRow::heading(adminHeading(int(admins.size()))));
    rows.append(GroupMemberRow::action(kAddAdminAction, kAddAdminText));
    rows.append(admins);
    m_list->setRows(std::move(rows));
}

void GroupProfileSetManagerPage::openAddAdmin() {
    if (!m_model) return;
    const QList<GroupMemberInfo> candidates = adminCandidates(m_model->groupMemberList());
    const QPointer<KUIGroupProfileModel> model(m_model);
    // Captures the model and not the page, so a choice can still be applied after the page is
    // closed; if the model is gone or nobody was chosen, nothing happens.
    auto onChoose = [model](QWidget*, const QList<GroupMemberInfo>& chosen) {
        if (!model || chosen.isEmpty()) return;
        // Started one after the other; each success shows on its own.
        for (const GroupMemberInfo& member : chosen) model->setMemberToAdmin(member.userID);
    };
    // Capturing `this` is enough for this function, since open calls it before returning.
    GroupProfileAddAdmin::open(this, candidates, kTitle, onChoose,
                               [this](QWidget* picker) { Q_EMIT pushRequested(picker); });
}

// `userID` is taken by value so that it lives in the coroutine frame; a reference could dangle
// once the coroutine is suspended.
QCoro::Task<> GroupProfileSetManagerPage::removeAdmin(QString userID) {
    if (!m_model) co_return;
    const QPointer<GroupProfileSetManagerPage> self(this);
    // GCC 12: named locals before co_await (see README, Contributing)
    auto task = m_model->setMemberToNormal(userID);
    const ChatResult result = co_await std::move(task);
    // The page may have been destroyed during the wait, so `self` is tested before any member is
    // used. A non-zero code ends here without a notice.
    if (!self || result.code != 0) co_return;
    KIMCallback notice;
    notice.type = KIMCallbackType::INFO;
    notice.infoText = kRemovedText;
    onKIMCallback(notice);
}
