#pragma once

#include <QObject>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

// The session with the application server: the bearer token and the signed-in user's phone and
// e-mail, kept in memory only (never written anywhere) and dropped at logout.
class TokenManager : public QObject {
    Q_OBJECT
public:
    static TokenManager& instance();

    std::optional<QString> token() const { return m_token; }
    std::optional<QString> phone() const { return m_phone; }
    std::optional<QString> email() const { return m_email; }

    void setToken(std::optional<QString> token);
    void setPhone(std::optional<QString> phone);
    void setEmail(std::optional<QString> email);

    // Takes `token`, `user.phone` and `user.email` from the `data` of a login reply, each only
    // when it is a non-empty text; anything else leaves the field as it was.
    void updateFromLoginData(const nlohmann::ordered_json& data);

    void clearAll();

Q_SIGNALS:
    void changed();

private:
    TokenManager() = default;

    std::optional<QString> m_token;
    std::optional<QString> m_phone;
    std::optional<QString> m_email;
};
