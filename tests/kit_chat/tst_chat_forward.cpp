// Multi-select, forwarding and the message menu's operations of an open chat, against the
// in-process server: alice is the kit, bob wrote the messages, carol and a group are targets.

#include "business_logic/kui_chat_global_model.h"
#include "business_logic/kui_chat_separate_view_model.h"
#include "business_logic/kui_self_info_view_model.h"
#include "chat/chat_service.h"
#include "chat_session.h"
#include "data_services/service_locator.h"
#include "manual_clock.h"
#include "test_main.h"
#include "test_server.h"
#include "ui/utils/message_encryption.h"
#include "ui/views/KIMUIKitChat/kim_uikit_cloud_custom_data.h"

#include <QDateTime>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

const QString kAliceChatForward = QStringLiteral("alice");
const QString kBobChatForward = QStringLiteral("bob");
const QString kCarol = QStringLiteral("carol");
const QString kGroup = QStringLiteral("club");

// A one-to-one target is addressed by its user ID alone: "carol" gives the conversation
// "c2c_carol", and the group ID stays unset.
ChatConversation c2cTarget(const QString& userID) {
    ChatConversation c;
    c.conversationID = QStringLiteral("c2c_") + userID;
    c.type = toInt(ConversationType::kC2C);
    c.userID = userID;
    return c;
}

// The group counterpart: "club" gives "group_club", with the user ID left unset.
ChatConversation groupTarget(const QString& groupID) {
    ChatConversation c;
    c.conversationID = QStringLiteral("group_") + groupID;
    c.type = toInt(ConversationType::kGroup);
    c.groupID = groupID;
    return c;
}

}  // namespace

// QtTest runs init() before and cleanup() after every test function, and once per data row, so
// each row starts with a new server, a new chat and three unselected messages.
class TestChatForward : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void selectionOrder();
    void forwardOneByOneIsPacedAndOrdered();
    void deleteKeepsTheMessageWhenRefused();
    // QtTest pairs a "_data" slot with its test by name, so the two have to be renamed together.
    void clearHistoryFollowsTheHook_data();
    void clearHistoryFollowsTheHook();
    void revokeByAdministratorFollowsTheSwitch_data();
    void revokeByAdministratorFollowsTheSwitch();
    void findMessageOfUnknownIDIsAbsent();

private:
    // Members are destroyed from the last to the first, so the model goes before the session and
    // the session before the clock, the same order cleanup() uses.
    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<ChatSession> m_session;
    std::unique_ptr<KUIChatSeparateViewModel> m_model;
    QList<ChatMessage> m_sent;  // bob's three texts, oldest first
};

// The order matters: the clock exists before anything that starts timers on it, the users before
// the group and the sign-ins, and bob's texts before the history is loaded.
void TestChatForward::init() {
    m_clock = std::make_unique<ManualClock>(QDateTime::currentMSecsSinceEpoch());
    m_session = std::make_unique<ChatSession>();
    for (const QString& user : {kAliceChatForward, kBobChatForward, kCarol})
        m_session->server().createUser(user);
    // Carol owns the group and alice is a member, so alice can send there and carol's one listener
    // hears both the one-to-one and the group copies.
    QVERIFY(m_session->server()
                .chat()
                .createGroupAs(kCarol, QStringLiteral("Work"), QStringLiteral("Club"),
                               {NewGroupMember{kAliceChatForward, 200}}, {}, kGroup)
                .ok());
    QVERIFY(m_session->signIn(kAliceChatForward));
    ChatClient* bob = m_session->addPeer(kBobChatForward);
    QVERIFY(bob && m_session->addPeer(kCarol));
    // The signed-in user reaches the view model asynchronously, so the test waits for it before
    // opening a chat as alice.
    QTRY_COMPARE(serviceLocator.get<KUISelfInfoViewModel>()->selfUserID(), kAliceChatForward);
    // The test object is reused between functions and cleanup() leaves this list alone; without
    // clearing, it would still hold messages of the previous server.
    m_sent.clear();
    for (const QString& text : {QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三")}) {
        const auto sent = ChatSession::sendText(*bob, kAliceChatForward, {}, text);
        QVERIFY(sent.has_value());
        m_sent.append(*sent);
    }
    m_model = std::make_unique<KUIChatSeparateViewModel>();
    m_model->initForEachConversation(ConvType::c2c, kBobChatForward);
    // Time moves only by hand here, so the delayed steps of opening the chat run only once the
    // clock is advanced.
    m_clock->advance(100);
    QVERIFY(!await(m_model->loadChatRecord(20)));
    QCOMPARE(m_model->getOriginMessageList().size(), 3);
}

void TestChatForward::cleanup() {
    m_model.reset();
    m_session.reset();
    m_clock.reset();
}

// Two orders are told apart. Ticking the third, first and second text and then unticking the
// second leaves the IDs as third, first (order of ticking), but the messages as first, third
// (order of sending).
void TestChatForward::selectionOrder() {
    QSignalSpy changed(m_model.get(), &KUIChatSeparateViewModel::changed);
    m_model->updateMultiSelectStatus(true);
    m_model->setMessageItemChecked(m_sent.at(2), true);
    m_model->setMessageItemChecked(m_sent.at(0), true);
    m_model->setMessageItemChecked(m_sent.at(1), true);
    m_model->setMessageItemChecked(m_sent.at(1), false);
    ChatMessage unsent;  // no msgID: nothing is marked, listeners still hear of it
    const int before = changed.size();
    m_model->setMessageItemChecked(unsent, true);
    QCOMPARE(changed.size(), before + 1);

    QCOMPARE(m_model->getSelectedMessageIDList(),
             QList<QString>({m_sent.at(2).msgID, m_sent.at(0).msgID}));
    const QList<ChatMessage> selected = m_model->getSelectedMessageList();
    QCOMPARE(selected.size(), 2);
    QCOMPARE(selected.at(0).msgID, m_sent.at(0).msgID);  // oldest first
    QCOMPARE(selected.at(1).msgID, m_sent.at(2).msgID);

    // Leaving multi-select drops the ticks, so a later selection starts empty.
    m_model->updateMultiSelectStatus(false);
    QVERIFY(m_model->checkedMessageMap().isEmpty());
    QVERIFY(m_model->getSelectedMessageList().isEmpty());
}

void TestChatForward::forwardOneByOneIsPacedAndOrdered() {
    m_model->updateMultiSelectStatus(true);
    // All three are ticked oldest first; with two targets that makes the six copies counted below.
    for (const ChatMessage& m : m_sent) m_model->setMessageItemChecked(m, true);
    RecordingMessageListener& atCarol = m_session->receivedBy(kCarol);
    // Past the chat's own delayed steps, so that the only new timer is a forward's pause.
    m_clock->advance(1000);
    const int timersBefore = m_clock->pendingTimerCount();

    bool done = false;
    // The task is started without awaiting it, because its pauses end only when this function
    // advances the clock. The callback writes to a local variable, so the test waits for `done`
    // before going on.
    QCoro::connect(m_model->sendForwardMessage({c2cTarget(kCarol), groupTarget(kGroup)}), this,
                   [&done]() { done = true; });
    // Six copies, each leaving only after its 100 ms pause has passed on the clock.
    for (int sent = 1; sent <= 6; ++sent) {
        // One extra timer shows that the previous copy is through and the next pause has begun.
        // Advancing earlier would spend the time before the pause was armed.
        QTRY_COMPARE(m_clock->pendingTimerCount(), timersBefore + 1);
        QCOMPARE(atCarol.messages.size(), sent - 1);
        // One millisecond short of the pause, the timer must still be pending; the next single
        // millisecond releases exactly one copy.
        m_clock->advance(KUIChatSeparateViewModel::kForwardPauseMs - 1);
        QCOMPARE(m_clock->pendingTimerCount(), timersBefore + 1);
        m_clock->advance(1);
        QTRY_COMPARE(atCarol.messages.size(), sent);
    }
    QTRY_VERIFY(done);

    // Carol gets her three one-to-one copies first, then the group's three, oldest first.
    for (int i = 0; i < 6; ++i) {
        const ChatMessage& copy = atCarol.messages.at(i);
        // Copies 0 to 2 and 3 to 5 both map to texts 0 to 2, so copy 4 is the second text sent to
        // the group. The texts are compared decrypted.
        QCOMPARE(plainOf(copy), plainOf(m_sent.at(i % 3)));
        QCOMPARE(copy.sender, kAliceChatForward);
        // Copies forwarded from a one-to-one chat carry the typing marker wherever they go.
        QCOMPARE(copy.cloudCustomData, CloudCustomData::typingFeatureText());
        if (i < 3) {
            // An absent and an empty group ID both count as one-to-one.
            QVERIFY(!copy.groupID.has_value() || copy.groupID->isEmpty());
        } else {
            QCOMPARE(copy.groupID, std::optional<QString>(kGroup));
        }
    }
    // Nothing was put into the open chat with bob.
    QCOMPARE(m_model->getOriginMessageList().size(), 3);
}

void TestChatForward::deleteKeepsTheMessageWhenRefused() {
    QSignalSpy listChanged(&m_session->store(), &KUIChatGlobalModel::messageListChanged);
    // The scripted failure is used up by one call, so the same delete succeeds when repeated
    // below.
    m_session->server().chat().failNext(QStringLiteral("message.deleteMessages"), 10007,
                                        QStringLiteral("no"));
    await(m_model->deleteMsg(m_sent.at(1).msgID));
    QCOMPARE(m_model->getOriginMessageList().size(), 3);
    // Even a refused delete announces the list once, although its three messages are unchanged.
    QCOMPARE(listChanged.size(), 1);
    await(m_model->deleteMsg(m_sent.at(1).msgID));
    QCOMPARE(m_model->getOriginMessageList().size(), 2);
    for (const ChatMessage& m : m_model->getOriginMessageList())
        QVERIFY(m.msgID != m_sent.at(1).msgID);
}

void TestChatForward::clearHistoryFollowsTheHook_data() {
    QTest::addColumn<int>("hook");  // 0 none, 1 confirms, 2 refuses
    QTest::addColumn<bool>("cleared");
    // Having no hook counts as consent; only an explicit refusal keeps the list.
    QTest::newRow("no hook") << 0 << true;
    QTest::newRow("confirmed") << 1 << true;
    QTest::newRow("refused") << 2 << false;
}

void TestChatForward::clearHistoryFollowsTheHook() {
    QFETCH(int, hook);
    QFETCH(bool, cleared);
    if (hook != 0) {
        ChatLifeCycle lifeCycle;
        const bool answer = hook == 1;
        // The answer is captured by value, since the hook is called after this block and its local
        // variable have ended.
        lifeCycle.confirmClearHistory = [answer](QString) -> QCoro::Task<bool> {
            co_return answer;
        };
        m_model->setLifeCycle(lifeCycle);
    }
    await(m_model->clearHistory());
    QCOMPARE(m_model->getOriginMessageList().isEmpty(), cleared);
    // Only the local list: the service still has the history.
    m_model->setLifeCycle(std::nullopt);
    QVERIFY(!await(m_model->loadChatRecord(20)));
    // The reload gives three in every row: it refills a cleared list and adds no duplicates to one
    // that was kept.
    QCOMPARE(m_model->getOriginMessageList().size(), 3);
}

void TestChatForward::revokeByAdministratorFollowsTheSwitch_data() {
    QTest::addColumn<bool>("byModify");
    QTest::newRow("recall") << false;
    QTest::newRow("mark by modification") << true;
}

void TestChatForward::revokeByAdministratorFollowsTheSwitch() {
    QFETCH(bool, byModify);
    // Alice's own message, so the service lets her recall or mark it.
    const auto own =
        await(m_model->sendTextMessage(kBobChatForward, ConvType::c2c, QStringLiteral("oops")));
    QVERIFY(own.has_value() && own->ok());
    const QString msgID = own->data->msgID;
    KIMUIKitChatConfig config;
    config.adminRecallByModify = byModify;
    // The switch is read from the chat's configuration, so it is set before the revocation; the
    // message itself was sent under the default one.
    m_model->setChatConfig(config);

    const ChatResult result = await(m_model->revokeMsg(msgID, true));
    QVERIFY2(result.ok(), qPrintable(result.desc));
    // The message is fetched again through the client, so the mark is checked on the service's
    // copy and not just on the shown one.
    const auto found = await(m_session->kitClient().messageManager().findMessages({msgID}));
    QVERIFY(found.ok() && found.data && !found.data->isEmpty());
    if (byModify) {
        QCOMPARE(found.data->first().cloudCustomData, CloudCustomData::adminRevokeText());
        // The list is newest first, so the first entry is alice's own text. A mark travels in the
        // custom data and leaves the local status unset, while a recall sets that status.
        QCOMPARE(m_model->getOriginMessageList().first().uiStatus, std::nullopt);
    } else {
        QCOMPARE(m_model->getOriginMessageList().first().uiStatus,
                 std::optional<int>(KUIChatGlobalModel::kRevokedStatus));
    }
    // A mark needs the shown message: an unknown one is refused, not thrown.
    if (byModify) QVERIFY(!await(m_model->revokeMsg(QStringLiteral("nope"), true)).ok());
}

// A miss is an empty optional and not an error, so callers have to test the result before using
// it.
void TestChatForward::findMessageOfUnknownIDIsAbsent() {
    QCOMPARE(await(m_model->findMessage(m_sent.at(0).msgID))->msgID, m_sent.at(0).msgID);
    QVERIFY(!await(m_model->findMessage(QStringLiteral("no-such-message"))).has_value());
}

LUMORA_TEST_GUILESS_MAIN(TestChatForward)
#include "tst_chat_forward.moc"
