#pragma once

#include "base_widgets/kim_uikit_state.h"
#include "records/group_records.h"

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

class GroupMemberSearchTextField;
class GroupProfileMemberList;

// The phone member picker "选择提醒人": the group's member list (owner and administrators first,
// the others by letter, "所有人" in front where the group type allows it) with a search field and
// multiple choice, laid over the whole window. It reports the chosen members ("确定", or at once
// when "所有人" is ticked) or no result (the back arrow), then goes away.
class AtText : public KIMUIKitState {
    Q_OBJECT
public:
    static constexpr int kSearchCount = 20;
    static constexpr qint64 kSearchDebounceMs = 300;

    AtText(QString groupID, std::optional<GroupInfo> groupInfo, QList<GroupMemberInfo> memberList,
           bool canAtAll, QString groupType, QWidget* parent = nullptr);

    // What the list shows now (without the user; the "所有人" row is the list's own).
    const QList<GroupMemberInfo>& shownList() const { return m_shown; }
    GroupProfileMemberList* memberList() const { return m_list; }
    GroupMemberSearchTextField* searchField() const { return m_search; }
    const QList<GroupMemberInfo>& chosenMembers() const { return m_chosen; }
    // Runs the member search for `text` (an empty text restores the full list).
    QCoro::Task<> handleSearchGroupMembers(QString text);

Q_SIGNALS:
    void finished(std::optional<QList<GroupMemberInfo>> chosen);

protected:
    void kuiBuild(const KUIKitBuildValue& value) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void showList(QList<GroupMemberInfo> list);
    void submit();
    void close(std::optional<QList<GroupMemberInfo>> result);

    QString m_groupID;
    std::optional<GroupInfo> m_groupInfo;
    QList<GroupMemberInfo> m_fullList;
    bool m_canAtAll;
    QString m_groupType;
    QList<GroupMemberInfo> m_shown;
    QList<GroupMemberInfo> m_chosen;  // in the order chosen; kept by the list across searches
    QString m_searchText;
    GroupProfileMemberList* m_list = nullptr;
    GroupMemberSearchTextField* m_search = nullptr;
    bool m_closed = false;
};
