/*
 * Builds the server's settings from an INI file and command-line options, and judges whether the
 * result is fit to start with. Each reader begins with the defaults of ServerConfig;
 * fromArguments() takes the file's result first and lays the options over it. Single values are
 * checked against their ranges while they are read, but required settings and relations between
 * settings are checked only in validate(). Neither reader calls validate(), so the caller has to
 * run it on the merged result. The first problem ends the work, with nullopt or false as the
 * result and a text in the optional error string.
 */
#include "server_config.h"

#include "http/web_address.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QRegularExpression>
#include <QSettings>

namespace lumora::server {

namespace {

// The error pointer may be null; going through here lets the callers report without testing it.
void setError(QString* error, const QString& text) {
    if (error) *error = text;
}

// An empty value has to stay empty: made absolute it would become the folder itself, and the
// checks for a missing path in validate() would no longer notice. ":memory:" is no file name and
// passes unchanged too. With base /srv/app, "data/../chat.db" becomes /srv/app/chat.db, while an
// absolute path is only cleaned.
QString resolvePath(const QDir& base, const QString& value) {
    if (value.isEmpty() || value == QLatin1String(":memory:")) return value;
    return QDir::cleanPath(base.absoluteFilePath(value));
}

// QSettings splits unquoted values at commas; a text setting wants them back as typed.
QString readTextServerConfig(const QSettings& ini, const QString& key) {
    // No default is given, so a missing key reads as an empty string. Callers that must tell
    // missing from empty ask contains() first.
    const QVariant value = ini.value(key);
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(QStringLiteral(", "));
    return value.toString();
}

// The fallback stands in for a missing key only. A key that is present but holds anything other
// than the four accepted words, even nothing, reads as false and raises no error.
bool readBool(const QSettings& ini, const QString& key, bool fallback) {
    if (!ini.contains(key)) return fallback;
    const QString text = readTextServerConfig(ini, key).trimmed().toLower();
    return text == QLatin1String("1") || text == QLatin1String("true") ||
           text == QLatin1String("yes") || text == QLatin1String("on");
}

// A missing key counts as success and leaves out as it was, which is how the defaults survive. The
// range is tested in 64 bits before the cast, so the bounds passed in must fit the target type:
// 70000 for a port is refused here and not wrapped to 4464.
template <class Int>
bool readInt(const QSettings& ini, const QString& key, Int& out, qint64 min, qint64 max,
             QString* error) {
    if (!ini.contains(key)) return true;
    bool ok = false;
    // The whole text has to be a decimal number: "60s", an empty value and a number beyond 64 bits
    // all clear ok and are refused.
    const qint64 value = readTextServerConfig(ini, key).trimmed().toLongLong(&ok);
    if (!ok || value < min || value > max) {
        setError(error, QStringLiteral("invalid value for %1").arg(key));
        return false;
    }
    out = static_cast<Int>(value);
    return true;
}

// Without the upper bound 65536 would wrap to 0 in the cast. Zero itself is accepted, as it is for
// the ports in the file, and out is written only on success.
bool parsePort(const QString& text, quint16& out) {
    bool ok = false;
    const uint value = text.toUInt(&ok);
    if (!ok || value > 65535) return false;
    out = static_cast<quint16>(value);
    return true;
}

}  // namespace

// Missing secrets, certificate paths or database path are no error here, because an option may
// still supply the database path and validate() looks at the outcome.
std::optional<ServerConfig> ServerConfig::fromFile(const QString& path, QString* error) {
    const QFileInfo info(path);
    // QSettings treats a file that does not exist as an empty one and reports no error, so a
    // mistyped path would quietly give a configuration of defaults without this test.
    if (!info.isFile() || !info.isReadable()) {
        setError(error, QStringLiteral("cannot read the configuration file %1").arg(path));
        return std::nullopt;
    }
    QSettings ini(path, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError) {
        setError(error, QStringLiteral("cannot parse the configuration file %1").arg(path));
        return std::nullopt;
    }
    const QDir base = info.absoluteDir();
    ServerConfig config;
    // The default address survives only when the key is absent; "host=" with nothing after it
    // makes the host empty.
    if (ini.contains(QStringLiteral("host")))
        config.host = readTextServerConfig(ini, QStringLiteral("host")).trimmed();
    // The chain stops at the first refused key, so the error names that one and later keys are not
    // read. Each range stands alone; how the frame limits relate is left to validate(). The lower
    // bound for pbkdf2_iterations means a file cannot go under the minimum, whatever
    // testFastHashing allows. The bounds written with LL need 64 bits where they reach 1 << 32,
    // which an int cannot hold.
    if (!readInt(ini, QStringLiteral("rest_port"), config.restPort, 0, 65535, error) ||
        !readInt(ini, QStringLiteral("chat_port"), config.chatPort, 0, 65535, error) ||
        !readInt(ini, QStringLiteral("sdk_app_id"), config.sdkAppID, 1, 0x7fffffff, error) ||
        !readInt(ini, QStringLiteral("user_sig_lifetime_secs"), config.userSigLifetimeSecs, 60,
                 365LL * 86400, error) ||
        !readInt(ini, QStringLiteral("token_lifetime_secs"), config.tokenLifetimeSecs, 60,
                 365LL * 86400, error) ||
        !readInt(ini, QStringLiteral("pbkdf2_iterations"), config.pbkdf2Iterations,
                 kMinPbkdf2Iterations, 10000000, error) ||
        !readInt(ini, QStringLiteral("login_failures_per_account"), config.loginFailuresPerAccount,
                 1, 1000, error) ||
        !readInt(ini, QStringLiteral("login_failures_per_address"), config.loginFailuresPerAddress,
                 1, 100000, error) ||
        !readInt(ini, QStringLiteral("login_lockout_secs"), config.loginLockoutSecs, 1, 86400,
                 error) ||
        !readInt(ini, QStringLiteral("codes_per_account_per_hour"), config.codesPerAccountPerHour,
                 1, 1000, error) ||
        !readInt(ini, QStringLiteral("codes_per_address_per_hour"), config.codesPerAddressPerHour,
                 1, 100000, error) ||
        !readInt(ini, QStringLiteral("group_member_cap"), config.groupMemberCap, 2, 100000,
                 error) ||
        !readInt(ini, QStringLiteral("max_request_bytes"), config.maxRequestBytes, 1024, 1LL << 30,
                 error) ||
        !readInt(ini, QStringLiteral("max_upload_request_bytes"), config.maxUploadRequestBytes,
                 1024, 1LL << 30, error) ||
        !readInt(ini, QStringLiteral("chat_max_frame_bytes"), config.chatMaxFrameBytes, 1024,
                 1LL << 30, error) ||
        !readInt(ini, QStringLiteral("chat_max_upload_frame_bytes"), config.chatMaxUploadFrameBytes,
                 1024, 1LL << 30, error) ||
        !readInt(ini, QStringLiteral("json_max_depth"), config.jsonMaxDepth, 4, 1024, error) ||
        !readInt(ini, QStringLiteral("json_max_keys_per_object"), config.jsonMaxKeysPerObject, 16,
                 1000000, error) ||
        !readInt(ini, QStringLiteral("handshake_timeout_ms"), config.handshakeTimeoutMs, 100,
                 600000, error) ||
        !readInt(ini, QStringLiteral("pending_connections_per_address"),
                 config.pendingConnectionsPerAddress, 1, 100000, error) ||
        !readInt(ini, QStringLiteral("max_pending_connections"), config.maxPendingConnections, 1,
                 100000, error) ||
        !readInt(ini, QStringLiteral("max_connections"), config.maxConnections, 0, 10000000,
                 error) ||
        !readInt(ini, QStringLiteral("open_connections_per_address"),
                 config.openConnectionsPerAddress, 1, 10000000, error) ||
        !readInt(ini, QStringLiteral("eviction_grace_ms"), config.evictionGraceMs, 0, 600000,
                 error) ||
        !readInt(ini, QStringLiteral("tls_handshake_threads"), config.tlsHandshakeThreads, 0, 64,
                 error) ||
        !readInt(ini, QStringLiteral("chat_max_sign_in_frame_bytes"),
                 config.chatMaxSignInFrameBytes, 1024, 1LL << 30, error) ||
        !readInt(ini, QStringLiteral("chat_max_queued_output_bytes"),
                 config.chatMaxQueuedOutputBytes, 64 * 1024, 1LL << 32, error) ||
        !readInt(ini, QStringLiteral("chat_slow_reader_secs"), config.chatSlowReaderSecs, 1, 3600,
                 error) ||
        !readInt(ini, QStringLiteral("chat_idle_ping_secs"), config.chatIdlePingSecs, 1, 86400,
                 error) ||
        !readInt(ini, QStringLiteral("chat_pong_timeout_secs"), config.chatPongTimeoutSecs, 1, 3600,
                 error) ||
        !readInt(ini, QStringLiteral("rest_idle_secs"), config.restIdleSecs, 1, 86400, error) ||
        !readInt(ini, QStringLiteral("rest_head_secs"), config.restHeadSecs, 1, 3600, error) ||
        !readInt(ini, QStringLiteral("rest_body_secs"), config.restBodySecs, 1, 3600, error) ||
        !readInt(ini, QStringLiteral("rest_body_min_bytes_per_sec"), config.restBodyMinBytesPerSec,
                 1, 1LL << 30, error) ||
        !readInt(ini, QStringLiteral("max_picture_pixels"), config.maxPicturePixels, 1, 1LL << 32,
                 error) ||
        !readInt(ini, QStringLiteral("chat_reader_threads"), config.chatReaderThreads, 0, 64,
                 error)) {
        return std::nullopt;
    }
    if (ini.contains(QStringLiteral("lines"))) {
        // A present but blank value gives an empty list, the same as no key at all; one malformed
        // entry refuses the whole file.
        const auto lines = parseLines(readTextServerConfig(ini, QStringLiteral("lines")));
        if (!lines) {
            setError(error, QStringLiteral("invalid value for lines"));
            return std::nullopt;
        }
        config.lines = *lines;
    }
    // The pairs hold pointers into config, so one loop applies the same rule to both ids and
    // writes the accepted one straight into its field.
    for (const auto& [key, target] :
         {std::pair{"system_notice_id", &config.systemNoticeID},
          std::pair{"customer_service_id", &config.customerServiceID}}) {
        if (!ini.contains(QLatin1String(key))) continue;
        const QString id = readTextServerConfig(ini, QLatin1String(key)).trimmed();
        // The length is counted in UTF-16 units: 32 pass, 33 do not. A key that is present but
        // blank is refused and does not fall back to the default id.
        if (id.isEmpty() || id.startsWith(QLatin1Char('@')) || id.size() > 32) {
            setError(error, QStringLiteral("invalid value for %1").arg(QLatin1String(key)));
            return std::nullopt;
        }
        *target = id;
    }
    // From here on missing keys overwrite their fields with empty text. That loses nothing, since
    // these fields have no default of their own; a field given one later would need a contains()
    // test.
    config.dbPath =
        resolvePath(base, readTextServerConfig(ini, QStringLiteral("db_path")).trimmed());
    config.mediaDir =
        resolvePath(base, readTextServerConfig(ini, QStringLiteral("media_dir")).trimmed());
    config.certFile =
        resolvePath(base, readTextServerConfig(ini, QStringLiteral("cert_file")).trimmed());
    config.keyFile =
        resolvePath(base, readTextServerConfig(ini, QStringLiteral("key_file")).trimmed());
    // Not trimmed, unlike its neighbours: blanks kept by quotes belong to the secret. As UTF-8 its
    // length is in bytes, which is what validate() measures.
    config.userSigSecret = readTextServerConfig(ini, QStringLiteral("user_sig_secret")).toUtf8();
    config.bodyKeyBase64 = readTextServerConfig(ini, QStringLiteral("body_key")).trimmed();
    config.testApi = readBool(ini, QStringLiteral("test_api"), false);
    config.demo = readBool(ini, QStringLiteral("demo"), false);
    // The fallbacks passed here replace the initial values in ServerConfig when the key is
    // missing, so a changed default has to be changed in both places.
    config.deliverCodesToLog = readBool(ini, QStringLiteral("deliver_codes_to_log"), true);
    if (ini.contains(QStringLiteral("db_synchronous"))) {
        const QString mode =
            readTextServerConfig(ini, QStringLiteral("db_synchronous")).trimmed().toLower();
        // An unknown word is an error, where readBool() would have taken it for false: a misspelt
        // "full" must not silently weaken durability.
        if (mode != QLatin1String("normal") && mode != QLatin1String("full")) {
            setError(error, QStringLiteral("invalid value for db_synchronous"));
            return std::nullopt;
        }
        config.dbSynchronousFull = mode == QLatin1String("full");
    }
    config.updateVersion = readTextServerConfig(ini, QStringLiteral("update_version")).trimmed();
    config.updateUrl = readTextServerConfig(ini, QStringLiteral("update_url")).trimmed();
    config.updateLog = readTextServerConfig(ini, QStringLiteral("update_log"));
    const QString updateDir = readTextServerConfig(ini, QStringLiteral("update_dir")).trimmed();
    // Relative to the file's folder like the other paths; there is no option that overrides it.
    if (!updateDir.isEmpty()) config.updateDir = resolvePath(base, updateDir);
    return config;
}

// The first element of arguments is taken to be the program name, as QCommandLineParser expects,
// and is not parsed.
std::optional<ServerConfig> ServerConfig::fromArguments(const QStringList& arguments,
                                                        QString* error) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Lumora local application and chat server"));
    parser.addHelpOption();
    const QCommandLineOption configOption(QStringLiteral("config"),
                                          QStringLiteral("INI configuration file."),
                                          QStringLiteral("file"));
    const QCommandLineOption demoOption(
        QStringLiteral("demo"), QStringLiteral("Seed the demo users, groups and messages."));
    const QCommandLineOption dbOption(QStringLiteral("db"),
                                      QStringLiteral("SQLite database file (or :memory:)."),
                                      QStringLiteral("file"));
    const QCommandLineOption restPortOption(QStringLiteral("rest-port"),
                                            QStringLiteral("HTTPS port of the REST API."),
                                            QStringLiteral("port"));
    const QCommandLineOption chatPortOption(QStringLiteral("chat-port"),
                                            QStringLiteral("WSS port of the chat service."),
                                            QStringLiteral("port"));
    const QCommandLineOption mediaDirOption(QStringLiteral("media-dir"),
                                            QStringLiteral("Folder for uploaded media."),
                                            QStringLiteral("dir"));
    const QCommandLineOption hostOption(
        QStringLiteral("host"), QStringLiteral("Address to listen on."), QStringLiteral("address"));
    const QCommandLineOption testApiOption(QStringLiteral("test-api"),
                                           QStringLiteral("Serve the test API under /test/."));
    parser.addOptions({configOption, demoOption, dbOption, restPortOption, chatPortOption,
                       mediaDirOption, hostOption, testApiOption});
    // parse() only reports a failure, where process() would print a message and end the program
    // itself.
    if (!parser.parse(arguments)) {
        setError(error, parser.errorText());
        return std::nullopt;
    }
    // Help travels the same way as an error: nullopt with the help text in error, so the result
    // alone does not tell the two apart. It is answered before the configuration file is touched.
    if (parser.isSet(QStringLiteral("help"))) {
        setError(error, parser.helpText());
        return std::nullopt;
    }
    // Catches a forgotten "--": a bare "demo" would otherwise be ignored without a word.
    if (!parser.positionalArguments().isEmpty()) {
        setError(error, QStringLiteral("unexpected argument %1")
                            .arg(parser.positionalArguments().constFirst()));
        return std::nullopt;
    }

    ServerConfig config;
    // The file has to come first, because assigning its result replaces the whole of config and
    // would wipe out options applied earlier.
    if (parser.isSet(configOption)) {
        auto fromIni = fromFile(parser.value(configOption), error);
        if (!fromIni) return std::nullopt;
        config = *fromIni;
    }
    // The two switches can only turn a feature on; what the file enables cannot be disabled from
    // the command line.
    if (parser.isSet(demoOption)) config.demo = true;
    if (parser.isSet(testApiOption)) config.testApi = true;
    if (parser.isSet(dbOption)) {
        const QString value = parser.value(dbOption);
        // A relative path given as an option starts from the working directory of the process, not
        // from the folder of the configuration file.
        config.dbPath =
            value == QLatin1String(":memory:") ? value : QFileInfo(value).absoluteFilePath();
    }
    if (parser.isSet(mediaDirOption))
        config.mediaDir = QFileInfo(parser.value(mediaDirOption)).absoluteFilePath();
    if (parser.isSet(hostOption)) config.host = parser.value(hostOption);
    // parsePort() runs only when the option is present, so the port from the file or the default
    // stays otherwise.
    if (parser.isSet(restPortOption) && !parsePort(parser.value(restPortOption), config.restPort)) {
        setError(error, QStringLiteral("invalid --rest-port"));
        return std::nullopt;
    }
    if (parser.isSet(chatPortOption) && !parsePort(parser.value(chatPortOption), config.chatPort)) {
        setError(error, QStringLiteral("invalid --chat-port"));
        return std::nullopt;
    }
    return config;
}

// "A|u/, B|v" with acceptable addresses u and v gives the lines A at u and B at v. Blank pieces
// are skipped, so a trailing comma does no harm, but a single bad entry discards the whole list.
std::optional<QList<ServerLine>> ServerConfig::parseLines(const QString& text) {
    QList<ServerLine> lines;
    // Commas are what an unquoted INI value allows; semicolons are accepted inside quotes.
    static const QRegularExpression kSeparator(QStringLiteral("[,;]"));
    // Separators cannot be escaped: a comma inside a name cuts the entry in two, and the piece
    // left without a bar fails the parse.
    for (const QString& entry : text.split(kSeparator, Qt::SkipEmptyParts)) {
        if (entry.trimmed().isEmpty()) continue;
        // The first bar divides name from address, so a name cannot contain one.
        const qsizetype bar = entry.indexOf(QLatin1Char('|'));
        if (bar < 0) return std::nullopt;
        ServerLine line{entry.left(bar).trimmed(), entry.mid(bar + 1).trimmed()};
        while (line.url.endsWith(QLatin1Char('/'))) line.url.chop(1);
        // Checked after blanks and trailing slashes are gone, so what is judged is exactly what is
        // stored.
        if (line.name.isEmpty() || !isWebAddress(line.url)) return std::nullopt;
        lines.append(line);
    }
    return lines;
}

bool ServerConfig::isLoopbackHost(const QString& host) {
    if (host == QLatin1String("localhost")) return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// 32 bytes take 11 groups of four Base64 characters, 44 with the padding. The text is decoded anew
// on each call.
QByteArray ServerConfig::bodyKey() const {
    if (bodyKeyBase64.size() != 44) return {};
    // By default the decoder skips characters that are not Base64; this option makes them a
    // failure.
    auto decoded = QByteArray::fromBase64Encoding(bodyKeyBase64.toLatin1(),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    // The text length alone does not settle it: 44 characters without padding decode to 33 bytes,
    // and with two padding signs to 31.
    if (!decoded || decoded.decoded.size() != 32) return {};
    return decoded.decoded;
}

// Repeats some limits that readInt() already enforces, because a configuration can also be filled
// in directly by code, as tests do. It changes nothing and opens no file: for the certificate and
// key only the presence of a path is checked.
bool ServerConfig::validate(QString* error) const {
    if (sdkAppID <= 0) {
        setError(error, QStringLiteral("sdk_app_id is not set"));
        return false;
    }
    if (userSigSecret.size() < 16) {
        setError(error, QStringLiteral("user_sig_secret is not set (at least 16 bytes)"));
        return false;
    }
    if (bodyKey().isEmpty()) {
        setError(error, QStringLiteral("body_key must be 44 characters of Base64 (32 bytes)"));
        return false;
    }
    if (certFile.isEmpty() || keyFile.isEmpty()) {
        setError(error, QStringLiteral("cert_file and key_file are required (TLS)"));
        return false;
    }
    if (dbPath.isEmpty()) {
        setError(error, QStringLiteral("db_path is not set"));
        return false;
    }
    // The test API hands out any user's session: nobody but this machine may reach it.
    if (testApi && !isLoopbackHost(host)) {
        setError(error, QStringLiteral("test_api needs a loopback host (127.0.0.1, ::1 or "
                                       "localhost), not %1")
                            .arg(host.isEmpty() ? QStringLiteral("\"\"") : host));
        return false;
    }
    // In-process tests may hash quickly; a real installation may not.
    if (pbkdf2Iterations < kMinPbkdf2Iterations && !testFastHashing) {
        setError(error, QStringLiteral("pbkdf2_iterations below %1").arg(kMinPbkdf2Iterations));
        return false;
    }
    // Matters only with testFastHashing set, since the test before has already refused such a
    // count otherwise: with the flag 1000 passes, 0 does not.
    if (pbkdf2Iterations < 1) {
        setError(error, QStringLiteral("pbkdf2_iterations must be positive"));
        return false;
    }
    // Together with the next test this keeps sign-in limit <= ordinary limit <= upload limit,
    // equality allowed. Defaults count as well: a file that only sets chat_max_frame_bytes to 8192
    // is refused, as the sign-in limit is still 16384.
    if (chatMaxSignInFrameBytes > chatMaxFrameBytes) {
        setError(error, QStringLiteral("chat_max_sign_in_frame_bytes above chat_max_frame_bytes"));
        return false;
    }
    if (chatMaxUploadFrameBytes < chatMaxFrameBytes) {
        setError(error, QStringLiteral("chat_max_upload_frame_bytes below chat_max_frame_bytes"));
        return false;
    }
    // The file cannot bring a lifetime under 60 seconds, so this guards values assigned in code.
    if (userSigLifetimeSecs <= 0 || tokenLifetimeSecs <= 0) {
        setError(error, QStringLiteral("lifetimes must be positive"));
        return false;
    }
    return true;
}

}  // namespace lumora::server
