/*
 * Reads and writes on-off group settings by POST and keeps no state between calls. A read passes
 * its reply to replyValue, which picks the value out of several possible shapes, and then to
 * isOnValue, which makes it a bool. A write sends 1 or 0 and lets writeOutcome judge the reply. A
 * std::exception from the request does not reach the caller: read turns it into nothing, write
 * into a failure reply that is judged like the others.
 */
#include "src/group_profile/group_server_settings.h"

#include "config.h"
#include "utils/http_utils.h"

namespace {

QString apiBaseGroupServerSettings() {
    return IMDemoConfig::appApiBase() + QStringLiteral("/api/v1");
}

AppRequestOptions requestGroupServerSettings(GroupServerSettings::Json body) {
    AppRequestOptions options;
    options.data = std::move(body);
    options.isEncrypt = true;
    options.isWithToken = true;
    return options;
}

}  // namespace

const QStringList& GroupServerSettings::types() {
    // Lives until the program ends, so loadAll can keep iterating over the returned reference
    // while it is suspended between reads.
    static const QStringList kTypes{kAnnouncementAlert, kRecallPermission, kMemberAddForbidden};
    return kTypes;
}

// The kind is tested before get, which throws on a mismatched type. The match is strict: 1.0 is
// on, while 2 and the text "true" are off.
bool GroupServerSettings::isOnValue(const Json& value) {
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_string()) return value.get<std::string>() == "1";
    if (value.is_number_integer()) return value.get<qint64>() == 1;
    if (value.is_number_unsigned()) return value.get<quint64>() == 1;
    if (value.is_number_float()) return value.get<double>() == 1.0;
    return false;
}

std::optional<GroupServerSettings::Json> GroupServerSettings::replyValue(const ServerReply& reply) {
    const Json& body = reply.body;
    // find gives end() on a body that is not an object, so such a reply ends as nothing instead of
    // throwing.
    const auto data = body.find("data");
    if (data == body.end() || data->is_null()) {
        const auto own = body.find("value");
        if (own == body.end() || own->is_null()) return std::nullopt;
        return *own;
    }
    if (!data->is_object()) return *data;
    const auto inner = data->find("data");
    // The inner value wins: {"data":{"data":{"value":1},"value":0}} gives 1. A null inner value
    // falls through to the outer one.
    if (inner != data->end() && inner->is_object()) {
        const auto value = inner->find("value");
        if (value != inner->end() && !value->is_null()) return *value;
    }
    const auto value = data->find("value");
    if (value != data->end() && !value->is_null()) return *value;
    // For {"data":{}} this returns the empty object, which read reports as off, not as unanswered.
    return *data;
}

QCoro::Task<std::optional<bool>> GroupServerSettings::read(QString groupID, QString settingType) {
    Json body = Json::object();
    body["group_id"] = groupID.toStdString();
    body["setting_type"] = settingType.toStdString();
    AppRequestOptions options = requestGroupServerSettings(std::move(body));
    const QString base = apiBaseGroupServerSettings();
    ServerReply reply;
    try {
        reply = co_await appRequest(base, QStringLiteral("post"), kGetPath, std::move(options));
    } catch (const std::exception&) {
        // A read that could not be made leaves the setting as it was.
        co_return std::nullopt;
    }
    if (reply.statusCode.value_or(0) != 200) co_return std::nullopt;
    const std::optional<Json> value = replyValue(reply);
    if (!value) co_return std::nullopt;
    co_return isOnValue(*value);
}

GroupServerSettings::WriteOutcome GroupServerSettings::writeOutcome(const ServerReply& reply) {
    WriteOutcome outcome;
    const std::optional<qint64> bodyCode = reply.code();
    const auto codeField = reply.body.find("code");
    // Kept apart from bodyCode because a code that is present but yields no number must refuse the
    // write, while an absent or null one accepts it.
    const bool codeAbsent = codeField == reply.body.end() || codeField->is_null();
    const bool bodyAccepts = codeAbsent || (bodyCode && (*bodyCode == 200 || *bodyCode == 0));
    if (reply.statusCode.value_or(0) == 200 && bodyAccepts) {
        outcome.ok = true;
        outcome.code = 200;
        return outcome;
    }
    if (!reply.statusCode) {
        outcome.code = -1;
    } else if (*reply.statusCode != 200) {
        outcome.code = *reply.statusCode;
    } else {
        // Status 200 with a refusing body: its own code tells what went wrong.
        outcome.code = bodyCode ? int(*bodyCode) : 200;
    }
    outcome.text = reply.message();
    if (outcome.text.isEmpty()) outcome.text = reply.statusMessage;
    return outcome;
}

QCoro::Task<GroupServerSettings::WriteOutcome> GroupServerSettings::write(QString groupID,
                                                                          QString settingType,
                                                                          bool on) {
    Json body = Json::object();
    body["group_id"] = groupID.toStdString();
    body["setting_type"] = settingType.toStdString();
    body["value"] = on ? 1 : 0;
    AppRequestOptions options = requestGroupServerSettings(std::move(body));
    const QString base = apiBaseGroupServerSettings();
    ServerReply reply;
    try {
        reply = co_await appRequest(base, QStringLiteral("post"), kSetPath, std::move(options));
    } catch (const std::exception& error) {
        reply = ServerReply::clientFailure(QString::fromUtf8(error.what()));
    }
    co_return writeOutcome(reply);
}

// The parameters are taken by value because both are used again after each suspension.
QCoro::Task<> GroupServerSettings::loadAll(
    QString groupID, std::function<void(const QString& type, bool on)> store) {
    for (const QString& type : types()) {
        const std::optional<bool> on = co_await read(groupID, type);
        // The first test asks whether an answer came, not whether it is on, so off is stored too.
        // An unanswered type is skipped and the next is still read.
        if (on && store) store(type, *on);
    }
}
