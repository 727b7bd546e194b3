// Sending from an open chat, against the in-process server: alice is the kit, bob a chat client
// of his own. What bob receives is what went over the wire.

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
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Both names serve as user ids; Bob's is also the conversation id handed to the view model.
const QString kAlice = QStringLiteral("alice");
const QString kBob = QStringLiteral("bob");

}  // namespace

// Each test makes its own view model, opens it on Bob's chat and sends through it. Results are
// checked in three places: the value returned by the send, the model's message list, and what
// Bob's listener recorded. The manual clock has to be advanced for set-up steps and notices to
// come through.
class TestChatSend : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void openingLoadsThePeerOnce();
    void typedTextTravelsEncryptedWithTheTypingMarker();
    void emptyTextSendsNothing();
    void textThatCannotBeEncryptedStaysWithTheUser();
    void atMessageInOneToOneChatGoesToThePeer();
    void replyCarriesOnlyTheReplyRecord_data();
    void replyCarriesOnlyTheReplyRecord();
    void historyViewShowsNoNewSend();
    void emptyFileGivesOnlyANotice();
    void imageKeepsItsAspectRatioInMemory();
    void failedSendIsResent();
    void videoTypeFromPath_data();
    void videoTypeFromPath();

private:
    // Opens the chat with bob as the chat screen does and lets the set-up steps run.
    void openChatWithBob(KUIChatSeparateViewModel& model, QStringList* inputTexts = nullptr);

    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<ChatSession> m_session;
    // Not deleted here; init fetches it again from each new session.
    ChatClient* m_bob = nullptr;
};

void TestChatSend::init() {
    // The manual clock starts at the present time and is in place before the session is made;
    // cleanup takes the two down in reverse order.
    m_clock = std::make_unique<ManualClock>(QDateTime::currentMSecsSinceEpoch());
    m_session = std::make_unique<ChatSession>();
    QVERIFY(m_session->signIn(kAlice));
    m_bob = m_session->addPeer(kBob);
    QVERIFY(m_bob != nullptr);
    QTRY_COMPARE(serviceLocator.get<KUISelfInfoViewModel>()->selfUserID(), kAlice);
}

void TestChatSend::cleanup() {
    m_session.reset();
    m_clock.reset();
}

// The callback gets text that the model gives back to the input box. It keeps the bare pointer, so
// the list has to live as long as sends can still fail; a null pointer means the test does not
// care.
void TestChatSend::openChatWithBob(KUIChatSeparateViewModel& model, QStringList* inputTexts) {
    model.setIsTypingFeatureOn(true);
    model.initForEachConversation(ConvType::c2c, kBob, [inputTexts](const QString& text) {
        if (inputTexts) inputTexts->append(text);
    });
    // Moves the clock by exactly the set-up delay, so the delayed steps come due without real
    // waiting.
    m_clock->advance(KUIChatSeparateViewModel::kSetupDelayMs);
}

void TestChatSend::openingLoadsThePeerOnce() {
    KUIChatSeparateViewModel model;
    QSignalSpy changed(&model, &KUIChatSeparateViewModel::changed);
    openChatWithBob(model);
    QVERIFY(model.isInitialized());
    QCOMPARE(m_session->store().currentSelectedConv(), kBob);
    // The peer's profile arrives after the opening, so it is polled for; the selected conversation
    // above is set by then.
    QTRY_VERIFY(model.currentChatUserInfo().has_value());
    QCOMPARE(model.currentChatUserInfo()->userID, kBob);
    QCOMPARE(model.currentChatUserInfo()->nickName,
             std::optional<QString>(QStringLiteral("bob nick")));

    // A second set-up, even for another conversation, changes nothing.
    model.initForEachConversation(ConvType::c2c, QStringLiteral("carol"));
    // The first conversation wins while the model is initialized: "carol" is ignored, and the
    // store still lists a single conversation.
    QCOMPARE(model.conversationID(), kBob);
    QCOMPARE(m_session->store().currentConversationList().size(), 1);

    model.dispose();
    // dispose also clears the selection in the shared store, not just the model's own flag, so the
    // store no longer takes Bob's chat for the open one.
    QVERIFY(m_session->store().currentSelectedConv().isEmpty());
    QVERIFY(!model.isInitialized());
}

void TestChatSend::typedTextTravelsEncryptedWithTheTypingMarker() {
    KUIChatSeparateViewModel model;
    openChatWithBob(model);
    // Chinese characters and an emoji show that encryption and decryption keep text outside ASCII
    // whole.
    const QString typed = QStringLiteral("你好 bob 👋");
    const auto result = await(model.sendTextMessage(kBob, ConvType::c2c, typed));
    // An empty optional means that the send was refused on this side. A value is the answer to a
    // real send and can still hold an error code, so both have to be checked.
    QVERIFY(result.has_value());
    QVERIFY(result->ok());

    // On the wire: cipher text, the typing marker as the whole cloud custom data, and the push
    // record naming the chat as bob sees it.
    RecordingMessageListener& atBob = m_session->receivedBy(kBob);
    QTRY_COMPARE(atBob.messages.size(), 1);
    const ChatMessage received = atBob.messages.first();
    QVERIFY(received.textElem.has_value());
    QVERIFY(received.textElem->text != typed);
    QVERIFY(MessageEncryption::isEncrypted(received.textElem->text));
    // plainOf undoes the encryption. Together with the checks above this shows that the text
    // travelled as cipher text and can still be read.
    QCOMPARE(plainOf(received), typed);
    // The whole string is compared, so an extra field or another key order fails as well.
    QCOMPARE(received.cloudCustomData,
             QStringLiteral("{\"messageFeature\":{\"needTyping\":1,\"version\":1}}"));
    // A one-to-one message may have no group id or an empty one; both mean "no group".
    QVERIFY(!received.groupID.has_value() || received.groupID->isEmpty());

    // In the open chat: one bubble, now sent, with the text as typed.
    const QList<ChatMessage> stored = model.getOriginMessageList();
    QCOMPARE(stored.size(), 1);
    // One bubble with the id of the result shows that the bubble put up for sending and the sent
    // message are the same entry.
    QCOMPARE(stored.first().msgID, result->data->msgID);
    QCOMPARE(KUIChatGlobalModel::effectiveStatus(stored.first()),
             std::optional<int>(toInt(MessageStatus::kSendSuccess)));
    // The sender's own copy keeps the plain text, although cipher text went out.
    QCOMPARE(stored.first().textElem->text, typed);
}

void TestChatSend::emptyTextSendsNothing() {
    KUIChatSeparateViewModel model;
    openChatWithBob(model);
    // An empty text gives an empty optional and adds no bubble to the list.
    QVERIFY(!await(model.sendTextMessage(kBob, ConvType::c2c, QString())).has_value());
    QVERIFY(model.getOriginMessageList().isEmpty());
    // Blanks are text: they go as they are.
    const auto blanks = await(model.sendTextMessage(kBob, ConvType::c2c, QStringLiteral("   ")));
    QVERIFY(blanks.has_value() && blanks->ok());
    // The count of one also shows that the empty text before it never reached Bob.
    QTRY_COMPARE(m_session->receivedBy(kBob).messages.size(), 1);
    QCOMPARE(plainOf(m_session->receivedBy(kBob).messages.first()), QStringLiteral("   "));
}

void TestChatSend::textThatCannotBeEncryptedStaysWithTheUser() {
    KUIChatSeparateViewModel model;
    QStringList inputTexts;
    openChatWithBob(model, &inputTexts);
    // A malformed key leaves no key at all: nothing can be encrypted.
    QVERIFY(!MessageEncryption::configure(QStringLiteral("not a key")));
    const QString typed = QStringLiteral("secret plan");
    // The three ways of sending text (plain, with mentions, as a reply) are each tried without a
    // key, and each has to refuse.
    QVERIFY(!await(model.sendTextMessage(kBob, ConvType::c2c, typed)).has_value());
    QVERIFY(!await(model.sendTextAtMessage({kBob}, kBob, ConvType::c2c, typed)).has_value());
    ChatMessage quoted;
    quoted.msgID = QStringLiteral("m-1");
    // Sets the message to reply to, so that the reply fails for want of a key and not for want of
    // a quote.
    model.setRepliedMessage(quoted);
    QVERIFY(!await(model.sendReplyMessage({}, kBob, ConvType::c2c, typed)).has_value());
    // configure is static, so the missing key would outlast this model. The valid key is put back
    // as soon as the refused sends are done.
    QVERIFY(MessageEncryption::configure(ChatSession::kMessageKey));

    // Every refused send hands its text back once, so three attempts give three entries and the
    // user loses nothing typed.
    QCOMPARE(inputTexts, QStringList({typed, typed, typed}));
    QVERIFY(model.getOriginMessageList().isEmpty());
    // The quote stays in place after a refused reply, so the user can try again; a successful
    // reply clears it.
    QVERIFY(model.repliedMessage().has_value());
    // Notices come through once the clock has moved on; there has to be one for each refused send.
    m_clock->advance(500);
    QTRY_COMPARE(m_session->notices().size(), 3);
    // A failure notice, which the application shows (information notices it drops).
    for (const KIMCallback& notice : m_session->notices()) {
        QCOMPARE(notice.type, KIMCallbackType::API_ERROR);
        QVERIFY(!notice.errorMessage.has_value());
        QVERIFY(!notice.errorCode.has_value());
        QCOMPARE(notice.infoText,
                 std::optional<QString>(KUIChatSeparateViewModel::kEncryptFailedNotice));
    }
    // Nothing reached bob, in the clear or otherwise: the next thing he gets is a later marker.
    QVERIFY(ChatSession::sendText(m_session->kitClient(), kBob, {}, QStringLiteral("marker"), false,
                                  true));
    // If a refused text had leaked, it would have come before the marker, and either the count or
    // the text on the next line would be wrong. The marker itself arrives unencrypted.
    QTRY_COMPARE(m_session->receivedBy(kBob).messages.size(), 1);
    QCOMPARE(m_session->receivedBy(kBob).messages.first().textElem->text, QStringLiteral("marker"));
}

void TestChatSend::atMessageInOneToOneChatGoesToThePeer() {
    KUIChatSeparateViewModel model;
    openChatWithBob(model);
    const auto result =
        await(model.sendTextAtMessage({kBob}, kBob, ConvType::c2c, QStringLiteral("@bob 看这里")));
    QVERIFY(result.has_value());
    QVERIFY2(result->ok(), qPrintable(result->desc));
    QTRY_COMPARE(m_session->receivedBy(kBob).messages.size(), 1);
    const ChatMessage received = m_session->receivedBy(kBob).messages.first();
    // On Bob's side the userID names the partner of the chat, so it is Alice and not Bob.
    QCOMPARE(received.userID, std::optional<QString>(kAlice));
    QVERIFY(!received.groupID.has_value() || received.groupID->isEmpty());
    QCOMPARE(plainOf(received), QStringLiteral("@bob 看这里"));
    // No group of the peer's name was ever asked for.
    QVERIFY(!m_session->server().chat().groupInfo(kBob).has_value());
    // A message with a mention adds a single bubble, just like plain text.
    QCOMPARE(model.getOriginMessageList().size(), 1);
}

void TestChatSend::replyCarriesOnlyTheReplyRecord_data() {
    QTest::addColumn<QString>("nickName");
    QTest::addColumn<QString>("expectedSender");
    QTest::newRow("named sender") << QStringLiteral("Bobby") << QStringLiteral("Bobby");
    // An empty nick name falls back to the sender's id, so "bob" is expected in the reply record.
    QTest::newRow("sender without nick name") << QString() << kBob;
}

void TestChatSend::replyCarriesOnlyTheReplyRecord() {
    QFETCH(QString, nickName);
    QFETCH(QString, expectedSender);
    KUIChatSeparateViewModel model;
    openChatWithBob(model);

    ChatMessage quoted;
    quoted.msgID = QStringLiteral("m-42");
    // The seq is a string and the timestamp a number. The record below keeps that difference: "17"
    // is quoted and 1700000000 is not.
    quoted.seq = QStringLiteral("17");
    quoted.sender = kBob;
    quoted.nickName = nickName;
    quoted.timestamp = 1700000000;
    quoted.elemType = toInt(ElemType::kText);
    quoted.textElem = TextContent{QStringLiteral("你好")};
    model.setRepliedMessage(quoted);

    const auto result =
        await(model.sendReplyMessage({}, kBob, ConvType::c2c, QStringLiteral("收到")));
    QVERIFY(result.has_value() && result->ok());
    // The quote is used up by a successful reply; otherwise the next message would answer it too.
    QVERIFY(!model.repliedMessage().has_value());

    QTRY_COMPARE(m_session->receivedBy(kBob).messages.size(), 1);
    const ChatMessage received = m_session->receivedBy(kBob).messages.first();
    QCOMPARE(plainOf(received), QStringLiteral("收到"));
    // messageAbstract is JSON packed as a string inside the outer JSON, hence the double escaping.
    // The typing feature is on in this chat, yet the reply carries no messageFeature entry, and
    // comparing the whole string proves it.
    const QString expected =
        QStringLiteral(
            "{\"messageReply\":{\"messageID\":\"m-42\",\"messageAbstract\":"
            "\"{\\\"summary\\\":\\\"你好\\\",\\\"elemType\\\":1,\\\"msgID\\\":\\\"m-42\\\","
            "\\\"timestamp\\\":1700000000,\\\"seq\\\":\\\"17\\\"}\",\"messageSender\":\"") +
        expectedSender + QStringLiteral("\",\"messageType\":1,\"version\":1}}");
    QCOMPARE(received.cloudCustomData, expected);
}

void TestChatSend::historyViewShowsNoNewSend() {
    KUIChatSeparateViewModel model;
    openChatWithBob(model);
    // Puts the chat in the state of someone reading older messages, where the newest ones are not
    // on show.
    m_session->store().setMessageListPosition(kBob, HistoryMessagePosition::notShowLatest);

    const auto text = await(model.sendTextMessage(kBob, ConvType::c2c, QStringLiteral("later")));
    QVERIFY(text.has_value() && text->ok());
    // The text was sent, but no bubble is added, because it would stand next to old messages where
    // it does not belong.
    QVERIFY(model.getOriginMessageList().isEmpty());

    // A reply is shown and updated all the same.
    ChatMessage quoted;
    quoted.msgID = QStringLiteral("m-1");
    quoted.sender = kBob;
    quoted.elemType = toInt(ElemType::kText);
    quoted.textElem = TextContent{QStringLiteral("q")};
    model.setRepliedMessage(quoted);
    const auto reply = await(model.sendReplyMessage({}, kBob, ConvType::c2c, QStringLiteral("re")));
    QVERIFY(reply.has_value() && reply->ok());
    QCOMPARE(model.getOriginMessageList().size(), 1);
    QCOMPARE(model.getOriginMessageList().first().msgID, reply->data->msgID);
    // Both messages reach Bob, so the reading position changes what is shown here and not what is
    // sent.
    QTRY_COMPARE(m_session->receivedBy(kBob).messages.size(), 2);
}

void TestChatSend::emptyFileGivesOnlyANotice() {
    KUIChatSeparateViewModel model;
    openChatWithBob(model);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("empty.txt"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // A file of 0 bytes is refused on this side: the result is an empty optional and no bubble
    // appears.
    QVERIFY(!await(model.sendFileMessage(kBob, ConvType::c2c, path)).has_value());
    QVERIFY(model.getOriginMessageList().isEmpty());
    m_clock->advance(500);
    QTRY_COMPARE(m_session->notices().size(), 1);
    // This notice is of type INFO, unlike the API_ERROR given when a text cannot be encrypted.
    QCOMPARE(m_session->notices().first().type, KIMCallbackType::INFO);
    QCOMPARE(m_session->notices().first().infoText,
             std::optional<QString>(QStringLiteral("不支持 0KB 文件的传输")));

    // A file with content goes, under the name after the last "/".
    const QString report = dir.filePath(QStringLiteral("report.txt"));
    {
        // The inner block closes the file before the send. QFile buffers what it writes, so an
        // open file could still have 0 bytes on disk and be refused as empty.
        QFile file(report);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("quarterly numbers");
    }
    const auto sent = await(model.sendFileMessage(kBob, ConvType::c2c, report));
    QVERIFY(sent.has_value() && sent->ok());
    // A single message at Bob's also means that the empty file was not sent.
    QTRY_COMPARE(m_session->receivedBy(kBob).messages.size(), 1);
    QCOMPARE(m_session->receivedBy(kBob).messages.first().fileElem->fileName,
             QStringLiteral("report.txt"));
}

void TestChatSend::imageKeepsItsAspectRatioInMemory() {
    KUIChatSeparateViewModel model;
    openChatWithBob(model);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("wide.png"));
    // 40 by 20 pixels gives the ratio 40 / 20 = 2.0 expected below.
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::red);
    QVERIFY(image.save(path));

    // The ratio is checked on the bubble as it stood during sending, so a copy is caught from the
    // store's signal while the send is still running.
    ChatMessage shownWhileSending;
    connect(&m_session->store(), &KUIChatGlobalModel::messageListChanged, this,
            [&](const QString& key) {
                const QList<ChatMessage>* list = m_session->store().storedMessageList(key);
                // uiStatus 1 with no status yet marks a bubble still on its way. Later changes of
                // the list do not match, so the copy keeps that moment. The pointer is checked
                // because a key may have no list.
                if (list && !list->isEmpty() && list->first().uiStatus == 1 &&
                    !list->first().status.has_value()) {
                    shownWhileSending = list->first();
                }
            });
    const auto sent = await(model.sendImageMessage(kBob, ConvType::c2c, path));
    QVERIFY(sent.has_value() && sent->ok());
    QCOMPARE(LocalCustomDataModel::imageAspectRatio(shownWhileSending.localCustomData),
             std::optional<double>(2.0));
    // Kept on this device's copy only.
    QTRY_COMPARE(m_session->receivedBy(kBob).messages.size(), 1);
    // The ratio is in the local custom data, which does not travel, so Bob's copy has to be empty.
    QVERIFY(m_session->receivedBy(kBob).messages.first().localCustomData.isEmpty());
}

void TestChatSend::failedSendIsResent() {
    KUIChatSeparateViewModel model;
    openChatWithBob(model);
    // Makes just the next send fail with code 20007; the resend below meets a working server
    // again.
    m_session->server().chat().failNext(QStringLiteral("message.sendMessage"), 20007,
                                        QStringLiteral("blocked"));
    const auto failed = await(model.sendTextMessage(kBob, ConvType::c2c, QStringLiteral("again")));
    // A refusal by the server is still an answer, so the optional has a value and carries the
    // code. The bubble stays in the list, marked as failed, so that it can be sent again.
    QVERIFY(failed.has_value());
    QCOMPARE(failed->code, 20007);
    QCOMPARE(model.getOriginMessageList().size(), 1);
    // Taken as a copy, so it still describes the failed message after the resend has changed the
    // list.
    const ChatMessage bubble = model.getOriginMessageList().first();
    QCOMPARE(KUIChatGlobalModel::effectiveStatus(bubble),
             std::optional<int>(toInt(MessageStatus::kSendFail)));

    const auto resent = await(model.reSendFailMessage(kBob, bubble));
    QVERIFY(resent.has_value());
    QVERIFY2(resent->ok(), qPrintable(resent->desc));
    // The failed bubble was replaced, not duplicated.
    QCOMPARE(model.getOriginMessageList().size(), 1);
    QCOMPARE(KUIChatGlobalModel::effectiveStatus(model.getOriginMessageList().first()),
             std::optional<int>(toInt(MessageStatus::kSendSuccess)));
    // One message at Bob's shows that the failed attempt had not been delivered, so the resend
    // does not give him the text twice.
    QTRY_COMPARE(m_session->receivedBy(kBob).messages.size(), 1);
    QCOMPARE(plainOf(m_session->receivedBy(kBob).messages.first()), QStringLiteral("again"));
}

void TestChatSend::videoTypeFromPath_data() {
    QTest::addColumn<bool>("hasPath");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("type");
    // Only what follows the last dot counts: "/tmp/a.clip.mov" gives "mov" and not "clip.mov".
    QTest::newRow("extension") << true << QStringLiteral("/tmp/a.clip.mov")
                               << QStringLiteral("mov");
    // Without a dot the whole path comes back as the type; "mp4" is the fallback for an empty or
    // absent path alone.
    QTest::newRow("no dot") << true << QStringLiteral("clip") << QStringLiteral("clip");
    QTest::newRow("empty") << true << QString() << QStringLiteral("mp4");
    QTest::newRow("absent") << false << QString() << QStringLiteral("mp4");
}

void TestChatSend::videoTypeFromPath() {
    QFETCH(bool, hasPath);
    QFETCH(QString, path);
    QFETCH(QString, type);
    // The extra bool column is needed to tell an absent path from an empty one: hasPath false
    // passes nullopt, whatever the path column holds.
    QCOMPARE(KUIChatSeparateViewModel::videoTypeOf(hasPath ? std::optional<QString>(path)
                                                           : std::nullopt),
             type);
}

// The tests work on view models and the store and create no widget, so the variant without a GUI
// is enough.
LUMORA_TEST_GUILESS_MAIN(TestChatSend)
#include "tst_chat_send.moc"
