#pragma once

#include "auth/account_identity.h"
#include "auth/account_store.h"
#include "auth/password_hasher.h"
#include "auth/privacy_settings.h"
#include "auth/rate_limiter.h"
#include "auth/service_directory.h"
#include "auth/session_store.h"
#include "auth/verification_codes.h"
#include "http/rest_request.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace lumora::server {

class ServerDatabase;
class ServerClock;
struct ServerConfig;

// What a successful sign-in hands out.
struct LoginGrant {
    Account account;
    QString token;
    qint64 tokenExpiresAt = 0;
    QString userSig;
    qint64 userSigExpiresAt = 0;
};

// Accounts, sessions, codes and the sign-in policy shared by the REST endpoints, the test API
// and the demo seed.
class AuthService {
public:
    using EnsureChatUser = std::function<void(const QString& chatID, const QString& nickName)>;
    using ChatUserExists = std::function<bool(const QString& chatID)>;
    using CodeSink = std::function<void(const AccountIdentity& account, const QString& scene,
                                        const QString& code)>;

    AuthService(ServerDatabase& db, const ServerConfig& config, ServerClock& clock);

    bool migrate();
    void setChatHooks(EnsureChatUser ensureUser, ChatUserExists exists);
    // Where new codes go (development log, test API); codes are never stored in clear.
    void addCodeSink(CodeSink sink);

    AccountStore& accounts() { return m_accounts; }
    SessionStore& sessions() { return m_sessions; }
    VerificationCodes& codes() { return m_codes; }
    PrivacySettings& privacy() { return m_privacy; }
    ServiceDirectory& services() { return m_services; }
    RateLimiter& limiter() { return m_limiter; }
    const PasswordHasher& hasher() const { return m_hasher; }
    ServerClock& clock() { return m_clock; }
    const ServerConfig& config() const { return m_config; }

    // Creates the account and its chat user (a fresh "u" + 8 digits ID unless one is given).
    std::optional<Account> createAccount(const std::optional<AccountIdentity>& phone,
                                         const std::optional<AccountIdentity>& email,
                                         const QString& password, const QString& username,
                                         const QString& serviceID, QString* error = nullptr,
                                         const QString& chatID = {});
    std::optional<LoginGrant> grantSession(const Account& account, const QString& deviceCode);
    std::optional<AuthenticatedUser> authenticate(const QString& token) const;
    QString issueCode(const AccountIdentity& account, const QString& scene);
    QString issueUserSig(const QString& chatID, qint64 expiresAt) const;
    // Whether the chat service knows the user (false before the chat hooks are set).
    bool chatUserExists(const QString& chatID) const {
        return m_chatUserExists && m_chatUserExists(chatID);
    }

    static QString defaultUsername(const AccountIdentity& account);

private:
    QString newChatID() const;

    ServerDatabase& m_db;
    const ServerConfig& m_config;
    ServerClock& m_clock;
    PasswordHasher m_hasher;
    AccountStore m_accounts;
    SessionStore m_sessions;
    VerificationCodes m_codes;
    PrivacySettings m_privacy;
    ServiceDirectory m_services;
    RateLimiter m_limiter;
    EnsureChatUser m_ensureChatUser;
    ChatUserExists m_chatUserExists;
    QList<CodeSink> m_codeSinks;
};

}  // namespace lumora::server
