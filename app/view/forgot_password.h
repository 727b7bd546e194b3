#pragma once

#include "utils/auth_rules.h"

#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

class AuthFormView;
class CodeCountdown;

// Sets a new password for an existing account, proved by a verification code sent to its phone
// or e-mail. Pushed by the login page; closes itself after a successful reset.
class ForgotPasswordPage : public QWidget {
    Q_OBJECT
public:
    explicit ForgotPasswordPage(QWidget* parent = nullptr);
    ~ForgotPasswordPage() override;

    int countdown() const;
    int tabIndex() const { return m_fields.tab; }
    QString serviceID() const { return m_serviceID; }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    bool isResetEnabled() const;
    void setTab(int index);
    QCoro::Task<> sendCode();
    QCoro::Task<> handleResetPassword();
    void refresh();

    CodeCountdown* m_countdown;
    QString m_serviceID;
    AuthRules::AccountForm m_fields;
    AuthFormView* m_form = nullptr;
};
