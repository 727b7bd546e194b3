#pragma once

#include "utils/server_reply.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <nlohmann/json.hpp>

#include <optional>

// The custom account: a text of the user's choosing that the application server maps to the
// chat user ID, and that the pages show as the user's account. Every reader unwraps a reply the
// same way, here.
class CustomAccountMapping {
public:
    using Json = nlohmann::ordered_json;

    // Relative to the application server's base followed by "/api/v1".
    static inline const QString kGetPath = QStringLiteral("/chat/get-im-user-mapping");
    static inline const QString kSavePath = QStringLiteral("/chat/save-im-user-mapping");
    static inline const QString kFindPath = QStringLiteral("/chat/get-im-user-id-by-acc");
    // The server's code for an account that someone else holds.
    static constexpr int kTakenCode = 409;

    // The mapping record in a reply's `data`, stepping into at most two further `data` objects;
    // nothing when `data` is not an object.
    static std::optional<Json> record(const ServerReply& reply);
    // The text form of a JSON value (a number as its decimal digits); nothing for null, objects
    // and lists.
    static std::optional<QString> textOf(const Json& value);
    // The account a get reply holds, whatever its code; nothing when `im_acc` is null or missing.
    static std::optional<QString> accountOf(const ServerReply& reply);

    struct Found {
        QString userID;
        QString account;
    };
    // What a find reply maps: only with code 0 or 200, an `im_acc` and a non-empty `im_user_id`.
    static std::optional<Found> foundOf(const ServerReply& reply);
    // A save counts with the code 0 or 200 as a number.
    static bool saveAccepted(const ServerReply& reply);
    // What the own account page says about a refused save: the taken-account text only when the
    // server said the account is taken, else the server's message, else "修改失败".
    static QString saveRefusalText(const ServerReply& reply);

    // The calls; a request that raised is rethrown to the caller, who logs in its own words.
    static QCoro::Task<ServerReply> get(QString chatUserID);
    static QCoro::Task<ServerReply> save(QString chatUserID, QString account);
    static QCoro::Task<ServerReply> find(QString account);
    // get() and accountOf() in one; failures give nothing.
    static QCoro::Task<std::optional<QString>> account(QString chatUserID);
    // find() and foundOf() in one; failures give nothing.
    static QCoro::Task<std::optional<Found>> lookUp(QString account);
};
