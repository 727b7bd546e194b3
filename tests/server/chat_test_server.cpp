#include "chat_test_server.h"

#include "auth/user_sig.h"
#include "chat/chat_service.h"
#include "lumora_server.h"
#include "media/media_store.h"
#include "server_database.h"

#include <QHostAddress>
#include <QRandomGenerator>

using namespace lumora::server;

QByteArray chatTestSecret() {
    static const QByteArray secret = [] {
        QByteArray bytes(32, '\0');
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), 8);
        return bytes;
    }();
    return secret;
}

ChatTestServer::ChatTestServer(const QString& dbPath) {
    m_config.dbPath = dbPath;
    m_config.sdkAppID = 1400000001;
    m_config.userSigSecret = chatTestSecret();
    m_config.restPort = 0;
    m_db = std::make_unique<ServerDatabase>(dbPath);
    QString error;
    if (!m_db->open(&error)) {
        qWarning("database: %s", qPrintable(error));
        return;
    }
    m_media = std::make_unique<MediaStore>(*m_db, m_config);
    m_chat = std::make_unique<ChatService>(*m_db, m_config, *m_media, m_clock);
    const auto tls =
        LumoraServer::loadTls(QStringLiteral(LUMORA_TEST_CERT_DIR "/server.pem"),
                              QStringLiteral(LUMORA_TEST_CERT_DIR "/server.key"), &error);
    if (!tls) {
        qWarning("tls: %s", qPrintable(error));
        return;
    }
    m_ready = m_chat->listen(QHostAddress::LocalHost, 0, *tls, &error);
    if (!m_ready) qWarning("listen: %s", qPrintable(error));
}

ChatTestServer::~ChatTestServer() {
    m_chat.reset();
    m_media.reset();
    m_db.reset();
}

QUrl ChatTestServer::url() const {
    return QUrl(QStringLiteral("wss://127.0.0.1:%1").arg(m_chat->port()));
}

QString ChatTestServer::sig(const QString& userID, qint64 lifetimeSecs) const {
    return issueUserSig(m_config.userSigSecret, m_config.sdkAppID, userID,
                        m_chat->now() + lifetimeSecs);
}

std::unique_ptr<ChatTestClient> ChatTestServer::signedIn(const QString& userID,
                                                         const QString& nick) {
    m_chat->ensureUser(userID, nick.isEmpty() ? userID : nick);
    auto client = anonymous();
    if (!client || !client->login(userID, sig(userID), m_config.sdkAppID)) return nullptr;
    return client;
}

std::unique_ptr<ChatTestClient> ChatTestServer::anonymous() {
    auto client = std::make_unique<ChatTestClient>();
    if (!client->open(url())) return nullptr;
    return client;
}
