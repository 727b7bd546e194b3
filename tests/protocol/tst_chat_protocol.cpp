/*
 * Pins the chat wire format: the exact bytes of requests, replies and pushes, what the parsers
 * accept or refuse, the size limits, and which fields must not leave the device. Encoders and
 * parsers are checked against literal JSON and against each other in round trips. parseRequest()
 * reports an id even for a refused frame where it can; replies and pushes share
 * parseServiceFrame(), which tells them apart by their keys. Table-driven tests take their rows
 * from the matching _data slot, which Qt Test runs first.
 */
#include "protocol/chat_protocol.h"
#include "test_main.h"

#include <QTest>

using namespace ChatProtocol;

namespace {

// Builds a JSON string of x characters; char(34) is the double quote, so the result has length + 2
// bytes. The helpers below use longText(0).left(1) to get a single quote mark.
QByteArray longText(int length) {
    return QByteArray(1, char(34)) + QByteArray(length, 'x') + QByteArray(1, char(34));
}

// Keys are distinct, so none collapse on parsing: 2 members give {"k0":0,"k1":0}. 2,000 members
// come to 18,891 bytes and 40,000 to 428,891, on either side of the ordinary limit of 262,144.
QByteArray wideObjectChatProtocol(int members) {
    QByteArray text = "{";
    for (int i = 0; i < members; ++i) {
        if (i > 0) text += ',';
        text += longText(0).left(1) + "k" + QByteArray::number(i) + longText(0).left(1) + ":0";
    }
    return text + "}";
}

// Splices args in unchecked, so they must already be valid JSON. The id is fixed at 3, the value
// rows expect whenever the id could be read.
QByteArray requestFrame(const char* op, const QByteArray& args) {
    return QByteArray(R"({"id":3,"op":)") + longText(0).left(1) + op + longText(0).left(1) +
           R"(,"args":)" + args + "}";
}

// Refusal takes two forms in these rows: tooLarge for a frame over the size its op may have, and a
// plain refusal for one of ordinary size with too many members. The id is 3 only where parsing got
// far enough to deliver it.
void addRequestSizeRows() {
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<bool>("tooLarge");
    QTest::addColumn<qint64>("id");
    // 307,200 characters, over the ordinary limit of 262,144 bytes but well inside the upload
    // limit, so the op decides whether a frame with just this text passes.
    const QByteArray text = longText(300 * 1024);
    const QByteArray wide = wideObjectChatProtocol(40000);
    QTest::newRow("ordinary") << requestFrame(Op::kFindMessages, R"({"msgIDs":[]})") << true
                              << false << qint64(3);
    QTest::newRow("large upload") << requestFrame(
                                         Op::kMediaUpload,
                                         R"({"kind":"file","fileName":"a","data":)" + text + "}")
                                  << true << false << qint64(3);
    // The shape is simple, so the frame is parsed, its op turns out not to be an upload, and the
    // refusal can still name id 3.
    QTest::newRow("large other op")
        << requestFrame(Op::kSendMessage, R"({"text":)" + text + "}") << false << true << qint64(3);
    // The op is an upload, but the 40,000 extra members break the bounds on its shape, so the id
    // stays unknown even though it comes first in the text.
    QTest::newRow("large with many members")
        << requestFrame(Op::kMediaUpload, R"({"pad":)" + text + R"(,"m":)" + wide + "}") << false
        << true << kUnknownRequestId;
    // At 18,891 bytes the size is no objection; the member count alone causes the refusal, hence
    // tooLarge is false.
    QTest::newRow("many members, ordinary size")
        << requestFrame(Op::kLogin, wideObjectChatProtocol(2000)) << false << false
        << kUnknownRequestId;
    QTest::newRow("40,000 members")
        << requestFrame(Op::kLogin, wide) << false << true << kUnknownRequestId;
    QTest::newRow("beyond the upload size")
        << QByteArray(kMaxUploadFrameBytes + 1, ' ') << false << true << kUnknownRequestId;
}

}  // namespace

class TestChatProtocol : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void requestsAreCompactWithKeysInOrder() {
        // ordered_json keeps insertion order, which the byte-for-byte comparison relies on.
        ordered_json args = ordered_json::object();
        args["sdkAppID"] = 1400000001;
        args["userID"] = "u1";
        args["userSig"] = "sig";
        QCOMPARE(
            encodeRequest(7, Op::kLogin, args),
            QByteArray(
                R"({"id":7,"op":"client.login","args":{"sdkAppID":1400000001,"userID":"u1","userSig":"sig"}})"));
        // Null arguments go out as an empty object, because parseRequest() refuses args that are
        // null or absent.
        QCOMPARE(encodeRequest(8, Op::kLogout, nullptr),
                 QByteArray(R"({"id":8,"op":"client.logout","args":{}})"));
    }

    void repliesAndPushesAreCompactWithKeysInOrder() {
        // Omitted data differs by frame: a reply carries null, a push an empty object.
        QCOMPARE(encodeReply(3, ChatCode::kInvalidArgument, "参数错误"),
                 QByteArray(R"({"id":3,"code":90002,"desc":"参数错误","data":null})"));
        QCOMPARE(encodeReply(4, 0, {}, ordered_json(qint64(12))),
                 QByteArray(R"({"id":4,"code":0,"desc":"","data":12})"));
        ordered_json data = ordered_json::object();
        data["msgID"] = "m-1";
        QCOMPARE(encodePush(Event::kMessageRecalled, data),
                 QByteArray(R"({"event":"message.onMessageRecalled","data":{"msgID":"m-1"}})"));
        QCOMPARE(encodePush(Event::kKickedOffline),
                 QByteArray(R"({"event":"sdk.onKickedOffline","data":{}})"));
    }

    void requestsSurviveTheWire() {
        ChatMessage message;
        message.elemType = toInt(ElemType::kText);
        message.textElem = TextContent{"你好 😀"};
        message.random = 42;
        ordered_json args = ordered_json::object();
        writeKey(args, "message", message);
        writeKey(args, "receiver", QStringLiteral("u2"));
        writeKey(args, "priority", MessagePriority::kNormal);
        // An empty optional writes no key at all, rather than a null; the contains() check below
        // holds it to that.
        writeKey(args, "offlinePushInfo", std::optional<PushInfo>());

        // The id is 2^53 + 1; passing through a double would round it to 9007199254740992, and a
        // reply would no longer match its request.
        const RequestParseResult parsed =
            parseRequest(encodeRequest(9007199254740993LL, Op::kSendMessage, args));
        QVERIFY2(parsed.frame.has_value(), qPrintable(parsed.error));
        QCOMPARE(parsed.frame->id, 9007199254740993LL);  // beyond a double's exact range
        QCOMPARE(parsed.frame->op, QString::fromLatin1(Op::kSendMessage));
        QVERIFY(parsed.frame->args == args);  // QCOMPARE cannot print ordered_json
        QVERIFY(!parsed.frame->args.contains("offlinePushInfo"));
        QCOMPARE(readKeyOr<ChatMessage>(parsed.frame->args, "message"), message);
    }

    // The id column holds what parseRequest() must report even on refusal: the frame's own id if
    // that is a valid int64, so the sender can be answered, and kUnknownRequestId otherwise.
    void malformedRequestsAreRefusedWithTheIdWhenReadable_data() {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<qint64>("id");

        QTest::newRow("valid")
            << QByteArray(R"({"id":1,"op":"message.findMessages","args":{"msgIDs":[]}})") << true
            << qint64(1);
        QTest::newRow("extra frame keys")
            << QByteArray(R"({"v":1,"id":2,"op":"x.y","args":{},"z":null})") << true << qint64(2);
        QTest::newRow("zero id") << QByteArray(R"({"id":0,"op":"x.y","args":{}})") << true
                                 << qint64(0);
        QTest::newRow("not JSON") << QByteArray("{id:1}") << false << kUnknownRequestId;
        QTest::newRow("empty") << QByteArray() << false << kUnknownRequestId;
        QTest::newRow("array") << QByteArray(R"([1,"x.y",{}])") << false << kUnknownRequestId;
        QTest::newRow("no id") << QByteArray(R"({"op":"x.y","args":{}})") << false
                               << kUnknownRequestId;
        QTest::newRow("id as text")
            << QByteArray(R"({"id":"1","op":"x.y","args":{}})") << false << kUnknownRequestId;
        QTest::newRow("id with a fraction")
            << QByteArray(R"({"id":1.5,"op":"x.y","args":{}})") << false << kUnknownRequestId;
        // This is 2^64 - 1, which fits only an unsigned 64-bit integer; a bare cast to int64 would
        // turn it into -1.
        QTest::newRow("id beyond int64")
            << QByteArray(R"({"id":18446744073709551615,"op":"x.y","args":{}})") << false
            << kUnknownRequestId;
        QTest::newRow("no op") << QByteArray(R"({"id":5,"args":{}})") << false << qint64(5);
        QTest::newRow("op as number")
            << QByteArray(R"({"id":6,"op":1,"args":{}})") << false << qint64(6);
        QTest::newRow("empty op") << QByteArray(R"({"id":7,"op":"","args":{}})") << false
                                  << qint64(7);
        QTest::newRow("no args") << QByteArray(R"({"id":8,"op":"x.y"})") << false << qint64(8);
        QTest::newRow("args as array")
            << QByteArray(R"({"id":9,"op":"x.y","args":[]})") << false << qint64(9);
        QTest::newRow("args null")
            << QByteArray(R"({"id":10,"op":"x.y","args":null})") << false << qint64(10);
        // At 100,000 bytes this is within the ordinary size and reaches the parser, which must
        // refuse it without exhausting the stack.
        QTest::newRow("nesting bomb") << QByteArray(100000, '[') << false << kUnknownRequestId;
    }
    void malformedRequestsAreRefusedWithTheIdWhenReadable() {
        QFETCH(QByteArray, frame);
        QFETCH(bool, accepted);
        QFETCH(qint64, id);
        const RequestParseResult parsed = parseRequest(frame);
        QCOMPARE(parsed.frame.has_value(), accepted);
        QCOMPARE(parsed.id, id);
        QCOMPARE(parsed.error.isEmpty(), accepted);
    }

    // A frame with id and code is a reply, one with event is a push. desc and data may be left
    // out, but a wrong type refuses the whole frame; a null desc is still accepted.
    void serviceFramesAreRecognised_data() {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QString>("kind");  // "reply", "push" or "" (refused)

        QTest::newRow("reply") << QByteArray(R"({"id":1,"code":0,"desc":"","data":{"a":1}})")
                               << "reply";
        QTest::newRow("reply without desc or data")
            << QByteArray(R"({"id":-1,"code":90002})") << "reply";
        QTest::newRow("reply with null desc")
            << QByteArray(R"({"id":1,"code":0,"desc":null})") << "reply";
        QTest::newRow("reply without code") << QByteArray(R"({"id":1,"desc":""})") << "";
        QTest::newRow("reply code as text") << QByteArray(R"({"id":1,"code":"0"})") << "";
        // 4294967296 is 2^32; cut to 32 bits it would read as 0, the success code.
        QTest::newRow("reply code beyond int") << QByteArray(R"({"id":1,"code":4294967296})") << "";
        QTest::newRow("reply id as text") << QByteArray(R"({"id":"1","code":0})") << "";
        QTest::newRow("reply desc as number") << QByteArray(R"({"id":1,"code":0,"desc":5})") << "";
        QTest::newRow("push") << QByteArray(
                                     R"({"event":"message.onNewMessage","data":{"message":{}}})")
                              << "push";
        QTest::newRow("push without data")
            << QByteArray(R"({"event":"sdk.onKickedOffline"})") << "push";
        QTest::newRow("push data as array") << QByteArray(R"({"event":"x.y","data":[]})") << "";
        QTest::newRow("push event as number") << QByteArray(R"({"event":1,"data":{}})") << "";
        QTest::newRow("push empty event") << QByteArray(R"({"event":"","data":{}})") << "";
        QTest::newRow("neither") << QByteArray(R"({"data":{}})") << "";
        QTest::newRow("not an object") << QByteArray(R"("hello")") << "";
        // The length is given because the first byte is NUL, where a plain C string would end and
        // leave an empty frame.
        QTest::newRow("not JSON") << QByteArray("\x00\x01", 2) << "";
    }
    void serviceFramesAreRecognised() {
        QFETCH(QByteArray, frame);
        QFETCH(QString, kind);
        const auto parsed = parseServiceFrame(frame);
        // Stays null when the frame is refused; a null QString compares equal to the empty kind of
        // those rows.
        QString actual;
        if (parsed) actual = std::holds_alternative<ReplyFrame>(*parsed) ? "reply" : "push";
        QCOMPARE(actual, kind);
    }

    void repliesAndPushesSurviveTheWire() {
        GroupMemberPage page{"0", {GroupMemberInfo{.userID = "u2", .role = 300}}};
        const auto reply =
            parseServiceFrame(encodeReply(12, ChatCode::kSuccess, {}, encodeJson(page)));
        QVERIFY(reply && std::holds_alternative<ReplyFrame>(*reply));
        const ReplyFrame& r = std::get<ReplyFrame>(*reply);
        QCOMPARE(r.id, 12);
        QCOMPARE(r.code, 0);
        QCOMPARE(decodeJson<GroupMemberPage>(r.data), std::optional<GroupMemberPage>(page));

        const auto refused =
            parseServiceFrame(encodeReply(13, ChatCode::kNotSupportAtAll, "not support @all"));
        QVERIFY(refused && std::holds_alternative<ReplyFrame>(*refused));
        QCOMPARE(std::get<ReplyFrame>(*refused).code, ChatCode::kNotSupportAtAll);
        QCOMPARE(std::get<ReplyFrame>(*refused).desc, QStringLiteral("not support @all"));
        QVERIFY(std::get<ReplyFrame>(*refused).data.is_null());

        ordered_json data = ordered_json::object();
        data[Field::kServerTime] = qint64(1700000000);
        data[Field::kServerTimeMs] = qint64(1700000000123);
        const auto push = parseServiceFrame(encodePush(Event::kHello, data));
        QVERIFY(push && std::holds_alternative<PushFrame>(*push));
        QCOMPARE(std::get<PushFrame>(*push).event, QString::fromLatin1(Event::kHello));
        QVERIFY(std::get<PushFrame>(*push).data == data);
    }

    void frameSizeLimits_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<bool>("isUpload");
        QTest::addColumn<bool>("allowed");
        // The limits are inclusive: 262,144 bytes pass and one more does not.
        QTest::newRow("ordinary at the limit") << qint64(256 * 1024) << false << true;
        QTest::newRow("ordinary above") << qint64(256 * 1024 + 1) << false << false;
        // Base64 turns 3 bytes into 4: 20,971,520 / 3 * 4 is 27,962,024 in integer arithmetic, and
        // 4,096 more for the rest of the frame makes 27,966,120, under the limit of 29,360,128.
        QTest::newRow("upload of 20 MiB in Base64")
            << qint64(20 * 1024 * 1024 / 3 * 4 + 4096) << true << true;
        QTest::newRow("upload at the limit") << qint64(28 * 1024 * 1024) << true << true;
        QTest::newRow("upload above") << qint64(28 * 1024 * 1024 + 1) << true << false;
    }
    void frameSizeLimits() {
        QFETCH(qint64, bytes);
        QFETCH(bool, isUpload);
        QFETCH(bool, allowed);
        QCOMPARE(frameSizeAllowed(bytes, isUpload), allowed);
    }

    // Sizes are judged before the frame is parsed; a frame beyond the ordinary size must be an
    // upload, and is parsed under the bounds of an upload's shape.
    void requestSizesAndShapes_data() { addRequestSizeRows(); }
    void requestSizesAndShapes() {
        QFETCH(QByteArray, frame);
        QFETCH(bool, accepted);
        QFETCH(bool, tooLarge);
        QFETCH(qint64, id);
        const RequestParseResult parsed = parseRequest(frame);
        QCOMPARE(parsed.frame.has_value(), accepted);
        QCOMPARE(parsed.tooLarge, tooLarge);
        if (!accepted) QCOMPARE(parsed.id, id);
    }

    // One message has all four media elements filled, though elemType says image, so stripping
    // must go by the elements present. Local paths, local URLs and local custom data go; remote
    // URLs, uuids, sizes and cloudCustomData must stay.
    void deviceOnlyFieldsAreStripped() {
        ChatMessage m;
        m.msgID = "m-1";
        m.elemType = toInt(ElemType::kImage);
        m.cloudCustomData = R"({"messageReaction":{}})";
        m.localCustomData = R"({"translatedText":"t"})";
        m.localCustomInt = 1;
        m.imageElem =
            ImageContent{"/home/u/a.png",
                         {ImageVariant{0, "uu", "https://h/a", 10, 20, 30, QStringLiteral("/d/a")},
                          ImageVariant{2, "uu", "https://h/s", 1, 2, 3, QStringLiteral("/d/s")}}};
        m.soundElem =
            SoundContent{"/home/u/s.m4a", "https://h/s", QStringLiteral("/d/s"), "su", 9, 3};
        m.videoElem = VideoContent{.videoPath = "/home/u/v.mp4",
                                   .videoUrl = "https://h/v",
                                   .localVideoUrl = QStringLiteral("/d/v"),
                                   .snapshotPath = "/home/u/s.jpg",
                                   .snapshotUrl = "https://h/sj",
                                   .localSnapshotUrl = QStringLiteral("/d/sj"),
                                   .uuid = "vu"};
        m.fileElem =
            FileContent{"/home/u/f.pdf", "f.pdf", 5, "https://h/f", QStringLiteral("/d/f"), "fu"};

        // Starts as a full copy and loses only the device fields, so a strip that removes anything
        // more fails the comparison too. Plain strings are emptied, while optional URLs are reset
        // so that their keys vanish from the JSON.
        ChatMessage expected = m;
        expected.localCustomData.clear();
        expected.localCustomInt = 0;
        expected.imageElem->path.clear();
        expected.imageElem->imageList[0].localUrl.reset();
        expected.imageElem->imageList[1].localUrl.reset();
        expected.soundElem->path.clear();
        expected.soundElem->localUrl.reset();
        expected.videoElem->videoPath.clear();
        expected.videoElem->localVideoUrl.reset();
        expected.videoElem->snapshotPath.clear();
        expected.videoElem->localSnapshotUrl.reset();
        expected.fileElem->path.clear();
        expected.fileElem->localUrl.reset();

        ChatConversation conversation;
        conversation.lastMessage = m;
        stripDeviceOnlyFields(conversation);
        QCOMPARE(conversation.lastMessage, std::optional<ChatMessage>(expected));

        // Copies its elements from m, as the conversation did, so m itself has to be stripped
        // last.
        MessageOnlineUrl urls{m.imageElem, m.soundElem, m.videoElem, m.fileElem};
        stripDeviceOnlyFields(urls);
        QCOMPARE(urls, (MessageOnlineUrl{expected.imageElem, expected.soundElem, expected.videoElem,
                                         expected.fileElem}));

        stripDeviceOnlyFields(m);
        QCOMPARE(m, expected);
        // Searches the encoded bytes as well, since a cleared field could still be written out as
        // a key.
        const QByteArray wire = dumpCompact(encodeJson(m));
        QVERIFY(!wire.contains("localUrl"));
        QVERIFY(!wire.contains("localVideoUrl"));
        QVERIFY(!wire.contains("/home/u/"));
        QVERIFY(!wire.contains("translatedText"));
    }
};

LUMORA_TEST_GUILESS_MAIN(TestChatProtocol)
#include "tst_chat_protocol.moc"
