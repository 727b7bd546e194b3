/*
 * Checks, through Qt Test, that record structs and their JSON form agree, using both sides written
 * out by hand. JSON text goes through parseJson and decodeJson into a record, and encodeJson and
 * dumpCompact turn it back into bytes that are compared with the expected ones. The sample
 * constants and the functions beside them form pairs, and larger samples are built from smaller
 * ones. Table rows carry type-erased functions, so one test slot can serve many record types.
 * Later tests cover the insertion-ordered map, the parser's limits and its handling of repeated
 * keys, direct nlohmann conversions and the result helpers.
 */
#include "protocol/records_json.h"
#include "records/chat_records.h"
#include "test_main.h"

#include <QHash>
#include <QStringDecoder>
#include <QTest>

#include <algorithm>
#include <functional>

// A check of one record kind: empty when the JSON text and the record agree in both directions.
using RecordCheck = std::function<QString(const QByteArray&)>;
// Decodes a JSON text as one record kind and writes it back; nullopt when decoding refused it.
using Recode = std::function<std::optional<QByteArray>(const QByteArray&, QString*)>;
// QTest stores column values through Qt's meta-type system, so both function types are declared to
// it here, ahead of the addColumn and QFETCH calls that name them.
Q_DECLARE_METATYPE(RecordCheck)
Q_DECLARE_METATYPE(Recode)

// Declared ahead of the sample data: moc misreads raw strings that contain \".
class TestRecordsJson : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs the private slots in the order they are declared. A slot whose name ends in
    // _data is not run as a test: it fills the table for the slot of the same name without the
    // suffix, which then runs once per row. Renaming one of a pair therefore means renaming the
    // other.
    void everyRecordKindRoundTrips_data();
    void everyRecordKindRoundTrips();
    void absentAndEmptyOptionalsStayApart_data();
    void absentAndEmptyOptionalsStayApart();
    void absentAndEmptyDecodeToDifferentValues();
    void opaqueTextsSurviveByteForByte_data();
    void opaqueTextsSurviveByteForByte();
    void escapedWireTextsDecodeOnce_data();
    void escapedWireTextsDecodeOnce();
    void wrongTypesAreRefused_data();
    void wrongTypesAreRefused();
    void boundaryValuesAreAccepted_data();
    void boundaryValuesAreAccepted();
    void unknownKeysAreIgnored_data();
    void unknownKeysAreIgnored();
    void missingOrNullKeysGiveDefaults_data();
    void missingOrNullKeysGiveDefaults();
    void membersInAnyOrderDecodeAlike_data();
    void membersInAnyOrderDecodeAlike();
    void decodingReplacesEarlierContent();
    void orderedMapKeepsInsertionOrder();
    void orderedMapEqualityIsOrderSensitive();
    void orderedMapOrderSurvivesJson_data();
    void orderedMapOrderSurvivesJson();
    void orderedMapWithOtherKeysUsesPairs();
    void nlohmannConversionsUseTheCodec();
    void keyHelpersFollowTheSameRules();
    void otherIntegerTypesAreRangeChecked();
    void parseJsonRefusesBadInput_data();
    void parseJsonRefusesBadInput();
    void parseJsonAcceptsValidInput_data();
    void parseJsonAcceptsValidInput();
    void parseJsonHoldsToLimits_data();
    void parseJsonHoldsToLimits();
    void parseJsonKeepsMemberOrder_data();
    void parseJsonKeepsMemberOrder();
    void parseJsonMergesRepeatedKeys_data();
    void parseJsonMergesRepeatedKeys();
    void dumpCompactWritesRawUtf8WithoutBlanks();
    void resultHelpers_data();
    void resultHelpers();
};

namespace {

// Takes the literal's length from the compiler, so an embedded NUL would not cut the text short.
// It also makes the first operand of a + chain a QByteArray, which lets plain literals follow; two
// bare literals cannot be added in C++.
QByteArray operator""_b(const char* text, std::size_t size) {
    return QByteArray(text, static_cast<qsizetype>(size));
}

// Builds the two-way check for one record. The expected value is captured by copy because the
// check sits in the data table and runs after the _data slot has returned. T is deduced from the
// argument, so a row names its record type just once, by the value it passes.
template <class T>
RecordCheck expect(T expected) {
    return [expected](const QByteArray& json) -> QString {
        // A text that does not parse is reported separately, so that a typing mistake in a row is
        // not taken for a refusal by the decoder.
        const std::optional<ordered_json> parsed = parseJson(json);
        if (!parsed) return QStringLiteral("the test's JSON does not parse");
        QString error;
        const std::optional<T> decoded = decodeJson<T>(*parsed, &error);
        if (!decoded) return QStringLiteral("decoding refused: ") + error;
        // The message shows the decoded record written back as JSON, so the differing field can be
        // found by comparing it with the row's text.
        if (!(*decoded == expected)) {
            return QStringLiteral("decoded record differs; it writes back as\n") +
                   QString::fromUtf8(dumpCompact(encodeJson(*decoded)));
        }
        // Encodes the expected record and not the decoded one, so the writer is tested by itself
        // and a reading error cannot cancel a matching writing error. The comparison is by bytes:
        // key order, missing blanks and unescaped non-ASCII text all have to match the sample.
        const QByteArray encoded = dumpCompact(encodeJson(expected));
        if (encoded != json) {
            return QStringLiteral("written as\n%1\nexpected\n%2")
                .arg(QString::fromUtf8(encoded), QString::fromUtf8(json));
        }
        return {};
    };
}

// Decodes and re-encodes without needing an expected record, for rows that compare texts or expect
// a refusal. The output shows what the decoder filled in: an empty object read as GroupInfo comes
// back as {"groupID":"","groupType":"","owner":""}. The error pointer is written through without a
// check, so callers must pass a real string.
template <class T>
Recode recodeAs() {
    return [](const QByteArray& json, QString* error) -> std::optional<QByteArray> {
        const std::optional<ordered_json> parsed = parseJson(json);
        // This message stays apart from the decoder's own, so a row that expects a member to be
        // named also fails when its input was not JSON at all.
        if (!parsed) {
            *error = QStringLiteral("not JSON");
            return std::nullopt;
        }
        const std::optional<T> decoded = decodeJson<T>(*parsed, error);
        if (!decoded) return std::nullopt;
        return dumpCompact(encodeJson(*decoded));
    };
}

// ---- fully populated records and their JSON, composed the same way --------------------------

const QByteArray kPushInfoJson =
    R"j({"title":"标题","desc":"图片消息","ext":"{\"conversationID\": \"c2c_u1\"}","disablePush":true,"iosSound":"a.caf","iosIgnoreBadge":true,"androidSound":"b.mp3","vendorChannelID":"ch","vendorClassification":1})j"_b;
// Designated initialisers must follow the declaration order of the struct, and the constant above
// must list its keys in the order the encoder writes them. A new field that is written by default
// needs an entry in both, or the PushInfo row fails, and with it the rows that embed this sample.
PushInfo pushInfo() {
    return PushInfo{.title = "标题",
                    .desc = "图片消息",
                    .ext = R"({"conversationID": "c2c_u1"})",
                    .disablePush = true,
                    .iosSound = "a.caf",
                    .iosIgnoreBadge = true,
                    .androidSound = "b.mp3",
                    .vendorChannelID = "ch",
                    .vendorClassification = 1};
}

const QByteArray kTextJson = R"j({"text":"hi"})j"_b;
const QByteArray kCustomJson =
    R"j({"data":"{\"businessID\":\"link_card\"}","desc":"说明","extension":"ext"})j"_b;
// The data text is itself JSON but is held as a plain string. That is why its quotes appear as \"
// in the constant above and bare here.
CustomContent customContent() {
    return CustomContent{
        .data = R"({"businessID":"link_card"})", .desc = "说明", .extension = "ext"};
}
const QByteArray kFaceJson = R"j({"index":3,"data":"4352/1"})j"_b;

const QByteArray kImageVariantJson =
    R"j({"type":1,"uuid":"img-1","url":"https://h/m/1/a.png","width":720,"height":480,"size":12345,"localUrl":"/data/a.png"})j"_b;
ImageVariant imageVariant() {
    return ImageVariant{.type = 1,
                        .uuid = "img-1",
                        .url = "https://h/m/1/a.png",
                        .width = 720,
                        .height = 480,
                        .size = 12345,
                        .localUrl = QStringLiteral("/data/a.png")};
}
// Built from kImageVariantJson, which must be defined earlier: globals in one source file are
// initialised from top to bottom, and an earlier use would see a constant that has not been filled
// yet.
const QByteArray kImageJson =
    R"j({"path":"/home/a.png","imageList":[)j"_b + kImageVariantJson + "]}";
ImageContent imageContent() {
    return ImageContent{.path = "/home/a.png", .imageList = {imageVariant()}};
}

const QByteArray kSoundJson =
    R"j({"path":"/s.m4a","url":"https://h/s","localUrl":"/d/s.m4a","uuid":"snd","dataSize":2048,"duration":7})j"_b;
SoundContent soundContent() {
    return SoundContent{.path = "/s.m4a",
                        .url = "https://h/s",
                        .localUrl = QStringLiteral("/d/s.m4a"),
                        .uuid = "snd",
                        .dataSize = 2048,
                        .duration = 7};
}

const QByteArray kVideoJson =
    R"j({"videoPath":"/v.mp4","videoUrl":"https://h/v","localVideoUrl":"/d/v.mp4","videoType":"mp4","videoSize":99999,"duration":12,"snapshotPath":"/s.jpg","snapshotUrl":"https://h/s.jpg","localSnapshotUrl":"/d/s.jpg","snapshotWidth":320,"snapshotHeight":240,"snapshotSize":777,"uuid":"vid"})j"_b;
VideoContent videoContent() {
    return VideoContent{.videoPath = "/v.mp4",
                        .videoUrl = "https://h/v",
                        .localVideoUrl = QStringLiteral("/d/v.mp4"),
                        .videoType = "mp4",
                        .videoSize = 99999,
                        .duration = 12,
                        .snapshotPath = "/s.jpg",
                        .snapshotUrl = "https://h/s.jpg",
                        .localSnapshotUrl = QStringLiteral("/d/s.jpg"),
                        .snapshotWidth = 320,
                        .snapshotHeight = 240,
                        .snapshotSize = 777,
                        .uuid = "vid"};
}

// A size beyond 32 bits shows that int64 fields keep their width.
const QByteArray kFileJson =
    R"j({"path":"/f.pdf","fileName":"报告.pdf","fileSize":5000000000,"url":"https://h/f","localUrl":"/d/f.pdf","uuid":"file"})j"_b;
// Cut to 32 bits, 5000000000 would become 705032704 (5000000000 - 4294967296), so a narrowing
// anywhere on the way shows as a different number and not as a small rounding error.
FileContent fileContent() {
    return FileContent{.path = "/f.pdf",
                       .fileName = "报告.pdf",
                       .fileSize = 5000000000LL,
                       .url = "https://h/f",
                       .localUrl = QStringLiteral("/d/f.pdf"),
                       .uuid = "file"};
}

// Both coordinates are exact in binary (243/2 and 125/4), so comparing the doubles with == and
// comparing their decimal text are both reliable.
const QByteArray kLocationJson = R"j({"desc":"上海","longitude":121.5,"latitude":31.25})j"_b;
const QByteArray kMergerJson =
    R"j({"title":"群聊的聊天记录","abstractList":["a: 你好","b: [图片]"],"compatibleText":"该版本不支持此消息"})j"_b;
MergerContent mergerContent() {
    return MergerContent{.title = "群聊的聊天记录",
                         .abstractList = {"a: 你好", "b: [图片]"},
                         .compatibleText = "该版本不支持此消息"};
}

const QByteArray kGroupChangeJson = R"j({"type":8,"value":"v","boolValue":true})j"_b;
GroupChangeInfo groupChange() {
    return GroupChangeInfo{.type = 8, .value = QStringLiteral("v"), .boolValue = true};
}
const QByteArray kMemberChangeJson = R"j({"userID":"u2","muteTime":600})j"_b;

const QByteArray kMemberJson =
    R"j({"userID":"u2","nickName":"Bob","nameCard":"卡","friendRemark":"老王","faceUrl":"https://h/f.png","role":300,"muteUntil":1700000600,"joinTime":1700000000,"onlineDevices":["desktop","phone"]})j"_b;
GroupMemberInfo member() {
    return GroupMemberInfo{.userID = "u2",
                           .nickName = QStringLiteral("Bob"),
                           .nameCard = QStringLiteral("卡"),
                           .friendRemark = QStringLiteral("老王"),
                           .faceUrl = QStringLiteral("https://h/f.png"),
                           .role = 300,
                           .muteUntil = 1700000600LL,
                           .joinTime = 1700000000LL,
                           .onlineDevices = {"desktop", "phone"}};
}

// The same member text serves as the single opMember and as a list entry, so one sample covers a
// nested record on its own and inside a list. The constants used here have to stay defined above
// this one.
const QByteArray kTipsJson =
    R"j({"groupID":"g1","type":8,"opMember":)j"_b + kMemberJson + R"j(,"memberList":[)j" +
    kMemberJson + R"j(],"groupChangeInfoList":[)j" + kGroupChangeJson +
    R"j(],"memberChangeInfoList":[)j" + kMemberChangeJson + R"j(],"memberCount":3})j";
// GroupMemberChangeInfo is filled by position, user first and mute time second. Reordering its
// fields would need a change here and in the other places that use the short form.
GroupTipsContent tipsContent() {
    return GroupTipsContent{.groupID = "g1",
                            .type = 8,
                            .opMember = member(),
                            .memberList = {member()},
                            .groupChangeInfoList = {groupChange()},
                            .memberChangeInfoList = {GroupMemberChangeInfo{"u2", 600}},
                            .memberCount = 3};
}

// The type number is 1, yet the text, custom, image and all the other element members are present.
// The encoder has to write each element that is set and must not pick one by elemType.
// Conversation, page and search samples embed this text, so a change here reaches their rows too.
const QByteArray kMessageJson =
    R"j({"msgID":"m-1","id":"c-1","seq":"17","random":123456789,"timestamp":1700000000,"status":2,"uiStatus":1,"isSelf":true,"sender":"u1","userID":"u2","groupID":"g1","nickName":"Alice","faceUrl":"https://h/a.png","friendRemark":"小A","nameCard":"A卡","elemType":1,"textElem":)j"_b +
    kTextJson + R"j(,"customElem":)j" + kCustomJson + R"j(,"imageElem":)j" + kImageJson +
    R"j(,"soundElem":)j" + kSoundJson + R"j(,"videoElem":)j" + kVideoJson + R"j(,"fileElem":)j" +
    kFileJson + R"j(,"locationElem":)j" + kLocationJson + R"j(,"faceElem":)j" + kFaceJson +
    R"j(,"groupTipsElem":)j" + kTipsJson + R"j(,"mergerElem":)j" + kMergerJson +
    R"j(,"groupAtUserList":["@ALL","u3"],"cloudCustomData":"{\"messageFeature\":{\"needTyping\":1,\"version\":1}}","localCustomData":"{\"url\":null}","localCustomInt":1,"needReadReceipt":true,"isRead":true,"isPeerRead":false,"priority":1,"isExcludedFromUnreadCount":true,"isExcludedFromLastMessage":true,"offlinePushInfo":)j" +
    kPushInfoJson + "}";
// Returns a fresh record on each call, so a test may change its copy without affecting others.
// Together with the text above it fixes two mappings: kAtAllUserIDValue is written as "@ALL", and
// MessagePriority::kHigh as the number 1. The seq is text while the timestamp is a number.
ChatMessage message() {
    return ChatMessage{.msgID = "m-1",
                       .id = QStringLiteral("c-1"),
                       .seq = "17",
                       .random = 123456789,
                       .timestamp = 1700000000LL,
                       .status = 2,
                       .uiStatus = 1,
                       .isSelf = true,
                       .sender = "u1",
                       .userID = QStringLiteral("u2"),
                       .groupID = QStringLiteral("g1"),
                       .nickName = QStringLiteral("Alice"),
                       .faceUrl = QStringLiteral("https://h/a.png"),
                       .friendRemark = QStringLiteral("小A"),
                       .nameCard = QStringLiteral("A卡"),
                       .elemType = 1,
                       .textElem = TextContent{"hi"},
                       .customElem = customContent(),
                       .imageElem = imageContent(),
                       .soundElem = soundContent(),
                       .videoElem = videoContent(),
                       .fileElem = fileContent(),
                       .locationElem = LocationContent{"上海", 121.5, 31.25},
                       .faceElem = FaceContent{3, "4352/1"},
                       .groupTipsElem = tipsContent(),
                       .mergerElem = mergerContent(),
                       .groupAtUserList = {kAtAllUserIDValue, "u3"},
                       .cloudCustomData = R"({"messageFeature":{"needTyping":1,"version":1}})",
                       .localCustomData = R"({"url":null})",
                       .localCustomInt = 1,
                       .needReadReceipt = true,
                       .isRead = true,
                       .isPeerRead = false,
                       .priority = MessagePriority::kHigh,
                       .isExcludedFromUnreadCount = true,
                       .isExcludedFromLastMessage = true,
                       .offlinePushInfo = pushInfo()};
}

const QByteArray kConversationJson =
    R"j({"conversationID":"group_g1","type":2,"userID":"","groupID":"g1","showName":"群","faceUrl":"https://h/g.png","groupType":"Work","unreadCount":4,"recvOpt":2,"isPinned":true,"orderKey":1700000000123,"lastMessage":)j"_b +
    kMessageJson +
    R"j(,"draftText":"草稿","draftTimestamp":1700000001,"groupAtInfoList":[{"seq":"5","atType":3}]})j";
// The user ID is an optional holding a null QString. That counts as present, so it is written as
// "" and not left out. Reading gives an empty string, which compares equal because Qt treats null
// and empty QStrings as equal under ==.
ChatConversation conversation() {
    return ChatConversation{.conversationID = "group_g1",
                            .type = 2,
                            .userID = QString(),
                            .groupID = QStringLiteral("g1"),
                            .showName = "群",
                            .faceUrl = "https://h/g.png",
                            .groupType = QStringLiteral("Work"),
                            .unreadCount = 4,
                            .recvOpt = 2,
                            .isPinned = true,
                            .orderKey = 1700000000123LL,
                            .lastMessage = message(),
                            .draftText = QStringLiteral("草稿"),
                            .draftTimestamp = 1700000001LL,
                            .groupAtInfoList = {GroupAtInfo{"5", 3}}};
}

const QByteArray kUserJson =
    R"j({"userID":"u1","nickName":"Alice","faceUrl":"https://h/a.png","selfSignature":"","gender":2,"birthday":19900101,"allowType":1,"role":0,"level":5,"customInfo":{"zeta":"1","alpha":"2"}})j"_b;
// The custom entries are in the order zeta, alpha on purpose: a map that sorts its keys would
// write alpha first and fail the byte comparison. The signature and the role of 0 are present
// values, so both must appear in the text.
UserInfo user() {
    return UserInfo{.userID = "u1",
                    .nickName = QStringLiteral("Alice"),
                    .faceUrl = QStringLiteral("https://h/a.png"),
                    .selfSignature = QString(),
                    .gender = 2,
                    .birthday = 19900101,
                    .allowType = 1,
                    .role = 0,
                    .level = 5,
                    .customInfo = OrderedMap<QString, QString>{{"zeta", "1"}, {"alpha", "2"}}};
}

const QByteArray kFriendJson =
    R"j({"userID":"u2","friendRemark":"老王","friendGroups":["我的朋友"],"userProfile":)j"_b +
    kUserJson + "}";
// Nests the full user sample, so the optional and ordered fields of UserInfo are also exercised
// one level further down.
FriendInfo friendInfo() {
    return FriendInfo{.userID = "u2",
                      .friendRemark = "老王",
                      .friendGroups = {"我的朋友"},
                      .userProfile = user()};
}

const QByteArray kFriendApplicationJson =
    R"j({"userID":"u3","nickName":"Carol","faceUrl":"https://h/c.png","addTime":1700000002,"addSource":"search","addWording":"你好","type":1})j"_b;
FriendApplication friendApplication() {
    return FriendApplication{.userID = "u3",
                             .nickName = "Carol",
                             .faceUrl = "https://h/c.png",
                             .addTime = 1700000002,
                             .addSource = "search",
                             .addWording = "你好",
                             .type = 1};
}

const QByteArray kGroupJson =
    R"j({"groupID":"g1","groupType":"Public","groupName":"群名","notification":"公告","introduction":"介绍","faceUrl":"https://h/g.png","owner":"u1","memberCount":3,"groupAddOpt":2,"isAllMuted":false,"createTime":1690000000,"role":400,"recvOpt":0,"joinTime":1690000001})j"_b;
// The false in isAllMuted and the 0 in recvOpt belong to optional fields. They must be written
// because they are set; a writer that skipped values equal to false or zero would drop both keys
// and fail here.
GroupInfo group() {
    return GroupInfo{.groupID = "g1",
                     .groupType = "Public",
                     .groupName = QStringLiteral("群名"),
                     .notification = QStringLiteral("公告"),
                     .introduction = QStringLiteral("介绍"),
                     .faceUrl = QStringLiteral("https://h/g.png"),
                     .owner = "u1",
                     .memberCount = 3,
                     .groupAddOpt = 2,
                     .isAllMuted = false,
                     .createTime = 1690000000LL,
                     .role = 400,
                     .recvOpt = 0,
                     .joinTime = 1690000001LL};
}

const QByteArray kGroupApplicationJson =
    R"j({"groupID":"g1","fromUser":"u3","fromUserNickName":"Carol","fromUserFaceUrl":"https://h/c.png","toUser":"u1","addTime":1700000003,"requestMsg":"Hi","handledMsg":"ok","type":0,"handleStatus":1,"handleResult":1})j"_b;
GroupApplication groupApplication() {
    return GroupApplication{.groupID = "g1",
                            .fromUser = "u3",
                            .fromUserNickName = "Carol",
                            .fromUserFaceUrl = "https://h/c.png",
                            .toUser = "u1",
                            .addTime = 1700000003,
                            .requestMsg = "Hi",
                            .handledMsg = "ok",
                            .type = 0,
                            .handleStatus = 1,
                            .handleResult = 1};
}

const QByteArray kTopicJson = R"j({"topicID":"g1@TOPIC#t","topicName":"t","draftText":"稿"})j"_b;
TopicInfo topic() {
    return TopicInfo{.topicID = "g1@TOPIC#t",
                     .topicName = QStringLiteral("t"),
                     .draftText = QStringLiteral("稿")};
}

const QByteArray kSearchItemJson =
    R"j({"conversationID":"c2c_u2","messageCount":1,"messageList":[)j"_b + kMessageJson + "]}";

// A value of any JSON type for the opaque text fields; each must come back as the same bytes.
ChatMessage withOpaqueTexts(const QString& text) {
    // Seven text fields receive the same text. They are the ones opaqueTexts() reads back, so a
    // field added here should be added there as well, or it is sent but not compared.
    ChatMessage m;
    m.elemType = toInt(ElemType::kCustom);
    m.textElem = TextContent{text};
    m.customElem = CustomContent{text, text, text};
    m.faceElem = FaceContent{1, text};
    m.cloudCustomData = text;
    m.localCustomData = text;
    return m;
}

// A missing element yields a visible marker in place of a read through an empty optional. The
// marker matters for the row with the empty text: an empty QString would match it and hide the
// loss. For the custom element the marker on data is enough, so desc and extension may fall back
// to an empty string.
QList<QString> opaqueTexts(const ChatMessage& m) {
    return {m.textElem ? m.textElem->text : QStringLiteral("<no textElem>"),
            m.customElem ? m.customElem->data : QStringLiteral("<no customElem>"),
            m.customElem ? m.customElem->desc : QString(),
            m.customElem ? m.customElem->extension : QString(),
            m.faceElem ? m.faceElem->data : QStringLiteral("<no faceElem>"),
            m.cloudCustomData,
            m.localCustomData};
}

// The depth counts the innermost empty array too: nested(3) is [[[]]]. Limit tests rely on this to
// land exactly on a limit and one past it.
QByteArray nested(int depth) {
    return QByteArray(depth, '[') + QByteArray(depth, ']');
}

// {"k0":0,"k1":1,...}; `repeatFirst` appends "k0" once more with the value -1.
QByteArray wideObject(int members, bool repeatFirst = false) {
    // For example, wideObject(2) gives {"k0":0,"k1":1} and wideObject(2, true) gives
    // {"k0":0,"k1":1,"k0":-1}. With repeatFirst there must be at least one member, because the
    // appended text starts with a comma.
    QByteArray text = "{";
    for (int i = 0; i < members; ++i) {
        if (i > 0) text += ',';
        text += "\"k" + QByteArray::number(i) + "\":" + QByteArray::number(i);
    }
    if (repeatFirst) text += R"(,"k0":-1)";
    return text + '}';
}

}  // namespace

// Each row pairs a JSON text with a check made from the same content as a struct. Short records
// are filled by position, so their field order is part of what these rows depend on. A new record
// type is covered by adding one row.
void TestRecordsJson::everyRecordKindRoundTrips_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<RecordCheck>("check");

    QTest::newRow("PushInfo") << kPushInfoJson << expect(pushInfo());
    QTest::newRow("TextContent") << kTextJson << expect(TextContent{"hi"});
    QTest::newRow("CustomContent") << kCustomJson << expect(customContent());
    QTest::newRow("FaceContent") << kFaceJson << expect(FaceContent{3, "4352/1"});
    QTest::newRow("ImageVariant") << kImageVariantJson << expect(imageVariant());
    QTest::newRow("ImageContent") << kImageJson << expect(imageContent());
    QTest::newRow("SoundContent") << kSoundJson << expect(soundContent());
    QTest::newRow("VideoContent") << kVideoJson << expect(videoContent());
    QTest::newRow("FileContent") << kFileJson << expect(fileContent());
    QTest::newRow("LocationContent")
        << kLocationJson << expect(LocationContent{"上海", 121.5, 31.25});
    QTest::newRow("MergerContent") << kMergerJson << expect(mergerContent());
    QTest::newRow("GroupChangeInfo") << kGroupChangeJson << expect(groupChange());
    QTest::newRow("GroupMemberChangeInfo")
        << kMemberChangeJson << expect(GroupMemberChangeInfo{"u2", 600});
    QTest::newRow("GroupMemberInfo") << kMemberJson << expect(member());
    QTest::newRow("GroupTipsContent") << kTipsJson << expect(tipsContent());
    QTest::newRow("ChatMessage") << kMessageJson << expect(message());
    QTest::newRow("GroupAtInfo") << R"j({"seq":"5","atType":3})j"_b << expect(GroupAtInfo{"5", 3});
    QTest::newRow("ChatConversation") << kConversationJson << expect(conversation());
    QTest::newRow("ConversationPage") << R"j({"nextSeq":"40","conversationList":[)j"_b +
                                             kConversationJson + R"j(],"isFinished":true})j"
                                      << expect(ConversationPage{"40", {conversation()}, true});
    QTest::newRow("UserInfo") << kUserJson << expect(user());
    QTest::newRow("UserStatus") << R"j({"userID":"u1","statusType":1,"customStatus":"忙"})j"_b
                                << expect(UserStatus{"u1", 1, QStringLiteral("忙")});
    QTest::newRow("FriendInfo") << kFriendJson << expect(friendInfo());
    QTest::newRow("FriendInfoResult")
        << R"j({"resultCode":0,"resultInfo":"","relation":3,"friendInfo":)j"_b + kFriendJson + "}"
        << expect(FriendInfoResult{0, "", 3, friendInfo()});
    // The number is written out in the JSON while the record uses the constant, so this row also
    // fixes ChatCode::kApplicationPending at 30539. The GroupInfoResult row does the same for
    // kGroupNotFound and 10015.
    QTest::newRow("FriendOperationResult")
        << R"j({"userID":"u2","resultCode":30539,"resultInfo":"等待"})j"_b
        << expect(FriendOperationResult{"u2", ChatCode::kApplicationPending, "等待"});
    QTest::newRow("FriendCheckResult")
        << R"j({"userID":"u2","resultCode":0,"resultInfo":"","resultType":2})j"_b
        << expect(FriendCheckResult{"u2", 0, "", 2});
    QTest::newRow("FriendApplication") << kFriendApplicationJson << expect(friendApplication());
    QTest::newRow("FriendApplicationList")
        << R"j({"unreadCount":1,"applicationList":[)j"_b + kFriendApplicationJson + "]}"
        << expect(FriendApplicationList{1, {friendApplication()}});
    QTest::newRow("FriendSearchParam")
        << R"j({"keywordList":["a","张"],"isSearchUserID":true,"isSearchNickName":false,"isSearchRemark":true})j"_b
        << expect(FriendSearchParam{{"a", "张"}, true, false, true});
    QTest::newRow("GroupInfo") << kGroupJson << expect(group());
    QTest::newRow("GroupInfoResult")
        << R"j({"resultCode":10015,"resultMessage":"不存在","groupInfo":)j"_b + kGroupJson + "}"
        << expect(GroupInfoResult{ChatCode::kGroupNotFound, "不存在", group()});
    QTest::newRow("GroupMemberPage")
        << R"j({"nextSeq":"0","memberInfoList":[)j"_b + kMemberJson + "]}"
        << expect(GroupMemberPage{"0", {member()}});
    QTest::newRow("NewGroupMember")
        << R"j({"userID":"u2","role":300})j"_b << expect(NewGroupMember{"u2", 300});
    QTest::newRow("GroupApplication") << kGroupApplicationJson << expect(groupApplication());
    QTest::newRow("GroupApplicationList")
        << R"j({"unreadCount":2,"groupApplicationList":[)j"_b + kGroupApplicationJson + "]}"
        << expect(GroupApplicationList{2, {groupApplication()}});
    QTest::newRow("GroupSearchParam")
        << R"j({"keywordList":["work"],"isSearchGroupID":true,"isSearchGroupName":true,"keywordListMatchType":0,"searchCount":20,"searchCursor":"c1"})j"_b
        << expect(GroupSearchParam{{"work"}, true, true, 0, 20, "c1"});
    QTest::newRow("GroupSearchResult")
        << R"j({"groupList":[)j"_b + kGroupJson + R"j(],"totalCount":1,"nextCursor":"c2"})j"
        << expect(GroupSearchResult{{group()}, 1, "c2"});
    QTest::newRow("GroupMemberSearchParam")
        << R"j({"keywordList":["b"],"groupIDList":["g2","g1"],"isSearchMemberUserID":true,"isSearchMemberNickName":true,"isSearchMemberRemark":false,"isSearchMemberNameCard":true,"searchCount":20,"searchCursor":""})j"_b
        << expect(GroupMemberSearchParam{{"b"}, {"g2", "g1"}, true, true, false, true, 20, ""});
    // The key g2 stands before g1, which a sorting map would swap, and g1 holds an empty list that
    // must come out as [] and not vanish.
    QTest::newRow("GroupMemberSearchResult")
        << R"j({"groupMemberSearchResultItems":{"g2":[)j"_b + kMemberJson +
               R"j(],"g1":[]},"totalCount":1,"nextCursor":"n"})j"
        << expect(GroupMemberSearchResult{
               OrderedMap<QString, QList<GroupMemberInfo>>{{"g2", {member()}}, {"g1", {}}}, 1,
               "n"});
    QTest::newRow("TopicInfo") << kTopicJson << expect(topic());
    QTest::newRow("TopicInfoResult")
        << R"j({"errorCode":0,"errorMessage":"","topicInfo":)j"_b + kTopicJson + "}"
        << expect(TopicInfoResult{0, "", topic()});
    QTest::newRow("MessageCreateResult") << R"j({"id":"c-1","messageInfo":)j"_b + kMessageJson + "}"
                                         << expect(MessageCreateResult{"c-1", message()});
    QTest::newRow("MessageListResult")
        << R"j({"messageList":[)j"_b + kMessageJson + R"j(],"isFinished":false})j"
        << expect(MessageListResult{{message()}, false});
    QTest::newRow("MessageChangeInfo")
        << R"j({"code":0,"desc":"","message":)j"_b + kMessageJson + "}"
        << expect(MessageChangeInfo{0, "", message()});
    QTest::newRow("MessageOnlineUrl")
        << R"j({"imageElem":)j"_b + kImageJson + R"j(,"soundElem":)j" + kSoundJson +
               R"j(,"videoElem":)j" + kVideoJson + R"j(,"fileElem":)j" + kFileJson + "}"
        << expect(MessageOnlineUrl{imageContent(), soundContent(), videoContent(), fileContent()});
    QTest::newRow("MessageReceipt")
        << R"j({"msgID":"m-1","userID":"u2","groupID":"g1","timestamp":1700000004,"readCount":2,"unreadCount":1,"isPeerRead":true})j"_b
        << expect(MessageReceipt{"m-1", "u2", QStringLiteral("g1"), 1700000004, 2, 1, true});
    // The total of -1 has to pass through as it is: the codec checks the type and range of a
    // number but does not refuse negative sizes.
    QTest::newRow("MediaDownloadProgress")
        << R"j({"msgID":"m-1","isFinish":true,"isError":false,"currentSize":100,"totalSize":-1,"type":2,"isSnapshot":true,"path":"/d/x.png","errorCode":0,"errorDesc":""})j"_b
        << expect(MediaDownloadProgress{"m-1", true, false, 100, -1, 2, true, "/d/x.png", 0, ""});
    QTest::newRow("MessageSearchParam")
        << R"j({"keywordList":["k"],"keywordListMatchType":1,"senderUserIDList":["u1"],"messageTypeList":[1,6],"conversationID":"c2c_u2","searchTimePosition":1700000000,"searchTimePeriod":86400,"pageIndex":0,"pageSize":30})j"_b
        << expect(MessageSearchParam{{"k"},
                                     1,
                                     QList<QString>{"u1"},
                                     QList<int>{1, 6},
                                     QStringLiteral("c2c_u2"),
                                     1700000000LL,
                                     86400LL,
                                     0,
                                     30});
    QTest::newRow("MessageSearchResultItem")
        << kSearchItemJson << expect(MessageSearchResultItem{"c2c_u2", 1, {message()}});
    QTest::newRow("MessageSearchResult")
        << R"j({"totalCount":1,"messageSearchResultItems":[)j"_b + kSearchItemJson + "]}"
        << expect(MessageSearchResult{1, {MessageSearchResultItem{"c2c_u2", 1, {message()}}}});
}
// The check returns its complaint as text, so an empty string means success and a failure prints
// the reason along with both versions of the JSON where they differ.
void TestRecordsJson::everyRecordKindRoundTrips() {
    QFETCH(QByteArray, json);
    QFETCH(RecordCheck, check);
    const QString problem = check(json);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

// Absent optionals leave their key out; present ones are written even when empty or false,
// and read back as present.
void TestRecordsJson::absentAndEmptyOptionalsStayApart_data() {
    QTest::addColumn<Recode>("recode");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("written");

    // One function per record type is made here and shared by its rows; a std::function is copied
    // into each row, so the local may go away.
    const Recode asUser = recodeAs<UserInfo>();
    QTest::newRow("empty signature kept") << asUser << R"j({"userID":"u","selfSignature":""})j"_b
                                          << R"j({"userID":"u","selfSignature":""})j"_b;
    // On reading, null counts the same as a missing key, and on writing an absent optional
    // produces no key at all. A null therefore does not survive the round trip.
    QTest::newRow("null signature is absent")
        << asUser << R"j({"userID":"u","selfSignature":null})j"_b
        << R"j({"userID":"u"})j"_b;
    QTest::newRow("missing signature stays absent") << asUser << R"j({"userID":"u"})j"_b
                                                    << R"j({"userID":"u"})j"_b;
    QTest::newRow("empty custom info kept") << asUser << R"j({"userID":"u","customInfo":{}})j"_b
                                            << R"j({"userID":"u","customInfo":{}})j"_b;
    QTest::newRow("zero gender kept") << asUser << R"j({"userID":"u","gender":0})j"_b
                                      << R"j({"userID":"u","gender":0})j"_b;

    // The plain fields groupID, groupType and owner are written even though the input lacks them,
    // while optional ones appear only if the input set them. The output follows field order:
    // groupName comes before isAllMuted although the input had them the other way round.
    const Recode asGroup = recodeAs<GroupInfo>();
    QTest::newRow("false all-muted kept")
        << asGroup << R"j({"isAllMuted":false,"groupName":""})j"_b
        << R"j({"groupID":"","groupType":"","groupName":"","owner":"","isAllMuted":false})j"_b;
    QTest::newRow("absent group fields stay absent")
        << asGroup << R"j({})j"_b
        << R"j({"groupID":"","groupType":"","owner":""})j"_b;

    // keywordList and the numbers are plain fields and come out as [] and 0. The sender list is
    // optional, so [] stays [] while null removes the key; the two inputs must not end up as the
    // same search.
    const Recode asSearch = recodeAs<MessageSearchParam>();
    QTest::newRow("empty sender list kept")
        << asSearch << R"j({"senderUserIDList":[]})j"_b
        << R"j({"keywordList":[],"keywordListMatchType":0,"senderUserIDList":[],"pageIndex":0,"pageSize":0})j"_b;
    QTest::newRow("null sender list is absent")
        << asSearch << R"j({"senderUserIDList":null})j"_b
        << R"j({"keywordList":[],"keywordListMatchType":0,"pageIndex":0,"pageSize":0})j"_b;

    // An empty object is a present record whose own defaults are filled in, hence "topicID":"" in
    // the output. With null no record is created and the key disappears.
    const Recode asTopic = recodeAs<TopicInfoResult>();
    QTest::newRow("empty nested record kept")
        << asTopic << R"j({"topicInfo":{}})j"_b
        << R"j({"errorCode":0,"errorMessage":"","topicInfo":{"topicID":""}})j"_b;
    QTest::newRow("null nested record is absent") << asTopic << R"j({"topicInfo":null})j"_b
                                                  << R"j({"errorCode":0,"errorMessage":""})j"_b;

    const Recode asMember = recodeAs<GroupMemberChangeInfo>();
    QTest::newRow("zero mute time kept (an unmute)")
        << asMember << R"j({"userID":"u","muteTime":0})j"_b
        << R"j({"userID":"u","muteTime":0})j"_b;
    QTest::newRow("no mute time (not a mute change)") << asMember << R"j({"userID":"u"})j"_b
                                                      << R"j({"userID":"u"})j"_b;
}
// Compares the whole output and not a fragment, so an extra key fails the row just as a missing
// one does.
void TestRecordsJson::absentAndEmptyOptionalsStayApart() {
    QFETCH(Recode, recode);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, written);
    QString error;
    const std::optional<QByteArray> result = recode(input, &error);
    QVERIFY2(result.has_value(), qPrintable(error));
    QCOMPARE(*result, written);
}

// The round-trip rows look at text; this test looks at the decoded values. There are two layers of
// optional: the outer one says whether decoding succeeded, the inner one whether the field was
// given.
void TestRecordsJson::absentAndEmptyDecodeToDifferentValues() {
    const auto absent = decodeJson<UserInfo>(ordered_json::parse(R"({"userID":"u"})"));
    const auto empty =
        decodeJson<UserInfo>(ordered_json::parse(R"({"userID":"u","selfSignature":""})"));
    // QVERIFY leaves the function on failure, so the dereferences below run only once both decodes
    // have succeeded.
    QVERIFY(absent && empty);
    QVERIFY(!absent->selfSignature.has_value());
    QVERIFY(empty->selfSignature.has_value());
    QVERIFY(empty->selfSignature->isEmpty());
    // Equality of records has to tell an absent text from an empty one. Otherwise expect() could
    // not notice a decoder that mixes them up.
    QVERIFY(!(*absent == *empty));

    const auto noElem = decodeJson<ChatMessage>(ordered_json::parse(R"({"elemType":1})"));
    // An element given as {} is present with default content, although it carries no text. Whether
    // an element exists depends on its key and not on what is inside it.
    const auto emptyElem =
        decodeJson<ChatMessage>(ordered_json::parse(R"({"elemType":1,"textElem":{}})"));
    QVERIFY(noElem && emptyElem);
    QVERIFY(!noElem->textElem.has_value());
    QVERIFY(emptyElem->textElem.has_value());
}

// Texts that travel inside messages are opaque: whatever they hold, they come back as the
// same UTF-8 bytes and go on the wire as JSON strings, never as embedded JSON.
void TestRecordsJson::opaqueTextsSurviveByteForByte_data() {
    QTest::addColumn<QByteArray>("utf8");

    QTest::newRow("JSON with escapes")
        << R"j({"a":"b\"c\\d","u":"\u4f60","n":null,"list":[1,2]})j"_b;
    QTest::newRow("JSON with blanks")
        << R"j({ "messageReaction" : { "128077" : [ "u3", "u2" ] } })j"_b;
    QTest::newRow("push ext with a blank") << R"j({"conversationID": "c2c_u1"})j"_b;
    // If the text were parsed and written again, 1.000 would come back as 1.0 and the long integer
    // would lose digits as a double. The row fails as soon as any step treats the string as JSON.
    QTest::newRow("number formats a parser would rewrite")
        << R"j({"big":12345678901234567890123,"f":1.000,"e":1E2,"neg":-0})j"_b;
    QTest::newRow("reply record")
        << R"j({"messageReply":{"messageID":"m-42","messageAbstract":"{\"summary\":\"你好\",\"elemType\":1,\"msgID\":\"m-42\",\"timestamp\":1700000000,\"seq\":\"17\"}","messageSender":"Alice","messageType":1,"version":1}})j"_b;
    QTest::newRow("Chinese") << "你好，世界。汉字与标点"_b;
    // The flag and the family are several code points joined into one visible sign, and the last
    // letter is an e followed by the combining accent U+0301 (CC 81). Normalising the text would
    // merge those two into a single é and change the bytes.
    QTest::newRow("emoji") << "👍😀🇨🇳👩‍👩‍👧 e\xcc\x81"_b;
    // JSON strings may not contain raw characters below 0x20, so the writer must escape these and
    // the reader must restore them.
    QTest::newRow("control characters") << "line1\nline2\ttab\r\x01\x1f end"_b;
    // The length is passed explicitly because the QByteArray constructor would otherwise stop at
    // the NUL and leave only "a".
    QTest::newRow("NUL inside") << QByteArray("a\0b", 3);
    QTest::newRow("line separators") << "\xe2\x80\xa8\xe2\x80\xa9"_b;
    // A string that starts like JSON but ends early is still a valid text value. Any attempt to
    // parse it on the way would fail here.
    QTest::newRow("broken JSON") << R"j({"broken":)j"_b;
    QTest::newRow("typing notice")
        << R"j({"businessID":"user_typing_status","typingStatus":1,"userAction":14,"version":0,"actionParam":"EIMAMSG_InputStatus_Ing"})j"_b;
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("BOM and zero-width") << "\xef\xbb\xbf\xe2\x80\x8b[微笑]!@TURL#*&$"_b;
}
// Sends one text through several fields, then checks it at two points: in the parsed JSON, and in
// the decoded record. A failure at the first point lies in the encoding half, one at the second in
// the decoding half.
void TestRecordsJson::opaqueTextsSurviveByteForByte() {
    QFETCH(QByteArray, utf8);
    // QString::fromUtf8 would drop a leading byte order mark.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    const QString text = decoder.decode(utf8);
    QCOMPARE(text.toUtf8(), utf8);  // the row itself is valid UTF-8

    const QByteArray wire = dumpCompact(encodeJson(withOpaqueTexts(text)));
    const std::optional<ordered_json> parsed = parseJson(wire);
    QVERIFY(parsed.has_value());
    // The parsed value is const, so operator[] cannot add a key and needs it to exist. That holds
    // because cloudCustomData is written even when it is empty and the helper always sets
    // customElem. The type check fails if the text was embedded as an object.
    QVERIFY((*parsed)["cloudCustomData"].is_string());
    QVERIFY((*parsed)["customElem"]["data"].is_string());
    // Compared as raw std::string bytes, NULs included, before any conversion to QString could
    // alter them.
    QCOMPARE(QByteArray::fromStdString((*parsed)["cloudCustomData"].get<std::string>()), utf8);

    const std::optional<ChatMessage> back = decodeJson<ChatMessage>(*parsed);
    QVERIFY(back.has_value());
    for (const QString& field : opaqueTexts(*back)) QCOMPARE(field.toUtf8(), utf8);
}

// Escapes written by another party's encoder are undone exactly once.
void TestRecordsJson::escapedWireTextsDecodeOnce_data() {
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<QByteArray>("utf8");

    QTest::newRow("unicode escapes") << R"j({"cloudCustomData":"\u4f60\ud83d\ude00"})j"_b
                                     << "你😀"_b;
    QTest::newRow("escaped backslash stays a backslash")
        << R"j({"cloudCustomData":"{\"a\":\"\\u4f60\"}"})j"_b
        << R"j({"a":"\u4f60"})j"_b;
    // JSON permits an escaped slash but does not require it. The reader has to accept the form and
    // return a bare slash.
    QTest::newRow("escaped slash") << R"j({"cloudCustomData":"https:\/\/h\/a"})j"_b
                                   << "https://h/a"_b;
    QTest::newRow("raw UTF-8") << "{\"cloudCustomData\":\"中文😀\"}"_b
                               << "中文😀"_b;
    // Reading the field must keep U+FEFF at the start of the text. A conversion that treats it as
    // an encoding mark would return just 稿, three bytes short.
    QTest::newRow("leading byte order mark") << R"j({"cloudCustomData":"\ufeff稿"})j"_b
                                             << "\xef\xbb\xbf稿"_b;
}
void TestRecordsJson::escapedWireTextsDecodeOnce() {
    QFETCH(QByteArray, wire);
    QFETCH(QByteArray, utf8);
    const std::optional<ordered_json> parsed = parseJson(wire);
    QVERIFY(parsed.has_value());
    const std::optional<ChatMessage> m = decodeJson<ChatMessage>(*parsed);
    QVERIFY(m.has_value());
    QCOMPARE(m->cloudCustomData.toUtf8(), utf8);
}

// Each row has one wrong value and the name the error has to contain. For a nested value that is
// the innermost member, such as text or width; for a bad list entry or map value it is the member
// that holds the container.
void TestRecordsJson::wrongTypesAreRefused_data() {
    QTest::addColumn<Recode>("recode");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("named");  // the member the refusal points at

    const Recode asMessage = recodeAs<ChatMessage>();
    QTest::newRow("text as number") << asMessage << R"j({"msgID":5})j"_b
                                    << "msgID";
    QTest::newRow("int as text") << asMessage << R"j({"random":"1"})j"_b
                                 << "random";
    QTest::newRow("int with a fraction") << asMessage << R"j({"random":1.5})j"_b
                                         << "random";
    // A whole number written as 2.0 is refused for an int field: the kind of number decides, not
    // its value. The reverse direction is allowed, as a double field accepts the integer 120.
    QTest::newRow("int written as float") << asMessage << R"j({"random":2.0})j"_b
                                          << "random";
    // 4294967296 is 2^32. Cutting it to 32 bits would give 0, a value that looks valid, so the
    // range has to be checked before the conversion.
    QTest::newRow("int above 32 bits") << asMessage << R"j({"random":4294967296})j"_b
                                       << "random";
    QTest::newRow("int below 32 bits") << asMessage << R"j({"random":-2147483649})j"_b
                                       << "random";
    // This is 2^64 - 1, which the JSON library can hold as an unsigned number. Converted to int64
    // without a check it would become -1.
    QTest::newRow("int64 above range") << asMessage << R"j({"timestamp":18446744073709551615})j"_b
                                       << "timestamp";
    QTest::newRow("optional int64 as text") << asMessage << R"j({"timestamp":"1700000000"})j"_b
                                            << "timestamp";
    QTest::newRow("bool as number") << asMessage << R"j({"isRead":1})j"_b
                                    << "isRead";
    QTest::newRow("optional bool as text") << asMessage << R"j({"isSelf":"true"})j"_b
                                           << "isSelf";
    QTest::newRow("enum as text") << asMessage << R"j({"priority":"high"})j"_b
                                  << "priority";
    QTest::newRow("element as text") << asMessage << R"j({"textElem":"hi"})j"_b
                                     << "textElem";
    QTest::newRow("nested member") << asMessage << R"j({"textElem":{"text":["hi"]}})j"_b
                                   << "text";
    QTest::newRow("list as text") << asMessage << R"j({"groupAtUserList":"u1"})j"_b
                                  << "groupAtUserList";
    QTest::newRow("list entry of wrong type") << asMessage << R"j({"groupAtUserList":["u1",2]})j"_b
                                              << "groupAtUserList";
    QTest::newRow("deep list entry")
        << asMessage << R"j({"imageElem":{"imageList":[{"width":"720"}]}})j"_b
        << "width";
    QTest::newRow("cloud custom data as object")
        << asMessage << R"j({"cloudCustomData":{"a":1}})j"_b
        << "cloudCustomData";
    QTest::newRow("double as text") << asMessage << R"j({"locationElem":{"longitude":"121.5"}})j"_b
                                    << "longitude";
    // A value that is not an object has no member to blame, so the name is empty and the test only
    // asks for some error text.
    QTest::newRow("record as array") << asMessage << R"j([{"msgID":"m"}])j"_b
                                     << "";
    QTest::newRow("record as text") << asMessage << R"j("m-1")j"_b
                                    << "";
    QTest::newRow("record as null") << asMessage << R"j(null)j"_b
                                    << "";

    const Recode asUser = recodeAs<UserInfo>();
    // A map with text keys is accepted as an object only. The list-of-pairs form belongs to maps
    // with other key types.
    QTest::newRow("map as array") << asUser << R"j({"customInfo":[["k","v"]]})j"_b
                                  << "customInfo";
    QTest::newRow("map value of wrong type") << asUser << R"j({"customInfo":{"k":1}})j"_b
                                             << "customInfo";

    const Recode asSearch = recodeAs<GroupMemberSearchResult>();
    QTest::newRow("map of lists with a text")
        << asSearch << R"j({"groupMemberSearchResultItems":{"g1":"u2"}})j"_b
        << "groupMemberSearchResultItems";
    const Recode asParam = recodeAs<MessageSearchParam>();
    QTest::newRow("optional list entry") << asParam << R"j({"messageTypeList":[1,"6"]})j"_b
                                         << "messageTypeList";
}
// Asks for both a refusal and a usable message. Looking for the member name also rules out that a
// named row was refused just because its text did not parse.
void TestRecordsJson::wrongTypesAreRefused() {
    QFETCH(Recode, recode);
    QFETCH(QByteArray, input);
    QFETCH(QString, named);
    QString error;
    QVERIFY(!recode(input, &error).has_value());
    QVERIFY(!error.isEmpty());
    if (!named.isEmpty()) QVERIFY2(error.contains(named), qPrintable(error));
}

// The second column is a fragment and not a whole document, because the output also contains the
// plain fields of ChatMessage with their defaults.
void TestRecordsJson::boundaryValuesAreAccepted_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("written");

    // 2147483647 and -2147483648 are the last values that fit an int. The rows for refused values
    // start one beyond the lower end and at 2^32, so both sides of the range check are covered.
    QTest::newRow("int max") << R"j({"random":2147483647})j"_b
                             << R"j("random":2147483647)j"_b;
    QTest::newRow("int min") << R"j({"random":-2147483648})j"_b
                             << R"j("random":-2147483648)j"_b;
    QTest::newRow("int64 max") << R"j({"timestamp":9223372036854775807})j"_b
                               << R"j("timestamp":9223372036854775807)j"_b;
    QTest::newRow("int64 min") << R"j({"timestamp":-9223372036854775808})j"_b
                               << R"j("timestamp":-9223372036854775808)j"_b;
    // The integer 120 is accepted for a double field and comes back as 120.0. The writer marks it
    // as a floating-point number, so the text is not the same as the input.
    QTest::newRow("whole number for a double") << R"j({"locationElem":{"longitude":120}})j"_b
                                               << R"j("longitude":120.0)j"_b;
    QTest::newRow("negative double") << R"j({"locationElem":{"latitude":-33.5}})j"_b
                                     << R"j("latitude":-33.5)j"_b;
    // An enum number without a known name is carried along unchanged, so a record read and written
    // again does not lose a value that this code does not know.
    QTest::newRow("unknown enum number kept") << R"j({"priority":7})j"_b
                                              << R"j("priority":7)j"_b;
}
void TestRecordsJson::boundaryValuesAreAccepted() {
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, written);
    QString error;
    const std::optional<QByteArray> result = recodeAs<ChatMessage>()(input, &error);
    QVERIFY2(result.has_value(), qPrintable(error));
    QVERIFY2(result->contains(written), result->constData());
}

// Every row has a second text with the unknown keys removed. Both are recoded and compared with
// each other, which saves spelling out the default fields the writer adds.
void TestRecordsJson::unknownKeysAreIgnored_data() {
    QTest::addColumn<Recode>("recode");
    QTest::addColumn<QByteArray>("withUnknown");
    QTest::addColumn<QByteArray>("plain");

    QTest::newRow("top level")
        << recodeAs<ChatMessage>()
        << R"j({"future":{"x":[1,2,{"y":null}]},"msgID":"m","version":2,"elemType":1})j"_b
        << R"j({"msgID":"m","elemType":1})j"_b;
    QTest::newRow("inside an element")
        << recodeAs<ChatMessage>()
        << R"j({"textElem":{"text":"t","format":"markdown"},"elemType":1})j"_b
        << R"j({"textElem":{"text":"t"},"elemType":1})j"_b;
    QTest::newRow("inside list entries")
        << recodeAs<ConversationPage>()
        << R"j({"conversationList":[{"conversationID":"c2c_u","badge":true}],"extra":[]})j"_b
        << R"j({"conversationList":[{"conversationID":"c2c_u"}]})j"_b;
    // The unknown key begins with the known name gender and holds a text. Matching keys by prefix
    // would take it for the number field and refuse the record.
    QTest::newRow("wrong type on an unknown key")
        << recodeAs<UserInfo>() << R"j({"userID":"u","gender2":"x"})j"_b
        << R"j({"userID":"u"})j"_b;
}
void TestRecordsJson::unknownKeysAreIgnored() {
    QFETCH(Recode, recode);
    QFETCH(QByteArray, withUnknown);
    QFETCH(QByteArray, plain);
    QString error;
    const std::optional<QByteArray> a = recode(withUnknown, &error);
    QVERIFY2(a.has_value(), qPrintable(error));
    const std::optional<QByteArray> b = recode(plain, &error);
    QVERIFY2(b.has_value(), qPrintable(error));
    QCOMPARE(*a, *b);
}

void TestRecordsJson::missingOrNullKeysGiveDefaults_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::newRow("empty object") << R"j({})j"_b;
    QTest::newRow("nulls")
        << R"j({"msgID":null,"random":null,"isRead":null,"priority":null,"groupAtUserList":null,"textElem":null,"offlinePushInfo":null})j"_b;
}
// The inputs are dereferenced right after parsing, so rows here must be valid JSON. The result is
// compared with a default-constructed record, which also covers fields that the rows do not
// mention.
void TestRecordsJson::missingOrNullKeysGiveDefaults() {
    QFETCH(QByteArray, input);
    const std::optional<ChatMessage> m = decodeJson<ChatMessage>(*parseJson(input));
    QVERIFY(m.has_value());
    QCOMPARE(*m, ChatMessage{});
}

void TestRecordsJson::membersInAnyOrderDecodeAlike_data() {
    // The number selects how the members are rearranged in the test: 0 leaves them alone, 1
    // reverses them, 2 moves the first seven to the end, and 3 puts those at even positions first
    // and mixes in unknown keys.
    QTest::addColumn<int>("order");
    QTest::newRow("field order") << 0;
    QTest::newRow("reversed") << 1;
    QTest::newRow("rotated") << 2;
    QTest::newRow("every other one first, unknown keys between") << 3;
}
// Takes the written message apart into a list of members, rearranges them and builds a new object.
// Decoding that object has to give the same record, whatever way the decoder searches for its
// keys.
void TestRecordsJson::membersInAnyOrderDecodeAlike() {
    QFETCH(int, order);
    ChatMessage full = message();
    full.userID = "bob";
    full.groupID = "team";
    full.nickName = "Bob";
    full.localCustomInt = 3;
    const ordered_json written = encodeJson(full);
    std::vector<std::pair<std::string, ordered_json>> members;
    for (auto it = written.begin(); it != written.end(); ++it) members.emplace_back(it.key(), *it);
    // Makes sure there are enough members for the rearrangements to mean something, and that the
    // rotation by seven stays inside the list.
    QVERIFY(members.size() > 10);
    if (order == 1) std::reverse(members.begin(), members.end());
    if (order == 2) std::rotate(members.begin(), members.begin() + 7, members.end());
    if (order == 3) {
        // Each element's position is worked out from its address within the vector. Positions 0,
        // 2, 4 and so on move to the front and 1, 3, 5 follow, both groups keeping their inner
        // order.
        std::stable_partition(members.begin(), members.end(),
                              [&members](const auto& m) { return (&m - members.data()) % 2 == 0; });
    }
    ordered_json reordered = ordered_json::object();
    for (std::size_t i = 0; i < members.size(); ++i) {
        // An ordered_json object appends new keys at its end, so the order of these assignments is
        // the order the decoder meets. In mode 3 an unknown key comes before each real one.
        if (order == 3) reordered["unknown" + std::to_string(i)] = i;
        reordered[members[i].first] = members[i].second;
    }
    QString error;
    const std::optional<ChatMessage> read = decodeJson<ChatMessage>(reordered, &error);
    QVERIFY2(read.has_value(), qPrintable(error));
    QCOMPARE(*read, full);
    // Of two members of a wrong type, the one first in field order is named, wherever it is.
    reordered["isRead"] = "yes";
    // Assigning to an existing key changes its value but not its place. In the reversed order
    // isRead therefore still comes before msgID, and a decoder that reported the first bad member
    // it met would name the wrong one.
    reordered["msgID"] = 7;
    QVERIFY(!decodeJson<ChatMessage>(reordered, &error));
    // The bracket and the colon are part of the search, so msgID has to be the member being
    // reported and not merely a word somewhere in the message.
    QVERIFY2(error.contains(QLatin1String("] msgID: ")), qPrintable(error));
}

void TestRecordsJson::decodingReplacesEarlierContent() {
    // Missing keys must not leave values of an earlier decode behind in a reused record.
    ChatMessage m = message();
    // Calls from_json directly because it fills a record the caller already owns, which is how old
    // content could remain. The message starts fully populated, so any field the function forgets
    // to reset makes the comparison fail.
    from_json(ordered_json::parse(R"({"msgID":"m-2"})"), m);
    ChatMessage expected;
    expected.msgID = "m-2";
    QCOMPARE(m, expected);
}

// Walks through the map's rules in sequence. Each step builds on the state left by the one before,
// so inserting a line in the middle changes what the later checks expect.
void TestRecordsJson::orderedMapKeepsInsertionOrder() {
    OrderedMap<QString, int> map;
    map.insert("z", 1);
    map.insert("a", 2);
    map.insert("m", 3);
    map.insert("a", 20);  // replacing keeps the first position
    QCOMPARE(map.keys(), (QList<QString>{"z", "a", "m"}));
    QCOMPARE(map.values(), (QList<int>{1, 20, 3}));
    QCOMPARE(map.size(), 3);
    QVERIFY(map.contains("m"));
    QVERIFY(!map.contains("b"));
    QCOMPARE(map.value("a"), 20);
    QCOMPARE(map.value("b", -1), -1);

    QList<QString> iterated;
    // Joins key and value into one text, so a single comparison shows that iteration gives
    // matching pairs in insertion order, with a reading 20 after the replacement.
    for (const auto& [key, value] : map) iterated << key + QString::number(value);
    QCOMPARE(iterated, (QList<QString>{"z1", "a20", "m3"}));

    QVERIFY(map.remove("z"));
    QVERIFY(!map.remove("z"));
    QCOMPARE(map.keys(), (QList<QString>{"a", "m"}));
    // Removing a key gives up its place. Inserted again, z goes to the end, unlike a, which was
    // replaced while still present and stayed where it was.
    map.insert("z", 5);
    QCOMPARE(map.keys(), (QList<QString>{"a", "m", "z"}));
}

// Two maps with the same entries in a different order are unequal. The round-trip checks depend on
// this: with an order-blind comparison a decoder could shuffle entries unnoticed.
void TestRecordsJson::orderedMapEqualityIsOrderSensitive() {
    const OrderedMap<QString, int> ab{{"a", 1}, {"b", 2}};
    const OrderedMap<QString, int> ba{{"b", 2}, {"a", 1}};
    // The extra parentheses around the map are needed because the preprocessor would take the
    // commas inside the angle brackets and braces as separators between macro arguments.
    QVERIFY(ab == (OrderedMap<QString, int>{{"a", 1}, {"b", 2}}));
    QVERIFY(!(ab == ba));
    QVERIFY(!(ab == (OrderedMap<QString, int>{{"a", 1}, {"b", 3}})));
    QVERIFY(!(ab == (OrderedMap<QString, int>{{"a", 1}})));
}

// Reaction keys are decimal code points: a sorting map would reorder them.
void TestRecordsJson::orderedMapOrderSurvivesJson_data() {
    QTest::addColumn<QList<QString>>("keys");
    QTest::newRow("reaction code points") << QList<QString>{"128077", "10084", "128076", "9994"};
    QTest::newRow("reverse alphabetical") << QList<QString>{"zeta", "mu", "alpha"};
    QTest::newRow("Chinese and emoji") << QList<QString>{"爱好", "👍", "城市"};
    // An empty string is a legal JSON member name and has to keep its place between the others.
    QTest::newRow("empty key") << QList<QString>{"b", "", "a"};
}
// Checks the order twice, on the parsed wire text and on the decoded map, so a failure shows
// whether writing or reading changed it. Each value contains its own key, which would reveal
// values attached to the wrong key.
void TestRecordsJson::orderedMapOrderSurvivesJson() {
    QFETCH(QList<QString>, keys);
    OrderedMap<QString, QList<QString>> map;
    for (const QString& key : keys) map.insert(key, {key + "-user"});

    const QByteArray wire = dumpCompact(encodeJson(map));
    const std::optional<ordered_json> parsed = parseJson(wire);
    QVERIFY(parsed.has_value());
    QList<QString> wireKeys;
    for (auto it = parsed->begin(); it != parsed->end(); ++it)
        wireKeys << QString::fromStdString(it.key());
    QCOMPARE(wireKeys, keys);

    const auto back = decodeJson<OrderedMap<QString, QList<QString>>>(*parsed);
    QVERIFY(back.has_value());
    QCOMPARE(back->keys(), keys);
    QVERIFY(*back == map);
}

// JSON object names must be strings, so a map with int keys is written as a list of [key, value]
// pairs. That keeps the type of the key as well as the order.
void TestRecordsJson::orderedMapWithOtherKeysUsesPairs() {
    const OrderedMap<int, QString> map{{3, "c"}, {1, "a"}};
    QCOMPARE(dumpCompact(encodeJson(map)), R"j([[3,"c"],[1,"a"]])j"_b);
    using IntMap = OrderedMap<int, QString>;
    // The alias keeps the comma of OrderedMap<int, QString> out of the QVERIFY argument below. The
    // last check uses the pair [3], which lacks its value: it must be refused and not completed
    // with an empty text.
    const auto back = decodeJson<IntMap>(ordered_json::parse(R"([[3,"c"],[1,"a"]])"));
    QVERIFY(back.has_value());
    QVERIFY(*back == map);
    QVERIFY(!decodeJson<IntMap>(ordered_json::parse(R"([[3]])")).has_value());
}

void TestRecordsJson::nlohmannConversionsUseTheCodec() {
    // Code that converts with ordered_json directly gets the same form and the same checks.
    const QList<ChatMessage> list{message()};
    // The implicit conversion goes through nlohmann's own to_json mechanism. The result has to be
    // the same bytes as the sample message in brackets.
    const ordered_json j = list;
    QCOMPARE(dumpCompact(j), "["_b + kMessageJson + "]");
    QCOMPARE(j.get<QList<ChatMessage>>(), list);

    // A top-level optional has no key that could be left out, so its absence is written as null
    // and null reads back as an empty optional.
    const ordered_json absent = std::optional<UserInfo>();
    QVERIFY(absent.is_null());
    QVERIFY(!absent.get<std::optional<UserInfo>>().has_value());
    const ordered_json present = std::optional<UserInfo>(user());
    QCOMPARE(present.get<std::optional<UserInfo>>(), std::optional<UserInfo>(user()));

    // With get() there is no error pointer, so a refusal arrives as an nlohmann exception. Code
    // that converts this way has to be ready to catch it, while decodeJson reports the same
    // problem through an empty result.
    QVERIFY_THROWS_EXCEPTION(nlohmann::json::exception,
                             ordered_json::parse(R"([{"random":"x"}])").get<QList<ChatMessage>>());
    QVERIFY_THROWS_EXCEPTION(nlohmann::json::exception,
                             ordered_json::parse(R"(["a",1])").get<QList<QString>>());
}

// The fallback applies to a missing key and to null: count gives 20, missing gives 5 and groupID
// gives "none". A value of the wrong type throws in place of using the fallback, so a caller's
// mistake is not hidden.
void TestRecordsJson::keyHelpersFollowTheSameRules() {
    const ordered_json args = ordered_json::parse(R"({"count":20,"groupID":null,"flag":"yes"})");
    QCOMPARE(readKeyOr<int>(args, "count", 5), 20);
    QCOMPARE(readKeyOr<int>(args, "missing", 5), 5);
    QCOMPARE(readKeyOr<QString>(args, "groupID", "none"), QStringLiteral("none"));
    QVERIFY_THROWS_EXCEPTION(nlohmann::json::exception, readKeyOr<bool>(args, "flag"));
    // Arguments that are not an object at all also throw. Treating an array as an object without
    // keys would silently yield defaults.
    QVERIFY_THROWS_EXCEPTION(nlohmann::json::exception,
                             readKeyOr<int>(ordered_json::array(), "count"));

    ordered_json out = ordered_json::object();
    // Of the four calls, the first writes nothing, as the optional is empty. The second writes ""
    // for a present but empty text, the third writes the enum as its number 2, and the fourth
    // turns a string literal into a JSON string.
    writeKey(out, "absent", std::optional<QString>());
    writeKey(out, "empty", std::optional<QString>(QString()));
    writeKey(out, "priority", MessagePriority::kLow);
    writeKey(out, "literal", "text");
    QCOMPARE(dumpCompact(out), R"j({"empty":"","priority":2,"literal":"text"})j"_b);
}

// Without a range check 70000 would wrap to 4464 in 16 bits (70000 - 65536), and -1 would become
// the largest unsigned value. Both have to give an empty result.
void TestRecordsJson::otherIntegerTypesAreRangeChecked() {
    const auto j = [](const char* text) { return ordered_json::parse(text); };
    QCOMPARE(decodeJson<quint16>(j("8444")), std::optional<quint16>(8444));
    QVERIFY(!decodeJson<quint16>(j("70000")).has_value());
    QVERIFY(!decodeJson<quint16>(j("-1")).has_value());
    QVERIFY(!decodeJson<uint>(j("-1")).has_value());
    // This needs a long of 64 bits; where long has 32 bits the value is out of range.
    QCOMPARE(decodeJson<long>(j("-9223372036854775808")),
             std::optional<long>(std::numeric_limits<long>::min()));
    // Unsigned 64-bit fields accept values up to the signed maximum, 2^63 - 1. The next number,
    // 9223372036854775808, is refused although quint64 could hold it.
    QCOMPARE(decodeJson<quint64>(j("9223372036854775807")),
             std::optional<quint64>(9223372036854775807ULL));
    QVERIFY(!decodeJson<quint64>(j("9223372036854775808")).has_value());
    QVERIFY(!decodeJson<short>(j("1.0")).has_value());
    QCOMPARE(dumpCompact(encodeJson(std::size_t(5))), "5"_b);
    QCOMPARE(dumpCompact(encodeJson(QList<long>{-1, 2})), "[-1,2]"_b);
}

void TestRecordsJson::parseJsonRefusesBadInput_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("blank") << "   "_b;
    QTest::newRow("not JSON") << "hello"_b;
    QTest::newRow("unterminated") << R"j({"a":)j"_b;
    QTest::newRow("trailing garbage") << R"j({"a":1}x)j"_b;
    QTest::newRow("two values") << R"j({} {})j"_b;
    QTest::newRow("trailing comma") << R"j([1,])j"_b;
    QTest::newRow("single quotes") << R"j({'a':1})j"_b;
    QTest::newRow("comment") << "{/* c */}"_b;
    // The bytes FF and FE do not occur in UTF-8 at all, so the text must be refused and not
    // repaired with replacement characters.
    QTest::newRow("invalid UTF-8") << "\"\xff\xfe\""_b;
    // The escape is the first half of a surrogate pair without its second half, so it names no
    // character.
    QTest::newRow("lone surrogate escape") << R"j("\ud800")j"_b;
    QTest::newRow("too deep") << nested(kMaxJsonDepth + 1);
    // A parser that calls itself for each level could run out of stack on 200000 arrays before it
    // reports anything. The limit has to stop the parse early and give an ordinary refusal.
    QTest::newRow("far too deep") << nested(200000);
    QTest::newRow("deep objects") << QByteArray(5000, '{');
}
// Tries the QByteArray and the std::string form of parseJson, as both must refuse the same inputs.
void TestRecordsJson::parseJsonRefusesBadInput() {
    QFETCH(QByteArray, text);
    QVERIFY(!parseJson(text).has_value());
    QVERIFY(!parseJson(text.toStdString()).has_value());
}

void TestRecordsJson::parseJsonAcceptsValidInput_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("object with blanks") << "  { \"a\" : [ 1 , 2 ] }\n"_b;
    QTest::newRow("scalar") << "42"_b;
    QTest::newRow("nesting at the limit") << nested(kMaxJsonDepth);
    // Brackets inside a string are not nesting. The escaped quote in the middle tests the finer
    // case: if it were taken for the end of the string, the 1000 braces after it would count as
    // depth.
    QTest::newRow("brackets inside a text")
        << "{\"t\":\"" + QByteArray(1000, '[') + "\\\"" + QByteArray(1000, '{') + "\"}";
}
void TestRecordsJson::parseJsonAcceptsValidInput() {
    QFETCH(QByteArray, text);
    QVERIFY(parseJson(text).has_value());
}

void TestRecordsJson::parseJsonHoldsToLimits_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<qint64>("maxBytes");
    QTest::addColumn<int>("maxDepth");
    QTest::addColumn<int>("maxKeys");
    QTest::addColumn<bool>("accepted");
    // QTest expects each value to have exactly the type of its column, so the constants are copied
    // into a qint64 and an int first. The rows with a small size write qint64(5) for the same
    // reason.
    const qint64 bytes = kMaxJsonBytes;
    const int keys = kMaxJsonKeysPerObject;
    QTest::newRow("members at the default limit")
        << wideObject(keys) << bytes << 128 << keys << true;
    QTest::newRow("one member too many") << wideObject(keys + 1) << bytes << 128 << keys << false;
    QTest::newRow("40,000 members") << wideObject(40000) << bytes << 128 << keys << false;
    QTest::newRow("too many members further down")
        << "[1,{\"a\":" + wideObject(keys + 1) + "}]" << bytes << 128 << keys << false;
    // The limit applies to keys as they appear in the text, before repeats are merged. Here that
    // is one more than allowed, although the finished object would have just the permitted number.
    QTest::newRow("a repeated key counts")
        << wideObject(keys, true) << bytes << 128 << keys << false;
    // The count starts again for each object: two full objects side by side are accepted even
    // though together they hold twice the limit.
    QTest::newRow("many members in many objects")
        << "[" + wideObject(keys) + "," + wideObject(keys) + "]" << bytes << 128 << keys << true;
    // The text [1,2] is exactly five bytes. The next row adds a trailing blank, which means
    // nothing in JSON but still counts towards the size.
    QTest::newRow("size at the limit") << "[1,2]"_b << qint64(5) << 128 << keys << true;
    QTest::newRow("one byte too many") << "[1,2] "_b << qint64(5) << 128 << keys << false;
    QTest::newRow("depth at a lower limit") << nested(8) << bytes << 8 << keys << true;
    QTest::newRow("deeper than a lower limit") << nested(9) << bytes << 8 << keys << false;
    // Three objects and the array inside them make four levels, one more than the limit of 3.
    // Objects and arrays share one depth count.
    QTest::newRow("objects count as depth")
        << R"({"a":{"b":{"c":[1]}}})"_b << bytes << 3 << keys << false;
}
void TestRecordsJson::parseJsonHoldsToLimits() {
    QFETCH(QByteArray, text);
    QFETCH(qint64, maxBytes);
    QFETCH(int, maxDepth);
    QFETCH(int, maxKeys);
    QFETCH(bool, accepted);
    // Sets all three limits from the row, so a row can tighten one of them while the others stay
    // wide enough not to interfere.
    JsonLimits limits;
    limits.maxBytes = maxBytes;
    limits.maxDepth = maxDepth;
    limits.maxKeysPerObject = maxKeys;
    QCOMPARE(parseJson(text, limits).has_value(), accepted);
}

void TestRecordsJson::parseJsonKeepsMemberOrder_data() {
    QTest::addColumn<int>("members");
    // Small objects are searched member by member, large ones through an index.
    QTest::newRow("small") << 5;
    QTest::newRow("large") << 40000;
}
void TestRecordsJson::parseJsonKeepsMemberOrder() {
    QFETCH(int, members);
    JsonLimits limits;
    // One more than the number of distinct members, because the repeated k0 counts too: five
    // members plus the repeat make six keys in the text.
    limits.maxKeysPerObject = members + 1;
    const auto parsed = parseJson(wideObject(members, true), limits);
    QVERIFY(parsed && parsed->is_object());
    // A repeated key keeps its first place and takes the last value.
    QCOMPARE(int(parsed->size()), members);
    int i = 0;
    // Key k0 must still be first but hold -1, the value given at the very end. All other members
    // keep the number that matches their position.
    for (auto it = parsed->begin(); it != parsed->end(); ++it, ++i) {
        QCOMPARE(QString::fromStdString(it.key()), QStringLiteral("k%1").arg(i));
        QCOMPARE(it.value().get<int>(), i == 0 ? -1 : i);
    }
    // What was parsed writes back in the same order.
    QByteArray expected = wideObject(members);
    // The pattern includes the opening brace and the comma, so it can match only the first member.
    // It gives the text the parser should have arrived at after merging the repeat.
    expected.replace(R"({"k0":0,)", R"({"k0":-1,)");
    QCOMPARE(dumpCompact(*parsed), expected);
}

void TestRecordsJson::parseJsonMergesRepeatedKeys_data() {
    QTest::addColumn<int>("members");
    QTest::addColumn<QList<int>>("repeated");
    // Keys met while the object is searched member by member, when its index is made, and the
    // ones the index took in as the object grew.
    QTest::newRow("small") << 6 << QList<int>{0, 5, 3};
    QTest::newRow("at the index's start") << 9 << QList<int>{8, 0, 7};
    // Key 9 is repeated twice, first with -1 and then, as the fifth repeat, with -5. The later
    // value must win, so k9 ends as -5 while its place stays the tenth.
    QTest::newRow("taken in by the index") << 300 << QList<int>{9, 299, 0, 150, 9, 64};
}
void TestRecordsJson::parseJsonMergesRepeatedKeys() {
    QFETCH(int, members);
    QFETCH(QList<int>, repeated);
    // Every value a small object of its own, so that each must survive the members' moves.
    const auto member = [](int key, int value) {
        // For example, member(3, 3) gives "k3":{"v":[3]}.
        return "\"k" + QByteArray::number(key) + "\":{\"v\":[" + QByteArray::number(value) + "]}";
    };
    QByteArray text = "{";
    QHash<int, int> last;
    for (int i = 0; i < members; ++i) text += (i > 0 ? "," : "") + member(i, i);
    // The r-th repeat gets the value -1 - r. These are negative, while the first values are 0 and
    // up, so a repeat that was ignored can be told from one that was applied. The hash keeps the
    // last value per key, as the parser should.
    for (qsizetype r = 0; r < repeated.size(); ++r) {
        text += "," + member(repeated.at(r), -1 - int(r));
        last.insert(repeated.at(r), -1 - int(r));
    }
    text += "}";
    // Uses the default limits, so members plus repeats, 306 in the largest row, must stay within
    // kMaxJsonKeysPerObject.
    const auto parsed = parseJson(text);
    QVERIFY(parsed && parsed->is_object());
    QCOMPARE(int(parsed->size()), members);
    int i = 0;
    for (auto it = parsed->begin(); it != parsed->end(); ++it, ++i) {
        QCOMPARE(QString::fromStdString(it.key()), QStringLiteral("k%1").arg(i));
        // Keys that were repeated are expected to hold their recorded value; for the others the
        // lookup falls back to the key's own number.
        QCOMPARE(it.value().at("v").at(0).get<int>(), last.value(i, i));
    }
}

void TestRecordsJson::dumpCompactWritesRawUtf8WithoutBlanks() {
    const ordered_json j =
        ordered_json::parse(R"({ "b" : [ 1, { "t" : "\u4f60 \ud83d\ude00" } ], "a" : null })");
    QCOMPARE(dumpCompact(j), "{\"b\":[1,{\"t\":\"你 😀\"}],\"a\":null}"_b);
    // Invalid UTF-8 built in our own code must not throw in the middle of a send.
    const ordered_json broken = std::string("a\xff");
    // The library's dump() throws on invalid UTF-8 in its default mode. The check asks only for
    // some output and leaves open what stands in for the bad byte.
    QVERIFY(!dumpCompact(broken).isEmpty());
}

void TestRecordsJson::resultHelpers_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("desc");
    QTest::newRow("not signed in") << ChatCode::kNotLoggedIn << "未登录";
    QTest::newRow("invalid argument") << ChatCode::kInvalidArgument << "参数错误";
    QTest::newRow("not found") << ChatCode::kNotFound << "目标不存在";
    QTest::newRow("signature invalid") << ChatCode::kUserSigInvalid << "登录凭证无效";
    QTest::newRow("signature expired") << ChatCode::kUserSigExpired << "登录凭证已过期";
    QTest::newRow("file failed") << ChatCode::kFileFailed << "文件上传失败";
    QTest::newRow("too large") << ChatCode::kTooLarge << "内容过长";
    QTest::newRow("network") << ChatCode::kNetwork << "网络连接失败";
    QTest::newRow("recall limit") << ChatCode::kRecallTimeLimit << "已超过可撤回时间";
    QTest::newRow("join refused") << ChatCode::kJoinRefused << "该群不允许申请加入";
    QTest::newRow("owner cannot quit") << ChatCode::kOwnerCannotQuit << "群主不能退出群组";
    // Codes whose description carries case-specific substrings get no generic text.
    QTest::newRow("no @all") << ChatCode::kNotSupportAtAll << "";
    QTest::newRow("muted send") << ChatCode::kSendForbidden << "";
}
// Follows one code through the result types. A missing description is filled from defaultDesc, a
// given one is kept, and codes without a generic text end up with an empty description but still
// count as failures.
void TestRecordsJson::resultHelpers() {
    QFETCH(int, code);
    QFETCH(QString, desc);
    QCOMPARE(ChatCode::defaultDesc(code), desc);
    QCOMPARE(makeResult(code).desc, desc);
    QCOMPARE(makeResult(code, "own text").desc, QStringLiteral("own text"));
    QVERIFY(!makeResult(code).ok());

    // The empty second argument asks for the default description. The third attaches data to a
    // failure, so callers may find a value in data even though ok() is false.
    const auto failed = ChatValueResult<QList<int>>::failure(code, {}, QList<int>{1});
    QCOMPARE(failed.desc, desc);
    QVERIFY(!failed.ok());
    QCOMPARE(failed.data, std::optional<QList<int>>(QList<int>{1}));  // partial pages
    // Turning a plain result into a value result keeps its own text "x" and does not replace it
    // with the default for the code.
    QCOMPARE(ChatValueResult<int>::failure(makeResult(code, "x")).desc, QStringLiteral("x"));

    // Success with an empty string and success without any value are different results: both are
    // ok, but only the first has data. Callers must therefore test data separately before reading
    // it.
    const auto done = ChatValueResult<QString>::success(QString());
    QVERIFY(done.ok());
    QVERIFY(done.data.has_value());
    QVERIFY(!ChatValueResult<QString>::empty().data.has_value());
    QVERIFY(ChatValueResult<QString>::empty().ok());
}

// The test class with its Q_OBJECT macro lives in this .cpp file, so the code moc generates for it
// is included at the end, after the class has been defined.
LUMORA_TEST_GUILESS_MAIN(TestRecordsJson)
#include "tst_records_json.moc"
