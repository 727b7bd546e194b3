#pragma once

#include "utils/http_utils.h"
#include "utils/server_reply.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <nlohmann/json.hpp>

#include <utility>

// Starts an encrypted JSON POST, the form every account-security request takes. A plain function:
// the caller keeps the task in a named local and awaits that, because GCC 12 destroys a braced
// AppRequestOptions written inside a co_await expression twice.
inline QCoro::Task<ServerReply> encryptedPost(QString baseUrl, QString path,
                                              nlohmann::ordered_json body) {
    AppRequestOptions options;
    options.data = std::move(body);
    options.isEncrypt = true;
    return appRequest(std::move(baseUrl), QStringLiteral("POST"), std::move(path),
                      std::move(options));
}
