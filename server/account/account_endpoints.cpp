/*
 * Answers the account requests of a signed-in user. registerRoutes ties each path to a handler; a
 * handler that takes fields reads them from the body, stops at the first refusal, and only then
 * reads or writes through the stores that m_auth leads to. Changes are made to the account in
 * request.user, which the route's sign-in requirement supplies, and not to an ID from the body.
 * The phone and e-mail changes share one order: check both codes, store the new value, then use
 * the codes up. Nothing is kept between requests here except the reference to AuthService.
 */
#include "account_endpoints.h"

#include "auth/auth_service.h"
#include "http/request_fields.h"
#include "http/rest_server.h"
#include "server_clock.h"
#include "server_config.h"

#include <QRegularExpression>

namespace lumora::server {

namespace {

using json = nlohmann::ordered_json;

// A code is looked up by identity key and scene together. The phone already on the account is
// proved with a login code, the new phone or e-mail with a register code, and consume must name
// the same pair as check did.
const QString kSceneLogin = QStringLiteral("login");
const QString kSceneRegister = QStringLiteral("register");
constexpr int kMaxDeviceCodeLength = 128;
constexpr int kMinImAccLength = 7;
constexpr int kMaxImAccLength = 32;

// The security pages show data.message first; the other pages read message.
RestReply securitySuccess(const QString& message, json data = json::object()) {
    // The text goes both into data and into the reply's own message. A "message" entry already in
    // data would be overwritten.
    data["message"] = message.toStdString();
    return RestReply::ok(message, std::move(data));
}

// label names the code on the page ("旧手机", "新手机", "手机", "邮箱").
RestReply codeRefusal(CodeCheck check, const QString& label) {
    // Called only once a check has come back as something other than Ok. Wrong shares the closing
    // reply, and Ok is listed just to keep the switch complete without a default. Too many
    // attempts answers 429, the rest 400.
    switch (check) {
        case CodeCheck::Missing:
            return RestReply::failure(400, QStringLiteral("请先获取%1验证码").arg(label), true);
        case CodeCheck::Expired:
            return RestReply::failure(400, QStringLiteral("%1验证码已过期，请重新获取").arg(label),
                                      true);
        case CodeCheck::TooManyAttempts:
            return RestReply::failure(
                429, QStringLiteral("%1验证码错误次数过多，请重新获取").arg(label), true);
        case CodeCheck::Wrong:
        case CodeCheck::Ok:
            break;
    }
    return RestReply::failure(400, QStringLiteral("%1验证码错误").arg(label), true);
}

// A body naming a user may only name the token's own user (or nobody).
std::optional<RestReply> foreignUser(const RestRequest& request, const QString& named) {
    // An empty name passes, because the handlers let the user ID be left out. The comparison is
    // with the chat ID, not the numeric account ID. An empty result means the handler may go on.
    if (!named.isEmpty() && named != request.user->chatID)
        return RestReply::failure(403, QStringLiteral("无权操作其他用户的数据"));
    return std::nullopt;
}

bool validImAcc(const QString& imAcc) {
    static const QRegularExpression kAllowed(QStringLiteral("^[A-Za-z0-9_.-]+$"));
    static const QRegularExpression kLetter(QStringLiteral("[A-Za-z]"));
    // Both ends of the length range are included: "abc_123" has 7 characters and passes, "abc_12"
    // is too short, and "1234567" fails for want of a letter. The letter rule also keeps a bare
    // phone number such as 13800000000 from becoming an account.
    return imAcc.size() >= kMinImAccLength && imAcc.size() <= kMaxImAccLength &&
           kAllowed.match(imAcc).hasMatch() && kLetter.match(imAcc).hasMatch();
}

json mappingRecord(const QString& chatID, const std::optional<QString>& imAcc) {
    json record;
    record["im_user_id"] = chatID.toStdString();
    // The im_acc entry is present even without a custom account; it is then JSON null rather than
    // an empty string.
    record["im_acc"] = imAcc ? json(imAcc->toStdString()) : json(nullptr);
    return record;
}

}  // namespace

AccountEndpoints::AccountEndpoints(AuthService& auth) : m_auth(auth) {}

// The lambdas hold a plain this pointer, so this object must live as long as the server can still
// call its routes. The handlers use request.user without testing it, so a route added here must
// require sign-in as well.
void AccountEndpoints::registerRoutes(RestServer& server) {
    RouteOptions security;
    security.auth = RouteAuth::Required;
    // Goes with the handlers that pass true as the last argument of RestReply::failure and as the
    // second value of their BodyReader. A handler moved between the two option sets needs those
    // changed too.
    security.dataMessage = true;
    server.addRoute(QStringLiteral("/api/v1/chat/change-phone"), security,
                    [this](const RestRequest& r) { return changePhone(r); });
    server.addRoute(QStringLiteral("/api/v1/chat/set-email"), security,
                    [this](const RestRequest& r) { return setEmail(r); });
    server.addRoute(QStringLiteral("/api/v1/chat/update-username"), security,
                    [this](const RestRequest& r) { return updateUsername(r); });

    RouteOptions signedIn;
    signedIn.auth = RouteAuth::Required;
    server.addRoute(QStringLiteral("/api/v1/chat/get-user-setting"), signedIn,
                    [this](const RestRequest& r) { return getUserSetting(r); });
    server.addRoute(QStringLiteral("/api/v1/chat/save-user-setting"), signedIn,
                    [this](const RestRequest& r) { return saveUserSetting(r); });
    server.addRoute(QStringLiteral("/api/v1/chat/bind-current-device"), signedIn,
                    [this](const RestRequest& r) { return bindCurrentDevice(r); });
    server.addRoute(QStringLiteral("/api/v1/chat/get-im-user-mapping"), signedIn,
                    [this](const RestRequest& r) { return getImUserMapping(r); });
    server.addRoute(QStringLiteral("/api/v1/chat/save-im-user-mapping"), signedIn,
                    [this](const RestRequest& r) { return saveImUserMapping(r); });
    server.addRoute(QStringLiteral("/api/v1/chat/get-im-user-id-by-acc"), signedIn,
                    [this](const RestRequest& r) { return getImUserIdByAcc(r); });
    server.addRoute(QStringLiteral("/api/v1/chat/get-system-and-service-ids"), signedIn,
                    [this](const RestRequest& r) { return getSystemAndServiceIds(r); });
}

// Moves the account to a new phone number once codes for both the old and the new number have been
// checked. The cheap refusals come first, so a mistyped or taken number never reaches the code
// checks.
RestReply AccountEndpoints::changePhone(const RestRequest& request) {
    BodyReader fields{request.body, true, std::nullopt};
    const QString oldCode = fields.text("old_verification_code");
    const QString newPhoneText = fields.text("new_phone");
    const QString newCode = fields.text("new_verification_code");
    // The fields are read in a row and the error is tested once, so no value may be used above
    // this line.
    if (fields.error) return *fields.error;

    // The account is read afresh instead of relying on the token alone: its row may be gone, and
    // the current phone number is needed below.
    const auto self = m_auth.accounts().findById(request.user->accountID);
    if (!self) return RestReply::failure(401, RestServer::textLoginExpired(), true);
    // A missing number is NULL in the table and arrives here as an empty string. Without an old
    // number there is no key to check the old code against.
    if (self->phone.isEmpty())
        return RestReply::failure(400, QStringLiteral("当前账号未绑定手机号"), true);
    // The typed text is brought into stored form first, so "138-0000-0000" equals a stored
    // "13800000000" in the comparison that follows.
    const auto newPhone = AccountIdentity::fromTyped(AccountType::Phone, newPhoneText);
    if (!newPhone) return RestReply::failure(400, QStringLiteral("手机号格式不正确"), true);
    // Must stay ahead of the search below, which would find the user's own account and wrongly
    // report the number as registered to somebody.
    if (newPhone->value == self->phone)
        return RestReply::failure(400, QStringLiteral("新手机号不能与当前手机号相同"), true);
    if (m_auth.accounts().find(*newPhone))
        return RestReply::failure(409, QStringLiteral("该手机号已被注册"), true);

    const AccountIdentity oldPhone{AccountType::Phone, self->phone};
    // Both codes are checked before either is used up, so a refusal leaves the good one usable.
    const CodeCheck oldCheck = m_auth.codes().check(oldPhone.key(), kSceneLogin, oldCode, false);
    if (oldCheck != CodeCheck::Ok) return codeRefusal(oldCheck, QStringLiteral("旧手机"));
    const CodeCheck newCheck =
        m_auth.codes().check(newPhone->key(), kSceneRegister, newCode, false);
    if (newCheck != CodeCheck::Ok) return codeRefusal(newCheck, QStringLiteral("新手机"));

    // The earlier search can be out of date by now: if another account took the number in between,
    // the UNIQUE phone column refuses the update and the answer is the same 409.
    if (!m_auth.accounts().setPhone(self->id, newPhone->value))
        return RestReply::failure(409, QStringLiteral("该手机号已被注册"), true);
    // Used up only after the number is stored, so a refused update leaves both codes valid for
    // another try.
    m_auth.codes().consume(oldPhone.key(), kSceneLogin);
    m_auth.codes().consume(newPhone->key(), kSceneRegister);
    // Sessions opened elsewhere under the old number end; the page that made the change stays.
    m_auth.sessions().revokeOthers(self->id, request.token);
    json data;
    data["phone"] = newPhone->value.toStdString();
    return securitySuccess(QStringLiteral("手机号更换成功"), std::move(data));
}

// Sets a first e-mail address or replaces the current one. The proof of ownership is a code for
// the account's phone, not for its old e-mail, so an account without a phone is refused. Sessions
// are left as they are.
RestReply AccountEndpoints::setEmail(const RestRequest& request) {
    BodyReader fields{request.body, true, std::nullopt};
    const QString phoneCode = fields.text("phone_verification_code");
    const QString emailText = fields.text("email");
    const QString emailCode = fields.text("email_verification_code");
    if (fields.error) return *fields.error;

    const auto self = m_auth.accounts().findById(request.user->accountID);
    if (!self) return RestReply::failure(401, RestServer::textLoginExpired(), true);
    if (self->phone.isEmpty())
        return RestReply::failure(400, QStringLiteral("当前账号未绑定手机号"), true);
    const auto email = AccountIdentity::fromTyped(AccountType::Email, emailText);
    if (!email) return RestReply::failure(400, QStringLiteral("邮箱格式不正确"), true);
    if (email->value == self->email)
        return RestReply::failure(400, QStringLiteral("新邮箱不能与当前邮箱相同"), true);
    if (m_auth.accounts().find(*email))
        return RestReply::failure(409, QStringLiteral("该邮箱已被注册"), true);

    const AccountIdentity phone{AccountType::Phone, self->phone};
    const CodeCheck phoneCheck = m_auth.codes().check(phone.key(), kSceneLogin, phoneCode, false);
    if (phoneCheck != CodeCheck::Ok) return codeRefusal(phoneCheck, QStringLiteral("手机"));
    const CodeCheck emailCheck =
        m_auth.codes().check(email->key(), kSceneRegister, emailCode, false);
    // Neither code has been used up at this point, so a mistake in the e-mail code does not cost
    // the user the phone code.
    if (emailCheck != CodeCheck::Ok) return codeRefusal(emailCheck, QStringLiteral("邮箱"));

    if (!m_auth.accounts().setEmail(self->id, email->value))
        return RestReply::failure(409, QStringLiteral("该邮箱已被注册"), true);
    m_auth.codes().consume(phone.key(), kSceneLogin);
    m_auth.codes().consume(email->key(), kSceneRegister);
    json data;
    data["email"] = email->value.toStdString();
    return securitySuccess(QStringLiteral("邮箱设置成功"), std::move(data));
}

// Reports one privacy switch as the number 1 or 0, the same form saveUserSetting accepts, and not
// as a JSON boolean.
RestReply AccountEndpoints::getUserSetting(const RestRequest& request) {
    BodyReader fields{request.body};
    const QString userID = fields.text("user_id", false);
    const QString settingType = fields.text("setting_type");
    if (fields.error) return *fields.error;
    if (auto refused = foreignUser(request, userID)) return *refused;
    if (!PrivacySettings::isKnownType(settingType))
        return RestReply::failure(400, QStringLiteral("设置类型不正确"));

    json data;
    data["setting_type"] = settingType.toStdString();
    data["is_open"] = m_auth.privacy().isOpen(request.user->accountID, settingType) ? 1 : 0;
    return RestReply::ok(QStringLiteral("ok"), std::move(data));
}

RestReply AccountEndpoints::saveUserSetting(const RestRequest& request) {
    BodyReader fields{request.body};
    const QString userID = fields.text("user_id", false);
    const QString settingType = fields.text("setting_type");
    const qint64 isOpen = fields.integer("is_open");
    if (fields.error) return *fields.error;
    if (auto refused = foreignUser(request, userID)) return *refused;
    if (!PrivacySettings::isKnownType(settingType))
        return RestReply::failure(400, QStringLiteral("设置类型不正确"));
    // Checked before the value is turned into a bool; otherwise 2 would be stored as closed yet
    // echoed back as 2.
    if (isOpen != 0 && isOpen != 1)
        return RestReply::failure(400, QStringLiteral("设置值只能为0或1"));

    if (!m_auth.privacy().setOpen(request.user->accountID, settingType, isOpen == 1))
        return RestReply::failure(500, QStringLiteral("服务器错误"));
    json data;
    data["setting_type"] = settingType.toStdString();
    data["is_open"] = isOpen;
    return RestReply::ok(QStringLiteral("保存成功"), std::move(data));
}

// Binds or unbinds a device for the account. The device code may be left out of the body because
// only "bind" needs it; "unbind" works from the account alone and ignores any code sent.
RestReply AccountEndpoints::bindCurrentDevice(const RestRequest& request) {
    BodyReader fields{request.body};
    const QString userID = fields.text("user_id", false);
    const QString deviceCode = fields.text("device_code", false).trimmed();
    const QString operation = fields.text("operation");
    if (fields.error) return *fields.error;
    if (auto refused = foreignUser(request, userID)) return *refused;

    const qint64 accountID = request.user->accountID;
    if (operation == QLatin1String("bind")) {
        // The code was trimmed when read, so one made of spaces counts as empty. A length of
        // exactly 128 is still accepted.
        if (deviceCode.isEmpty() || deviceCode.size() > kMaxDeviceCodeLength)
            return RestReply::failure(400, QStringLiteral("设备标识无效"));
        if (!m_auth.privacy().bindDevice(accountID, deviceCode, m_auth.clock().now()))
            return RestReply::failure(500, QStringLiteral("服务器错误"));
        return RestReply::ok(QStringLiteral("设备绑定成功"), json::object());
    }
    if (operation == QLatin1String("unbind")) {
        if (!m_auth.privacy().unbindDevice(accountID))
            return RestReply::failure(500, QStringLiteral("服务器错误"));
        return RestReply::ok(QStringLiteral("设备解绑成功"), json::object());
    }
    return RestReply::failure(400, QStringLiteral("操作类型不正确"));
}

// Unlike the handlers that change data, this one accepts any user's chat ID, so it makes no
// foreignUser check.
RestReply AccountEndpoints::getImUserMapping(const RestRequest& request) {
    BodyReader fields{request.body};
    const QString chatID = fields.text("im_user_id");
    if (fields.error) return *fields.error;
    if (chatID.isEmpty()) return RestReply::failure(400, QStringLiteral("参数错误"));
    if (const auto account = m_auth.accounts().findByChatID(chatID))
        return RestReply::ok(QStringLiteral("ok"), mappingRecord(chatID, account->imAcc));
    // A chat user can exist without a row in the accounts table. It is answered with a null
    // im_acc, and only an ID unknown to both look-ups gets 404.
    if (m_auth.chatUserExists(chatID))
        return RestReply::ok(QStringLiteral("ok"), mappingRecord(chatID, std::nullopt));
    return RestReply::failure(404, QStringLiteral("用户不存在"));
}

// Gives the user a custom account. It is checked for form, then against other users' chat IDs,
// then against other custom accounts, and is stored with the spelling that was typed.
RestReply AccountEndpoints::saveImUserMapping(const RestRequest& request) {
    BodyReader fields{request.body};
    const QString userID = fields.text("im_user_id", false);
    const QString imAcc = fields.text("im_acc");
    if (fields.error) return *fields.error;
    if (auto refused = foreignUser(request, userID)) return *refused;
    if (!validImAcc(imAcc)) {
        return RestReply::failure(
            400, QStringLiteral("账号需为7-32位字母、数字、下划线、横线或点，且至少包含一个字母"));
    }
    const qint64 accountID = request.user->accountID;
    // Another user's chat ID as an account would let its holder pass for that user in look-ups.
    // Accounts are found whatever their case; chat IDs are made in lower case.
    const QString self = request.user->chatID;
    // Tried as typed and in lower case. If another user's chat ID is "user_b2", then "USER_B2"
    // passes the first test but is caught by the second. The user's own chat ID is let through.
    const bool passesForOther = (imAcc != self && m_auth.chatUserExists(imAcc)) ||
                                (imAcc.toLower() != self && m_auth.chatUserExists(imAcc.toLower()));
    if (passesForOther)
        return RestReply::failure(409, QStringLiteral("该账号与其他用户的ID相同，不能使用"));
    const auto holder = m_auth.accounts().findByImAcc(imAcc);
    // A match on the user's own row is allowed, so somebody can change just the case of their
    // account, say from "Ann_Lee1" to "ann_lee1".
    if (holder && holder->id != accountID)
        return RestReply::failure(409, QStringLiteral("该账号已被使用"));
    // The search above does not reserve the account. If another user stores it first, the unique
    // key makes this update fail.
    if (!m_auth.accounts().setImAcc(accountID, imAcc))
        return RestReply::failure(409, QStringLiteral("该账号已被使用"));
    return RestReply::ok(QStringLiteral("修改成功"), mappingRecord(request.user->chatID, imAcc));
}

RestReply AccountEndpoints::getImUserIdByAcc(const RestRequest& request) {
    BodyReader fields{request.body};
    const QString imAcc = fields.text("im_acc").trimmed();
    if (fields.error) return *fields.error;

    // The answer tells which accounts exist: the number of questions is limited.
    RateLimiter& limiter = m_auth.limiter();
    const QString userKey = QStringLiteral("acc-lookup:user:%1").arg(request.user->accountID);
    const QString addrKey =
        QStringLiteral("acc-lookup:addr:%1").arg(request.remoteAddress.toString());
    // Two budgets apply within 60 seconds: 30 look-ups for a user and 30 * 10 = 300 for an
    // address, which several users may share.
    if (limiter.blockedFor(userKey, kLookupsPerWindow, kLookupWindowSecs) > 0 ||
        limiter.blockedFor(addrKey, kLookupsPerWindow * 10, kLookupWindowSecs) > 0) {
        return RestReply::failure(429, QStringLiteral("查询过于频繁，请稍后再试"));
    }
    // Counted only after both limits have passed, so refused requests add nothing. It comes before
    // the look-up, so empty and unknown accounts use up the budget too.
    limiter.record(userKey, kLookupWindowSecs);
    limiter.record(addrKey, kLookupWindowSecs);

    if (imAcc.isEmpty()) return RestReply::failure(400, QStringLiteral("请输入账号"));
    const auto account = m_auth.accounts().findByImAcc(imAcc);
    if (!account || !account->imAcc) return RestReply::failure(404, QStringLiteral("未找到该账号"));
    // The reply carries the account as its holder spelled it, which can differ in case from what
    // was asked for.
    return RestReply::ok(QStringLiteral("ok"), mappingRecord(account->chatID, account->imAcc));
}

RestReply AccountEndpoints::updateUsername(const RestRequest& request) {
    BodyReader fields{request.body, true, std::nullopt};
    const QString username = fields.text("username").trimmed();
    if (fields.error) return *fields.error;
    // Counts code points rather than UTF-16 units: an emoji that takes two units in a QString
    // counts as one character here. Surrounding spaces are already gone.
    const qsizetype length = username.toUcs4().size();
    if (length < 2 || length > 30)
        return RestReply::failure(400, QStringLiteral("用户名长度需为2-30个字符"), true);
    // User names need not be unique, so a failure here is a server error and not a 409 conflict.
    if (!m_auth.accounts().setUsername(request.user->accountID, username))
        return RestReply::failure(500, QStringLiteral("服务器错误"), true);
    json data;
    data["username"] = username.toStdString();
    return securitySuccess(QStringLiteral("修改成功"), std::move(data));
}

RestReply AccountEndpoints::getSystemAndServiceIds(const RestRequest&) {
    const ServerConfig& config = m_auth.config();
    json ids;
    ids["system_notice_id"] = config.systemNoticeID.toStdString();
    ids["customer_service_id"] = config.customerServiceID.toStdString();
    json data;
    // The IDs sit one level deeper than in the other replies, under a "data" entry inside the
    // reply's data.
    data["data"] = std::move(ids);
    return RestReply::ok(QStringLiteral("ok"), std::move(data));
}

}  // namespace lumora::server
