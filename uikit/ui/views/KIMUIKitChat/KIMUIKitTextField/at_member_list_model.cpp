/*
 * Serves a flat list of group members to item views, with one active row and, when checkable, a
 * set of checked user IDs. Checks are kept by user ID and not by row, so they survive a new member
 * list. The active row is only a number, which the caller has to set again after changing the
 * members.
 */
#include "ui/views/KIMUIKitChat/KIMUIKitTextField/at_member_list_model.h"

#include "chat_client.h"
#include "ui/views/KIMUIKitChat/KIMUIKitTextField/kim_uikit_text_field.h"

void AtMemberListModel::setMembers(const QList<GroupMemberInfo>& members) {
    beginResetModel();
    m_members = members;
    endResetModel();
}

void AtMemberListModel::setActiveIndex(int index) {
    if (index == m_active) return;
    const int old = m_active;
    m_active = index;
    // Both the row that loses the highlight and the one that gets it are redrawn. From -1 to 1
    // only row 1 is announced, as -1 is no row.
    for (int row : {old, index}) {
        if (row >= 0 && row < m_members.size()) {
            Q_EMIT dataChanged(this->index(row), this->index(row), {ActiveRole});
        }
    }
}

// Tells the views but does not emit checkedChanged, so a listener may call this in reply without
// going round in circles.
void AtMemberListModel::setChecked(const QList<QString>& userIDs) {
    m_checked = userIDs;
    if (!m_members.isEmpty()) {
        Q_EMIT dataChanged(index(0), index(static_cast<int>(m_members.size()) - 1),
                           {Qt::CheckStateRole});
    }
}

int AtMemberListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_members.size());
}

QVariant AtMemberListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_members.size()) return {};
    const GroupMemberInfo& member = m_members.at(index.row());
    switch (role) {
        case Qt::DisplayRole: {
            QString name = KIMUIKitInputTextField::getShowName(member);
            // The entry for everyone shows how many members it stands for, without counting
            // itself: 13 rows give "(12)".
            if (member.userID == ChatClient::kAtAllUserID && !m_checkable) {
                name += QStringLiteral("(%1)").arg(m_members.size() - 1);
            }
            return name;
        }
        case FaceUrlRole:
            return member.faceUrl.value_or(QString());
        case RoleRole:
            return member.role.value_or(0);
        case ActiveRole:
            return index.row() == m_active;
        case MemberRole:
            return index.row();
        case Qt::CheckStateRole:
            // An invalid value makes the view draw no check box.
            if (!m_checkable) return {};
            return m_checked.contains(member.userID) ? Qt::Checked : Qt::Unchecked;
        default:
            return {};
    }
}

Qt::ItemFlags AtMemberListModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = QAbstractListModel::flags(index);
    if (m_checkable) f |= Qt::ItemIsUserCheckable;
    return f;
}

bool AtMemberListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!m_checkable || role != Qt::CheckStateRole || !index.isValid()) return false;
    const QString id = m_members.at(index.row()).userID;
    const bool on = value.toInt() == Qt::Checked;
    // Appended once and at the end: checking A and B, then unchecking and checking A again, gives
    // B, A.
    if (on && !m_checked.contains(id)) m_checked.append(id);
    if (!on) m_checked.removeAll(id);
    Q_EMIT dataChanged(index, index, {Qt::CheckStateRole});
    Q_EMIT checkedChanged();
    return true;
}
