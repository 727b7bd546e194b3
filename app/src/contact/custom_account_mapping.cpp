/*
 * Builds the requests that read, save and search the mapping between a chat user ID and an account
 * text, and turns the replies into typed results. The requests share one posting helper, so they
 * carry the same base address, encryption and token settings. Replies are first unwrapped by
 * record(), and their fields then go through textOf(), which lets the server send an ID as a
 * string or as a number. get(), save() and find() let exceptions through, while account() and
 * lookUp() catch std::exception and give nothing. No state is kept between calls.
 */
#include "src/contact/custom_account_mapping.h"

#include "config.h"
#include "utils/http_utils.h"
#include "utils/log_utils.h"

namespace {

// The path and body are taken by value because the coroutine can suspend in appRequest(); the
// copies live in its frame until the reply arrives.
QCoro::Task<ServerReply> postCustomAccountMapping(QString path, CustomAccountMapping::Json body) {
    AppRequestOptions options;
    options.data = std::move(body);
    options.isEncrypt = true;
    options.isWithToken = true;
    const QString base = IMDemoConfig::appApiBase() + QStringLiteral("/api/v1");
    co_return co_await appRequest(base, QStringLiteral("post"), path, std::move(options));
}

}  // namespace

std::optional<CustomAccountMapping::Json> CustomAccountMapping::record(const ServerReply& reply) {
    const auto data = reply.body.find("data");
    if (data == reply.body.end() || !data->is_object()) return std::nullopt;
    // Walks by pointer into reply.body, so a copy is made only of the level finally returned. For
    // {"data":{"data":{"im_acc":"a"}}} the first pass steps in, the second finds no further object
    // and stops, and the result is {"im_acc":"a"}.
    const Json* level = &*data;
    for (int depth = 0; depth < 2; ++depth) {
        const auto inner = level->find("data");
        if (inner == level->end() || !inner->is_object()) break;
        level = &*inner;
    }
    return *level;
}

std::optional<QString> CustomAccountMapping::textOf(const Json& value) {
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    if (value.is_number_integer()) return QString::number(value.get<qint64>());
    if (value.is_number_unsigned()) return QString::number(value.get<quint64>());
    if (value.is_number_float()) return QString::number(value.get<double>());
    if (value.is_boolean())
        return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    return std::nullopt;
}

std::optional<QString> CustomAccountMapping::accountOf(const ServerReply& reply) {
    const std::optional<Json> found = record(reply);
    if (!found) return std::nullopt;
    const auto account = found->find("im_acc");
    // An empty string is still an account here and comes back as an engaged optional, unlike a
    // null or missing key.
    if (account == found->end() || account->is_null()) return std::nullopt;
    return textOf(*account);
}

std::optional<CustomAccountMapping::Found> CustomAccountMapping::foundOf(const ServerReply& reply) {
    const std::optional<qint64> code = reply.code();
    if (!code || (*code != 0 && *code != 200)) return std::nullopt;
    const std::optional<Json> found = record(reply);
    if (!found) return std::nullopt;
    const auto account = found->find("im_acc");
    const auto userID = found->find("im_user_id");
    // A null user ID passes this test but is stopped below, where textOf() gives nothing for it.
    if (account == found->end() || account->is_null() || userID == found->end()) {
        return std::nullopt;
    }
    const std::optional<QString> accountText = textOf(*account);
    const std::optional<QString> userText = textOf(*userID);
    // The two texts are held to different rules: an empty user ID rejects the reply, an empty
    // account does not.
    if (!accountText || !userText || userText->isEmpty()) return std::nullopt;
    return Found{*userText, *accountText};
}

bool CustomAccountMapping::saveAccepted(const ServerReply& reply) {
    const std::optional<qint64> code = reply.code();
    return code && (*code == 0 || *code == 200);
}

QString CustomAccountMapping::saveRefusalText(const ServerReply& reply) {
    // A reply without a code compares unequal to kTakenCode and so falls through to the message.
    if (reply.code() == kTakenCode) return QStringLiteral("修改失败账号已存在");
    const QString message = reply.message();
    return message.isEmpty() ? QStringLiteral("修改失败") : message;
}

QCoro::Task<ServerReply> CustomAccountMapping::get(QString chatUserID) {
    Json body = Json::object();
    body["im_user_id"] = chatUserID.toStdString();
    co_return co_await postCustomAccountMapping(kGetPath, std::move(body));
}

QCoro::Task<ServerReply> CustomAccountMapping::save(QString chatUserID, QString account) {
    Json body = Json::object();
    body["im_user_id"] = chatUserID.toStdString();
    body["im_acc"] = account.toStdString();
    co_return co_await postCustomAccountMapping(kSavePath, std::move(body));
}

QCoro::Task<ServerReply> CustomAccountMapping::find(QString account) {
    Json body = Json::object();
    body["im_acc"] = account.toStdString();
    co_return co_await postCustomAccountMapping(kFindPath, std::move(body));
}

QCoro::Task<std::optional<QString>> CustomAccountMapping::account(QString chatUserID) {
    try {
        const ServerReply reply = co_await get(chatUserID);
        // The code is not looked at, so a reply with an error code still yields its account if it
        // carries one.
        co_return accountOf(reply);
    } catch (const std::exception& error) {
        LogUtils::w(QStringLiteral("加载用户账号失败: ") + QString::fromUtf8(error.what()));
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<CustomAccountMapping::Found>> CustomAccountMapping::lookUp(
    QString account) {
    try {
        const ServerReply reply = co_await find(account);
        // A refused reply and a request that threw end alike for the caller, as an empty optional.
        co_return foundOf(reply);
    } catch (const std::exception&) {
        // Nobody is found.
    }
    co_return std::nullopt;
}
