/*
 * Checks the helpers that turn chat records into display texts and read the JSON stored with a
 * message: one-line abstracts, sender names, video lengths, group tips, image choice, call and
 * group-creation payloads, and reply records. The builders in the unnamed namespace fill just the
 * fields a case needs, and data rows pair such a record with the expected text. Group tips are
 * coroutines that may ask a user directory for a name; FakeDirectory answers in its place and
 * counts the calls, and await() yields the finished result to the test.
 */
#include "data_services/kit_chat_client.h"
#include "protocol/records_json.h"
#include "records/chat_enums.h"
#include "test_await.h"
#include "test_main.h"
#include "test_metatypes.h"
#include "ui/utils/history_message_constant.h"
#include "ui/utils/message_replied_data.h"
#include "ui/utils/message_utils.h"
#include "ui/utils/replied_message_abstract.h"

#include <QtTest>
#include <qcoro/qcorotask.h>

// Test data columns hold their values as QVariant, which needs a metatype for these types. The
// macro has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(GroupTipsContent)
Q_DECLARE_METATYPE(QList<GroupMemberInfo>)
Q_DECLARE_METATYPE(QList<ImageVariant>)

namespace {

// The reply record as peers send it: the abstract is a JSON text inside the JSON.
const QString kReplyRecord = QStringLiteral(
    "{\"messageReply\":{\"messageID\":\"m-42\",\"messageAbstract\":\"{\\\"summary\\\":\\\"你好\\\","
    "\\\"elemType\\\":1,\\\"msgID\\\":\\\"m-42\\\",\\\"timestamp\\\":1700000000,\\\"seq\\\":"
    "\\\"17\\\"}\",\"messageSender\":\"Alice\",\"messageType\":1,\"version\":1}}");

// Keeps absent and empty apart: a null pointer gives std::nullopt, while "" gives a present but
// empty string. The name rows need both, since a record can carry either.
std::optional<QString> opt(const char* text) {
    return text ? std::optional<QString>(QString::fromUtf8(text)) : std::nullopt;
}

// The argument order is not the order of preference: the remark comes last here but wins over the
// other names when a text is built. Names left out stay absent rather than empty.
GroupMemberInfo member(const char* userID, const char* nick = nullptr,
                       const char* nameCard = nullptr, const char* remark = nullptr) {
    GroupMemberInfo m;
    m.userID = QString::fromUtf8(userID);
    m.nickName = opt(nick);
    m.nameCard = opt(nameCard);
    m.friendRemark = opt(remark);
    return m;
}

// The type is a plain int so that a row can pass a number without a meaning, such as 99. Both
// change lists stay empty; rows of type 7 and 8 fill them afterwards.
GroupTipsContent tips(int type, GroupMemberInfo op, QList<GroupMemberInfo> members = {}) {
    GroupTipsContent t;
    t.groupID = QStringLiteral("g1");
    t.type = type;
    t.opMember = std::move(op);
    t.memberList = std::move(members);
    return t;
}

// Text changes use value, the mute-all switch uses boolValue. Leaving both out makes a change
// whose new value is unknown.
GroupChangeInfo change(GroupChangeFlag flag, const char* value = nullptr,
                       std::optional<bool> boolValue = std::nullopt) {
    GroupChangeInfo c;
    c.type = toInt(flag);
    c.value = opt(value);
    c.boolValue = boolValue;
    return c;
}

// Sets the type but no matching element, so a message made this way also serves as the case where
// the element is missing.
ChatMessage messageOfType(ElemType type) {
    ChatMessage m;
    m.elemType = toInt(type);
    return m;
}

// An empty groupID leaves the field unset, which makes the message a one-to-one message for the
// group checks below.
ChatMessage customMessage(const QString& data, const QString& groupID) {
    ChatMessage m = messageOfType(ElemType::kCustom);
    m.customElem = CustomContent{data, {}, {}};
    if (!groupID.isEmpty()) m.groupID = groupID;
    return m;
}

// Holds the canned answer (code and profiles) and records what was asked. The test and the lookup
// share one instance through a shared_ptr, so the test can read the counters after the coroutine
// has finished.
struct FakeDirectory {
    int code = 0;
    QList<UserInfo> profiles;
    int calls = 0;
    QList<QString> lastAsked;
};

// The parameters are taken by value, so the coroutine frame owns them and nothing dangles if the
// task runs after the caller has returned. Profiles are handed over only with code 0; any other
// code leaves the data unset.
QCoro::Task<ChatValueResult<QList<UserInfo>>> answer(int code, QList<UserInfo> profiles) {
    ChatValueResult<QList<UserInfo>> result;
    result.code = code;
    if (code == 0) result.data = std::move(profiles);
    co_return result;
}

// The lambda is not a coroutine itself: it records the call at once and returns the task made by
// answer(). A coroutine lambda would read its captures through the lambda object, which must then
// outlive the task.
MessageUtils::UsersInfoLookup lookupOn(std::shared_ptr<FakeDirectory> directory) {
    return [directory](QList<QString> ids) {
        ++directory->calls;
        directory->lastAsked = ids;
        return answer(directory->code, directory->profiles);
    };
}

UserInfo profile(const char* userID, const char* nick) {
    UserInfo u;
    u.userID = QString::fromUtf8(userID);
    u.nickName = opt(nick);
    return u;
}

// The uuid serves as a tag, so a row can name the variant it expects by a short string such as "o"
// or "s2".
ImageVariant variant(ImageVariantType type, const char* uuid) {
    ImageVariant v;
    v.type = toInt(type);
    v.uuid = QString::fromUtf8(uuid);
    return v;
}

}  // namespace

class TestMessageUtils : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void abstractByElementType_data() {
        QTest::addColumn<ChatMessage>("message");
        QTest::addColumn<QString>("expected");

        ChatMessage text = messageOfType(ElemType::kText);
        // The abstract hands the stored text on unchanged, so a caller that wants readable text
        // has to decrypt it separately.
        text.textElem = TextContent{QStringLiteral("XYdJ4q91MbK/ZmHp5drwEg==")};
        QTest::newRow("text as stored, not decrypted") << text << "XYdJ4q91MbK/ZmHp5drwEg==";
        QTest::newRow("text without element") << messageOfType(ElemType::kText) << "";
        QTest::newRow("custom") << customMessage("{}", {}) << "消息";
        QTest::newRow("image") << messageOfType(ElemType::kImage) << "[图片]";
        QTest::newRow("sound") << messageOfType(ElemType::kSound) << "[语音]";
        QTest::newRow("video") << messageOfType(ElemType::kVideo) << "[视频]";
        ChatMessage file = messageOfType(ElemType::kFile);
        file.fileElem = FileContent{};
        file.fileElem->fileName = QStringLiteral("报告.pdf");
        QTest::newRow("file with name") << file << "[文件] 报告.pdf";
        // Without a file element the label stands alone and keeps its trailing blank, the same
        // blank that separates it from "报告.pdf" in the row above.
        QTest::newRow("file without element") << messageOfType(ElemType::kFile) << "[文件] ";
        QTest::newRow("location") << messageOfType(ElemType::kLocation) << "[位置]";
        QTest::newRow("face") << messageOfType(ElemType::kFace) << "[表情]";
        QTest::newRow("group tips") << messageOfType(ElemType::kGroupTips) << "群提示";
        QTest::newRow("merged") << messageOfType(ElemType::kMerger) << "[聊天记录]";
        // Element types without a label of their own, here none and the time divider, fall back to
        // one common text instead of an empty one.
        QTest::newRow("none") << messageOfType(ElemType::kNone) << "未知消息";
        QTest::newRow("time divider") << messageOfType(ElemType::kTimeDivider) << "未知消息";
    }
    void abstractByElementType() {
        QFETCH(ChatMessage, message);
        QFETCH(QString, expected);
        QCOMPARE(MessageUtils::getAbstractMessageAsync(message), expected);
    }

    // The first name that is not empty wins, in the order friend remark, name card, nick name,
    // sender ID. An empty string counts as missing, so "" / "C" / "N" gives "C".
    void displayName_data() {
        QTest::addColumn<std::optional<QString>>("remark");
        QTest::addColumn<std::optional<QString>>("nameCard");
        QTest::addColumn<std::optional<QString>>("nick");
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QString>("expected");
        QTest::newRow("remark first") << opt("R") << opt("C") << opt("N") << "u1"
                                      << "R";
        QTest::newRow("empty remark skipped") << opt("") << opt("C") << opt("N") << "u1"
                                              << "C";
        QTest::newRow("nick after card") << opt(nullptr) << opt("") << opt("N") << "u1"
                                         << "N";
        QTest::newRow("user ID last") << opt(nullptr) << opt(nullptr) << opt("") << "u1"
                                      << "u1";
        // With no name and an empty sender the result is an empty string.
        QTest::newRow("nothing") << opt(nullptr) << opt(nullptr) << opt(nullptr) << ""
                                 << "";
    }
    void displayName() {
        QFETCH(std::optional<QString>, remark);
        QFETCH(std::optional<QString>, nameCard);
        QFETCH(std::optional<QString>, nick);
        QFETCH(QString, sender);
        QFETCH(QString, expected);
        ChatMessage m;
        m.friendRemark = remark;
        m.nameCard = nameCard;
        m.nickName = nick;
        m.sender = sender;
        QCOMPARE(MessageUtils::getDisplayName(m), expected);
    }

    // Lengths below one second are shown as one second. Seconds have two digits, and minutes get
    // two only when hours stand before them: 3665 = 1 * 3600 + 1 * 60 + 5 gives "1:01:05", while
    // 65 gives "1:05". From 86400 seconds, a full day, the text is the fixed "1d+".
    void videoTime_data() {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("expected");
        QTest::newRow("negative") << -3 << "0:01";
        QTest::newRow("zero") << 0 << "0:01";
        QTest::newRow("one") << 1 << "0:01";
        QTest::newRow("five") << 5 << "0:05";
        QTest::newRow("59") << 59 << "0:59";
        QTest::newRow("60") << 60 << "1:00";
        QTest::newRow("65") << 65 << "1:05";
        QTest::newRow("3599") << 3599 << "59:59";
        QTest::newRow("3600") << 3600 << "1:00:00";
        QTest::newRow("3665") << 3665 << "1:01:05";
        QTest::newRow("36005") << 36005 << "10:00:05";
        QTest::newRow("86399") << 86399 << "23:59:59";
        QTest::newRow("86400") << 86400 << "1d+";
    }
    void videoTime() {
        QFETCH(int, seconds);
        QFETCH(QString, expected);
        QCOMPARE(MessageUtils::formatVideoTime(seconds), expected);
    }

    // The wanted order is a list of type names, best first. The first name that some variant
    // matches decides, whatever the order of the variants themselves. hasList tells an absent list
    // from an empty one, as the column type cannot be optional here.
    void imageVariant_data() {
        QTest::addColumn<bool>("hasList");
        QTest::addColumn<QList<ImageVariant>>("variants");
        QTest::addColumn<QStringList>("order");
        QTest::addColumn<QString>("expectedUuid");  // "" = none

        const QStringList original =
            HistoryMessageConstant::imgPriorMap(ImageVariantType::kOriginal);
        const QStringList big = HistoryMessageConstant::imgPriorMap(ImageVariantType::kBig);
        const QStringList small = HistoryMessageConstant::imgPriorMap(ImageVariantType::kSmall);
        const auto o = variant(ImageVariantType::kOriginal, "o");
        const auto b = variant(ImageVariantType::kBig, "b");
        const auto s = variant(ImageVariantType::kSmall, "s");

        QTest::newRow("original wanted, only small") << true << QList{s} << original << "s";
        QTest::newRow("original wanted, original and small")
            << true << QList{s, o} << original << "o";
        // No big variant is there, and the original is preferred to the small one even though the
        // small one comes first in the list.
        QTest::newRow("big wanted, original and small") << true << QList{s, o} << big << "o";
        QTest::newRow("big wanted, all") << true << QList{o, b, s} << big << "b";
        // With the small variant missing, the next choice is big and not the original, so each
        // wanted type has its own order of substitutes.
        QTest::newRow("small wanted, original and big") << true << QList{o, b} << small << "b";
        // Between variants of one type the list order decides, so "s1" wins over "s2".
        QTest::newRow("first of a type") << true
                                         << QList{variant(ImageVariantType::kSmall, "s1"),
                                                  variant(ImageVariantType::kSmall, "s2")}
                                         << original << "s1";
        QTest::newRow("empty list") << true << QList<ImageVariant>{} << original << "";
        QTest::newRow("no list") << false << QList<ImageVariant>{} << original << "";
        // The list does hold an original, yet neither name matches a type, so nothing is chosen;
        // there is no fallback to the first variant.
        QTest::newRow("unknown name") << true << QList{o} << QStringList{"ORIGINAL", "HUGE"} << "";
        QTest::newRow("unknown wanted type uses original's order")
            << true << QList{s, o} << HistoryMessageConstant::imgPriorMap(7) << "o";
    }
    void imageVariant() {
        QFETCH(bool, hasList);
        QFETCH(QList<ImageVariant>, variants);
        QFETCH(QStringList, order);
        QFETCH(QString, expectedUuid);
        const auto list = hasList ? std::optional(variants) : std::nullopt;
        const auto chosen = MessageUtils::getImageFromImgList(list, order);
        // No choice is mapped to an empty string, which is why the rows write "" for it. A variant
        // with an empty uuid would look the same, so the rows give theirs a uuid.
        QCOMPARE(chosen ? chosen->uuid : QString(), expectedUuid);
    }

    void groupTips_data() {
        QTest::addColumn<GroupTipsContent>("content");
        QTest::addColumn<QList<GroupMemberInfo>>("groupMembers");
        QTest::addColumn<QString>("expected");

        // Carries a name card on purpose: the expected texts say "Operator", so a text that used
        // the operator's card would fail.
        const auto op = member("op", "Operator", "OpCard");
        const QList<GroupMemberInfo> none;
        // Four members for four steps of the naming rule: u1 has a nick name, u2 just a card, u3 a
        // remark that beats card and nick name, and u4 an empty nick name, which leaves the user
        // ID.
        const QList<GroupMemberInfo> joined = {
            member("u1", "Nick1"), member("u2", nullptr, "Card2"),
            member("u3", "Nick3", "Card3", "Remark3"), member("u4", "")};

        // A join names the members and leaves the operator out, while the quit row below names the
        // operator alone.
        QTest::newRow("join") << tips(1, op, joined) << none
                              << "用户Nick1、Card2、Remark3、u4加入了群聊";
        QTest::newRow("invite") << tips(2, op, {member("u1", "A")}) << none
                                << "Operator邀请A加入群组";
        QTest::newRow("quit") << tips(3, op) << none << "Operator退出群聊";
        QTest::newRow("kick") << tips(4, op, {member("u1", "A"), member("u2", "B")}) << none
                              << "Operator将A、B踢出群组";
        QTest::newRow("set admin")
            << tips(5, op, {member("u1", "A")}) << none << "Operator将 A 设置为管理员";
        QTest::newRow("cancel admin")
            << tips(6, op, {member("u1", "A")}) << none << "Operator将 A 取消管理员";
        // The operator is named by remark, then nick name, then ID. This differs from the members,
        // whose name card counts too and comes before the nick name.
        QTest::newRow("operator: remark before nick, card never")
            << tips(3, member("op", "N", "C", "R")) << none << "R退出群聊";
        QTest::newRow("operator: ID when no names")
            << tips(3, member("op", "", "C")) << none << "op退出群聊";
        // An unknown type still gives a visible text, with the raw number in it.
        QTest::newRow("unknown type") << tips(99, op) << none << "系统消息 99";

        // Type 7 lists changes to the group. When mute-all is the sole change, the text says
        // whether it was switched on or off instead of naming the setting.
        auto muteAllOn = tips(7, op);
        muteAllOn.groupChangeInfoList = {change(GroupChangeFlag::kAllMuted, nullptr, true)};
        QTest::newRow("mute all on") << muteAllOn << none << "Operator 开启全员禁言";
        auto muteAllOff = tips(7, op);
        // boolValue is absent here, and an absent value reads as off.
        muteAllOff.groupChangeInfoList = {change(GroupChangeFlag::kAllMuted)};
        QTest::newRow("mute all off (no bool)") << muteAllOff << none << "Operator 取消全员禁言";

        auto nameAndNotice = tips(7, op);
        nameAndNotice.groupChangeInfoList = {change(GroupChangeFlag::kName, "新群名"),
                                             change(GroupChangeFlag::kNotification, "公告内容")};
        QTest::newRow("name then notice")
            << nameAndNotice << none << "Operator修改群名称为 新群名 / 群公告为 公告内容";

        // As soon as another change is present, mute-all loses its special text and becomes one
        // label in the list, even though boolValue is true.
        auto muteAndName = tips(7, op);
        muteAndName.groupChangeInfoList = {change(GroupChangeFlag::kAllMuted, nullptr, true),
                                           change(GroupChangeFlag::kName, "X")};
        QTest::newRow("mute all among others is a plain change")
            << muteAndName << none << "Operator修改全员禁言状态 / 群名称为 X";

        QTest::newRow("no changes") << tips(7, op) << none << "Operator修改群资料";

        // A change with an absent or empty value shows its label alone; a value is added after
        // "为", as with "2" in the last entry. The order of the change list is kept.
        auto labels = tips(7, op);
        labels.groupChangeInfoList = {
            change(GroupChangeFlag::kIntroduction, ""), change(GroupChangeFlag::kFaceUrl),
            change(GroupChangeFlag::kCustom), change(GroupChangeFlag::kReceiveOption),
            change(GroupChangeFlag::kAddOpt, "2")};
        QTest::newRow("labels without values")
            << labels << none
            << "Operator修改群简介 / 群头像 / 自定义字段 / 消息接收方式 / 加群方式为 2";

        // Built by hand because change() takes a flag from the enum and 42 stands for none. Such a
        // change gets a general label and still shows its value.
        auto unknownFlag = tips(7, op);
        GroupChangeInfo odd;
        odd.type = 42;
        odd.value = QStringLiteral("v");
        unknownFlag.groupChangeInfoList = {odd};
        QTest::newRow("unknown flag") << unknownFlag << none << "Operator修改群资料信息为 v";

        // The value of an owner change is a user ID. It is first sought in the group members,
        // where the card beats the nick name, so u9 becomes "Card9" without a lookup.
        auto ownerFromMembers = tips(7, op);
        ownerFromMembers.groupChangeInfoList = {change(GroupChangeFlag::kOwner, "u9")};
        QTest::newRow("new owner named from the member list")
            << ownerFromMembers << QList{member("u9", "Nick9", "Card9")}
            << "Operator修改群主为 Card9";

        auto muted = tips(8, op, {member("u1", "A"), member("u2", "B"), member("u3", "C")});
        GroupMemberChangeInfo m1{QStringLiteral("u1"), 600};
        GroupMemberChangeInfo m2{QStringLiteral("u2"), 0};
        GroupMemberChangeInfo m3{QStringLiteral("u3"), std::nullopt};
        // The changes are listed out of member order to show that the text follows memberList: A,
        // B, C. They are matched by user ID; 600 reads as muted, while 0 and an absent time read
        // as unmuted.
        muted.memberChangeInfoList = {m2, m1, m3};
        QTest::newRow("member mute changes")
            << muted << none << "A 被禁言、B 被解除禁言、C 被解除禁言";
    }
    void groupTips() {
        QFETCH(GroupTipsContent, content);
        QFETCH(QList<GroupMemberInfo>, groupMembers);
        QFETCH(QString, expected);
        auto directory = std::make_shared<FakeDirectory>();
        // The lookup is passed in even though no row should need it, so that a needless call would
        // be counted.
        const QString text = await(
            MessageUtils::groupTipsMessageAbstract(content, groupMembers, lookupOn(directory)));
        QCOMPARE(text, expected);
        // Names come from the records at hand; the service is asked only for an unknown owner.
        QCOMPARE(directory->calls, 0);
    }

    // The owner u9 is not among the group members in these rows, so the name has to come from the
    // directory. When no profile arrives the text keeps the ID; when one arrives, its own fields
    // decide.
    void newOwnerLookedUp_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QList<UserInfo>>("profiles");
        QTest::addColumn<QString>("expected");
        QTest::newRow("nick name")
            << 0 << QList{profile("u9", "Nine")} << "Operator修改群主为 Nine";
        // The profile was found but its nick name is empty, so its user ID takes the place of the
        // name.
        QTest::newRow("empty nick: user ID")
            << 0 << QList{profile("u9", "")} << "Operator修改群主为 u9";
        QTest::newRow("first profile wins")
            << 0 << QList{profile("u9", "First"), profile("u9", "Second")}
            << "Operator修改群主为 First";
        // Any code other than 0 makes answer() leave the data unset, so this row covers a refusal,
        // while the next covers a success that knows nobody.
        QTest::newRow("refused: ID kept") << 90008 << QList<UserInfo>{} << "Operator修改群主为 u9";
        QTest::newRow("nobody known: ID kept") << 0 << QList<UserInfo>{} << "Operator修改群主为 u9";
        // A profile was found, so the ID from the change is not used again. Its own nick name and
        // ID are both empty, and the change ends as a label without a value.
        QTest::newRow("profile without any name: label alone")
            << 0 << QList{profile("", "")} << "Operator修改群主";
    }
    void newOwnerLookedUp() {
        QFETCH(int, code);
        QFETCH(QList<UserInfo>, profiles);
        QFETCH(QString, expected);
        auto directory = std::make_shared<FakeDirectory>();
        directory->code = code;
        directory->profiles = profiles;
        auto content = tips(7, member("op", "Operator"));
        content.groupChangeInfoList = {change(GroupChangeFlag::kOwner, "u9")};
        // The member list holds u1 alone: a list that is not empty but lacks the owner must still
        // lead to exactly one lookup, for u9 and nobody else.
        const QString text = await(MessageUtils::groupTipsMessageAbstract(
            content, {member("u1", "One")}, lookupOn(directory)));
        QCOMPARE(text, expected);
        QCOMPARE(directory->calls, 1);
        QCOMPARE(directory->lastAsked, QList<QString>{QStringLiteral("u9")});
    }

    // Before the kit has a chat client, tips texts neither start one nor wait: the ID stays.
    void newOwnerWithoutLookupKeepsID() {
        // A precondition: with a client already present the call could take another path. The same
        // check at the end shows that building the text did not create one.
        QVERIFY(!hasKitChatClient());
        auto content = tips(7, member("op", "Operator"));
        content.groupChangeInfoList = {change(GroupChangeFlag::kOwner, "u9")};
        // The lookup argument is left out, so the default applies.
        QCOMPARE(await(MessageUtils::groupTipsMessageAbstract(content, {})),
                 QStringLiteral("Operator修改群主为 u9"));
        QVERIFY(!hasKitChatClient());
    }

    // The text is opUser followed directly by content, so "Alice" and "创建群组" give "Alice创建群组". It
    // needs a custom message in a group whose data is a JSON object with businessID
    // "group_create"; otherwise the result is empty.
    void groupCreated_data() {
        QTest::addColumn<ChatMessage>("message");
        QTest::addColumn<QString>("expected");
        const QString payload = QStringLiteral(
            R"({"businessID":"group_create","version":4,"opUser":"Alice","content":"创建群组","cmd":0})");
        QTest::newRow("group notice") << customMessage(payload, "g1") << "Alice创建群组";
        QTest::newRow("one-to-one ignored") << customMessage(payload, {}) << "";
        QTest::newRow("other business")
            << customMessage(R"({"businessID":"user_card"})", "g1") << "";
        // opUser is missing and reads as an empty string, so content stands alone rather than the
        // notice being dropped.
        QTest::newRow("missing parts read as empty")
            << customMessage(R"({"businessID":"group_create","content":"创建社群"})", "g1")
            << "创建社群";
        QTest::newRow("not JSON") << customMessage("group_create", "g1") << "";
        QTest::newRow("JSON array") << customMessage("[1,2]", "g1") << "";
        // Group and payload are both valid here, so the element type alone must lead to the empty
        // result.
        ChatMessage text = messageOfType(ElemType::kText);
        text.groupID = QStringLiteral("g1");
        text.customElem = CustomContent{payload, {}, {}};
        QTest::newRow("not a custom message") << text << "";
    }
    void groupCreated() {
        QFETCH(ChatMessage, message);
        QFETCH(QString, expected);
        QCOMPARE(MessageUtils::getCustomGroupCreatedOrDismissedString(message), expected);
    }

    // businessID has to be the JSON number 1 at the top level of an object. JSON does not tell 1
    // from 1.0, so both count, but the text "1" does not.
    void callingData_data() {
        QTest::addColumn<QString>("data");
        QTest::addColumn<bool>("expected");
        QTest::newRow("number 1") << R"({"businessID":1,"inviteID":"x"})" << true;
        QTest::newRow("number 1.0") << R"({"businessID":1.0})" << true;
        QTest::newRow("text 1") << R"({"businessID":"1"})" << false;
        QTest::newRow("number 2") << R"({"businessID":2})" << false;
        QTest::newRow("missing") << R"({"inviteID":"x"})" << false;
        QTest::newRow("not JSON") << "call" << false;
        QTest::newRow("array") << R"([{"businessID":1}])" << false;
        QTest::newRow("empty") << "" << false;
    }
    void callingData() {
        QFETCH(QString, data);
        QFETCH(bool, expected);
        QCOMPARE(MessageUtils::isCallingData(data), expected);
    }

    // Three conditions must hold together: a group ID, the custom element type and data that
    // isCallingData() accepts. The three negative checks each break one of them and keep the other
    // two.
    void groupCalling() {
        const QString call = QStringLiteral(R"({"businessID":1})");
        QVERIFY(MessageUtils::isGroupCallingMessage(customMessage(call, "g1")));
        QVERIFY(!MessageUtils::isGroupCallingMessage(customMessage(call, {})));
        QVERIFY(!MessageUtils::isGroupCallingMessage(customMessage(R"({"businessID":3})", "g1")));
        ChatMessage text = messageOfType(ElemType::kText);
        text.groupID = QStringLiteral("g1");
        text.customElem = CustomContent{call, {}, {}};
        QVERIFY(!MessageUtils::isGroupCallingMessage(text));
    }

    // handleMessageError() takes a task and gives back a task with the same result. A value and an
    // empty optional are both tried, since an empty result must reach the caller as it is.
    void sendResultPassesThrough() {
        auto pending = []() -> QCoro::Task<std::optional<int>> { co_return 7; };
        QCOMPARE(await(MessageUtils::handleMessageError(pending())), std::optional(7));
        auto nothing = []() -> QCoro::Task<std::optional<int>> { co_return std::nullopt; };
        QCOMPARE(await(MessageUtils::handleMessageError(nothing())), std::nullopt);
        // A result that owns memory comes through whole (and is freed once).
        auto texts = []() -> QCoro::Task<QStringList> {
            co_return QStringList{QStringLiteral("a"), QString(300, u'b')};
        };
        QCOMPARE(await(MessageUtils::handleMessageError(texts())),
                 (QStringList{QStringLiteral("a"), QString(300, u'b')}));
    }

    // Compares the written text itself, so the order of the keys counts. A QJsonObject keeps its
    // keys sorted and would put elemType before summary.
    void abstractWritesKeysInOrder() {
        RepliedMessageAbstract abstract;
        abstract.summary = QStringLiteral("你好");
        abstract.elemType = 1;
        abstract.msgID = QStringLiteral("m-42");
        abstract.timestamp = 1700000000;
        abstract.seq = QStringLiteral("17");
        QCOMPARE(
            abstract.toJsonText(),
            QStringLiteral(
                R"({"summary":"你好","elemType":1,"msgID":"m-42","timestamp":1700000000,"seq":"17"})"));
        // Fields that are not set are written as null instead of being left out, so the five keys
        // are present in either case.
        QCOMPARE(
            RepliedMessageAbstract().toJsonText(),
            QStringLiteral(
                R"({"summary":null,"elemType":null,"msgID":null,"timestamp":null,"seq":null})"));
        QCOMPARE(RepliedMessageAbstract::fromJsonText(abstract.toJsonText()), abstract);
    }

    // Two separate questions: whether the text can be read at all, and whether the result points
    // to a message. The second needs both msgID and seq to be present and not empty.
    void abstractReading_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<bool>("notEmpty");
        QTest::newRow("complete") << R"({"msgID":"m","seq":"3","timestamp":1,"elemType":1})" << true
                                  << true;
        QTest::newRow("empty seq") << R"({"msgID":"m","seq":""})" << true << false;
        QTest::newRow("no seq") << R"({"msgID":"m"})" << true << false;
        QTest::newRow("null msgID") << R"({"msgID":null,"seq":"3"})" << true << false;
        // A missing key is no error, so an empty object can be read and gives a record with
        // nothing in it.
        QTest::newRow("nothing") << "{}" << true << false;
        // One field of the wrong type makes the whole record unreadable; the value is neither
        // converted nor skipped. The same holds for a fraction where a whole number is expected.
        QTest::newRow("elemType as text") << R"({"elemType":"1"})" << false << false;
        QTest::newRow("timestamp as fraction") << R"({"timestamp":1.5})" << false << false;
        QTest::newRow("seq as number") << R"({"seq":3})" << false << false;
        QTest::newRow("summary as object") << R"({"summary":{}})" << false << false;
        QTest::newRow("not an object") << R"(["m"])" << false << false;
        QTest::newRow("not JSON") << "summary" << false << false;
    }
    void abstractReading() {
        QFETCH(QString, json);
        QFETCH(bool, readable);
        QFETCH(bool, notEmpty);
        const auto abstract = RepliedMessageAbstract::fromJsonText(json);
        QCOMPARE(abstract.has_value(), readable);
        // Rows that cannot be read have no record to ask, so their notEmpty column is not checked.
        if (abstract) QCOMPARE(abstract->isNotEmpty(), notEmpty);
    }

    // A reply needs messageID and messageAbstract, both as text. The sender may be missing or null
    // and then reads as empty, and messageType and version may be missing as well.
    void replyReference_data() {
        QTest::addColumn<QString>("cloudCustomData");
        QTest::addColumn<bool>("isReply");
        QTest::addColumn<QString>("sender");
        QTest::newRow("full")
            << R"({"messageReply":{"messageID":"m-42","messageAbstract":"{}","messageSender":"Alice","messageType":1,"version":1}})"
            << true << "Alice";
        QTest::newRow("no sender")
            << R"({"messageReply":{"messageID":"m","messageAbstract":"{}"}})" << true << "";
        QTest::newRow("null sender")
            << R"({"messageReply":{"messageID":"m","messageAbstract":"{}","messageSender":null}})"
            << true << "";
        QTest::newRow("no messageID")
            << R"({"messageReply":{"messageAbstract":"{}"}})" << false << "";
        QTest::newRow("numeric messageID")
            << R"({"messageReply":{"messageID":42,"messageAbstract":"{}"}})" << false << "";
        // The abstract has to be a JSON text inside the JSON; a nested object is refused even
        // though it holds the same kind of data.
        QTest::newRow("abstract as object")
            << R"({"messageReply":{"messageID":"m","messageAbstract":{}}})" << false << "";
        QTest::newRow("reply not an object") << R"({"messageReply":"m"})" << false << "";
        // Custom data can carry other features, so a valid object without a messageReply key is
        // simply not a reply.
        QTest::newRow("no reply key") << R"({"messageFeature":{"needTyping":1}})" << false << "";
        QTest::newRow("not JSON") << "messageReply" << false << "";
        QTest::newRow("empty") << "" << false << "";
    }
    void replyReference() {
        QFETCH(QString, cloudCustomData);
        QFETCH(bool, isReply);
        QFETCH(QString, sender);
        const auto reply = MessageRepliedData::fromCloudCustomData(cloudCustomData);
        QCOMPARE(reply.has_value(), isReply);
        if (reply) QCOMPARE(reply->messageSender, sender);
    }

    // Decodes both layers of kReplyRecord: fromCloudCustomData() reads the outer object and keeps
    // the abstract as text, and abstract() then parses that text. Each step gives an optional, and
    // QVERIFY leaves the test when it is empty, before it is dereferenced.
    void replyAbstractDecodes() {
        const auto reply = MessageRepliedData::fromCloudCustomData(kReplyRecord);
        QVERIFY(reply);
        QCOMPARE(reply->messageID, QStringLiteral("m-42"));
        const auto abstract = reply->abstract();
        QVERIFY(abstract);
        QCOMPARE(abstract->summary, std::optional<QString>(QStringLiteral("你好")));
        QCOMPARE(abstract->timestamp, std::optional<qint64>(1700000000));
        QVERIFY(abstract->isNotEmpty());
    }
};

// The moc output is included below because the Q_OBJECT class is defined in this .cpp and not in a
// header.
LUMORA_TEST_GUILESS_MAIN(TestMessageUtils)
#include "tst_message_utils.moc"
