#pragma once

#include <QWidget>
#include <qcoro/qcorotask.h>

class QLabel;

// What both home layouts show until the real home screen lands: the signed-in user, the account
// pages and the logout, so every screen of the program can be reached.
class HomePlaceholderPanel : public QWidget {
    Q_OBJECT
public:
    explicit HomePlaceholderPanel(QWidget* parent = nullptr);

    // "当前用户：" and the user's nickname (or user ID) from LoginUserInfo.
    QString userText() const;

private:
    void refresh();
    QCoro::Task<> logout();

    QLabel* m_userLabel;
};
