#pragma once

#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

class QPushButton;
class VerificationInputRow;

// Moves the signed-in account to a new phone number: a code to the current number, a code to the
// new one, then the change on the application server. The session's phone (TokenManager) is
// updated only after the server confirmed the change.
class ChangePhoneNumberPage : public QWidget {
    Q_OBJECT
public:
    explicit ChangePhoneNumberPage(QWidget* parent = nullptr);
    ~ChangePhoneNumberPage() override;

    // Every non-digit removed, the rest must be eleven digits, 1 first, 3 to 9 second.
    static bool isValidPhoneNumber(const QString& phone);

Q_SIGNALS:
    // The server accepted the change (the page closes right after).
    void phoneChanged(const QString& newPhone);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    QCoro::Task<> sendOldPhoneCode();
    QCoro::Task<> sendNewPhoneCode();
    QCoro::Task<> changePhoneNumber();
    QCoro::Task<> sendCode(QString account, QString scene, VerificationInputRow* row);
    void close();

    QString m_currentPhone;
    VerificationInputRow* m_oldCodeRow = nullptr;
    VerificationInputRow* m_newPhoneRow = nullptr;
    VerificationInputRow* m_newCodeRow = nullptr;
    QPushButton* m_changeButton = nullptr;
};
