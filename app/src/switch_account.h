#pragma once

#include <QPointer>
#include <QVariantMap>
#include <QWidget>
#include <qcoro/qcorotask.h>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// The accounts that signed in on this device: tap one to switch to it (signed in silently when
// its password was remembered, else the login page opens prefilled), add another, or delete
// saved entries in manage mode. Everything shown comes from the saved-account list.
//
// Object names for tests: "backButton", "manageButton", "titleLabel", "accountRow" (each row;
// its property "chatId" holds the record's chat_id), "deleteButton" (in a row),
// "addAccountRow", "switchingOverlay", "loadingIndicator".
class SwitchAccountPage : public QWidget {
    Q_OBJECT
public:
    explicit SwitchAccountPage(QWidget* parent = nullptr);
    ~SwitchAccountPage() override;

    bool isManageMode() const { return m_manageMode; }
    bool isSwitching() const { return m_switching; }
    const QList<QVariantMap>& accounts() const { return m_accounts; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildUi();
    void render();
    void loadLoginAccounts();
    void setManageMode(bool on);
    void setSwitching(bool on);
    QWidget* buildAccountItem(const QVariantMap& record);
    QWidget* buildAddAccountItem();
    void deleteAccount(const QVariantMap& record);
    static QCoro::Task<> switchToAccount(QPointer<SwitchAccountPage> page, QVariantMap record);
    static QCoro::Task<> addAccount(QPointer<SwitchAccountPage> page);
    static QCoro::Task<> performDeleteAccount(QPointer<SwitchAccountPage> page, QVariantMap record);
    static bool rememberPasswordSetting();

    QList<QVariantMap> m_accounts;
    bool m_loading = true;
    bool m_manageMode = false;
    bool m_switching = false;

    QLabel* m_title = nullptr;
    QPushButton* m_manageButton = nullptr;
    QWidget* m_loadingIndicator = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
    QWidget* m_overlay = nullptr;
};
