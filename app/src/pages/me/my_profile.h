#pragma once

#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <optional>

class Avatar;
class QLabel;
class QPushButton;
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
    // The header over the list, and the bar it collapses to as the list scrolls.
    static constexpr int kHeaderHeight = 280;
    static constexpr int kCollapsedHeight = 56;

    explicit MyProfile(QWidget* parent = nullptr);

    // The name the header shows (nickname, else the shown ID).
    QString userText() const;
    // "ID: " and the shown ID (the custom account, else the chat user ID).
    QString userIDText() const;
    std::optional<QString> customAccount() const { return m_customAccount; }
    QScrollArea* scrollArea() const { return m_scroll; }
    // The header's height as drawn now, and how much of its content shows (1 whole, 0 gone).
    int headerHeight() const;
    qreal headerOpacity() const;

    // Asks the server for the custom account of the signed-in user; a late answer (another user
    // signed in meanwhile, or a newer look-up started) is dropped.
    QCoro::Task<> loadCustomAccount();
    // Forgets the cached custom account (at logout).
    static void clearCachedCustomAccount();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void applyTheme();
    void placeHeader();
    void initCustomAccount();
    QCoro::Task<> openOwnDetails();
    void copyShownID();
    void handleLogout();
    QCoro::Task<> finishLogout();
    QString currentUserID() const;
    QString shownID() const;
    QWidget* buildMenu();

    QScrollArea* m_scroll = nullptr;
    QWidget* m_header = nullptr;
    QWidget* m_headerContent = nullptr;
    QWidget* m_headerFade = nullptr;
    QPushButton* m_copy = nullptr;
    QPushButton* m_logout = nullptr;
    Avatar* m_avatar;
    QLabel* m_userLabel;
    QLabel* m_userIDLabel;
    QLabel* m_signature;
    std::optional<QString> m_customAccount;
    quint64 m_lookup = 0;
};
