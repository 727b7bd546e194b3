/*
 * Validates what was typed into an account form, sends requests to the application server and
 * turns the replies into toasts. A code request goes through requestCode() into post(), and its
 * result is what showCodeOutcome() takes. An empty optional means that the request broke off,
 * while a refusal by the server is still a reply, so the two lead to different texts. AccountForm
 * applies the same validators to its fields; its requestBody() checks nothing itself, so ask
 * problem() first.
 */
#include "auth_rules.h"

#include "config.h"
#include "utils/http_utils.h"
#include "utils/loading_overlay.h"
#include "utils/log_utils.h"
#include "utils/toast_utils.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <exception>
#include <utility>

using nlohmann::ordered_json;

namespace AuthRules {

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("AuthRules", text);
}

}  // namespace

std::optional<QString> nonEmptyText(const ordered_json& object, const char* key) {
    if (!object.is_object()) return std::nullopt;
    const auto it = object.find(key);
    // The type is checked before get(), which would throw on a number or an object.
    if (it == object.end() || !it->is_string()) return std::nullopt;
    QString text = QString::fromStdString(it->get<std::string>());
    if (text.isEmpty()) return std::nullopt;
    return text;
}

bool isValidPhone(const QString& phone) {
    static const QRegularExpression kNonDigit(QStringLiteral("[^0-9]"));
    static const QRegularExpression kPhone(QStringLiteral("^1[3-9][0-9]{9}$"));
    // Separators vanish before the match, so "139-0000-0000" is judged as 13900000000 and passes.
    // A leading "+86" leaves its two digits behind, which makes 13 digits and fails.
    QString digits = phone;
    digits.remove(kNonDigit);
    return kPhone.match(digits).hasMatch();
}

bool isValidEmailAsTyped(const QString& email) {
    // Anchored at the very ends: "$" alone would let a final line break through.
    static const QRegularExpression kEmail(QRegularExpression::anchoredPattern(
        QStringLiteral("[a-zA-Z0-9._%+-]+@[a-zA-Z0-9.-]+\\.[a-zA-Z]{2,}")));
    return kEmail.match(email).hasMatch();
}

bool isValidEmail(const QString& email) {
    return isValidEmailAsTyped(email.trimmed());
}

std::optional<QString> accountProblem(bool byEmail, const QString& account, bool asTyped) {
    // Blank input is caught first, so that it gets the "please enter" text and not the "malformed"
    // one.
    if (account.trimmed().isEmpty()) return byEmail ? tr("请输入邮箱地址") : tr("请输入手机号");
    if (!byEmail && !isValidPhone(account)) return tr("请输入正确的手机号");
    // `asTyped` matters only for e-mail; a phone number is judged by its digits either way.
    if (byEmail && !(asTyped ? isValidEmailAsTyped(account) : isValidEmail(account)))
        return tr("请输入正确的邮箱地址");
    return std::nullopt;
}

QString failureText(const ServerReply& reply, const QString& fallback, bool withErrorMessage) {
    // The nested `data` text wins over the top-level one. For example, `data.message` "A" with
    // `message` "B" gives "A", and an empty `data.message` gives "B".
    if (auto text = nonEmptyText(reply.data(), "message")) return *text;
    if (auto text = nonEmptyText(reply.body, "message")) return *text;
    if (withErrorMessage) {
        if (auto text = nonEmptyText(reply.body, "errorMessage")) return *text;
    }
    return fallback;
}

QString codeSentText(const ServerReply& reply) {
    // Reuses the refusal lookup for a success, with `errorMessage` left out so that an error text
    // is never shown as the success message.
    return failureText(reply, tr("验证码已发送"), false);
}

bool isSuccess(const ServerReply& reply) {
    return reply.code() == 200;
}

// Every exception ends as nullopt, so callers need no try block of their own. The reply's `code`
// is not looked at here; that is left to isSuccess().
QCoro::Task<std::optional<ServerReply>> post(QString path, ordered_json body, bool withToken) {
    try {
        // GCC 12: named locals before co_await (see README, Contributing)
        AppRequestOptions options{
            .data = std::move(body), .isEncrypt = true, .isWithToken = withToken};
        QCoro::Task<ServerReply> request =
            appRequest(IMDemoConfig::appApiBase(), QStringLiteral("POST"), std::move(path),
                       std::move(options));
        ServerReply reply = co_await std::move(request);
        co_return reply;
    } catch (const std::exception& e) {
        LogUtils::w(QStringLiteral("请求异常: ") + QString::fromUtf8(e.what()));
    } catch (...) {
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<ServerReply>> requestCode(QString account, QString accountType,
                                                    QString scene, bool withToken) {
    ordered_json body = ordered_json::object();
    body["account"] = account.toStdString();
    body["account_type"] = accountType.toStdString();
    body["scene"] = scene.toStdString();
    LoadingOverlay::show(tr("发送中..."));
    QCoro::Task<std::optional<ServerReply>> request =
        post(QStringLiteral("/api/v1/auth/send-code"), std::move(body), withToken);
    std::optional<ServerReply> reply = co_await std::move(request);
    // Reached after a broken request too, because post() returns nullopt instead of throwing;
    // otherwise the overlay would stay up.
    LoadingOverlay::dismiss();
    co_return reply;
}

// Shows a toast only on failure, so a caller that gets true still has to announce the success
// itself.
bool acceptedOrToast(const std::optional<ServerReply>& reply, const QString& fallback,
                     bool withErrorMessage) {
    if (!reply) {
        ToastUtils::toast(tr("请求异常，请稍后重试"));
        return false;
    }
    if (isSuccess(*reply)) return true;
    ToastUtils::toast(failureText(*reply, fallback, withErrorMessage));
    return false;
}

bool showCodeOutcome(const std::optional<ServerReply>& reply, bool withErrorMessage) {
    if (!acceptedOrToast(reply, tr("发送失败"), withErrorMessage)) return false;
    // Dereferencing is fine here: acceptedOrToast() returns true only for a reply that is present.
    ToastUtils::toastSuccess(codeSentText(*reply));
    return true;
}

QString AccountForm::accountType() const {
    return byEmail() ? QStringLiteral("email") : QStringLiteral("phone");
}

void AccountForm::clearFields() {
    phone.clear();
    email.clear();
    verificationCode.clear();
    password.clear();
    confirmation.clear();
}

// A yes/no answer without a reason, and without the upper length limit that problem() applies: a
// 21-character password with a matching confirmation is complete here, yet problem() reports it.
bool AccountForm::isComplete() const {
    const bool accountValid = byEmail() ? isValidEmail(email) : isValidPhone(phone);
    return accountValid && verificationCode.length() == kCodeLength &&
           password.length() >= kMinPasswordLength && password == confirmation;
}

std::optional<QString> AccountForm::problem() const {
    if (byEmail() ? !isValidEmail(email) : !isValidPhone(phone))
        return byEmail() ? tr("请输入正确的邮箱地址") : tr("请输入正确的手机号");
    // Only the length is compared, although the text speaks of digits: "12a456" gets past this
    // check.
    if (verificationCode.length() != kCodeLength) return tr("验证码必须是6位数字");
    if (password.length() < kMinPasswordLength || password.length() > kMaxPasswordLength)
        return tr("密码长度必须在6-20位之间");
    // Checked last, so a password of the wrong length is reported as such before any mismatch.
    if (password != confirmation) return tr("两次输入的密码不一致");
    return std::nullopt;
}

ordered_json AccountForm::requestBody(const QString& serviceId) const {
    ordered_json body = ordered_json::object();
    body["account"] = account().toStdString();
    body["account_type"] = accountType().toStdString();
    body["verification_code"] = verificationCode.toStdString();
    body["password"] = password.toStdString();
    body["confirm_password"] = confirmation.toStdString();
    body["service_id"] = serviceId.toStdString();
    return body;
}

}  // namespace AuthRules
