#pragma once

#include "deferred.h"
#include "protocol/records_json.h"
#include "service_reply.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>

#include <deque>
#include <functional>
#include <unordered_map>

class QWebSocket;

// The one WebSocket of a ChatClient to the chat service: request/reply correlation by id,
// time-outs, pushes, and reconnection with back-off while started.
class ChatConnection : public QObject {
    Q_OBJECT

public:
    enum class State { Idle, Connecting, Connected, WaitingToRetry };

    static constexpr int kFirstRetryDelayMs = 500;
    static constexpr int kMaxRetryDelayMs = 10000;

    explicit ChatConnection(QObject* parent = nullptr);
    ~ChatConnection() override;

    // Opens (or reopens) the connection and keeps it up until stop().
    void start(const QUrl& url, const QSslConfiguration& tls, int requestTimeoutMs);
    void stop();

    State state() const { return m_state; }
    bool isConnected() const { return m_state == State::Connected; }
    int requestTimeoutMs() const { return m_requestTimeoutMs; }

    // One request. Fails at once while not connected; fails when no reply comes within the time
    // limit (timeoutMs <= 0: the configured one) or when the connection drops first.
    QCoro::Task<ServiceReply> request(QString op, ordered_json args, int timeoutMs = 0);

    // True once connected: waits for an attempt that is under way, answers at once otherwise.
    QCoro::Task<bool> ensureConnected();

    // Events of the service, delivered from the event loop in the order they arrived, interleaved
    // with the replies.
    using PushHandler = std::function<void(const QString& event, const ordered_json& data)>;
    void setPushHandler(PushHandler handler) { m_pushHandler = std::move(handler); }

Q_SIGNALS:
    void connecting();
    void connected();
    void connectFailed(int code, const QString& desc);
    void disconnected();

private:
    void openSocket();
    void onSocketConnected();
    void onSocketLost();
    void onTextMessage(const QString& text);
    void scheduleRetry();
    void failPending();
    void resolveConnectWaiters(bool connected);
    void dropSocket();
    void queuePush(QString event, ordered_json data);
    void deliverPushBatch();
    void resolveReply(const Deferred<ServiceReply>& reply, ServiceReply answer);

    struct Pending {
        Deferred<ServiceReply> reply;
        QTimer* timer = nullptr;
    };

    State m_state = State::Idle;
    QUrl m_url;
    QSslConfiguration m_tls;
    int m_requestTimeoutMs = 15000;
    int m_retryDelayMs = kFirstRetryDelayMs;
    QPointer<QWebSocket> m_socket;
    QTimer m_retryTimer;
    QTimer m_attemptTimer;
    qint64 m_nextRequestId = 0;
    std::unordered_map<qint64, Pending> m_pending;
    QList<Deferred<bool>> m_connectWaiters;
    PushHandler m_pushHandler;

    // Pushes wait here for their queued delivery, oldest first. Pushes read in one go share one
    // queued call (a batch); a reply resolved after a push closes its batch, so that the reply's
    // continuation, queued behind it, still runs before the pushes that came after the reply.
    struct QueuedPush {
        QString event;
        ordered_json data;
    };
    std::deque<QueuedPush> m_queuedPushes;
    std::deque<int> m_batchSizes;  // one per queued call not yet run, oldest first
    bool m_batchOpen = false;      // the last batch may still take pushes
};
