#pragma once

#include "records/group_records.h"

#include <QList>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QLineEdit;

// The multiple-choice member picker of the administration pages: the offered members sorted
// owner, administrators, members, with friend remarks, searchable; "完成" hands the members chosen
// in tap order to the callback and closes the page, "取消" only closes it.
class GroupAddAdminSelectionPage : public QWidget {
    Q_OBJECT
public:
    using OnSelect = std::function<void(QWidget* context, const QList<GroupMemberInfo>& chosen)>;

    GroupAddAdminSelectionPage(const QList<std::optional<GroupMemberInfo>>& members, QString title,
                               OnSelect onSelect, QWidget* parent = nullptr);

    void onSearch(const QString& text);
    void toggle(const QString& userID);
    void submit();
    QCoro::Task<> enrichWithRemarks();

    const QList<GroupMemberInfo>& offered() const { return m_offered; }
    const QList<GroupMemberInfo>& shown() const { return m_shown; }
    const QList<GroupMemberInfo>& chosen() const { return m_chosen; }

private:
    void render();

    QList<GroupMemberInfo> m_offered;
    QList<GroupMemberInfo> m_shown;
    QList<GroupMemberInfo> m_chosen;
    OnSelect m_onSelect;
    QLineEdit* m_search = nullptr;
    QWidget* m_rows = nullptr;
};
