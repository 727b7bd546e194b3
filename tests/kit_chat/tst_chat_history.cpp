// History of an open chat against the in-process server: alice (the kit) and bob have 10,000
// encrypted messages. The chat opens on the newest 20, pages back in steps of 50, jumps to an
// old message and loads forward again, with every text decrypted and no message twice or lost.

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

#include <QDateTime>
#include <QSet>
#include <QTest>
#include <qcoro/qcorotimer.h>

#include <chrono>
#include <memory>

namespace {

const QString kAliceChatHistory = QStringLiteral("alice");
const QString kBobChatHistory = QStringLiteral("bob");
constexpr int kHistorySize = 10000;

QString textOf(const ChatMessage& m) {
    return m.textElem ? m.textElem->text : QString();
}

QString expectedText(qint64 seq) {
    return QStringLiteral("message number %1").arg(seq);
}

// The stored list as it must be: newest first, sequence numbers falling by one, texts plain.
void verifyContiguous(const QList<ChatMessage>& list, qint64 newestSeq) {
    QSet<QString> seen;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const ChatMessage& m = list.at(i);
        QVERIFY2(!seen.contains(m.msgID), qPrintable(QStringLiteral("duplicate at %1").arg(i)));
        seen.insert(m.msgID);
        QCOMPARE(m.seq.toLongLong(), newestSeq - i);
        QCOMPARE(textOf(m), expectedText(newestSeq - i));
    }
}

// Holds a history page in the page hook until the test opens the gate.
struct PageGateChatHistory {
    bool open = false;
};

QCoro::Task<QList<ChatMessage>> heldPageChatHistory(QList<ChatMessage> list,
                                                    std::shared_ptr<PageGateChatHistory> gate) {
    while (!gate->open) co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    co_return list;
}

}  // namespace

class TestChatHistory : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void firstPageThenBackToTheBeginning();
    void jumpToAnOldMessageAndForwardAgain();
    void jumpWithNegativeSeqAsksForTheNewest();
    void chatWithoutHistoryStoresAnEmptyList();
    void aSendWhileTheFirstPageLoadsStays();
    void readReceiptsFollowTheSwitch_data();
    void readReceiptsFollowTheSwitch();

private:
    std::unique_ptr<KUIChatSeparateViewModel> openChat(const QString& peer,
                                                       bool readReceipts = true);

    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<ChatSession> m_session;
    ChatClient* m_bob = nullptr;
    std::unique_ptr<KUIChatSeparateViewModel> m_model;
};

void TestChatHistory::initTestCase() {
    m_clock = std::make_unique<ManualClock>(QDateTime::currentMSecsSinceEpoch());
    m_session = std::make_unique<ChatSession>();
    m_session->server().createUser(kAliceChatHistory);
    m_session->server().createUser(kBobChatHistory);
    // Seeded before anyone is online, as typed texts are sent: encrypted.
    const ChatResult seeded = m_session->server().testApi().seedMessages(
        {}, {kBobChatHistory, kAliceChatHistory}, kHistorySize,
        [](int i) { return *MessageEncryption::encrypt(expectedText(i + 1)); });
    QVERIFY2(seeded.ok(), qPrintable(seeded.desc));
    QVERIFY(m_session->signIn(kAliceChatHistory));
    m_bob = m_session->addPeer(kBobChatHistory);
    QVERIFY(m_bob != nullptr);
    QTRY_COMPARE(serviceLocator.get<KUISelfInfoViewModel>()->selfUserID(), kAliceChatHistory);
}

void TestChatHistory::cleanupTestCase() {
    m_model.reset();
    m_session.reset();
    m_clock.reset();
}

void TestChatHistory::cleanup() {
    if (m_model) m_model->dispose();
    m_model.reset();
}

std::unique_ptr<KUIChatSeparateViewModel> TestChatHistory::openChat(const QString& peer,
                                                                    bool readReceipts) {
    auto model = std::make_unique<KUIChatSeparateViewModel>();
    KIMUIKitChatConfig config;
    config.enableReadReceipt = readReceipts;
    model->setChatConfig(config);
    model->initForEachConversation(ConvType::c2c, peer);
    m_clock->advance(100);
    return model;
}

void TestChatHistory::aSendWhileTheFirstPageLoadsStays() {
    m_model = openChat(kBobChatHistory);
    auto gate = std::make_shared<PageGateChatHistory>();
    ChatLifeCycle lifeCycle;
    lifeCycle.historyPageHook = [gate](QList<ChatMessage> list) {
        return heldPageChatHistory(std::move(list), gate);
    };
    m_model->setLifeCycle(lifeCycle);

    // The page is on its way while the user sends; the send is done before the page is.
    QCoro::Task<bool> page = m_model->loadChatRecord(20);
    const QString text = QStringLiteral("sent while the first page loads");
    const KUIChatSeparateViewModel::SendResult sent =
        await(m_model->sendTextMessage(kBobChatHistory, ConvType::c2c, text));
    QVERIFY(sent && sent->ok());
    gate->open = true;
    QVERIFY(await(std::move(page)));

    const QList<ChatMessage> list = m_model->getOriginMessageList();
    QCOMPARE(list.size(), 21);
    QCOMPARE(textOf(list.first()), text);
    verifyContiguous(list.mid(1), kHistorySize);
    // Sent once: the next first page holds it among its 20, and the list holds it once.
    QVERIFY(await(m_model->loadChatRecord(20)));
    const QList<ChatMessage> again = m_model->getOriginMessageList();
    QCOMPARE(again.size(), 20);
    QCOMPARE(textOf(again.first()), text);
    verifyContiguous(again.mid(1), kHistorySize);
    m_model->setLifeCycle(std::nullopt);
}

void TestChatHistory::firstPageThenBackToTheBeginning() {
    m_model = openChat(kBobChatHistory);
    QVERIFY(await(m_model->loadChatRecord(20)));
    QVERIFY(m_model->haveMoreData());
    QCOMPARE(m_model->getOriginMessageList().size(), 20);
    verifyContiguous(m_model->getOriginMessageList(), kHistorySize);

    int loads = 0;
    bool more = true;
    while (more) {
        const QList<ChatMessage> stored = m_model->getOriginMessageList();
        more = await(m_model->loadChatRecord(50, KUIChatSeparateViewModel::LoadDirection::previous,
                                             stored.last().msgID));
        QVERIFY(++loads <= kHistorySize / 50 + 1);
    }
    QVERIFY(!m_model->haveMoreData());
    const QList<ChatMessage> all = m_model->getOriginMessageList();
    QCOMPARE(all.size(), kHistorySize);
    verifyContiguous(all, kHistorySize);
}

void TestChatHistory::jumpToAnOldMessageAndForwardAgain() {
    m_model = openChat(kBobChatHistory);
    // Twenty reaching back from seq 5000, the first unread message, with the unread divider
    // right before it in display order: after the nineteen read ones.
    QVERIFY(await(m_model->loadListForSpecificMessage(5000)));
    QVERIFY(m_model->haveMoreLatestData());
    QCOMPARE(m_session->store().getMessageListPosition(kBobChatHistory),
             HistoryMessagePosition::notShowLatest);
    QList<ChatMessage> stored = m_model->getOriginMessageList();
    QCOMPARE(stored.size(), 21);
    const ChatMessage divider = stored.at(1);
    QCOMPARE(divider.elemType, KUIChatSeparateViewModel::kUnreadDividerElemType);
    QCOMPARE(divider.msgID, stored.first().msgID);
    QCOMPARE(divider.seq, QStringLiteral("5000"));
    QCOMPARE(stored.first().seq, QStringLiteral("5000"));
    QCOMPARE(stored.at(2).seq, QStringLiteral("4999"));
    QCOMPARE(stored.last().seq, QStringLiteral("4981"));
    stored.removeAt(1);
    verifyContiguous(stored, 5000);

    // Forward in steps of 100 until the newest, each page on top in order.
    m_session->store().clearReceivedNewMessageCount();
    int loads = 0;
    while (m_model->haveMoreLatestData()) {
        const QString newest = m_model->getOriginMessageList().first().msgID;
        QVERIFY(!await(
            m_model->loadChatRecord(100, KUIChatSeparateViewModel::LoadDirection::latest, newest)));
        QVERIFY(++loads <= 60);
    }
    QCOMPARE(m_session->store().getMessageListPosition(kBobChatHistory),
             HistoryMessagePosition::inTwoScreen);
    QCOMPARE(m_session->store().receivedNewMessageCount(), kHistorySize - 5000);
    QList<ChatMessage> all = m_model->getOriginMessageList();
    all.removeIf([](const ChatMessage& m) {
        return m.elemType == KUIChatSeparateViewModel::kUnreadDividerElemType;
    });
    QCOMPARE(all.size(), kHistorySize - 5000 + 20);
    verifyContiguous(all, kHistorySize);
    // The newer pages leave the older side open: the history before the jump's page follows.
    QVERIFY(m_model->haveMoreData());
    QVERIFY(await(m_model->loadChatRecord(50, KUIChatSeparateViewModel::LoadDirection::previous,
                                          m_model->getOriginMessageList().last().msgID)));
    QVERIFY(m_model->haveMoreData());
    QCOMPARE(m_model->getOriginMessageList().last().seq, QStringLiteral("4931"));
}

void TestChatHistory::jumpWithNegativeSeqAsksForTheNewest() {
    m_model = openChat(kBobChatHistory);
    QVERIFY(await(m_model->loadListForSpecificMessage(-5)));
    const QList<ChatMessage> stored = m_model->getOriginMessageList();
    QCOMPARE(stored.size(), 21);
    QCOMPARE(stored.first().seq, QString::number(kHistorySize));
}

void TestChatHistory::chatWithoutHistoryStoresAnEmptyList() {
    m_session->server().createUser(QStringLiteral("carol"));
    m_model = openChat(QStringLiteral("carol"));
    QVERIFY(!await(m_model->loadChatRecord(20)));
    QVERIFY(m_session->store().storedMessageList(QStringLiteral("carol")) != nullptr);
    QVERIFY(m_model->getOriginMessageList().isEmpty());
    // A jump on an empty history stores the empty page, without a divider.
    QVERIFY(!await(m_model->loadListForSpecificMessage(3)));
    QVERIFY(m_model->getOriginMessageList().isEmpty());
}

void TestChatHistory::readReceiptsFollowTheSwitch_data() {
    QTest::addColumn<bool>("enabled");
    QTest::newRow("on") << true;
    QTest::newRow("off") << false;
}

void TestChatHistory::readReceiptsFollowTheSwitch() {
    QFETCH(bool, enabled);
    const QString peer = enabled ? QStringLiteral("dave") : QStringLiteral("erin");
    ChatClient* other = m_session->addPeer(peer);
    QVERIFY(other != nullptr);
    // One message each way that asks for a receipt.
    const auto asked =
        ChatSession::sendText(*other, kAliceChatHistory, {}, QStringLiteral("read me"), true);
    QVERIFY(asked.has_value());
    const auto created = await(m_session->kitClient().messageManager().createTextMessage(
        *MessageEncryption::encrypt(QStringLiteral("mine"))));
    QVERIFY(created.ok());
    const auto own = await(m_session->kitClient().messageManager().sendMessage(
        created.data->id, peer, {}, MessagePriority::kNormal, false, false, true, std::nullopt,
        {}));
    QVERIFY(own.ok());

    m_model = openChat(peer, enabled);
    QVERIFY(!await(m_model->loadChatRecord(20)));
    QCOMPARE(m_model->getOriginMessageList().size(), 2);
    // The receipt of the own message is fetched only with the switch on.
    if (enabled) {
        QTRY_VERIFY(m_session->store().getMessageReadReceipt(own.data->msgID).has_value());
    } else {
        QVERIFY(!m_session->store().getMessageReadReceipt(own.data->msgID).has_value());
    }

    // The list item queues the received message each time it shows it: one receipt at most.
    ChatMessage received;
    for (const ChatMessage& m : m_model->getOriginMessageList()) {
        if (m.msgID == asked->msgID) received = m;
    }
    QVERIFY(received.needReadReceipt);
    m_model->addToMessageReadReceiptList(received);
    m_clock->advance(KUIChatSeparateViewModel::kReadReceiptDelayMs);
    m_model->addToMessageReadReceiptList(received);
    m_clock->advance(KUIChatSeparateViewModel::kReadReceiptDelayMs);

    RecordingMessageListener& atPeer = m_session->receivedBy(peer);
    // Receipts of this message only (marking the chat read tells the peer on its own).
    auto receiptsOfAsked = [&]() {
        return std::count_if(atPeer.receipts.cbegin(), atPeer.receipts.cend(),
                             [&](const MessageReceipt& r) { return r.msgID == asked->msgID; });
    };
    if (enabled) QTRY_COMPARE(receiptsOfAsked(), 1);
    // A later marker from alice arrives after any receipt would have.
    QVERIFY(ChatSession::sendText(m_session->kitClient(), peer, {}, QStringLiteral("sync"), false,
                                  true));
    QTRY_COMPARE(atPeer.messages.size(), 2);
    QCOMPARE(receiptsOfAsked(), enabled ? 1 : 0);
}

LUMORA_TEST_GUILESS_MAIN(TestChatHistory)
#include "tst_chat_history.moc"
