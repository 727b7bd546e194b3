#pragma once

#include "protocol/records_json.h"
#include "records/chat_result.h"

#include <QHash>
#include <QString>

#include <functional>

namespace lumora::server {

class ChatSession;

// One operation as the handlers see it: who asks, from which connection, with which arguments.
struct OpCall {
    ChatSession* session = nullptr;  // the asking connection
    QString userID;                  // the signed-in user; empty only for client.login
    ordered_json args = ordered_json::object();

    // A missing or null argument reads as `fallback`; a wrong JSON type throws, which the
    // dispatcher answers with the invalid-argument code.
    template <class T>
    T arg(const char* key, T fallback = T{}) const {
        return readKeyOr<T>(args, key, std::move(fallback));
    }
};

struct OpReply {
    int code = ChatCode::kSuccess;
    QString desc;
    ordered_json data;  // null when the operation has no data

    static OpReply ok(ordered_json data = nullptr) {
        OpReply r;
        r.data = std::move(data);
        return r;
    }
    static OpReply fail(int code, QString desc = {}) {
        OpReply r;
        r.code = code;
        r.desc = desc.isEmpty() ? ChatCode::defaultDesc(code) : std::move(desc);
        return r;
    }
    static OpReply from(const ChatResult& result) { return fail(result.code, result.desc); }
    // Data travels with failures too: a few operations answer partial results with a code.
    template <class T>
    static OpReply from(const ChatValueResult<T>& result) {
        OpReply r = fail(result.code, result.desc);
        if (result.data) r.data = encodeJson(*result.data);
        return r;
    }
};

using OpHandler = std::function<OpReply(const OpCall&)>;
using OpTable = QHash<QString, OpHandler>;

}  // namespace lumora::server
