/*
 * Drives a form with three inputs: a code sent to the account's phone, a code sent to the new
 * address, and a bind request that carries both codes and the address. Each handler checks its
 * input locally and shows the first problem as a toast, so nothing is sent when a check fails.
 * Rows, code sending and submitting come from the base class.
 */
#include "set_email.h"

#include "utils/auth_rules.h"
#include "utils/toast_utils.h"
#include "utils/token_manager.h"

#include <QPointer>
#include <QPushButton>

#include <nlohmann/json.hpp>

using nlohmann::ordered_json;

SetEmailPage::SetEmailPage(QWidget* parent)
    : AccountFormPage(QStringLiteral("setEmailPage"), tr("设置邮箱"), parent) {
    using Keyboard = VerificationInputRow::Keyboard;
    m_phoneCodeRow =
        addRow(QStringLiteral("phoneCodeRow"), QStringLiteral("phoneCodeInput"), tr("手机验证码"),
               tr("验证码是 6 位数字"), Keyboard::number, tr("获取手机验证码"));
    m_emailRow = addRow(QStringLiteral("emailRow"), QStringLiteral("emailInput"), tr("邮箱地址"),
                        tr("邮箱地址"), Keyboard::email);
    m_emailCodeRow =
        addRow(QStringLiteral("emailCodeRow"), QStringLiteral("emailCodeInput"), tr("邮箱验证码"),
               tr("验证码是 6 位数字"), Keyboard::number, tr("获取验证码"));
    m_bindButton = addButton(QStringLiteral("bindButton"), tr("绑定"));

    connect(m_phoneCodeRow, &VerificationInputRow::buttonPressed, this,
            [this] { sendPhoneCode(); });
    connect(m_emailCodeRow, &VerificationInputRow::buttonPressed, this,
            [this] { sendEmailCode(); });
    connect(m_bindButton, &QPushButton::clicked, this, [this] { bindEmail(); });
}

SetEmailPage::~SetEmailPage() = default;

QString SetEmailPage::email() const {
    // As typed: the address is checked and bound exactly as it is sent, so blanks around it make
    // it invalid instead of being dropped unseen.
    return m_emailRow->text();
}

QCoro::Task<> SetEmailPage::sendPhoneCode() {
    // While the row's countdown runs, a press is ignored and no further code is requested.
    if (m_phoneCodeRow->countdown() > 0) co_return;
    if (m_currentPhone.isEmpty()) {
        ToastUtils::toast(tr("未绑定手机号"));
        co_return;
    }
    // The account's own phone proves the user ("login").
    co_await sendCode(m_currentPhone, QStringLiteral("phone"), QStringLiteral("login"),
                      m_phoneCodeRow, false);
}

QCoro::Task<> SetEmailPage::sendEmailCode() {
    if (m_emailCodeRow->countdown() > 0) co_return;
    // Read once, so the address that was checked is also the one the code goes to.
    const QString address = email();
    if (const auto problem = AuthRules::accountProblem(true, address, true)) {
        ToastUtils::toast(*problem);
        co_return;
    }
    // The new address must be unused ("register").
    co_await sendCode(address, QStringLiteral("email"), QStringLiteral("register"), m_emailCodeRow,
                      false);
}

// Checks run in the order of the form and stop at the first problem: with a bad phone code and a
// bad address, only the phone code message appears.
QCoro::Task<> SetEmailPage::bindEmail() {
    const QString phoneCode = m_phoneCodeRow->text();
    const QString address = email();
    const QString emailCode = m_emailCodeRow->text();
    std::optional<QString> problem =
        codeProblem(phoneCode, tr("请输入手机验证码"), tr("手机验证码必须为6位"));
    if (!problem) problem = AuthRules::accountProblem(true, address, true);
    if (!problem) {
        problem = codeProblem(emailCode, tr("请输入邮箱验证码"), tr("邮箱验证码必须为6位"));
    }
    if (problem) {
        ToastUtils::toast(*problem);
        co_return;
    }

    // The page may be destroyed while the request is running; nothing after the wait may touch it
    // then.
    QPointer<SetEmailPage> self(this);
    ordered_json body = ordered_json::object();
    body["phone_verification_code"] = phoneCode.toStdString();
    body["email"] = address.toStdString();
    body["email_verification_code"] = emailCode.toStdString();
    QCoro::Task<bool> request =
        submit(QStringLiteral("/api/v1/chat/set-email"), std::move(body), tr("设置失败"));
    const bool accepted = co_await std::move(request);
    if (!self || !accepted) co_return;
    // Stored before the signal and the close, so whoever reads TokenManager in response, as the
    // security settings page does when this page closes, finds the new address. The local copy is
    // used because the field may have been edited during the request.
    TokenManager::instance().setEmail(address);
    ToastUtils::toastSuccess(tr("邮箱设置成功"));
    Q_EMIT emailSet(address);
    close();
}
