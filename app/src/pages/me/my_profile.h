#pragma once

#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

class Avatar;
class QLabel;

// The me page: the own profile card and the account pages behind it (account and security, app
// lock, switching the account, logging out).
class MyProfile : public QWidget {
    Q_OBJECT
public:
    explicit MyProfile(QWidget* parent = nullptr);

    // The nickname the card shows (the user ID when there is none).
    QString userText() const;
    // "ID: " and the signed-in user's ID.
    QString userIDText() const;

private:
    void refresh();
    QCoro::Task<> logout();

    Avatar* m_avatar;
    QLabel* m_userLabel;
    QLabel* m_userIDLabel;
};
