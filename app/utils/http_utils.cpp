/*
 * Sends requests to the application server and turns what comes back, or the failure to get
 * anything, into a ServerReply. appRequest builds the URL, headers and body, sends them through
 * the shared network manager and waits under a watchdog that is restarted by progress. A transport
 * failure ends there as a client failure, while a reply with any HTTP status goes on to readReply.
 * That function decodes the body, decrypts it when marked, and gives it the shape of an object.
 */
#include "http_utils.h"

#include "aes_utils.h"
#include "clock.h"
#include "config.h"
#include "protocol/records_json.h"
#include "token_manager.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QHttpMultiPart>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QUrl>
#include <QUrlQuery>
#include <qcoro/qcoronetworkreply.h>

#include <memory>

Q_LOGGING_CATEGORY(lcHttp, "lumora.app.http")

using nlohmann::ordered_json;

namespace {

const QString kRequestErrorPrefix = QStringLiteral("请求错误：");

// Extra CA certificates by file, read once: the file is an installation setting.
QList<QSslCertificate> caCertificates(const QString& path) {
    static QHash<QString, QList<QSslCertificate>> cache;
    const auto it = cache.constFind(path);
    if (it != cache.cend()) return *it;
    QList<QSslCertificate> certs;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        certs = QSslCertificate::fromData(file.readAll(), QSsl::Pem);
    // An empty list is cached as well, so an unreadable file is warned about once and not opened
    // again while the process runs.
    if (certs.isEmpty()) {
        qCWarning(lcHttp).noquote() << "CA_CERT_FILE holds no PEM certificate:" << path;
    }
    cache.insert(path, certs);
    return certs;
}

// Reads the CA setting for every request, so an unloaded configuration stops the request here.
void applyTls(QNetworkRequest& request) {
    // The CA setting is asked before the scheme; the other way round, a plain http request would
    // skip the configuration check.
    if (IMDemoConfig::caCertFile().isEmpty() || request.url().scheme() != QLatin1String("https"))
        return;
    request.setSslConfiguration(HttpUtils::serverTls());
}

// A quote would end the quoted parameter early and a line break would start a new header line. The
// name a"b is sent as ab.
QString sanitizedHeaderText(QString text) {
    text.remove(QLatin1Char('"'));
    text.remove(QLatin1Char('\r'));
    text.remove(QLatin1Char('\n'));
    return text;
}

std::unique_ptr<QHttpMultiPart> buildMultipart(const MultipartForm& form) {
    auto multipart = std::make_unique<QHttpMultiPart>(QHttpMultiPart::FormDataType);
    for (const MultipartField& field : form.fields) {
        QHttpPart part;
        QString disposition =
            QStringLiteral("form-data; name=\"%1\"").arg(sanitizedHeaderText(field.name));
        if (!field.fileName.isEmpty()) {
            disposition +=
                QStringLiteral("; filename=\"%1\"").arg(sanitizedHeaderText(field.fileName));
        }
        part.setHeader(QNetworkRequest::ContentDispositionHeader, disposition);
        if (!field.contentType.isEmpty()) {
            part.setHeader(QNetworkRequest::ContentTypeHeader, field.contentType);
        }
        part.setBody(field.value);
        multipart->append(part);
    }
    return multipart;
}

// Only the headers present before the token is added: the Authorization header never reaches
// the log.
QString describeHeaders(const QNetworkRequest& request) {
    QStringList parts;
    const QList<QByteArray> names = request.rawHeaderList();
    for (const QByteArray& name : names) {
        // Keeps the token out even if this is called after it was added. Header names have no
        // fixed case, hence the comparison without it.
        if (name.compare("Authorization", Qt::CaseInsensitive) == 0) continue;
        parts << QString::fromLatin1(name + ": " + request.rawHeader(name));
    }
    return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

// A reply body as the rest of the steps see it: decoded JSON when it is JSON, else its text.
ordered_json decodeBody(const QByteArray& raw) {
    // Within the same limits as everything else from the network.
    if (std::optional<ordered_json> parsed = parseJson(raw)) return std::move(*parsed);
    // The way through QString replaces invalid bytes, so the stored text is valid UTF-8, which
    // nlohmann needs to write it out again.
    return ordered_json(QString::fromUtf8(raw).toStdString());
}

// Makes only the body. The reply around it keeps its HTTP status, so a failed decryption under
// status 200 shows in `code`, not in the status.
ordered_json failureBody(const QString& message) {
    ordered_json body = ordered_json::object();
    body["code"] = ServerReply::kClientFailureCode;
    body["message"] = message.toStdString();
    return body;
}

// Replaces a body marked X-Encrypted: 1 by its decrypted JSON. A marked body without cipher text
// is left as it is; one that does not decrypt, or whose plain text is no JSON, becomes a client
// failure.
ordered_json decryptResponseData(const ordered_json& body, const QByteArray& encryptedHeader) {
    if (encryptedHeader.trimmed() != "1") return body;

    std::optional<std::string> cipher;
    if (body.is_string()) {
        const std::string& text = body.get_ref<const std::string&>();
        if (!text.empty()) {
            cipher = text;
            // The text may itself be a JSON object holding the cipher text: a body that decodes to
            // the text {"text":"abc"} gives the cipher abc. If it has no such member, the whole
            // text is taken as the cipher.
            if (text.front() == '{') {
                const std::optional<ordered_json> inner = parseJson(text);
                if (inner && inner->is_object()) {
                    const auto member = inner->find("text");
                    if (member != inner->end() && member->is_string()) {
                        cipher = member->get<std::string>();
                    }
                }
            }
        }
    } else if (body.is_object()) {
        const auto member = body.find("text");
        if (member != body.end() && member->is_string()) cipher = member->get<std::string>();
    }
    if (!cipher || cipher->empty()) return body;

    const std::optional<QString> plain = AesUtils::decryptOrNull(QString::fromStdString(*cipher));
    // An empty plain text counts as a failure too, since it could not be a JSON value.
    if (!plain || plain->isEmpty()) return failureBody(QStringLiteral("响应解密失败"));
    std::optional<ordered_json> decoded = parseJson(plain->toUtf8());
    if (!decoded) {
        qCWarning(lcHttp) << "Response decryption: the plain text is not JSON";
        return failureBody(QStringLiteral("响应解密后格式错误"));
    }
    return std::move(*decoded);
}

// Trimmed because the reason phrase may be empty: status 404 without one gives "HTTP 404", with no
// space at the end.
QString httpFailureDescription(int status, const QString& statusMessage) {
    return QStringLiteral("HTTP %1 %2").arg(status).arg(statusMessage).trimmed();
}

// Transport failures: no HTTP reply to speak of (errors 1-199 are connection, TLS, time-out and
// proxy failures; the 200+ range mirrors HTTP statuses).
bool isTransportFailure(QNetworkReply::NetworkError error) {
    // A 404 arrives as ContentNotFoundError (203) and is not counted here, so the body the server
    // sent with it is still read.
    return error != QNetworkReply::NoError && int(error) < 200;
}

}  // namespace

QString HttpUtils::joinUrl(const QString& baseUrl, const QString& path) {
    if (path.startsWith(QLatin1String("http"))) return path;
    const bool baseSlash = baseUrl.endsWith(QLatin1Char('/'));
    const bool pathSlash = path.startsWith(QLatin1Char('/'));
    if (baseSlash && pathSlash) return baseUrl + path.mid(1);
    if (baseSlash != pathSlash) return baseUrl + path;
    return baseUrl + QLatin1Char('/') + path;
}

QSslConfiguration HttpUtils::serverTls() {
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    const QString caFile = IMDemoConfig::caCertFile();
    // Added to the default authorities, not put in their place, so publicly signed servers are
    // still accepted.
    if (!caFile.isEmpty()) tls.addCaCertificates(caCertificates(caFile));
    return tls;
}

QNetworkAccessManager& HttpUtils::client() {
    // The application object owns the manager and deletes it. The QPointer then turns null instead
    // of dangling.
    static QPointer<QNetworkAccessManager> manager;
    if (!manager) {
        manager = new QNetworkAccessManager(QCoreApplication::instance());
        // Redirects are not followed: a 302 comes back to the caller as a reply outside 2xx, and
        // the request with its token is not repeated to another address.
        manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    }
    return *manager;
}

// The parameters are taken by value because the coroutine outlives the calling expression;
// references could dangle once it is suspended. Up to the sending of the request it runs without
// suspending.
QCoro::Task<ServerReply> HttpUtils::appRequest(std::optional<QString> baseUrl, QString method,
                                               QString path, AppRequestOptions options) {
    const QString base = baseUrl ? *baseUrl : IMDemoConfig::smsLoginHttpBase();
    QUrl url(joinUrl(base, path));
    if (!options.params.isEmpty()) {
        // Starts from the query already in the URL, so parameters written into `path` are kept and
        // the options are added after them.
        QUrlQuery query(url);
        for (const auto& [key, value] : options.params) query.addQueryItem(key, value);
        url.setQuery(query);
    }
    const QByteArray verb = method.toUpper().toLatin1();
    // Used for the log only; a user name or password inside the URL is left out of it.
    const QString urlText = url.toString(QUrl::RemoveUserInfo);

    QNetworkRequest request(url);
    applyTls(request);

    const auto* json = std::get_if<ordered_json>(&options.data);
    if (json && json->is_null()) json = nullptr;
    const auto* form = std::get_if<MultipartForm>(&options.data);
    std::unique_ptr<QHttpMultiPart> multipart;
    if (json) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    } else if (form) {
        multipart = buildMultipart(*form);
        // The boundary has to be the one this multipart object writes between its parts, or the
        // server cannot split the body.
        request.setRawHeader("Content-Type",
                             "multipart/form-data; boundary=" + multipart->boundary());
    }

    qCInfo(lcHttp).noquote()
        << QStringLiteral("Request: %1 %2").arg(QString::fromLatin1(verb), urlText);
    qCDebug(lcHttp).noquote() << "Request Headers: " + describeHeaders(request);

    if (options.isWithToken) {
        const std::optional<QString> token = TokenManager::instance().token();
        if (token && !token->isEmpty())
            request.setRawHeader("Authorization", "Bearer " + token->toUtf8());
    }

    QByteArray payload;
    // dump() throws on text that is not valid UTF-8. Nothing has been sent at this point, and the
    // exception goes to the caller.
    if (json) payload = QByteArray::fromStdString(json->dump());
    // The flag header is set even when there is no body; the request then goes out with an empty
    // payload.
    if (options.isEncrypt) {
        request.setRawHeader("X-Encrypt", "1");
        if (form) {
            // A form cannot travel inside {"text": ...}; sending it plain would defeat the flag.
            qCCritical(lcHttp).noquote() << "Request Error: a form cannot be encrypted" << urlText;
            co_return ServerReply::clientFailure(kRequestErrorPrefix +
                                                 QStringLiteral("请求体加密失败"));
        }
        if (json) {
            const QString cipher = AesUtils::encrypt(QString::fromUtf8(payload));
            if (cipher.isEmpty()) {
                // Never send an empty cipher text: the server could only refuse it, and the caller
                // learns the real cause this way.
                qCCritical(lcHttp).noquote()
                    << "Request Error: the body was not encrypted" << urlText;
                co_return ServerReply::clientFailure(kRequestErrorPrefix +
                                                     QStringLiteral("请求体加密失败"));
            }
            qCDebug(lcHttp).noquote() << QStringLiteral("Encrypting Body: Length=%1 -> %2")
                                             .arg(payload.size())
                                             .arg(cipher.size());
            ordered_json wrapped = ordered_json::object();
            wrapped["text"] = cipher.toStdString();
            payload = QByteArray::fromStdString(wrapped.dump());
        }
    }

    QNetworkAccessManager& manager = client();
    QNetworkReply* reply = nullptr;
    if (multipart) {
        reply = manager.sendCustomRequest(request, verb, multipart.get());
        // The reply reads the form while it uploads, so the form must live as long as the reply
        // does. Ownership passes to the reply only after sending, because there is no reply to own
        // it before.
        multipart.release()->setParent(reply);
    } else if (verb == "GET" && payload.isEmpty()) {
        reply = manager.get(request);
    } else if (verb == "POST") {
        reply = manager.post(request, payload);
    } else if (verb == "PUT") {
        reply = manager.put(request, payload);
    } else {
        reply = manager.sendCustomRequest(request, verb, payload);
    }

    // The time-out restarts on every sign of progress, so a slow but moving transfer goes on.
    bool timedOut = false;
    ClockTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &ClockTimer::timeout, reply, [&timedOut, reply] {
        timedOut = true;
        // Aborting from inside the timer's signal would finish this coroutine (and destroy the
        // timer) while the timer is still emitting.
        QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
    });
    const auto restart = [&watchdog] { watchdog.start(kTimeoutMs); };
    QObject::connect(reply, &QNetworkReply::uploadProgress, &watchdog, restart);
    QObject::connect(reply, &QNetworkReply::downloadProgress, &watchdog, restart);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &watchdog, restart);
    // Started by hand once, because no progress signal arrives while the connection is still being
    // made.
    watchdog.start(kTimeoutMs);

    co_await reply;
    // Stopped before anything else, so that it cannot ask for an abort of a reply that has already
    // finished.
    watchdog.stop();
    // Deletion waits for the event loop. There is no further suspension below, so the reply can
    // still be read up to the end of this function.
    reply->deleteLater();

    const QNetworkReply::NetworkError error = reply->error();
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Both conditions are needed: the abort is queued, so the reply may finish by itself after the
    // watchdog fired. Its real outcome is then used instead of a time-out.
    if (timedOut && error == QNetworkReply::OperationCanceledError) {
        const QString description = QStringLiteral("请求超时");
        qCCritical(lcHttp).noquote()
            << QStringLiteral("Request Error: %1 %2").arg(description, urlText);
        co_return ServerReply::clientFailure(kRequestErrorPrefix + description);
    }
    // A valid status alone is not enough. If the connection breaks after a 200 header has arrived,
    // the error is a transport failure and the partial body is not used.
    if (!statusAttribute.isValid() || isTransportFailure(error)) {
        QString description = reply->errorString();
        if (description.isEmpty()) description = QStringLiteral("网络错误");
        qCCritical(lcHttp).noquote()
            << QStringLiteral("Request Error: %1 %2").arg(description, urlText);
        co_return ServerReply::clientFailure(kRequestErrorPrefix + description);
    }

    const int status = statusAttribute.toInt();
    const QString statusMessage = QString::fromUtf8(
        reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray());
    // The status decides only how the reply is logged here; both cases go on to readReply.
    if (status >= 200 && status < 300) {
        qCInfo(lcHttp).noquote() << QStringLiteral("Response: %1 %2").arg(status).arg(urlText);
    } else {
        qCCritical(lcHttp).noquote()
            << QStringLiteral("Request Error: %1 %2")
                   .arg(httpFailureDescription(status, statusMessage), urlText);
    }
    co_return readReply(status, statusMessage, reply->rawHeaderPairs(), reply->readAll());
}

// Needs no network, only what the server sent. The resulting body is an object in each case, so
// callers can look up members without checking its type first.
ServerReply HttpUtils::readReply(int status, const QString& statusMessage,
                                 const QList<std::pair<QByteArray, QByteArray>>& headers,
                                 const QByteArray& body) {
    ServerReply result;
    result.statusCode = status;
    result.statusMessage = statusMessage;
    result.headers = headers;
    const bool success = status >= 200 && status < 300;
    // Comes after the headers are stored, as the X-Encrypted mark is looked up through `result`.
    const ordered_json decoded =
        decryptResponseData(decodeBody(body), result.header("X-Encrypted"));
    // An object is passed on unchanged whatever the status, so the server's own code and message
    // survive an error status. A decryption failure takes this way too.
    if (decoded.is_object()) {
        result.body = decoded;
    } else if (success) {
        result.body = ordered_json::object();
        // A list, number or text is wrapped: [1,2] under status 200 becomes {"data":[1,2]}.
        result.body["data"] = decoded;
    } else {
        // An error body that is not an object is dropped for a description: an HTML page under 404
        // gives code 404 and the message "HTTP 404 Not Found".
        const QString description = httpFailureDescription(status, statusMessage);
        result.body = ordered_json::object();
        result.body["code"] = status;
        result.body["message"] =
            (description.isEmpty() ? QStringLiteral("服务器错误") : description).toStdString();
    }
    return result;
}
