#pragma once

#include <QString>

namespace lumora::server {

class ServerDatabase;
class ServerClock;

enum class CodeCheck { Ok, Missing, Expired, Wrong, TooManyAttempts };

// Six-digit codes bound to (normalised account, scene), kept only as a salted hash, valid for
// five minutes, used once, dead after five wrong tries, and not re-sent within a minute.
class VerificationCodes {
public:
    static constexpr qint64 kValiditySecs = 5 * 60;
    static constexpr int kMaxAttempts = 5;
    static constexpr qint64 kResendGuardSecs = 60;

    VerificationCodes(ServerDatabase& db, const ServerClock& clock);

    bool migrate();
    // Seconds to wait before a new code may go out for this account and scene; 0 when free.
    qint64 resendWait(const QString& accountKey, const QString& scene) const;
    // Creates a new code (replacing any earlier one) and returns it for delivery.
    QString issue(const QString& accountKey, const QString& scene);
    // Checks a typed code (surrounding blanks ignored). A wrong code costs an attempt; with
    // consume, a correct one is used up.
    CodeCheck check(const QString& accountKey, const QString& scene, const QString& typed,
                    bool consume = true);
    void consume(const QString& accountKey, const QString& scene);

private:
    ServerDatabase& m_db;
    const ServerClock& m_clock;
};

}  // namespace lumora::server
