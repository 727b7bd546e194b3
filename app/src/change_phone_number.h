#pragma once

#include "account_form_page.h"

#include <QString>
#include <qcoro/qcorotask.h>

class QPushButton;
class VerificationInputRow;

// Moves the signed-in account to a new phone number: a code to the current number, a code to the
// new one, then the change on the application server. The session's phone (TokenManager) is
// updated only after the server confirmed the change.
class ChangePhoneNumberPage : public AccountFormPage {
    Q_OBJECT
public:
    explicit ChangePhoneNumberPage(QWidget* parent = nullptr);
    ~ChangePhoneNumberPage() override;

Q_SIGNALS:
    // The server accepted the change (the page closes right after).
    void phoneChanged(const QString& newPhone);

private:
    QCoro::Task<> sendOldPhoneCode();
    QCoro::Task<> sendNewPhoneCode();
    QCoro::Task<> changePhoneNumber();
    // Why the new number cannot be used, as its toast.
    std::optional<QString> newPhoneProblem(const QString& newPhone) const;

    VerificationInputRow* m_oldCodeRow = nullptr;
    VerificationInputRow* m_newPhoneRow = nullptr;
    VerificationInputRow* m_newCodeRow = nullptr;
    QPushButton* m_changeButton = nullptr;
};
