#include "rest_test_client.h"

#include "http/body_cipher.h"
#include "test_server.h"

#include <QEventLoop>
#include <QNetworkRequest>
#include <QTest>
#include <QTimer>

namespace {
using json = nlohmann::ordered_json;
const json kNull;
}  // namespace

QByteArray RestResult::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    }
    return {};
}

int RestResult::code() const {
    if (!envelope.is_object() || !envelope.contains("code") ||
        !envelope["code"].is_number_integer())
        return -1;
    return envelope["code"].get<int>();
}

QString RestResult::message() const {
    if (!envelope.is_object() || !envelope.contains("message") || !envelope["message"].is_string())
        return {};
    return QString::fromStdString(envelope["message"].get<std::string>());
}

const json& RestResult::data() const {
    if (!envelope.is_object() || !envelope.contains("data")) return kNull;
    return envelope["data"];
}

QString RestResult::dataMessage() const {
    const json& d = data();
    if (!d.is_object() || !d.contains("message") || !d["message"].is_string()) return {};
    return QString::fromStdString(d["message"].get<std::string>());
}

RestTestClient::RestTestClient(QString base, QString bodyKeyBase64)
    : m_base(std::move(base)), m_bodyKey(std::move(bodyKeyBase64)) {}

QByteArray RestTestClient::encryptBody(const json& body) const {
    const auto cipher = lumora::server::BodyCipher::fromBase64Key(m_bodyKey);
    json wrapped;
    wrapped["text"] = cipher->encryptToBase64(QByteArray::fromStdString(body.dump())).toStdString();
    return QByteArray::fromStdString(wrapped.dump());
}

RestResult RestTestClient::post(const QString& path, const json& body, bool encrypt,
                                const QString& token) {
    QList<QPair<QByteArray, QByteArray>> headers{{"Content-Type", "application/json"}};
    if (encrypt) headers.append(qMakePair(QByteArray("X-Encrypt"), QByteArray("1")));
    if (!token.isEmpty())
        headers.append(qMakePair(QByteArray("Authorization"), "Bearer " + token.toLatin1()));
    return postRaw(path, encrypt ? encryptBody(body) : QByteArray::fromStdString(body.dump()),
                   headers);
}

RestResult RestTestClient::postRaw(const QString& path, const QByteArray& body,
                                   const QList<QPair<QByteArray, QByteArray>>& headers) {
    QNetworkRequest request(QUrl(m_base + path));
    request.setSslConfiguration(TestServer::clientSslConfiguration());
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    for (const auto& [name, value] : headers) request.setRawHeader(name, value);
    if (!request.hasRawHeader("Content-Type"))
        request.setRawHeader("Content-Type", "application/json");
    return run(m_network.post(request, body));
}

RestResult RestTestClient::get(const QString& pathOrUrl) {
    const QUrl url(pathOrUrl.startsWith(QLatin1String("http")) ? pathOrUrl : m_base + pathOrUrl);
    QNetworkRequest request(url);
    request.setSslConfiguration(TestServer::clientSslConfiguration());
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    return run(m_network.get(request));
}

RestResult RestTestClient::run(QNetworkReply* reply) {
    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    timeout.start(15000);
    if (!reply->isFinished()) loop.exec();
    const bool timedOut = !reply->isFinished();
    if (timedOut) reply->abort();

    RestResult result;
    result.error = timedOut ? QNetworkReply::TimeoutError : reply->error();
    result.httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.headers = reply->rawHeaderPairs();
    result.rawBody = reply->readAll();
    result.plainBody = result.rawBody;
    result.encryptedReply = result.header("X-Encrypted") == "1";
    if (result.encryptedReply) {
        const auto cipher = lumora::server::BodyCipher::fromBase64Key(m_bodyKey);
        const json outer = json::parse(result.rawBody.toStdString(), nullptr, false);
        std::optional<QByteArray> plain;
        if (outer.is_object() && outer.contains("text") && outer["text"].is_string())
            plain = cipher->decryptFromBase64(
                QByteArray::fromStdString(outer["text"].get<std::string>()));
        result.decryptFailed = !plain;
        result.plainBody = plain.value_or(QByteArray());
    }
    result.envelope = json::parse(result.plainBody.toStdString(), nullptr, false);
    if (result.envelope.is_discarded()) result.envelope = nullptr;
    reply->deleteLater();
    return result;
}

json withOverrides(json body, const QByteArray& overrides) {
    const json changes = json::parse(overrides.isEmpty() ? QByteArray("{}") : overrides);
    for (auto it = changes.begin(); it != changes.end(); ++it) {
        if (it.value().is_null()) {
            body.erase(it.key());
        } else {
            body[it.key()] = it.value();
        }
    }
    return body;
}

QString jsonText(const json& value) {
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

RestFixture::RestFixture() = default;
RestFixture::~RestFixture() = default;

void RestFixture::startServer() {
    startServer(TestServer::makeConfig());
}

void RestFixture::startServer(const lumora::server::ServerConfig& config) {
    m_client.reset();
    m_server = std::make_unique<TestServer>(config);
    m_client = std::make_unique<RestTestClient>(m_server->restBase(), m_server->bodyKeyBase64());
}

void RestFixture::stopServer() {
    m_client.reset();
    m_server.reset();
}

void RestFixture::addPathRows(const QStringList& paths) {
    QTest::addColumn<QString>("path");
    for (const QString& path : paths) QTest::newRow(qPrintable(path)) << path;
}

QString RestFixture::requestCode(const QString& account, const QString& scene,
                                 const QString& accountType, const QString& token) {
    const json body{{"account", account.toStdString()},
                    {"account_type", accountType.toStdString()},
                    {"scene", scene.toStdString()}};
    const RestResult sent =
        m_client->post(QStringLiteral("/api/v1/auth/send-code"), body, true, token);
    if (sent.code() != 200) return {};
    return m_server->lastCode(account, scene);
}
