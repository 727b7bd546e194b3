#include "set_email.h"

#include "account_reply_text.h"
#include "account_request.h"
#include "config.h"
#include "src/navigator.h"
#include "src/provider/default_theme_data.h"
#include "src/widgets/page_app_bar.h"
#include "src/widgets/verification_input_row.h"
#include "utils/http_utils.h"
#include "utils/loading_overlay.h"
#include "utils/log_utils.h"
#include "utils/toast_utils.h"
#include "utils/token_manager.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

using nlohmann::ordered_json;

namespace {

const QString kRequestFailed = QString::fromUtf8("请求异常，请稍后重试");

QString primaryButtonStyle(const QColor& primary) {
    return QString::fromUtf8(
               "QPushButton { background: %1; color: white; border: none; border-radius: 25px;"
               " font-family: 'Microsoft YaHei', 'Noto Sans CJK SC'; font-size: 16px; }"
               "QPushButton:pressed { background: %2; }")
        .arg(primary.name(), primary.darker(115).name());
}

}  // namespace

SetEmailPage::SetEmailPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QString::fromUtf8("setEmailPage"));
    if (const auto phone = TokenManager::instance().phone(); phone && !phone->isEmpty())
        m_currentPhone = *phone;

    const ThemeColorMap& theme = DefaultThemeData::instance().theme();
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, theme.value(QString::fromUtf8("weakBackgroundColor"),
                                                   QColor(0xF3, 0xF3, 0xF3)));
    setPalette(palette);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new PageAppBar(tr("设置邮箱"), theme, 17, true, this));

    auto* body = new QVBoxLayout;
    body->setContentsMargins(20, 20, 20, 20);
    body->setSpacing(1);
    m_phoneCodeRow = new VerificationInputRow(tr("手机验证码"), tr("验证码是 6 位数字"),
                                              VerificationInputRow::Keyboard::number,
                                              tr("获取手机验证码"), this);
    m_phoneCodeRow->setObjectName(QString::fromUtf8("phoneCodeRow"));
    m_phoneCodeRow->field()->setObjectName(QString::fromUtf8("phoneCodeInput"));
    m_emailRow = new VerificationInputRow(tr("邮箱地址"), tr("邮箱地址"),
                                          VerificationInputRow::Keyboard::email, {}, this);
    m_emailRow->setObjectName(QString::fromUtf8("emailRow"));
    m_emailRow->field()->setObjectName(QString::fromUtf8("emailInput"));
    m_emailCodeRow =
        new VerificationInputRow(tr("邮箱验证码"), tr("验证码是 6 位数字"),
                                 VerificationInputRow::Keyboard::number, tr("获取验证码"), this);
    m_emailCodeRow->setObjectName(QString::fromUtf8("emailCodeRow"));
    m_emailCodeRow->field()->setObjectName(QString::fromUtf8("emailCodeInput"));
    body->addWidget(m_phoneCodeRow);
    body->addWidget(m_emailRow);
    body->addWidget(m_emailCodeRow);
    body->addSpacing(40);

    m_bindButton = new QPushButton(tr("绑定"), this);
    m_bindButton->setObjectName(QString::fromUtf8("bindButton"));
    m_bindButton->setFixedHeight(50);
    m_bindButton->setCursor(Qt::PointingHandCursor);
    m_bindButton->setStyleSheet(primaryButtonStyle(
        theme.value(QString::fromUtf8("primaryColor"), QColor::fromRgba(0xFF007AFF))));
    body->addWidget(m_bindButton);
    body->addStretch(1);
    layout->addLayout(body, 1);

    connect(m_phoneCodeRow, &VerificationInputRow::buttonPressed, this,
            [this] { sendPhoneCode(); });
    connect(m_emailCodeRow, &VerificationInputRow::buttonPressed, this,
            [this] { sendEmailCode(); });
    connect(m_bindButton, &QPushButton::clicked, this, [this] { bindEmail(); });
}

SetEmailPage::~SetEmailPage() = default;

bool SetEmailPage::isValidEmail(const QString& email) {
    static const QRegularExpression pattern(
        QString::fromUtf8("^[a-zA-Z0-9._%+-]+@[a-zA-Z0-9.-]+\\.[a-zA-Z]{2,}$"));
    return pattern.match(email).hasMatch();
}

void SetEmailPage::mousePressEvent(QMouseEvent* event) {
    if (QWidget* focused = focusWidget()) focused->clearFocus();
    QWidget::mousePressEvent(event);
}

QCoro::Task<> SetEmailPage::sendPhoneCode() {
    if (m_phoneCodeRow->countdown() > 0) co_return;
    if (m_currentPhone.isEmpty()) {
        ToastUtils::toast(tr("未绑定手机号"));
        co_return;
    }
    co_await sendCode(m_currentPhone, QString::fromUtf8("phone"), m_phoneCodeRow);
}

QCoro::Task<> SetEmailPage::sendEmailCode() {
    if (m_emailCodeRow->countdown() > 0) co_return;
    const QString email = m_emailRow->text();
    if (email.trimmed().isEmpty()) {
        ToastUtils::toast(tr("请输入邮箱地址"));
        co_return;
    }
    if (!isValidEmail(email)) {
        ToastUtils::toast(tr("请输入正确的邮箱地址"));
        co_return;
    }
    co_await sendCode(email, QString::fromUtf8("email"), m_emailCodeRow);
}

QCoro::Task<> SetEmailPage::sendCode(QString account, QString accountType,
                                     VerificationInputRow* row) {
    QPointer<SetEmailPage> self(this);
    QPointer<VerificationInputRow> target(row);
    ordered_json body = ordered_json::object();
    body["account"] = account.toStdString();
    body["account_type"] = accountType.toStdString();
    // The account's own phone proves the user ("login"); the new address must be unused.
    body["scene"] = accountType == QString::fromUtf8("phone") ? "login" : "register";
    LoadingOverlay::show(tr("发送中..."));
    try {
        QCoro::Task<ServerReply> request =
            encryptedPost(IMDemoConfig::appApiBase(), QString::fromUtf8("/api/v1/auth/send-code"),
                          std::move(body));
        const ServerReply reply = co_await std::move(request);
        LoadingOverlay::dismiss();
        if (!self || !target) co_return;
        if (reply.code() == 200) {
            ToastUtils::toastSuccess(accountReplyText(reply, false, tr("验证码已发送")));
            target->startCountdown();
        } else {
            ToastUtils::toast(accountReplyText(reply, false, tr("发送失败")));
        }
    } catch (const std::exception& error) {
        LoadingOverlay::dismiss();
        LogUtils::e(QString::fromUtf8("send-code failed: %1").arg(QString::fromUtf8(error.what())));
        if (self) ToastUtils::toast(kRequestFailed);
    }
}

QCoro::Task<> SetEmailPage::bindEmail() {
    const QString phoneCode = m_phoneCodeRow->text();
    const QString email = m_emailRow->text();
    const QString emailCode = m_emailCodeRow->text();
    if (phoneCode.trimmed().isEmpty()) {
        ToastUtils::toast(tr("请输入手机验证码"));
        co_return;
    }
    if (phoneCode.trimmed().size() != 6) {
        ToastUtils::toast(tr("手机验证码必须为6位"));
        co_return;
    }
    if (email.trimmed().isEmpty()) {
        ToastUtils::toast(tr("请输入邮箱地址"));
        co_return;
    }
    if (!isValidEmail(email)) {
        ToastUtils::toast(tr("请输入正确的邮箱地址"));
        co_return;
    }
    if (emailCode.trimmed().isEmpty()) {
        ToastUtils::toast(tr("请输入邮箱验证码"));
        co_return;
    }
    if (emailCode.trimmed().size() != 6) {
        ToastUtils::toast(tr("邮箱验证码必须为6位"));
        co_return;
    }

    QPointer<SetEmailPage> self(this);
    ordered_json body = ordered_json::object();
    body["phone_verification_code"] = phoneCode.toStdString();
    body["email"] = email.toStdString();
    body["email_verification_code"] = emailCode.toStdString();
    try {
        QCoro::Task<ServerReply> request =
            encryptedPost(IMDemoConfig::appApiBase() + QString::fromUtf8("/api/v1"),
                          QString::fromUtf8("/chat/set-email"), std::move(body));
        const ServerReply reply = co_await std::move(request);
        if (!self) co_return;
        if (reply.code() == 200) {
            TokenManager::instance().setEmail(email);
            ToastUtils::toastSuccess(tr("邮箱设置成功"));
            Q_EMIT emailSet(email);
            close();
        } else {
            ToastUtils::toast(accountReplyText(reply, false, tr("设置失败")));
        }
    } catch (const std::exception& error) {
        LogUtils::e(QString::fromUtf8("set-email failed: %1").arg(QString::fromUtf8(error.what())));
        if (self) ToastUtils::toast(kRequestFailed);
    }
}

void SetEmailPage::close() {
    if (Navigator* navigator = Navigator::of(this)) navigator->pop();
}
