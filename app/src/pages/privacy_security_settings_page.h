#pragma once

#include <QWidget>

// The menu "账号与安全": one card with the rows that open the privacy settings and the account
// security page. No state, no arguments; follows the application's colour set.
class PrivacySecuritySettingsPage : public QWidget {
    Q_OBJECT
public:
    explicit PrivacySecuritySettingsPage(QWidget* parent = nullptr);
    ~PrivacySecuritySettingsPage() override;

private:
    void applyTheme();
    void openPrivacySettings();
    void openSecuritySettings();
};
