#pragma once

#include "utils/auth_rules.h"
#include "utils/code_countdown.h"
#include "utils/server_reply.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

class CoreServicesImpl;

// The state and logic behind the login page: phone or e-mail, password or verification code,
// under a service ID. It validates the input, signs in to the application server and then to
// the chat service, remembers the account and opens the home screen. The account-switch page
// drives a fresh instance without a page.
//
// The page writes phone, e-mail, password and code as the user types (no notification); every
// other change ends with changed().
class LoginViewModel : public QObject {
    Q_OBJECT
public:
    static inline const QString kDefaultServiceId = QStringLiteral("18");
    static constexpr int kCountdownSeconds = CodeCountdown::kSeconds;

    // `core` nullptr: the kit's core service (KIMUIKitCore::getInstance()).
    explicit LoginViewModel(QObject* parent = nullptr, CoreServicesImpl* core = nullptr);
    ~LoginViewModel() override;

    int activeTabIndex() const { return m_activeTabIndex; }  // 0 = phone, 1 = e-mail
    int countdown() const { return m_countdown->remaining(); }
    bool rememberPassword() const { return m_rememberPassword; }
    bool isVerificationCodeLogin() const { return m_isVerificationCodeLogin; }
    QString serviceId() const { return m_serviceId; }
    bool isLoading() const { return m_isLoading; }
    QString phone() const { return m_phone; }
    QString email() const { return m_email; }
    QString password() const { return m_password; }
    QString verificationCode() const { return m_verificationCode; }

    // "phone" in tab 0, "email" in tab 1.
    QString accountType() const;
    // `phone` in tab 0, `email` in tab 1, as typed.
    QString account() const;

    // Written as the user types: no notification.
    void setPhone(const QString& phone) { m_phone = phone; }
    void setEmail(const QString& email) { m_email = email; }
    void setPassword(const QString& password) { m_password = password; }
    void setVerificationCode(const QString& code) { m_verificationCode = code; }

    // Sets the tab, returns to password login and empties the other tab's account, the password
    // and the code.
    void setActiveTabIndex(int index);
    void setVerificationCodeLogin(bool on);
    void setServiceID(const QString& id);
    // Turning it off also forgets the remembered account and password at once.
    void setRememberPassword(bool on);

    // The account is valid and the password (at least 6 characters) or code (exactly 6) is long
    // enough; neither is trimmed.
    bool isLoginEnabled() const;

    // Service list on first start, default service ID, remembered account, else the last one.
    QCoro::Task<> init();
    // True when the sign-in went through and the home screen was opened. Does nothing (false)
    // while a login runs. Every failure ends in one toast; none throws.
    QCoro::Task<bool> login();
    // Sends the login code; the countdown starts only once the server accepted the request.
    // Does nothing while the countdown runs.
    QCoro::Task<> sendCode();

    // Stops the countdown; the model notifies no more.
    void dispose();

Q_SIGNALS:
    void changed();

private:
    void notify();
    QCoro::Task<bool> runLogin();
    static QCoro::Task<bool> checkOnlyCodeLoginSetting(QString chatUserId);
    QCoro::Task<> fetchAndSaveServiceList();
    void loadDefaultServiceId();
    QCoro::Task<> loadRememberedAccount();
    void loadLastAccountInfo();
    void resetInputs();
    static QString deviceCode();

    QPointer<CoreServicesImpl> m_core;
    CodeCountdown* m_countdown;
    bool m_disposed = false;

    int m_activeTabIndex = 0;
    bool m_rememberPassword = false;
    bool m_isVerificationCodeLogin = false;
    QString m_serviceId = kDefaultServiceId;
    bool m_isLoading = false;
    QString m_phone;
    QString m_email;
    QString m_password;
    QString m_verificationCode;
};
