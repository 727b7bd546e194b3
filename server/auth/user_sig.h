#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace lumora::server {

// The chat sign-in credential the application server issues at login and the chat service
// checks: base64url(JSON payload) + "." + base64url(HMAC-SHA256 of the encoded payload).
QString issueUserSig(const QByteArray& secret, int sdkAppID, const QString& userID,
                     qint64 expiresAt);

struct UserSigClaims {
    QString userID;
    int sdkAppID = 0;
    qint64 expiresAt = 0;
};

// Claims of a well-formed signature whose MAC matches; the caller checks user, app and expiry.
std::optional<UserSigClaims> verifyUserSig(const QByteArray& secret, const QString& sig);

}  // namespace lumora::server
