#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <utility>

// What every call to the application server returns. `body` is always a JSON object: the
// server's envelope {code, message, data}, a non-object reply wrapped as {"data": ...}, or a
// failure the client made itself ({"code": -9, "message": ...}).
struct ServerReply {
    static constexpr int kClientFailureCode = -9;

    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    std::optional<int> statusCode;  // nullopt when no reply arrived
    QString statusMessage;
    QList<std::pair<QByteArray, QByteArray>> headers;

    // `code` of the body when it is an integral number.
    std::optional<qint64> code() const;
    // `message` of the body when it is a text, else the empty text.
    QString message() const;
    // `data` of the body (null when absent).
    nlohmann::ordered_json data() const;
    // A header value by case-insensitive name; empty when absent.
    QByteArray header(const QByteArray& name) const;

    bool hasHttpSuccessStatus() const {
        return statusCode && *statusCode >= 200 && *statusCode < 300;
    }

    // {"code": -9, "message": message}, without a status.
    static ServerReply clientFailure(const QString& message);
};
