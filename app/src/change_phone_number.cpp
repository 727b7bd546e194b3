#include "change_phone_number.h"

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
#include <QPainter>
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

ChangePhoneNumberPage::ChangePhoneNumberPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QString::fromUtf8("changePhoneNumberPage"));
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
    layout->addWidget(new PageAppBar(tr("更换手机号"), theme, 17, true, this));

    auto* body = new QVBoxLayout;
    body->setContentsMargins(20, 20, 20, 20);
    body->setSpacing(1);
    m_oldCodeRow =
        new VerificationInputRow(tr("旧手机验证码"), tr("请输入旧手机验证码"),
                                 VerificationInputRow::Keyboard::number, tr("获取验证码"), this);
    m_oldCodeRow->setObjectName(QString::fromUtf8("oldCodeRow"));
    m_oldCodeRow->field()->setObjectName(QString::fromUtf8("oldCodeInput"));
    m_newPhoneRow = new VerificationInputRow(tr("新手机号"), tr("请输入新手机号"),
                                             VerificationInputRow::Keyboard::phone, {}, this);
    m_newPhoneRow->setObjectName(QString::fromUtf8("newPhoneRow"));
    m_newPhoneRow->field()->setObjectName(QString::fromUtf8("newPhoneInput"));
    m_newCodeRow =
        new VerificationInputRow(tr("新手机验证码"), tr("请输入新手机验证码"),
                                 VerificationInputRow::Keyboard::number, tr("获取验证码"), this);
    m_newCodeRow->setObjectName(QString::fromUtf8("newCodeRow"));
    m_newCodeRow->field()->setObjectName(QString::fromUtf8("newCodeInput"));
    body->addWidget(m_oldCodeRow);
    body->addWidget(m_newPhoneRow);
    body->addWidget(m_newCodeRow);
    body->addSpacing(40);

    m_changeButton = new QPushButton(tr("更换"), this);
    m_changeButton->setObjectName(QString::fromUtf8("changeButton"));
    m_changeButton->setFixedHeight(50);
    m_changeButton->setCursor(Qt::PointingHandCursor);
    m_changeButton->setStyleSheet(primaryButtonStyle(
        theme.value(QString::fromUtf8("primaryColor"), QColor::fromRgba(0xFF007AFF))));
    body->addWidget(m_changeButton);
    body->addStretch(1);
    layout->addLayout(body, 1);

    connect(m_oldCodeRow, &VerificationInputRow::buttonPressed, this,
            [this] { sendOldPhoneCode(); });
    connect(m_newCodeRow, &VerificationInputRow::buttonPressed, this,
            [this] { sendNewPhoneCode(); });
    connect(m_changeButton, &QPushButton::clicked, this, [this] { changePhoneNumber(); });
}

ChangePhoneNumberPage::~ChangePhoneNumberPage() = default;

bool ChangePhoneNumberPage::isValidPhoneNumber(const QString& phone) {
    static const QRegularExpression nonDigits(QString::fromUtf8("[^0-9]"));
    static const QRegularExpression pattern(QString::fromUtf8("^1[3-9][0-9]{9}$"));
    QString digits = phone;
    digits.remove(nonDigits);
    return pattern.match(digits).hasMatch();
}

void ChangePhoneNumberPage::mousePressEvent(QMouseEvent* event) {
    // A tap on the background takes the focus away from the fields.
    if (QWidget* focused = focusWidget()) focused->clearFocus();
    QWidget::mousePressEvent(event);
}

QCoro::Task<> ChangePhoneNumberPage::sendOldPhoneCode() {
    if (m_oldCodeRow->countdown() > 0) co_return;
    // The session's number goes as it is, also when there is none: the server's refusal is shown.
    co_await sendCode(m_currentPhone, QString::fromUtf8("login"), m_oldCodeRow);
}

QCoro::Task<> ChangePhoneNumberPage::sendNewPhoneCode() {
    if (m_newCodeRow->countdown() > 0) co_return;
    const QString newPhone = m_newPhoneRow->text();
    if (newPhone.trimmed().isEmpty()) {
        ToastUtils::toast(tr("请输入新手机号"));
        co_return;
    }
    if (!isValidPhoneNumber(newPhone)) {
        ToastUtils::toast(tr("请输入正确的手机号"));
        co_return;
    }
    co_await sendCode(newPhone, QString::fromUtf8("register"), m_newCodeRow);
}

QCoro::Task<> ChangePhoneNumberPage::sendCode(QString account, QString scene,
                                              VerificationInputRow* row) {
    QPointer<ChangePhoneNumberPage> self(this);
    QPointer<VerificationInputRow> target(row);
    ordered_json body = ordered_json::object();
    body["account"] = account.toStdString();
    body["account_type"] = "phone";
    body["scene"] = scene.toStdString();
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
            ToastUtils::toast(accountReplyText(reply, true, tr("发送失败")));
        }
    } catch (const std::exception& error) {
        LoadingOverlay::dismiss();
        LogUtils::e(QString::fromUtf8("send-code failed: %1").arg(QString::fromUtf8(error.what())));
        if (self) ToastUtils::toast(kRequestFailed);
    }
}

QCoro::Task<> ChangePhoneNumberPage::changePhoneNumber() {
    const QString oldCode = m_oldCodeRow->text();
    const QString newPhone = m_newPhoneRow->text();
    const QString newCode = m_newCodeRow->text();
    if (oldCode.trimmed().isEmpty()) {
        ToastUtils::toast(tr("请输入旧手机验证码"));
        co_return;
    }
    if (oldCode.trimmed().size() != 6) {
        ToastUtils::toast(tr("旧手机验证码必须为6位"));
        co_return;
    }
    if (newPhone.trimmed().isEmpty()) {
        ToastUtils::toast(tr("请输入新手机号"));
        co_return;
    }
    if (!isValidPhoneNumber(newPhone)) {
        ToastUtils::toast(tr("请输入正确的手机号"));
        co_return;
    }
    if (newCode.trimmed().isEmpty()) {
        ToastUtils::toast(tr("请输入新手机验证码"));
        co_return;
    }
    if (newCode.trimmed().size() != 6) {
        ToastUtils::toast(tr("新手机验证码必须为6位"));
        co_return;
    }

    QPointer<ChangePhoneNumberPage> self(this);
    ordered_json body = ordered_json::object();
    body["old_verification_code"] = oldCode.toStdString();
    body["new_phone"] = newPhone.toStdString();
    body["new_verification_code"] = newCode.toStdString();
    try {
        QCoro::Task<ServerReply> request =
            encryptedPost(IMDemoConfig::appApiBase() + QString::fromUtf8("/api/v1"),
                          QString::fromUtf8("/chat/change-phone"), std::move(body));
        const ServerReply reply = co_await std::move(request);
        // A page closed meanwhile leaves the session as it was.
        if (!self) co_return;
        if (reply.code() == 200) {
            TokenManager::instance().setPhone(newPhone);
            ToastUtils::toastSuccess(tr("手机号更换成功"));
            Q_EMIT phoneChanged(newPhone);
            close();
        } else {
            ToastUtils::toast(accountReplyText(reply, false, tr("更换失败")));
        }
    } catch (const std::exception& error) {
        LogUtils::e(
            QString::fromUtf8("change-phone failed: %1").arg(QString::fromUtf8(error.what())));
        if (self) ToastUtils::toast(kRequestFailed);
    }
}

void ChangePhoneNumberPage::close() {
    if (Navigator* navigator = Navigator::of(this)) navigator->pop();
}
