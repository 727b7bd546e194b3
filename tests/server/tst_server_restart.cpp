/*
 * Checks what a server keeps when it is stopped and started again on the same database. A restart
 * is played by creating one TestServer after another from a single config whose paths lie in a
 * temporary folder, the earlier one being destroyed first. One test carries an account, a session
 * token and a media file across the restart; the other starts twice with demo data and expects the
 * same accounts, groups and face pictures both times. Each server gets its own REST client, built
 * from that server's address and body key.
 */
#include "chat/chat_service.h"
#include "chat_test_client.h"
#include "demo/demo_seed.h"
#include "media/media_store.h"
#include "rest_test_client.h"
#include "test_main.h"
#include "test_server.h"

#include <QImage>
#include <QtTest>

using json = nlohmann::ordered_json;

namespace {

// Builds the login body shared by both tests. The verification code is sent empty because the
// password proves the account, and account_type tells whether the account is a phone number or an
// email address.
json passwordLoginServerRestart(const QString& accountType, const QString& account,
                                const QString& password) {
    return json{{"login_type", "password"},
                {"account_type", accountType.toStdString()},
                {"account", account.toStdString()},
                {"password", password.toStdString()},
                {"verification_code", ""},
                {"service_id", "18"},
                {"device_code", ""}};
}

}  // namespace

class TestServerRestart : public QObject {
    Q_OBJECT

private slots:
    void accountsAndMediaSurviveRestart();
    void demoSeedRunsOnce();
};

void TestServerRestart::accountsAndMediaSurviveRestart() {
    // Declared before the servers, so it is destroyed after them and the files exist as long as a
    // server uses them.
    QTemporaryDir dir;
    auto config = TestServer::makeConfig();
    config.dbPath = dir.filePath(QStringLiteral("server.db"));
    config.mediaDir = dir.filePath(QStringLiteral("media"));

    QString registeredChatID;
    QString mediaUuid;
    QString oldToken;
    {
        // Lives only in this block. Its destruction at the closing brace is the shutdown, which
        // must come before the second server opens the same files.
        TestServer first(config);
        RestTestClient client(first.restBase(), first.bodyKeyBase64());
        QVERIFY(client
                    .post(QStringLiteral("/api/v1/auth/send-code"), json{{"account", "13900000001"},
                                                                         {"account_type", "phone"},
                                                                         {"scene", "register"}})
                    .code() == 200);
        // Registration needs the code that send-code has just issued, and the test server hands it
        // over by account and scene.
        const QString code =
            first.lastCode(QStringLiteral("13900000001"), QStringLiteral("register"));
        const RestResult registered = client.post(QStringLiteral("/api/v1/auth/register"),
                                                  json{{"account", "13900000001"},
                                                       {"account_type", "phone"},
                                                       {"verification_code", code.toStdString()},
                                                       {"password", "keepme1"},
                                                       {"confirm_password", "keepme1"},
                                                       {"service_id", "18"}});
        QCOMPARE(registered.code(), 200);
        const RestResult login = client.post(
            QStringLiteral("/api/v1/auth/login"),
            passwordLoginServerRestart(QStringLiteral("phone"), QStringLiteral("13900000001"),
                                       QStringLiteral("keepme1")));
        QCOMPARE(login.code(), 200);
        registeredChatID =
            QString::fromStdString(login.data()["user"]["chat_id"].get<std::string>());
        oldToken = QString::fromStdString(login.data()["token"].get<std::string>());
        // What has to outlive the block is copied into the variables declared above it. For the
        // file that is the id and not the URL, as the URL depends on the server's address.
        const auto stored = first.server().media().store(registeredChatID, "voice bytes", "v.m4a");
        QVERIFY(stored);
        mediaUuid = stored->uuid;
    }

    TestServer second(config);
    RestTestClient client(second.restBase(), second.bodyKeyBase64());
    // The number is written with dashes this time and must still find the account registered as
    // 13900000001.
    const RestResult login = client.post(
        QStringLiteral("/api/v1/auth/login"),
        passwordLoginServerRestart(QStringLiteral("phone"), QStringLiteral("139-0000-0001"),
                                   QStringLiteral("keepme1")));
    QCOMPARE(login.code(), 200);
    QCOMPARE(QString::fromStdString(login.data()["user"]["chat_id"].get<std::string>()),
             registeredChatID);
    QVERIFY(second.chat().userExists(registeredChatID));
    // The session issued before the restart is still valid (and the new one too).
    QCOMPARE(second.testApi().sessionCount(registeredChatID), 2);
    // Uses the token issued by the first server in a request to the second one, with the client
    // that logged in again.
    QCOMPARE(
        client
            .post(QStringLiteral("/api/v1/auth/send-code"),
                  json{{"account", "13900000001"}, {"account_type", "phone"}, {"scene", "login"}},
                  true, oldToken)
            .code(),
        200);

    // Reads the store directly by id, which shows that both the record and the bytes were kept.
    const auto file = second.server().media().load(mediaUuid);
    QVERIFY(file);
    QCOMPARE(file->data, QByteArray("voice bytes"));
}

void TestServerRestart::demoSeedRunsOnce() {
    QTemporaryDir dir;
    auto config = TestServer::makeConfig();
    config.dbPath = dir.filePath(QStringLiteral("demo.db"));
    config.demo = true;
    const auto& demo = lumora::server::DemoSeed::accounts();
    // The checks below use the accounts at positions 0, 1 and 2 by index.
    QVERIFY(demo.size() >= 3);
    // The face pictures' paths at the first start (the port changes between starts).
    QStringList facePaths;
    // The first pass fills an empty database and the second finds it filled. The same checks run
    // in both, so data that is lost or added twice by the second start, such as a member count
    // other than 8, fails there.
    for (int start = 0; start < 2; ++start) {
        // Local to the loop body, so each server is gone before the next one opens the database.
        TestServer server(config);
        RestTestClient client(server.restBase(), server.bodyKeyBase64());
        for (const auto& account : demo) {
            const RestResult byPhone =
                client.post(QStringLiteral("/api/v1/auth/login"),
                            passwordLoginServerRestart(QStringLiteral("phone"), account.phone,
                                                       account.password));
            QCOMPARE(byPhone.code(), 200);
            QCOMPARE(QString::fromStdString(byPhone.data()["user"]["chat_id"].get<std::string>()),
                     account.chatID);
            const RestResult byEmail =
                client.post(QStringLiteral("/api/v1/auth/login"),
                            passwordLoginServerRestart(QStringLiteral("email"), account.email,
                                                       account.password));
            QCOMPARE(byEmail.code(), 200);
            QVERIFY(server.chat().userExists(account.chatID));
        }
        const auto publicGroup = server.chat().groupInfo(QStringLiteral("demo_public"));
        QVERIFY(publicGroup);
        QCOMPARE(publicGroup->groupType, QStringLiteral("Public"));
        QCOMPARE(publicGroup->owner, demo.at(0).chatID);
        // The second account must have role 300 and the third 200. Someone who is not a member
        // counts as 0 and fails the comparison.
        QCOMPARE(
            server.chat().memberRole(QStringLiteral("demo_public"), demo.at(1).chatID).value_or(0),
            300);
        QCOMPARE(
            server.chat().memberRole(QStringLiteral("demo_public"), demo.at(2).chatID).value_or(0),
            200);
        // The public group has a full member row: the owner and seven others.
        QCOMPARE(publicGroup->memberCount.value_or(0), 8);
        for (const auto& account : demo) {
            QVERIFY(server.chat().memberRole(QStringLiteral("demo_public"), account.chatID));
        }
        const auto workGroup = server.chat().groupInfo(QStringLiteral("demo_work"));
        QVERIFY(workGroup);
        QCOMPARE(workGroup->groupType, QStringLiteral("Work"));
        QVERIFY(server.chat().userExists(QStringLiteral("10000")));
        QVERIFY(server.chat().userExists(QStringLiteral("kefu01")));

        // Every demo user has a face picture of their own, on the chat profile that other clients
        // read and on the account, served by the server as a picture; so do both groups. A later
        // start keeps them.
        ChatTestClient viewer;
        QVERIFY(viewer.open(server.chatUrl()));
        // Signs in as the third account, so the profiles are read the way another chat user would
        // get them.
        QVERIFY(
            viewer.login(demo.at(2).chatID, server.userSig(demo.at(2).chatID), server.sdkAppID()));
        ordered_json ids = ordered_json::array();
        for (const auto& account : demo) ids.push_back(account.chatID.toStdString());
        // The reply is matched to the accounts by position: entry i is compared with the login of
        // demo account i below, so it must keep the order of the ids sent.
        const auto users = chat_test::record<QList<UserInfo>>(
            viewer.call(QStringLiteral("client.getUsersInfo"), {{"userIDs", ids}})["data"]);
        QVERIFY(users);
        QCOMPARE(users->size(), demo.size());
        // Starts empty in each pass, since pictures are compared within one start and only their
        // paths across starts.
        QList<QImage> faces;
        for (qsizetype i = 0; i < users->size(); ++i) {
            const QString url = users->at(i).faceUrl.value_or(QString());
            const QString path = QUrl(url).path();
            QVERIFY2(url.startsWith(QLatin1String("https://")) &&
                         path.startsWith(QLatin1String("/media/")),
                     qPrintable(url));
            // The first pass records the paths in account order; the second must find the same
            // path at the same position. A picture stored anew under another id would show here.
            if (start == 0) {
                facePaths.append(path);
            } else {
                QCOMPARE(path, facePaths.at(i));
            }
            // Logs in again to read the face URL kept on the account, which must equal the one in
            // the chat profile.
            const RestResult login =
                client.post(QStringLiteral("/api/v1/auth/login"),
                            passwordLoginServerRestart(QStringLiteral("phone"), demo.at(i).phone,
                                                       demo.at(i).password));
            QCOMPARE(QString::fromStdString(login.data()["user"]["face_url"].get<std::string>()),
                     url);
            const RestResult served = client.get(path);
            QCOMPARE(served.httpStatus, 200);
            const QImage face = QImage::fromData(served.rawBody);
            QVERIFY(!face.isNull());
            // Compares each face with those before it, so every pair is checked once: the third
            // face against two others.
            for (const QImage& other : std::as_const(faces)) QVERIFY(face != other);
            faces.append(face);
        }
        for (const QString& groupID :
             {QStringLiteral("demo_public"), QStringLiteral("demo_work")}) {
            // The group can be dereferenced directly because both groups were verified above. A
            // group without a face gives an empty path, which does not lead to a picture.
            const RestResult served = client.get(
                QUrl(server.chat().groupInfo(groupID)->faceUrl.value_or(QString())).path());
            QCOMPARE(served.httpStatus, 200);
            QVERIFY(!QImage::fromData(served.rawBody).isNull());
        }
    }
}

LUMORA_TEST_GUILESS_MAIN(TestServerRestart)
#include "tst_server_restart.moc"
