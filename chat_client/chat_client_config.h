#pragma once

#include <QString>
#include <QUrl>

// The library's own settings: where the chat service is and which extra CA certificates to trust
// for it and for media downloads. TLS errors are never ignored; a local service's certificate is
// trusted through caFile instead.
struct ChatClientConfig {
    QUrl serviceUrl = QUrl(QStringLiteral("wss://127.0.0.1:8444"));
    QString caFile;  // PEM, may hold several certificates
    int requestTimeoutMs = 15000;

    // CHAT_SERVICE_URL and CHAT_CA_FILE from the process environment; unset or empty values keep
    // the defaults above.
    static ChatClientConfig fromEnvironment();

    bool operator==(const ChatClientConfig&) const = default;
};
