// The chat page's rules that need no chat service: conversation IDs and titles, the display
// hooks (decryption, hidden call records), dropped file names, the VIP record and its caches,
// the menu's rows and placement, collecting, and the recall-setting reader.

#include "config.h"
#include "manual_clock.h"
#include "records/chat_enums.h"
#include "src/logic/chat_logic.h"
#include "test_await.h"
#include "test_env.h"
#include "test_main.h"
#include "ui/utils/message_encryption.h"
#include "utils/message_encryption.h"
#include "utils/toast_utils.h"

#include <QAbstractButton>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <stdexcept>

using Json = nlohmann::ordered_json;

namespace {

const QString kKeyChatRules = QStringLiteral("MDEyMzQ1Njc4OWFiY2RlZg==");

// The type is 1 for a c2c chat, 2 for a group and 0 where a test leaves it undecided. An omitted
// user or group is absent, while a QString() passed in is present but empty; several rows below
// depend on that difference.
ChatConversation conv(int type, const QString& id, std::optional<QString> user = std::nullopt,
                      std::optional<QString> group = std::nullopt) {
    ChatConversation c;
    c.type = type;
    c.conversationID = id;
    c.userID = std::move(user);
    c.groupID = std::move(group);
    return c;
}

// Sets no sender, time or isSelf, so what the tests see comes from the element type and the text
// alone.
ChatMessage textMessage(const QString& text) {
    ChatMessage m;
    m.msgID = QStringLiteral("t");
    m.elemType = static_cast<int>(ElemType::kText);
    m.textElem = TextContent{text};
    return m;
}

// A call record as other clients write it (see the custom message tests).
ChatMessage callRecord(bool hidden) {
    ChatMessage m;
    // The ID tells a test which of the two records is left in a list.
    m.msgID = hidden ? QStringLiteral("hidden") : QStringLiteral("shown");
    m.elemType = static_cast<int>(ElemType::kCustom);
    m.customElem =
        CustomContent{QStringLiteral("{\"inviteID\":\"i1\",\"actionType\":1,\"businessID\":1,"
                                     "\"data\":\"{\\\"businessID\\\":\\\"av_call\\\"}\",\"marker\":"
                                     "{\"businessID\":\"av_call\"}}"),
                      {},
                      {}};
    // The flags are set or cleared together; the custom data is the same for both kinds of record.
    m.isExcludedFromLastMessage = hidden;
    m.isExcludedFromUnreadCount = hidden;
    m.sender = QStringLiteral("u1");
    m.userID = QStringLiteral("u1");
    return m;
}

// The HTTP status stays 200 and `code` goes into the body, so a refusal such as 500 is visible
// only there. The record sits two levels down: {"is_vip":true} arrives as body.data.data.
ServerReply vipReply(const Json& record, int code = 200) {
    ServerReply reply;
    reply.statusCode = 200;
    reply.body = Json{{"code", code}, {"message", "ok"}, {"data", Json{{"data", record}}}};
    return reply;
}

}  // namespace

// The data tables hold these types as columns, and QtTest passes columns through Qt's meta-type
// system.
Q_DECLARE_METATYPE(ChatConversation)
Q_DECLARE_METATYPE(ChatMessage)
Q_DECLARE_METATYPE(std::optional<QString>)

class TestChatPageRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The config and the key have to be ready before decryption_data runs, because that table
    // encrypts its own cipher text.
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        QVERIFY(IMDemoConfig::loadFile(
            writeEnvFile(m_dir.filePath(QStringLiteral("t.env")),
                         "SDK_APP_ID=1\nMESSAGE_TEXT_KEY=" + kKeyChatRules + "\n")));
        QVERIFY(MessageEncryption::configure(kKeyChatRules));
    }

    // QtTest calls this before every test function and every data row. The backend, both VIP
    // caches and the last toast are static state, so a leftover from one row could satisfy or
    // spoil a check in the next.
    void init() {
        ChatLogic::resetBackend();
        ChatLogic::vipCache().clear();
        // Records and their times live in two caches, so both are emptied together.
        ChatLogic::vipCacheTimestamps().clear();
        ToastUtils::resetForTests();
        m_requests = 0;
    }

    // The rows pin down which source wins. A user or group field on the record is used as it is;
    // otherwise the prefix is cut from the conversation ID in any case, while the rest keeps its
    // case: "C2C_Bob" gives "Bob".
    void rawIDAndKind_data() {
        QTest::addColumn<ChatConversation>("conversation");
        QTest::addColumn<std::optional<QString>>("rawID");
        QTest::addColumn<int>("kind");
        const auto none = std::optional<QString>();
        const int c2c = int(ConvType::c2c);
        const int group = int(ConvType::group);
        QTest::newRow("c2c user") << conv(1, "c2c_bob", QString("bob"))
                                  << std::optional<QString>("bob") << c2c;
        QTest::newRow("c2c from id") << conv(1, "C2C_Bob") << std::optional<QString>("Bob") << c2c;
        // Nothing follows the prefix, so there is no ID at all rather than an empty one.
        QTest::newRow("c2c prefix alone") << conv(1, "c2c_") << none << c2c;
        // A user field that is present wins even when empty, so the result is "" and not none.
        QTest::newRow("c2c empty user")
            << conv(1, "c2c_", QString()) << std::optional<QString>("") << c2c;
        QTest::newRow("group id") << conv(2, "group_g1", std::nullopt, QString("g1"))
                                  << std::optional<QString>("g1") << group;
        QTest::newRow("group from id")
            << conv(2, "GROUP_Team") << std::optional<QString>("Team") << group;
        QTest::newRow("group prefix alone") << conv(2, "group_") << none << group;
        // The two functions treat type 0 differently: the kind is read from the c2c prefix, but no
        // raw ID is taken from it. The group prefix in the next row does yield one.
        QTest::newRow("type 0 c2c id") << conv(0, "c2c_amy") << none << c2c;
        QTest::newRow("type 0 group id")
            << conv(0, "group_g") << std::optional<QString>("g") << group;
        // A set type outranks the prefix: the chat stays a group, and "c2c_x" has no group prefix
        // to cut, so no ID comes out.
        QTest::newRow("type 2 with c2c id") << conv(2, "c2c_x") << none << group;
    }
    void rawIDAndKind() {
        QFETCH(ChatConversation, conversation);
        QFETCH(std::optional<QString>, rawID);
        QFETCH(int, kind);
        // Compares the optionals themselves, so none and an empty ID count as different results.
        QCOMPARE(ChatLogic::convIDOf(conversation), rawID);
        QCOMPARE(int(ChatLogic::convKindOf(conversation)), kind);
    }

    // Normalising fills in what the record lacks and leaves alone what it already has. With type 0
    // the prefix decides the type, and the remainder becomes the user or group ID.
    void normalisation_data() {
        QTest::addColumn<ChatConversation>("conversation");
        QTest::addColumn<int>("type");
        QTest::addColumn<std::optional<QString>>("userID");
        QTest::addColumn<std::optional<QString>>("groupID");
        const auto none = std::optional<QString>();
        QTest::newRow("type 0 c2c")
            << conv(0, "c2c_Amy") << 1 << std::optional<QString>("Amy") << none;
        QTest::newRow("type 0 group, any case")
            << conv(0, "Group_G7") << 2 << none << std::optional<QString>("G7");
        // Here an empty user ID counts as not set and is filled with "bob", whereas convIDOf
        // returns an empty one as it stands.
        QTest::newRow("type kept, id filled")
            << conv(1, "c2c_bob", QString()) << 1 << std::optional<QString>("bob") << none;
        // The group ID "b" stays although the conversation ID says "a".
        QTest::newRow("existing id kept") << conv(2, "group_a", std::nullopt, QString("b")) << 2
                                          << none << std::optional<QString>("b");
        // The prefix is enough to set the type, but with nothing behind it the user ID stays
        // absent.
        QTest::newRow("prefix alone") << conv(0, "c2c_") << 1 << none << none;
        QTest::newRow("group prefix alone") << conv(0, "group_") << 2 << none << none;
        QTest::newRow("empty id untouched") << conv(0, "") << 0 << none << none;
        QTest::newRow("unknown prefix") << conv(0, "x_1") << 0 << none << none;
    }
    void normalisation() {
        QFETCH(ChatConversation, conversation);
        // Changes the fetched copy in place; the checks below read that same object.
        ChatLogic::normalizeConversationForSDK(conversation);
        QTEST(conversation.type, "type");
        QTEST(conversation.userID, "userID");
        QTEST(conversation.groupID, "groupID");
    }

    // Walks the title through its sources: "Chat" without a conversation, then the record's
    // showName, then a remark on the partner, which also overwrites showName.
    void titles() {
        QWidget page;
        ChatLogic logic(&page);
        QCOMPARE(logic.getTitle(), QStringLiteral("Chat"));
        ChatConversation c = conv(1, "c2c_bob", QString("bob"));
        c.showName = QStringLiteral("Bob");
        logic.setConversation(c);
        QCOMPARE(logic.getTitle(), QStringLiteral("Bob"));
        // A remark of this partner wins and changes the record; another user's remark does not.
        logic.applyRemarkUpdate(QStringLiteral("amy"), QStringLiteral("艾米"));
        QCOMPARE(logic.getTitle(), QStringLiteral("Bob"));
        // Attached after amy's ignored update, so the count of 1 belongs to bob's remark.
        QSignalSpy changed(&logic, &ChatLogic::stateChanged);
        logic.applyRemarkUpdate(QStringLiteral("bob"), QStringLiteral("老鲍"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(logic.getTitle(), QStringLiteral("老鲍"));
        QCOMPARE(logic.conversation().showName, QStringLiteral("老鲍"));
        QCOMPARE(logic.remarkTitle(), std::optional<QString>(QStringLiteral("老鲍")));
        logic.resetForOtherConversation();
        QVERIFY(!logic.peerTitle() && !logic.remarkTitle());
        // In a group the remark hook changes nothing.
        ChatConversation g = conv(2, "group_g", std::nullopt, QString("g"));
        // The user ID matches the remark on purpose, so only the group type can be the reason it
        // is ignored. The record has no showName, hence the title "Chat".
        g.userID = QStringLiteral("bob");
        logic.setConversation(g);
        logic.applyRemarkUpdate(QStringLiteral("bob"), QStringLiteral("x"));
        QCOMPARE(logic.getTitle(), QStringLiteral("Chat"));
    }

    // Besides one real cipher text, the rows hold texts that fail at different points: 16 base64
    // characters that do not decrypt, a length of 15, and 16 characters of which the last is
    // outside the alphabet. Each of these must come out unchanged.
    void decryption_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        const QString cipher = MessageEncryption::encrypt(QStringLiteral("你好，世界")).value();
        QTest::newRow("cipher text") << cipher << QStringLiteral("你好，世界");
        QTest::newRow("16 base64, not a cipher")
            << QStringLiteral("abcdefghijklmnop") << QStringLiteral("abcdefghijklmnop");
        QTest::newRow("15 characters")
            << QStringLiteral("abcdefghijklmno") << QStringLiteral("abcdefghijklmno");
        QTest::newRow("outside the alphabet")
            << QStringLiteral("abcdefghijklmno!") << QStringLiteral("abcdefghijklmno!");
        QTest::newRow("empty") << QString() << QString();
    }
    // Sends one text through each route a message can take: the direct call, the hook for incoming
    // messages, the per-message display filter and the whole-list helper. All of them must show
    // the same result.
    void decryption() {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(ChatLogic::decryptTextMessage(textMessage(text)).textElem->text, shown);
        const ChatLifeCycle lifeCycle = ChatLogic::buildLifeCycle();
        // The hook is a coroutine that returns an optional; the check after it requires that a
        // text message is kept.
        const std::optional<ChatMessage> kept =
            await(lifeCycle.incomingMessageHook(textMessage(text)));
        QVERIFY(kept.has_value());
        QCOMPARE(kept->textElem->text, shown);
        // The display filter works per message (the whole-list slot stays empty, so older pages
        // join the display list without a rebuild); a text it leaves as it is gets no copy.
        QVERIFY(!lifeCycle.messageListFilter);
        const MessageFilterResult displayed = lifeCycle.messageFilter(textMessage(text));
        QVERIFY(!displayed.dropped);
        // No replacement means the original is shown, so the comparison falls back to the input
        // text.
        QCOMPARE(displayed.replacement ? displayed.replacement->textElem->text : text, shown);
        // A replacement exists exactly when decryption changed the text.
        QCOMPARE(displayed.replacement.has_value(), shown != text);
        QCOMPARE(
            ChatLogic::displayList(QList<ChatMessage>{textMessage(text)}).first().textElem->text,
            shown);
    }

    void nonTextIsNotDecrypted() {
        ChatMessage custom = callRecord(false);
        // The data is a genuine cipher text, so only the element type can keep it from being
        // decrypted.
        custom.customElem->data = MessageEncryption::encrypt(QStringLiteral("x")).value();
        QCOMPARE(ChatLogic::decryptTextMessage(custom), custom);
    }

    // Four messages go in and three come out in the same order: the hidden record is left out, the
    // cipher text is decrypted, and the shown call record and plain text pass through.
    void hiddenCallRecordsLeaveTheList() {
        const QString cipher = MessageEncryption::encrypt(QStringLiteral("明文")).value();
        const QList<ChatMessage> list = {textMessage(cipher), callRecord(true), callRecord(false),
                                         textMessage(QStringLiteral("plain"))};
        const QList<ChatMessage> shown = ChatLogic::displayList(list);
        QCOMPARE(shown.size(), 3);
        QCOMPARE(shown[0].textElem->text, QStringLiteral("明文"));
        QCOMPARE(shown[1].msgID, QStringLiteral("shown"));
        QCOMPARE(shown[2].textElem->text, QStringLiteral("plain"));
        // The hook answers true for a hidden record, the very one that displayList leaves out.
        QVERIFY(ChatLogic::buildLifeCycle().messageVisibleFilter(callRecord(true)).value());
        // The marker must be there: other custom data is never a hidden call record.
        ChatMessage other = callRecord(true);
        // Replaces both occurrences of av_call, the one inside the nested string and the one under
        // the marker. The two flags stay set, which shows that flags alone do not make a hidden
        // call record.
        other.customElem->data.replace(QStringLiteral("av_call"), QStringLiteral("other"));
        QVERIFY(!ChatLogic::isHiddenCallRecord(other));
    }

    // The folder follows from a short code in the name: gcs gives 4352, ys gives 4351 and yz gives
    // 4350. The suffix is added only where the name does not carry it yet.
    void stickerPaths_data() {
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("suffix");
        const QString base = QStringLiteral("assets/custom_face_resource/");
        // The name contains yz, but as a full path it needs neither a folder nor a suffix.
        QTest::newRow("full path") << base + "4350/yz01@2x.png" << QString() << QString();
        QTest::newRow("gcs") << QStringLiteral("gcs01") << base + "4352/"
                             << QStringLiteral("@2x.png");
        QTest::newRow("ys") << QStringLiteral("ys02") << base + "4351/"
                            << QStringLiteral("@2x.png");
        QTest::newRow("yz") << QStringLiteral("yz03@2x.png") << base + "4350/" << QString();
        // The name holds both codes, so this row fixes the order of the tests: gcs comes first.
        QTest::newRow("gcs before ys")
            << QStringLiteral("gcsys") << base + "4352/" << QStringLiteral("@2x.png");
        // Folder and suffix are decided separately: an unknown code gets no folder but still gets
        // the suffix.
        QTest::newRow("unknown") << QStringLiteral("abc") << QString() << QStringLiteral("@2x.png");
    }
    void stickerPaths() {
        QFETCH(QString, data);
        QTEST(ChatLogic::faceFolder(data), "folder");
        QTEST(ChatLogic::faceSuffix(data), "suffix");
    }

    // Both slashes and backslashes separate folders whatever the platform, and the image check
    // ignores the case of the extension.
    void droppedNames_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("image");
        QTest::newRow("linux") << QStringLiteral("/home/a/报告.pdf") << QStringLiteral("报告.pdf")
                               << false;
        QTest::newRow("windows") << QStringLiteral("C:\\Users\\a\\b.PNG") << QStringLiteral("b.PNG")
                                 << true;
        QTest::newRow("upper JPG")
            << QStringLiteral("/tmp/x.JPG") << QStringLiteral("x.JPG") << true;
        QTest::newRow("no dot") << QStringLiteral("/tmp/README") << QStringLiteral("README")
                                << false;
        QTest::newRow("webp") << QStringLiteral("/p/a.webp") << QStringLiteral("a.webp") << true;
        // The cut comes after the last separator of either kind, which leaves file.gif.
        QTest::newRow("mixed separators")
            << QStringLiteral("/mnt/c\\dir/file.gif") << QStringLiteral("file.gif") << true;
        QTest::newRow("svg is a file")
            << QStringLiteral("/p/a.svg") << QStringLiteral("a.svg") << false;
        QTest::newRow("bare") << QStringLiteral("a.jpeg") << QStringLiteral("a.jpeg") << true;
    }
    void droppedNames() {
        QFETCH(QString, path);
        QTEST(ChatLogic::baseNameOf(path), "name");
        QTEST(ChatLogic::isImagePath(path), "image");
    }

    // True, the number 1 and the text "1" mean VIP; the text "true" and the number 2 do not. The
    // level is read on its own, from a whole number or numeric text, and anything else gives 0.
    void vipFlag_data() {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<bool>("vip");
        QTest::addColumn<int>("level");
        QTest::newRow("true") << QByteArray("{\"is_vip\":true,\"vip_level\":3}") << true << 3;
        QTest::newRow("1") << QByteArray("{\"is_vip\":1}") << true << 0;
        QTest::newRow("\"1\"") << QByteArray("{\"is_vip\":\"1\",\"vip_level\":\"2\"}") << true << 2;
        QTest::newRow("\"true\" text") << QByteArray("{\"is_vip\":\"true\"}") << false << 0;
        // The level is reported even when the flag is off; callers have to look at both.
        QTest::newRow("false") << QByteArray("{\"is_vip\":false,\"vip_level\":5}") << false << 5;
        QTest::newRow("2") << QByteArray("{\"is_vip\":2}") << false << 0;
        // The expiry field has no influence on the flag.
        QTest::newRow("expired still vip")
            << QByteArray("{\"is_vip\":true,\"is_expired\":true}") << true << 0;
        QTest::newRow("level not a number") << QByteArray("{\"vip_level\":\"gold\"}") << false << 0;
        // A fraction is rejected as a whole and gives 0, not cut down to 1.
        QTest::newRow("level float") << QByteArray("{\"vip_level\":1.5}") << false << 0;
        QTest::newRow("missing") << QByteArray("{}") << false << 0;
    }
    void vipFlag() {
        QFETCH(QByteArray, record);
        const Json json = Json::parse(record.toStdString());
        QTEST(ChatLogic::saysVip(json), "vip");
        QTEST(ChatLogic::vipLevelOf(json), "level");
    }

    // The manual clock moves the time that the cache sees, so the limit can be tested to the
    // millisecond without waiting.
    void vipIsCachedForFiveMinutes() {
        ManualClock clock;
        useVipServer(Json{{"is_vip", true}});
        const QString group = QStringLiteral("g1");
        QVERIFY(await(ChatLogic::getVIPInfo(group)).has_value());
        QCOMPARE(m_requests, 1);
        // One millisecond short of the limit the record still comes from the cache, and the
        // request count stays at 1.
        clock.advance(ChatLogic::kVipFreshMs - 1);
        QVERIFY(await(ChatLogic::getVIPInfo(group)).has_value());
        QCOMPARE(m_requests, 1);
        // The age now equals kVipFreshMs, which already counts as stale and causes the second
        // request.
        clock.advance(1);
        QVERIFY(await(ChatLogic::getVIPInfo(group)).has_value());
        QCOMPARE(m_requests, 2);
    }

    // A refusal and a thrown error are treated differently: after a refusal the caller gets
    // nothing, while after an exception the stale record is better than none. The steps share one
    // group, so their order matters.
    void vipFailures() {
        ManualClock clock;
        const QString group = QStringLiteral("g2");
        useVipServer(Json{{"is_vip", true}});
        QVERIFY(await(ChatLogic::getVIPInfo(group)).has_value());
        clock.advance(ChatLogic::kVipFreshMs);
        // A refusal gives none; the stale record is not used.
        m_vipCode = 500;
        QVERIFY(!await(ChatLogic::getVIPInfo(group)).has_value());
        // A thrown failure falls back to the stale record.
        m_vipThrows = true;
        // The record fetched at the start is still there, so the refusal before did not remove it.
        const std::optional<Json> fallback = await(ChatLogic::getVIPInfo(group));
        QVERIFY(fallback.has_value());
        QVERIFY(ChatLogic::saysVip(*fallback));
        // The server still throws, but this group was never fetched, so there is nothing to fall
        // back on.
        QVERIFY(!await(ChatLogic::getVIPInfo(QStringLiteral("never"))).has_value());
        // A reply without the record object is no record.
        m_vipThrows = false;
        m_vipCode = 200;
        m_vipRecord = Json("not an object");
        // A group not used before, so no older record can hide the result.
        QVERIFY(!await(ChatLogic::getVIPInfo(QStringLiteral("g3"))).has_value());
    }

    void vipCachesHoldAHundredGroups() {
        ManualClock clock;
        useVipServer(Json{{"is_vip", false}});
        // Fetches groups "0" to "100", one more than the cache holds, so the first one is pushed
        // out.
        for (int i = 0; i < 101; ++i) await(ChatLogic::getVIPInfo(QString::number(i)));
        QCOMPARE(ChatLogic::vipCache().size(), 100);
        QVERIFY(!ChatLogic::vipCache().containsKey(QStringLiteral("0")));
        QVERIFY(ChatLogic::vipCache().containsKey(QStringLiteral("100")));
        const int before = m_requests;
        await(ChatLogic::getVIPInfo(QStringLiteral("0")));
        // The count rises by one because group "0" has to be fetched again.
        QCOMPARE(m_requests, before + 1);
        // A record whose time was pushed out of its cache is stale.
        ChatLogic::vipCache().put(QStringLiteral("x"), Json{{"is_vip", true}});
        // Only the record was put in, without a time, so its age is unknown and it must not pass
        // as fresh.
        QVERIFY(!ChatLogic::freshCachedVip(QStringLiteral("x"), clock.nowMs()));
    }

    // The value may sit in data.data, in data, be data itself, or stand at the top level. A 200
    // reply without a value means off; only another status gives none, so "off" and "unknown" stay
    // apart.
    void recallSetting_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("value");  // -1 none, 0 off, 1 on
        QTest::newRow("nested") << 200 << QByteArray("{\"data\":{\"data\":{\"value\":1}}}") << 1;
        QTest::newRow("data value") << 200 << QByteArray("{\"data\":{\"value\":\"1\"}}") << 1;
        QTest::newRow("data scalar") << 200 << QByteArray("{\"data\":true}") << 1;
        QTest::newRow("top value") << 200 << QByteArray("{\"value\":0}") << 0;
        QTest::newRow("nothing") << 200 << QByteArray("{\"data\":{}}") << 0;
        // As with the VIP flag, the text "true" does not switch the setting on.
        QTest::newRow("text true is off") << 200 << QByteArray("{\"value\":\"true\"}") << 0;
        QTest::newRow("not 200") << 403 << QByteArray("{\"value\":1}") << -1;
    }
    void recallSetting() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, value);
        ServerReply reply;
        reply.statusCode = status;
        reply.body = Json::parse(body.toStdString());
        const std::optional<bool> on = ChatLogic::recallSettingOf(reply);
        // Folds the three states into one number, so none and off cannot be mistaken for each
        // other.
        QCOMPARE(on.has_value() ? int(*on) : -1, value);
    }

    // Rows are compared as texts in order, so both the choice and the sequence of entries are
    // fixed. The conversation type is 1 for c2c and 2 for a group; 撤回 recalls a message and 禁言
    // mutes its sender.
    void menuRows_data() {
        QTest::addColumn<int>("elemType");
        QTest::addColumn<int>("isSelf");  // -1 absent
        QTest::addColumn<int>("ageSecs");
        QTest::addColumn<int>("convType");
        QTest::addColumn<bool>("admin");
        QTest::addColumn<QStringList>("rows");
        const QStringList always = {"回复", "收藏"};
        const int text = int(ElemType::kText);
        // At 119 s an own message can still be recalled; at 120 s, in the next row, the entry is
        // gone, and being an admin does not bring it back.
        QTest::newRow("own text, fresh") << text << 1 << 119 << 1 << false
                                         << QStringList{"复制", "回复", "收藏", "删除", "撤回"};
        QTest::newRow("own text, 120 s")
            << text << 1 << 120 << 2 << true << QStringList{"复制", "回复", "收藏", "删除"};
        // For another member's message the age plays no part: an admin may recall it after 5000 s
        // and may also mute the sender.
        QTest::newRow("other's text, admin")
            << text << 0 << 5000 << 2 << true
            << QStringList{"复制", "回复", "收藏", "禁言", "删除", "撤回"};
        QTest::newRow("other's text, member")
            << text << 0 << 1 << 2 << false << QStringList{"复制", "回复", "收藏", "删除"};
        // The admin flag is set, but outside a group it adds neither muting nor recalling.
        QTest::newRow("other's text, c2c")
            << text << 0 << 1 << 1 << true << QStringList{"复制", "回复", "收藏", "删除"};
        // Without isSelf the admin may still recall the message, but the mute entry is not
        // offered.
        QTest::newRow("no isSelf, admin")
            << text << -1 << 1 << 2 << true << QStringList{"复制", "回复", "收藏", "删除", "撤回"};
        // Of the types listed here, only an image has both copy and save-as; video and file have
        // save-as alone.
        QTest::newRow("image") << int(ElemType::kImage) << 0 << 1 << 1 << false
                               << QStringList{"复制", "另存为", "回复", "收藏", "删除"};
        QTest::newRow("video") << int(ElemType::kVideo) << 0 << 1 << 1 << false
                               << QStringList{"另存为", "回复", "收藏", "删除"};
        QTest::newRow("file") << int(ElemType::kFile) << 0 << 1 << 1 << false
                              << QStringList{"另存为", "回复", "收藏", "删除"};
        QTest::newRow("custom") << int(ElemType::kCustom) << 0 << 1 << 1 << false
                                << QStringList{"回复", "收藏", "删除"};
    }
    void menuRows() {
        QFETCH(int, elemType);
        QFETCH(int, isSelf);
        QFETCH(int, ageSecs);
        QFETCH(int, convType);
        QFETCH(bool, admin);
        // The message time is taken from this clock, so the age is exact at the 119 and 120 s
        // boundary.
        ManualClock clock;
        QWidget page;
        ChatLogic logic(&page);
        logic.setConversation(convType == 2 ? conv(2, "group_g", std::nullopt, QString("g"))
                                            : conv(1, "c2c_b", QString("b")));
        logic.setGroupFlags(admin, false);
        ChatMessage m;
        m.elemType = elemType;
        // A value of -1 leaves the field unset, which differs from false.
        if (isSelf >= 0) m.isSelf = isSelf == 1;
        m.timestamp = clock.nowSecs() - ageSecs;
        QStringList rows;
        for (ChatLogic::MenuAction action : logic.menuActionsFor(m))
            rows.append(ChatLogic::menuActionText(action));
        QTEST(rows, "rows");
    }

    // The axes are handled separately: a click at 900, 100 in a 1000 by 700 window moves only x,
    // to 830, and one at 100, 500 moves only y, to 370.
    void menuPlacement_data() {
        QTest::addColumn<QPoint>("click");
        QTest::addColumn<QPoint>("placed");
        QTest::newRow("room") << QPoint(100, 100) << QPoint(100, 100);
        QTest::newRow("right edge") << QPoint(900, 100) << QPoint(830, 100);
        QTest::newRow("bottom edge") << QPoint(100, 500) << QPoint(100, 370);
        QTest::newRow("corner") << QPoint(990, 690) << QPoint(830, 370);
        // A menu that still fits stays where it was clicked, even though 840, 380 lies closer to
        // the corner than the 830, 370 given to one that is pushed back.
        QTest::newRow("just fits") << QPoint(840, 380) << QPoint(840, 380);
    }
    void menuPlacement() {
        QFETCH(QPoint, click);
        QTEST(ChatLogic::menuPlacement(click, QSize(1000, 700)), "placed");
    }

    // Covers the life of one menu: a press on the page right after opening is ignored, one on the
    // menu itself never closes it, and after the guard time a press on the page does.
    void menuIgnoresACloseForItsFirst100ms() {
        ManualClock clock;
        QWidget window;
        window.resize(1000, 700);
        auto* page = new QWidget(&window);
        // The page fills the window, so positions in the two are the same and the expected 830,
        // 370 can be taken from the corner row of the placement table.
        page->setGeometry(window.rect());
        window.show();
        ChatLogic logic(page);
        logic.showCustomMenu(window.mapToGlobal(QPoint(990, 690)), textMessage("hi"));
        // A QPointer turns null when the widget is deleted, so no check holds on to a dead menu.
        QPointer<QWidget> menu = logic.menuEntry();
        QVERIFY(menu);
        QCOMPARE(menu->pos(), QPoint(830, 370));
        QCOMPARE(menu->width(), ChatLogic::kMenuWidth);
        // The clock has not moved since the menu opened, so this press falls inside the guard
        // time.
        QTest::mousePress(page, Qt::LeftButton, {}, QPoint(10, 10));
        QTest::mouseRelease(page, Qt::LeftButton, {}, QPoint(10, 10));
        QVERIFY(logic.menuEntry());
        // Advancing by exactly the guard time is enough; from here on a press on the page may
        // close the menu.
        clock.advance(ChatLogic::kMenuCloseGuardMs);
        // A click on the menu itself does not reach the page.
        QTest::mousePress(menu, Qt::LeftButton, {}, QPoint(1, 1));
        QVERIFY(logic.menuEntry());
        QTest::mousePress(page, Qt::LeftButton, {}, QPoint(10, 10));
        QVERIFY(!logic.menuEntry());
        // A new menu replaces an open one.
        logic.showCustomMenu(window.mapToGlobal(QPoint(5, 5)), textMessage("a"));
        QPointer<QWidget> first = logic.menuEntry();
        logic.showCustomMenu(window.mapToGlobal(QPoint(6, 6)), textMessage("b"));
        QVERIFY(logic.menuEntry() != first.data());
        // Keeps the event loop running while it waits, so the old menu may be deleted after the
        // call that replaced it.
        QTRY_VERIFY(!first);
    }

    // A click on a row runs its action and closes the menu at once; the guard time does not hold
    // it back. For a text message the first row is copying, and the toast confirms that it ran.
    void menuRowRunsItsActionAndCloses() {
        QWidget window;
        window.resize(1000, 700);
        window.show();
        ChatLogic logic(&window);
        logic.showCustomMenu(window.mapToGlobal(QPoint(50, 50)), textMessage("复制我"));
        const QList<QAbstractButton*> rows =
            logic.menuEntry()->findChildren<QAbstractButton*>(QStringLiteral("chatMenuRow"));
        QCOMPARE(rows.first()->text(), QStringLiteral("复制"));
        QTest::mouseClick(rows.first(), Qt::LeftButton);
        QVERIFY(!logic.menuEntry());
        QCOMPARE(ToastUtils::lastShownText(), QStringLiteral("已复制"));
    }

    // An empty content together with an empty link means that the message cannot be collected.
    // Each row gives the pair expected from collectionContentOf.
    void collecting_data() {
        QTest::addColumn<ChatMessage>("message");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("link");
        QTest::newRow("text") << textMessage("记一下") << QStringLiteral("记一下") << QString();
        QTest::newRow("empty text") << textMessage("") << QString() << QString();
        ChatMessage image;
        image.elemType = int(ElemType::kImage);
        ImageVariant thumb;
        thumb.type = 1;
        thumb.url = QStringLiteral("https://x/big");
        // The variant of type 0 stands second in the list, so the link proves that the choice goes
        // by type and not by position.
        ImageVariant original;
        original.type = 0;
        original.url = QStringLiteral("https://x/orig");
        image.imageElem = ImageContent{QString(), {thumb, original}};
        QTest::newRow("image") << image << QStringLiteral("[图片]")
                               << QStringLiteral("https://x/orig");
        // With no variant left there is no link, and then the image label is not given either.
        ChatMessage bare = image;
        bare.imageElem->imageList.clear();
        QTest::newRow("image without variants") << bare << QString() << QString();
        ChatMessage link;
        link.elemType = int(ElemType::kCustom);
        link.customElem = CustomContent{
            QStringLiteral("{\"businessID\":\"text_link\",\"link\":\"https://a.b\",\"text\":\"\"}"),
            {},
            {}};
        QTest::newRow("link") << link << QStringLiteral("链接") << QStringLiteral("https://a.b");
        ChatMessage other = callRecord(false);
        QTest::newRow("custom, not a link") << other << QString() << QString();
        ChatMessage video;
        video.elemType = int(ElemType::kVideo);
        video.videoElem = VideoContent{};
        QTest::newRow("video") << video << QString() << QString();
    }
    void collecting() {
        QFETCH(ChatMessage, message);
        QFETCH(QString, content);
        QFETCH(QString, link);
        const auto [gotContent, gotLink] = ChatLogic::collectionContentOf(message);
        QCOMPARE(gotContent, content);
        QCOMPARE(gotLink, link);
        int stored = 0;
        // The lambda is no coroutine itself; it hands its capture to storeOk as an argument, which
        // the coroutine frame copies. A coroutine lambda would reach its captures through the
        // closure object, which would then have to outlive it.
        ChatLogic::backend().addCollection = [&stored](ChatMessage) -> QCoro::Task<bool> {
            return storeOk(&stored);
        };
        QWidget page;
        ChatLogic logic(&page);
        await(logic.addToCollection(message));
        const bool collectable = !content.isEmpty() || !link.isEmpty();
        // A message that cannot be collected must be turned away before the store is called, so
        // the counter stays at 0.
        QCOMPARE(stored, collectable ? 1 : 0);
        QCOMPARE(ToastUtils::lastShownText(),
                 collectable ? QStringLiteral("已收藏") : QStringLiteral("不支持的消息类型"));
    }

    // The store reports its own reason and returns false; addToCollection must not cover that
    // toast with its success message.
    void collectingThatTheStoreRefusedIsNoSuccess() {
        ChatLogic::backend().addCollection = [](ChatMessage) -> QCoro::Task<bool> {
            ToastUtils::toast(QStringLiteral("收藏内容过长"));
            co_return false;
        };
        QWidget page;
        ChatLogic logic(&page);
        await(logic.addToCollection(textMessage("x")));
        // The store's reason stands; no success over it.
        QCOMPARE(ToastUtils::lastShownText(), QStringLiteral("收藏内容过长"));
    }

    void muteWithoutGroupDoesNothing() {
        QWidget page;
        ChatLogic logic(&page);
        // convIDOf would read "g" from this conversation ID, but setMute does not act on that. The
        // toast text is still empty from init, so the check shows that nothing was reported.
        logic.setConversation(conv(2, "group_g"));  // no groupID on the record
        await(logic.setMute(QStringLiteral("u1"), 600));
        QCOMPARE(ToastUtils::lastShownText(), QString());
    }

private:
    static QCoro::Task<bool> storeOk(int* stored) {
        ++*stored;
        co_return true;
    }

    // Plays the VIP server from the member fields, read at each call, so a test can change the
    // answer between requests. The call is counted before the throw, so failed requests count too,
    // and the exception reaches whoever awaits the task.
    static QCoro::Task<ServerReply> answerVip(TestChatPageRules* self, QString) {
        ++self->m_requests;
        if (self->m_vipThrows) throw std::runtime_error("network down");
        co_return vipReply(self->m_vipRecord, self->m_vipCode);
    }

    // Starts from a successful answer and installs the fake server. It has to be called inside a
    // test, because init resets the backend before each one.
    void useVipServer(Json record) {
        m_vipRecord = std::move(record);
        m_vipCode = 200;
        m_vipThrows = false;
        ChatLogic::backend().requestVipInfo = [this](QString group) {
            return answerVip(this, std::move(group));
        };
    }

    QTemporaryDir m_dir;
    // Counts requests that reach the fake server; an answer from the cache leaves it unchanged.
    int m_requests = 0;
    Json m_vipRecord;
    // The code inside the reply body; the HTTP status from vipReply remains 200.
    int m_vipCode = 200;
    bool m_vipThrows = false;
};

LUMORA_TEST_MAIN(TestChatPageRules)
#include "tst_chat_page_rules.moc"
