#pragma once

#include <QString>
#include <QWidget>

// The card of one group member.
class GroupMemberListView : public QWidget {
    Q_OBJECT
public:
    GroupMemberListView(const QString& groupID, const QString& userID, QWidget* parent = nullptr);

    QString groupID() const { return m_groupID; }
    QString userID() const { return m_userID; }

private:
    QString m_groupID;
    QString m_userID;
};
