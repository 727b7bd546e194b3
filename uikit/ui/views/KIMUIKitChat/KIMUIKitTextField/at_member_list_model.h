/*
 * Declares the list model behind the @ member lists: the owner sets members, active row and
 * checks, views read them through roles, and a user's check comes back through setData and
 * checkedChanged.
 */
#pragma once

#include "records/group_records.h"

#include <QAbstractListModel>
#include <QList>

// The members offered by the @ lists, one row each.
class AtMemberListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { MemberRole = Qt::UserRole + 1, FaceUrlRole, RoleRole, ActiveRole, CheckedRole };

    using QAbstractListModel::QAbstractListModel;

    void setMembers(const QList<GroupMemberInfo>& members);
    const QList<GroupMemberInfo>& members() const { return m_members; }
    void setActiveIndex(int index);
    // Sends no signal, so set it before a view reads the rows.
    void setCheckable(bool checkable) { m_checkable = checkable; }
    void setChecked(const QList<QString>& userIDs);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    // Checked user IDs in the order they were checked.
    const QList<QString>& checkedUserIDs() const { return m_checked; }

Q_SIGNALS:
    void checkedChanged();

private:
    QList<GroupMemberInfo> m_members;
    QList<QString> m_checked;
    // No active row.
    int m_active = -1;
    bool m_checkable = false;
};
