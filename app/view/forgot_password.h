#pragma once

#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

class AuthFormView;
class ClockTimer;

// Sets a new password for an existing account, proved by a verification code sent to its phone
// or e-mail. Pushed by the login page; closes itself after a successful reset.
class ForgotPasswordPage : public QWidget {
    Q_OBJECT
public:
    explicit ForgotPasswordPage(QWidget* parent = nullptr);
    ~ForgotPasswordPage() override;

    int countdown() const { return m_countdown; }
    int tabIndex() const { return m_tabIndex; }
    QString serviceID() const { return m_serviceID; }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    bool isResetEnabled() const;
    void setTab(int index);
    QCoro::Task<> sendCode();
    void startCountdown();
    void onCountdownTick();
    QCoro::Task<> handleResetPassword();
    QCoro::Task<> openServiceList();
    void refresh();
    QString activeAccount() const;
    QString activeAccountType() const;

    int m_countdown = 0;
    ClockTimer* m_countdownTimer = nullptr;
    QString m_serviceID;
    int m_tabIndex = 0;
    QString m_phone;
    QString m_email;
    QString m_verificationCode;
    QString m_password;
    QString m_confirmation;
    AuthFormView* m_form = nullptr;
};
