#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPair>
#include <QString>

#include <nlohmann/json.hpp>

#include <memory>

class TestServer;

namespace lumora::server {
struct ServerConfig;
}

// A REST caller for the tests: HTTPS with the test CA, optional X-Encrypt bodies, waits for
// the reply while running the event loop, decrypts X-Encrypted replies.
struct RestResult {
    int httpStatus = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    bool encryptedReply = false;
    bool decryptFailed = false;
    QByteArray rawBody;               // as received
    QByteArray plainBody;             // decrypted when the reply was encrypted
    nlohmann::ordered_json envelope;  // null when the body is not JSON
    QList<QPair<QByteArray, QByteArray>> headers;

    QByteArray header(const QByteArray& name) const;
    int code() const;
    QString message() const;
    QString dataMessage() const;  // data.message, "" when absent
    const nlohmann::ordered_json& data() const;
};

class RestTestClient {
public:
    RestTestClient(QString base, QString bodyKeyBase64);

    RestResult post(const QString& path, const nlohmann::ordered_json& body, bool encrypt = true,
                    const QString& token = {});
    // Sends the bytes as they are (for malformed bodies); headers added as given.
    RestResult postRaw(const QString& path, const QByteArray& body,
                       const QList<QPair<QByteArray, QByteArray>>& headers = {});
    RestResult get(const QString& pathOrUrl);

    QByteArray encryptBody(const nlohmann::ordered_json& body) const;  // {"text": ...}

private:
    RestResult run(QNetworkReply* reply);

    QString m_base;
    QString m_bodyKey;
    QNetworkAccessManager m_network;
};

// The body with the overrides applied: they are a JSON object ("" for none); a null member
// removes the field, any other member replaces or adds it.
nlohmann::ordered_json withOverrides(nlohmann::ordered_json body, const QByteArray& overrides);
// A JSON string's text ("" for any other value).
QString jsonText(const nlohmann::ordered_json& value);

// The in-process server and a REST caller on it, for a test class to derive from next to
// QObject: each test's init() starts them, its cleanup() stops them.
class RestFixture {
public:
    virtual ~RestFixture();

protected:
    RestFixture();
    // A fresh server (TestServer::makeConfig() when no config is given) and a caller on it.
    void startServer();
    void startServer(const lumora::server::ServerConfig& config);
    void stopServer();
    // A data column "path" with one row per endpoint path, named after it.
    static void addPathRows(const QStringList& paths);
    // Asks for a verification code (encrypted body) and returns the code the server sent;
    // "" when the request was refused.
    QString requestCode(const QString& account, const QString& scene,
                        const QString& accountType = QStringLiteral("phone"),
                        const QString& token = {});

    std::unique_ptr<TestServer> m_server;
    std::unique_ptr<RestTestClient> m_client;
};
