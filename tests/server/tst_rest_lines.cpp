#include "lumora_server.h"
#include "rest_test_client.h"
#include "server_config.h"
#include "test_main.h"
#include "test_server.h"

#include <QTemporaryDir>
#include <QtTest>

using json = nlohmann::ordered_json;
using lumora::server::ServerConfig;
using lumora::server::ServerLine;

namespace {

const QString kServices = QStringLiteral("/api/v1/chat/get-service-list");
const QString kInterfaces = QStringLiteral("/api/v1/chat/get-latest-interfaces");
const QString kPing = QStringLiteral("/api/v1/chat/ping");

QString textRestLines(const json& value) {
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    if (value.is_number_integer()) return QString::number(value.get<qint64>());
    return {};
}

}  // namespace

Q_DECLARE_METATYPE(QList<ServerLine>)

class TestRestLines : public QObject {
    Q_OBJECT

private slots:
    void serviceListForFirstStart();
    void listsRefuseUnknownTokens_data();
    void listsRefuseUnknownTokens();
    void defaultLineIsThisServer();
    void configuredLines();
    void pingAnswersPlainGet();
    void parseLines_data();
    void parseLines();
    void linesFromIni();
};

void TestRestLines::serviceListForFirstStart() {
    TestServer server;
    RestTestClient client(server.restBase(), server.bodyKeyBase64());
    // Asked without a token and without a body, plain.
    const RestResult result = client.postRaw(kServices, QByteArray());
    QCOMPARE(result.httpStatus, 200);
    QCOMPARE(result.code(), 200);
    QVERIFY(!result.encryptedReply);
    const json& services = result.data()["data"]["services"];
    QVERIFY(services.is_array());
    QVERIFY(!services.empty());
    QStringList ids;
    QStringList defaults;
    for (const json& entry : services) {
        QVERIFY(entry["remark"].is_string());
        QVERIFY(entry["default"].is_boolean());
        ids << textRestLines(entry["id"]);
        if (entry["default"].get<bool>()) defaults << textRestLines(entry["id"]);
    }
    // The client's built-in fallback must be on the list, and be the one default.
    QVERIFY(ids.contains(QStringLiteral("18")));
    QCOMPARE(defaults, QStringList{QStringLiteral("18")});

    // With a valid token the answer is the same.
    const QString chatID =
        server.createAccount(QStringLiteral("13800000001"), {}, QStringLiteral("secret1")).chatID;
    const QString token = server.testApi().actAs(chatID)->token;
    const RestResult signedIn =
        client.postRaw(kServices, QByteArray(), {{"Authorization", "Bearer " + token.toLatin1()}});
    QCOMPARE(signedIn.code(), 200);
    QCOMPARE(signedIn.data(), result.data());
}

void TestRestLines::listsRefuseUnknownTokens_data() {
    QTest::addColumn<QString>("path");
    QTest::newRow("services") << kServices;
    QTest::newRow("interfaces") << kInterfaces;
}

void TestRestLines::listsRefuseUnknownTokens() {
    QFETCH(QString, path);
    TestServer server;
    RestTestClient client(server.restBase(), server.bodyKeyBase64());
    const RestResult result =
        client.postRaw(path, QByteArray(), {{"Authorization", "Bearer AAAAbogusTokenValue0000"}});
    QCOMPARE(result.httpStatus, 401);
    QCOMPARE(result.code(), 401);
}

void TestRestLines::defaultLineIsThisServer() {
    TestServer server;
    RestTestClient client(server.restBase(), server.bodyKeyBase64());
    const RestResult result = client.postRaw(kInterfaces, QByteArray());
    QCOMPARE(result.code(), 200);
    const json& lines = result.data()["data"]["interfaces"];
    QVERIFY(lines.is_array());
    QCOMPARE(lines.size(), std::size_t(1));
    QCOMPARE(textRestLines(lines[0]["name"]), QStringLiteral("默认线路"));
    const QString url = textRestLines(lines[0]["url"]);
    QCOMPARE(url, server.restBase());
    // The ping the line page sends reaches this server.
    const RestResult ping = client.get(url + kPing);
    QCOMPARE(ping.httpStatus, 200);
}

void TestRestLines::configuredLines() {
    ServerConfig config = TestServer::makeConfig();
    config.lines = {ServerLine{QStringLiteral("华东"), QStringLiteral("https://east.example.com")},
                    ServerLine{QStringLiteral("华南"), QStringLiteral("http://10.0.0.2:8080")}};
    TestServer server(config);
    RestTestClient client(server.restBase(), server.bodyKeyBase64());
    const RestResult result = client.postRaw(kInterfaces, QByteArray());
    QCOMPARE(result.code(), 200);
    const json expected = json::parse(R"([{"name":"华东","url":"https://east.example.com"},
                                          {"name":"华南","url":"http://10.0.0.2:8080"}])");
    QCOMPARE(result.data()["data"]["interfaces"], expected);
}

void TestRestLines::pingAnswersPlainGet() {
    TestServer server;
    RestTestClient client(server.restBase(), server.bodyKeyBase64());
    QCOMPARE(client.get(kPing).httpStatus, 200);
    // Only GET: a POST is another route's business.
    QCOMPARE(client.postRaw(kPing, QByteArray()).httpStatus, 405);
}

void TestRestLines::parseLines_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QList<ServerLine>>("lines");
    const ServerLine a{QStringLiteral("主线路"), QStringLiteral("https://a.example.com:8443")};
    const ServerLine b{QStringLiteral("备用"), QStringLiteral("http://10.0.0.2")};
    QTest::newRow("empty") << QString() << true << QList<ServerLine>{};
    QTest::newRow("one") << "主线路|https://a.example.com:8443" << true << QList<ServerLine>{a};
    QTest::newRow("two with blanks and trailing slash")
        << " 主线路 | https://a.example.com:8443/ ; 备用|http://10.0.0.2;" << true
        << QList<ServerLine>{a, b};
    QTest::newRow("comma separated") << "主线路|https://a.example.com:8443, 备用|http://10.0.0.2"
                                     << true << QList<ServerLine>{a, b};
    QTest::newRow("no separator") << "https://a.example.com" << false << QList<ServerLine>{};
    QTest::newRow("no name") << "|https://a.example.com" << false << QList<ServerLine>{};
    QTest::newRow("no address") << "主线路|" << false << QList<ServerLine>{};
    QTest::newRow("not http") << "主线路|ftp://a.example.com" << false << QList<ServerLine>{};
    QTest::newRow("script address") << "x|javascript:alert(1)" << false << QList<ServerLine>{};
    QTest::newRow("no host") << "x|https://" << false << QList<ServerLine>{};
}

void TestRestLines::parseLines() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(QList<ServerLine>, lines);
    const auto parsed = ServerConfig::parseLines(text);
    QCOMPARE(parsed.has_value(), valid);
    if (valid) QCOMPARE(*parsed, lines);
}

void TestRestLines::linesFromIni() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("server.ini"));
    auto write = [&](const QByteArray& extra) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("sdk_app_id = 1400000001\n" + extra);
    };
    write(
        "lines = \"east|https://east.example.com;west|https://west.example.com\"\n"
        "system_notice_id = notice01\ncustomer_service_id = helpdesk\n"
        "group_member_cap = 500\n");
    auto config = ServerConfig::fromFile(path);
    QVERIFY(config);
    QCOMPARE(config->lines.size(), 2);
    QCOMPARE(config->lines.at(1).url, QStringLiteral("https://west.example.com"));
    QCOMPARE(config->systemNoticeID, QStringLiteral("notice01"));
    QCOMPARE(config->customerServiceID, QStringLiteral("helpdesk"));
    QCOMPARE(config->groupMemberCap, 500);

    // Unquoted, as an administrator would most likely write it.
    write("lines = east|https://east.example.com, west|https://west.example.com\n");
    config = ServerConfig::fromFile(path);
    QVERIFY(config);
    QCOMPARE(
        config->lines,
        (QList<ServerLine>{{QStringLiteral("east"), QStringLiteral("https://east.example.com")},
                           {QStringLiteral("west"), QStringLiteral("https://west.example.com")}}));

    write("");
    config = ServerConfig::fromFile(path);
    QVERIFY(config);
    QVERIFY(config->lines.isEmpty());
    QCOMPARE(config->systemNoticeID, QStringLiteral("10000"));
    QCOMPARE(config->customerServiceID, QStringLiteral("kefu01"));

    for (const QByteArray& bad : {QByteArray("lines = east\n"), QByteArray("system_notice_id = \n"),
                                  QByteArray("group_member_cap = 1\n")}) {
        write(bad);
        QString error;
        QVERIFY2(!ServerConfig::fromFile(path, &error), bad.constData());
        QVERIFY(!error.isEmpty());
    }
}

LUMORA_TEST_GUILESS_MAIN(TestRestLines)
#include "tst_rest_lines.moc"
