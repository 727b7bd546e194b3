/*
 * Runs the login page's state from stored defaults to an open home screen. init() seeds the
 * service ID, then fills in the remembered account or, failing that, the last one used. login()
 * guards against a second run and hands over to runLogin(), which validates, signs in to the
 * application server, stores the tokens, checks the code-only setting, signs in to the chat
 * service and records the account. The order matters: the tokens are stored before the setting
 * request that uses them, so every refusal after that point has to clear them again. Coroutines
 * that touch members after a wait hold a QPointer to the model and test it first.
 */
#include "login_view_model.h"

#include "chat_client.h"
#include "clock.h"
#include "config.h"
#include "data_services/core/core_services_impl.h"
#include "data_services/core/kim_uikit_core.h"
#include "data_services/kit_chat_client.h"
#include "login_account_store.h"
#include "preferences.h"
#include "src/app_lock_state.h"
#include "src/routes.h"
#include "utils/http_utils.h"
#include "utils/loading_overlay.h"
#include "utils/log_utils.h"
#include "utils/toast_utils.h"
#include "utils/token_manager.h"

#include <QSysInfo>

#include <exception>
#include <utility>

using nlohmann::ordered_json;

namespace {

// These strings are sent as account_type and also stored with the account, and the loaders below
// compare against them. Changing one would stop logins already stored on a device from matching.
const QString kPhoneType = QStringLiteral("phone");
const QString kEmailType = QStringLiteral("email");

using AuthRules::nonEmptyText;

// Gives a copy of the member, or JSON null when the key is missing or the value is not an object.
// Calls can therefore be nested: with no "data" in a reply, member(member(reply, "data"),
// "services") is null instead of an exception.
ordered_json member(const ordered_json& object, const char* key) {
    if (!object.is_object()) return ordered_json();
    const auto it = object.find(key);
    return it == object.end() ? ordered_json() : *it;
}

QString apiBase() {
    return IMDemoConfig::appApiBase() + QStringLiteral("/api/v1");
}

// What the login needs, copied out of the model when it starts: the steps after the first
// request keep going even if the model is gone by then.
struct LoginInput {
    bool codeLogin = false;
    int tab = 0;
    QString account;
    QString accountType;
    QString password;
    QString code;
    QString serviceId;
    bool rememberPassword = false;
};

// The user's own chat profile, or nullopt when the lookup fails.
QCoro::Task<std::optional<UserInfo>> ownChatProfile(QString chatUserId) {
    // GCC 12: named locals before co_await (see README, Contributing)
    QList<QString> ids{chatUserId};
    const ChatValueResult<QList<UserInfo>> result = co_await kitChatClient().getUsersInfo(ids);
    // A successful lookup with no entry also gives nullopt, but without a log line; only an error
    // code is logged.
    if (result.code != 0 || !result.data || result.data->isEmpty()) {
        if (result.code != 0) {
            LogUtils::w(
                QStringLiteral("获取用户资料失败: %1 %2").arg(result.code).arg(result.desc));
        }
        co_return std::nullopt;
    }
    co_return result.data->first();
}

}  // namespace

// The countdown is a child of the model and dies with it. Its ticks pass through notify(), so
// dispose() silences them as well.
LoginViewModel::LoginViewModel(QObject* parent, CoreServicesImpl* core)
    : QObject(parent), m_core(core), m_countdown(new CodeCountdown(this)) {
    connect(m_countdown, &CodeCountdown::changed, this, &LoginViewModel::notify);
}

LoginViewModel::~LoginViewModel() = default;

QString LoginViewModel::accountType() const {
    return m_activeTabIndex == 1 ? kEmailType : kPhoneType;
}

QString LoginViewModel::account() const {
    return m_activeTabIndex == 1 ? m_email : m_phone;
}

void LoginViewModel::notify() {
    if (!m_disposed) Q_EMIT changed();
}

void LoginViewModel::setActiveTabIndex(int index) {
    // Every index other than 1 selects the phone tab. The index must be set before resetInputs(),
    // which reads it to find the tab that was left: switching to 1 empties the phone number and
    // keeps the e-mail.
    m_activeTabIndex = index == 1 ? 1 : 0;
    m_isVerificationCodeLogin = false;
    resetInputs();
    notify();
}

void LoginViewModel::resetInputs() {
    if (m_activeTabIndex == 0) {
        m_email.clear();
    } else {
        m_phone.clear();
    }
    m_password.clear();
    m_verificationCode.clear();
}

void LoginViewModel::setVerificationCodeLogin(bool on) {
    m_isVerificationCodeLogin = on;
    notify();
}

void LoginViewModel::setServiceID(const QString& id) {
    m_serviceId = id;
    notify();
}

void LoginViewModel::setRememberPassword(bool on) {
    m_rememberPassword = on;
    // Started without waiting: the plain keys are gone before this returns, the keyring follows.
    if (!on) LoginAccountStore::clearRemembered();
    notify();
}

bool LoginViewModel::isLoginEnabled() const {
    const bool accountValid =
        m_activeTabIndex == 1 ? AuthRules::isValidEmail(m_email) : AuthRules::isValidPhone(m_phone);
    if (!accountValid) return false;
    // The button needs 6 characters, but runLogin() only asks for a password that is not blank. A
    // caller that drives login() without the button can therefore submit a shorter one.
    return m_isVerificationCodeLogin ? m_verificationCode.size() == 6 : m_password.size() >= 6;
}

// An empty result does not stop the login; the request then carries an empty device_code.
QString LoginViewModel::deviceCode() {
    const QByteArray id = QSysInfo::machineUniqueId();
    if (id.isEmpty()) {
        LogUtils::w(QStringLiteral("获取设备标识失败"));
        return QString();
    }
    return QString::fromLatin1(id);
}

// Nothing sets the flag back, so a disposed model stays silent. Requests already running are not
// cancelled and may still change its fields.
void LoginViewModel::dispose() {
    m_countdown->stop();
    m_disposed = true;
}

// --- init -------------------------------------------------------------------------------------

QCoro::Task<> LoginViewModel::init() {
    // The model may be destroyed during either wait below, so no member is touched before `self`
    // has been tested again.
    QPointer<LoginViewModel> self(this);
    co_await fetchAndSaveServiceList();
    if (!self) co_return;
    // Needed even though the fetch loads the ID itself: with a service list already stored, the
    // fetch returns before it gets that far.
    loadDefaultServiceId();
    co_await loadRememberedAccount();
    if (!self) co_return;
    // The last account is only a fallback, because loading it empties the password and turns
    // remembering off. It comes after the default service ID so that the ID stored with it wins.
    if (!(m_rememberPassword && !m_password.isEmpty())) loadLastAccountInfo();
}

QCoro::Task<> LoginViewModel::fetchAndSaveServiceList() {
    QPointer<LoginViewModel> self(this);
    try {
        // A stored, non-empty list ends the method, so the server is asked only until one list has
        // been saved. A refused or empty reply stores nothing, and the next init() asks again.
        if (!Preferences::instance()
                 .getString(Preferences::Key::kServiceList)
                 .value_or(QString())
                 .isEmpty()) {
            co_return;
        }
        const ServerReply reply = co_await appRequest(apiBase(), QStringLiteral("POST"),
                                                      QStringLiteral("/chat/get-service-list"));
        if (reply.code() != 200) co_return;
        const ordered_json services = member(member(reply.data(), "data"), "services");
        if (!services.is_array() || services.empty()) co_return;
        Preferences& prefs = Preferences::instance();
        prefs.setString(Preferences::Key::kServiceList, QString::fromStdString(services.dump()));
        for (const ordered_json& service : services) {
            // Only a JSON true marks the default service; 1, "true" or a missing member does not.
            if (member(service, "default") != ordered_json(true)) continue;
            const ordered_json id = member(service, "id");
            // The ID may arrive as text or as an integer. Both are stored as text, so 18 and "18"
            // end up the same.
            if (id.is_string()) {
                prefs.setString(Preferences::Key::kDefaultServiceId,
                                QString::fromStdString(id.get<std::string>()));
            } else if (id.is_number_integer()) {
                prefs.setString(Preferences::Key::kDefaultServiceId,
                                QString::number(id.get<qint64>()));
            }
            // The first default service ends the search, even when its ID had neither form and
            // nothing was stored.
            break;
        }
        // The preferences are written even if the model is gone by now; only the update of its own
        // field needs it alive.
        if (self) loadDefaultServiceId();
    } catch (const std::exception& e) {
        // First-start seeding is best effort: a later first start tries again.
        LogUtils::w(QStringLiteral("获取服务列表失败: ") + QString::fromUtf8(e.what()));
    }
}

void LoginViewModel::loadDefaultServiceId() {
    const QString id =
        Preferences::instance().getString(Preferences::Key::kDefaultServiceId).value_or(QString());
    // With nothing stored, m_serviceId keeps its value, which is kDefaultServiceId on a fresh
    // model.
    if (id.isEmpty()) return;
    m_serviceId = id;
    notify();
}

QCoro::Task<> LoginViewModel::loadRememberedAccount() {
    QPointer<LoginViewModel> self(this);
    const std::optional<LoginAccountStore::Remembered> remembered =
        co_await LoginAccountStore::loadRemembered();
    if (!self || !remembered) co_return;
    m_rememberPassword = true;
    // The tab is set together with the field, because account() and accountType() choose by tab.
    if (remembered->accountType == kPhoneType) {
        m_activeTabIndex = 0;
        m_phone = remembered->account;
    } else if (remembered->accountType == kEmailType) {
        m_activeTabIndex = 1;
        m_email = remembered->account;
    }
    m_password = remembered->password;
    notify();
}

void LoginViewModel::loadLastAccountInfo() {
    const std::optional<LoginAccountStore::LastAccount> last = LoginAccountStore::loadLastAccount();
    if (!last) return;
    // Any type other than e-mail, an empty one included, is shown as a phone number. The other
    // tab's field is emptied so that only this account is filled in.
    if (last->accountType == kEmailType) {
        m_activeTabIndex = 1;
        m_email = last->account;
        m_phone.clear();
    } else {
        m_activeTabIndex = 0;
        m_phone = last->account;
        m_email.clear();
    }
    if (!last->serviceId.isEmpty()) m_serviceId = last->serviceId;
    // Only the account and service are restored here, so a password left in the field must not end
    // up paired with this account.
    m_rememberPassword = false;
    m_password.clear();
    notify();
}

// --- login ------------------------------------------------------------------------------------

QCoro::Task<bool> LoginViewModel::login() {
    // The flag is tested and set with no wait in between, so two quick calls cannot both get
    // through. The refused call returns before it touches the overlay of the running one.
    if (m_isLoading) co_return false;
    m_isLoading = true;
    notify();
    QPointer<LoginViewModel> self(this);
    bool signedIn = false;
    try {
        // Exceptions from any step of runLogin() surface here, which is what lets login() promise
        // its callers that none escapes.
        signedIn = co_await runLogin();
    } catch (const std::exception& e) {
        LogUtils::e(QStringLiteral("登录异常: ") + QString::fromUtf8(e.what()));
        // A login that broke off leaves no session behind.
        TokenManager::instance().clearAll();
        ToastUtils::toast(QStringLiteral("请求异常: ") + QString::fromUtf8(e.what()));
    }
    // The model may have been destroyed during the sign-in, for example along with its page. The
    // overlay below is dismissed either way, since it does not belong to the model.
    if (self) {
        m_isLoading = false;
        notify();
    }
    LoadingOverlay::dismiss();
    co_return signedIn;
}

QCoro::Task<bool> LoginViewModel::runLogin() {
    LoginInput in;
    in.codeLogin = m_isVerificationCodeLogin;
    in.tab = m_activeTabIndex;
    in.account = account();
    in.accountType = accountType();
    in.password = m_password;
    in.code = m_verificationCode;
    in.serviceId = m_serviceId;
    in.rememberPassword = m_rememberPassword;
    // The core is picked before the first wait as well. Below that wait runLogin() uses only
    // locals and static calls; reading a member there could touch a destroyed model.
    QPointer<CoreServicesImpl> core = m_core ? m_core.data() : KIMUIKitCore::getInstance();

    // The local checks come before the overlay and the request, so bad input costs only a toast.
    // They repeat part of isLoginEnabled() because login() can be called without the button.
    if (const auto problem = AuthRules::accountProblem(in.tab == 1, in.account)) {
        ToastUtils::toast(*problem);
        co_return false;
    }
    if (in.codeLogin && in.code.trimmed().size() != 6) {
        ToastUtils::toast(QStringLiteral("验证码必须是6位数字"));
        co_return false;
    }
    if (!in.codeLogin && in.password.trimmed().isEmpty()) {
        ToastUtils::toast(QStringLiteral("请输入密码"));
        co_return false;
    }

    LoadingOverlay::show(QStringLiteral("登录中..."));
    ordered_json body = ordered_json::object();
    // Password and code are both sent whichever way the user signs in; login_type tells the server
    // which one applies.
    body["login_type"] = in.codeLogin ? "code" : "password";
    body["account_type"] = in.accountType.toStdString();
    body["account"] = in.account.toStdString();
    body["password"] = in.password.toStdString();
    body["verification_code"] = in.code.toStdString();
    body["service_id"] = in.serviceId.toStdString();
    body["device_code"] = deviceCode().toStdString();

    // This request goes out without a token because it is the one that obtains it.
    AppRequestOptions options{.data = std::move(body), .isEncrypt = true, .isWithToken = false};
    const ServerReply reply =
        co_await appRequest(IMDemoConfig::appApiBase(), QStringLiteral("POST"),
                            QStringLiteral("/api/v1/auth/login"), std::move(options));

    TokenManager& tokens = TokenManager::instance();
    // A reply without a code also lands here, since an empty optional is unequal to 200.
    if (reply.code() != 200) {
        const QString text = AuthRules::failureText(reply, QStringLiteral("登录失败"));
        LogUtils::w(QStringLiteral("Login failed: ") + text);
        ToastUtils::toast(text);
        // Whatever the refusal, no session of an earlier sign-in outlives a failed one.
        tokens.clearAll();
        co_return false;
    }

    const ordered_json data = reply.data();
    // The tokens are stored this early because checkOnlyCodeLoginSetting() sends its request with
    // them. From here on, each refusal must call clearAll() before returning, or a rejected login
    // would leave a session behind.
    tokens.updateFromLoginData(data);
    const ordered_json user = member(data, "user");
    // The chat sign-in, the setting check and the saved record all use this ID, so a login without
    // one cannot go on.
    const std::optional<QString> chatUserId = nonEmptyText(user, "chat_id");
    if (!chatUserId) {
        ToastUtils::toast(QStringLiteral("登录失败: 账户异常(chat_id为空)"));
        tokens.clearAll();
        co_return false;
    }
    const QString customAccount = nonEmptyText(user, "im_acc").value_or(QString());
    // The signature sits beside "user" in the reply, not inside it. The chat service needs it
    // together with the chat ID.
    const std::optional<QString> userSig = nonEmptyText(data, "userSig");
    if (!userSig) {
        ToastUtils::toast(QStringLiteral("登录失败: userSig为空"));
        tokens.clearAll();
        co_return false;
    }

    // A code login skips the request altogether, because && stops at its first operand.
    if (!in.codeLogin && co_await checkOnlyCodeLoginSetting(*chatUserId)) {
        ToastUtils::toast(QStringLiteral("您已开启仅允许验证码登录，请使用验证码登录"));
        tokens.clearAll();
        co_return false;
    }

    if (IMDemoConfig::sdkAppID() == 0) {
        ToastUtils::toast(QStringLiteral("请在 config 中输入 sdkAppID"));
        // Without a chat service there is no session to keep the token for.
        tokens.clearAll();
        co_return false;
    }

    // The pointer becomes null if the core service was destroyed during the requests above, so it
    // is tested right before use.
    if (!core) {
        ToastUtils::toast(QStringLiteral("登录失败"));
        tokens.clearAll();
        co_return false;
    }
    // An unlock typed before this sign-in (on the login page after a sign-out beneath the lock)
    // does not open this one.
    AppLockState::signInChanged();
    const ChatResult chatLogin = co_await core->login(*chatUserId, *userSig);
    if (chatLogin.code != 0) {
        ToastUtils::toast(QStringLiteral("登录失败") + chatLogin.desc);
        tokens.clearAll();
        co_return false;
    }

    const std::optional<QString> username = nonEmptyText(user, "username");
    if (username) {
        const std::optional<UserInfo> profile = co_await ownChatProfile(*chatUserId);
        // The username only fills a gap: an account with an empty nickname gets it, one already
        // called "Ann" keeps that name. A failed lookup counts as no nickname.
        if (!profile || profile->nickName.value_or(QString()).isEmpty()) {
            UserInfo info;
            info.nickName = *username;
            // The core is tested again because the profile lookup was another wait. The result is
            // ignored, so a failed update does not undo the sign-in.
            if (core) co_await core->setSelfInfo(info);
        }
    }

    // The sign-in stands from here on; the results of the steps below are not checked. Note the
    // argument order: saveLastAccount() takes the account first, saveRemembered() the type first.
    // All are QString, so a swap would still compile.
    LoginAccountStore::saveLastAccount(in.account, in.accountType, in.serviceId);
    if (in.rememberPassword) {
        co_await LoginAccountStore::saveRemembered(in.accountType, in.account, in.password);
    }

    std::optional<QString> faceUrl = nonEmptyText(user, "face_url");
    // The picture in the login reply wins; the chat profile is asked only when there is none. With
    // neither, the record is saved without a picture.
    if (!faceUrl) {
        const std::optional<UserInfo> profile = co_await ownChatProfile(*chatUserId);
        if (profile && profile->faceUrl && !profile->faceUrl->isEmpty()) faceUrl = profile->faceUrl;
    }

    // With remembering off, the password is passed empty, which makes the store remove one saved
    // earlier for this account.
    LoginAccountStore::NewLogin record{.account = in.account,
                                       .accountType = in.accountType,
                                       .chatUserId = *chatUserId,
                                       .faceUrl = faceUrl,
                                       .customAccount = customAccount,
                                       .password = in.rememberPassword ? in.password : QString(),
                                       .serviceId = in.serviceId,
                                       .username = username.value_or(QString())};
    co_await LoginAccountStore::saveLoginAccount(std::move(record));

    // Comes last, so the home screen opens with the chat session up and the saving of the account
    // finished.
    Routes::instance().directToHomePage();
    co_return true;
}

// Asks whether the user allows code logins only. An error, a refusal or an unexpected reply counts
// as "off", and the password login goes on. Being static, it does not depend on the model still
// existing.
QCoro::Task<bool> LoginViewModel::checkOnlyCodeLoginSetting(QString chatUserId) {
    try {
        ordered_json body = ordered_json::object();
        body["user_id"] = chatUserId.toStdString();
        body["setting_type"] = "privacy.sms_code_only";
        AppRequestOptions options{.data = std::move(body), .isEncrypt = true, .isWithToken = true};
        const ServerReply reply =
            co_await appRequest(apiBase(), QStringLiteral("POST"),
                                QStringLiteral("/chat/get-user-setting"), std::move(options));
        const std::optional<qint64> code = reply.code();
        // Both 0 and 200 mean success for this request, whereas login accepts 200 alone.
        if (code != 0 && code != 200) co_return false;
        ordered_json reached = reply.data();
        // Steps through up to two "data" wrappers and stops early when there are fewer.
        // {"data":{"data":{"is_open":1}}} and {"data":{"is_open":1}} both end at {"is_open":1}.
        for (int level = 0; level < 2; ++level) {
            const ordered_json inner = member(reached, "data");
            if (!inner.is_object()) break;
            reached = inner;
        }
        const ordered_json isOpen = member(reached, "is_open");
        // Only the integer 1 means on; true or "1" does not. Testing the type first keeps get()
        // from throwing on a missing or textual value.
        co_return isOpen.is_number_integer() && isOpen.get<qint64>() == 1;
    } catch (const std::exception& e) {
        LogUtils::w(QStringLiteral("检查仅验证码登录设置失败: ") + QString::fromUtf8(e.what()));
        co_return false;
    }
}

// --- verification code ------------------------------------------------------------------------

QCoro::Task<> LoginViewModel::sendCode() {
    if (m_countdown->isRunning()) co_return;
    // Copied before the wait, so typing on while the request runs does not change which account
    // gets the code.
    const QString accountText = account();
    if (const auto problem = AuthRules::accountProblem(m_activeTabIndex == 1, accountText)) {
        ToastUtils::toast(*problem);
        co_return;
    }

    QPointer<LoginViewModel> self(this);
    QCoro::Task<std::optional<ServerReply>> request =
        AuthRules::requestCode(accountText, accountType(), QStringLiteral("login"));
    const std::optional<ServerReply> reply = co_await std::move(request);
    // showCodeOutcome() stands first so that it runs even when the model is gone; only the
    // countdown needs the model.
    if (AuthRules::showCodeOutcome(reply) && self) m_countdown->start();
}
