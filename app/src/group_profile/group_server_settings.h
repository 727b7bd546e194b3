#pragma once

#include "utils/server_reply.h"

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>

// The three on-off settings of a group that the application server keeps: the notice pop-up,
// the recall ban and the ban on members adding each other.
class GroupServerSettings {
public:
    using Json = nlohmann::ordered_json;

    static inline const QString kAnnouncementAlert = QStringLiteral("announcement_alert");
    static inline const QString kRecallPermission = QStringLiteral("recall_permission");
    static inline const QString kMemberAddForbidden = QStringLiteral("member_add_forbidden");
    // Relative to the application server's base followed by "/api/v1".
    static inline const QString kGetPath = QStringLiteral("/chat/get-group-setting");
    static inline const QString kSetPath = QStringLiteral("/chat/set-group-setting");

    // The types in the order the group profile reads them.
    static const QStringList& types();

    // A read value is on only as the number 1, the text "1" or true.
    static bool isOnValue(const Json& value);
    // Where a read reply keeps its value: the reply's own `value` without `data`,
    // `data.data.value`, `data.value`, an object `data` itself (off), or a plain `data`. Nothing
    // when there is none.
    static std::optional<Json> replyValue(const ServerReply& reply);

    // Reads one setting; nothing when the server did not answer with status 200 or gave no value.
    static QCoro::Task<std::optional<bool>> read(QString groupID, QString settingType);

    struct WriteOutcome {
        bool ok = false;
        int code = -1;  // the HTTP status, the body's refusing code, or -1 without a reply
        QString text;   // the reply's message, else the status text, else ""
    };
    // A write counts only with status 200 and a body code that is absent, 200 or 0.
    static WriteOutcome writeOutcome(const ServerReply& reply);
    static QCoro::Task<WriteOutcome> write(QString groupID, QString settingType, bool on);

    // Reads the three settings one after the other and hands each answered one to `store`.
    static QCoro::Task<> loadAll(QString groupID,
                                 std::function<void(const QString& type, bool on)> store);
};
