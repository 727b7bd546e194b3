#include "rest_server.h"

#include "server_config.h"

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QHttpServerResponse>
#include <QLoggingCategory>

namespace lumora::server {

Q_LOGGING_CATEGORY(lcHttp, "lumora.server.http", QtInfoMsg)

namespace {

using json = nlohmann::ordered_json;

constexpr int kMaxTokenLength = 256;

QByteArray methodName(QHttpServerRequest::Method method) {
    switch (method) {
        case QHttpServerRequest::Method::Get:
            return "GET";
        case QHttpServerRequest::Method::Put:
            return "PUT";
        case QHttpServerRequest::Method::Delete:
            return "DELETE";
        case QHttpServerRequest::Method::Post:
            return "POST";
        case QHttpServerRequest::Method::Head:
            return "HEAD";
        case QHttpServerRequest::Method::Options:
            return "OPTIONS";
        case QHttpServerRequest::Method::Patch:
            return "PATCH";
        case QHttpServerRequest::Method::Connect:
            return "CONNECT";
        case QHttpServerRequest::Method::Trace:
            return "TRACE";
        default:
            return "UNKNOWN";
    }
}

QByteArray headerOf(const QList<QPair<QByteArray, QByteArray>>& headers, const QByteArray& name) {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value.trimmed();
    }
    return {};
}

std::optional<QString> bearerToken(const QByteArray& authorization) {
    const QByteArray scheme = "bearer ";
    if (authorization.size() <= scheme.size() ||
        authorization.left(scheme.size()).toLower() != scheme) {
        return std::nullopt;
    }
    const QByteArray token = authorization.mid(scheme.size()).trimmed();
    if (token.isEmpty() || token.size() > kMaxTokenLength) return std::nullopt;
    for (const char c : token) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'))
            return std::nullopt;
    }
    return QString::fromLatin1(token);
}

std::optional<json> parseObject(const QByteArray& bytes) {
    json value = json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (value.is_discarded() || !value.is_object()) return std::nullopt;
    return value;
}

}  // namespace

RestServer::RestServer(const ServerConfig& config, BodyCipher cipher, TokenResolver tokens,
                       QObject* parent)
    : QObject(parent),
      m_config(config),
      m_cipher(std::move(cipher)),
      m_tokens(std::move(tokens)),
      m_http(std::make_unique<QHttpServer>()) {
    // Every request goes through our own routing; QHttpServer's router stays empty.
    m_http->setMissingHandler(
        [this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
            dispatch(request, std::move(responder));
        });
}

RestServer::~RestServer() = default;

QString RestServer::textBadRequest() {
    return QStringLiteral("请求格式错误");
}
QString RestServer::textLoginExpired() {
    return QStringLiteral("登录已过期，请重新登录");
}

void RestServer::addRoute(const QString& path, const RouteOptions& options, RouteHandler handler) {
    m_routes.insert(path, Route{options, std::move(handler)});
}

void RestServer::addPrefixRoute(const QString& prefix, const RouteOptions& options,
                                RouteHandler handler) {
    m_prefixRoutes.append({prefix, Route{options, std::move(handler)}});
}

bool RestServer::listen(const QHostAddress& address, quint16 port, const QSslConfiguration& tls,
                        QString* error) {
    m_http->sslSetup(tls);
    m_port = m_http->listen(address, port);
    if (m_port == 0) {
        if (error)
            *error = QStringLiteral("cannot listen on %1:%2").arg(address.toString()).arg(port);
        return false;
    }
    return true;
}

void RestServer::failNext(const QString& path, int code, const QString& message) {
    m_failNext.insert(path, {code, message});
}

void RestServer::dispatch(const QHttpServerRequest& request, QHttpServerResponder&& responder) {
    bool encrypted = false;
    RestReply reply;
    try {
        reply = handle(request, encrypted);
    } catch (const std::exception& e) {
        qCWarning(lcHttp) << "route failed:" << request.url().path() << e.what();
        reply = RestReply::failure(500, QStringLiteral("服务器错误"));
    }
    qCDebug(lcHttp).noquote() << methodName(request.method()) << request.url().path()
                              << reply.status;
    send(std::move(responder), reply, encrypted);
}

RestReply RestServer::handle(const QHttpServerRequest& request, bool& encryptReply) {
    RestRequest incoming;
    incoming.method = methodName(request.method());
    incoming.path = request.url().path();
    incoming.headers = request.headers();
    incoming.remoteAddress = request.remoteAddress();
    incoming.contentType = headerOf(incoming.headers, "Content-Type");
    incoming.encrypted = headerOf(incoming.headers, "X-Encrypt") == "1";
    encryptReply = incoming.encrypted;

    const Route* route = nullptr;
    const auto exact = m_routes.constFind(incoming.path);
    if (exact != m_routes.constEnd()) {
        route = &exact.value();
    } else {
        for (const auto& [prefix, candidate] : std::as_const(m_prefixRoutes)) {
            if (incoming.path.startsWith(prefix)) {
                route = &candidate;
                incoming.pathArgs = incoming.path.mid(prefix.size()).split(QLatin1Char('/'));
                break;
            }
        }
    }
    if (!route) return RestReply::failure(404, QStringLiteral("接口不存在"));
    const RouteOptions& options = route->options;
    const bool dataMessage = options.dataMessage;
    if (incoming.method != options.method)
        return RestReply::failure(405, QStringLiteral("请求方法不支持"), dataMessage);

    const QByteArray body = request.body();
    const qint64 limit = options.maxBodyBytes > 0 ? options.maxBodyBytes : m_config.maxRequestBytes;
    bool lengthOk = true;
    const qint64 declared = headerOf(incoming.headers, "Content-Length").toLongLong(&lengthOk);
    if (body.size() > limit || (lengthOk && declared > limit))
        return RestReply::failure(413, QStringLiteral("请求内容过大"), dataMessage);

    const auto injected = m_failNext.constFind(incoming.path);
    if (injected != m_failNext.constEnd()) {
        const auto [code, message] = injected.value();
        m_failNext.erase(injected);
        RestReply reply = RestReply::failure(code, message, dataMessage);
        reply.status = code >= 200 && code <= 599 ? code : 500;
        return reply;
    }

    if (options.auth != RouteAuth::None) {
        const QByteArray authorization = headerOf(incoming.headers, "Authorization");
        if (!authorization.isEmpty() || options.auth == RouteAuth::Required) {
            const auto token = bearerToken(authorization);
            if (token) incoming.user = m_tokens(*token);
            if (!incoming.user) return RestReply::failure(401, textLoginExpired(), dataMessage);
            incoming.token = *token;
        }
    }

    switch (options.body) {
        case RouteBody::Ignored:
            break;
        case RouteBody::Raw:
            incoming.rawBody = body;
            break;
        case RouteBody::JsonObject: {
            if (body.trimmed().isEmpty()) break;  // no body: an empty request object
            auto outer = parseObject(body);
            if (!outer) return RestReply::failure(400, textBadRequest(), dataMessage);
            if (incoming.encrypted) {
                const auto text = outer->find("text");
                if (text == outer->end() || !text->is_string())
                    return RestReply::failure(400, textBadRequest(), dataMessage);
                const auto plain =
                    m_cipher.decryptFromBase64(QByteArray::fromStdString(text->get<std::string>()));
                if (!plain)
                    return RestReply::failure(400, QStringLiteral("请求解密失败"), dataMessage);
                auto inner = parseObject(*plain);
                if (!inner) return RestReply::failure(400, textBadRequest(), dataMessage);
                incoming.body = std::move(*inner);
            } else {
                incoming.body = std::move(*outer);
            }
            break;
        }
    }

    try {
        return route->handler(incoming);
    } catch (const nlohmann::json::exception&) {
        // A field of an unexpected type that a route read without checking.
        return RestReply::failure(400, QStringLiteral("参数错误"), dataMessage);
    }
}

void RestServer::send(QHttpServerResponder&& responder, const RestReply& reply,
                      bool encrypted) const {
    const auto status = static_cast<QHttpServerResponder::StatusCode>(reply.status);
    if (reply.rawBody) {
        QHttpServerResponse response(reply.contentType, *reply.rawBody, status);
        for (const auto& [name, value] : reply.headers) response.setHeader(name, value);
        response.setHeader("X-Content-Type-Options", "nosniff");
        response.write(std::move(responder));
        return;
    }
    QByteArray body = QByteArray::fromStdString(
        reply.envelope.dump(-1, ' ', false, json::error_handler_t::replace));
    if (encrypted) {
        json wrapped;
        wrapped["text"] = m_cipher.encryptToBase64(body).toStdString();
        body = QByteArray::fromStdString(wrapped.dump());
    }
    QHttpServerResponse response(QByteArray("application/json; charset=utf-8"), body, status);
    for (const auto& [name, value] : reply.headers) response.setHeader(name, value);
    if (encrypted) response.setHeader("X-Encrypted", "1");
    response.setHeader("Cache-Control", "no-store");
    response.setHeader("X-Content-Type-Options", "nosniff");
    response.write(std::move(responder));
}

}  // namespace lumora::server
