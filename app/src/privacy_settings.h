#pragma once

#include <QList>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <nlohmann/json.hpp>

#include <optional>

class CustomOperationItem;
class QLabel;
class QStackedWidget;
class QWidget;

// The seven privacy switches the application server keeps per user, and the friend-request
// policy the chat service keeps in the user's profile. Every opening loads them again; a switch
// moves at once, and moves back when the server refuses to store it.
class PrivacySettingsPage : public QWidget {
    Q_OBJECT
public:
    struct Setting {
        const char* type;        // setting_type on the server
        const char* title;       // row title
        const char* objectName;  // of the row
    };
    // In the order shown and loaded.
    static const QList<Setting>& settings();
    static inline const QString kBindDeviceType = QStringLiteral("privacy.bind_current_device");

    // 0 anyone may add, 1 verification needed, 2 nobody may add.
    static QString allowText(int allowType);
    // `is_open` from a get-user-setting reply's data: from `data`, or from `data.data` when that
    // is an object, or from `data.data.data` (two levels down at most). nullopt when there is
    // none; throws std::invalid_argument when it is there but not an integer.
    static std::optional<qint64> isOpenOf(const nlohmann::ordered_json& data);

    explicit PrivacySettingsPage(QWidget* parent = nullptr);
    ~PrivacySettingsPage() override;

    bool isLoading() const { return m_isLoading; }
    int allowType() const { return m_allowType; }
    QString userId() const { return m_userId; }
    bool switchValue(const QString& settingType) const;

    // The identifier of this computer sent when binding the device ("" when none is known).
    static QString deviceCode();

Q_SIGNALS:
    void loaded();
    void allowTypeLoaded();
    // A save (or the device step of the binding switch) finished; `ok` false when refused.
    void saveFinished(const QString& settingType, bool ok);
    void allowTypeChangeFinished(bool ok);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<> loadAllSettings();
    QCoro::Task<qint64> getSetting(QString settingType);
    QCoro::Task<bool> saveSetting(QString settingType, bool on);
    QCoro::Task<> bindCurrentDevice(bool on);
    QCoro::Task<> loadAllowType();
    QCoro::Task<> onSwitchChanged(QString settingType, bool on);
    void showFriendVerificationSheet();
    void closeSheet();
    QCoro::Task<> changeFriendVerificationMethod(int allowType);
    CustomOperationItem* rowOf(const QString& settingType) const;
    void refreshAllowRow();

    QString m_userId;
    bool m_isLoading = true;
    int m_allowType = 1;
    QStackedWidget* m_body = nullptr;
    QList<CustomOperationItem*> m_rows;  // in the order of settings()
    CustomOperationItem* m_allowRow = nullptr;
    QLabel* m_allowLabel = nullptr;
    QWidget* m_sheet = nullptr;
};
