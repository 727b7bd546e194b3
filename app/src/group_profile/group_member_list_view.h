#pragma once

#include <QString>
#include <QWidget>

class UserProfile;

// The card of one group member: the member's profile with the name card in that group.
class GroupMemberListView : public QWidget {
    Q_OBJECT
public:
    GroupMemberListView(const QString& groupID, const QString& userID, QWidget* parent = nullptr);

    QString groupID() const { return m_groupID; }
    QString userID() const { return m_userID; }
    UserProfile* profile() const { return m_profile; }

private:
    QString m_groupID;
    QString m_userID;
    UserProfile* m_profile;
};
