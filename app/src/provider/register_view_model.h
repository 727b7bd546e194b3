#pragma once

#include "utils/auth_rules.h"
#include "utils/code_countdown.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

class QWidget;

// State and rules of the registration page: which account kind is used, the typed fields, the
// service ID and the one-second countdown that blocks a second code request for a minute.
class RegisterViewModel : public QObject {
    Q_OBJECT
public:
    static inline const QString kInitialServiceID = QStringLiteral("18");
    static constexpr int kCountdownSeconds = CodeCountdown::kSeconds;
    static constexpr int kCodeLength = AuthRules::kCodeLength;
    static constexpr int kMinPasswordLength = AuthRules::kMinPasswordLength;
    static constexpr int kMaxPasswordLength = AuthRules::kMaxPasswordLength;

    explicit RegisterViewModel(QObject* parent = nullptr);
    ~RegisterViewModel() override;

    int tabIndex() const { return m_form.tab; }
    int countdown() const { return m_countdown->remaining(); }
    QString serviceID() const { return m_serviceID; }
    QString phone() const { return m_form.phone; }
    QString email() const { return m_form.email; }
    QString verificationCode() const { return m_form.verificationCode; }
    QString password() const { return m_form.password; }
    QString confirmation() const { return m_form.confirmation; }

    // Field copies from the page; the page refreshes itself after each, so they do not notify.
    void setPhone(const QString& text) { m_form.phone = text; }
    void setEmail(const QString& text) { m_form.email = text; }
    void setVerificationCode(const QString& text) { m_form.verificationCode = text; }
    void setPassword(const QString& text) { m_form.password = text; }
    void setConfirmation(const QString& text) { m_form.confirmation = text; }

    // The account of the active tab is valid, the code has 6 characters, the password at least 6,
    // and the confirmation matches.
    bool isRegisterEnabled() const;

    // Switches the tab and empties the account, code and password fields (service ID and
    // countdown stay).
    void setActiveTabIndex(int index);
    void setServiceID(const QString& id);

    // Requests a verification code for the active account (scene "register").
    QCoro::Task<> sendCode();
    // Submits the registration; on success closes `context`'s page (when it is still shown).
    QCoro::Task<> registerAccount(QWidget* context);

    // Cancels a running countdown (also done by the destructor).
    void dispose();

Q_SIGNALS:
    void changed();

private:
    AuthRules::AccountForm m_form;
    CodeCountdown* m_countdown;
    QString m_serviceID = kInitialServiceID;
};
