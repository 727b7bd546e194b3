#pragma once

#include "utils/http_utils.h"
#include "utils/server_reply.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <nlohmann/json.hpp>

#include <utility>

// Starts an encrypted JSON POST, the form every account-security request takes; the caller keeps
// the task in a named local and awaits that.
// GCC 12: named locals before co_await (see README, Contributing)
inline QCoro::Task<ServerReply> encryptedPost(QString baseUrl, QString path,
                                              nlohmann::ordered_json body) {
    AppRequestOptions options;
    options.data = std::move(body);
    options.isEncrypt = true;
    return appRequest(std::move(baseUrl), QStringLiteral("POST"), std::move(path),
                      std::move(options));
}
