#pragma once

#include "records/chat_result.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>

// Ends the session with the application server and the chat service. Callers navigate away
// themselves afterwards (login page or re-login).
class AuthSession {
public:
    AuthSession() = delete;

    // The name of the remembered login password in SecureStorage.
    static inline const QString kSavedPasswordSecret = QStringLiteral("saved_password");

    // Signs out of the chat service, keeps the last account in the preferences for the login
    // page, forgets the remembered password when `clearRemember`, marks no saved account as
    // current and drops the session token. Never fails: every error inside is swallowed, and the
    // token is cleared in every case. Calls that arrive while a logout runs wait for that one
    // (their `clearRemember` has no effect).
    static QCoro::Task<> logout(bool clearRemember);

    // True while a logout runs.
    static bool isLoggingOut();

    // Whether a sign-out saves the open chats' drafts to the service first.
    enum class Drafts { save, discard };

    // The chat-service sign-out through the kit's core service (signs out of the chat client,
    // removes the kit's listeners, clears its stores). Shared with the app lock's wipe, which
    // sends no draft.
    static QCoro::Task<ChatResult> signOutOfChat(Drafts drafts = Drafts::save);

    // Replaces the step signOutOfChat() runs (tests put a probe here); an empty function
    // restores the kit's core service.
    using ChatSignOut = std::function<QCoro::Task<ChatResult>()>;
    static void setChatSignOut(ChatSignOut signOut);

private:
    static QCoro::Task<> logoutInternal(bool clearRemember);
};
