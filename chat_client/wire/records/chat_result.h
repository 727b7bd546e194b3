#pragma once

#include "records/chat_codes.h"

#include <QString>

#include <optional>
#include <utility>

// Outcome of an operation: code 0 is success, anything else a refusal described by desc.
struct ChatResult {
    int code = ChatCode::kSuccess;
    QString desc;

    bool ok() const { return code == ChatCode::kSuccess; }
    bool operator==(const ChatResult&) const = default;
};

// A failure without its own description gets the code's default text, so that a toast is never
// blank.
inline ChatResult makeResult(int code, QString desc = {}) {
    if (desc.isEmpty()) desc = ChatCode::defaultDesc(code);
    return ChatResult{code, std::move(desc)};
}

template <class T>
struct ChatValueResult {
    int code = ChatCode::kSuccess;
    QString desc;
    std::optional<T> data;

    bool ok() const { return code == ChatCode::kSuccess; }
    ChatResult result() const { return ChatResult{code, desc}; }
    bool operator==(const ChatValueResult&) const = default;

    static ChatValueResult success(T value) {
        ChatValueResult r;
        r.data = std::move(value);
        return r;
    }
    // Code 0 without data: for the operations where an absent value is a valid answer.
    static ChatValueResult empty() { return ChatValueResult{}; }
    // A few operations hand back partial data with a failure, hence the optional data.
    static ChatValueResult failure(int code, QString desc = {},
                                   std::optional<T> data = std::nullopt) {
        ChatValueResult r;
        r.code = code;
        r.desc = desc.isEmpty() ? ChatCode::defaultDesc(code) : std::move(desc);
        r.data = std::move(data);
        return r;
    }
    static ChatValueResult failure(const ChatResult& result) {
        return failure(result.code, result.desc);
    }
};
