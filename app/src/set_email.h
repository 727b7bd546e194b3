#pragma once

#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

class QPushButton;
class VerificationInputRow;

// Binds an e-mail address to the signed-in account (or replaces the bound one): a code to the
// account's phone, a code to the address, then the binding on the application server. The
// session's e-mail (TokenManager) is updated only after the server confirmed it.
class SetEmailPage : public QWidget {
    Q_OBJECT
public:
    explicit SetEmailPage(QWidget* parent = nullptr);
    ~SetEmailPage() override;

    // The text as it is, untrimmed, against the address pattern.
    static bool isValidEmail(const QString& email);

Q_SIGNALS:
    // The server accepted the address (the page closes right after).
    void emailSet(const QString& email);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    QCoro::Task<> sendPhoneCode();
    QCoro::Task<> sendEmailCode();
    QCoro::Task<> bindEmail();
    QCoro::Task<> sendCode(QString account, QString accountType, VerificationInputRow* row);
    void close();

    QString m_currentPhone;
    VerificationInputRow* m_phoneCodeRow = nullptr;
    VerificationInputRow* m_emailRow = nullptr;
    VerificationInputRow* m_emailCodeRow = nullptr;
    QPushButton* m_bindButton = nullptr;
};
