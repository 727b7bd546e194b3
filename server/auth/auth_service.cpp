/*
 * Joins the account, session, code, privacy and service stores, the hasher and the limiter behind
 * one object, and holds the steps that need several of them. Creating an account picks a chat ID,
 * hashes the password, stores the row and then tells the chat side through a hook. A sign-in grant
 * pairs a session token with a chat signature. Call migrate() before using the stores, and set the
 * chat hooks before creating accounts that need a chat user.
 */
#include "auth_service.h"

#include "auth/user_sig.h"
#include "server_clock.h"
#include "server_config.h"
#include "server_database.h"

#include <QRandomGenerator>

namespace lumora::server {

// The database, config and clock are kept by reference and must outlive the service. The iteration
// count is taken once here, while the signature lifetime is read from the config at each grant.
AuthService::AuthService(ServerDatabase& db, const ServerConfig& config, ServerClock& clock)
    : m_db(db),
      m_config(config),
      m_clock(clock),
      m_hasher(config.pbkdf2Iterations),
      m_accounts(db),
      m_sessions(db, clock, config.tokenLifetimeSecs),
      m_codes(db, clock),
      m_privacy(db),
      m_services(db),
      m_limiter(clock) {}

// Accounts come first because the privacy tables reference accounts(id). The chain stops at the
// first failure.
bool AuthService::migrate() {
    return m_accounts.migrate() && m_sessions.migrate() && m_codes.migrate() &&
           m_privacy.migrate() && m_services.migrate();
}

void AuthService::setChatHooks(EnsureChatUser ensureUser, ChatUserExists exists) {
    m_ensureChatUser = std::move(ensureUser);
    m_chatUserExists = std::move(exists);
}

void AuthService::addCodeSink(CodeSink sink) {
    m_codeSinks.append(std::move(sink));
}

// A phone ending in 5678 becomes "用户5678"; an e-mail gives the part before the @, cut to 30
// characters.
QString AuthService::defaultUsername(const AccountIdentity& account) {
    if (account.type == AccountType::Phone) return QStringLiteral("用户") + account.value.right(4);
    return account.value.section(QLatin1Char('@'), 0, 0).left(30);
}

// Draws until an ID is free in all three places; 42 is padded to "u00000042". The ID isn't
// reserved, so create() can still refuse it if it is taken in the meantime.
QString AuthService::newChatID() const {
    for (;;) {
        const QString candidate = QStringLiteral("u%1").arg(
            QRandomGenerator::system()->bounded(100000000), 8, 10, QLatin1Char('0'));
        if (m_accounts.chatIDTaken(candidate)) continue;
        if (m_chatUserExists && m_chatUserExists(candidate)) continue;
        // A custom account of that text would let its holder pass for the new user.
        if (m_accounts.findByImAcc(candidate)) continue;
        return candidate;
    }
}

std::optional<Account> AuthService::createAccount(const std::optional<AccountIdentity>& phone,
                                                  const std::optional<AccountIdentity>& email,
                                                  const QString& password, const QString& username,
                                                  const QString& serviceID, QString* error,
                                                  const QString& chatID) {
    // At least one identity is needed, and each must be in the slot of its own type, since only
    // its value is copied into the column below.
    if ((!phone && !email) || (phone && phone->type != AccountType::Phone) ||
        (email && email->type != AccountType::Email)) {
        if (error) *error = QStringLiteral("an account needs a phone number or an e-mail address");
        return std::nullopt;
    }
    // Gives a precise error before the costly hash; create() still has the last word on
    // uniqueness.
    if ((phone && m_accounts.find(*phone)) || (email && m_accounts.find(*email))) {
        if (error) *error = QStringLiteral("the phone number or e-mail address is taken");
        return std::nullopt;
    }
    NewAccount fresh;
    fresh.chatID = chatID.isEmpty() ? newChatID() : chatID;
    fresh.phone = phone ? phone->value : QString();
    fresh.email = email ? email->value : QString();
    fresh.passwordHash = m_hasher.hash(password);
    // The phone wins when both identities are given. The check at the top ensures that email is
    // set when phone is not.
    fresh.username = username.isEmpty() ? defaultUsername(phone ? *phone : *email) : username;
    fresh.serviceID = serviceID;
    auto created = m_accounts.create(fresh, m_clock.now());
    if (!created) {
        if (error) *error = QStringLiteral("the account could not be stored");
        return std::nullopt;
    }
    // Runs only once the row is stored, so a refused account leaves no chat user behind. Without a
    // hook the account is still created.
    if (m_ensureChatUser) m_ensureChatUser(created->chatID, created->username);
    return created;
}

QString AuthService::issueUserSig(const QString& chatID, qint64 expiresAt) const {
    // Qualified because the member of the same name hides the free function.
    return lumora::server::issueUserSig(m_config.userSigSecret, m_config.sdkAppID, chatID,
                                        expiresAt);
}

// Returns nullopt when no session could be issued, and then no signature is made either.
std::optional<LoginGrant> AuthService::grantSession(const Account& account,
                                                    const QString& deviceCode) {
    auto token = m_sessions.issue(account.id, deviceCode);
    if (!token) return std::nullopt;
    LoginGrant grant;
    grant.account = account;
    grant.token = token->token;
    grant.tokenExpiresAt = token->expiresAt;
    // The chat credential never outlives the session that asked for it.
    grant.userSigExpiresAt =
        std::min(m_clock.now() + m_config.userSigLifetimeSecs, token->expiresAt);
    grant.userSig = issueUserSig(account.chatID, grant.userSigExpiresAt);
    return grant;
}

std::optional<AuthenticatedUser> AuthService::authenticate(const QString& token) const {
    const auto session = m_sessions.lookup(token);
    if (!session) return std::nullopt;
    return AuthenticatedUser{session->accountID, session->chatID};
}

// Hands the clear code to each sink in the order added, before returning it. An empty result means
// that issuing failed, and no sink is called.
QString AuthService::issueCode(const AccountIdentity& account, const QString& scene) {
    const QString code = m_codes.issue(account.key(), scene);
    if (code.isEmpty()) return code;
    for (const auto& sink : std::as_const(m_codeSinks)) sink(account, scene, code);
    return code;
}

}  // namespace lumora::server
