#pragma once

#include <QString>

#include <nlohmann/json.hpp>

namespace lumora::server {

// Reads members of a request object without trusting their types.
enum class Field { Ok, Missing, WrongType };

inline Field readText(const nlohmann::ordered_json& body, const char* key, QString& out) {
    const auto it = body.find(key);
    if (it == body.end() || it->is_null()) return Field::Missing;
    if (!it->is_string()) return Field::WrongType;
    out = QString::fromStdString(it->get<std::string>());
    return Field::Ok;
}

inline Field readInteger(const nlohmann::ordered_json& body, const char* key, qint64& out) {
    const auto it = body.find(key);
    if (it == body.end() || it->is_null()) return Field::Missing;
    if (!it->is_number_integer()) return Field::WrongType;
    if (it->is_number_unsigned() &&
        it->get<quint64>() > quint64(std::numeric_limits<qint64>::max()))
        return Field::WrongType;
    out = it->get<qint64>();
    return Field::Ok;
}

}  // namespace lumora::server
