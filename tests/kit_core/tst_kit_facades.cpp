/*
 * Exercises the kit facades (messages, conversations, friendship, groups) against an in-process
 * test server, checking both what the caller gets back and which error notices reach the
 * application afterwards. A test arranges state or queues refusals on the server's chat service,
 * calls a facade with await, then moves a manual clock forward so that retries and delayed notices
 * happen at exact times. The facades share one core object, which was given the notice callback,
 * so m_notices is where their refusals meet. Most checks depend on order: set up first, inject the
 * refusal next, call, and only then advance the clock.
 */
#include "chat/chat_service.h"
#include "chat_client.h"
#include "data_services/core/core_services_impl.h"
#include "data_services/kit_chat_client.h"
#include "data_services/services/conversation_services_impl.h"
#include "data_services/services/friendship_services_impl.h"
#include "data_services/services/group_gone_notice.h"
#include "data_services/services/group_services_impl.h"
#include "data_services/services/message_service_impl.h"
#include "kit_test_session.h"
#include "test_main.h"

#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>

namespace {

// Both accounts are created on the server in init, but only kMe is signed in there. Tests that
// need the peer to act open their own TestPeer.
const QString kMe = QStringLiteral("facade_me");
const QString kPeer = QStringLiteral("facade_peer");

// Summaries that the tables compare: what a caller of the facade would see.
QString summary(const ChatResult& r) {
    return QStringLiteral("code=%1").arg(r.code);
}
// Leaves out the payload and the description, so a table row can state the expected outcome as one
// string such as "code=10015".
template <class T>
QString summary(const ChatValueResult<T>& r) {
    return QStringLiteral("code=%1").arg(r.code);
}
// Facades that return an optional have no code to show, so the reason for an "absent" can only be
// checked through the notice.
template <class T>
QString summary(const std::optional<T>& v) {
    return v ? QStringLiteral("value") : QStringLiteral("absent");
}

}  // namespace

class KitFacadesTest : public QObject {
    Q_OBJECT

private:
    // Members are destroyed in reverse order of declaration, so this order keeps the server, clock
    // and client alive longer than the services that depend on them, even if cleanup has not run.
    // Keep new services below m_core, because they are built with a raw pointer to it.
    std::unique_ptr<TestServer> m_server;
    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<RecordingSdkListener> m_listener;
    std::unique_ptr<ChatClient> m_client;
    std::unique_ptr<CoreServicesImpl> m_core;
    std::unique_ptr<MessageServiceImpl> m_messages;
    std::unique_ptr<ConversationServicesImpl> m_conversations;
    std::unique_ptr<FriendshipServicesImpl> m_friendship;
    std::unique_ptr<GroupServicesImpl> m_groups;
    // A plain member, unlike the rest: it lives across test functions and rows, so it has to be
    // emptied in cleanup rather than rebuilt.
    NoticeLog m_notices;

    lumora::server::ChatService& chat() { return m_server->chat(); }

    // Runs a facade operation that may wait on the read retry: each time it sleeps on the
    // manual clock, time moves by the retry delay. Yields the result and the time it took.
    template <class T>
    std::pair<std::optional<T>, qint64> runWithRetries(QCoro::Task<T> task) {
        // Held by shared_ptr and copied into the callback, because the loop below can give up
        // while the task is still running. A late result then writes into live memory instead of a
        // dead stack frame.
        auto result = std::make_shared<std::optional<T>>();
        QCoro::connect(std::move(task), this, [result](T value) { *result = std::move(value); });
        qint64 elapsed = 0;
        // Bounded so that an operation that keeps sleeping ends the test instead of hanging it.
        // When the bound or the wait runs out, the returned optional is empty, which callers check
        // with has_value.
        for (int step = 0; step < 10 && !result->has_value(); ++step) {
            // Either finished, or waiting for its next try (the only timer of these tests).
            if (!QTest::qWaitFor(
                    [&]() { return result->has_value() || m_clock->pendingTimerCount() > 0; }))
                break;
            // The wait also ends when the task finishes without sleeping. Advancing the clock then
            // would count a delay that never took place and could release notices early.
            if (result->has_value()) break;
            // The clock moves by exactly one retry delay per round, so elapsed equals the number
            // of sleeps times that delay: two refusals before an answer give 2 x 500 = 1000.
            m_clock->advance(MessageServiceImpl::kReadRetryDelayMs);
            elapsed += MessageServiceImpl::kReadRetryDelayMs;
        }
        // The time is manual clock time, not real time, so rows can compare it exactly.
        return {*result, elapsed};
    }

    // Notices arrive 500 ms after they were sent, not before.
    void deliverNotices() {
        // Expects pending notices to have been sent at the current clock time. One sent earlier
        // would fall due within the first 499 ms and break the unchanged count. A failed QCOMPARE
        // here returns from this helper only, and the calling test goes on.
        const qsizetype before = m_notices.count();
        m_clock->advance(CoreServicesImpl::kNoticeDelayMs - 1);
        QCOMPARE(m_notices.count(), before);
        m_clock->advance(1);
    }

    // Goes to the chat service directly and not through the facade under test, so it can cause no
    // notice of its own. Returns an empty ID when the send gave no data.
    QString sendTextToPeer() {
        const auto sent = chat().sendTextAs(kMe, kPeer, QString(), QStringLiteral("hello"));
        return sent.data ? sent.data->msgID : QString();
    }

private Q_SLOTS:
    // Builds the whole stack anew for every test function and data row, so refusals left queued by
    // one row die with its server and cannot reach the next.
    void init() {
        m_server = std::make_unique<TestServer>();
        // Nothing below takes the clock as an argument, so it has to exist before the client and
        // services that may start timers.
        m_clock = std::make_unique<ManualClock>();
        m_listener = std::make_unique<RecordingSdkListener>();
        m_client = makeTestChatClient(*m_server);
        // The services receive only the core, not the client, so the client is registered before
        // they are constructed.
        setKitChatClient(m_client.get());
        m_core = std::make_unique<CoreServicesImpl>();
        m_messages = std::make_unique<MessageServiceImpl>(m_core.get());
        m_conversations = std::make_unique<ConversationServicesImpl>(m_core.get());
        m_friendship = std::make_unique<FriendshipServicesImpl>(m_core.get());
        m_groups = std::make_unique<GroupServicesImpl>(m_core.get());

        // The signature is kept because login needs it. The peer's is dropped, as the peer does
        // not sign in here.
        const QString sig = m_server->createUser(kMe, QStringLiteral("Me"));
        m_server->createUser(kPeer, QStringLiteral("Peer"));
        QVERIFY(await(m_core->init(m_server->sdkAppID(), m_listener.get(), std::nullopt,
                                   std::nullopt, {}, m_notices.callback())));
        // Runs out the delay that follows init. Without this a timer could still be pending, and
        // runWithRetries would take it for a retry.
        m_clock->advance(CoreServicesImpl::kLanguageSwitchDelayMs);
        // Signed in directly: these tests look at the facades alone.
        QCOMPARE(await(m_client->login(kMe, sig)).code, 0);
        QCOMPARE(m_listener->connected, 1);
        // The precondition of runWithRetries: from here on, a pending timer during a read
        // operation means that it is waiting for its next try.
        QCOMPARE(m_clock->pendingTimerCount(), 0);
    }

    // Takes the stack down in the reverse order of init. The services go before the core they
    // point to, and the client is unregistered before it is destroyed, so no global pointer to a
    // dead client remains.
    void cleanup() {
        m_groups.reset();
        m_friendship.reset();
        m_conversations.reset();
        m_messages.reset();
        m_core.reset();
        setKitChatClient(nullptr);
        m_client.reset();
        m_listener.reset();
        m_clock.reset();
        m_server.reset();
        m_notices.clear();
    }

    // One row per operation kind: what the caller gets back, and the notice that follows.
    void noticeRules_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("failOp");  // empty: nothing injected
        QTest::addColumn<int>("failCode");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("noticeCode");     // 0: no notice expected
        // Tells apart three cases: a null variant for no text, a variant holding an empty string
        // for a text that is present but empty, and a variant holding words.
        QTest::addColumn<QVariant>("infoText");  // null: the notice carries no text

        const QVariant noText;
        QTest::newRow("send refused by a block: converted text")
            << "sendMessage"
            << "message.sendMessage" << 20007 << "code=20007" << 20007
            << QVariant(QStringLiteral("发送单聊消息，被对方拉黑，禁止发送。"));
        QTest::newRow("send refused by a mute: empty converted text")
            << "sendMessage"
            << "message.sendMessage" << 10017 << "code=10017" << 10017 << QVariant(QString());
        QTest::newRow("send succeeds: no notice") << "sendMessage"
                                                  << "" << 0 << "code=0" << 0 << noText;
        QTest::newRow("recall refused: notice without text")
            << "revokeMessage"
            << "message.recallMessage" << 10007 << "code=10007" << 10007 << noText;
        // Nothing is injected: the empty text is itself the cause of the refusal. The expected
        // code is left open with -2, so the row checks only that a failure was reported.
        QTest::newRow("create refused locally: absent and a notice")
            << "createEmptyText"
            << "" << 0 << "absent" << -2 << noText;
        QTest::newRow("history page refused")
            << "history"
            << "message.getHistoryMessageList" << 90008 << "absent" << 90008 << noText;
        QTest::newRow("conversation page refused")
            << "conversationPage"
            << "conversation.getConversationList" << 90008 << "absent" << 90008 << noText;
        // Returns the same "absent" as a refused call. The missing notice is the only thing that
        // lets this row tell the two apart.
        QTest::newRow("missing conversation is an answer, not a failure")
            << "missingConversation"
            << "" << 0 << "absent" << 0 << noText;
        QTest::newRow("conversation by ID refused")
            << "conversationByID"
            << "conversation.getConversationsByIds" << 90008 << "absent" << 90008 << noText;
        QTest::newRow("draft refused")
            << "draft"
            << "conversation.setDraft" << 90008 << "code=90008" << 90008 << noText;
        // The return type has no room for a failure, so a refused call looks like having nothing
        // unread. The notice carries the real outcome.
        QTest::newRow("total unread refused: 0")
            << "totalUnread"
            << "conversation.getTotalUnreadCount" << 90008 << "0" << 90008 << noText;
        QTest::newRow("user status refused: empty list")
            << "userStatus"
            << "client.getUserStatus" << 90008 << "empty" << 90008 << noText;
        QTest::newRow("friend list refused")
            << "friendList"
            << "friendship.getFriendList" << 90008 << "absent" << 90008 << noText;
        // The server gives this answer itself, since the group was never created. The next row
        // uses the same call but has its answer replaced by an injected one.
        QTest::newRow("join an unknown group: empty converted text")
            << "joinUnknownGroup"
            << "" << 0 << "code=10015" << 10015 << QVariant(QString());
        QTest::newRow("join refused for rights: converted text")
            << "joinUnknownGroup"
            << "client.joinGroup" << 10007 << "code=10007" << 10007
            << QVariant(QStringLiteral("操作权限不足"));
        // A group that is gone, with no chat of it open, answers its loads quietly; other
        // refusals are told (an open chat: groupGoneIsToldOncePerOpening).
        QTest::newRow("member page of an unknown group: quiet")
            << "memberPage"
            << "" << 0 << "code=10015" << 0 << noText;
        // The injected 10010 replaces the 10015 that this unknown group would otherwise get, so
        // both codes are shown to be quiet.
        QTest::newRow("member page of a dismissed group: quiet")
            << "memberPage"
            << "group.getGroupMemberList" << 10010 << "code=10010" << 0 << noText;
        QTest::newRow("member page refused")
            << "memberPage"
            << "group.getGroupMemberList" << 90008 << "code=90008" << 90008 << noText;
        QTest::newRow("group history of a gone group: quiet") << "groupHistory"
                                                              << "" << 0 << "absent" << 0 << noText;
        QTest::newRow("group history refused")
            << "groupHistory"
            << "message.getHistoryMessageList" << 90008 << "absent" << 90008 << noText;
        // The counterpart of the quiet group rows: the same code 10015 is told here because the
        // request names a peer and not a group. Silence depends on the kind of chat as well as on
        // the code.
        QTest::newRow("one-to-one history answered as a gone group: told")
            << "history"
            << "message.getHistoryMessageList" << 10015 << "absent" << 10015 << noText;
        // Kind index 7 is refused without any injected failure. The indexes that
        // acceptApplicationKindIndex uses are 0 and 1.
        QTest::newRow("application kind out of range")
            << "acceptBadKind"
            << "" << 0 << "code=90002" << 90002 << noText;
        QTest::newRow("translation refused: empty text")
            << "translate"
            << "message.translateText" << 90008 << "text=" << 90008 << noText;
    }

    void noticeRules() {
        QFETCH(QString, operation);
        QFETCH(QString, failOp);
        QFETCH(int, failCode);
        QFETCH(QString, expected);
        QFETCH(int, noticeCode);
        QFETCH(QVariant, infoText);

        // Sent before anything is injected, so the recall has a real message to work on and the
        // refusal is the only reason it can fail.
        const QString recallID =
            operation == QLatin1String("revokeMessage") ? sendTextToPeer() : QString();
        std::optional<MessageCreateResult> created;
        if (operation == QLatin1String("sendMessage")) {
            // Sending takes two steps: a created message yields the ID that sendMessage needs.
            // Creating it ahead of failNext keeps the injected refusal for the send.
            created = await(m_messages->createTextMessage(QStringLiteral("cipher text")));
            QVERIFY(created.has_value());
        }
        QCOMPARE(m_notices.count(), 0);
        // Queued last, after the setup calls and the empty-log check, so that the operation under
        // test is the one to meet it.
        if (!failOp.isEmpty()) chat().failNext(failOp, failCode, QStringLiteral("injected"));

        QString got;
        if (operation == QLatin1String("sendMessage")) {
            got = summary(await(m_messages->sendMessage(created->id, kPeer, QString())));
        } else if (operation == QLatin1String("revokeMessage")) {
            got = summary(await(m_messages->revokeMessage(recallID)));
        } else if (operation == QLatin1String("createEmptyText")) {
            got = summary(await(m_messages->createTextMessage(QString())));
        } else if (operation == QLatin1String("history")) {
            got = summary(await(m_messages->getHistoryMessageListWithComplete(
                20, HistoryFetchType::kCloudOlder, std::nullopt, -1, kPeer)));
        } else if (operation == QLatin1String("groupHistory")) {
            // The group goes in the third argument and the peer in the last, with the other left
            // out. This is the only difference from the "history" operation besides the ID itself.
            got = summary(await(m_messages->getHistoryMessageListWithComplete(
                20, HistoryFetchType::kCloudOlder, QStringLiteral("no_such_group"), -1,
                std::nullopt)));
        } else if (operation == QLatin1String("conversationPage")) {
            got = summary(await(m_conversations->getConversationList(40, QStringLiteral("0"))));
        } else if (operation == QLatin1String("missingConversation")) {
            got = summary(await(m_conversations->getConversation(QStringLiteral("c2c_nobody"))));
        } else if (operation == QLatin1String("conversationByID")) {
            got = summary(
                await(m_conversations->getConversationListByConversationId("c2c_" + kPeer)));
        } else if (operation == QLatin1String("draft")) {
            got = summary(await(
                m_conversations->setConversationDraft("c2c_" + kPeer, QStringLiteral("草稿"))));
        } else if (operation == QLatin1String("totalUnread")) {
            got = QString::number(await(m_conversations->getTotalUnreadCount()));
        } else if (operation == QLatin1String("userStatus")) {
            const auto list = await(m_friendship->getUserStatus({kPeer}));
            got = list.isEmpty() ? QStringLiteral("empty") : QStringLiteral("list");
        } else if (operation == QLatin1String("friendList")) {
            got = summary(await(m_friendship->getFriendList()));
        } else if (operation == QLatin1String("joinUnknownGroup")) {
            got = summary(
                await(m_groups->joinGroup(QStringLiteral("no_such_group"), QStringLiteral("hi"))));
        } else if (operation == QLatin1String("memberPage")) {
            got = summary(await(m_groups->getGroupMemberList(
                MemberFilter::kAll, QStringLiteral("no_such_group"), QStringLiteral("0"))));
        } else if (operation == QLatin1String("acceptBadKind")) {
            got = summary(
                await(m_groups->acceptGroupApplication(0, QStringLiteral("g1"), kPeer, kMe, 7)));
        } else if (operation == QLatin1String("translate")) {
            // The prefix makes an empty translation visible as "text=", distinct from a variable
            // that was never assigned.
            got = QStringLiteral("text=") +
                  await(m_messages->translateText(QStringLiteral("你好"), QStringLiteral("en")));
        } else {
            // Stops a misspelled operation name in the table from going on to the comparisons.
            QFAIL("unknown operation");
        }
        QCOMPARE(got, expected);

        // Nothing reaches the application before 500 ms have passed.
        QCOMPARE(m_notices.count(), 0);
        deliverNotices();
        // Checked after the full delay, so a late notice would also fail the row and silence
        // really means that none was sent.
        if (noticeCode == 0) {
            QCOMPARE(m_notices.count(), 0);
            return;
        }
        QCOMPARE(m_notices.count(), 1);
        const KIMCallback& notice = m_notices.last();
        QCOMPARE(notice.type, KIMCallbackType::API_ERROR);
        // -2: whatever code the library chose for its own refusal; it must be a failure.
        if (noticeCode == -2) {
            QVERIFY(notice.errorCode.has_value() && *notice.errorCode != 0);
        } else {
            QCOMPARE(notice.errorCode, std::optional<int>(noticeCode));
        }
        // Required even where infoText is absent or empty: the technical description is present in
        // every notice of this table.
        QVERIFY(notice.errorMessage.has_value() && !notice.errorMessage->isEmpty());
        // Compares against an empty optional, which is not the same as an optional holding an
        // empty string. The mute row, for example, must take the other branch.
        if (infoText.isNull()) {
            QCOMPARE(notice.infoText, std::optional<QString>());
        } else {
            QCOMPARE(notice.infoText, std::optional<QString>(infoText.toString()));
        }
    }

    // An open chat of a group that is gone hears it once, from whichever of its loads meets it
    // first; its other loads, and the loads after it closed, are quiet; the next opening hears it
    // again.
    void groupGoneIsToldOncePerOpening() {
        const QString gone = QStringLiteral("no_such_group");
        // Four loads a round, alternating between the group and message facades. A single notice
        // from them shows that the two services share the record of what was already told.
        const auto loadTwice = [this, &gone]() {
            for (int i = 0; i < 2; ++i) {
                await(m_groups->getGroupMemberList(MemberFilter::kAll, gone, QStringLiteral("0")));
                await(m_messages->getHistoryMessageListWithComplete(
                    20, HistoryFetchType::kCloudOlder, gone, -1, std::nullopt));
            }
        };
        // Only the address is used, as the identity of the open chat. The value is never read, and
        // the same address must be passed to close.
        int opening = 0;
        GroupGoneNotice::open(&opening, {gone});
        // Another open chat, of another group, hears nothing of this one.
        int other = 0;
        GroupGoneNotice::open(&other, {QStringLiteral("g_other")});
        loadTwice();
        deliverNotices();
        // Four refused loads, one notice. Counts are cumulative from here on, since the log is not
        // cleared: 1 after this round, 2 after the other refusal, still 2 while closed, and 3
        // after reopening.
        QCOMPARE(m_notices.count(), 1);
        QCOMPARE(m_notices.last().type, KIMCallbackType::API_ERROR);
        QCOMPARE(m_notices.last().errorCode, std::optional<int>(10015));
        QVERIFY(
            m_notices.last().errorMessage->contains(QStringLiteral("this group does not exist")));
        // A refusal of another kind is still told at every load.
        chat().failNext(QStringLiteral("group.getGroupMemberList"), 90008,
                        QStringLiteral("injected"));
        // The injected 90008 takes the place of the group's own 10015 for this one load. The
        // opening has already used up its notice, yet this refusal still gets through.
        await(m_groups->getGroupMemberList(MemberFilter::kAll, gone, QStringLiteral("0")));
        deliverNotices();
        QCOMPARE(m_notices.count(), 2);
        QCOMPARE(m_notices.last().errorCode, std::optional<int>(90008));

        GroupGoneNotice::close(&opening);
        loadTwice();
        deliverNotices();
        QCOMPARE(m_notices.count(), 2);

        // The same key is used again, so this also shows that closing forgot the earlier telling.
        GroupGoneNotice::open(&opening, {gone});
        loadTwice();
        deliverNotices();
        QCOMPARE(m_notices.count(), 3);
        // The open chats are recorded through static calls, outside the fixture, so cleanup does
        // not remove them. Closing both keeps addresses of these locals from staying behind.
        GroupGoneNotice::close(&opening);
        GroupGoneNotice::close(&other);
    }

    // The user's own quit or dismissal silences the group's open chats; when the server refuses
    // it and the group stays, the chat hears of the group's going once, as any opening does.
    void groupGoneIsToldAfterARefusedLeaving() {
        const QString gone = QStringLiteral("no_such_group");
        // Delivers within each load, so a notice is counted against the load that caused it and
        // not against a later one.
        const auto load = [this, &gone]() {
            await(m_groups->getGroupMemberList(MemberFilter::kAll, gone, QStringLiteral("0")));
            deliverNotices();
        };
        int opening = 0;
        GroupGoneNotice::open(&opening, {gone});
        // Marks the group as being left by the user. The opening stays registered, and the load
        // that follows must be silent although the chat has heard nothing yet.
        GroupGoneNotice::leaving(gone);
        load();
        QCOMPARE(m_notices.count(), 0);
        GroupGoneNotice::stayed(gone);
        // Two loads after the refusal to leave, but the count below is 1: the silent load did not
        // use up the opening's notice, and the second load does not repeat it.
        load();
        load();
        // Closed ahead of the last checks, since a failing check returns from the test at once.
        GroupGoneNotice::close(&opening);
        QCOMPARE(m_notices.count(), 1);
        QCOMPARE(m_notices.last().errorCode, std::optional<int>(10015));
    }

    void resendCarriesConvertedText() {
        const auto created = await(m_messages->createTextMessage(QStringLiteral("cipher")));
        QVERIFY(created.has_value());
        chat().failNext(QStringLiteral("message.sendMessage"), 20007, QStringLiteral("blocked"));
        const auto failed = await(m_messages->sendMessage(created->id, kPeer, QString()));
        QCOMPARE(failed.code, 20007);
        // A failed send still has to return the message, because its msgID is the only handle for
        // sending it again.
        QVERIFY(failed.data.has_value());
        // Refusals are queued for both service operations, so the test holds whichever of the two
        // the facade uses for a resend.
        chat().failNext(QStringLiteral("message.resendMessage"), 20007, QStringLiteral("blocked"));
        chat().failNext(QStringLiteral("message.sendMessage"), 20007, QStringLiteral("blocked"));
        const auto again = await(m_messages->reSendMessage(failed.data->msgID, false));
        QCOMPARE(again.code, 20007);
        deliverNotices();
        // One notice for the first send and one for the resend. Both were sent at the same clock
        // time, so a single delivery brings them together.
        QCOMPARE(m_notices.count(), 2);
        for (const KIMCallback& notice : *m_notices.notices) {
            QCOMPARE(notice.infoText, std::optional<QString>(
                                          QStringLiteral("发送单聊消息，被对方拉黑，禁止发送。")));
        }
    }

    // Each notice runs on its own delay. The first is sent at 0 and due at 500, the second is sent
    // at 200 and due at 700.
    void noticesKeepTheirOrder() {
        chat().failNext(QStringLiteral("friendship.getFriendList"), 90008, QStringLiteral("first"));
        QVERIFY(!await(m_friendship->getFriendList()).has_value());
        m_clock->advance(200);
        chat().failNext(QStringLiteral("friendship.getBlackList"), 90008, QStringLiteral("second"));
        QVERIFY(!await(m_friendship->getBlackList()).has_value());
        // Brings the clock to 200 + 299 = 499, one millisecond before the first notice is due. The
        // next step of 1 must release that one alone.
        m_clock->advance(299);
        QCOMPARE(m_notices.count(), 0);
        m_clock->advance(1);
        QCOMPARE(m_notices.count(), 1);
        QCOMPARE(m_notices.last().errorMessage, std::optional<QString>(QStringLiteral("first")));
        // Reaches 700, when the second notice is due. Its delay counts from its own sending, not
        // from the delivery of the first.
        m_clock->advance(200);
        QCOMPARE(m_notices.count(), 2);
        QCOMPARE(m_notices.last().errorMessage, std::optional<QString>(QStringLiteral("second")));
    }

    void readRetry_data() {
        QTest::addColumn<QString>("operation");
        // Zero means that nothing is injected and the service gives its own answer at the first
        // try. The failCode column has no effect in such rows.
        QTest::addColumn<int>("failures");  // injected refusals before the service answers
        QTest::addColumn<int>("code");
        QTest::addColumn<qint64>("elapsed");
        QTest::addColumn<bool>("notice");
        QTest::addColumn<int>("failCode");  // the code of the injected refusals

        QTest::newRow("c2c at once") << "c2c" << 0 << 0 << qint64(0) << false << 20009;
        QTest::newRow("c2c second try") << "c2c" << 1 << 0 << qint64(500) << false << 20009;
        QTest::newRow("c2c third try") << "c2c" << 2 << 0 << qint64(1000) << false << 20009;
        // Tries are made at 0, 500 and 1000. The last refusal is followed by a delay as well,
        // which is why three refusals take 1500 and not 1000.
        QTest::newRow("c2c always fails") << "c2c" << 3 << 20009 << qint64(1500) << true << 20009;
        QTest::newRow("c2c a fourth refusal is never asked for")
            << "c2c" << 4 << 20009 << qint64(1500) << true << 20009;
        // A group that is gone has nothing to mark: one try, no notice.
        QTest::newRow("group that does not exist")
            << "group" << 0 << 10015 << qint64(0) << false << 20009;
        // The injected code alone ends the operation: one try, no time spent. A retry would have
        // met the service's own 10015 and shown a different code.
        QTest::newRow("dismissed group") << "group" << 1 << 10010 << qint64(0) << false << 10010;
        QTest::newRow("group the user left")
            << "group" << 1 << 10023 << qint64(0) << false << 10023;
        // The service's answer for a group the user is no longer a member of.
        QTest::newRow("group the user is not a member of")
            << "group" << 1 << 10007 << qint64(0) << false << 10007;
        // Other refusals are tried again as for any conversation.
        QTest::newRow("group refused, then gone")
            << "group" << 1 << 10015 << qint64(500) << false << 20009;
        // Read receipts use another service operation but follow the same retry rule, with the
        // same count and timing.
        QTest::newRow("receipts always fail")
            << "receipts" << 3 << 20009 << qint64(1500) << true << 20009;
    }

    void readRetry() {
        QFETCH(QString, operation);
        QFETCH(int, failures);
        QFETCH(int, code);
        QFETCH(qint64, elapsed);
        QFETCH(bool, notice);
        QFETCH(int, failCode);

        // The one-to-one and group variants both go through clearUnreadCount on the service, so
        // one operation name covers them.
        const QString failOp = operation == QLatin1String("receipts")
                                   ? QStringLiteral("message.sendReadReceipts")
                                   : QStringLiteral("conversation.clearUnreadCount");
        for (int i = 0; i < failures; ++i) {
            // The descriptions are numbered so that the notice can be traced back to the try it
            // came from.
            chat().failNext(failOp, failCode, QStringLiteral("refusal %1").arg(i + 1));
        }
        std::pair<std::optional<ChatResult>, qint64> run;
        if (operation == QLatin1String("c2c")) {
            run = runWithRetries(m_messages->markC2CMessageAsRead(kPeer, std::nullopt));
        } else if (operation == QLatin1String("group")) {
            // This group is never created, so once the injected refusals are used up the service
            // answers 10015 by itself. The "refused, then gone" row relies on this.
            run = runWithRetries(
                m_messages->markGroupMessageAsRead(QStringLiteral("no_group"), std::nullopt));
        } else {
            run = runWithRetries(m_messages->sendMessageReadReceipts({QStringLiteral("m-1")}));
        }
        // Empty when the operation did not finish within the helper's rounds. It must be checked
        // before the result is read below.
        QVERIFY(run.first.has_value());
        QCOMPARE(run.first->code, code);
        QCOMPARE(run.second, elapsed);

        deliverNotices();
        // Exactly one notice after the last try, with that try's description.
        QCOMPARE(m_notices.count(), notice ? 1 : 0);
        if (notice) {
            QCOMPARE(m_notices.last().errorCode, std::optional<int>(code));
            // Holds for four queued refusals too: the third try is the last one, so its
            // description is the one reported.
            if (failures >= 3) {
                QCOMPARE(m_notices.last().errorMessage,
                         std::optional<QString>(QStringLiteral("refusal 3")));
            }
            QCOMPARE(m_notices.last().infoText, std::optional<QString>());
        }
        // Goes far past the notice and retry delays, to catch a repeated notice or a retry still
        // running in the background.
        m_clock->advance(5000);
        QCOMPARE(m_notices.count(), notice ? 1 : 0);
        // A refusal that was never asked for is still queued: the next caller meets it.
        if (failures > 3) {
            // The leftover fourth refusal costs this call one retry: code 0 after 500 ms. Had the
            // earlier call used it up, the elapsed time here would be 0.
            const auto next = runWithRetries(m_messages->markC2CMessageAsRead(kPeer, std::nullopt));
            QCOMPARE(next.first->code, 0);
            QCOMPARE(next.second, qint64(MessageServiceImpl::kReadRetryDelayMs));
        }
    }

    void addFriendNotices_data() {
        QTest::addColumn<QString>("situation");
        // The outcome sits on two levels: the call can succeed with code 0 while the result inside
        // it holds a refusal such as 30516. The value -1 marks the row where the call itself
        // fails.
        QTest::addColumn<int>("resultCode");  // the operation result's code, -1: call refused
        QTest::addColumn<QString>("infoText");
        QTest::addColumn<int>("errorCode");

        // A successful add is also told, with error code 0, unlike the operations in noticeRules
        // that stay silent on success.
        QTest::newRow("anyone may add") << "allowAny" << 0 << "好友添加成功" << 0;
        QTest::newRow("needs confirmation")
            << "needConfirm" << 30539 << "等待好友审核同意" << 30539;
        QTest::newRow("accepts nobody") << "denyAny" << 30516 << "对方已禁止加好友" << 30516;
        QTest::newRow("in own black list")
            << "blockedByMe" << 30515 << "被加好友在自己的黑名单中" << 30515;
        QTest::newRow("blocked by the target")
            << "blockedByPeer" << 30525 << "您已被被对方设置为黑名单" << 30525;
        QTest::newRow("already friends") << "friends" << 30015 << "对方已是您的好友" << 30015;
        QTest::newRow("call refused") << "refused" << -1 << "好友添加失败" << 90008;
    }

    void addFriendNotices() {
        QFETCH(QString, situation);
        QFETCH(int, resultCode);
        QFETCH(QString, infoText);
        QFETCH(int, errorCode);

        UserInfo profile;
        profile.userID = kPeer;
        profile.allowType = situation == QLatin1String("needConfirm") ? 1
                            : situation == QLatin1String("denyAny")   ? 2
                                                                      : 0;
        // Set on the service directly, so the peer's rule for friend requests is in place without
        // signing the peer in.
        chat().setUserProfile(profile);
        if (situation == QLatin1String("friends")) chat().makeFriends(kMe, kPeer);
        if (situation == QLatin1String("blockedByMe")) {
            // Done through the facade, as the user's own action. The reverse block below has to
            // come from the peer's own client instead.
            QVERIFY(await(m_friendship->addToBlackList({kPeer})).has_value());
        }
        if (situation == QLatin1String("blockedByPeer")) {
            TestPeer peer(*m_server, kPeer);
            QVERIFY(peer.ok());
            QCOMPARE(await(peer.client().friendshipManager().addToBlackList({kMe})).code, 0);
        }
        if (situation == QLatin1String("refused")) {
            chat().failNext(QStringLiteral("friendship.addFriend"), 90008,
                            QStringLiteral("网络连接失败"));
        }
        // Lets notices caused by the setup arrive and then drops them, so the single notice
        // counted at the end can only come from addFriend.
        deliverNotices();
        m_notices.clear();

        const auto result = await(m_friendship->addFriend(
            FriendRelationScope::kBoth, kPeer, QStringLiteral("你好"), QStringLiteral("我的朋友")));
        // With a refused call the code is on the outer result. Otherwise the outer code must be 0
        // and the inner resultCode carries the outcome.
        if (resultCode < 0) {
            QCOMPARE(result.code, errorCode);
        } else {
            QCOMPARE(result.code, 0);
            QVERIFY(result.data.has_value());
            QCOMPARE(result.data->resultCode, resultCode);
        }
        deliverNotices();
        QCOMPARE(m_notices.count(), 1);
        const KIMCallback& notice = m_notices.last();
        QCOMPARE(notice.type, KIMCallbackType::API_ERROR);
        QCOMPARE(notice.infoText, std::optional<QString>(infoText));
        QCOMPARE(notice.errorCode, std::optional<int>(errorCode));
        // Only a non-zero inner outcome has its own description in the notice. A plain success and
        // a refused call both use the description of the call.
        if (resultCode > 0) {
            // The outcome's own description travels with it.
            QCOMPARE(notice.errorMessage, std::optional<QString>(result.data->resultInfo));
        } else {
            QCOMPARE(notice.errorMessage, std::optional<QString>(result.desc));
        }
    }

    void deleteFriendNotices_data() {
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QString>("infoText");
        QTest::addColumn<int>("errorCode");
        QTest::newRow("deleted") << false << "好友删除成功" << 0;
        QTest::newRow("refused") << true << "好友删除失败" << 90008;
    }

    void deleteFriendNotices() {
        QFETCH(bool, refused);
        QFETCH(QString, infoText);
        QFETCH(int, errorCode);
        // The friendship is made on the service, not through addFriend, which would send a notice
        // of its own and upset the count below.
        chat().makeFriends(kMe, kPeer);
        if (refused) {
            chat().failNext(QStringLiteral("friendship.deleteFriends"), 90008,
                            QStringLiteral("网络连接失败"));
        }
        const auto results =
            await(m_friendship->deleteFromFriendList(FriendRelationScope::kBoth, {kPeer}));
        QCOMPARE(results.has_value(), !refused);
        if (results) {
            QCOMPARE(results->size(), 1);
            QCOMPARE(results->first().userID, kPeer);
        }
        deliverNotices();
        // One notice in both rows: a deletion that worked is told too, with the type API_ERROR but
        // error code 0.
        QCOMPARE(m_notices.count(), 1);
        QCOMPARE(m_notices.last().type, KIMCallbackType::API_ERROR);
        QCOMPARE(m_notices.last().infoText, std::optional<QString>(infoText));
        QCOMPARE(m_notices.last().errorCode, std::optional<int>(errorCode));
        // The friendship really is gone (or kept) on the service.
        const auto check = await(m_friendship->checkFriend(FriendRelationScope::kSingle, {kPeer}));
        QVERIFY(check.has_value());
        // A non-zero resultType means that the peer is still in the friend list, which must be so
        // exactly when the deletion was refused.
        QCOMPARE(check->first().resultType != 0, refused);
    }

    void acceptApplicationKindIndex_data() {
        QTest::addColumn<int>("kindIndex");
        QTest::addColumn<bool>("joined");
        QTest::newRow("join request") << 0 << true;
        // The same pending join request is addressed as an invitation. No invitation exists, so
        // accepting it must fail.
        QTest::newRow("invitation") << 1 << false;
    }

    void acceptApplicationKindIndex() {
        QFETCH(int, kindIndex);
        QFETCH(bool, joined);
        // A group whose join requests need the owner's approval.
        const auto group =
            chat().createGroupAs(kMe, QStringLiteral("Public"), QStringLiteral("审批群"), {});
        QVERIFY(group.data.has_value());
        GroupInfo opts;
        opts.groupID = *group.data;
        opts.groupType = QStringLiteral("Public");
        // Set through the facade by the owner, before the peer applies. The join below must leave
        // a request waiting for approval instead of adding the member at once.
        opts.groupAddOpt = 1;
        QCOMPARE(await(m_groups->setGroupInfo(opts)).code, 0);
        TestPeer peer(*m_server, kPeer);
        QVERIFY(peer.ok());
        // Code 0 means only that the request was taken. Membership comes with the acceptance,
        // which the memberRole check at the end confirms.
        QCOMPARE(await(peer.client().joinGroup(*group.data, QStringLiteral("让我进"))).code, 0);

        const ChatResult accepted =
            await(m_groups->acceptGroupApplication(0, *group.data, kPeer, kMe, kindIndex));
        // The returned code and the server's member list are checked separately, so neither an
        // acceptance without effect nor a refusal that still adds the member can pass.
        QCOMPARE(accepted.code == 0, joined);
        QCOMPARE(chat().memberRole(*group.data, kPeer).has_value(), joined);
    }
};

// Supplies main for a run without a GUI. The .moc include after it is needed because a class with
// Q_OBJECT is defined in this source file and not in a header.
LUMORA_TEST_GUILESS_MAIN(KitFacadesTest)
#include "tst_kit_facades.moc"
