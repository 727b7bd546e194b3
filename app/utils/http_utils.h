#pragma once

#include "server_reply.h"

#include <QByteArray>
#include <QList>
#include <QSslConfiguration>
#include <QString>
#include <qcoro/qcorotask.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <utility>
#include <variant>

class QNetworkAccessManager;

// One part of a multipart form (the image upload): a file part when `fileName` is set.
struct MultipartField {
    QString name;
    QByteArray value;
    QString fileName;
    QString contentType;
};

struct MultipartForm {
    QList<MultipartField> fields;
};

// The body of a request: none, a JSON value (sent as JSON; null counts as none), or a form.
using RequestData = std::variant<std::monostate, nlohmann::ordered_json, MultipartForm>;

// The named arguments of appRequest.
struct AppRequestOptions {
    RequestData data;
    bool isEncrypt = false;   // send the JSON body as {"text": <AES cipher text>} with X-Encrypt: 1
    bool isWithToken = true;  // add the session token, when one is held
    QList<std::pair<QString, QString>> params;  // query parameters
};

// The REST client of the application server. Every failure of the transport becomes an ordinary
// ServerReply, so callers test one shape only; exceptions other than transport failures (an
// unloaded configuration, a body nlohmann cannot write) reach the caller.
class HttpUtils {
public:
    // Without progress for this long while connecting, sending or receiving, a request is given up.
    static constexpr qint64 kTimeoutMs = 15000;

    // `baseUrl` nullopt: the configured SMS_LOGIN_HTTP_BASE. `path` beginning "http" is used as the
    // whole URL. `method` is sent upper-cased.
    static QCoro::Task<ServerReply> appRequest(std::optional<QString> baseUrl, QString method,
                                               QString path, AppRequestOptions options = {});

    // The reply as callers see it, from what the server sent: the body decoded as JSON (else
    // its text), decrypted when marked "X-Encrypted: 1", and wrapped into an object.
    static ServerReply readReply(int status, const QString& statusMessage,
                                 const QList<std::pair<QByteArray, QByteArray>>& headers,
                                 const QByteArray& body);

    // Joins base and path with exactly one "/" at the seam (a path beginning "http" stands alone).
    static QString joinUrl(const QString& baseUrl, const QString& path);

    // The one HTTP client of the process, created on first use.
    static QNetworkAccessManager& client();

    // TLS for our own servers: the system's trust plus the installation's CA_CERT_FILE (read
    // once per file).
    static QSslConfiguration serverTls();
};

// The entry every caller uses; see HttpUtils::appRequest.
inline QCoro::Task<ServerReply> appRequest(std::optional<QString> baseUrl, QString method,
                                           QString path, AppRequestOptions options = {}) {
    return HttpUtils::appRequest(std::move(baseUrl), std::move(method), std::move(path),
                                 std::move(options));
}
