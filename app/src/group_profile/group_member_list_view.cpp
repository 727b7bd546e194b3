#include "src/group_profile/group_member_list_view.h"

#include "src/widgets/not_yet_page.h"

#include <QVBoxLayout>

GroupMemberListView::GroupMemberListView(const QString& groupID, const QString& userID,
                                         QWidget* parent)
    : QWidget(parent), m_groupID(groupID), m_userID(userID) {
    setObjectName(QStringLiteral("groupMemberCard"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new NotYetPage(QStringLiteral("群成员"), this));
}
