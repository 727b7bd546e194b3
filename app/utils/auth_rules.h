#pragma once

#include "utils/server_reply.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <nlohmann/json.hpp>

#include <optional>

// The account rules of the sign-in forms (login, registration, password reset) and how their
// replies from the application server are read, so every form judges and words them alike.
namespace AuthRules {

inline constexpr int kCodeLength = 6;
inline constexpr int kMinPasswordLength = 6;
inline constexpr int kMaxPasswordLength = 20;

// A member that is a non-empty text, else nullopt (other types count as absent).
std::optional<QString> nonEmptyText(const nlohmann::ordered_json& object, const char* key);

// Every character that is not a digit removed, then ^1[3-9]\d{9}$.
bool isValidPhone(const QString& phone);
// Trimmed, then ^[a-zA-Z0-9._%+-]+@[a-zA-Z0-9.-]+\.[a-zA-Z]{2,}$ (the sign-in forms).
bool isValidEmail(const QString& email);
// The same pattern on the text as typed: blanks around the address make it invalid (the account
// security pages, which bind the address exactly as it is sent).
bool isValidEmailAsTyped(const QString& email);
// Why `account` cannot be used, as its toast: empty (after trimming) first, then malformed;
// nullopt when fine. `asTyped` judges an e-mail address untrimmed.
std::optional<QString> accountProblem(bool byEmail, const QString& account, bool asTyped = false);

// The user's text of a refused reply: `data.message`, else `message`, else (when asked)
// `errorMessage`, else `fallback`; only non-empty texts count.
QString failureText(const ServerReply& reply, const QString& fallback,
                    bool withErrorMessage = true);
// The success text of a code request: `data.message`, else `message`, else "验证码已发送".
QString codeSentText(const ServerReply& reply);
// True when the reply body's `code` is 200.
bool isSuccess(const ServerReply& reply);

// POSTs `body` encrypted to `path` of the application server, with the session's token only
// when `withToken` (the account pages of a signed-in user); nullopt when the request itself
// broke off.
QCoro::Task<std::optional<ServerReply>> post(QString path, nlohmann::ordered_json body,
                                             bool withToken = false);
// Requests a verification code for `account` in `scene` ("login", "register", "forget") while
// the loading overlay says "发送中...".
QCoro::Task<std::optional<ServerReply>> requestCode(QString account, QString accountType,
                                                    QString scene, bool withToken = false);
// True when the server accepted the request; otherwise toasts why not: "请求异常，请稍后重试"
// when it broke off, else failureText(reply, fallback, withErrorMessage).
bool acceptedOrToast(const std::optional<ServerReply>& reply, const QString& fallback,
                     bool withErrorMessage = true);
// Toasts the outcome of a code request; true when the server accepted it.
bool showCodeOutcome(const std::optional<ServerReply>& reply, bool withErrorMessage = true);

// The fields of the registration and password-reset forms.
struct AccountForm {
    int tab = 0;  // 1 = e-mail, anything else = phone
    QString phone;
    QString email;
    QString verificationCode;
    QString password;
    QString confirmation;

    bool byEmail() const { return tab == 1; }
    // The account of the active tab, as typed.
    QString account() const { return byEmail() ? email : phone; }
    QString accountType() const;
    // Empties the account, code and password fields (the tab stays).
    void clearFields();
    // The account is valid, the code has 6 characters, the password at least 6, and the
    // confirmation matches.
    bool isComplete() const;
    // The first rule the fields break, as its toast; nullopt when they may be sent.
    std::optional<QString> problem() const;
    // The body of the register / reset request.
    nlohmann::ordered_json requestBody(const QString& serviceId) const;
};

}  // namespace AuthRules
