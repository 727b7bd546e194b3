// Typing notices: how a received one is recognised, how long a typing state lasts, which peers
// may be sent notices, and the exact notice bytes.

#include "business_logic/kui_chat_typing_status.h"
#include "manual_clock.h"
#include "test_main.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

const QString kPeerTypingStatus = QStringLiteral("bob");

ChatMessage customFrom(const QString& sender, const QString& data,
                       std::optional<QString> groupID = std::nullopt) {
    ChatMessage m;
    m.msgID = QStringLiteral("n1");
    m.sender = sender;
    m.userID = sender;
    m.groupID = groupID;
    m.isSelf = false;
    m.elemType = toInt(ElemType::kCustom);
    m.customElem = CustomContent{data, {}, {}};
    return m;
}

ChatMessage markedFrom(const QString& sender, const QString& cloudCustomData,
                       std::optional<QString> groupID = std::nullopt) {
    ChatMessage m;
    m.msgID = QStringLiteral("m1");
    m.sender = sender;
    m.userID = sender;
    m.groupID = groupID;
    m.elemType = toInt(ElemType::kText);
    m.textElem = TextContent{QStringLiteral("hi")};
    m.cloudCustomData = cloudCustomData;
    return m;
}

}  // namespace

class TestTypingStatus : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void recognition_data();
    void recognition();
    void noticeWithoutCustomElementIsNoNotice();
    void repeatedTypingKeepsStateAndRestartsWindow();
    void stopNoticeEndsTypingAtOnce();
    void activePeer_data();
    void activePeer();
    void activePeerWindowRestarts();
    void clearStopsEveryTimer();
    void noticeBytes();

private:
    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<KUIChatTypingStatus> m_typing;
};

void TestTypingStatus::init() {
    m_clock = std::make_unique<ManualClock>();
    m_typing = std::make_unique<KUIChatTypingStatus>();
}

void TestTypingStatus::cleanup() {
    m_typing.reset();
    m_clock.reset();
}

void TestTypingStatus::recognition_data() {
    QTest::addColumn<QString>("sender");
    QTest::addColumn<QString>("data");
    QTest::addColumn<QString>("groupID");  // "-" = none
    QTest::addColumn<bool>("consumed");
    QTest::addColumn<int>("state");

    const QString ing =
        R"({"businessID":"user_typing_status","typingStatus":1,"userAction":14,"version":0,"actionParam":"EIMAMSG_InputStatus_Ing"})";
    const QString end =
        R"({"businessID":"user_typing_status","typingStatus":0,"userAction":14,"version":0,"actionParam":"EIMAMSG_InputStatus_End"})";
    QTest::newRow("typing") << kPeerTypingStatus << ing << "-" << true << 1;
    QTest::newRow("stopped") << kPeerTypingStatus << end << "-" << true << 0;
    QTest::newRow("empty group ID is one-to-one") << kPeerTypingStatus << ing << "" << true << 1;
    QTest::newRow("no status, action 14, typing")
        << kPeerTypingStatus
        << R"({"businessID":"user_typing_status","userAction":14,"actionParam":"EIMAMSG_InputStatus_Ing"})"
        << "-" << true << 1;
    QTest::newRow("no status, action 14, other param")
        << kPeerTypingStatus
        << R"({"businessID":"user_typing_status","userAction":14,"actionParam":"x"})"
        << "-" << true << 0;
    QTest::newRow("no status, action 13: consumed, no change")
        << kPeerTypingStatus
        << R"({"businessID":"user_typing_status","userAction":13,"actionParam":"EIMAMSG_InputStatus_Ing"})"
        << "-" << true << 0;
    QTest::newRow("null status counts as none")
        << kPeerTypingStatus
        << R"({"businessID":"user_typing_status","typingStatus":null,"userAction":14,"actionParam":"EIMAMSG_InputStatus_Ing"})"
        << "-" << true << 1;
    QTest::newRow("no sender: consumed, nobody types") << "" << ing << "-" << true << 0;
    QTest::newRow("status as boolean is an ordinary message")
        << kPeerTypingStatus
        << R"({"businessID":"user_typing_status","typingStatus":true,"userAction":14,"actionParam":"EIMAMSG_InputStatus_Ing"})"
        << "-" << false << 0;
    QTest::newRow("status as text")
        << kPeerTypingStatus
        << R"({"businessID":"user_typing_status","typingStatus":"1","userAction":14,"actionParam":"a"})"
        << "-" << false << 0;
    QTest::newRow("action as text")
        << kPeerTypingStatus
        << R"({"businessID":"user_typing_status","typingStatus":1,"userAction":"14","actionParam":"a"})"
        << "-" << false << 0;
    QTest::newRow("action as float")
        << kPeerTypingStatus
        << R"({"businessID":"user_typing_status","typingStatus":1,"userAction":14.5,"actionParam":"a"})"
        << "-" << false << 0;
    QTest::newRow("param as number")
        << kPeerTypingStatus
        << R"({"businessID":"user_typing_status","typingStatus":1,"userAction":14,"actionParam":3})"
        << "-" << false << 0;
    QTest::newRow("param missing")
        << kPeerTypingStatus
        << R"({"businessID":"user_typing_status","typingStatus":1,"userAction":14})"
        << "-" << false << 0;
    QTest::newRow("other business")
        << kPeerTypingStatus
        << R"({"businessID":"user_card","typingStatus":1,"userAction":14,"actionParam":"a"})"
        << "-" << false << 0;
    QTest::newRow("business as number")
        << kPeerTypingStatus
        << R"({"businessID":7,"typingStatus":1,"userAction":14,"actionParam":"a"})"
        << "-" << false << 0;
    QTest::newRow("group message") << kPeerTypingStatus << ing << "g1" << false << 0;
    QTest::newRow("not JSON") << kPeerTypingStatus << "user_typing_status"
                              << "-" << false << 0;
    QTest::newRow("JSON array") << kPeerTypingStatus << "[1,2]"
                                << "-" << false << 0;
    QTest::newRow("empty data") << kPeerTypingStatus << ""
                                << "-" << false << 0;
    QTest::newRow("deeply nested")
        << kPeerTypingStatus << QString(200, QLatin1Char('[')) << "-" << false << 0;
}

void TestTypingStatus::recognition() {
    QFETCH(QString, sender);
    QFETCH(QString, data);
    QFETCH(QString, groupID);
    QFETCH(bool, consumed);
    QFETCH(int, state);
    const std::optional<QString> group =
        groupID == QLatin1String("-") ? std::nullopt : std::optional<QString>(groupID);
    QCOMPARE(m_typing->editStatusCheck(customFrom(sender, data, group)), consumed);
    QCOMPARE(m_typing->getC2cMessageEditStatus(kPeerTypingStatus), state);
}

void TestTypingStatus::noticeWithoutCustomElementIsNoNotice() {
    ChatMessage text = markedFrom(kPeerTypingStatus, {});
    text.textElem = TextContent{KUIChatTypingStatus::typingNoticeData(true)};
    QVERIFY(!m_typing->editStatusCheck(text));
}

void TestTypingStatus::repeatedTypingKeepsStateAndRestartsWindow() {
    QSignalSpy spy(m_typing.get(), &KUIChatTypingStatus::editStatusChanged);
    const ChatMessage typing =
        customFrom(kPeerTypingStatus, KUIChatTypingStatus::typingNoticeData(true));
    QVERIFY(m_typing->editStatusCheck(typing));
    m_clock->advance(4000);
    QVERIFY(m_typing->editStatusCheck(typing));
    // A peer who keeps typing keeps showing, 5 s from the latest notice.
    QCOMPARE(m_typing->getC2cMessageEditStatus(kPeerTypingStatus), 1);
    m_clock->advance(4999);
    QCOMPARE(m_typing->getC2cMessageEditStatus(kPeerTypingStatus), 1);
    const int before = spy.count();
    m_clock->advance(1);
    QCOMPARE(m_typing->getC2cMessageEditStatus(kPeerTypingStatus), 0);
    // The expiry is announced, so the title stops showing it without waiting for other news.
    QCOMPARE(spy.count(), before + 1);
    QCOMPARE(spy.last().first().toString(), kPeerTypingStatus);
}

void TestTypingStatus::stopNoticeEndsTypingAtOnce() {
    QSignalSpy spy(m_typing.get(), &KUIChatTypingStatus::editStatusChanged);
    m_typing->editStatusCheck(
        customFrom(kPeerTypingStatus, KUIChatTypingStatus::typingNoticeData(true)));
    m_typing->editStatusCheck(
        customFrom(kPeerTypingStatus, KUIChatTypingStatus::typingNoticeData(false)));
    QCOMPARE(m_typing->getC2cMessageEditStatus(kPeerTypingStatus), 0);
    QCOMPARE(spy.count(), 2);
    m_clock->advance(10000);
    QCOMPARE(spy.count(), 2);  // no stale expiry later
}

void TestTypingStatus::activePeer_data() {
    QTest::addColumn<QString>("cloudCustomData");
    QTest::addColumn<QString>("groupID");  // "-" = none
    QTest::addColumn<bool>("active");
    QTest::newRow("marker") << KUIChatTypingStatus::typingMarker() << "-" << true;
    QTest::newRow("marker with more keys")
        << R"({"messageReply":{"messageID":"m"},"messageFeature":{"version":1,"needTyping":1}})"
        << "-" << true;
    QTest::newRow("needTyping 0") << R"({"messageFeature":{"needTyping":0,"version":1}})"
                                  << "-" << false;
    QTest::newRow("needTyping as text") << R"({"messageFeature":{"needTyping":"1"}})"
                                        << "-" << false;
    QTest::newRow("needTyping as boolean") << R"({"messageFeature":{"needTyping":true}})"
                                           << "-" << false;
    QTest::newRow("feature not an object") << R"({"messageFeature":1})"
                                           << "-" << false;
    QTest::newRow("group message") << KUIChatTypingStatus::typingMarker() << "g1" << false;
    QTest::newRow("no cloud data") << ""
                                   << "-" << false;
    QTest::newRow("broken JSON") << R"({"messageFeature":)"
                                 << "-" << false;
}

void TestTypingStatus::activePeer() {
    QFETCH(QString, cloudCustomData);
    QFETCH(QString, groupID);
    QFETCH(bool, active);
    const std::optional<QString> group =
        groupID == QLatin1String("-") ? std::nullopt : std::optional<QString>(groupID);
    m_typing->checkFromUserIsActive(markedFrom(kPeerTypingStatus, cloudCustomData, group));
    QCOMPARE(m_typing->isActivePeer(kPeerTypingStatus), active);
}

void TestTypingStatus::activePeerWindowRestarts() {
    const ChatMessage marked = markedFrom(kPeerTypingStatus, KUIChatTypingStatus::typingMarker());
    m_typing->checkFromUserIsActive(marked);
    m_clock->advance(20000);
    m_typing->checkFromUserIsActive(marked);
    m_clock->advance(29999);
    QVERIFY(m_typing->isActivePeer(kPeerTypingStatus));
    m_clock->advance(1);
    QVERIFY(!m_typing->isActivePeer(kPeerTypingStatus));
}

void TestTypingStatus::clearStopsEveryTimer() {
    m_typing->checkFromUserIsActive(
        markedFrom(kPeerTypingStatus, KUIChatTypingStatus::typingMarker()));
    m_typing->setC2cMessageEditStatus(kPeerTypingStatus, 1);
    QCOMPARE(m_clock->pendingTimerCount(), 2);
    m_typing->clear();
    QCOMPARE(m_clock->pendingTimerCount(), 0);
    QVERIFY(!m_typing->isActivePeer(kPeerTypingStatus));
    QCOMPARE(m_typing->getC2cMessageEditStatus(kPeerTypingStatus), 0);
}

void TestTypingStatus::noticeBytes() {
    QCOMPARE(
        KUIChatTypingStatus::typingNoticeData(true),
        QStringLiteral(
            R"({"businessID":"user_typing_status","typingStatus":1,"userAction":14,"version":0,"actionParam":"EIMAMSG_InputStatus_Ing"})"));
    QCOMPARE(
        KUIChatTypingStatus::typingNoticeData(false),
        QStringLiteral(
            R"({"businessID":"user_typing_status","typingStatus":0,"userAction":14,"version":0,"actionParam":"EIMAMSG_InputStatus_End"})"));
    QCOMPARE(KUIChatTypingStatus::typingMarker(),
             QStringLiteral(R"({"messageFeature":{"needTyping":1,"version":1}})"));
}

LUMORA_TEST_GUILESS_MAIN(TestTypingStatus)
#include "tst_typing_status.moc"
