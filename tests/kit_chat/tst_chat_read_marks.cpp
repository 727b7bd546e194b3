// Read marks of an open chat against the in-process server: a chat marks itself read up to the
// newest message it showed, so a message that reached the service after it stays unread.

#include "business_logic/kui_chat_global_model.h"
#include "business_logic/kui_chat_separate_view_model.h"
#include "business_logic/kui_self_info_view_model.h"
#include "business_logic/life_cycle/chat_life_cycle.h"
#include "chat/chat_service.h"
#include "chat_session.h"
#include "conversation_manager.h"
#include "data_services/service_locator.h"
#include "manual_clock.h"
#include "test_main.h"

#include <QDateTime>
#include <QTest>
#include <qcoro/qcorotimer.h>

#include <chrono>
#include <memory>

namespace {

const QString kAliceReadMarks = QStringLiteral("alice");
const QString kBobReadMarks = QStringLiteral("bob");

// Holds an arriving message in the application's hook until the test opens the gate.
struct ReadMarksGate {
    bool held = false;
    bool open = false;
};

QCoro::Task<std::optional<ChatMessage>> heldArrivalReadMarks(ChatMessage message,
                                                             std::shared_ptr<ReadMarksGate> gate) {
    gate->held = true;
    while (!gate->open) co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    co_return message;
}

}  // namespace

class TestChatReadMarks : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void aMessageAfterTheLastShownStaysUnreadWhenTheChatCloses();
    void aMessageAfterTheLastShownStaysUnreadWhileTheChatIsOpen();

private:
    int unreadOnTheService();

    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<ChatSession> m_session;
    ChatClient* m_bob = nullptr;
};

void TestChatReadMarks::init() {
    m_clock = std::make_unique<ManualClock>(QDateTime::currentMSecsSinceEpoch());
    m_session = std::make_unique<ChatSession>();
    QVERIFY(m_session->signIn(kAliceReadMarks));
    m_bob = m_session->addPeer(kBobReadMarks);
    QVERIFY(m_bob != nullptr);
    QTRY_COMPARE(serviceLocator.get<KUISelfInfoViewModel>()->selfUserID(), kAliceReadMarks);
}

void TestChatReadMarks::cleanup() {
    m_session.reset();
    m_clock.reset();
}

// Alice's unread count of her chat with Bob, as the service keeps it (-1 when there is none).
int TestChatReadMarks::unreadOnTheService() {
    const auto found = await(m_session->kitClient().conversationManager().getConversation(
        QStringLiteral("c2c_") + kBobReadMarks));
    return found.data ? found.data->unreadCount : -1;
}

void TestChatReadMarks::aMessageAfterTheLastShownStaysUnreadWhenTheChatCloses() {
    QVERIFY(ChatSession::sendText(*m_bob, kAliceReadMarks, {}, QStringLiteral("first")));
    auto model = std::make_unique<KUIChatSeparateViewModel>();
    model->initForEachConversation(ConvType::c2c, kBobReadMarks);
    // No more history after the one page.
    QVERIFY(!await(model->loadChatRecord(20)));
    QCOMPARE(model->newestStoredMessages(1).size(), 1);
    QTRY_COMPARE(unreadOnTheService(), 0);

    // The next one reaches the open chat and shows; no read mark has run for it yet.
    const auto shown = ChatSession::sendText(*m_bob, kAliceReadMarks, {}, QStringLiteral("shown"));
    QVERIFY(shown);
    QTRY_VERIFY(!model->newestStoredMessages(1).isEmpty() &&
                model->newestStoredMessages(1).first().msgID == shown->msgID);
    QCOMPARE(unreadOnTheService(), 1);

    // One more reaches the service, and the chat closes before it hears of it.
    QVERIFY(m_session->chat()
                .sendTextAs(kBobReadMarks, kAliceReadMarks, QString(), QStringLiteral("unseen"))
                .ok());
    model->dispose();
    // The closing chat's mark went out first on the one connection: answered before this.
    QCOMPARE(unreadOnTheService(), 1);
    QCOMPARE(await(m_session->kitClient().conversationManager().getTotalUnreadCount()).data,
             std::optional<qint64>(1));
}

// The open chat marks what arrived a moment after it showed: a message the service holds by then
// and the chat has not shown yet stays unread.
void TestChatReadMarks::aMessageAfterTheLastShownStaysUnreadWhileTheChatIsOpen() {
    auto model = std::make_unique<KUIChatSeparateViewModel>();
    model->initForEachConversation(ConvType::c2c, kBobReadMarks);
    QVERIFY(!await(model->loadChatRecord(20)));

    const auto shown = ChatSession::sendText(*m_bob, kAliceReadMarks, {}, QStringLiteral("shown"));
    QVERIFY(shown);
    QTRY_VERIFY(!model->newestStoredMessages(1).isEmpty() &&
                model->newestStoredMessages(1).first().msgID == shown->msgID);
    QCOMPARE(unreadOnTheService(), 1);

    // One more reaches the kit and waits in the application's hook, not shown yet, when the
    // arrival's mark runs.
    auto gate = std::make_shared<ReadMarksGate>();
    ChatLifeCycle lifeCycle;
    lifeCycle.incomingMessageHook = [gate](ChatMessage message) {
        return heldArrivalReadMarks(std::move(message), gate);
    };
    m_session->store().setLifeCycle(lifeCycle);
    QVERIFY(m_session->chat()
                .sendTextAs(kBobReadMarks, kAliceReadMarks, QString(), QStringLiteral("unseen"))
                .ok());
    QTRY_VERIFY(gate->held);
    m_clock->advance(KUIChatGlobalModel::kMarkReadDelayMs);
    QCOMPARE(unreadOnTheService(), 1);
    QCOMPARE(await(m_session->kitClient().conversationManager().getTotalUnreadCount()).data,
             std::optional<qint64>(1));
    gate->open = true;
    QTRY_COMPARE(model->newestStoredMessages(1).size(), 1);
    m_session->store().setLifeCycle(std::nullopt);
    model->dispose();
}

LUMORA_TEST_MAIN(TestChatReadMarks)

#include "tst_chat_read_marks.moc"
