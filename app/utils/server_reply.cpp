/*
 * Reads typed values from a reply's JSON body and headers, giving an empty or null result for an
 * absent field, and builds the reply for failures raised by the client.
 */
#include "server_reply.h"

#include <cmath>

std::optional<qint64> ServerReply::code() const {
    const auto it = body.find("code");
    if (it == body.end()) return std::nullopt;
    if (it->is_number_integer()) return it->get<qint64>();
    if (it->is_number_unsigned()) {
        const auto value = it->get<quint64>();
        if (value > quint64(std::numeric_limits<qint64>::max())) return std::nullopt;
        return qint64(value);
    }
    if (it->is_number_float()) {
        const double value = it->get<double>();
        // Takes whole numbers only, in the range where a double holds each integer exactly: 200.0
        // gives 200, 200.5 gives no code.
        if (std::isfinite(value) && std::trunc(value) == value && std::fabs(value) < 9.0e15) {
            return qint64(value);
        }
    }
    return std::nullopt;
}

QString ServerReply::message() const {
    const auto it = body.find("message");
    if (it == body.end() || !it->is_string()) return QString();
    return QString::fromStdString(it->get<std::string>());
}

nlohmann::ordered_json ServerReply::data() const {
    const auto it = body.find("data");
    return it == body.end() ? nlohmann::ordered_json() : *it;
}

QByteArray ServerReply::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
        // With a repeated header name, the first one in the list wins.
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    }
    return QByteArray();
}

ServerReply ServerReply::clientFailure(const QString& message) {
    // The status stays unset, so hasHttpSuccessStatus() is false for this reply.
    ServerReply reply;
    reply.body["code"] = kClientFailureCode;
    reply.body["message"] = message.toStdString();
    return reply;
}
