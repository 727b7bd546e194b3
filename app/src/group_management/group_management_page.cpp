/*
 * Builds a group's management page from a shared profile model: the entry to the administrators
 * page, the mute-all switch and the list of muted members. The page keeps no copy of the member
 * data; render rebuilds the whole content from the model, at first, on each of its changed signals
 * and once the server time arrives. That time is needed to tell running mutes from expired ones.
 * User actions go to the model as requests and show up here through its next changed signal.
 */
#include "src/group_management/group_management_page.h"

#include "business_logic/kui_group_profile_model.h"
#include "chat_client.h"
#include "data_services/kit_chat_client.h"
#include "src/contact/neighbour_page_routing.h"
#include "src/group_add_admin_selection/group_add_admin_selection_page.h"
#include "src/group_member_list/group_member_loading.h"
#include "src/group_member_list/group_page_parts.h"
#include "src/group_set_manager/group_set_manager_page.h"
#include "src/widgets/app_style.h"
#include "src/widgets/page_app_bar.h"
#include "src/widgets/switch_button.h"
#include "src/widgets/tap_area.h"
#include "ui/widgets/avatar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// The whole row reacts to a tap, since the plus sign and the text are wrapped together in one
// TapArea.
QWidget* addRowManagement(const QString& text, const QString& objectName,
                          std::function<void()> onTap) {
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(16, 14, 16, 14);
    auto* plus = new QLabel(QStringLiteral("+"), content);
    AppStyle::setFont(plus, 20, QFont::Bold);
    plus->setStyleSheet(QStringLiteral("color: %1;").arg(AppStyle::css(AppStyle::primary())));
    row->addWidget(plus);
    auto* label = new QLabel(text, content);
    AppStyle::setFont(label, 16);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(AppStyle::css(AppStyle::primary())));
    row->addWidget(label, 1);
    auto* tap = new TapArea(content, std::move(onTap));
    tap->setObjectName(objectName);
    tap->setCursor(Qt::PointingHandCursor);
    return tap;
}

}  // namespace

GroupManagementPage::GroupManagementPage(KUIGroupProfileModel* model, QWidget* parent)
    : QWidget(parent), m_model(model) {
    QVBoxLayout* layout =
        NeighbourPageRouting::cardPage(this, QStringLiteral("groupManagementPage"));
    layout->addWidget(NeighbourPageRouting::pageBar(this, kTitle));
    layout->addWidget(GroupPageParts::scrollBody(this, &m_body), 1);
    if (m_model) connect(m_model, &KUIGroupProfileModel::changed, this, [this]() { render(); });
    // This first pass draws the page before the server time is known, so it lists no muted members
    // yet; getServerTime draws it again with them.
    render();
    getServerTime();
}

// Waits for the chat service's clock, stores the reading and redraws. The reading is a snapshot
// that stays as it is until this runs again.
QCoro::Task<> GroupManagementPage::getServerTime() {
    QPointer<GroupManagementPage> self(this);
    const ChatValueResult<qint64> now = co_await kitChatClient().getServerTime();
    // The page may have been closed during the wait, and its members must not be touched then.
    if (!self) co_return;
    m_serverTime = now.data;
    render();
}

QList<QString> GroupManagementPage::mutedMemberIDs() const {
    QList<QString> ids;
    if (!m_model || !m_serverTime) return ids;
    for (const GroupMemberInfo& member : m_model->groupMemberList()) {
        // A mute runs while its end lies strictly after the server time: with a time of 900, an
        // end of 1000 counts as muted and an end of 900 does not. A missing end is taken as 0,
        // hence not muted.
        if (member.muteUntil.value_or(0) > *m_serverTime) ids.append(member.userID);
    }
    return ids;
}

void GroupManagementPage::openSetManager() {
    if (!m_model) return;
    NeighbourPageRouting::pushPage(
        this, [this]() -> QWidget* { return new GroupSetManagerPage(m_model); },
        QStringLiteral("/groupSetManager"));
}

// Opens the picker with the members who can still be muted: plain members without a running mute,
// so owner and administrators are left out. The candidates are fixed at this moment; later changes
// to the model do not alter the opened picker.
void GroupManagementPage::openAddMute() {
    if (!m_model) return;
    const QList<QString> muted = mutedMemberIDs();
    QList<std::optional<GroupMemberInfo>> offered;
    for (const GroupMemberInfo& member : m_model->groupMemberList()) {
        if (member.role.value_or(0) == GroupPageParts::kRoleMember &&
            !muted.contains(member.userID))
            offered.append(member);
    }
    // The picker's callback runs long after this method has returned, so it holds the model and
    // the page through QPointers instead of using this.
    QPointer<KUIGroupProfileModel> model = m_model;
    QPointer<GroupManagementPage> self(this);
    const auto build = [offered, model, self]() -> QWidget* {
        return new GroupAddAdminSelectionPage(
            offered, QStringLiteral("设置禁言"),
            [model, self](QWidget*, const QList<GroupMemberInfo>& chosen) {
                if (!model) return;
                // If this page is gone, the mute is still requested, only without a server time.
                const std::optional<qint64> now = self ? self->serverTime() : std::nullopt;
                for (const GroupMemberInfo& member : chosen)
                    model->muteGroupMember(member.userID, true, now);
            });
    };
    NeighbourPageRouting::pushPage(this, build, QStringLiteral("/groupAddMute"));
}

void GroupManagementPage::render() {
    // Gives a new column and updates m_content, which the code below uses as a parent, so this has
    // to come first.
    QVBoxLayout* column = GroupPageParts::renewContent(m_body, &m_content);
    auto* manager = new QWidget;
    auto* managerRow = new QHBoxLayout(manager);
    managerRow->setContentsMargins(16, 14, 16, 14);
    auto* managerTitle = new QLabel(QStringLiteral("设置管理员"), manager);
    AppStyle::setFont(managerTitle, 16);
    managerRow->addWidget(managerTitle, 1);
    managerRow->addWidget(GroupPageParts::greyLabel(QStringLiteral("›"), 20));
    auto* managerTap = new TapArea(manager, [this]() { openSetManager(); });
    managerTap->setObjectName(QStringLiteral("groupSetManagerTile"));
    managerTap->setCursor(Qt::PointingHandCursor);
    column->addWidget(managerTap);
    column->addWidget(GroupPageParts::divider(16));

    // A missing model, missing group info or an unset flag each count as not muted.
    const bool allMuted =
        m_model && m_model->groupInfo() && m_model->groupInfo()->isAllMuted.value_or(false);
    auto* muteAll = new QWidget(m_content);
    auto* muteRow = new QHBoxLayout(muteAll);
    muteRow->setContentsMargins(16, 10, 16, 10);
    auto* muteTitle = new QLabel(QStringLiteral("全员禁言"), muteAll);
    AppStyle::setFont(muteTitle, 16);
    muteRow->addWidget(muteTitle, 1);
    auto* toggle = new SwitchButton(muteAll);
    toggle->setObjectName(QStringLiteral("groupMuteAllSwitch"));
    toggle->setActiveColor(AppStyle::primary());
    toggle->setChecked(allMuted);
    QPointer<KUIGroupProfileModel> model = m_model;
    // The handler only passes the wish to the model; the switch's checked state is set from the
    // model's flag whenever the page is redrawn.
    connect(toggle, &SwitchButton::toggleRequested, this, [model](bool on) {
        if (model) model->setMuteAll(on);
    });
    muteRow->addWidget(toggle);
    column->addWidget(muteAll);
    QLabel* note = GroupPageParts::greyLabel(kNote, 12);
    note->setContentsMargins(16, 4, 16, 12);
    note->setWordWrap(true);
    column->addWidget(note);

    // While everyone is muted, single mutes are hidden together with the row that adds them.
    if (!allMuted) {
        column->addWidget(addRowManagement(QStringLiteral("添加需要禁言的群成员"),
                                           QStringLiteral("groupAddMuteTile"),
                                           [this]() { openAddMute(); }));
        // Worked out once before the loop, as each call walks the full member list.
        const QList<QString> muted = mutedMemberIDs();
        for (const GroupMemberInfo& member :
             m_model ? m_model->groupMemberList() : QList<GroupMemberInfo>()) {
            if (!muted.contains(member.userID)) continue;
            // Copied for the handler, which outlives the loop and its member reference.
            const QString userID = member.userID;
            const GroupPageParts::MemberRowParts parts = GroupPageParts::adminListRow(
                member, QStringLiteral("groupMutedRow"), QStringLiteral("groupMutedLift"),
                [this, userID]() {
                    // Reads m_serverTime when tapped, not when the row was built.
                    if (m_model) m_model->muteGroupMember(userID, false, m_serverTime);
                });
            QWidget* row = GroupPageParts::memberRow(parts);
            column->addWidget(row);
        }
    }
    // Takes up the spare height, so the rows stay together at the top.
    column->addStretch(1);
    // Qt keeps a child hidden when it is added to a parent that is already visible, so the new
    // content has to be shown explicitly.
    m_content->show();
}
