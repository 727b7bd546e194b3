#pragma once

#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

class CustomOperationItem;

// Shows the phone number and e-mail address of the signed-in account (from the session, not the
// server) and leads to the pages that change them; the value of a row is read again when its page
// closes.
class SecuritySettingsPage : public QWidget {
    Q_OBJECT
public:
    static inline const QString kUnbound = QStringLiteral("未绑定");

    explicit SecuritySettingsPage(QWidget* parent = nullptr);
    ~SecuritySettingsPage() override;

    QString shownPhone() const { return m_phone; }
    QString shownEmail() const { return m_email; }

private:
    void loadUserInfo();
    void loadPhoneNumber();
    void loadEmail();
    void refresh();
    QCoro::Task<> openChangePhone();
    QCoro::Task<> openSetEmail();

    QString m_phone;
    QString m_email;
    CustomOperationItem* m_phoneRow = nullptr;
    CustomOperationItem* m_emailRow = nullptr;
};
