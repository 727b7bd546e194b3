#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPair>
#include <QString>

#include <nlohmann/json.hpp>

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
