// Sessions against the in-process chat service: refused sign-ins, a second device taking over,
// signature expiry, and surviving a lost connection.
#include "service_test_support.h"
#include "test_main.h"

#include <QDateTime>
#include <QTest>

// Each test talks to a service of its own through real client objects. What the service reports
// back arrives through the event loop, so such effects are polled with the QTRY macros instead of
// being checked at once.
class TestChatSessions : public QObject {
    Q_OBJECT

private:
    // Made anew by init() for each test and each data row, so users, sessions and a clock moved
    // forward do not leak into the next one. Clients are locals of the test functions and are gone
    // before cleanup() ends the service.
    std::unique_ptr<TestServer> m_server;

private Q_SLOTS:
    void init() { m_server = std::make_unique<TestServer>(); }
    void cleanup() { m_server.reset(); }

    void refusedSignIns_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("code");
        QTest::newRow("garbage") << QStringLiteral("garbage") << ChatCode::kUserSigInvalid;
        // A genuine signature, but bob's, presented for alice. It must fail with the same code as
        // garbage.
        QTest::newRow("another user's") << QStringLiteral("foreign") << ChatCode::kUserSigInvalid;
        QTest::newRow("expired") << QStringLiteral("expired") << ChatCode::kUserSigExpired;
    }

    void refusedSignIns() {
        QFETCH(QString, kind);
        QFETCH(int, code);
        m_server->createUser(QStringLiteral("alice"));
        // Both users exist, so the refusal comes from the signature and not from an unknown name.
        const QString bobSig = m_server->createUser(QStringLiteral("bob"));
        QString sig;
        if (kind == QLatin1String("garbage")) sig = QStringLiteral("not-a-signature");
        if (kind == QLatin1String("foreign")) sig = bobSig;
        // The negative lifetime yields a signature that had already run out a minute ago.
        if (kind == QLatin1String("expired")) sig = m_server->userSig(QStringLiteral("alice"), -60);
        TestClient client(m_server->chatUrl(), m_server->caFile());
        QVERIFY(client.start(m_server->sdkAppID()));
        const ChatResult result = client.login(QStringLiteral("alice"), sig);
        QCOMPARE(result.code, code);
        QVERIFY(!result.desc.isEmpty());
        // A refused sign-in must not leave the user name set.
        QCOMPARE(*await(client.client->getLoginUser()).data, QString());
    }

    // A client on the login page keeps no connection: the service ends one that has not signed
    // in within its bound, so one made at start would be made again and again. The sign-in
    // connects, the session keeps it, and the end of the session closes it.
    void noConnectionWithoutASession() {
        const QString sig = m_server->createUser(QStringLiteral("alice"));
        TestClient client(m_server->chatUrl(), m_server->caFile());
        QVERIFY(client.start(m_server->sdkAppID()));
        // Gives a connection attempt queued by start() the chance to run. Without this, the empty
        // event list would prove little.
        QCoreApplication::processEvents();
        QVERIFY(client.sdk.events.isEmpty());
        QCOMPARE(m_server->chat().connectionCount(), 0);

        QCOMPARE(client.login(QStringLiteral("alice"), sig).code, 0);
        QCOMPARE(client.sdk.events,
                 QStringList({QStringLiteral("onConnecting"), QStringLiteral("onConnectSuccess")}));
        // Counted on the service's side, so the session exists there and not just in the client's
        // view.
        QCOMPARE(m_server->chat().onlineSessionCount(QStringLiteral("alice")), 1);

        QCOMPARE(await(client.client->logout()).code, 0);
        // Polled, because the service may notice the closed connection after logout() has already
        // completed.
        QTRY_COMPARE(m_server->chat().connectionCount(), 0);
        // A refused sign-in leaves none behind either.
        client.sdk.events.clear();
        QCOMPARE(client.login(QStringLiteral("alice"), QStringLiteral("not-a-signature")).code,
                 ChatCode::kUserSigInvalid);
        QTRY_COMPARE(m_server->chat().connectionCount(), 0);
        // The events were cleared before the refused sign-in, so one entry means one attempt
        // without a retry.
        QCOMPARE(client.sdk.count(QStringLiteral("onConnecting")), 1);
        // Signed in again, as the same user and then as another one on the same connection.
        QCOMPARE(client.login(QStringLiteral("alice"), sig).code, 0);
        const QString bobSig = m_server->createUser(QStringLiteral("bob"));
        // No logout() comes before this, so the running session changes hands from alice to bob.
        QCOMPARE(client.login(QStringLiteral("bob"), bobSig).code, 0);
        QCoreApplication::processEvents();
        // One for the refused sign-in and one for alice's. Bob's sign-in adds none, as it reuses
        // her connection.
        QCOMPARE(client.sdk.count(QStringLiteral("onConnecting")), 2);
        QCOMPARE(m_server->chat().connectionCount(), 1);
        QCOMPARE(*await(client.client->getLoginUser()).data, QStringLiteral("bob"));
    }

    void unknownApplicationIsRefused() {
        const QString sig = m_server->createUser(QStringLiteral("alice"));
        TestClient client(m_server->chatUrl(), m_server->caFile());
        // The user and the signature are valid; the application ID, one off, is all that differs
        // from a sign-in that works.
        QVERIFY(client.start(m_server->sdkAppID() + 1));
        QVERIFY(client.login(QStringLiteral("alice"), sig).code != 0);
    }

    void signingInElsewhereKicksTheFirstSession() {
        auto first = signedInClient(*m_server, QStringLiteral("bob"));
        QVERIFY(first);
        auto second = std::make_unique<TestClient>(m_server->chatUrl(), m_server->caFile());
        QVERIFY(second->start(m_server->sdkAppID()));
        // The same user on a second client object, which to the service is another device.
        QCOMPARE(
            second->login(QStringLiteral("bob"), m_server->userSig(QStringLiteral("bob"))).code, 0);
        QTRY_COMPARE(first->sdk.count(QStringLiteral("onKickedOffline")), 1);
        QCOMPARE(*await(first->client->getLoginUser()).data, QString());
        // The kicked client must refuse requests itself with this code, while the same request
        // still works on the second one.
        QCOMPARE(await(first->client->friendshipManager().getFriendList()).code,
                 ChatCode::kNotLoggedIn);
        QCOMPARE(await(second->client->friendshipManager().getFriendList()).code, 0);
        // The second session keeps receiving.
        auto alice = signedInClient(*m_server, QStringLiteral("alice"));
        QCOMPARE(sendText(*alice, QStringLiteral("for the new device"), QStringLiteral("bob")).code,
                 0);
        QTRY_VERIFY(second->messages.withText(QStringLiteral("for the new device")));
        // Says something only after the wait above: by then the message has been delivered, so its
        // absence here is not just a delay.
        QVERIFY(!first->messages.withText(QStringLiteral("for the new device")));
    }

    void signatureExpiryEndsTheSession() {
        m_server->createUser(QStringLiteral("alice"));
        TestClient client(m_server->chatUrl(), m_server->caFile());
        QVERIFY(client.start(m_server->sdkAppID()));
        QCOMPARE(
            client.login(QStringLiteral("alice"), m_server->userSig(QStringLiteral("alice"), 60))
                .code,
            0);
        // The signature lasts 60 seconds, so moving the service's clock by 120 takes it past its
        // end without real waiting.
        m_server->chat().advanceClock(120);
        QTRY_COMPARE_WITH_TIMEOUT(client.sdk.count(QStringLiteral("onUserSigExpired")), 1, 10000);
        QCOMPARE(*await(client.client->getLoginUser()).data, QString());
        // Requests after the expiry get the same code as those of a client that has not signed in.
        QCOMPARE(await(client.client->conversationManager().getTotalUnreadCount()).code,
                 ChatCode::kNotLoggedIn);
    }

    void lostConnectionIsResumed() {
        auto alice = signedInClient(*m_server, QStringLiteral("alice"));
        auto bob = signedInClient(*m_server, QStringLiteral("bob"));
        QVERIFY(alice && bob);
        // Starts alice's count at zero, so the single onConnectSuccess awaited below is the
        // reconnection.
        alice->sdk.events.clear();
        // A sync has already finished at sign-in, so the test waits for the counter to rise above
        // this value rather than for a fixed one.
        const int syncsBefore = alice->conversations.syncFinished;
        m_server->chat().dropAllConnections();
        QTRY_VERIFY_WITH_TIMEOUT(alice->sdk.count(QStringLiteral("onConnectSuccess")) == 1, 10000);
        QCOMPARE(alice->sdk.events.first(), QStringLiteral("onConnecting"));
        QTRY_VERIFY_WITH_TIMEOUT(alice->conversations.syncFinished > syncsBefore, 10000);
        // Bob's events were not cleared: the first success is his sign-in, the second his
        // reconnection. Waiting for both clients keeps the messages below from being sent into a
        // connection that is still down.
        QTRY_VERIFY_WITH_TIMEOUT(bob->sdk.count(QStringLiteral("onConnectSuccess")) >= 2, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(bob->conversations.syncFinished >= 2, 10000);
        // Still the same user, nobody was kicked, and messages flow both ways again.
        QCOMPARE(*await(alice->client->getLoginUser()).data, QStringLiteral("alice"));
        QCOMPARE(alice->sdk.count(QStringLiteral("onKickedOffline")), 0);
        QCOMPARE(sendText(*bob, QStringLiteral("after the drop"), QStringLiteral("alice")).code, 0);
        QTRY_VERIFY(alice->messages.withText(QStringLiteral("after the drop")));
        QCOMPARE(sendText(*alice, QStringLiteral("and back"), QStringLiteral("bob")).code, 0);
        QTRY_VERIFY(bob->messages.withText(QStringLiteral("and back")));
    }

    void serverTimeFollowsTheServiceClock() {
        auto alice = signedInClient(*m_server, QStringLiteral("alice"));
        QVERIFY(alice);
        const qint64 before = *await(alice->client->getServerTime()).data;
        // The two clocks are read at slightly different moments and in whole seconds, hence the
        // tolerance of 2.
        QVERIFY(qAbs(before - m_server->chat().now()) <= 2);
        // Well inside the signature's lifetime, so that the session resumes.
        m_server->chat().advanceClock(600);
        // The clock is taken at connection.
        alice->sdk.events.clear();
        // Moving the service's clock does not reach a connected client. The drop forces a new
        // connection, which takes the time again.
        m_server->chat().dropAllConnections();
        QTRY_VERIFY_WITH_TIMEOUT(alice->sdk.count(QStringLiteral("onConnectSuccess")) == 1, 10000);
        QTRY_VERIFY(qAbs(*await(alice->client->getServerTime()).data - m_server->chat().now()) <=
                    2);
        // Rules out a client that still counts on from the old time: it would be about 600 seconds
        // short.
        QVERIFY(*await(alice->client->getServerTime()).data >= before + 600);
        QCOMPARE(*await(alice->client->getLoginUser()).data, QStringLiteral("alice"));
    }

    void ownProfileFollowsChanges() {
        auto alice = signedInClient(*m_server, QStringLiteral("alice"), QStringLiteral("Alice"));
        QVERIFY(alice);
        // Fields left unset are not part of the change; here the nickname is the one being set.
        UserInfo change;
        change.nickName = QStringLiteral("小爱");
        QCOMPARE(await(alice->client->setSelfInfo(change)).code, 0);
        QTRY_COMPARE(alice->sdk.count(QStringLiteral("onSelfInfoUpdated")), 1);
        QCOMPARE(alice->sdk.selfInfos.first().nickName,
                 std::optional<QString>(QStringLiteral("小爱")));
        // Created but not sent, so the nickname in it comes from the client's own copy of the
        // profile, which must already be the new one.
        const auto created =
            await(alice->client->messageManager().createTextMessage(QStringLiteral("x")));
        QCOMPARE(created.data->messageInfo.nickName,
                 std::optional<QString>(QStringLiteral("小爱")));
        UserInfo bad;
        // Outside the accepted values, so the whole change is refused as an invalid argument.
        bad.gender = 3;
        QCOMPARE(await(alice->client->setSelfInfo(bad)).code, ChatCode::kInvalidArgument);
    }

    void statusQueriesAreBounded() {
        auto alice = signedInClient(*m_server, QStringLiteral("alice"));
        QVERIFY(alice);
        QList<QString> many;
        // Runs from u0 to u500, which makes 501 IDs. The query must be refused as a whole rather
        // than cut short.
        for (int i = 0; i < 501; ++i) many << QStringLiteral("u%1").arg(i);
        QCOMPARE(await(alice->client->getUserStatus(many)).code, ChatCode::kInvalidArgument);
        const auto mine = await(alice->client->getUserStatus({QStringLiteral("alice")}));
        QCOMPARE(mine.code, 0);
        QCOMPARE(mine.data->size(), 1);
        // Alice is signed in at this moment, and a user may ask for their own status.
        QCOMPARE(mine.data->first().statusType, 1);
    }
};

LUMORA_TEST_MAIN(TestChatSessions)
#include "tst_chat_sessions.moc"
