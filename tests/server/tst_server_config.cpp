/*
 * Exercises how ServerConfig is built from an ini file or a command line, and how validate() then
 * judges the result. Most tests write a variation of one complete ini text into their own
 * temporary folder, load it, and compare fields or the error text. Loading and validating are
 * separate stages: a malformed or out-of-range value already fails the load, whereas a missing
 * required key loads and is refused only by validate(). Tests that need a state the loader would
 * refuse, or a small variation, change the fields of a loaded config and validate that.
 */
#include "server_config.h"
#include "test_main.h"

#include <QtTest>

using lumora::server::ServerConfig;

namespace {

// The base64 form of 32 bytes ends in one '=' as padding (32 = 10 * 3 + 2), so the body_key line
// holds a second '=' that belongs to the value. readsIniFile compares the decoded key with the
// same 32 bytes.
const QString kKey = QString::fromLatin1(QByteArray(32, '\x07').toBase64());

// Returns an empty path when the file can't be opened. The QFile destructor flushes and closes the
// file before the caller goes on, so the text is on disk when the path is used. The name is fixed:
// a second call with the same folder replaces the first file, so a config must be loaded before
// the next one is written.
QString writeIni(const QTemporaryDir& dir, const QString& text) {
    const QString path = dir.filePath(QStringLiteral("server.ini"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return {};
    file.write(text.toUtf8());
    return path;
}

// Holds every setting that validate() insists on, and no optional limits, so tests can append
// those without creating duplicate keys. Each setting has the form "key = value" on its own line;
// the space after the key matters to the tests that remove lines by prefix.
QString completeIni() {
    return QStringLiteral(
               "sdk_app_id = 1400000042\n"
               "user_sig_secret = a-long-enough-signature-secret-0123456789\n"
               "body_key = %1\n"
               "cert_file = certs/server.pem\n"
               "key_file = /etc/lumora/server.key\n"
               "db_path = data/server.db\n"
               "media_dir = data/media\n"
               "rest_port = 9443\n"
               "chat_port = 9444\n"
               "update_version = 1.2.10\n"
               "update_url = https://127.0.0.1:9443/dl/lumora-1.2.10.zip\n"
               "update_log = 修复了若干问题, 提升了稳定性\n")
        .arg(kKey);
}

}  // namespace

// Qt Test runs each private slot as a test, and a slot named with the suffix _data fills the table
// for the slot it is named after, which then runs once per row. A new test must be declared here
// to run at all.
class TestServerConfig : public QObject {
    Q_OBJECT

private slots:
    void readsIniFile();
    void commandLineOverridesFile();
    void readsLimits();
    void refusesIncompleteConfiguration_data();
    void refusesIncompleteConfiguration();
    void refusesBadFiles_data();
    void refusesBadFiles();
    void refusesBadArguments_data();
    void refusesBadArguments();
    void testApiOnlyOnLoopback_data();
    void testApiOnlyOnLoopback();
    void testApiKeepsTheHashingMinimum();
};

void TestServerConfig::readsIniFile() {
    QTemporaryDir dir;
    const QString path = writeIni(dir, completeIni());
    QString error;
    const auto config = ServerConfig::fromFile(path, &error);
    // QVERIFY2 leaves the function when it fails, so the dereferences below are reached only with
    // a loaded config.
    QVERIFY2(config, qPrintable(error));
    QCOMPARE(config->sdkAppID, 1400000042);
    QCOMPARE(config->userSigSecret, QByteArray("a-long-enough-signature-secret-0123456789"));
    QCOMPARE(config->bodyKey(), QByteArray(32, '\x07'));
    // Relative paths belong to the file's folder, absolute ones stay.
    QCOMPARE(config->certFile, dir.filePath(QStringLiteral("certs/server.pem")));
    QCOMPARE(config->keyFile, QStringLiteral("/etc/lumora/server.key"));
    QCOMPARE(config->dbPath, dir.filePath(QStringLiteral("data/server.db")));
    QCOMPARE(config->mediaDir, dir.filePath(QStringLiteral("data/media")));
    QCOMPARE(config->restPort, quint16(9443));
    QCOMPARE(config->chatPort, quint16(9444));
    // A comma in a text setting is part of the text.
    QCOMPARE(config->updateLog, QStringLiteral("修复了若干问题, 提升了稳定性"));
    QCOMPARE(config->updateVersion, QStringLiteral("1.2.10"));
    QVERIFY(!config->testApi);
    QVERIFY(!config->demo);
    QVERIFY2(config->validate(&error), qPrintable(error));
}

// Options win over the file for the settings they name, while the rest, such as sdkAppID, still
// come from the file.
void TestServerConfig::commandLineOverridesFile() {
    QTemporaryDir dir;
    const QString path = writeIni(dir, completeIni());
    QString error;
    const auto config = ServerConfig::fromArguments(
        {QStringLiteral("lumora-server"), QStringLiteral("--config"), path,
         QStringLiteral("--demo"), QStringLiteral("--test-api"), QStringLiteral("--db"),
         QStringLiteral(":memory:"), QStringLiteral("--rest-port"), QStringLiteral("0"),
         QStringLiteral("--chat-port"), QStringLiteral("18444")},
        &error);
    QVERIFY2(config, qPrintable(error));
    QVERIFY(config->demo);
    QVERIFY(config->testApi);
    // The file's relative db_path would be joined to its folder, but :memory: given as an option
    // must come through unchanged.
    QCOMPARE(config->dbPath, QStringLiteral(":memory:"));
    // Port 0 has to survive as an explicit value that replaces 9443, not be taken for "not set".
    QCOMPARE(config->restPort, quint16(0));
    QCOMPARE(config->chatPort, quint16(18444));
    QCOMPARE(config->sdkAppID, 1400000042);
}

void TestServerConfig::readsLimits() {
    QTemporaryDir dir;
    QString error;
    const auto defaults = ServerConfig::fromFile(writeIni(dir, completeIni()), &error);
    QVERIFY2(defaults, qPrintable(error));
    // Comparing with a default-constructed config rather than literal numbers keeps the test valid
    // when a built-in default changes.
    const ServerConfig builtIn;
    QCOMPARE(defaults->maxRequestBytes, builtIn.maxRequestBytes);
    QCOMPARE(defaults->handshakeTimeoutMs, builtIn.handshakeTimeoutMs);
    QCOMPARE(defaults->jsonMaxKeysPerObject, builtIn.jsonMaxKeysPerObject);

    const QString limits = completeIni() + QStringLiteral(
                                               "max_request_bytes = 2048\n"
                                               "max_upload_request_bytes = 4096\n"
                                               "chat_max_frame_bytes = 65536\n"
                                               "chat_max_upload_frame_bytes = 1048576\n"
                                               "json_max_depth = 32\n"
                                               "json_max_keys_per_object = 200\n"
                                               "handshake_timeout_ms = 2500\n"
                                               "pending_connections_per_address = 8\n"
                                               "max_pending_connections = 64\n"
                                               "open_connections_per_address = 32\n"
                                               "eviction_grace_ms = 400\n"
                                               "tls_handshake_threads = 0\n"
                                               "db_synchronous = Full\n");
    // This overwrites the file that defaults was read from, which does no harm because that config
    // is already loaded.
    const auto config = ServerConfig::fromFile(writeIni(dir, limits), &error);
    QVERIFY2(config, qPrintable(error));
    QCOMPARE(config->maxRequestBytes, 2048);
    QCOMPARE(config->maxUploadRequestBytes, 4096);
    QCOMPARE(config->chatMaxFrameBytes, 65536);
    QCOMPARE(config->chatMaxUploadFrameBytes, 1048576);
    QCOMPARE(config->jsonMaxDepth, 32);
    QCOMPARE(config->jsonMaxKeysPerObject, 200);
    QCOMPARE(config->handshakeTimeoutMs, 2500);
    QCOMPARE(config->pendingConnectionsPerAddress, 8);
    QCOMPARE(config->maxPendingConnections, 64);
    QCOMPARE(config->openConnectionsPerAddress, 32);
    QCOMPARE(config->evictionGraceMs, 400);
    // Zero is an accepted value here, unlike for the handshake timeout or the connection limits,
    // where refusesBadFiles expects it to be refused.
    QCOMPARE(config->tlsHandshakeThreads, 0);
    QCOMPARE(defaults->openConnectionsPerAddress, builtIn.openConnectionsPerAddress);
    QCOMPARE(defaults->tlsHandshakeThreads, builtIn.tlsHandshakeThreads);
    QVERIFY(config->dbSynchronousFull);
    QVERIFY(!defaults->dbSynchronousFull);
    QVERIFY2(config->validate(&error), qPrintable(error));

    // An upload frame may not be smaller than an ordinary one.
    ServerConfig inverted = *config;
    // 1024 is below the 65536 set for ordinary frames. The rest of the copy is the config that has
    // just passed validation, so this one field causes the refusal.
    inverted.chatMaxUploadFrameBytes = 1024;
    QVERIFY(!inverted.validate(&error));
    QVERIFY(error.contains(QStringLiteral("chat_max_upload_frame_bytes")));
}

// Lists the keys the server can't do without. media_dir, the ports and the update settings are not
// among them.
void TestServerConfig::refusesIncompleteConfiguration_data() {
    QTest::addColumn<QString>("missingKey");
    QTest::newRow("app id") << "sdk_app_id";
    QTest::newRow("signature secret") << "user_sig_secret";
    QTest::newRow("body key") << "body_key";
    QTest::newRow("certificate") << "cert_file";
    QTest::newRow("private key") << "key_file";
    QTest::newRow("database") << "db_path";
}

void TestServerConfig::refusesIncompleteConfiguration() {
    QFETCH(QString, missingKey);
    QStringList lines = completeIni().split(QLatin1Char('\n'));
    // The trailing space makes the match cover the whole key, so a key that merely begins with the
    // same letters would stay.
    lines.removeIf(
        [&](const QString& line) { return line.startsWith(missingKey + QLatin1Char(' ')); });
    QTemporaryDir dir;
    const auto config = ServerConfig::fromFile(writeIni(dir, lines.join(QLatin1Char('\n'))));
    // A missing key is not a load error, because command line options may still supply settings
    // after the file is read. Only validate() may refuse here.
    QVERIFY(config);
    QString error;
    QVERIFY(!config->validate(&error));
    QVERIFY(!error.isEmpty());
}

// Each row is a full ini line whose value has the wrong type or lies outside the accepted range.
// For example, 70000 exceeds the 65535 a quint16 port can hold, and 2000000000 fits a 32-bit int
// but exceeds a GiB (1073741824), so that row tests the limit and not integer overflow.
void TestServerConfig::refusesBadFiles_data() {
    QTest::addColumn<QString>("extra");
    QTest::newRow("port out of range") << "rest_port = 70000";
    QTest::newRow("port not a number") << "chat_port = eighty";
    QTest::newRow("weak hashing") << "pbkdf2_iterations = 1000";
    QTest::newRow("app id zero") << "sdk_app_id = 0";
    QTest::newRow("no handshake time") << "handshake_timeout_ms = 0";
    QTest::newRow("no pending connections") << "pending_connections_per_address = 0";
    QTest::newRow("pending cap not a number") << "max_pending_connections = many";
    QTest::newRow("no open connections") << "open_connections_per_address = 0";
    QTest::newRow("negative grace") << "eviction_grace_ms = -1";
    QTest::newRow("a thread per core and more") << "tls_handshake_threads = 500";
    QTest::newRow("tiny requests") << "max_request_bytes = 10";
    QTest::newRow("uploads beyond a GiB") << "max_upload_request_bytes = 2000000000";
    QTest::newRow("tiny frames") << "chat_max_frame_bytes = 100";
    QTest::newRow("flat JSON only") << "json_max_depth = 1";
    QTest::newRow("hardly any members") << "json_max_keys_per_object = 2";
    QTest::newRow("unknown durability") << "db_synchronous = sometimes";
}

void TestServerConfig::refusesBadFiles() {
    QFETCH(QString, extra);
    // The text before the first space is the key: "rest_port = 70000" gives "rest_port". It serves
    // both to drop the good line, so that the key occurs once, and to check that the error names
    // the culprit. For keys absent from the complete text nothing is removed.
    const QString key = extra.section(QLatin1Char(' '), 0, 0);
    QStringList lines = completeIni().split(QLatin1Char('\n'));
    lines.removeIf([&](const QString& line) { return line.startsWith(key + QLatin1Char(' ')); });
    lines.append(extra);
    QTemporaryDir dir;
    QString error;
    QVERIFY(!ServerConfig::fromFile(writeIni(dir, lines.join(QLatin1Char('\n'))), &error));
    QVERIFY(error.contains(key));
}

void TestServerConfig::refusesBadArguments_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("unknown option") << QStringList{"lumora-server", "--frobnicate"};
    QTest::newRow("missing config file")
        << QStringList{"lumora-server", "--config", "/nonexistent/x.ini"};
    QTest::newRow("bad port") << QStringList{"lumora-server", "--rest-port", "-1"};
    QTest::newRow("stray argument") << QStringList{"lumora-server", "extra"};
}

void TestServerConfig::refusesBadArguments() {
    QFETCH(QStringList, arguments);
    QString error;
    QVERIFY(!ServerConfig::fromArguments(arguments, &error));
    QVERIFY(!error.isEmpty());
}

// The served column is the result expected from validate() while the test API is on. An empty host
// counts as not loopback.
void TestServerConfig::testApiOnlyOnLoopback_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("served");
    QTest::newRow("IPv4 loopback") << "127.0.0.1" << true;
    QTest::newRow("IPv6 loopback") << "::1" << true;
    QTest::newRow("localhost") << "localhost" << true;
    QTest::newRow("every IPv4 address") << "0.0.0.0" << false;
    QTest::newRow("every IPv6 address") << "::" << false;
    QTest::newRow("a LAN address") << "192.168.1.20" << false;
    QTest::newRow("a name") << "chat.example.org" << false;
    QTest::newRow("none") << "" << false;
}

void TestServerConfig::testApiOnlyOnLoopback() {
    QFETCH(QString, host);
    QFETCH(bool, served);
    QTemporaryDir dir;
    const QString path = writeIni(dir, completeIni());
    QString error;
    const auto config = ServerConfig::fromArguments(
        {QStringLiteral("lumora-server"), QStringLiteral("--config"), path,
         QStringLiteral("--test-api"), QStringLiteral("--host"), host},
        &error);
    // Even a host that will be refused must load, since the loopback rule is applied by validate()
    // and not while arguments are read.
    QVERIFY2(config, qPrintable(error));
    QCOMPARE(config->validate(&error), served);
    if (!served) QVERIFY2(error.contains(QStringLiteral("loopback")), qPrintable(error));
    // Without the test API every address may be served.
    ServerConfig plain = *config;
    // Only the flag changes on the copy, so its passing shows that the refusal came from combining
    // the test API with that host, not from the host alone.
    plain.testApi = false;
    QVERIFY2(plain.validate(&error), qPrintable(error));
}

void TestServerConfig::testApiKeepsTheHashingMinimum() {
    QTemporaryDir dir;
    QString error;
    auto config = ServerConfig::fromFile(writeIni(dir, completeIni()), &error);
    QVERIFY2(config, qPrintable(error));
    config->testApi = true;
    // Set directly on the field because the loader refuses pbkdf2_iterations = 1000 in a file, as
    // refusesBadFiles checks.
    config->pbkdf2Iterations = 1000;
    QVERIFY(!config->validate(&error));
    QVERIFY2(error.contains(QStringLiteral("pbkdf2_iterations")), qPrintable(error));
    // Lowering the minimum takes this separate flag; testApi alone is not enough. The config names
    // no host, so this check also relies on the default host passing the loopback rule.
    config->testFastHashing = true;
    QVERIFY2(config->validate(&error), qPrintable(error));
}

// The .moc include that follows is needed because the Q_OBJECT class is defined in a .cpp file;
// without it the class's meta-object code would be missing when linking.
LUMORA_TEST_GUILESS_MAIN(TestServerConfig)
#include "tst_server_config.moc"
