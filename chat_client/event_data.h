#pragma once

#include "protocol/records_json.h"

#include <optional>

// One argument of a pushed event; nullopt when it is missing or of the wrong shape (the event is
// then dropped rather than delivered half-read).
template <class T>
std::optional<T> eventField(const ordered_json& data, const char* key) {
    if (!data.is_object()) return std::nullopt;
    const auto it = data.find(key);
    if (it == data.end()) return std::nullopt;
    return decodeJson<T>(*it);
}
