#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

#include <nlohmann/json.hpp>

#include <optional>

// The remembered login and the saved-account list kept by the device. Plain values live in the
// preferences (Preferences::Key::kRememberPassword ... kLoginAccounts); every password lives in
// the credential store (SecureStorage) only: the remembered one under kSavedPasswordSecret,
// each saved account's under accountPasswordSecret(chat_id). The saved-account list in the
// preferences holds "" in its `password` members.
class LoginAccountStore {
public:
    static inline const QString kSavedPasswordSecret = QStringLiteral("saved_password");

    // The credential-store name of a saved account's password.
    static QString accountPasswordSecret(const QString& chatId);

    struct Remembered {
        QString accountType;  // as stored; may be empty
        QString account;
        QString password;
    };
    // The remembered login when `remember_password` is true and both the account and the
    // password are stored; nullopt otherwise and when the credential store cannot be read.
    static QCoro::Task<std::optional<Remembered>> loadRemembered();
    // remember_password = true, saved_account_type, saved_account, and the password secret.
    static QCoro::Task<bool> saveRemembered(QString accountType, QString account, QString password);
    // Removes remember_password, saved_account_type, saved_account and the password secret.
    static QCoro::Task<> clearRemembered();

    struct LastAccount {
        QString accountType;
        QString account;
        QString serviceId;
    };
    // Nullopt unless `last_account` is a non-empty text.
    static std::optional<LastAccount> loadLastAccount();
    static void saveLastAccount(const QString& account, const QString& accountType,
                                const QString& serviceId);

    // The saved-account list when `login_accounts` holds a JSON list; nullopt when it is absent,
    // empty, or anything else.
    static std::optional<nlohmann::ordered_json> readAccountList();

    struct NewLogin {
        QString account;
        QString accountType;
        QString chatUserId;
        std::optional<QString> faceUrl;
        QString customAccount;  // im_acc; empty when none
        QString password;       // empty unless the password is to be remembered
        QString serviceId;
        QString username;
    };
    // The record of a successful login: keyed by the custom account when there is one (taking
    // over a record keyed by the chat user ID), else the chat user ID; marked current, newest
    // first. Its password goes to the credential store, or is removed there when empty. False
    // when the list could not be written (the preference then stays as it was).
    static QCoro::Task<bool> saveLoginAccount(NewLogin login);

    // Removes every record whose chat_id is `chatId`, and its password. False when nothing
    // changed (no list stored, or it is not a JSON list).
    static QCoro::Task<bool> removeAccount(QString chatId);

    // The first record whose chat_id, else whose im_user_id, is `oldAccount` gets the chat_id
    // `newAccount`; every other member and the list's order stay. Its remembered password moves
    // with it. False when no record matched or the list could not be rewritten.
    static QCoro::Task<bool> renameAccountChatId(QString oldAccount, QString newAccount);

    // The remembered password of a saved account ("" when none or unreadable).
    static QCoro::Task<QString> accountPassword(QString chatId);
};
