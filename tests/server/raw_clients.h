#pragma once

// Clients on raw sockets for the transport tests: bytes go out exactly as written, whatever a
// well-behaved client would send, and what comes back is parsed by hand.

#include "test_server.h"
#include "wire_support.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QRandomGenerator>
#include <QSslSocket>
#include <QTest>
#include <QTimer>
#include <QtEndian>

#include <nlohmann/json.hpp>

#include <functional>

// Only ever reached when the server is broken.
inline constexpr int kRawWaitMs = 10000;

// Waits until `done` holds, taking events as they come: QTest::qWaitFor sleeps 10 ms whenever
// nothing is ready, which adds up over thousands of connections.
inline bool rawWaitFor(const std::function<bool()>& done, int ms) {
    QDeadlineTimer deadline(ms);
    // Wakes the event loop now and then when nothing else does, to look at the deadline.
    QTimer wake;
    wake.start(10);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

// A WebSocket client written by hand over TLS: frames are sent as built here (any length in
// the header, any payload after it), and the server's frames are parsed as they come. Pings are
// answered only when asked to.
class RawWebSocket : public QObject {
public:
    // encryptLater: only the TCP connection now; the TLS handshake once startEncryption() is
    // called.
    RawWebSocket(quint16 port, bool answerPings = true, const QHostAddress& from = {},
                 bool encryptLater = false)
        : m_answerPings(answerPings) {
        m_socket.setSslConfiguration(TestServer::clientSslConfiguration());
        connect(&m_socket, &QSslSocket::readyRead, this, [this] {
            if (!m_reading) return;
            m_in += m_socket.readAll();
            parse();
        });
        if (!from.isNull()) m_socket.bind(from);
        if (encryptLater)
            m_socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        else
            m_socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
    }

    bool waitConnected() {
        return rawWaitFor(
                   [this] {
                       return m_socket.state() == QAbstractSocket::ConnectedState || closed();
                   },
                   kRawWaitMs) &&
               !closed();
    }
    void startEncryption() {
        m_socket.setPeerVerifyName(QStringLiteral("127.0.0.1"));
        m_socket.startClientEncryption();
    }

    bool upgrade() {
        if (!rawWaitFor([this] { return m_socket.isEncrypted(); }, kRawWaitMs)) return false;
        const QByteArray key =
            QByteArray::number(QRandomGenerator::global()->generate64()).toBase64();
        m_socket.write(
            "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
            "Connection: Upgrade\r\nSec-WebSocket-Version: 13\r\nSec-WebSocket-Key: " +
            key + "\r\n\r\n");
        return rawWaitFor([this] { return m_upgraded || closed(); }, kRawWaitMs) && m_upgraded;
    }

    // A frame header announcing `length` bytes of a (masked) text frame, and nothing else.
    void sendHeader(quint64 length, quint8 opcode = 0x1) {
        m_socket.write(webSocketFrameHeader(length, opcode));
    }
    void sendPayload(const QByteArray& bytes) { m_socket.write(bytes); }
    void sendText(const QByteArray& text) {
        sendHeader(quint64(text.size()));
        sendPayload(text);
    }
    void sendRequest(qint64 id, const QByteArray& op, const nlohmann::ordered_json& args) {
        const nlohmann::ordered_json frame{{"id", id}, {"op", op.toStdString()}, {"args", args}};
        sendText(QByteArray::fromStdString(frame.dump()));
    }
    bool login(TestServer& server, const QString& userID) {
        return login(server.sdkAppID(), userID, server.createUser(userID, userID));
    }
    bool login(int sdkAppID, const QString& userID, const QString& sig) {
        sendRequest(1, "client.login",
                    {{"sdkAppID", sdkAppID},
                     {"userID", userID.toStdString()},
                     {"userSig", sig.toStdString()}});
        return waitReply(1) && replyCode(1) == 0;
    }

    // From now on nothing is read: the TLS socket keeps a small buffer and then leaves the
    // server's bytes in the kernel.
    void stopReading() {
        m_reading = false;
        m_socket.setReadBufferSize(16 * 1024);
    }

    bool waitReply(qint64 id) {
        return rawWaitFor([&] { return m_replies.contains(id) || closed(); }, kRawWaitMs) &&
               m_replies.contains(id);
    }
    int replyCode(qint64 id) const { return m_replies.value(id, -1); }
    qsizetype replyCount() const { return m_replies.size(); }
    // Request IDs in the order their replies came, and a reply's data (null when none).
    const QList<qint64>& replyOrder() const { return m_replyOrder; }
    nlohmann::ordered_json replyData(qint64 id) const { return m_replyData.value(id); }
    bool closed() const { return m_socket.state() == QAbstractSocket::UnconnectedState; }
    bool waitClosed() {
        return rawWaitFor([this] { return closed() || m_closeCode >= 0; }, kRawWaitMs);
    }
    int closeCode() const { return m_closeCode; }
    // Names of the events pushed to it, in order.
    const QList<QString>& events() const { return m_events; }
    int pingsSeen() const { return m_pings; }

private:
    void parse() {
        if (!m_upgraded) {
            const qsizetype end = m_in.indexOf("\r\n\r\n");
            if (end < 0) return;
            m_upgraded = m_in.startsWith("HTTP/1.1 101");
            m_in.remove(0, end + 4);
        }
        while (m_in.size() >= 2) {
            const quint8 opcode = quint8(m_in.at(0)) & 0x0F;
            quint64 length = quint8(m_in.at(1)) & 0x7F;
            qsizetype at = 2;
            if (length == 126) {
                if (m_in.size() < 4) return;
                length = qFromBigEndian<quint16>(m_in.constData() + 2);
                at = 4;
            } else if (length == 127) {
                if (m_in.size() < 10) return;
                length = qFromBigEndian<quint64>(m_in.constData() + 2);
                at = 10;
            }
            if (quint64(m_in.size() - at) < length) return;
            const QByteArray payload = m_in.mid(at, qsizetype(length));
            m_in.remove(0, at + qsizetype(length));
            if (opcode == 0x1) {
                const nlohmann::ordered_json frame =
                    nlohmann::ordered_json::parse(payload.toStdString(), nullptr, false);
                if (frame.is_object() && frame.contains("event") && frame["event"].is_string())
                    m_events.append(QString::fromStdString(frame["event"].get<std::string>()));
                if (frame.is_object() && frame.contains("id") && frame.contains("code")) {
                    const qint64 id = frame["id"].get<qint64>();
                    m_replies.insert(id, frame["code"].get<int>());
                    m_replyOrder.append(id);
                    if (frame.contains("data")) m_replyData.insert(id, frame["data"]);
                }
            } else if (opcode == 0x8) {
                m_closeCode =
                    payload.size() >= 2 ? qFromBigEndian<quint16>(payload.constData()) : 1005;
            } else if (opcode == 0x9) {
                ++m_pings;
                if (m_answerPings) {
                    sendHeader(quint64(payload.size()), 0xA);
                    sendPayload(payload);
                }
            }
        }
    }

    QSslSocket m_socket;
    QByteArray m_in;
    bool m_upgraded = false;
    bool m_reading = true;
    bool m_answerPings = true;
    QHash<qint64, int> m_replies;
    QList<qint64> m_replyOrder;
    QHash<qint64, nlohmann::ordered_json> m_replyData;
    QList<QString> m_events;
    int m_closeCode = -1;
    int m_pings = 0;
};

// A raw HTTPS connection to the REST port.
class RawHttp : public QObject {
public:
    explicit RawHttp(quint16 port, const QHostAddress& from = {}) {
        m_socket.setSslConfiguration(TestServer::clientSslConfiguration());
        connect(&m_socket, &QSslSocket::readyRead, this,
                [this] { received += m_socket.readAll(); });
        if (!from.isNull()) m_socket.bind(from);
        m_socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
    }
    bool waitEncrypted() {
        return rawWaitFor([this] { return m_socket.isEncrypted(); }, kRawWaitMs);
    }
    void send(const QByteArray& bytes) { m_socket.write(bytes); }
    bool closed() const { return m_socket.state() == QAbstractSocket::UnconnectedState; }
    bool waitClosed() {
        return rawWaitFor([this] { return closed(); }, kRawWaitMs);
    }
    bool waitAnswer() {
        return rawWaitFor([this] { return received.contains("\r\n\r\n"); }, kRawWaitMs);
    }
    QByteArray received;

private:
    QSslSocket m_socket;
};
