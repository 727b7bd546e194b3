#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace lumora::server {

// One server line offered to clients: a name to show and a base address of the REST API.
struct ServerLine {
    QString name;
    QString url;
    bool operator==(const ServerLine&) const = default;
};

// Everything the server needs to know about its installation. Keys and secrets never have a
// value in code: they come from the configuration file or the command line, and validate()
// refuses to start without them.
struct ServerConfig {
    QString host = QStringLiteral("127.0.0.1");
    quint16 restPort = 8443;
    quint16 chatPort = 8444;
    QString dbPath;    // ":memory:" allowed
    QString mediaDir;  // empty: media bytes are kept in the database
    QString certFile;
    QString keyFile;
    int sdkAppID = 0;
    QByteArray userSigSecret;
    QString bodyKeyBase64;  // 44 characters of Base64, 32 bytes once decoded
    bool testApi = false;   // served only while the host is a loopback one (validate())
    bool demo = false;
    qint64 userSigLifetimeSecs = 7 * 86400;
    qint64 tokenLifetimeSecs = 7 * 86400;
    int pbkdf2Iterations = 210000;
    // In-process tests only (no key or option sets it): passwords may be hashed with fewer
    // iterations than kMinPbkdf2Iterations, so that the many accounts of a test run are quick.
    bool testFastHashing = false;
    bool deliverCodesToLog = true;  // development: verification codes appear in the log

    // Abuse limits. Tests running many clients from one address raise the per-address ones.
    int loginFailuresPerAccount = 5;
    int loginFailuresPerAddress = 30;
    qint64 loginLockoutSecs = 15 * 60;
    int codesPerAccountPerHour = 10;
    int codesPerAddressPerHour = 30;

    // Request sizes, refused on the declared length before a body is read.
    qint64 maxRequestBytes = 1 << 20;
    qint64 maxUploadRequestBytes = 6 << 20;
    // Chat frames: the largest ordinary frame and the largest media upload frame. A frame or
    // message over the limit is refused from its header, before its payload is read; before
    // sign-in only the small sign-in limit applies.
    qint64 chatMaxFrameBytes = 256 * 1024;
    qint64 chatMaxUploadFrameBytes = 28 * 1024 * 1024;
    qint64 chatMaxSignInFrameBytes = 16 * 1024;
    // A chat connection's output not yet taken by its client: over the bound its requests are no
    // longer read; over it for chatSlowReaderSecs, or over four times the bound, it is closed.
    qint64 chatMaxQueuedOutputBytes = 4 * 1024 * 1024;
    qint64 chatSlowReaderSecs = 30;
    // A chat connection silent this long is pinged, and closed when no answer comes in time.
    qint64 chatIdlePingSecs = 60;
    qint64 chatPongTimeoutSecs = 30;
    // REST connections: a kept-alive connection without a request, a request head that is not
    // complete, and a body that has not arrived (base time plus a slowest allowed rate).
    qint64 restIdleSecs = 30;
    qint64 restHeadSecs = 10;
    qint64 restBodySecs = 10;
    qint64 restBodyMinBytesPerSec = 16 * 1024;
    // Threads that run heavy chat reads (history pages and the like) over read connections of
    // their own; 0 runs them on the serving thread. An in-memory database is always read there.
    int chatReaderThreads = 2;
    // How often connections are looked over for the time-outs above.
    int connectionSweepMs = 1000;
    // Decoded size of an uploaded picture, read from its header before it is decoded.
    qint64 maxPicturePixels = 24LL * 1000 * 1000;
    // JSON from clients (REST bodies, chat frames).
    int jsonMaxDepth = 128;
    int jsonMaxKeysPerObject = 1000;
    // Connections: TLS handshake plus the first request, or on the chat port the WebSocket
    // upgrade and the sign-in, must be done within the time-out; connections still getting
    // going are capped per address and in all (at the cap in all, one of the address holding
    // the most gives way to the newcomer, see TlsListener). maxConnections caps every open
    // connection of a port; 0 derives it from the descriptor limit.
    int handshakeTimeoutMs = 5000;
    int pendingConnectionsPerAddress = 64;
    int maxPendingConnections = 512;
    int maxConnections = 0;
    // Open connections of one address (IPv6: of one /64), signed in or not, per port.
    int openConnectionsPerAddress = 256;
    // A connection getting going gives way to a newcomer only once it has had this long.
    int evictionGraceMs = 250;
    // Threads that do the TLS handshakes of both ports; 0: the serving thread does them.
    int tlsHandshakeThreads = 2;
    // Durability of what the server acknowledged: false (db_synchronous = normal) survives the
    // server being killed, true (full) also a power loss, at the cost of a disk flush per commit.
    bool dbSynchronousFull = false;

    // The update feed document (GET /ipa/1/version.json); not served while the version is empty.
    QString updateVersion;
    QString updateUrl;
    QString updateLog;
    // Folder of the packages served under /dl/ (empty: none are served).
    QString updateDir;

    // Server lines for clients; empty: one line, "默认线路", at this server's own REST address.
    QList<ServerLine> lines;
    // The official accounts clients look up (made chat users at start).
    QString systemNoticeID = QStringLiteral("10000");
    QString customerServiceID = QStringLiteral("kefu01");
    // The largest member limit a created group may ask for.
    int groupMemberCap = 2000;

    static constexpr int kMinPbkdf2Iterations = 100000;

    // "name|https://host:port, name|https://host:port" (or ";" between entries) → lines;
    // nullopt when an entry has no name or no http(s) address.
    static std::optional<QList<ServerLine>> parseLines(const QString& text);

    // Reads an INI file; relative paths in it are taken from the file's own folder.
    static std::optional<ServerConfig> fromFile(const QString& path, QString* error = nullptr);
    // "lumora-server [--config F] [--demo] [--db F] [--rest-port N] [--chat-port N]
    // [--media-dir D] [--test-api] [--host H]": the file first, then the options override it.
    static std::optional<ServerConfig> fromArguments(const QStringList& arguments,
                                                     QString* error = nullptr);

    bool validate(QString* error = nullptr) const;
    // 127.0.0.1 (any of 127.0.0.0/8), ::1 or localhost: nothing from outside the machine.
    static bool isLoopbackHost(const QString& host);
    // The 32-byte body key, or empty when the setting is not 44 characters of valid Base64.
    QByteArray bodyKey() const;
};

}  // namespace lumora::server
