#pragma once

#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <optional>

class Avatar;
class QLabel;
class QScrollArea;

// The me page: the own avatar, name, custom account (with a copy button) and signature; the
// menu to the collections, the wallet, the appearance settings, the account and privacy pages,
// the server line, the about page and account switching; logging out after asking.
class MyProfile : public QWidget {
    Q_OBJECT
public:
    // The last custom account learned from the server, and the chat ID it belongs to.
    static inline const QString kCustomAccountKey = QStringLiteral("sp_custom_account");
    static inline const QString kCustomAccountOwnerKey = QStringLiteral("sp_custom_account_owner");

    explicit MyProfile(QWidget* parent = nullptr);

    // The name the header shows (nickname, else the shown ID).
    QString userText() const;
    // "ID: " and the shown ID (the custom account, else the chat user ID).
    QString userIDText() const;
    std::optional<QString> customAccount() const { return m_customAccount; }

    // Asks the server for the custom account of the signed-in user; a late answer (another user
    // signed in meanwhile, or a newer look-up started) is dropped.
    QCoro::Task<> loadCustomAccount();
    // Forgets the cached custom account (at logout).
    static void clearCachedCustomAccount();

private:
    void refresh();
    void initCustomAccount();
    void openOwnDetails();
    void copyShownID();
    void handleLogout();
    QCoro::Task<> finishLogout();
    QString currentUserID() const;
    QString shownID() const;
    QWidget* buildMenu();

    Avatar* m_avatar;
    QLabel* m_userLabel;
    QLabel* m_userIDLabel;
    QLabel* m_signature;
    std::optional<QString> m_customAccount;
    quint64 m_lookup = 0;
};
