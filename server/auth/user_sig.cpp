/*
 * Makes and checks a signed claim of chat identity that needs no database: whoever holds the
 * secret can verify it. Verification runs from cheap to costly, with shape first, then the MAC,
 * and only then the JSON, so payload content is parsed only after its signature has matched.
 * Expiry is returned, not judged.
 */
#include "user_sig.h"

#include "auth/crypto_util.h"

#include <QList>

#include <nlohmann/json.hpp>

namespace lumora::server {

namespace {

constexpr auto kBase64Url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;
constexpr int kVersion = 1;

}  // namespace

QString issueUserSig(const QByteArray& secret, int sdkAppID, const QString& userID,
                     qint64 expiresAt) {
    nlohmann::ordered_json payload;
    payload["v"] = kVersion;
    payload["app"] = sdkAppID;
    payload["uid"] = userID.toStdString();
    payload["exp"] = expiresAt;
    const std::string text = payload.dump();
    const QByteArray encoded = QByteArray::fromStdString(text).toBase64(kBase64Url);
    // The MAC covers the encoded text itself, so the verifier never has to rebuild the JSON byte
    // for byte.
    const QByteArray mac = crypto::hmacSha256(secret, encoded).toBase64(kBase64Url);
    return QString::fromLatin1(encoded + '.' + mac);
}

std::optional<UserSigClaims> verifyUserSig(const QByteArray& secret, const QString& sig) {
    if (secret.isEmpty() || sig.size() > 4096) return std::nullopt;
    const QByteArray raw = sig.toLatin1();
    if (QString::fromLatin1(raw) != sig) return std::nullopt;  // not plain ASCII
    const QList<QByteArray> parts = raw.split('.');
    if (parts.size() != 2 || parts[0].isEmpty() || parts[1].isEmpty()) return std::nullopt;

    const auto decodedMac = QByteArray::fromBase64Encoding(
        parts[1], kBase64Url | QByteArray::AbortOnBase64DecodingErrors);
    if (!decodedMac) return std::nullopt;
    // Compare the decoded bytes so that two spellings of one MAC cannot both pass.
    if (!crypto::constantTimeEquals(decodedMac.decoded, crypto::hmacSha256(secret, parts[0])))
        return std::nullopt;
    // A 32-byte MAC takes 43 characters holding 258 bits, so the last character has 2 spare bits
    // that could vary. Encoding again accepts the one canonical spelling.
    if (decodedMac.decoded.toBase64(kBase64Url) != parts[1]) return std::nullopt;

    const auto decodedPayload = QByteArray::fromBase64Encoding(
        parts[0], kBase64Url | QByteArray::AbortOnBase64DecodingErrors);
    if (!decodedPayload) return std::nullopt;
    // With exceptions turned off, bad JSON yields a discarded value, which the is_object() test
    // below rejects.
    const auto payload =
        nlohmann::ordered_json::parse(decodedPayload.decoded.toStdString(), nullptr, false);
    if (!payload.is_object()) return std::nullopt;
    const auto version = payload.find("v");
    const auto app = payload.find("app");
    const auto uid = payload.find("uid");
    const auto exp = payload.find("exp");
    if (version == payload.end() || !version->is_number_integer() || *version != kVersion ||
        app == payload.end() || !app->is_number_integer() || uid == payload.end() ||
        !uid->is_string() || exp == payload.end() || !exp->is_number_integer()) {
        return std::nullopt;
    }
    UserSigClaims claims;
    const auto appValue = app->get<qint64>();
    // Checked as 64 bits before narrowing: 4294967297 would otherwise turn into app ID 1.
    if (appValue <= 0 || appValue > 0x7fffffff) return std::nullopt;
    claims.sdkAppID = int(appValue);
    claims.userID = QString::fromStdString(uid->get<std::string>());
    claims.expiresAt = exp->get<qint64>();
    if (claims.userID.isEmpty()) return std::nullopt;
    return claims;
}

}  // namespace lumora::server
