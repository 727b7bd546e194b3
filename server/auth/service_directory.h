#pragma once

#include <QList>
#include <QString>

namespace lumora::server {

class ServerDatabase;

struct ServiceEntry {
    QString id;
    QString remark;
    bool isDefault = false;
};

// The service IDs a client may choose at sign-in. "18" is the client's built-in fallback and
// must always be known.
class ServiceDirectory {
public:
    explicit ServiceDirectory(ServerDatabase& db);

    bool migrate();
    bool isKnown(const QString& serviceID) const;
    QList<ServiceEntry> list() const;

private:
    ServerDatabase& m_db;
};

}  // namespace lumora::server
