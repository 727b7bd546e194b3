#include "forgot_password.h"

#include "clock.h"
#include "config.h"
#include "service_list.h"
#include "src/navigator.h"
#include "src/provider/register_view_model.h"
#include "src/widgets/auth_form_view.h"
#include "utils/http_utils.h"
#include "utils/loading_overlay.h"
#include "utils/toast_utils.h"

#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

ForgotPasswordPage::ForgotPasswordPage(QWidget* parent)
    : QWidget(parent), m_serviceID(RegisterViewModel::kInitialServiceID) {
    setObjectName(QStringLiteral("forgotPasswordPage"));
    m_form = new AuthFormView({.title = tr("找回密码"),
                               .phoneTab = tr("手机找回"),
                               .emailTab = tr("邮箱找回"),
                               .actionText = tr("重置密码"),
                               .actionObjectName = QStringLiteral("resetButton"),
                               .showLoginLink = false},
                              this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_form);
    m_form->serviceIdInput()->setText(m_serviceID);

    // The user's edits go into the state; the page's own changes (clearing, the picked service
    // ID) arrive here too, which keeps state and fields equal.
    const auto bind = [this](QLineEdit* input, QString ForgotPasswordPage::*field) {
        connect(input, &QLineEdit::textChanged, this, [this, field](const QString& text) {
            this->*field = text;
            refresh();
        });
    };
    bind(m_form->serviceIdInput(), &ForgotPasswordPage::m_serviceID);
    bind(m_form->phoneInput(), &ForgotPasswordPage::m_phone);
    bind(m_form->emailInput(), &ForgotPasswordPage::m_email);
    bind(m_form->codeInput(), &ForgotPasswordPage::m_verificationCode);
    bind(m_form->passwordInput(), &ForgotPasswordPage::m_password);
    bind(m_form->confirmInput(), &ForgotPasswordPage::m_confirmation);

    connect(m_form, &AuthFormView::tabTapped, this, &ForgotPasswordPage::setTab);
    connect(m_form, &AuthFormView::sendCodeRequested, this, [this] { sendCode(); });
    connect(m_form, &AuthFormView::actionRequested, this, [this] {
        if (isResetEnabled()) handleResetPassword();
    });
    connect(m_form, &AuthFormView::serviceListRequested, this, [this] { openServiceList(); });
    refresh();
}

ForgotPasswordPage::~ForgotPasswordPage() {
    if (m_countdownTimer) m_countdownTimer->stop();
}

bool ForgotPasswordPage::isResetEnabled() const {
    const bool accountValid = m_tabIndex == 1 ? RegisterViewModel::isValidEmail(m_email)
                                              : RegisterViewModel::isValidPhone(m_phone);
    return accountValid && m_verificationCode.length() == RegisterViewModel::kCodeLength &&
           m_password.length() >= RegisterViewModel::kMinPasswordLength &&
           m_password == m_confirmation;
}

void ForgotPasswordPage::setTab(int index) {
    m_tabIndex = index == 1 ? 1 : 0;
    for (QLineEdit* input : {m_form->phoneInput(), m_form->emailInput(), m_form->codeInput(),
                             m_form->passwordInput(), m_form->confirmInput()})
        input->clear();
    m_phone.clear();
    m_email.clear();
    m_verificationCode.clear();
    m_password.clear();
    m_confirmation.clear();
    refresh();
}

QString ForgotPasswordPage::activeAccount() const {
    return m_tabIndex == 1 ? m_email : m_phone;
}

QString ForgotPasswordPage::activeAccountType() const {
    return m_tabIndex == 1 ? QStringLiteral("email") : QStringLiteral("phone");
}

void ForgotPasswordPage::refresh() {
    m_form->setTab(m_tabIndex);
    m_form->setCountdown(m_countdown);
    m_form->setActionEnabled(isResetEnabled());
}

QCoro::Task<> ForgotPasswordPage::sendCode() {
    if (m_countdown > 0) co_return;
    const bool byEmail = m_tabIndex == 1;
    const QString account = activeAccount();
    if (account.trimmed().isEmpty()) {
        ToastUtils::toast(byEmail ? tr("请输入邮箱地址") : tr("请输入手机号"));
        co_return;
    }
    if (!byEmail && !RegisterViewModel::isValidPhone(account)) {
        ToastUtils::toast(tr("请输入正确的手机号"));
        co_return;
    }
    if (byEmail && !RegisterViewModel::isValidEmail(account)) {
        ToastUtils::toast(tr("请输入正确的邮箱地址"));
        co_return;
    }

    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["account"] = account.toStdString();
    body["account_type"] = activeAccountType().toStdString();
    body["scene"] = "forget";

    QPointer<ForgotPasswordPage> self(this);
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
    if (!self) co_return;
    if (!reply) {
        ToastUtils::toast(tr("请求异常，请稍后重试"));
        co_return;
    }
    if (RegisterViewModel::isSuccess(*reply)) {
        ToastUtils::toastSuccess(RegisterViewModel::codeSentText(*reply));
        self->startCountdown();
    } else {
        ToastUtils::toast(RegisterViewModel::failureText(*reply, tr("发送失败")));
    }
}

void ForgotPasswordPage::startCountdown() {
    m_countdown = RegisterViewModel::kCountdownSeconds;
    if (!m_countdownTimer) {
        m_countdownTimer = new ClockTimer(this);
        m_countdownTimer->setInterval(1000);
        connect(m_countdownTimer, &ClockTimer::timeout, this, &ForgotPasswordPage::onCountdownTick);
    }
    m_countdownTimer->start();
    refresh();
}

void ForgotPasswordPage::onCountdownTick() {
    if (m_countdown > 0) {
        --m_countdown;
        refresh();
    } else {
        m_countdownTimer->stop();
    }
}

QCoro::Task<> ForgotPasswordPage::handleResetPassword() {
    const bool byEmail = m_tabIndex == 1;
    if (byEmail ? !RegisterViewModel::isValidEmail(m_email)
                : !RegisterViewModel::isValidPhone(m_phone)) {
        ToastUtils::toast(byEmail ? tr("请输入正确的邮箱地址") : tr("请输入正确的手机号"));
        co_return;
    }
    if (m_verificationCode.length() != RegisterViewModel::kCodeLength) {
        ToastUtils::toast(tr("验证码必须是6位数字"));
        co_return;
    }
    if (m_password.length() < RegisterViewModel::kMinPasswordLength ||
        m_password.length() > RegisterViewModel::kMaxPasswordLength) {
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

    QPointer<ForgotPasswordPage> self(this);
    std::optional<ServerReply> reply;
    try {
        // Named, not a temporary in the awaited expression (GCC 12 destroys those twice).
        AppRequestOptions options{.data = std::move(body), .isEncrypt = true, .isWithToken = false};
        QCoro::Task<ServerReply> request =
            appRequest(IMDemoConfig::appApiBase(), QStringLiteral("post"),
                       QStringLiteral("/api/v1/auth/reset-password"), std::move(options));
        reply = co_await std::move(request);
    } catch (...) {
    }
    // A reply for a closed page is ignored.
    if (!self) co_return;
    if (!reply) {
        ToastUtils::toast(tr("请求异常，请稍后重试"));
        co_return;
    }
    if (!RegisterViewModel::isSuccess(*reply)) {
        ToastUtils::toast(RegisterViewModel::failureText(*reply, tr("重置失败")));
        co_return;
    }
    ToastUtils::toastSuccess(tr("密码重置成功，请登录"));
    if (Navigator* nav = Navigator::of(self)) nav->remove(self);
}

QCoro::Task<> ForgotPasswordPage::openServiceList() {
    Navigator* nav = Navigator::of(this);
    if (!nav) co_return;
    QPointer<ForgotPasswordPage> self(this);
    const QVariant chosen =
        co_await nav->pushForResult(new ServiceListPage(), QStringLiteral("/serviceList"));
    if (!self || !chosen.isValid() || chosen.isNull()) co_return;
    self->m_form->serviceIdInput()->setText(chosen.toString());
}

void ForgotPasswordPage::mousePressEvent(QMouseEvent* event) {
    if (QWidget* focused = focusWidget()) focused->clearFocus();
    QWidget::mousePressEvent(event);
}
