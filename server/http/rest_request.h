#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>

namespace lumora::server {

// The signed-in user behind a bearer token: the only source of "who is asking".
struct AuthenticatedUser {
    qint64 accountID = 0;
    QString chatID;
};

struct RestRequest {
    QByteArray method;
    QString path;
    QStringList pathArgs;  // the segments after a prefix route's prefix
    nlohmann::ordered_json body = nlohmann::ordered_json::object();  // decoded request object
    bool encrypted = false;  // the request carried X-Encrypt: 1 (the reply is encrypted too)
    std::optional<AuthenticatedUser> user;
    QString token;  // the bearer token behind user (never logged)
    QHostAddress remoteAddress;
    QByteArray contentType;
    QByteArray rawBody;  // for routes that read the bytes themselves (uploads)
    QList<QPair<QByteArray, QByteArray>> headers;

    QByteArray header(const QByteArray& name) const {
        for (const auto& [key, value] : headers) {
            if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
        }
        return {};
    }
};

}  // namespace lumora::server
