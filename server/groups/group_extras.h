#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace lumora::server {

class ServerDatabase;

struct GroupVip {
    bool isVip = false;
    bool isExpired = false;
    int level = 0;
};

// What the application server keeps about a chat group beside the chat service's own records:
// the group switches (a switch never written reads as off), the member limit chosen at
// creation and the VIP record.
class GroupExtras {
public:
    static const QStringList& settingTypes();
    static bool isKnownSetting(const QString& settingType);

    explicit GroupExtras(ServerDatabase& db);

    bool migrate();

    int setting(const QString& groupID, const QString& settingType) const;
    bool setSetting(const QString& groupID, const QString& settingType, int value);

    std::optional<int> memberLimit(const QString& groupID) const;
    bool setMemberLimit(const QString& groupID, int limit);

    // A group without a record is no VIP group.
    GroupVip vip(const QString& groupID, qint64 now) const;
    // expiresAt 0: never expires.
    bool setVip(const QString& groupID, int level, qint64 expiresAt);

private:
    ServerDatabase& m_db;
};

}  // namespace lumora::server
