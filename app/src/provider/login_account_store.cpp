/*
 * Stores login data in three independent groups: the remembered login, the last account used, and
 * the list of accounts that have logged in. Plain fields go to Preferences and passwords to
 * SecureStorage; the list is one JSON text whose records are tied to their passwords by chat_id.
 * Operations on the list write the list first and touch the credential store only if that
 * succeeded. From then on they report success, and failures of the credential store are at most
 * logged.
 */
#include "login_account_store.h"

#include "clock.h"
#include "preferences.h"
#include "secure_storage.h"
#include "utils/log_utils.h"

#include <QDebug>

#include <algorithm>
#include <exception>

using nlohmann::ordered_json;

namespace {

// A member of a stored record as text: texts as they are, numbers by their digits, anything else
// (absent, null, objects) as the empty text.
QString memberTextLoginAccountStore(const ordered_json& record, const char* key) {
    // Turning numbers into text lets a chat_id stored as the number 1001 match the key "1001".
    if (!record.is_object()) return {};
    const auto it = record.find(key);
    if (it == record.end()) return {};
    if (it->is_string()) return QString::fromStdString(it->get<std::string>());
    if (it->is_number_integer()) return QString::number(it->get<qint64>());
    if (it->is_number_unsigned()) return QString::number(it->get<quint64>());
    if (it->is_number_float()) return QString::number(it->get<double>());
    if (it->is_boolean()) return it->get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    return {};
}

// A missing or non-numeric time counts as 0, so such a record sorts behind those with a positive
// time.
qint64 loginTime(const ordered_json& record) {
    const auto it = record.find("last_login_time");
    if (it == record.end() || !it->is_number()) return 0;
    return it->get<qint64>();
}

// The outcome is read from the store right after the write, so no other write may come between the
// two calls. dump() can throw, which is why the callers run this inside a try block.
bool writeAccountList(const ordered_json& list) {
    Preferences::instance().setString(Preferences::Key::kLoginAccounts,
                                      QString::fromStdString(list.dump()));
    return Preferences::instance().lastWriteSucceeded();
}

}  // namespace

// For the chat_id "1001" the name is "login_account_password:1001". Changing the prefix would cut
// existing accounts off from the passwords already stored.
QString LoginAccountStore::accountPasswordSecret(const QString& chatId) {
    return QStringLiteral("login_account_password:") + chatId;
}

// Needs the flag, the account and the password together; only the account type may be missing and
// becomes empty text. A credential store that fails is logged, while one that simply has no
// password gives nothing without a log entry.
QCoro::Task<std::optional<LoginAccountStore::Remembered>> LoginAccountStore::loadRemembered() {
    Preferences& prefs = Preferences::instance();
    // Comparing the optional with true turns away both an unset flag and a stored false.
    if (prefs.getBool(Preferences::Key::kRememberPassword) != true) co_return std::nullopt;
    const std::optional<QString> account = prefs.getString(Preferences::Key::kSavedAccount);
    if (!account) co_return std::nullopt;
    const QString type = prefs.getString(Preferences::Key::kSavedAccountType).value_or(QString());
    const SecureStorage::ReadResult secret = co_await SecureStorage().read(kSavedPasswordSecret);
    if (!secret.ok) {
        LogUtils::w(QStringLiteral("读取记住的密码失败: ") + secret.error);
        co_return std::nullopt;
    }
    if (!secret.value) co_return std::nullopt;
    co_return Remembered{type, *account, *secret.value};
}

// The texts are taken by value because the coroutine can suspend and outlive the caller's strings.
// The result tells only whether the credential store took the password.
QCoro::Task<bool> LoginAccountStore::saveRemembered(QString accountType, QString account,
                                                    QString password) {
    Preferences& prefs = Preferences::instance();
    prefs.setBool(Preferences::Key::kRememberPassword, true);
    prefs.setString(Preferences::Key::kSavedAccountType, accountType);
    prefs.setString(Preferences::Key::kSavedAccount, account);
    const SecureStorage::Result written =
        co_await SecureStorage().write(kSavedPasswordSecret, password);
    if (!written.ok) LogUtils::w(QStringLiteral("保存记住的密码失败: ") + written.error);
    co_return written.ok;
}

QCoro::Task<> LoginAccountStore::clearRemembered() {
    // The plain keys go at once, before the keyring answers.
    Preferences& prefs = Preferences::instance();
    // Once the flag is gone loadRemembered() returns nothing, even if removing the password fails
    // below.
    prefs.remove(Preferences::Key::kRememberPassword);
    prefs.remove(Preferences::Key::kSavedAccountType);
    prefs.remove(Preferences::Key::kSavedAccount);
    const SecureStorage::Result removed = co_await SecureStorage().remove(kSavedPasswordSecret);
    if (!removed.ok) LogUtils::w(QStringLiteral("清除记住的密码失败: ") + removed.error);
}

std::optional<LoginAccountStore::LastAccount> LoginAccountStore::loadLastAccount() {
    const Preferences& prefs = Preferences::instance();
    const QString account = prefs.getString(Preferences::Key::kLastAccount).value_or(QString());
    // An empty account counts as none; a missing type or service ID is passed on as empty text.
    if (account.isEmpty()) return std::nullopt;
    return LastAccount{prefs.getString(Preferences::Key::kLastAccountType).value_or(QString()),
                       account,
                       prefs.getString(Preferences::Key::kLastServiceId).value_or(QString())};
}

void LoginAccountStore::saveLastAccount(const QString& account, const QString& accountType,
                                        const QString& serviceId) {
    Preferences& prefs = Preferences::instance();
    prefs.setString(Preferences::Key::kLastAccountType, accountType);
    prefs.setString(Preferences::Key::kLastAccount, account);
    prefs.setString(Preferences::Key::kLastServiceId, serviceId);
}

// Parsing runs with exceptions off, so broken text gives a discarded value and ends as nullopt,
// like absent text or JSON that is no array. A stored "[]" is different: it gives an empty list.
std::optional<ordered_json> LoginAccountStore::readAccountList() {
    const QString text =
        Preferences::instance().getString(Preferences::Key::kLoginAccounts).value_or(QString());
    if (text.isEmpty()) return std::nullopt;
    ordered_json list = ordered_json::parse(text.toStdString(), nullptr, false);
    if (list.is_discarded() || !list.is_array()) return std::nullopt;
    return list;
}

// Puts the login into the list as the one current record, replacing the account's earlier record
// or appending a new one, and then updates the password. The key is the custom account if there is
// one, otherwise the chat user ID. False means that the list was not written, and the credential
// store is then untouched.
QCoro::Task<bool> LoginAccountStore::saveLoginAccount(NewLogin login) {
    const QString key = login.customAccount.isEmpty() ? login.chatUserId : login.customAccount;
    QString replacedKey;
    try {
        ordered_json list = ordered_json::array();
        if (const QString text = Preferences::instance()
                                     .getString(Preferences::Key::kLoginAccounts)
                                     .value_or(QString());
            !text.isEmpty()) {
            // Text that cannot be parsed is no array either, so it leads to the warning below and
            // the list starts again empty.
            const ordered_json stored = ordered_json::parse(text.toStdString(), nullptr, false);
            if (stored.is_array()) {
                // Elements that are no records cannot be shown or switched to: they are dropped.
                for (const ordered_json& element : stored) {
                    if (element.is_object()) list.push_back(element);
                }
            } else {
                LogUtils::w(QStringLiteral("登录账号列表格式错误，已重建"));
            }
        }

        auto position = std::find_if(list.begin(), list.end(), [&](const ordered_json& r) {
            return memberTextLoginAccountStore(r, "chat_id") == key;
        });
        // An account first saved under its chat user ID may have gained a custom account since.
        // With chatUserId "u1" and customAccount "bob", a record "u1" is found here, replaced by
        // one named "bob", and "u1" is kept in replacedKey so that its password can be removed.
        if (position == list.end() && key == login.customAccount) {
            position = std::find_if(list.begin(), list.end(), [&](const ordered_json& r) {
                return memberTextLoginAccountStore(r, "chat_id") == login.chatUserId;
            });
        }
        const bool found = position != list.end();
        if (found) {
            const QString oldKey = memberTextLoginAccountStore(*position, "chat_id");
            if (oldKey != key) replacedKey = oldKey;
        }
        // The index is -1 when no record matched, which means append further down.
        const auto index = found ? std::distance(list.begin(), position) : -1;

        // Clearing the mark everywhere first leaves the new record as the only current one.
        // Assigning by key would throw on an element that is no object; the filter above has
        // removed those.
        for (ordered_json& record : list) record["is_current"] = false;

        // Built afresh and not merged: members of the old record that are not set below do not
        // survive.
        ordered_json record = ordered_json::object();
        record["chat_id"] = key.toStdString();
        record["username"] = login.username.toStdString();
        record["account_type"] = login.accountType.toStdString();
        record["account"] = login.account.toStdString();
        record["service_id"] = login.serviceId.toStdString();
        // The password itself lives in the credential store, found by chat_id.
        record["password"] = "";
        record["is_current"] = true;
        record["last_login_time"] = Clock::instance().nowMs();
        // A missing and an empty picture address are both stored as null.
        record["faceUrl"] = login.faceUrl && !login.faceUrl->isEmpty()
                                ? ordered_json(login.faceUrl->toStdString())
                                : ordered_json(nullptr);

        if (index >= 0) {
            list[static_cast<size_t>(index)] = std::move(record);
        } else {
            list.push_back(std::move(record));
        }
        // Newest login first, with equal times keeping their order. If A has time 100 and B 300, a
        // login of A at 400 replaces A in place and the sort then gives A 400, B 300.
        std::stable_sort(list.begin(), list.end(),
                         [](const ordered_json& a, const ordered_json& b) {
                             return loginTime(a) > loginTime(b);
                         });
        if (!writeAccountList(list)) {
            LogUtils::w(QStringLiteral("保存登录账号失败: 无法写入设置"));
            co_return false;
        }
    } catch (const std::exception& e) {
        LogUtils::w(QStringLiteral("保存登录账号失败: ") + QString::fromUtf8(e.what()));
        co_return false;
    }

    SecureStorage secrets;
    // The record under the old key no longer exists, so nothing would look up its password again.
    if (!replacedKey.isEmpty()) co_await secrets.remove(accountPasswordSecret(replacedKey));
    // GCC 12: named locals before co_await (see README, Contributing)
    SecureStorage::Result stored;
    // A login without a password removes the stored one, so an earlier password does not stay
    // attached to the account.
    if (login.password.isEmpty()) {
        stored = co_await secrets.remove(accountPasswordSecret(key));
    } else {
        stored = co_await secrets.write(accountPasswordSecret(key), login.password);
    }
    // The login goes on whatever the credential store answered.
    if (!stored.ok) LogUtils::w(QStringLiteral("保存账号密码失败: ") + stored.error);
    co_return true;
}

// Drops every record with this chat_id and then its password. The result is also true when no
// record matched, since the list is still written. It is false without a readable list, or when an
// element is no record; nothing is written then.
QCoro::Task<bool> LoginAccountStore::removeAccount(QString chatId) {
    try {
        const std::optional<ordered_json> list = readAccountList();
        if (!list) co_return false;
        ordered_json kept = ordered_json::array();
        for (const ordered_json& record : *list) {
            if (!record.is_object()) {
                LogUtils::w(QStringLiteral("删除账号失败: 账号记录格式错误"));
                co_return false;
            }
            if (memberTextLoginAccountStore(record, "chat_id") != chatId) kept.push_back(record);
        }
        if (!writeAccountList(kept)) {
            LogUtils::w(QStringLiteral("删除账号失败: 无法写入设置"));
            co_return false;
        }
    } catch (const std::exception& e) {
        LogUtils::w(QStringLiteral("删除账号失败: ") + QString::fromUtf8(e.what()));
        co_return false;
    }
    const SecureStorage::Result removed =
        co_await SecureStorage().remove(accountPasswordSecret(chatId));
    if (!removed.ok) LogUtils::w(QStringLiteral("删除账号密码失败: ") + removed.error);
    co_return true;
}

// Gives the first matching record a new chat_id and moves its password along. False means that no
// record matched or the list could not be read or written; once the new list is stored the result
// is true, whatever happens to the password.
QCoro::Task<bool> LoginAccountStore::renameAccountChatId(QString oldAccount, QString newAccount) {
    QString oldKey;
    try {
        std::optional<ordered_json> list = readAccountList();
        if (!list) co_return false;
        ordered_json* match = nullptr;
        for (ordered_json& record : *list) {
            // Thrown to reach the handler below, which logs and returns false before anything is
            // written. Only elements ahead of the match are checked, as the loop stops there.
            if (!record.is_object()) throw std::runtime_error("账号记录格式错误");
            if (memberTextLoginAccountStore(record, "chat_id") == oldAccount ||
                memberTextLoginAccountStore(record, "im_user_id") == oldAccount) {
                match = &record;
                break;
            }
        }
        if (!match) co_return false;
        // The password is filed under chat_id, which may differ from oldAccount when im_user_id
        // matched. For a record with chat_id "c1" and im_user_id "u1", renaming "u1" to "bob"
        // moves the password from "c1" to "bob".
        oldKey = memberTextLoginAccountStore(*match, "chat_id");
        (*match)["chat_id"] = newAccount.toStdString();
        if (!writeAccountList(*list)) throw std::runtime_error("无法写入设置");
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("更新本地账号列表失败: ") +
                                  QString::fromUtf8(e.what());
        co_return false;
    }
    // Needed before the move: with equal keys the final remove would delete the password just
    // written.
    if (oldKey == newAccount) co_return true;
    // The password is kept under the record's chat_id: it follows the new one.
    SecureStorage secrets;
    const SecureStorage::ReadResult secret = co_await secrets.read(accountPasswordSecret(oldKey));
    if (!secret.ok) {
        LogUtils::w(QStringLiteral("读取账号密码失败: ") + secret.error);
        co_return true;
    }
    if (!secret.value) co_return true;
    const QString password = *secret.value;
    const SecureStorage::Result written =
        co_await secrets.write(accountPasswordSecret(newAccount), password);
    // Returning here leaves the password under the old key; it is removed only after the copy
    // under the new key has been written.
    if (!written.ok) {
        LogUtils::w(QStringLiteral("保存账号密码失败: ") + written.error);
        co_return true;
    }
    co_await secrets.remove(accountPasswordSecret(oldKey));
    co_return true;
}

// Empty text stands for an empty chatId, no stored password or a failed read; callers cannot tell
// these apart, and only the failed read is logged.
QCoro::Task<QString> LoginAccountStore::accountPassword(QString chatId) {
    if (chatId.isEmpty()) co_return QString();
    const SecureStorage::ReadResult secret =
        co_await SecureStorage().read(accountPasswordSecret(chatId));
    if (!secret.ok) {
        LogUtils::w(QStringLiteral("读取账号密码失败: ") + secret.error);
        co_return QString();
    }
    co_return secret.value.value_or(QString());
}
