#pragma once

#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

class PageAppBar;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// The texts that tell the registration form from the password-reset form.
struct AuthFormTexts {
    QString title;
    QString phoneTab;
    QString emailTab;
    QString actionText;
    QString actionObjectName;
    bool showLoginLink = false;  // "已有账户? 去登录" under the button
};

// The account form shared by registration and password reset: app bar, logo, the phone and
// e-mail tabs, the service-ID box with its list icon, the account box, the code box with its
// "获取验证码" link, password and confirmation, the wide button and an optional login link.
// It only shows what the page tells it and reports taps; the page owns the state.
class AuthFormView : public QWidget {
    Q_OBJECT
public:
    explicit AuthFormView(const AuthFormTexts& texts, QWidget* parent = nullptr);

    PageAppBar* appBar() const { return m_appBar; }
    QLineEdit* serviceIdInput() const { return m_serviceId; }
    QLineEdit* phoneInput() const { return m_phone; }
    QLineEdit* emailInput() const { return m_email; }
    QLineEdit* codeInput() const { return m_code; }
    QLineEdit* passwordInput() const { return m_password; }
    QLineEdit* confirmInput() const { return m_confirm; }
    QPushButton* sendCodeButton() const { return m_sendCode; }
    QPushButton* actionButton() const { return m_action; }

    // Shows the account box of the tab and marks the tab active.
    void setTab(int index);
    // 0: the "获取验证码" link; otherwise the seconds followed by " s", not tappable.
    void setCountdown(int seconds);
    void setActionEnabled(bool enabled);
    // Empties the account, code, password and confirmation boxes (each reports its change).
    void clearFields();
    // Opens the service-ID list over the page and puts the chosen ID into the service-ID box.
    QCoro::Task<> chooseServiceId();

    // The code link's text for a countdown value.
    static QString codeLinkText(int seconds);

Q_SIGNALS:
    void tabTapped(int index);
    void serviceListRequested();
    void sendCodeRequested();
    void actionRequested();
    void loginLinkTapped();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QFrame* makeBox(QWidget* parent);
    void applyWidth();
    void styleTabs();

    PageAppBar* m_appBar;
    QLabel* m_logo = nullptr;
    QPushButton* m_phoneTab = nullptr;
    QPushButton* m_emailTab = nullptr;
    QFrame* m_phoneBox = nullptr;
    QFrame* m_emailBox = nullptr;
    QLineEdit* m_serviceId = nullptr;
    QLineEdit* m_phone = nullptr;
    QLineEdit* m_email = nullptr;
    QLineEdit* m_code = nullptr;
    QLineEdit* m_password = nullptr;
    QLineEdit* m_confirm = nullptr;
    QPushButton* m_sendCode = nullptr;
    QPushButton* m_action = nullptr;
    int m_tab = 0;
    int m_wide = -1;  // -1 until the first layout decision
};
