#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace lumora::server {

// What a route answers: normally the envelope {"code", "message", "data"}, whose code always
// equals the HTTP status; raw bodies for downloads and the update feed.
struct RestReply {
    int status = 200;
    nlohmann::ordered_json envelope;
    std::optional<QByteArray> rawBody;
    QByteArray contentType;
    QList<QPair<QByteArray, QByteArray>> headers;

    static RestReply ok(const QString& message, nlohmann::ordered_json data = nullptr) {
        RestReply reply;
        reply.envelope = envelopeOf(200, message, std::move(data));
        return reply;
    }
    // The sign-in and account pages show data.message first, so those routes repeat the text
    // there (withDataMessage).
    static RestReply failure(int status, const QString& message, bool withDataMessage = false) {
        RestReply reply;
        reply.status = status;
        nlohmann::ordered_json data = nullptr;
        if (withDataMessage) data = {{"message", message.toStdString()}};
        reply.envelope = envelopeOf(status, message, std::move(data));
        return reply;
    }
    static RestReply raw(int status, QByteArray contentType, QByteArray body) {
        RestReply reply;
        reply.status = status;
        reply.contentType = std::move(contentType);
        reply.rawBody = std::move(body);
        return reply;
    }
    static nlohmann::ordered_json envelopeOf(int code, const QString& message,
                                             nlohmann::ordered_json data) {
        nlohmann::ordered_json envelope;
        envelope["code"] = code;
        envelope["message"] = message.toStdString();
        envelope["data"] = std::move(data);
        return envelope;
    }
};

}  // namespace lumora::server
