// The per-chat view model's decisions that need no server: which group a chat talks to, which
// refusals mean "muted", what a vote looks like, and how a history page is decrypted.

#include "test_main.h"
#include "business_logic/kui_chat_separate_view_model.h"
#include "ui/utils/message_encryption.h"

#include <QTest>

namespace {

const QString kKey = QStringLiteral("MDEyMzQ1Njc4OWFiY2RlZg==");

ChatMessage text(const QString& msgID, const QString& body) {
    ChatMessage m;
    m.msgID = msgID;
    m.elemType = toInt(ElemType::kText);
    m.textElem = TextContent{body};
    return m;
}

}  // namespace

class TestChatRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(MessageEncryption::configure(kKey)); }

    void effectiveGroupID_data();
    void effectiveGroupID();
    void refusalMeansMuted_data();
    void refusalMeansMuted();
    void voteMessage_data();
    void voteMessage();
    void pageDecryptsOnlyCipherTexts();
    void emptyPageStaysEmpty();
};

void TestChatRules::effectiveGroupID_data() {
    QTest::addColumn<bool>("hasGroupID");
    QTest::addColumn<QString>("groupID");
    QTest::addColumn<QString>("conversationID");
    QTest::addColumn<QString>("expected");
    QTest::newRow("given group ID wins")
        << true << QStringLiteral("g1") << QStringLiteral("g1@TOPIC#news") << QStringLiteral("g1");
    QTest::newRow("topic without group ID")
        << false << QString() << QStringLiteral("g1@TOPIC#news@TOPIC#x") << QStringLiteral("g1");
    QTest::newRow("empty group ID counts as none")
        << true << QString() << QStringLiteral("g2@TOPIC#t") << QStringLiteral("g2");
    QTest::newRow("plain group") << false << QString() << QStringLiteral("g3")
                                 << QStringLiteral("g3");
}

void TestChatRules::effectiveGroupID() {
    QFETCH(bool, hasGroupID);
    QFETCH(QString, groupID);
    QFETCH(QString, conversationID);
    QFETCH(QString, expected);
    QCOMPARE(KUIChatSeparateViewModel::resolveEffectiveGroupID(
                 hasGroupID ? std::optional<QString>(groupID) : std::nullopt, conversationID),
             expected);
}

void TestChatRules::refusalMeansMuted_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("desc");
    QTest::addColumn<bool>("muted");
    QTest::newRow("10017") << 10017 << QStringLiteral("x") << true;
    QTest::newRow("mute in any case") << 10004 << QStringLiteral("Member is MUTED") << true;
    QTest::newRow("forbid") << 1 << QStringLiteral("you have been forbidden to speak") << true;
    QTest::newRow("chinese") << 1 << QStringLiteral("您已被禁言") << true;
    QTest::newRow("other refusal") << 10007 << QStringLiteral("not a member") << false;
    QTest::newRow("success") << 0 << QString() << false;
}

void TestChatRules::refusalMeansMuted() {
    QFETCH(int, code);
    QFETCH(QString, desc);
    QFETCH(bool, muted);
    ChatValueResult<ChatMessage> result;
    result.code = code;
    result.desc = desc;
    QCOMPARE(KUIChatSeparateViewModel::isForbiddenToSend(result), muted);
}

void TestChatRules::voteMessage_data() {
    QTest::addColumn<QString>("data");
    QTest::addColumn<bool>("vote");
    QTest::newRow("vote") << QStringLiteral("{\"businessID\":\"group_poll\",\"title\":\"t\"}")
                          << true;
    QTest::newRow("mentions poll elsewhere")
        << QStringLiteral("{\"businessID\":\"link_card\",\"text\":\"group_poll\"}") << false;
    QTest::newRow("not JSON") << QStringLiteral("group_poll {") << false;
    QTest::newRow("JSON array") << QStringLiteral("[\"group_poll\"]") << false;
    QTest::newRow("businessID not a text")
        << QStringLiteral("{\"businessID\":1,\"x\":\"group_poll\"}") << false;
    QTest::newRow("empty") << QString() << false;
}

void TestChatRules::voteMessage() {
    QFETCH(QString, data);
    QFETCH(bool, vote);
    ChatMessage m;
    m.elemType = toInt(ElemType::kCustom);
    m.customElem = CustomContent{data, {}, {}};
    QCOMPARE(KUIChatSeparateViewModel::isVoteMessage(m), vote);
}

void TestChatRules::pageDecryptsOnlyCipherTexts() {
    const QString secret = QStringLiteral("会议改到三点 ✓");
    QList<ChatMessage> page;
    page.append(text(QStringLiteral("a"), *MessageEncryption::encrypt(secret)));
    page.append(text(QStringLiteral("b"), QStringLiteral("plain words")));
    page.append(text(QStringLiteral("c"), QString()));
    ChatMessage custom;
    custom.msgID = QStringLiteral("d");
    custom.elemType = toInt(ElemType::kCustom);
    custom.customElem = CustomContent{*MessageEncryption::encrypt(QStringLiteral("x")), {}, {}};
    page.append(custom);
    // Looks like Base64 but is no cipher text of this key.
    page.append(text(QStringLiteral("e"), QStringLiteral("AAAAAAAAAAAAAAAA")));

    const QList<ChatMessage> out =
        QCoro::waitFor(KUIChatSeparateViewModel::decryptMessageList(page));
    QCOMPARE(out.size(), page.size());
    QCOMPARE(out.at(0).textElem->text, secret);
    QCOMPARE(out.at(1), page.at(1));
    QCOMPARE(out.at(2), page.at(2));
    QCOMPARE(out.at(3), page.at(3));
    QCOMPARE(out.at(4), page.at(4));
}

void TestChatRules::emptyPageStaysEmpty() {
    QVERIFY(QCoro::waitFor(KUIChatSeparateViewModel::decryptMessageList({})).isEmpty());
}

LUMORA_TEST_GUILESS_MAIN(TestChatRules)
#include "tst_chat_rules.moc"
