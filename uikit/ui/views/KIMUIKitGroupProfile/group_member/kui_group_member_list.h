#pragma once

#include "base_widgets/kim_uikit_state.h"
#include "records/group_records.h"

#include <QPointer>
#include <QString>

#include <functional>

class GroupProfileMemberList;
class KUIGroupProfileModel;

// The members of the profile page's group: the search field over the member list; members the
// user may remove can be swiped to "删除" on phones. A search keeps the members whose display
// name or user ID holds the text.
class GroupProfileMemberListPage : public KIMUIKitState {
    Q_OBJECT
public:
    explicit GroupProfileMemberListPage(
        KUIGroupProfileModel* model, std::function<void(const GroupMemberInfo&)> onTapMember = {},
        QWidget* parent = nullptr);

    GroupProfileMemberList* memberList() const { return m_list; }
    const QString& searchText() const { return m_searchText; }
    void setSearchText(const QString& text);

protected:
    void kuiBuild(const KUIKitBuildValue& value) override;

private:
    // Removes the one member from the group without waiting for the answer; the list follows
    // the group's member events.
    void kickedOffMember(const QString& userID);
    void refresh();

    QPointer<KUIGroupProfileModel> m_model;
    QString m_searchText;
    GroupProfileMemberList* m_list;
};
