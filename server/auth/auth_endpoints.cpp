/*
 * Turns the JSON bodies of the sign-in, code, registration and reset routes into calls on
 * AuthService and its stores, and the results into replies. A handler reads its fields first, then
 * normalises the account identity, checks the policy, and changes state last. Helpers that can
 * refuse fill an optional RestReply, which the handler returns when their own result is empty.
 * Login and code sending share one RateLimiter under separate key prefixes. A code is requested
 * for a scene and later checked under that same scene and identity.
 */
#include "auth_endpoints.h"

#include "auth/auth_service.h"
#include "http/request_fields.h"
#include "http/rest_server.h"
#include "server_clock.h"
#include "server_config.h"

namespace lumora::server {

namespace {

using json = nlohmann::ordered_json;

// The scene is both what the client sends and part of the key a code is issued and checked under,
// so login() asks only for "login" codes and resetPassword() only for "forget" ones.
const QString kSceneLoginAuthEndpoints = QStringLiteral("login");
const QString kSceneRegisterAuthEndpoints = QStringLiteral("register");
const QString kSceneForget = QStringLiteral("forget");
// Window for both send-code quotas, per account and per address.
constexpr qint64 kHourSecs = 3600;

// Every refusal here is read by the sign-in and account pages, which show data.message first.
RestReply refuse(int status, const QString& message) {
    return RestReply::failure(status, message, true);
}

// Handlers put their own keys into data first; the message is added last and replaces any
// "message" key already there.
RestReply success(const QString& message, json data = json::object()) {
    data["message"] = message.toStdString();
    return RestReply::ok(message, std::move(data));
}

// The fields every route here reads: texts, some of them optional.
struct Fields {
    // A reference into the request, so a Fields object must not outlive it.
    const json& body;
    // The first refusal sticks: later text() calls return an empty string without reading, so a
    // handler can read all its fields and test this once.
    std::optional<RestReply> error;

    QString text(const char* key, bool required = true) {
        QString value;
        if (error) return value;
        const Field state = readText(body, key, value);
        // An optional field may be absent and then reads as empty, but one of the wrong JSON type
        // is refused even when optional.
        if (state == Field::WrongType || (state == Field::Missing && required))
            error = refuse(400, QStringLiteral("参数错误"));
        return value;
    }
};

// Sets error whenever it returns nullopt, so callers may dereference error without a further test.
std::optional<AccountIdentity> identityOf(const QString& accountType, const QString& account,
                                          std::optional<RestReply>& error) {
    const auto type = AccountIdentity::parseType(accountType);
    if (!type) {
        error = refuse(400, QStringLiteral("账号类型不正确"));
        return std::nullopt;
    }
    // From here on the normalised value is used for look-ups and limiter keys, not the text as
    // typed.
    auto identity = AccountIdentity::fromTyped(*type, account);
    if (!identity) {
        error = refuse(400, *type == AccountType::Phone ? QStringLiteral("手机号格式不正确")
                                                        : QStringLiteral("邮箱格式不正确"));
    }
    return identity;
}

// The caller picks the status because the same outcome means 401 at sign-in and 400 in
// registration or reset; too many attempts is 429 in both. Callers test for Ok first, since Ok
// would fall through to the "wrong code" reply.
RestReply codeRefusalAuthEndpoints(CodeCheck check, int wrongStatus) {
    switch (check) {
        case CodeCheck::Missing:
            return refuse(wrongStatus, QStringLiteral("请先获取验证码"));
        case CodeCheck::Expired:
            return refuse(wrongStatus, QStringLiteral("验证码已过期，请重新获取"));
        case CodeCheck::TooManyAttempts:
            return refuse(429, QStringLiteral("验证码错误次数过多，请重新获取"));
        case CodeCheck::Wrong:
        case CodeCheck::Ok:
            break;
    }
    return refuse(wrongStatus, QStringLiteral("验证码错误"));
}

std::optional<RestReply> checkPasswords(const QString& password, const QString& confirm) {
    // Counts code points rather than UTF-16 units: six emoji outside the basic plane have a
    // QString size of 12 but count as 6 here and pass the minimum.
    const qsizetype length = password.toUcs4().size();
    if (length < 6 || length > 20) return refuse(400, QStringLiteral("密码长度需为6-20位"));
    if (password != confirm) return refuse(400, QStringLiteral("两次输入的密码不一致"));
    return std::nullopt;
}

// What registration and a password reset both ask for: the account, its code, the new password
// twice and the service. Checked in this order; the code is the caller's to check, last.
struct PasswordForm {
    AccountIdentity identity;
    QString code;
    QString password;
    QString serviceID;
};

// Returns the form, or nullopt with error set. All six fields are required, so a missing one is
// reported before any format problem. The code is carried along unchecked.
std::optional<PasswordForm> readPasswordForm(const RestRequest& request, AuthService& auth,
                                             std::optional<RestReply>& error) {
    Fields fields{request.body, std::nullopt};
    const QString accountText = fields.text("account");
    const QString accountType = fields.text("account_type");
    const QString code = fields.text("verification_code");
    const QString password = fields.text("password");
    const QString confirm = fields.text("confirm_password");
    const QString serviceID = fields.text("service_id");
    if (fields.error) {
        error = fields.error;
        return std::nullopt;
    }
    const auto identity = identityOf(accountType, accountText, error);
    if (!identity) return std::nullopt;
    error = checkPasswords(password, confirm);
    if (error) return std::nullopt;
    if (!auth.services().isKnown(serviceID)) {
        error = refuse(400, QStringLiteral("服务ID无效"));
        return std::nullopt;
    }
    return PasswordForm{*identity, code, password, serviceID};
}

// im_acc is JSON null when no custom account is set, while a missing phone or e-mail is sent as an
// empty string.
json userObject(const Account& account) {
    json user;
    user["chat_id"] = account.chatID.toStdString();
    user["im_acc"] = account.imAcc ? json(account.imAcc->toStdString()) : json(nullptr);
    user["username"] = account.username.toStdString();
    user["phone"] = account.phone.toStdString();
    user["email"] = account.email.toStdString();
    user["face_url"] = account.faceUrl.toStdString();
    return user;
}

// Account 7 gives "login:account:7" whether its phone or its e-mail was typed. resetPassword()
// builds its key here too, so that it clears the very count login() checks.
QString loginLockKey(const std::optional<Account>& account, const AccountIdentity& identity) {
    return account ? QStringLiteral("login:account:%1").arg(account->id)
                   : QStringLiteral("login:") + identity.key();
}

// The what prefix keeps the login and code counts of one address apart.
QString addressKey(const RestRequest& request, const char* what) {
    return QStringLiteral("%1:addr:%2").arg(QLatin1String(what), request.remoteAddress.toString());
}

}  // namespace

AuthEndpoints::AuthEndpoints(AuthService& auth) : m_auth(auth) {}

// The handlers capture this, so the object must live as long as the server can call its routes.
void AuthEndpoints::registerRoutes(RestServer& server) {
    RouteOptions open;
    open.dataMessage = true;
    server.addRoute(QStringLiteral("/api/v1/auth/login"), open,
                    [this](const RestRequest& r) { return login(r); });
    server.addRoute(QStringLiteral("/api/v1/auth/register"), open,
                    [this](const RestRequest& r) { return registerAccount(r); });
    server.addRoute(QStringLiteral("/api/v1/auth/reset-password"), open,
                    [this](const RestRequest& r) { return resetPassword(r); });
    // The security pages send their token; the sign-in pages send none.
    RouteOptions tokenWhenSent = open;
    // Optional lets a request without a token through; sendCode() tells the two kinds of page
    // apart by whether request.user is set.
    tokenWhenSent.auth = RouteAuth::Optional;
    server.addRoute(QStringLiteral("/api/v1/auth/send-code"), tokenWhenSent,
                    [this](const RestRequest& r) { return sendCode(r); });
}

// Order matters: the limiter is asked before any password or code is checked, so a locked account
// gets the same answer for right and wrong credentials. Privacy rules come after the credentials,
// so only someone who has proved them learns of these settings.
RestReply AuthEndpoints::login(const RestRequest& request) {
    const ServerConfig& config = m_auth.config();
    Fields fields{request.body, std::nullopt};
    const QString loginType = fields.text("login_type");
    const QString accountType = fields.text("account_type");
    const QString accountText = fields.text("account");
    const QString password = fields.text("password", false);
    const QString code = fields.text("verification_code", false);
    const QString serviceID = fields.text("service_id");
    const QString deviceCode = fields.text("device_code", false);
    if (fields.error) return *fields.error;

    const bool byPassword = loginType == QLatin1String("password");
    if (!byPassword && loginType != QLatin1String("code"))
        return refuse(400, QStringLiteral("登录方式不正确"));
    std::optional<RestReply> error;
    const auto identity = identityOf(accountType, accountText, error);
    if (!identity) return *error;
    if (!m_auth.services().isKnown(serviceID)) return refuse(400, QStringLiteral("服务ID无效"));

    // Failures count against the account, whichever of its phone or e-mail was typed; an
    // identifier without an account has a count of its own, so that both lock alike.
    const auto account = m_auth.accounts().find(*identity);
    RateLimiter& limiter = m_auth.limiter();
    const QString accountKey = loginLockKey(account, *identity);
    const QString addrKey = addressKey(request, "login");
    const qint64 window = config.loginLockoutSecs;
    // Takes the longer of the two waits, so the time shown covers both the account's lock and the
    // address's.
    const qint64 blocked =
        std::max(limiter.blockedFor(accountKey, config.loginFailuresPerAccount, window),
                 limiter.blockedFor(addrKey, config.loginFailuresPerAddress, window));
    if (blocked > 0) {
        // Rounds seconds up to whole minutes: 60 gives 119 / 60 = 1 and 61 gives 120 / 60 = 2, so
        // a short remainder never shows as 0.
        return refuse(429,
                      QStringLiteral("登录失败次数过多，请%1分钟后再试").arg((blocked + 59) / 60));
    }
    // Counts one failure against both keys. Refusals for bad fields, an unknown service or a
    // privacy rule don't go through here and cost no attempt.
    auto fail = [&](int status, const QString& message) {
        limiter.record(accountKey, window);
        limiter.record(addrKey, window);
        return refuse(status, message);
    };

    if (byPassword) {
        // One answer, and one key derivation's time, for "no such account" and "wrong
        // password": the pair is what is wrong.
        const bool matches = account ? m_auth.hasher().verify(password, account->passwordHash)
                                     : m_auth.hasher().verifyAgainstNone(password);
        // Tested only after the derivation above has run, so an empty password takes as long to
        // refuse as a wrong one.
        if (!account || password.isEmpty() || !matches) {
            return fail(401, QStringLiteral("账号或密码错误"));
        }
        if (m_auth.privacy().isOpen(account->id, PrivacySettings::kSmsCodeOnly))
            return refuse(403, QStringLiteral("您已开启仅允许验证码登录，请使用验证码登录"));
    } else {
        if (!account) return fail(404, QStringLiteral("该账号未注册"));
        const CodeCheck check =
            m_auth.codes().check(identity->key(), kSceneLoginAuthEndpoints, code);
        if (check != CodeCheck::Ok) {
            // Same counting as fail(), written out because the reply comes from the code's
            // outcome. Missing and expired codes count too, not just wrong ones.
            limiter.record(accountKey, window);
            limiter.record(addrKey, window);
            return codeRefusalAuthEndpoints(check, 401);
        }
    }
    // Both branches above return when there is no account, so account is set from here on.
    if (m_auth.privacy().isOpen(account->id, PrivacySettings::kBindCurrentDevice)) {
        const auto bound = m_auth.privacy().boundDevice(account->id);
        // No binding, or one with an empty device code, lets any device in. Once a code is bound,
        // a request that sends no device_code compares as empty and is refused.
        if (bound && !bound->isEmpty() && *bound != deviceCode)
            return refuse(403, QStringLiteral("该账号已绑定其他设备，请在绑定的设备上登录"));
    }

    const auto grant = m_auth.grantSession(*account, deviceCode);
    if (!grant) return refuse(500, QStringLiteral("服务器错误"));
    // Only the account's count is cleared. The address keeps its failures, so signing in to one
    // account doesn't wipe out failed tries on others from the same address.
    limiter.reset(accountKey);

    json data;
    data["token"] = grant->token.toStdString();
    data["userSig"] = grant->userSig.toStdString();
    data["user"] = userObject(*account);
    return success(QStringLiteral("登录成功"), std::move(data));
}

// Checks the scene, then whether the account fits it, then the limits, and only then issues a
// code. Refused requests use up no quota.
RestReply AuthEndpoints::sendCode(const RestRequest& request) {
    const ServerConfig& config = m_auth.config();
    Fields fields{request.body, std::nullopt};
    const QString accountText = fields.text("account");
    const QString accountType = fields.text("account_type");
    const QString scene = fields.text("scene");
    if (fields.error) return *fields.error;

    if (scene != kSceneLoginAuthEndpoints && scene != kSceneRegisterAuthEndpoints &&
        scene != kSceneForget)
        return refuse(400, QStringLiteral("验证码场景不正确"));
    std::optional<RestReply> error;
    const auto identity = identityOf(accountType, accountText, error);
    if (!identity) return *error;

    const auto account = m_auth.accounts().find(*identity);
    // Registration needs an identity without an account; login and reset need one that has an
    // account.
    if (scene == kSceneRegisterAuthEndpoints) {
        if (account) return refuse(409, QStringLiteral("该账号已被注册"));
    } else if (!account) {
        return refuse(404, QStringLiteral("该账号未注册"));
    }
    // From the security pages a sign-in code may only go to the signed-in user's own phone.
    if (request.user && scene == kSceneLoginAuthEndpoints) {
        const auto self = m_auth.accounts().findById(request.user->accountID);
        // Compares normalised values, so the way the number was typed makes no difference. An
        // e-mail identity is refused here even if it belongs to the same user.
        if (!self || identity->type != AccountType::Phone || self->phone != identity->value)
            return refuse(403, QStringLiteral("验证码只能发送到当前绑定的手机号"));
    }

    // The resend wait is per identity and scene, whereas the hourly quota below is per identity
    // across all scenes: switching scene avoids the wait but not the quota.
    const qint64 wait = m_auth.codes().resendWait(identity->key(), scene);
    if (wait > 0) return refuse(429, QStringLiteral("验证码发送过于频繁，请%1秒后再试").arg(wait));
    RateLimiter& limiter = m_auth.limiter();
    const QString accountKey = QStringLiteral("code:") + identity->key();
    const QString addrKey = addressKey(request, "code");
    if (limiter.blockedFor(accountKey, config.codesPerAccountPerHour, kHourSecs) > 0 ||
        limiter.blockedFor(addrKey, config.codesPerAddressPerHour, kHourSecs) > 0) {
        return refuse(429, QStringLiteral("验证码发送次数过多，请稍后再试"));
    }
    // An empty code means that none could be issued. The quota is recorded only after this, so a
    // server failure doesn't cost the user a try.
    if (m_auth.issueCode(*identity, scene).isEmpty())
        return refuse(500, QStringLiteral("服务器错误"));
    limiter.record(accountKey, kHourSecs);
    limiter.record(addrKey, kHourSecs);
    return success(QStringLiteral("验证码已发送"));
}

// The code is checked before the account is created but consumed only after, so a creation that
// fails returns without reaching consume().
RestReply AuthEndpoints::registerAccount(const RestRequest& request) {
    std::optional<RestReply> error;
    const auto form = readPasswordForm(request, m_auth, error);
    if (!form) return *error;
    const AccountIdentity& identity = form->identity;
    if (m_auth.accounts().find(identity)) return refuse(409, QStringLiteral("该账号已被注册"));

    // Checked last, so that a request refused for another reason leaves the code usable.
    const CodeCheck check =
        m_auth.codes().check(identity.key(), kSceneRegisterAuthEndpoints, form->code, false);
    if (check != CodeCheck::Ok) return codeRefusalAuthEndpoints(check, 400);

    std::optional<AccountIdentity> phone;
    // Exactly one of the two is set, as createAccount() expects at least one identity in the slot
    // of its own type.
    std::optional<AccountIdentity> email;
    (identity.type == AccountType::Phone ? phone : email) = identity;
    // The empty username makes createAccount() derive a default one from the identity.
    const auto created = m_auth.createAccount(phone, email, form->password, {}, form->serviceID);
    // Covers an account that appeared after the find() above: the store refuses the duplicate.
    if (!created) return refuse(409, QStringLiteral("该账号已被注册"));
    m_auth.codes().consume(identity.key(), kSceneRegisterAuthEndpoints);
    return success(QStringLiteral("注册成功"));
}

// Changes nothing until the code has passed, then stores the new hash before it consumes the code
// and ends the sessions. If the hash can't be stored, existing sessions stay as they were.
RestReply AuthEndpoints::resetPassword(const RestRequest& request) {
    std::optional<RestReply> error;
    const auto form = readPasswordForm(request, m_auth, error);
    if (!form) return *error;
    const AccountIdentity& identity = form->identity;
    const auto account = m_auth.accounts().find(identity);
    if (!account) return refuse(404, QStringLiteral("该账号未注册"));

    const CodeCheck check = m_auth.codes().check(identity.key(), kSceneForget, form->code, false);
    if (check != CodeCheck::Ok) return codeRefusalAuthEndpoints(check, 400);

    if (!m_auth.accounts().setPasswordHash(account->id, m_auth.hasher().hash(form->password)))
        return refuse(500, QStringLiteral("服务器错误"));
    m_auth.codes().consume(identity.key(), kSceneForget);
    // Whoever held a session under the old password loses it.
    m_auth.sessions().revokeAll(account->id);
    // Lifts a lock built up by failed sign-ins, so the owner can use the new password at once. The
    // count of the address stays.
    m_auth.limiter().reset(loginLockKey(account, identity));
    return success(QStringLiteral("密码重置成功"));
}

}  // namespace lumora::server
