#include "register_view_model.h"

#include "clock.h"
#include "config.h"
#include "src/navigator.h"
#include "utils/http_utils.h"
#include "utils/loading_overlay.h"
#include "utils/toast_utils.h"

#include <QRegularExpression>
#include <QWidget>

namespace {

// The text at `key` of a JSON object, when it is a non-empty text.
std::optional<QString> textAt(const nlohmann::ordered_json& object, const char* key) {
    if (!object.is_object()) return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    QString text = QString::fromStdString(it->get<std::string>());
    if (text.isEmpty()) return std::nullopt;
    return text;
}

}  // namespace

RegisterViewModel::RegisterViewModel(QObject* parent) : QObject(parent) {}

RegisterViewModel::~RegisterViewModel() {
    dispose();
}

bool RegisterViewModel::isValidPhone(const QString& phone) {
    static const QRegularExpression nonDigits(QStringLiteral("[^0-9]"));
    static const QRegularExpression pattern(QStringLiteral("^1[3-9][0-9]{9}$"));
    QString digits = phone;
    digits.remove(nonDigits);
    return pattern.match(digits).hasMatch();
}

bool RegisterViewModel::isValidEmail(const QString& email) {
    static const QRegularExpression pattern(
        QStringLiteral("^[a-zA-Z0-9._%+-]+@[a-zA-Z0-9.-]+\\.[a-zA-Z]{2,}$"));
    return pattern.match(email.trimmed()).hasMatch();
}

QString RegisterViewModel::failureText(const ServerReply& reply, const QString& fallback) {
    const auto& body = reply.body;
    if (body.is_object()) {
        if (const auto it = body.find("data"); it != body.end()) {
            if (auto text = textAt(*it, "message")) return *text;
        }
    }
    if (auto text = textAt(body, "message")) return *text;
    if (auto text = textAt(body, "errorMessage")) return *text;
    return fallback;
}

QString RegisterViewModel::codeSentText(const ServerReply& reply) {
    const auto& body = reply.body;
    if (body.is_object()) {
        if (const auto it = body.find("data"); it != body.end()) {
            if (auto text = textAt(*it, "message")) return *text;
        }
    }
    if (auto text = textAt(body, "message")) return *text;
    return tr("验证码已发送");
}

bool RegisterViewModel::isSuccess(const ServerReply& reply) {
    return reply.code() == 200;
}

bool RegisterViewModel::isRegisterEnabled() const {
    const bool accountValid = m_tabIndex == 1 ? isValidEmail(m_email) : isValidPhone(m_phone);
    return accountValid && m_verificationCode.length() == kCodeLength &&
           m_password.length() >= kMinPasswordLength && m_password == m_confirmation;
}

void RegisterViewModel::setActiveTabIndex(int index) {
    m_tabIndex = index;
    m_phone.clear();
    m_email.clear();
    m_verificationCode.clear();
    m_password.clear();
    m_confirmation.clear();
    Q_EMIT changed();
}

void RegisterViewModel::setServiceID(const QString& id) {
    m_serviceID = id;
    Q_EMIT changed();
}

QString RegisterViewModel::activeAccount() const {
    return m_tabIndex == 1 ? m_email : m_phone;
}

QString RegisterViewModel::activeAccountType() const {
    return m_tabIndex == 1 ? QStringLiteral("email") : QStringLiteral("phone");
}

QCoro::Task<> RegisterViewModel::sendCode() {
    if (m_countdown > 0) co_return;
    const bool byEmail = m_tabIndex == 1;
    const QString account = activeAccount();
    if (account.trimmed().isEmpty()) {
        ToastUtils::toast(byEmail ? tr("请输入邮箱地址") : tr("请输入手机号"));
        co_return;
    }
    if (!byEmail && !isValidPhone(account)) {
        ToastUtils::toast(tr("请输入正确的手机号"));
        co_return;
    }
    if (byEmail && !isValidEmail(account)) {
        ToastUtils::toast(tr("请输入正确的邮箱地址"));
        co_return;
    }

    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["account"] = account.toStdString();
    body["account_type"] = activeAccountType().toStdString();
    body["scene"] = "register";

    QPointer<RegisterViewModel> self(this);
    LoadingOverlay::show(tr("发送中..."));
    std::optional<ServerReply> reply;
    try {
        // Named, not a temporary in the awaited expression (GCC 12 destroys those twice).
        AppRequestOptions options{.data = std::move(body), .isEncrypt = true, .isWithToken = false};
        QCoro::Task<ServerReply> request =
            appRequest(IMDemoConfig::appApiBase(), QStringLiteral("post"),
                       QStringLiteral("/api/v1/auth/send-code"), std::move(options));
        reply = co_await std::move(request);
    } catch (...) {
    }
    LoadingOverlay::dismiss();
    // The model dies with its page: a reply for a closed page starts nothing.
    if (!self) co_return;
    if (!reply) {
        ToastUtils::toast(tr("请求异常，请稍后重试"));
        co_return;
    }
    if (isSuccess(*reply)) {
        ToastUtils::toastSuccess(codeSentText(*reply));
        startCountdown();
    } else {
        ToastUtils::toast(failureText(*reply, tr("发送失败")));
    }
}

QCoro::Task<> RegisterViewModel::registerAccount(QWidget* context) {
    const bool byEmail = m_tabIndex == 1;
    if (byEmail ? !isValidEmail(m_email) : !isValidPhone(m_phone)) {
        ToastUtils::toast(byEmail ? tr("请输入正确的邮箱地址") : tr("请输入正确的手机号"));
        co_return;
    }
    if (m_verificationCode.length() != kCodeLength) {
        ToastUtils::toast(tr("验证码必须是6位数字"));
        co_return;
    }
    if (m_password.length() < kMinPasswordLength || m_password.length() > kMaxPasswordLength) {
        ToastUtils::toast(tr("密码长度必须在6-20位之间"));
        co_return;
    }
    if (m_password != m_confirmation) {
        ToastUtils::toast(tr("两次输入的密码不一致"));
        co_return;
    }

    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["account"] = activeAccount().toStdString();
    body["account_type"] = activeAccountType().toStdString();
    body["verification_code"] = m_verificationCode.toStdString();
    body["password"] = m_password.toStdString();
    body["confirm_password"] = m_confirmation.toStdString();
    body["service_id"] = m_serviceID.toStdString();

    QPointer<QWidget> page(context);
    std::optional<ServerReply> reply;
    try {
        // Named, not a temporary in the awaited expression (GCC 12 destroys those twice).
        AppRequestOptions options{.data = std::move(body), .isEncrypt = true, .isWithToken = false};
        QCoro::Task<ServerReply> request =
            appRequest(IMDemoConfig::appApiBase(), QStringLiteral("post"),
                       QStringLiteral("/api/v1/auth/register"), std::move(options));
        reply = co_await std::move(request);
    } catch (...) {
    }
    if (!reply) {
        ToastUtils::toast(tr("请求异常，请稍后重试"));
        co_return;
    }
    if (!isSuccess(*reply)) {
        ToastUtils::toast(failureText(*reply, tr("注册失败")));
        co_return;
    }
    ToastUtils::toastSuccess(tr("注册成功，请登录"));
    if (page) {
        if (Navigator* nav = Navigator::of(page)) nav->remove(page);
    }
}

void RegisterViewModel::startCountdown() {
    m_countdown = kCountdownSeconds;
    Q_EMIT changed();
    if (!m_countdownTimer) {
        m_countdownTimer = new ClockTimer(this);
        m_countdownTimer->setInterval(1000);
        connect(m_countdownTimer, &ClockTimer::timeout, this, &RegisterViewModel::onCountdownTick);
    }
    m_countdownTimer->start();
}

void RegisterViewModel::onCountdownTick() {
    if (m_countdown > 0) {
        --m_countdown;
        Q_EMIT changed();
    } else if (m_countdownTimer) {
        m_countdownTimer->stop();
    }
}

void RegisterViewModel::dispose() {
    if (m_countdownTimer) m_countdownTimer->stop();
}
