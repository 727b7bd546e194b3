#pragma once

#include <QString>

#include <optional>

namespace lumora::server {

class ServerDatabase;
class ServerClock;

struct IssuedToken {
    QString token;
    qint64 expiresAt = 0;
};

struct SessionInfo {
    qint64 accountID = 0;
    QString chatID;
    qint64 expiresAt = 0;
};

// Session tokens: 256 random bits, handed out once and kept only as their SHA-256, with an
// expiry. A stolen database therefore holds no usable token.
class SessionStore {
public:
    SessionStore(ServerDatabase& db, const ServerClock& clock, qint64 lifetimeSecs);

    bool migrate();
    std::optional<IssuedToken> issue(qint64 accountID, const QString& deviceCode);
    // nullopt for unknown, malformed or expired tokens.
    std::optional<SessionInfo> lookup(const QString& token) const;
    void revokeAll(qint64 accountID);
    // Every session of the account but the one holding keepToken.
    void revokeOthers(qint64 accountID, const QString& keepToken);
    int activeCount(qint64 accountID) const;

private:
    ServerDatabase& m_db;
    const ServerClock& m_clock;
    qint64 m_lifetimeSecs;
};

}  // namespace lumora::server
