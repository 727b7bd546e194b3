#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace lumora::server {

class ServerDatabase;

// The per-user privacy switches (a switch never saved reads as off) and the device an account
// is bound to.
class PrivacySettings {
public:
    static const QStringList& settingTypes();
    static bool isKnownType(const QString& settingType);
    static inline const QString kSmsCodeOnly = QStringLiteral("privacy.sms_code_only");
    static inline const QString kBindCurrentDevice = QStringLiteral("privacy.bind_current_device");

    explicit PrivacySettings(ServerDatabase& db);

    bool migrate();
    bool isOpen(qint64 accountID, const QString& settingType) const;
    bool setOpen(qint64 accountID, const QString& settingType, bool open);

    std::optional<QString> boundDevice(qint64 accountID) const;
    bool bindDevice(qint64 accountID, const QString& deviceCode, qint64 now);
    bool unbindDevice(qint64 accountID);

private:
    ServerDatabase& m_db;
};

}  // namespace lumora::server
