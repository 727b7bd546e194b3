/*
 * Ends a sign-in: leaves the chat service, tidies the saved account data and clears the token.
 * logout() guards the whole run with a process-wide flag and a notifier, so that overlapping calls
 * share one run, and logoutInternal() does the work in three stages. The first two stages catch
 * and log their own errors, which lets the token be cleared after either fails. signOutOfChat()
 * can also be called alone; it touches neither the flag nor the preferences.
 */
#include "auth_session.h"

#include "data_services/core/core_services_impl.h"
#include "data_services/core/kim_uikit_core.h"
#include "preferences.h"
#include "secure_storage.h"
#include "src/app_lock_state.h"
#include "token_manager.h"
#include "utils/log_utils.h"

#include <QObject>
#include <qcoro/qcorosignal.h>

#include <nlohmann/json.hpp>

#include <exception>
#include <stdexcept>

namespace {

using nlohmann::ordered_json;

AuthSession::ChatSignOut& chatSignOutStep() {
    static AuthSession::ChatSignOut step;
    return step;
}

// Tells the callers that joined a running logout that it ended. It lives for the process: the
// waiters' queued wake-up must find it still there.
class LogoutNotifier : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void ended();
};

LogoutNotifier& logoutNotifier() {
    static LogoutNotifier notifier;
    return notifier;
}

bool& logoutRunning() {
    static bool running = false;
    return running;
}

// A member of a saved-account record as text: absent or null give "", texts stay as they are,
// other values are written as JSON.
QString memberText(const ordered_json& record, const char* name) {
    const auto it = record.find(name);
    if (it == record.end() || it->is_null()) return {};
    if (it->is_string()) return QString::fromStdString(it->get<std::string>());
    return QString::fromStdString(it->dump());
}

std::optional<ordered_json> decodeAccountList(const QString& text) {
    // The `false` turns off parse exceptions, so malformed text, including an empty one, comes
    // back as a discarded value and then as nullopt.
    ordered_json list = ordered_json::parse(text.toStdString(), nullptr, false);
    if (list.is_discarded() || !list.is_array()) return std::nullopt;
    return list;
}

}  // namespace

void AuthSession::setChatSignOut(ChatSignOut signOut) {
    chatSignOutStep() = std::move(signOut);
}

QCoro::Task<ChatResult> AuthSession::signOutOfChat(Drafts drafts) {
    // A replaced step takes no argument, so `drafts` has no effect while one is set.
    if (const ChatSignOut& step = chatSignOutStep()) co_return co_await step();
    CoreServicesImpl* core = KIMUIKitCore::getInstance();
    if (drafts == Drafts::discard) {
        const ChatResult signedOut = co_await core->logoutDiscardingDrafts();
        co_return signedOut;
    }
    const ChatResult signedOut = co_await core->logout();
    co_return signedOut;
}

bool AuthSession::isLoggingOut() {
    return logoutRunning();
}

QCoro::Task<> AuthSession::logout(bool clearRemember) {
    // There is no co_await between this test and setting the flag, so a second call on the same
    // thread cannot slip in and start its own run.
    if (logoutRunning()) {
        co_await qCoro(&logoutNotifier(), &LogoutNotifier::ended);
        co_return;
    }
    logoutRunning() = true;
    // Whatever ends the sign-in (the user, a kick, an expired signature, an account switch), an
    // unlock typed in it opens no later one.
    AppLockState::signInChanged();
    std::exception_ptr failure;
    try {
        co_await logoutInternal(clearRemember);
    } catch (...) {
        // Held back so that the flag is reset and the waiters are woken before the error travels
        // on; rethrowing at once would leave later logouts waiting for a signal that never comes.
        failure = std::current_exception();
    }
    // Cleared before the signal, so that whoever it wakes already sees isLoggingOut() as false and
    // can start a new logout.
    logoutRunning() = false;
    Q_EMIT logoutNotifier().ended();
    // Only the call that ran the logout gets the exception; those that joined it return normally.
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<> AuthSession::logoutInternal(bool clearRemember) {
    try {
        const ChatResult signedOut = co_await signOutOfChat();
        // A refused sign-out is only logged: the local clean-up goes ahead without the chat
        // service.
        if (!signedOut.ok()) {
            LogUtils::w(QStringLiteral("logout: chat sign-out answered %1").arg(signedOut.code));
        }
    } catch (const std::exception& error) {
        LogUtils::w(QStringLiteral("logout: chat sign-out failed: %1")
                        .arg(QString::fromUtf8(error.what())));
    } catch (...) {
        LogUtils::w(QStringLiteral("logout: chat sign-out failed"));
    }

    try {
        using Key = Preferences::Key;
        Preferences& prefs = Preferences::instance();
        QString type = prefs.getString(Key::kSavedAccountType).value_or(QString());
        QString account = prefs.getString(Key::kSavedAccount).value_or(QString());
        QString service = prefs.getString(Key::kDefaultServiceId)
                              .value_or(prefs.getString(Key::kLastServiceId).value_or(QString()));
        const QString listText = prefs.getString(Key::kLoginAccounts).value_or(QString());

        // Without a remembered account, the saved account marked current names the last one.
        if (account.isEmpty() && !listText.isEmpty()) {
            if (const auto list = decodeAccountList(listText)) {
                for (const ordered_json& record : *list) {
                    if (!record.is_object()) continue;
                    const auto current = record.find("is_current");
                    // Only a JSON `true` counts. A record holding 1 or "true" is passed over, and
                    // the type is tested before get() because that would throw on other types.
                    if (current == record.end() || !current->is_boolean() || !current->get<bool>())
                        continue;
                    // All three values come from the same record, replacing what was read above,
                    // so the account is not paired with another one's type or service.
                    type = memberText(record, "account_type");
                    account = memberText(record, "account");
                    service = memberText(record, "service_id");
                    break;
                }
            }
        }

        if (!account.isEmpty()) {
            // Any type other than "email", an empty one included, is stored as "phone".
            prefs.setString(Key::kLastAccountType, type == QLatin1String("email")
                                                       ? QStringLiteral("email")
                                                       : QStringLiteral("phone"));
            prefs.setString(Key::kLastAccount, account);
            // An empty service leaves the previously stored last service in place.
            if (!service.isEmpty()) prefs.setString(Key::kLastServiceId, service);
        }

        prefs.remove(Key::kDevLoginUserID);
        prefs.remove(Key::kDevUserSig);
        prefs.remove(Key::kSmsLoginPhone);

        if (clearRemember) {
            prefs.remove(Key::kRememberPassword);
            SecureStorage storage;
            const SecureStorage::Result removed = co_await storage.remove(kSavedPasswordSecret);
            if (!removed.ok) {
                // Caught by the handler at the end of this block, which logs it; the token is
                // still cleared afterwards.
                throw std::runtime_error("remembered password not removed: " +
                                         removed.error.toStdString());
            }
        }

        // Read afresh instead of reusing `listText`, because other code may have changed the list
        // while the removal above was awaited.
        const QString listAfter = prefs.getString(Key::kLoginAccounts).value_or(QString());
        if (!listAfter.isEmpty()) {
            // Text that is not a JSON array is left as it is, not overwritten.
            if (auto list = decodeAccountList(listAfter)) {
                for (ordered_json& record : *list) {
                    if (record.is_object()) record["is_current"] = false;
                }
                prefs.setString(Key::kLoginAccounts, QString::fromStdString(list->dump()));
            }
        }
    } catch (const std::exception& error) {
        LogUtils::w(QStringLiteral("logout: %1").arg(QString::fromUtf8(error.what())));
    } catch (...) {
        LogUtils::w(QStringLiteral("logout: preferences step failed"));
    }

    // Stands outside both try blocks, so that no failure caught above can skip it.
    TokenManager::instance().clearAll();
}

#include "auth_session.moc"
