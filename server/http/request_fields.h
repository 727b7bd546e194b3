/*
 * Reads typed members from a JSON request object and turns the first problem into one reply. The
 * free functions report a state and write out only on Ok; BodyReader builds on them so that a
 * handler can read several fields in a row and check error once, before using any of the values.
 */
#pragma once

#include "http/rest_reply.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace lumora::server {

// Reads members of a request object without trusting their types.
enum class Field { Ok, Missing, WrongType };

inline Field readText(const nlohmann::ordered_json& body, const char* key, QString& out) {
    const auto it = body.find(key);
    // An explicit null counts as missing, so it is accepted for optional fields.
    if (it == body.end() || it->is_null()) return Field::Missing;
    if (!it->is_string()) return Field::WrongType;
    out = QString::fromStdString(it->get<std::string>());
    return Field::Ok;
}

inline Field readInteger(const nlohmann::ordered_json& body, const char* key, qint64& out) {
    const auto it = body.find(key);
    if (it == body.end() || it->is_null()) return Field::Missing;
    if (!it->is_number_integer()) return Field::WrongType;
    // Values above 9223372036854775807 do not fit qint64 and would come out negative from the
    // conversion below.
    if (it->is_number_unsigned() &&
        it->get<quint64>() > quint64(std::numeric_limits<qint64>::max()))
        return Field::WrongType;
    out = it->get<qint64>();
    return Field::Ok;
}

// Reads several members in a row; the first missing or mistyped one leaves a 400 refusal in
// error and every later read is skipped.
struct BodyReader {
    // Held by reference, so the JSON object must outlive the reader.
    const nlohmann::ordered_json& body;
    bool dataMessage = false;
    std::optional<RestReply> error;

    QString text(const char* key, bool required = true) {
        QString value;
        if (error) return value;
        const Field state = readText(body, key, value);
        // Optional only excuses absence: a member of the wrong type is refused even when required
        // is false.
        if (state == Field::WrongType || (state == Field::Missing && required)) fail();
        return value;
    }
    // fallback is also what comes back after an error. For a missing member to pass without one,
    // required must be false.
    qint64 integer(const char* key, qint64 fallback = 0, bool required = true) {
        qint64 value = fallback;
        if (error) return value;
        const Field state = readInteger(body, key, value);
        if (state == Field::WrongType || (state == Field::Missing && required)) fail();
        return value;
    }
    void fail(const QString& message = QStringLiteral("参数错误")) {
        if (!error) error = RestReply::failure(400, message, dataMessage);
    }
};

}  // namespace lumora::server
