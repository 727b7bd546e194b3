#pragma once

#include "protocol/records_json.h"

#include <utility>

// The "args" object of a request, keyed by the operation's argument names; absent optionals are
// left out.
class RequestArgs {
public:
    template <class T>
    RequestArgs& add(const char* key, const T& value) {
        writeKey(m_json, key, value);
        return *this;
    }

    const ordered_json& json() const& { return m_json; }
    ordered_json json() && { return std::move(m_json); }

private:
    ordered_json m_json = ordered_json::object();
};
