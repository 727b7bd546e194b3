/*
 * Three input rows and one button drive the number change, each press starting a coroutine. The
 * two send actions pass their row to sendCode() and do nothing while that row's countdown is above
 * zero. The final action checks all three fields locally, sends them in one request and touches
 * the session only once that request has succeeded. Fields are read afresh on each press, so the
 * steps share no stored input.
 */
#include "change_phone_number.h"

#include "utils/auth_rules.h"
#include "utils/toast_utils.h"
#include "utils/token_manager.h"

#include <QPointer>
#include <QPushButton>

#include <nlohmann/json.hpp>

using nlohmann::ordered_json;

ChangePhoneNumberPage::ChangePhoneNumberPage(QWidget* parent)
    : AccountFormPage(QStringLiteral("changePhoneNumberPage"), tr("更换手机号"), parent) {
    using Keyboard = VerificationInputRow::Keyboard;
    m_oldCodeRow =
        addRow(QStringLiteral("oldCodeRow"), QStringLiteral("oldCodeInput"), tr("旧手机验证码"),
               tr("请输入旧手机验证码"), Keyboard::number, tr("获取验证码"));
    m_newPhoneRow = addRow(QStringLiteral("newPhoneRow"), QStringLiteral("newPhoneInput"),
                           tr("新手机号"), tr("请输入新手机号"), Keyboard::phone);
    m_newCodeRow =
        addRow(QStringLiteral("newCodeRow"), QStringLiteral("newCodeInput"), tr("新手机验证码"),
               tr("请输入新手机验证码"), Keyboard::number, tr("获取验证码"));
    m_changeButton = addButton(QStringLiteral("changeButton"), tr("更换"));

    connect(m_oldCodeRow, &VerificationInputRow::buttonPressed, this,
            [this] { sendOldPhoneCode(); });
    connect(m_newCodeRow, &VerificationInputRow::buttonPressed, this,
            [this] { sendNewPhoneCode(); });
    connect(m_changeButton, &QPushButton::clicked, this, [this] { changePhoneNumber(); });
}

ChangePhoneNumberPage::~ChangePhoneNumberPage() = default;

// Trimming serves only the emptiness test: a field of three blanks gives the first message, while
// the format check sees the text exactly as typed, surrounding blanks included.
std::optional<QString> ChangePhoneNumberPage::newPhoneProblem(const QString& newPhone) const {
    if (newPhone.trimmed().isEmpty()) return tr("请输入新手机号");
    if (!AuthRules::isValidPhone(newPhone)) return tr("请输入正确的手机号");
    return std::nullopt;
}

QCoro::Task<> ChangePhoneNumberPage::sendOldPhoneCode() {
    if (m_oldCodeRow->countdown() > 0) co_return;
    // The session's number goes as it is, also when there is none: the server's refusal is shown.
    co_await sendCode(m_currentPhone, QStringLiteral("phone"), QStringLiteral("login"),
                      m_oldCodeRow, true);
}

QCoro::Task<> ChangePhoneNumberPage::sendNewPhoneCode() {
    // The countdown is tested before the number, so a press during the wait is silent even when
    // the field is invalid.
    if (m_newCodeRow->countdown() > 0) co_return;
    const QString newPhone = m_newPhoneRow->text();
    if (const auto problem = newPhoneProblem(newPhone)) {
        ToastUtils::toast(*problem);
        co_return;
    }
    co_await sendCode(newPhone, QStringLiteral("phone"), QStringLiteral("register"), m_newCodeRow,
                      true);
}

QCoro::Task<> ChangePhoneNumberPage::changePhoneNumber() {
    const QString oldCode = m_oldCodeRow->text();
    const QString newPhone = m_newPhoneRow->text();
    const QString newCode = m_newCodeRow->text();
    // The checks follow the order of the rows and the first problem wins: with an empty old code
    // and a malformed number, only the old code's message appears.
    std::optional<QString> problem =
        codeProblem(oldCode, tr("请输入旧手机验证码"), tr("旧手机验证码必须为6位"));
    if (!problem) problem = newPhoneProblem(newPhone);
    if (!problem) {
        problem = codeProblem(newCode, tr("请输入新手机验证码"), tr("新手机验证码必须为6位"));
    }
    if (problem) {
        ToastUtils::toast(*problem);
        co_return;
    }

    // The page can be destroyed while the request is pending, so members may be touched after the
    // wait only if this pointer is still set. The local newPhone lives in the coroutine, so the
    // number stored later is the one that was sent, even if the field was edited meanwhile.
    QPointer<ChangePhoneNumberPage> self(this);
    // The codes and the number go as typed.
    ordered_json body = ordered_json::object();
    body["old_verification_code"] = oldCode.toStdString();
    body["new_phone"] = newPhone.toStdString();
    body["new_verification_code"] = newCode.toStdString();
    QCoro::Task<bool> request =
        submit(QStringLiteral("/api/v1/chat/change-phone"), std::move(body), tr("更换失败"));
    const bool accepted = co_await std::move(request);
    if (!self || !accepted) co_return;
    // Stored before the signal, so a slot connected to phoneChanged already reads the new number
    // from the session.
    TokenManager::instance().setPhone(newPhone);
    ToastUtils::toastSuccess(tr("手机号更换成功"));
    Q_EMIT phoneChanged(newPhone);
    close();
}
