#pragma once

#include "part_timer.h"
#include "protocol/records_json.h"
#include "records/chat_codes.h"
#include "records/chat_result.h"

#include <QString>

#include <utility>

// What came back for one request: the service's answer, or the library's own failure when the
// request never got one (not connected, time-out, not signed in).
struct ServiceReply {
    int code = ChatCode::kSuccess;
    QString desc;
    ordered_json data;  // null when absent

    bool ok() const { return code == ChatCode::kSuccess; }

    static ServiceReply failure(int code, QString desc = {}) {
        ServiceReply reply;
        reply.code = code;
        reply.desc = desc.isEmpty() ? ChatCode::defaultDesc(code) : std::move(desc);
        return reply;
    }
};

inline const QString kBadReplyDesc = QStringLiteral("服务应答无效");

inline ChatResult toResult(const ServiceReply& reply) {
    if (reply.ok()) return ChatResult{};
    return makeResult(reply.code, reply.desc);
}

// Absent data is an answer in its own right only where the operation allows it; a reply whose
// data does not fit the type is never passed on as a success.
template <class T>
ChatValueResult<T> toValueResult(const ServiceReply& reply, bool absentAllowed = false) {
    const part_timer::Scope timed(part_timer::Part::records);
    std::optional<T> data;
    bool decoded = true;
    if (!reply.data.is_null()) {
        data = decodeJson<T>(reply.data);
        decoded = data.has_value();
    }
    if (!reply.ok()) return ChatValueResult<T>::failure(reply.code, reply.desc, std::move(data));
    if (!decoded || (!data && !absentAllowed)) {
        return ChatValueResult<T>::failure(ChatCode::kNetwork, kBadReplyDesc);
    }
    ChatValueResult<T> result;
    result.data = std::move(data);
    return result;
}
