#pragma once

#include "protocol/records_json.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <map>
#include <optional>

class QWebSocket;
class QWebSocketServer;

// A scriptable stand-in for the chat service, speaking the wire protocol over TLS with the test
// certificates. Tests decide per operation what it answers (or that it stays silent), push events
// and cut connections, and read back every request the client sent.
class FakeChatService : public QObject {
    Q_OBJECT

public:
    struct Answer {
        int code = 0;
        QString desc;
        ordered_json data;  // null: no data
    };
    // nullopt: never answer (the client's time-out is then what ends the request).
    using Handler = std::function<std::optional<Answer>(const ordered_json& args)>;

    struct Request {
        qint64 id = 0;
        QString op;
        ordered_json args;
    };

    explicit FakeChatService(QObject* parent = nullptr);
    ~FakeChatService() override;

    bool listen();
    void stopListening();  // no new connections (reconnects fail) until listen() again
    QUrl url() const;
    static QString caFile();

    void handle(const QString& op, Handler handler);
    void reply(const QString& op, int code, const QString& desc = {}, ordered_json data = nullptr);
    void stayStill(const QString& op);

    // Sent on every new connection: {"serverTime", "serverTimeMs"} = now + offset.
    void setClockOffsetMs(qint64 offset) { m_clockOffsetMs = offset; }

    void push(const QString& event, const ordered_json& data = ordered_json::object());
    void sendRaw(const QString& text);
    void dropAll();

    int connectionCount() const { return m_connectionCount; }
    int openConnections() const;
    const QList<Request>& requests() const { return m_requests; }
    QList<Request> requestsFor(const QString& op) const;

Q_SIGNALS:
    void requestReceived(const QString& op);

private:
    void onNewConnection();
    void onText(QWebSocket* socket, const QString& text);

    QWebSocketServer* m_server;
    QList<QPointer<QWebSocket>> m_sockets;
    std::map<QString, Handler> m_handlers;
    QList<Request> m_requests;
    int m_connectionCount = 0;
    qint64 m_clockOffsetMs = 0;
    quint16 m_port = 0;
};
