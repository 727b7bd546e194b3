#pragma once

#include "account_form_page.h"

#include <QString>
#include <qcoro/qcorotask.h>

class QPushButton;
class VerificationInputRow;

// Binds an e-mail address to the signed-in account (or replaces the bound one): a code to the
// account's phone, a code to the address, then the binding on the application server. The
// address is taken without the blanks around it. The session's e-mail (TokenManager) is updated
// only after the server confirmed it.
class SetEmailPage : public AccountFormPage {
    Q_OBJECT
public:
    explicit SetEmailPage(QWidget* parent = nullptr);
    ~SetEmailPage() override;

Q_SIGNALS:
    // The server accepted the address (the page closes right after).
    void emailSet(const QString& email);

private:
    QCoro::Task<> sendPhoneCode();
    QCoro::Task<> sendEmailCode();
    QCoro::Task<> bindEmail();
    QString email() const;

    VerificationInputRow* m_phoneCodeRow = nullptr;
    VerificationInputRow* m_emailRow = nullptr;
    VerificationInputRow* m_emailCodeRow = nullptr;
    QPushButton* m_bindButton = nullptr;
};
