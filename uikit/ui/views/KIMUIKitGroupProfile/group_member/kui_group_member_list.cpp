/*
 * Shows the members of the model's group under a search field and filters them by display name or
 * user ID. The model's change signal and a new search text both lead to refresh(), which rebuilds
 * the shown list from the model's current members. A removal only goes to the model; the row stays
 * until the model has dropped the member and reports a change.
 */
#include "ui/views/KIMUIKitGroupProfile/group_member/kui_group_member_list.h"

#include "business_logic/kui_group_profile_model.h"
#include "ui/views/KIMUIKitGroupProfile/widgets/kim_ui_group_member_search.h"
#include "ui/widgets/az_list_entry.h"
#include "ui/widgets/group_member_list.h"

#include <QVBoxLayout>

GroupProfileMemberListPage::GroupProfileMemberListPage(
    KUIGroupProfileModel* model, std::function<void(const GroupMemberInfo&)> onTapMember,
    QWidget* parent)
    : KIMUIKitState(parent), m_model(model), m_list(nullptr) {
    setObjectName(QStringLiteral("groupProfileMemberListPage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // The callbacks below hold a guarded pointer, so one that runs after the page is gone does
    // nothing.
    const QPointer<GroupProfileMemberListPage> self(this);
    GroupProfileMemberList::Options options;
    // Read once while the page is built; refresh() does not ask again.
    options.canSlideDelete = m_model && m_model->canKickOffMember();
    options.removeMember = [self](const QString& userID) {
        if (self) self->kickedOffMember(userID);
    };
    if (onTapMember) {
        options.onTapMemberItem = [onTapMember](const GroupMemberInfo& member, std::optional<int>) {
            onTapMember(member);
        };
    }
    options.customTopArea = new GroupMemberSearchTextField([self](const QString& text) {
        if (self) self->setSearchText(text);
    });
    m_list = new GroupProfileMemberList({}, {}, options, this);
    column->addWidget(m_list);
    if (m_model) {
        connect(m_model, &KUIGroupProfileModel::changed, this,
                &GroupProfileMemberListPage::refresh);
    }
    refresh();
}

void GroupProfileMemberListPage::setSearchText(const QString& text) {
    // A text of blanks only becomes empty, which shows every member again.
    m_searchText = text.trimmed();
    refresh();
}

void GroupProfileMemberListPage::kuiBuild(const KUIKitBuildValue&) {}

void GroupProfileMemberListPage::refresh() {
    QList<GroupMemberInfo> shown;
    if (m_model) {
        for (const GroupMemberInfo& member : m_model->groupMemberList()) {
            if (m_searchText.isEmpty() ||
                groupMemberShowName(member).contains(m_searchText, Qt::CaseInsensitive) ||
                member.userID.contains(m_searchText, Qt::CaseInsensitive)) {
                shown.append(member);
            }
        }
    }
    // If the model is gone, nothing was collected and the list is emptied.
    m_list->setMemberList(std::move(shown));
}

void GroupProfileMemberListPage::kickedOffMember(const QString& userID) {
    if (m_model) m_model->kickOffMember({userID});
}
