// Two people chatting: Alice's client runs in this process, Bob's in a child process of its own,
// both the whole program signed in through its login page against the local server seeded with
// the demo accounts. The functions run in order and each goes on from where the last one ended.

#include "client_driver.h"
#include "config.h"
#include "demo/demo_seed.h"
#include "peer_process.h"
#include "test_main.h"
#include "test_screenshot.h"
#include "test_server.h"
#include "ui/utils/message_encryption.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

bool isOk(const QString& reply) {
    return reply == QLatin1String("ok") || reply.startsWith(QLatin1String("ok "));
}

// The reply's words after "ok", decoded.
QStringList payloadOf(const QString& reply) {
    return ClientDriver::decode(reply.mid(3));
}

}  // namespace

// A reply that is not "ok" ends the test function with the reply as the message.
#define EXPECT_OK(expr)                                                                     \
    do {                                                                                    \
        const QString reply_ = (expr);                                                      \
        QVERIFY2(isOk(reply_), qPrintable(QString(#expr) + QStringLiteral(": ") + reply_)); \
    } while (false)

class TstTwoClients : public QObject {
    Q_OBJECT

    std::unique_ptr<TestServer> m_server;
    QTemporaryDir m_dir;
    ClientDriver m_alice;
    PeerProcess m_bob;
    lumora::server::DemoAccount m_aliceAccount;
    lumora::server::DemoAccount m_bobAccount;
    // Each one's conversation with the other.
    QString m_aliceChat;
    QString m_bobChat;
    QStringList m_textIDs;

    // The value an "ok <value>" reply carries; -1 when it is no number.
    static int number(const QString& reply) {
        bool parsed = false;
        const int value = payloadOf(reply).value(0).toInt(&parsed);
        return isOk(reply) && parsed ? value : -1;
    }

    QString bob(const QStringList& command) { return m_bob.call(command); }

    void shots(const QString& name) {
        const QString alice = testScreenshotPath(QStringLiteral("e2e-two-clients/alice-") + name);
        if (alice.isEmpty()) return;
        EXPECT_OK(m_alice.shot(alice));
        EXPECT_OK(bob({QStringLiteral("shot"),
                       testScreenshotPath(QStringLiteral("e2e-two-clients/bob-") + name)}));
    }

private slots:
    void initTestCase() {
        lumora::server::ServerConfig config = TestServer::makeConfig();
        config.demo = true;
        m_server = std::make_unique<TestServer>(config);
        m_aliceAccount = lumora::server::DemoSeed::accounts().at(0);
        m_bobAccount = lumora::server::DemoSeed::accounts().at(1);
        m_aliceChat = QStringLiteral("c2c_") + m_bobAccount.chatID;
        m_bobChat = QStringLiteral("c2c_") + m_aliceAccount.chatID;

        const QString envFile = m_dir.filePath(QStringLiteral("lumora.env"));
        QVERIFY(m_server->writeClientEnv(envFile));
        // Both processes read the same configuration; the child inherits the variable.
        qputenv(IMDemoConfig::kEnvFileVariable.toUtf8(), envFile.toUtf8());

        QString error;
        QVERIFY2(m_bob.start(&error), qPrintable(error));
        // Both sign in at the same time; this process serves Bob's requests meanwhile.
        m_bob.send({QStringLiteral("start")});
        m_bob.send({QStringLiteral("sign-in"), m_bobAccount.phone, m_bobAccount.password});
        EXPECT_OK(m_alice.start());
        EXPECT_OK(m_alice.signIn(m_aliceAccount.phone, m_aliceAccount.password));
        EXPECT_OK(m_bob.reply());
        EXPECT_OK(m_bob.reply());
    }

    void cleanupTestCase() {
        m_bob.stop();
        // The window goes while the test still runs, before the server it talks to.
        m_alice.stop();
        QCoreApplication::processEvents();
    }

    void arrivalRaisesTheUnreadCountUntilTheChatOpens() {
        const int chatBefore = number(m_alice.unread(m_aliceChat));
        const int totalBefore = number(m_alice.totalUnread());
        QVERIFY(chatBefore >= 0 && totalBefore >= chatBefore);

        EXPECT_OK(bob({QStringLiteral("send-text"), m_bobChat, QStringLiteral("在吗？")}));
        EXPECT_OK(m_alice.waitTop(m_aliceChat));
        EXPECT_OK(m_alice.waitUnread(m_aliceChat, chatBefore + 1));
        EXPECT_OK(m_alice.waitTotalUnread(totalBefore + 1));
        EXPECT_OK(bob({QStringLiteral("wait-top"), m_bobChat}));

        // Opening the chat reads it.
        EXPECT_OK(m_alice.openChat(m_aliceChat));
        EXPECT_OK(m_alice.waitMessage(m_aliceChat, QStringLiteral("text:在吗？")));
        EXPECT_OK(m_alice.waitUnread(m_aliceChat, 0));
        EXPECT_OK(m_alice.waitTotalUnread(totalBefore - chatBefore));
    }

    void textsArriveInOrder() {
        const QStringList texts = {QStringLiteral("在的"), QStringLiteral("下午三点开会"),
                                   QStringLiteral("会议室 B 2")};
        for (const QString& text : texts) {
            const QString sent = m_alice.sendText(m_aliceChat, text);
            EXPECT_OK(sent);
            m_textIDs << payloadOf(sent).value(0);
        }
        const QString seen = bob(
            {QStringLiteral("wait-message"), m_bobChat, QStringLiteral("text:") + texts.last()});
        EXPECT_OK(seen);
        // The same message on both sides.
        QCOMPARE(payloadOf(seen).value(0), m_textIDs.last());
        const QString last = bob({QStringLiteral("last"), m_bobChat, QStringLiteral("4")});
        EXPECT_OK(last);
        QCOMPARE(payloadOf(last),
                 (QStringList{QStringLiteral("text:在吗？"), QStringLiteral("text:") + texts.at(0),
                              QStringLiteral("text:") + texts.at(1),
                              QStringLiteral("text:") + texts.at(2)}));
    }

    void imageAndFileArriveAfterTheTexts() {
        const QString picture = m_dir.filePath(QStringLiteral("whiteboard.png"));
        QImage image(24, 16, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QVERIFY(image.save(picture, "PNG"));
        const QString notes = m_dir.filePath(QStringLiteral("notes.txt"));
        QFile file(notes);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("agenda: budget, hiring\n");
        file.close();

        EXPECT_OK(m_alice.sendImage(m_aliceChat, picture));
        EXPECT_OK(m_alice.sendFile(m_aliceChat, notes));
        EXPECT_OK(bob({QStringLiteral("wait-message"), m_bobChat, QStringLiteral("image:24x16")}));
        EXPECT_OK(
            bob({QStringLiteral("wait-message"), m_bobChat, QStringLiteral("file:notes.txt")}));
        const QString last = bob({QStringLiteral("last"), m_bobChat, QStringLiteral("3")});
        EXPECT_OK(last);
        QCOMPARE(payloadOf(last),
                 (QStringList{QStringLiteral("text:会议室 B 2"), QStringLiteral("image:24x16"),
                              QStringLiteral("file:notes.txt")}));
    }

    void peerRepliesWithAQuote() {
        QVERIFY(!m_textIDs.isEmpty());
        EXPECT_OK(bob(
            {QStringLiteral("reply"), m_bobChat, m_textIDs.at(1), QStringLiteral("好的，准时到")}));
        EXPECT_OK(m_alice.waitMessage(m_aliceChat, QStringLiteral("reply:好的，准时到")));
        const QString last = m_alice.lastMessages(m_aliceChat, 2);
        EXPECT_OK(last);
        QCOMPARE(payloadOf(last), (QStringList{QStringLiteral("file:notes.txt"),
                                               QStringLiteral("reply:好的，准时到")}));
        shots(QStringLiteral("01-chat"));
    }

    void recallReachesThePeer() {
        const QString sent = m_alice.sendText(m_aliceChat, QStringLiteral("发错了"));
        EXPECT_OK(sent);
        const QString msgID = payloadOf(sent).value(0);
        EXPECT_OK(bob({QStringLiteral("wait-message"), m_bobChat, QStringLiteral("text:发错了")}));
        EXPECT_OK(m_alice.recall(m_aliceChat, msgID));
        EXPECT_OK(bob({QStringLiteral("wait-recalled"), m_bobChat, msgID}));
    }

    void mergedForwardArrivesAsOneRecord() {
        QCOMPARE(m_textIDs.size(), 3);
        // Bob forwards Alice's three texts, merged, back to her.
        EXPECT_OK(bob({QStringLiteral("forward-merged"), m_bobChat,
                       m_textIDs.join(QLatin1Char(',')), m_bobChat}));
        const QString summary =
            QStringLiteral("merger:") + m_bobAccount.nickName + QStringLiteral("的聊天记录");
        EXPECT_OK(bob({QStringLiteral("wait-message"), m_bobChat, summary}));
        EXPECT_OK(m_alice.waitMessage(m_aliceChat, summary));
    }

    void customMessagesShowOnBothSides() {
        const lumora::server::DemoAccount carol = lumora::server::DemoSeed::accounts().at(2);
        const QString card = QStringLiteral(
                                 "{\"businessID\":\"user_card\",\"faceUrl\":\"\","
                                 "\"nickname\":\"%1\",\"userID\":\"%2\"}")
                                 .arg(carol.nickName, carol.chatID);
        const QString link = QStringLiteral(
            "{\"businessID\":\"text_link\",\"link\":\"https://lumora.example/docs\","
            "\"text\":\"会议纪要\"}");
        const QString cardSummary = QStringLiteral("card:") + carol.chatID;
        const QString linkSummary = QStringLiteral("link:https://lumora.example/docs");
        // Each answers what has arrived.
        EXPECT_OK(m_alice.sendCustom(m_aliceChat, card));
        EXPECT_OK(bob({QStringLiteral("wait-message"), m_bobChat, cardSummary}));
        EXPECT_OK(bob({QStringLiteral("send-custom"), m_bobChat, link}));
        EXPECT_OK(m_alice.waitMessage(m_aliceChat, linkSummary));
        for (const QString& reply :
             {m_alice.lastMessages(m_aliceChat, 2),
              bob({QStringLiteral("last"), m_bobChat, QStringLiteral("2")})}) {
            EXPECT_OK(reply);
            QCOMPARE(payloadOf(reply), (QStringList{cardSummary, linkSummary}));
        }
        // What arrives in a chat that is open is read there.
        EXPECT_OK(m_alice.waitUnread(m_aliceChat, 0));
        EXPECT_OK(bob({QStringLiteral("wait-unread"), m_bobChat, QStringLiteral("0")}));
        shots(QStringLiteral("02-custom"));
    }

    void listsAndBadgesFollowOnBothSides() {
        // Bob looks at another chat; Alice writes.
        const QString workGroup = QStringLiteral("group_demo_work");
        // Switching chats on Alice's side replaces her chat screen.
        EXPECT_OK(m_alice.openChat(workGroup));
        EXPECT_OK(m_alice.openChat(m_aliceChat));
        EXPECT_OK(bob({QStringLiteral("open"), workGroup}));
        EXPECT_OK(bob({QStringLiteral("wait-unread"), workGroup, QStringLiteral("0")}));
        EXPECT_OK(bob({QStringLiteral("wait-unread"), m_bobChat, QStringLiteral("0")}));
        const int bobTotal = number(bob({QStringLiteral("total-unread")}));
        QVERIFY(bobTotal >= 0);

        EXPECT_OK(m_alice.sendText(m_aliceChat, QStringLiteral("还在线吗？")));
        EXPECT_OK(m_alice.waitTop(m_aliceChat));
        EXPECT_OK(m_alice.waitUnread(m_aliceChat, 0));
        EXPECT_OK(bob({QStringLiteral("wait-top"), m_bobChat}));
        EXPECT_OK(bob({QStringLiteral("wait-unread"), m_bobChat, QStringLiteral("1")}));
        EXPECT_OK(bob({QStringLiteral("wait-total-unread"), QString::number(bobTotal + 1)}));
        shots(QStringLiteral("03-unread"));

        // Bob comes back to Alice's chat: read again on his side.
        EXPECT_OK(bob({QStringLiteral("open"), m_bobChat}));
        EXPECT_OK(
            bob({QStringLiteral("wait-message"), m_bobChat, QStringLiteral("text:还在线吗？")}));
        EXPECT_OK(bob({QStringLiteral("wait-unread"), m_bobChat, QStringLiteral("0")}));
        EXPECT_OK(bob({QStringLiteral("wait-total-unread"), QString::number(bobTotal)}));
        // The group Bob left for it is now below Alice's chat.
        const QString top = bob({QStringLiteral("order"), QStringLiteral("2")});
        EXPECT_OK(top);
        QCOMPARE(payloadOf(top).value(0), m_bobChat);
    }

    void palettedPictureArrivesAsItsPicture() {
        // A plain green picture saved with a 1-bit palette; the receiver first draws the small
        // variant the server made of it.
        const QString picture = m_dir.filePath(QStringLiteral("tall.png"));
        QImage image(200, 600, QImage::Format_Mono);
        image.setColorTable({qRgb(0, 128, 0), qRgb(255, 255, 255)});
        image.fill(0);
        QImageWriter writer(picture, "png");
        QVERIFY(writer.write(image));
        EXPECT_OK(m_alice.sendImage(m_aliceChat, picture));
        const QString seen =
            bob({QStringLiteral("wait-message"), m_bobChat, QStringLiteral("image:200x600")});
        EXPECT_OK(seen);
        // Most of the bubble shown is the picture's green (noise would be black and white).
        const QString green =
            bob({QStringLiteral("wait-bubble-colour"), m_bobChat, payloadOf(seen).value(0),
                 QStringLiteral("#008000"), QStringLiteral("1")});
        EXPECT_OK(green);
        const QStringList counts = payloadOf(green);
        QVERIFY2(counts.value(0).toInt() * 10 > counts.value(1).toInt() * 8, qPrintable(green));
        shots(QStringLiteral("04-paletted-picture"));
    }

    void stickerTokenDrawsAsItsPicture() {
        const QString emoji = m_alice.sendText(m_aliceChat, QStringLiteral("😂"));
        EXPECT_OK(emoji);
        const QString sticker = m_alice.sendText(m_aliceChat, QStringLiteral("😂[smile]"));
        EXPECT_OK(sticker);
        const QString emojiSeen =
            bob({QStringLiteral("wait-message"), m_bobChat, QStringLiteral("text:😂")});
        EXPECT_OK(emojiSeen);
        EXPECT_OK(
            bob({QStringLiteral("wait-message"), m_bobChat, QStringLiteral("text:😂[smile]")}));
        // The picture's yellow comes on top of the face's own.
        const QString yellow = QStringLiteral("#FFD23F");
        const QString faceAlone = bob({QStringLiteral("wait-bubble-colour"), m_bobChat,
                                       payloadOf(emoji).value(0), yellow, QStringLiteral("20")});
        EXPECT_OK(faceAlone);
        const int face = payloadOf(faceAlone).value(0).toInt();
        EXPECT_OK(bob({QStringLiteral("wait-bubble-colour"), m_bobChat, payloadOf(sticker).value(0),
                       yellow, QString::number(face + 100)}));
        shots(QStringLiteral("05-sticker"));
    }

    void searchFindsTheWordsNotTheCipherText() {
        const QString sent = m_alice.sendText(m_aliceChat, QStringLiteral("alpha bravo charlie"));
        EXPECT_OK(sent);
        EXPECT_OK(bob({QStringLiteral("wait-message"), m_bobChat,
                       QStringLiteral("text:alpha bravo charlie")}));
        // Both the sender and the receiver find it by a word of what they see.
        for (const auto& [found, conversation] :
             {std::pair{m_alice.searchMessages(QStringLiteral("bravo"), m_aliceChat), m_aliceChat},
              std::pair{bob({QStringLiteral("search"), QStringLiteral("bravo"), m_bobChat}),
                        m_bobChat}}) {
            EXPECT_OK(found);
            QCOMPARE(payloadOf(found), (QStringList{QStringLiteral("1"),
                                                    QStringLiteral("text:alpha bravo charlie")}));
        }
        // A piece of the cipher text the message travelled as finds nothing.
        const QString cipher =
            MessageEncryption::encrypt(QStringLiteral("alpha bravo charlie")).value_or(QString());
        QVERIFY(cipher.size() >= 16);
        const QString cipherHits = m_alice.searchMessages(cipher.left(12), m_aliceChat);
        EXPECT_OK(cipherHits);
        QCOMPARE(payloadOf(cipherHits), QStringList{QStringLiteral("0")});
    }

    // Both rows stop showing a recalled text: each reads the notice the chat shows.
    void recalledRowReadsAsTheNotice() {
        const QString sent = m_alice.sendText(m_aliceChat, QStringLiteral("这句不该发"));
        EXPECT_OK(sent);
        const QString msgID = payloadOf(sent).value(0);
        EXPECT_OK(
            bob({QStringLiteral("wait-message"), m_bobChat, QStringLiteral("text:这句不该发")}));
        EXPECT_OK(bob({QStringLiteral("wait-row-line"), m_bobChat, QStringLiteral("none"),
                       QStringLiteral("这句不该发")}));
        EXPECT_OK(m_alice.recall(m_aliceChat, msgID));
        EXPECT_OK(bob({QStringLiteral("wait-recalled"), m_bobChat, msgID}));
        EXPECT_OK(m_alice.waitRowLine(m_aliceChat, QStringLiteral("none"),
                                      QStringLiteral("您撤回了一条消息")));
        EXPECT_OK(bob({QStringLiteral("wait-row-line"), m_bobChat, QStringLiteral("none"),
                       m_aliceAccount.nickName + QStringLiteral("撤回了一条消息")}));
        shots(QStringLiteral("04-recalled-row"));
    }

    // Alice's row turns from the grey tick to the blue double tick when Bob reads, as her chat
    // does, with nothing else happening in the conversation.
    void rowShowsTheReadMarkOnceThePeerRead() {
        const QString workGroup = QStringLiteral("group_demo_work");
        EXPECT_OK(bob({QStringLiteral("open"), workGroup}));
        EXPECT_OK(m_alice.sendText(m_aliceChat, QStringLiteral("看到请回复")));
        EXPECT_OK(
            m_alice.waitRowLine(m_aliceChat, QStringLiteral("tick"), QStringLiteral("看到请回复")));
        EXPECT_OK(bob({QStringLiteral("wait-unread"), m_bobChat, QStringLiteral("1")}));
        const QString still = m_alice.rowLine(m_aliceChat);
        EXPECT_OK(still);
        QCOMPARE(payloadOf(still).value(0), QStringLiteral("tick"));

        EXPECT_OK(bob({QStringLiteral("open"), m_bobChat}));
        EXPECT_OK(bob({QStringLiteral("wait-unread"), m_bobChat, QStringLiteral("0")}));
        EXPECT_OK(m_alice.waitRowLine(m_aliceChat, QStringLiteral("ticks"),
                                      QStringLiteral("看到请回复")));
        shots(QStringLiteral("05-read-row"));
    }
};

LUMORA_TEST_MAIN(TstTwoClients)
#include "tst_two_clients.moc"
