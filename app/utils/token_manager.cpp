/*
 * Holds the session's three optional values behind one process-wide object and emits changed()
 * when a setter really alters one. Login data goes through the same setters, so one reply can emit
 * up to three times, token first; clearAll() empties the fields directly and emits at most once.
 */
#include "token_manager.h"

#include <nlohmann/json.hpp>

namespace {

std::optional<QString> nonEmptyTextTokenManager(const nlohmann::ordered_json& object,
                                                const char* key) {
    // The reply's `user` may be null or a plain value; it then yields nothing and both of its
    // fields stay.
    if (!object.is_object()) return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    const QString text = QString::fromStdString(it->get<std::string>());
    if (text.isEmpty()) return std::nullopt;
    return text;
}

}  // namespace

TokenManager& TokenManager::instance() {
    static TokenManager manager;
    return manager;
}

void TokenManager::setToken(std::optional<QString> token) {
    if (m_token == token) return;
    m_token = std::move(token);
    Q_EMIT changed();
}

void TokenManager::setPhone(std::optional<QString> phone) {
    if (m_phone == phone) return;
    m_phone = std::move(phone);
    Q_EMIT changed();
}

void TokenManager::setEmail(std::optional<QString> email) {
    if (m_email == email) return;
    m_email = std::move(email);
    Q_EMIT changed();
}

void TokenManager::updateFromLoginData(const nlohmann::ordered_json& data) {
    if (!data.is_object()) return;
    if (auto token = nonEmptyTextTokenManager(data, "token")) setToken(std::move(token));
    const auto user = data.find("user");
    if (user == data.end()) return;
    if (auto phone = nonEmptyTextTokenManager(*user, "phone")) setPhone(std::move(phone));
    if (auto email = nonEmptyTextTokenManager(*user, "email")) setEmail(std::move(email));
}

void TokenManager::clearAll() {
    // Read before the resets, since afterwards nothing would tell whether there was something to
    // drop.
    const bool had = m_token || m_phone || m_email;
    m_token.reset();
    m_phone.reset();
    m_email.reset();
    if (had) Q_EMIT changed();
}
