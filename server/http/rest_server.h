#pragma once

#include "http/body_cipher.h"
#include "http/rest_reply.h"
#include "http/rest_request.h"

#include <QFuture>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>

#include <functional>
#include <memory>

class QHttpServer;
class QHttpServerRequest;
class QHttpServerResponder;

namespace lumora::server {

class RequestGuard;
struct RequestHead;
struct ServerConfig;
class ServerClock;
class TlsListener;

enum class RouteAuth {
    None,      // no token looked at
    Optional,  // a token, when sent, must be valid
    Required,  // 401 without a valid token
};

enum class RouteBody {
    JsonObject,  // plain or X-Encrypt body holding a JSON object (an empty body reads as {})
    Ignored,     // no request object (endpoints without body, downloads)
    Raw,         // the handler reads rawBody itself (multipart uploads)
};

struct RouteOptions {
    QByteArray method = "POST";
    RouteAuth auth = RouteAuth::None;
    RouteBody body = RouteBody::JsonObject;
    bool dataMessage = false;  // failures repeat the message in data.message (sign-in pages)
    qint64 maxBodyBytes = 0;   // 0: the server's default limit
};

using RouteHandler = std::function<RestReply(const RestRequest&)>;
// A route whose work runs elsewhere (QtConcurrent); the reply goes out once it is there, on
// this thread, unless the connection is gone by then.
using DeferredRouteHandler = std::function<QFuture<RestReply>(const RestRequest&)>;
using TokenResolver = std::function<std::optional<AuthenticatedUser>(const QString& token)>;

// The REST front: HTTPS via QHttpServer, our own routing (exact paths and path prefixes),
// request decoding and decryption, bearer tokens, envelopes and encrypted replies. Routes are
// plugged in by the endpoint modules.
//
// QHttpServer (Qt 6.4) reads every request whole, however large, and its own TLS server stalls
// behind connections that never finish their handshake. So it is bound to a TlsListener of ours
// (time-outs and caps on connections getting going), and each connection's bytes pass a
// RequestGuard first, which refuses on the declared Content-Length before a body is read.
class RestServer : public QObject {
    Q_OBJECT
public:
    RestServer(const ServerConfig& config, const ServerClock& clock, BodyCipher cipher,
               TokenResolver tokens, QObject* parent = nullptr);
    ~RestServer() override;

    void addRoute(const QString& path, const RouteOptions& options, RouteHandler handler);
    void addDeferredRoute(const QString& path, const RouteOptions& options,
                          DeferredRouteHandler handler);
    // Matches every path below prefix ("/media/"); the rest arrives split in pathArgs.
    void addPrefixRoute(const QString& prefix, const RouteOptions& options, RouteHandler handler);

    bool listen(const QHostAddress& address, quint16 port, const QSslConfiguration& tls,
                QString* error = nullptr);
    quint16 port() const { return m_port; }

    // Ends connections past their time-outs on the clock: idle kept-alive ones, slow request
    // heads and bodies (answered 408). Run by the server's sweep timer.
    void sweep();
    // Requests seen since the last call.
    qint64 takeRequestsServed();
    int connectionCount() const;

    // Tests: the next request of this path answers code and message without running the route.
    void failNext(const QString& path, int code, const QString& message);

    const BodyCipher& cipher() const { return m_cipher; }

    // Routes that would have answered with this code use these texts for the common refusals.
    static QString textBadRequest();
    static QString textLoginExpired();

private:
    struct Route {
        RouteOptions options;
        RouteHandler handler;
        DeferredRouteHandler deferred;
    };

    // A reply as it goes out: status, content type, body and headers.
    struct Rendered {
        int status = 200;
        QByteArray contentType;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
    };

    const Route* findRoute(const QString& path, QStringList* pathArgs = nullptr) const;
    qint64 bodyLimit(const Route* route) const;
    // The refusal of a request judged from its head alone (too large, no usable length).
    std::optional<QByteArray> refuseEarly(const RequestHead& head) const;
    void dispatch(const QHttpServerRequest& request, QHttpServerResponder&& responder);
    // Sets `later` instead of answering when the route is deferred.
    RestReply handle(const QHttpServerRequest& request, bool& encryptReply,
                     std::optional<QFuture<RestReply>>& later);
    Rendered render(const RestReply& reply, bool encrypted) const;
    void send(QHttpServerResponder&& responder, const RestReply& reply, bool encrypted) const;

    const ServerConfig& m_config;
    const ServerClock& m_clock;
    BodyCipher m_cipher;
    TokenResolver m_tokens;
    std::unique_ptr<QHttpServer> m_http;
    TlsListener* m_listener = nullptr;  // owned by m_http
    qint64 m_largestRouteLimit = 0;
    QHash<QString, Route> m_routes;
    QList<QPair<QString, Route>> m_prefixRoutes;
    QHash<QString, QPair<int, QString>> m_failNext;
    quint16 m_port = 0;
    QList<QPointer<RequestGuard>> m_guards;
    qint64 m_requestsServed = 0;
};

}  // namespace lumora::server
