// The custom message kinds that other clients write and read in exactly the same form: business
// cards, group-created notices, link and web-link cards, and call records with their texts.

#include "records/chat_enums.h"
#include "test_main.h"
#include "utils/custom_message/calling_message_data_provider.h"
#include "utils/custom_message/custom_message_classifier.h"
#include "utils/custom_message/link_message.h"

#include <QtTest>

namespace {

// The ID passed as the current user. Messages from custom() have the sender u1, so the user is not
// the sender in these tests.
const QString kMe = QStringLiteral("me");

// Builds the smallest message the readers need. Without a groupID it belongs to a one-to-one chat,
// which changes how group notices are classified.
ChatMessage custom(const QString& data, const QString& extension = {},
                   const std::optional<QString>& groupID = std::nullopt) {
    ChatMessage m;
    m.msgID = QStringLiteral("m1");
    m.elemType = static_cast<int>(ElemType::kCustom);
    m.customElem = CustomContent{data, {}, extension};
    m.groupID = groupID;
    m.sender = QStringLiteral("u1");
    return m;
}

// A call record as other clients write it: the inner record escaped in the outer data, and the
// unescaped business ID carried beside it so that readers recognise it.
QString call(int actionType, const QString& inner, const QString& extraOuter = {}) {
    QString escaped = inner;
    // Quotes alone are escaped, so inner must not contain backslashes; they would be read as
    // escapes when the outer record is parsed.
    escaped.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    // The number 1 as outer businessID marks a call envelope, and the marker member supplies the
    // unescaped sequence. Both texts go in through one arg call, so a percent sign in inner is not
    // taken for a placeholder.
    return QStringLiteral(R"({"inviteID":"i1","actionType":%1,"businessID":1,"data":"%2",)"
                          R"("marker":{"businessID":"av_call"}%3})")
        .arg(actionType)
        .arg(escaped, extraOuter);
}

}  // namespace

// The tests share no state: a row holds its whole input, and message and provider are built anew
// from it.
class TestCustomMessage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void callRecords_data();
    void callRecords();
    void hiddenCallRecordHasNoText();
    void bubbleKinds_data();
    void bubbleKinds();
    void lineTexts_data();
    void lineTexts();
    void linkReaders();
};

void TestCustomMessage::callRecords_data() {
    QTest::addColumn<QString>("data");
    QTest::addColumn<bool>("signal");
    QTest::addColumn<int>("protocol");
    QTest::addColumn<int>("media");
    QTest::addColumn<bool>("caller");
    QTest::addColumn<QString>("content");
    using P = CallProtocolType;
    using M = CallStreamMediaType;
    // Values must be streamed in the order of the addColumn calls above. Enums travel as int, and
    // callRecords casts its results the same way before comparing.
    const auto row = [](const char* name, const QString& data, bool signal, P protocol, M media,
                        bool caller, const QString& content) {
        QTest::newRow(name) << data << signal << int(protocol) << int(media) << caller << content;
    };
    const QString peerAudio = QStringLiteral(R"({"cmd":"audioCall","inviter":"u1"})");
    // The command settles the medium: audioCall gives audio although call_type is 2. The inviter
    // is u1 and not the user, so the user is the callee.
    row("invite from the peer",
        call(1,
             QStringLiteral(R"({"businessID":"av_call","call_type":2,"data":%1})").arg(peerAudio)),
        true, P::send, M::audio, false, QStringLiteral("发起通话"));
    // 65 seconds are 1 minute and 5 seconds, shown as 01:05. No inviter is named, and the user
    // then counts as the caller.
    row("hang-up of 65 s",
        call(1, QStringLiteral(R"({"businessID":"rtc_call","call_type":1,"call_end":65})")), true,
        P::hangup, M::audio, true, QStringLiteral("通话时长：01:05"));
    // 3725 seconds are 62 minutes and 5 seconds; minutes run past 59 because the text has no hour
    // part.
    row("hang-up of 3725 s reads minutes only",
        call(1, QStringLiteral(R"({"businessID":"av_call","call_end":3725})")), true, P::hangup,
        M::unknown, true, QStringLiteral("通话时长：62:05"));
    // The presence of call_end makes the record a hang-up, so a test for a non-zero value would
    // misread a call of no length.
    row("call_end 0 is a hang-up",
        call(1, QStringLiteral(R"({"businessID":"av_call","call_end":0})")), true, P::hangup,
        M::unknown, true, QStringLiteral("通话时长：00:00"));
    // Null counts as if the member were absent, so this is an invitation and not a hang-up.
    row("call_end null is a new call",
        call(1, QStringLiteral(R"({"businessID":"av_call","call_end":null})")), true, P::send,
        M::unknown, true, QStringLiteral("发起通话"));
    // Without call_end the length is taken as 0 and reads 00:00.
    row("hang-up by command only",
        call(1, QStringLiteral(R"({"businessID":"av_call","data":{"cmd":"hangup"}})")), true,
        P::hangup, M::unknown, true, QStringLiteral("通话时长：00:00"));
    // The medium is the one being left, so switchToAudio means video and overrules call_type 1,
    // which gave audio in the hang-up row.
    row("switch to audio is video",
        call(
            1,
            QStringLiteral(
                R"({"businessID":"av_call","call_type":1,"data":{"cmd":"switchToAudio","inviter":"me"}})")),
        true, P::switchToAudio, M::video, true, QStringLiteral("视频转语音"));
    // The record is still recognised as a call; what stays unknown is its protocol, and the user
    // is not counted as the caller.
    row("unknown command",
        call(1, QStringLiteral(R"({"businessID":"av_call","data":{"cmd":"x"}})")), true, P::unknown,
        M::unknown, false, QStringLiteral("未知通话"));
    row("cancel by the peer",
        call(2, QStringLiteral(R"({"businessID":"av_call","data":{"inviter":"u1"}})")), true,
        P::cancel, M::unknown, false, QStringLiteral("对方已取消"));
    // With no inviter the user counts as the caller, although the message's sender is u1. That
    // picks the shorter text without the other party.
    row("own cancel", call(2, QStringLiteral(R"({"businessID":"av_call"})")), true, P::cancel,
        M::unknown, true, QStringLiteral("已取消"));
    // Action 3 together with this command confirms a switch; the same command under action 1 above
    // asks for one.
    row("accept confirming audio",
        call(3, QStringLiteral(R"({"businessID":"av_call","data":{"cmd":"switchToAudio"}})")), true,
        P::switchToAudioConfirm, M::video, true, QStringLiteral("确认转语音"));
    row("reject", call(4, QStringLiteral(R"({"businessID":"av_call"})")), true, P::reject,
        M::unknown, true, QStringLiteral("对方已拒绝"));
    // As with call_end 0, the member's presence decides and its value is not looked at: false
    // still turns the reject into a busy line.
    row("line_busy false is still busy",
        call(4, QStringLiteral(R"({"businessID":"av_call","line_busy":false})")), true, P::lineBusy,
        M::unknown, true, QStringLiteral("对方忙线中"));
    // The callee reads a time-out as a cancelled call, so the text matches the peer's cancel while
    // the protocol stays timeout.
    row("time-out seen by the callee",
        call(5, QStringLiteral(R"({"businessID":"av_call","data":{"inviter":"u1"}})")), true,
        P::timeout, M::unknown, false, QStringLiteral("对方已取消"));
    // A number cannot equal the user's ID. This differs from a missing inviter, which makes the
    // user the caller.
    row("inviter not a text counts the user as callee",
        call(5, QStringLiteral(R"({"businessID":"av_call","data":{"inviter":7}})")), true,
        P::timeout, M::unknown, false, QStringLiteral("对方已取消"));
    // A number outside the handled actions keeps the record a call with the unknown text; it is
    // not rejected.
    row("action 0", call(0, QStringLiteral(R"({"businessID":"av_call"})")), true, P::unknown,
        M::unknown, false, QStringLiteral("未知通话"));
    // The outer marker lets the record through the first test, but the inner business ID has the
    // final say.
    row("inner business ID of another kind", call(1, QStringLiteral(R"({"businessID":"other"})")),
        false, P::unknown, M::unknown, false, QString());
    // Only escaped inside the outer text: no unescaped sequence, so no call record.
    QString escapedOnly = call(1, QStringLiteral(R"({"businessID":"av_call"})"));
    // The text must match what call() writes, character for character. If that format changes,
    // nothing is removed here and the row turns into an ordinary invitation.
    escapedOnly.replace(QStringLiteral(R"(,"marker":{"businessID":"av_call"})"), QString());
    row("inner record only escaped", escapedOnly, false, P::unknown, M::unknown, false, QString());
    // The searched sequence is present, but as the outer record's own ID, where call() writes the
    // number 1.
    row("outer business ID a text",
        QStringLiteral(R"({"businessID":"av_call","actionType":1,"data":"{}"})"), false, P::unknown,
        M::unknown, false, QString());
    row("outer record without data",
        QStringLiteral(R"({"actionType":1,"marker":{"businessID":"av_call"}})"), false, P::unknown,
        M::unknown, false, QString());
    // The sequence is found although the text breaks off, so the parse failure must end as "no
    // call" and not as an exception.
    row("broken JSON", QStringLiteral(R"({"businessID":"av_call",)"), false, P::unknown, M::unknown,
        false, QString());
    // One member of the wrong type makes the whole record invalid, even though the inner record
    // alone would do.
    row("invitee list of another type",
        call(1, QStringLiteral(R"({"businessID":"av_call"})"),
             QStringLiteral(R"(,"inviteeList":"u2")")),
        false, P::unknown, M::unknown, false, QString());
}

void TestCustomMessage::callRecords() {
    QFETCH(QString, data);
    QFETCH(bool, signal);
    QFETCH(int, protocol);
    QFETCH(int, media);
    QFETCH(bool, caller);
    QFETCH(QString, content);
    // The constructor does the whole parse, and the results are then read as plain fields.
    const CallingMessageDataProvider provider(custom(data), kMe);
    QCOMPARE(provider.isCallingSignal, signal);
    QCOMPARE(int(provider.protocolType), protocol);
    QCOMPARE(int(provider.streamMediaType), media);
    // Role and direction are compared for recognised calls only; in the other rows the caller
    // value is a filler.
    if (signal) {
        QCOMPARE(provider.participantRole == CallParticipantRole::caller, caller);
        QCOMPARE(provider.direction == CallMessageDirection::outcoming, caller);
    }
    QCOMPARE(provider.content, content);
}

void TestCustomMessage::hiddenCallRecordHasNoText() {
    ChatMessage group = custom(call(5, QStringLiteral(R"({"businessID":"av_call"})"),
                                    QStringLiteral(R"(,"groupID":"g1","inviteeList":["a","b"])")),
                               {}, QStringLiteral("g1"));
    const CallingMessageDataProvider visible(group, kMe);
    QCOMPARE(visible.participantType, CallParticipantType::group);
    // In a group a time-out names the invitees, joined by the Chinese list comma, in place of the
    // one-to-one text.
    QCOMPARE(visible.content, QStringLiteral("a、b未接听"));

    group.isExcludedFromLastMessage = true;
    // One flag is not enough: the record is hidden once it is excluded from both the last message
    // and the unread count.
    QVERIFY(!CallingMessageDataProvider(group, kMe).isHidden());
    group.isExcludedFromUnreadCount = true;
    const CallingMessageDataProvider hidden(group, kMe);
    QVERIFY(hidden.isHidden());
    QCOMPARE(hidden.content, QString());
    QCOMPARE(classifyCustomMessage(group, kMe).kind, CustomMessageKind::other);
    // The line stays empty and does not fall back to the general custom-message text, so a hidden
    // record leaves no trace in the list.
    QCOMPARE(customMessageLineText(group, group, kMe), QString());
}

void TestCustomMessage::bubbleKinds_data() {
    QTest::addColumn<QString>("data");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<bool>("inGroup");
    QTest::addColumn<int>("kind");
    using K = CustomMessageKind;
    const auto row = [](const char* name, const QString& data, const QString& extension,
                        bool inGroup, K kind) {
        QTest::newRow(name) << data << extension << inGroup << int(kind);
    };
    row("card", QStringLiteral(R"({"businessID":"user_card","nickname":"张三","userID":"u9"})"), {},
        false, K::businessCard);
    // Not a card in the bubble: it falls to the lenient link test.
    row("camel-case card is a link",
        QStringLiteral(R"({"businessID":"userCard","nickname":"x","note":"user_card"})"), {}, false,
        K::link);
    // A card needs a text nickname. The number fails that test, yet the link test accepts the
    // object, since its businessID is a text and it has no link member of a wrong type.
    row("card with a number field falls through",
        QStringLiteral(R"({"businessID":"user_card","nickname":5})"), {}, false, K::link);
    // The marker is the bare word and not JSON, so it has to be recognised without parsing.
    row("marker", QStringLiteral("group_create"), {}, false, K::groupCreatedMarker);
    row("notice in a group",
        QStringLiteral(
            R"({"businessID":"group_create","version":4,"opUser":"张三","content":"创建群组","cmd":0})"),
        {}, true, K::groupCreatedNotice);
    // The same data as in the row before: being in a group is what separates a notice from a link.
    row("notice outside a group is a link",
        QStringLiteral(
            R"({"businessID":"group_create","version":4,"opUser":"张三","content":"创建群组","cmd":0})"),
        {}, false, K::link);
    row("poll is a link", QStringLiteral(R"({"businessID":"group_poll"})"), {}, false, K::link);
    // The web link is read from the extension, and the data beside it need not be JSON.
    row("web link", QStringLiteral("plain"),
        QStringLiteral(
            "{\"title\":\"t\",\"hyperlinks_text\":{\"key\":\"k\",\"value\":\"https://a\"}}"),
        false, K::webLink);
    // A title of the wrong type rejects the web link, and with data that is no JSON either,
    // nothing but other is left.
    row("web link with a bad member", QStringLiteral("plain"), QStringLiteral(R"({"title":1})"),
        false, K::other);
    row("call", call(2, QStringLiteral(R"({"businessID":"av_call"})")), {}, false, K::call);
    row("plain text data", QStringLiteral("hello"), {}, false, K::other);
}

void TestCustomMessage::bubbleKinds() {
    QFETCH(QString, data);
    QFETCH(QString, extension);
    QFETCH(bool, inGroup);
    QFETCH(int, kind);
    // The optional is spelled out because QString and std::nullopt have no common type for the
    // conditional.
    const ChatMessage m = custom(
        data, extension, inGroup ? std::optional<QString>(QStringLiteral("g1")) : std::nullopt);
    const CustomMessageClassification result = classifyCustomMessage(m, kMe);
    QCOMPARE(int(result.kind), kind);
    // The notice text is opUser followed directly by content: 张三 and 创建群组 become 张三创建群组.
    if (result.kind == CustomMessageKind::groupCreatedNotice) {
        QCOMPARE(result.groupCreatedText, QStringLiteral("张三创建群组"));
    }
    if (result.kind == CustomMessageKind::groupCreatedMarker) {
        QCOMPARE(result.groupCreatedText, QStringLiteral("群聊创建成功！"));
    }
}

void TestCustomMessage::lineTexts_data() {
    QTest::addColumn<QString>("last");
    QTest::addColumn<bool>("hasNewest");
    QTest::addColumn<QString>("newest");
    QTest::addColumn<QString>("text");
    const QString card = QStringLiteral(R"({"businessID":"user_card","nickname":"李四"})");
    QTest::newRow("card") << card << false << QString() << QStringLiteral("[名片消息] 李四的名片");
    // The list line is laxer than the bubble: the word user_card somewhere in the data is enough,
    // though classifyCustomMessage calls such a message a link. The missing nickname leaves an
    // empty name before 的名片.
    QTest::newRow("camel-case card with the word")
        << QStringLiteral(R"({"businessID":"userCard","x":"user_card"})") << true << QString()
        << QStringLiteral("[名片消息] 的名片");
    // Without a newest message, data that is neither a card nor a call gets the general text.
    QTest::newRow("no shown history")
        << QStringLiteral("x") << false << QString() << QStringLiteral("[自定义]");
    // The last message says nothing useful, so the marker text must come from the newest one.
    QTest::newRow("marker of the newest")
        << QStringLiteral("x") << true << QStringLiteral("group_create")
        << QStringLiteral("群聊创建成功！");
    // The word suggests a card, but the data cannot be parsed, so the line falls back to the
    // general text.
    QTest::newRow("broken card in the newest")
        << QStringLiteral("x") << true << QStringLiteral("user_card {")
        << QStringLiteral("[自定义]");
    // The call is read from the last message even though a different newest one is given.
    QTest::newRow("call of the last") << call(2, QStringLiteral(R"({"businessID":"av_call"})"))
                                      << true << QStringLiteral("y") << QStringLiteral("已取消");
    QTest::newRow("link has no line") << QStringLiteral("{\"link\":\"https://a\",\"text\":\"t\"}")
                                      << true << QStringLiteral("z") << QStringLiteral("[自定义]");
}

void TestCustomMessage::lineTexts() {
    QFETCH(QString, last);
    QFETCH(bool, hasNewest);
    QFETCH(QString, newest);
    QFETCH(QString, text);
    const ChatMessage lastMessage = custom(last);
    // Three cases: no newest message, an empty string meaning that the last message is also the
    // newest, and a separate message of its own.
    const std::optional<ChatMessage> newestMessage =
        hasNewest ? std::optional<ChatMessage>(newest.isEmpty() ? lastMessage : custom(newest))
                  : std::nullopt;
    QCOMPARE(customMessageLineText(lastMessage, newestMessage, kMe), text);
}

void TestCustomMessage::linkReaders() {
    const auto link =
        getLinkMessage(CustomContent{"{\"link\":\"https://a.example\",\"text\":\"看看\"}", {}, {}});
    // A failing QVERIFY leaves the function, so the reads through the pointer-like result below
    // are not reached without a value.
    QVERIFY(link);
    QCOMPARE(link->link, QStringLiteral("https://a.example"));
    QCOMPARE(link->text, QStringLiteral("看看"));
    QVERIFY(!getLinkMessage(std::nullopt));
    QVERIFY(!getLinkMessage(CustomContent{R"({"link":3})", {}, {}}));
    // Here businessID is a number, while the poll row above passes as a link with a text one; the
    // link reader checks the type of that member too.
    QVERIFY(!getLinkMessage(CustomContent{R"({"businessID":1})", {}, {}}));
    // The array holds the word link, but the reader needs an object.
    QVERIFY(!getLinkMessage(CustomContent{R"(["link"])", {}, {}}));

    const auto web =
        getWebLinkMessage(CustomContent{{},
                                        {},
                                        "{\"title\":\"标题\",\"description\":\"说明\",\"hyperlinks_"
                                        "text\":{\"key\":\"打开\",\"value\":\"https://b\"}}"});
    QVERIFY(web);
    QCOMPARE(web->title, QStringLiteral("标题"));
    QCOMPARE(web->description, QStringLiteral("说明"));
    // hyperlinksText stays a JSON object, so its members are fetched by name and converted from
    // std::string.
    QCOMPARE(QString::fromStdString(web->hyperlinksText->at("value").get<std::string>()),
             QStringLiteral("https://b"));
    QVERIFY(!getWebLinkMessage(CustomContent{R"({"title":"t"})", {}, {}}));  // data is not read
    // hyperlinks_text has to be an object; a plain string makes the whole card invalid.
    QVERIFY(!getWebLinkMessage(CustomContent{{}, {}, R"({"hyperlinks_text":"k"})"}));
}

LUMORA_TEST_MAIN(TestCustomMessage)
#include "tst_custom_message.moc"
