// The client's side of the wire against a scripted service: sign-in, time-outs, lost
// connections and resumed sessions, the service clock, bad frames, and events.
#include "chat_client_test_support.h"
#include "chat_connection.h"
#include "fake_chat_service.h"
#include "protocol/chat_protocol.h"
#include "test_main.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTest>

namespace Op = ChatProtocol::Op;
namespace Event = ChatProtocol::Event;

namespace {
// Nonzero, since initializeRefusals() uses 0 as the application ID that must be turned down;
// connectsAndSignsIn() expects this very value back as sdkAppID in the login request.
constexpr int kAppID = 1400000001;

// Operation and event names are Latin-1 C strings in the protocol, while the fake service takes
// QString; this bridges the two for both namespaces.
QString op(const char* name) {
    return QString::fromLatin1(name);
}

// Fills a ChatMessage and runs it through encodeJson(), so the pushed frame has the shape the
// program's own codec writes instead of hand-typed JSON. The sender doubles as userID and no
// groupID is set, which makes it a one-to-one message. The seq and random values are the same in
// each result, so only msgID tells two of them apart.
ordered_json textMessage(const QString& msgID, const QString& text, const QString& sender) {
    ChatMessage m;
    m.msgID = msgID;
    m.seq = QStringLiteral("1");
    m.random = 7;
    m.timestamp = QDateTime::currentSecsSinceEpoch();
    m.status = 2;
    m.isSelf = false;
    m.sender = sender;
    m.userID = sender;
    m.elemType = 1;
    m.textElem = TextContent{text};
    return encodeJson(m);
}
// Notes the reply among the pushes the connection hands on, when its continuation runs.
QCoro::Task<> requestAndNoteReply(ChatConnection* connection, QStringList* seen) {
    // GCC 12: named locals before co_await (see README, Contributing)
    QString op = QStringLiteral("probe");
    // An explicit object, because a default-constructed ordered_json is null and would encode as
    // such.
    ordered_json args = ordered_json::object();
    // Both pointers are used again after the suspension, so the connection and the list must
    // outlive the coroutine; the caller ensures that by awaiting it while its locals are alive.
    const ServiceReply reply = co_await connection->request(std::move(op), std::move(args));
    seen->append(reply.ok() ? QStringLiteral("<reply>") : QStringLiteral("<failed>"));
}
}  // namespace

// Each test scripts the fake service, drives a client against it and then checks two sides: what
// the client reports (result codes, listener events) and what the service recorded (requests,
// connections). A script set with reply(), handle() or stayStill() applies to the requests that
// come after it, so its place before or after signIn() decides whether the first sign-in is
// affected.
class TestChatTransport : public QObject {
    Q_OBJECT

private:
    // Declared before m_client, so that even without cleanup() the client would be destroyed
    // first, members being destroyed in reverse order.
    std::unique_ptr<FakeChatService> m_service;
    std::unique_ptr<TestClient> m_client;

    // A client signed in as "alice" on the fake service.
    void signIn(int requestTimeoutMs = 5000) {
        // The service must already be listening, which init() has seen to, because its URL is read
        // here. The CA file lets the client verify the service's certificate;
        // untrustedServiceIsNeverConnected() builds its client without it.
        m_client = std::make_unique<TestClient>(m_service->url(), FakeChatService::caFile(),
                                                requestTimeoutMs);
        // When a check fails in this helper, QTest marks the test as failed but returns from the
        // helper only, so the calling test goes on with its next line.
        QVERIFY(m_client->start(kAppID));
        QCOMPARE(m_client->login(QStringLiteral("alice"), QStringLiteral("sig-1")).code, 0);
    }

private Q_SLOTS:
    // QTest runs this before each test row, so recorded requests, scripted answers and connection
    // counts start from nothing each time. If it fails, the row's test function is not run.
    void init() {
        m_service = std::make_unique<FakeChatService>();
        QVERIFY(m_service->listen());
    }

    // The client goes first. In the other order it would see a lost connection while still signed
    // in and could begin to reconnect to a service that is gone.
    void cleanup() {
        m_client.reset();
        m_service.reset();
    }

    // Without initialize() there are two groups of calls: those that need a session answer
    // kNotLoggedIn, while getLoginUser() and getServerTime() still succeed with what is known
    // locally.
    void operationsBeforeInitializeAreRefused() {
        ChatClient client;
        QCOMPARE(await(client.login(QStringLiteral("alice"), QStringLiteral("sig"))).code,
                 ChatCode::kNotLoggedIn);
        QCOMPARE(await(client.friendshipManager().getFriendList()).code, ChatCode::kNotLoggedIn);
        const auto created = await(client.messageManager().createTextMessage(QStringLiteral("x")));
        QCOMPARE(created.code, ChatCode::kNotLoggedIn);
        // A refused creation leaves the optional empty, so a caller has no half-made message to
        // send by mistake.
        QVERIFY(!created.data);
        const auto user = await(client.getLoginUser());
        QCOMPARE(user.code, 0);
        // Nobody signed in is a successful answer with an empty name, not an error; later tests
        // rely on this to tell that a session has ended.
        QCOMPARE(*user.data, QString());
        // Before any connection the local clock is all there is.
        const auto time = await(client.getServerTime());
        QCOMPARE(time.code, 0);
        // The two clock readings are taken one after the other in whole seconds, so a second may
        // turn between them; 2 leaves room for that.
        QVERIFY(qAbs(*time.data - QDateTime::currentSecsSinceEpoch()) <= 2);
    }

    void initializeRefusals_data() {
        QTest::addColumn<int>("appID");
        // When true, the test puts a regular file where the data folder's parent should be.
        QTest::addColumn<bool>("folderUnderAFile");
        QTest::newRow("application ID 0") << 0 << false;
        QTest::newRow("data folder cannot be created") << kAppID << true;
    }

    void initializeRefusals() {
        QFETCH(int, appID);
        QFETCH(bool, folderUnderAFile);
        QTemporaryDir dir;
        QString folder = dir.path() + QStringLiteral("/data");
        if (folderUnderAFile) {
            QFile blocker(dir.path() + QStringLiteral("/file"));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            blocker.write("x");
            blocker.close();
            // The folder becomes "<dir>/file/data". Its parent is a regular file, so the folder
            // cannot be created whatever rights the test runs with, which a mere permission change
            // would not guarantee.
            folder = blocker.fileName() + QStringLiteral("/data");
        }
        ChatClient client;
        RecordingSdkListener sdk;
        const ChatResult result = await(client.initialize(appID, &sdk, folder));
        QVERIFY(result.code != 0);
        QVERIFY(!result.desc.isEmpty());
        // The refusal has to come before any attempt to reach the service, so the listener must
        // not have heard of one.
        QVERIFY(!sdk.events.contains(QStringLiteral("onConnecting")));
    }

    void connectsAndSignsIn() {
        signIn();
        // Only the first two events are compared, so further events after the connection stands do
        // not break the test.
        QCOMPARE(m_client->sdk.events.mid(0, 2),
                 QStringList({QStringLiteral("onConnecting"), QStringLiteral("onConnectSuccess")}));
        const auto logins = m_service->requestsFor(op(Op::kLogin));
        QCOMPARE(logins.size(), 1);
        QCOMPARE(logins[0].args.at("sdkAppID").get<int>(), kAppID);
        QCOMPARE(logins[0].args.at("userID").get<std::string>(), std::string("alice"));
        QCOMPARE(logins[0].args.at("userSig").get<std::string>(), std::string("sig-1"));
        QCOMPARE(*await(m_client->client->getLoginUser()).data, QStringLiteral("alice"));
        // The same user again changes nothing and sends nothing.
        QCOMPARE(m_client->login(QStringLiteral("alice"), QStringLiteral("sig-1")).code, 0);
        // The count is still 1, so the repeated sign-in was answered from the client's own state.
        QCOMPARE(m_service->requestsFor(op(Op::kLogin)).size(), 1);
    }

    // The refusal is scripted before the client exists, and signIn() is not used because it
    // insists on code 0.
    void refusedLoginKeepsNobodySignedIn() {
        m_service->reply(op(Op::kLogin), ChatCode::kUserSigInvalid, QStringLiteral("登录凭证无效"));
        m_client = std::make_unique<TestClient>(m_service->url(), FakeChatService::caFile());
        QVERIFY(m_client->start(kAppID));
        const ChatResult result = m_client->login(QStringLiteral("alice"), QStringLiteral("bad"));
        QCOMPARE(result.code, ChatCode::kUserSigInvalid);
        // The service's own wording reaches the caller unchanged, along with its code.
        QCOMPARE(result.desc, QStringLiteral("登录凭证无效"));
        QCOMPARE(*await(m_client->client->getLoginUser()).data, QString());
        QCOMPARE(await(m_client->client->friendshipManager().getFriendList()).code,
                 ChatCode::kNotLoggedIn);
    }

    // One connection serves one user at a time: the second login() must send a logout for alice on
    // its own, without the caller asking for it.
    void signingInAsAnotherUserSignsThePreviousOneOut() {
        signIn();
        QCOMPARE(m_client->login(QStringLiteral("bob"), QStringLiteral("sig-b")).code, 0);
        QCOMPARE(m_service->requestsFor(op(Op::kLogout)).size(), 1);
        QCOMPARE(*await(m_client->client->getLoginUser()).data, QStringLiteral("bob"));
    }

    void logoutEndsTheSessionWhateverTheAnswer() {
        signIn();
        // Even an error in answer to the logout must not keep the user signed in. The result of
        // logout() is left unchecked on purpose of the test's name: only the local state
        // afterwards counts.
        m_service->reply(op(Op::kLogout), ChatCode::kNetwork, QStringLiteral("网络连接失败"));
        await(m_client->client->logout());
        QCOMPARE(*await(m_client->client->getLoginUser()).data, QString());
        QCOMPARE(await(m_client->client->conversationManager().getTotalUnreadCount()).code,
                 ChatCode::kNotLoggedIn);
    }

    void requestWithoutAnswerTimesOut() {
        // The short limit belongs to the whole client, so the sign-in made here has to be answered
        // within 300 ms as well.
        signIn(300);
        m_service->stayStill(op(Op::kGetFriendList));
        const auto result = await(m_client->client->friendshipManager().getFriendList());
        // A time-out is reported with the same code and text as a lost connection, so callers have
        // one case to handle.
        QCOMPARE(result.code, ChatCode::kNetwork);
        QCOMPARE(result.desc, QStringLiteral("网络连接失败"));
        // A late answer is no one's: the next request gets its own reply.
        m_service->reply(op(Op::kGetFriendList), 0, {}, ordered_json::array());
        QCOMPARE(await(m_client->client->friendshipManager().getFriendList()).code, 0);
    }

    // The black list request is held and the friend list request answered normally, then the held
    // one is answered by hand. If replies were handed out in order of sending, the black list call
    // would get the empty friend list and the friend list call would get carol.
    void repliesAreMatchedById() {
        signIn();
        // The first request is answered only after the second one.
        m_service->handle(op(Op::kGetBlackList),
                          [](const ordered_json&) -> std::optional<FakeChatService::Answer> {
                              return std::nullopt;
                          });
        // Neither call is awaited yet; both requests have to be open at the same time for the
        // order of replies to matter.
        auto first = m_client->client->friendshipManager().getBlackList();
        auto second = m_client->client->friendshipManager().getFriendList();
        // Once the second request has arrived the first has too, as they travel in order on one
        // connection, so at(0) on the held request below is valid.
        QTRY_COMPARE(m_service->requestsFor(op(Op::kGetFriendList)).size(), 1);
        const qint64 heldId = m_service->requestsFor(op(Op::kGetBlackList)).at(0).id;
        FriendInfo info;
        info.userID = QStringLiteral("carol");
        m_service->sendRaw(QString::fromUtf8(
            ChatProtocol::encodeReply(heldId, 0, {}, encodeJson(QList<FriendInfo>{info}))));
        const auto blackList = await(std::move(first));
        const auto friends = await(std::move(second));
        QCOMPARE(blackList.code, 0);
        QCOMPARE(blackList.data->size(), 1);
        QCOMPARE(blackList.data->at(0).userID, QStringLiteral("carol"));
        QCOMPARE(friends.code, 0);
        // The fake service's normal answer to a friend list request is an empty list, which shows
        // that carol did not end up here.
        QVERIFY(friends.data->isEmpty());
    }

    void replyOfTheWrongShapeIsNoSuccess_data() {
        QTest::addColumn<QString>("data");
        // Each row is valid JSON, so the reply is parsed and only its shape is at fault. "[1,2]"
        // is the subtle case: it is a list as expected, but its elements are no friend records.
        QTest::newRow("text instead of a list") << QStringLiteral("\"oops\"");
        QTest::newRow("list of numbers") << QStringLiteral("[1,2]");
        QTest::newRow("missing data") << QStringLiteral("null");
    }

    void replyOfTheWrongShapeIsNoSuccess() {
        QFETCH(QString, data);
        signIn();
        // The service says code 0 here. The client must still turn the reply into a failure, or
        // callers would dereference data that is not there.
        m_service->reply(op(Op::kGetFriendList), 0, {}, *parseJson(data.toUtf8()));
        const auto result = await(m_client->client->friendshipManager().getFriendList());
        QVERIFY(result.code != 0);
        QVERIFY(!result.data);
    }

    void serviceClockComesFromHello() {
        // Set before signing in, because the client learns the clock from the greeting it gets on
        // connecting.
        m_service->setClockOffsetMs(3600 * 1000);
        signIn();
        const qint64 serverTime = *await(m_client->client->getServerTime()).data;
        // The offset is given in milliseconds and read in seconds: 3600 * 1000 ms must show up as
        // 3600 s, give or take the 2 seconds for the clock turning.
        QVERIFY(qAbs(serverTime - (QDateTime::currentSecsSinceEpoch() + 3600)) <= 2);
    }

    // Goes through a full outage: connection lost, several attempts refused, service back, session
    // resumed without another login() from the caller.
    void failedConnectionsAreRetried() {
        signIn();
        // Forgets the events of the first connection, so the counts below are about the
        // reconnection only.
        m_client->sdk.events.clear();
        // Listening has to stop before the connections are dropped; otherwise the first attempt to
        // reconnect could succeed and no failure would be seen.
        m_service->stopListening();
        m_service->dropAll();
        // Two failures, not one, show that a failed attempt is followed by another.
        QTRY_VERIFY_WITH_TIMEOUT(m_client->sdk.count(QStringLiteral("onConnectFailed")) >= 2,
                                 10000);
        QCOMPARE(m_client->sdk.failCodes.first(), ChatCode::kNetwork);
        // The client still holds the URL it was given at the start, so the service has to come
        // back at the same address.
        QVERIFY(m_service->listen());
        QTRY_VERIFY_WITH_TIMEOUT(m_client->sdk.count(QStringLiteral("onConnectSuccess")) == 1,
                                 15000);
        // One login from signIn() and one the client sent by itself; it may arrive a little after
        // onConnectSuccess, hence the waiting compare.
        QTRY_COMPARE(m_service->requestsFor(op(Op::kLogin)).size(), 2);
        QCOMPARE(*await(m_client->client->getLoginUser()).data, QStringLiteral("alice"));
    }

    // Before a sign-in nothing connects; a sign-in that cannot connect fails at once and leaves
    // no attempts running behind it.
    void nothingConnectsBeforeASignIn() {
        m_client = std::make_unique<TestClient>(m_service->url(), FakeChatService::caFile());
        QVERIFY(m_client->start(kAppID));
        // Gives a connection attempt that was merely queued the chance to show itself before the
        // checks for none.
        QCoreApplication::processEvents();
        QVERIFY(m_client->sdk.events.isEmpty());
        QCOMPARE(m_service->connectionCount(), 0);

        m_service->stopListening();
        QCOMPARE(m_client->login(QStringLiteral("alice"), QStringLiteral("s")).code,
                 ChatCode::kNetwork);
        // Exactly one attempt and one failure: the whole list is compared, so a second attempt
        // during the call would be noticed.
        QCOMPARE(m_client->sdk.events,
                 QStringList({QStringLiteral("onConnecting"), QStringLiteral("onConnectFailed")}));
        QVERIFY(m_service->listen());
        // No retry of its own (one would come after the first retry delay): the next sign-in
        // connects.
        QTest::qWait(2 * ChatConnection::kFirstRetryDelayMs);
        QCOMPARE(m_service->connectionCount(), 0);
        QCOMPARE(m_client->login(QStringLiteral("alice"), QStringLiteral("s")).code, 0);
        QCOMPARE(m_service->connectionCount(), 1);
    }

    void callsWhileDisconnectedFailAtOnce() {
        signIn();
        m_service->stopListening();
        m_service->dropAll();
        // Waits until the client itself has noticed the loss and failed to reconnect; a call made
        // earlier might still go out on the old connection.
        QTRY_VERIFY(m_client->sdk.count(QStringLiteral("onConnectFailed")) >= 1);
        const auto result = await(m_client->client->conversationManager().getTotalUnreadCount());
        // The code is kNetwork and not kNotLoggedIn, because alice stays signed in while the
        // client is trying to reconnect.
        QCOMPARE(result.code, ChatCode::kNetwork);
        // Local operations need no service.
        QCOMPARE(await(m_client->client->getServerTime()).code, 0);
        QCOMPARE(
            await(m_client->client->messageManager().createTextMessage(QStringLiteral("hi"))).code,
            0);
    }

    void lostConnectionResumesTheSession() {
        signIn();
        m_client->sdk.events.clear();
        // The service keeps listening, so unlike in failedConnectionsAreRetried() the reconnection
        // can succeed at the first attempt.
        m_service->dropAll();
        QTRY_VERIFY_WITH_TIMEOUT(m_client->sdk.count(QStringLiteral("onConnectSuccess")) == 1,
                                 10000);
        QCOMPARE(m_client->sdk.events.first(), QStringLiteral("onConnecting"));
        QTRY_COMPARE(m_service->requestsFor(op(Op::kLogin)).size(), 2);
        const auto resumed = m_service->requestsFor(op(Op::kLogin)).last();
        // The client has to keep the signature from the first login() to be able to sign in again
        // without the caller.
        QCOMPARE(resumed.args.at("userSig").get<std::string>(), std::string("sig-1"));
        // Events flow again, and requests work on the new connection.
        m_service->push(op(Event::kNewMessage),
                        {{"message", textMessage(QStringLiteral("m-1"), QStringLiteral("back"),
                                                 QStringLiteral("bob"))}});
        QTRY_VERIFY(m_client->messages.withText(QStringLiteral("back")));
        QCOMPARE(await(m_client->client->friendshipManager().getFriendList()).code, 0);
    }

    void requestsWaitForTheResumedSession() {
        signIn();
        // The resumed sign-in is held back; a call made meanwhile must wait for it.
        m_service->stayStill(op(Op::kLogin));
        m_client->sdk.events.clear();
        m_service->dropAll();
        QTRY_VERIFY_WITH_TIMEOUT(m_client->sdk.count(QStringLiteral("onConnectSuccess")) == 1,
                                 10000);
        // From here the connection stands but the second login is unanswered, which is the state
        // the test needs.
        QTRY_COMPARE(m_service->requestsFor(op(Op::kLogin)).size(), 2);
        auto pending = m_client->client->friendshipManager().getBlackList();
        QTest::qWait(200);
        // The 200 ms let a request that was wrongly sent at once arrive, so that an empty list
        // means it was really held back.
        QVERIFY(m_service->requestsFor(op(Op::kGetBlackList)).isEmpty());
        const qint64 loginId = m_service->requestsFor(op(Op::kLogin)).last().id;
        // Answers the held login by hand with success and no data, which resumes the session and
        // lets the waiting call go out.
        m_service->sendRaw(QString::fromUtf8(ChatProtocol::encodeReply(loginId, 0, {}, nullptr)));
        const auto result = await(std::move(pending));
        QCOMPARE(result.code, 0);
        QCOMPARE(m_service->requestsFor(op(Op::kGetBlackList)).size(), 1);
    }

    void refusedResumeEndsTheSession() {
        signIn();
        // Scripted after signIn(), so the first login succeeds and only the resumed one is
        // refused.
        m_service->reply(op(Op::kLogin), ChatCode::kUserSigExpired,
                         QStringLiteral("登录凭证已过期"));
        m_service->dropAll();
        // A refused resume has no caller to return a code to, so the listener callback is how the
        // application hears of it.
        QTRY_VERIFY_WITH_TIMEOUT(m_client->sdk.count(QStringLiteral("onUserSigExpired")) == 1,
                                 10000);
        QCOMPARE(*await(m_client->client->getLoginUser()).data, QString());
        QCOMPARE(await(m_client->client->friendshipManager().getFriendList()).code,
                 ChatCode::kNotLoggedIn);
    }

    void sessionEndingEvents_data() {
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("callback");
        QTest::newRow("kicked") << op(Event::kKickedOffline) << QStringLiteral("onKickedOffline");
        QTest::newRow("signature expired")
            << op(Event::kUserSigExpired) << QStringLiteral("onUserSigExpired");
    }

    void sessionEndingEvents() {
        QFETCH(QString, event);
        QFETCH(QString, callback);
        signIn();
        // A value that is no possible answer of the test: an empty string after the callback then
        // means that it ran and found nobody signed in, not that it never ran.
        QString userInCallback = QStringLiteral("unset");
        m_client->sdk.onKicked = [&] {
            userInCallback = *await(m_client->client->getLoginUser()).data;
        };
        m_service->push(event);
        // Pushing the event is enough; the client must end the session without a request of its
        // own being answered.
        QTRY_COMPARE(m_client->sdk.count(callback), 1);
        if (callback == QLatin1String("onKickedOffline")) QCOMPARE(userInCallback, QString());
        QCOMPARE(*await(m_client->client->getLoginUser()).data, QString());
        QCOMPARE(
            await(m_client->client->messageManager().createTextMessage(QStringLiteral("x"))).code,
            ChatCode::kNotLoggedIn);
        // With the session over the connection goes, and nothing comes back to resume it.
        QTRY_COMPARE(m_service->openConnections(), 0);
        m_service->dropAll();
        // A retry would come after the first retry delay.
        QTest::qWait(2 * ChatConnection::kFirstRetryDelayMs);
        // The events were not cleared after signIn(), so the single onConnecting, connection and
        // login counted here are those of the original sign-in.
        QCOMPARE(m_client->sdk.count(QStringLiteral("onConnecting")), 1);
        QCOMPARE(m_service->connectionCount(), 1);
        QCOMPARE(m_service->requestsFor(op(Op::kLogin)).size(), 1);
    }

    // The frames go wrong step by step: no JSON, JSON but no object, an event name or reply ID of
    // the wrong type, and finally proper pushes with unusable arguments. Each must be dropped
    // without closing the connection.
    void badFramesFromTheServiceAreIgnored() {
        signIn();
        m_service->sendRaw(QStringLiteral("not json"));
        m_service->sendRaw(QStringLiteral("[1,2,3]"));
        m_service->sendRaw(QStringLiteral("{\"event\":5}"));
        m_service->sendRaw(QStringLiteral("{\"id\":\"x\",\"code\":0}"));
        m_service->push(op(Event::kNewMessage), {{"message", "not a message"}});
        m_service->push(op(Event::kNewMessage), {{"other", 1}});
        m_service->push(op(Event::kMessageRecalled), {{"msgID", 12}});
        // Sent last on the same connection, so once "fine" has arrived the frames before it have
        // been dealt with and the counts below are final.
        m_service->push(op(Event::kNewMessage),
                        {{"message", textMessage(QStringLiteral("m-2"), QStringLiteral("fine"),
                                                 QStringLiteral("bob"))}});
        QTRY_VERIFY(m_client->messages.withText(QStringLiteral("fine")));
        QCOMPARE(m_client->messages.newMessages.size(), 1);
        QVERIFY(m_client->messages.recalled.isEmpty());
        // A request still gets its reply, so the bad frames have not upset the matching of replies
        // either.
        QCOMPARE(await(m_client->client->friendshipManager().getFriendList()).code, 0);
    }

    // The service writes these frames in one go, "<reply>" answering the one request open.
    void repliesAndPushesAreSeenInTheOrderSent_data() {
        QTest::addColumn<QStringList>("frames");
        QTest::newRow("reply between pushes")
            << QStringList{QStringLiteral("a"), QStringLiteral("<reply>"), QStringLiteral("b")};
        QTest::newRow("reply after two pushes")
            << QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("<reply>"),
                           QStringLiteral("c")};
        QTest::newRow("reply first")
            << QStringList{QStringLiteral("<reply>"), QStringLiteral("a"), QStringLiteral("b")};
        QTest::newRow("reply last")
            << QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("<reply>")};
    }

    void repliesAndPushesAreSeenInTheOrderSent() {
        QFETCH(QStringList, frames);
        // Uses the connection without a ChatClient on top, so what is recorded is the order in
        // which the connection itself hands things on.
        ChatConnection connection;
        QStringList seen;
        connection.setPushHandler([&seen](const QString& event, const ordered_json&) {
            // The greeting arrives by itself on connecting and is not among the scripted frames.
            if (event != QLatin1String(Event::kHello)) seen.append(event);
        });
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(QSslCertificate::fromPath(FakeChatService::caFile(), QSsl::Pem));
        // The spy is set up before start(), so the signal cannot be missed.
        QSignalSpy connected(&connection, &ChatConnection::connected);
        connection.start(m_service->url(), tls, 5000);
        QTRY_COMPARE(connected.size(), 1);
        m_service->handle(
            QStringLiteral("probe"),
            [this, frames](const ordered_json&) -> std::optional<FakeChatService::Answer> {
                // The service has recorded the request by the time the handler runs, so the last
                // one is the probe being handled.
                const qint64 id = m_service->requests().constLast().id;
                for (const QString& frame : frames) {
                    if (frame == QLatin1String("<reply>")) {
                        m_service->sendRaw(
                            QString::fromUtf8(ChatProtocol::encodeReply(id, 0, {}, nullptr)));
                    } else {
                        m_service->push(frame);
                    }
                }
                // The handler has already written the reply among the pushes; returning an answer
                // would send a second one for the same ID.
                return std::nullopt;
            });
        await(requestAndNoteReply(&connection, &seen));
        // The awaited call ends when the reply is noted, and pushes sent after it may still be on
        // their way.
        QTRY_COMPARE(seen.size(), frames.size());
        // For the frames a, <reply>, b, a connection that resumed the waiting coroutine only after
        // emptying its buffer would give a, b, <reply> and fail here.
        QCOMPARE(seen, frames);
    }

    // A local path or local custom data taken from a pushed message would pass for something this
    // device had stored, so decoding must drop those fields and keep the rest.
    void deviceOnlyFieldsNeverComeFromTheWire() {
        signIn();
        ordered_json message =
            textMessage(QStringLiteral("m-3"), QStringLiteral("x"), QStringLiteral("bob"));
        // Turns the text message into a file message: the type and the content have to agree, so
        // the text is taken out and a file element put in.
        message["elemType"] = 6;
        message.erase("textElem");
        // fileName and url are the service's to fill in; path and localUrl describe files on the
        // device and must not survive.
        message["fileElem"] = {{"path", "/etc/passwd"},
                               {"fileName", "a.txt"},
                               {"url", "https://127.0.0.1/a"},
                               {"localUrl", "/etc/shadow"}};
        message["localCustomData"] = "planted";
        message["localCustomInt"] = 5;
        m_service->push(op(Event::kNewMessage), {{"message", message}});
        QTRY_COMPARE(m_client->messages.newMessages.size(), 1);
        const ChatMessage& received = m_client->messages.newMessages.first();
        QVERIFY(received.fileElem);
        QCOMPARE(received.fileElem->fileName, QStringLiteral("a.txt"));
        QCOMPARE(received.fileElem->path, QString());
        // path is a plain string and comes out empty, while localUrl is optional and must be unset
        // altogether.
        QVERIFY(!received.fileElem->localUrl);
        QCOMPARE(received.localCustomData, QString());
        QCOMPARE(received.localCustomInt, 0);
    }

    void untrustedServiceIsNeverConnected() {
        // Without the test CA the service's certificate cannot be verified, and nothing may
        // talk to it anyway.
        m_client = std::make_unique<TestClient>(m_service->url(), QString());
        // initialize() opens no connection, so it succeeds even here; the certificate first
        // matters at the sign-in below.
        QCOMPARE(await(m_client->client->initialize(kAppID, &m_client->sdk)).code, 0);
        QCOMPARE(m_client->login(QStringLiteral("alice"), QStringLiteral("sig-1")).code,
                 ChatCode::kNetwork);
        QCOMPARE(m_client->sdk.count(QStringLiteral("onConnectFailed")), 1);
        QCOMPARE(m_client->sdk.count(QStringLiteral("onConnectSuccess")), 0);
        // Not even the login request with the user's signature may have left the client.
        QVERIFY(m_service->requests().isEmpty());
    }

    void oversizedRequestsAreRefusedBeforeSending() {
        signIn();
        UserInfo huge;
        // 300 * 1024 is 307200 characters of one UTF-8 byte each, so the encoded request is larger
        // still.
        huge.selfSignature = QString(300 * 1024, QLatin1Char('x'));
        const ChatResult result = await(m_client->client->setSelfInfo(huge));
        QCOMPARE(result.code, ChatCode::kTooLarge);
        // The code comes from the client's own check, since the service has not seen the request
        // at all.
        QVERIFY(m_service->requestsFor(op(Op::kSetSelfInfo)).isEmpty());
    }

    void traceAppendsTimeStampedLines() {
        QTemporaryDir dir;
        const QString logPath = dir.path() + QStringLiteral("/logs/chat.log");
        {
            QFile existing(dir.path() + QStringLiteral("/logs"));
            // The QFile above only lends its name: mkpath() makes a directory of that path, which
            // has to exist before the log file can be opened in it.
            QDir().mkpath(existing.fileName());
            QFile file(logPath);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Content from before the client's time; it must still be the first line afterwards,
            // which shows that the log is appended to and not overwritten.
            file.write("earlier line\n");
        }
        ChatClient client;
        client.trace(QStringLiteral("before initialize"));  // no log file yet: nothing, no crash
        RecordingSdkListener sdk;
        ChatClientConfig config;
        config.serviceUrl = m_service->url();
        config.caFile = FakeChatService::caFile();
        client.setConfig(config);
        QCOMPARE(await(client.initialize(kAppID, &sdk, std::nullopt, logPath)).code, 0);
        // Non-ASCII text, so that a log written in another encoding than UTF-8 would fail the
        // comparison.
        client.trace(QStringLiteral("第一行 one"));
        client.trace(QStringLiteral("second"));
        // The client is still alive while the file is read, so each line has to reach the file
        // during trace() and not at shutdown.
        QFile file(logPath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 4);  // the last entry is what follows the final newline
        QCOMPARE(lines[0], QStringLiteral("earlier line"));
        // Matches a date, a time with milliseconds and one space, then captures the traced text. A
        // line without such a stamp gives an empty capture and so fails the comparison.
        const QRegularExpression stamp(
            QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3} (.*)$"));
        QCOMPARE(stamp.match(lines[1]).captured(1), QStringLiteral("第一行 one"));
        QCOMPARE(stamp.match(lines[2]).captured(1), QStringLiteral("second"));
        QCOMPARE(lines[3], QString());
    }
};

// The .moc include after this is required because the Q_OBJECT class is defined in a .cpp file;
// without it the meta-object code would be missing at link time.
LUMORA_TEST_GUILESS_MAIN(TestChatTransport)
#include "tst_chat_transport.moc"
