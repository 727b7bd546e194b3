#pragma once

#include <QSettings>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// The application's small settings and remembered data: a key-value store of texts, booleans,
// numbers and text lists in an INI file under the user's config folder. Secrets never go here
// (they live in SecureStorage). Every write reaches the file at once, because the tray's "quit"
// ends the process without any clean-up.
//
// Values read back from the file lose their type (INI holds texts), so the typed getters accept
// the text forms too and answer nullopt for a value that does not fit.
class Preferences {
public:
    // Fixed keys of the application.
    struct Key {
        // Display settings.
        static inline const QString kIsShowOnlineStatus = QStringLiteral("isShowOnlineStatus");
        static inline const QString kLanguage = QStringLiteral("language");
        static inline const QString kIsShowReadingStatus = QStringLiteral("isShowReadingStatus");
        static inline const QString kSessionGroups = QStringLiteral("sessionGroups");
        static inline const QString kFontSize = QStringLiteral("fontSize");
        static inline const QString kFoldedGroups = QStringLiteral("foldedGroups");
        static inline const QString kChatBackgroundType = QStringLiteral("chat_background_type");
        static inline const QString kChatBackgroundPath = QStringLiteral("chat_background_path");
        // App lock (the two codes themselves are secrets).
        static inline const QString kAppLockIsEnabled = QStringLiteral("app_lock_is_enabled");
        // Remembered login and saved accounts (the passwords themselves are secrets).
        static inline const QString kRememberPassword = QStringLiteral("remember_password");
        static inline const QString kSavedAccountType = QStringLiteral("saved_account_type");
        static inline const QString kSavedAccount = QStringLiteral("saved_account");
        static inline const QString kLastAccountType = QStringLiteral("last_account_type");
        static inline const QString kLastAccount = QStringLiteral("last_account");
        static inline const QString kLastServiceId = QStringLiteral("last_service_id");
        static inline const QString kLoginAccounts = QStringLiteral("login_accounts");
        // Service IDs and server lines.
        static inline const QString kServiceList = QStringLiteral("service_list");
        static inline const QString kDefaultServiceId = QStringLiteral("default_service_id");
        static inline const QString kSelectedInterface = QStringLiteral("selected_interface");
        static inline const QString kSelectedInterfaceUrl =
            QStringLiteral("selected_interface_url");
        // Keys of an earlier sign-in scheme; only ever removed.
        static inline const QString kDevLoginUserID = QStringLiteral("devLoginUserID");
        static inline const QString kDevUserSig = QStringLiteral("devUserSig");
        static inline const QString kSmsLoginPhone = QStringLiteral("smsLoginPhone");
    };

    explicit Preferences(const QString& filePath);
    ~Preferences();
    Preferences(const Preferences&) = delete;
    Preferences& operator=(const Preferences&) = delete;

    // preferences.ini in the application's config folder.
    static QString defaultFilePath();
    // The store of the process over defaultFilePath(), created on first use.
    static Preferences& instance();

    QString filePath() const;

    bool contains(const QString& key) const;
    std::optional<QString> getString(const QString& key) const;
    std::optional<bool> getBool(const QString& key) const;
    std::optional<qint64> getInt(const QString& key) const;
    std::optional<double> getDouble(const QString& key) const;
    std::optional<QStringList> getStringList(const QString& key) const;

    void setString(const QString& key, const QString& value);
    void setBool(const QString& key, bool value);
    void setInt(const QString& key, qint64 value);
    void setDouble(const QString& key, double value);
    void setStringList(const QString& key, const QStringList& value);

    void remove(const QString& key);
    // Erases every key (the app lock's wipe).
    void clear();

    // False when the last write could not reach the file.
    bool lastWriteSucceeded() const;

private:
    void write(const QString& key, const QVariant& value);

    std::unique_ptr<QSettings> m_settings;
};
