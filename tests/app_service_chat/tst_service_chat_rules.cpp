// The customer-service chat's rules and widgets that need no service: which entries the message
// menu offers and what a tap on one hands on, the recall window, the decryption and call-record
// hooks, the chat switches, and the bottom action sheet of the forwarding steps.

#include "business_logic/kui_chat_global_model.h"
#include "config.h"
#include "records/chat_enums.h"
#include "service_chat_test_support.h"
#include "src/forward_action_sheet.h"
#include "src/official_customer_service.h"
#include "test_await.h"
#include "test_env.h"
#include "test_main.h"
#include "ui/utils/message_encryption.h"
#include "ui/views/KIMUIKitChat/kim_uikit_chat_config.h"

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using korvane::ChatLongPressMenu;
using korvane::ForwardActionSheet;
namespace RulesOfServiceChat = korvane::ServiceChatRules;

// Registers the type with QVariant, so the data functions can put whole messages in a column and
// QFETCH can take them out again. The macro has to stand outside any namespace, before the first
// addColumn<ChatMessage>.
Q_DECLARE_METATYPE(ChatMessage)

namespace {

// Counted in seconds, as message timestamps are here; canRevoke() multiplies by 1000 because the
// rule takes its current time in milliseconds. Other tests shift it by whole seconds to make
// messages older or newer.
constexpr qint64 kSentAtRules = 1'700'000'000;

// The ID is fixed, so a test that puts several of these in one list must give each its own msgID
// before it can tell them apart.
ChatMessage textRules(const QString& text) {
    ChatMessage m;
    m.msgID = QStringLiteral("t1");
    m.sender = QStringLiteral("alice");
    m.elemType = static_cast<int>(ElemType::kText);
    m.textElem = TextContent{text};
    m.timestamp = kSentAtRules;
    return m;
}

// Only the data string is filled; the other two parts of the custom content stay empty.
ChatMessage customRules(const QString& data) {
    ChatMessage m;
    m.msgID = QStringLiteral("c1");
    m.sender = QStringLiteral("bob");
    m.elemType = static_cast<int>(ElemType::kCustom);
    m.customElem = CustomContent{data, {}, {}};
    m.timestamp = kSentAtRules;
    return m;
}

// A cancelled call as other clients write it.
ChatMessage callRecordRules(bool hidden) {
    // In a raw string the backslashes stay in the text. They are needed because this JSON is put
    // inside the quoted "data" value below: there each \" is an escaped quote, so the outer JSON
    // stays valid and its "data" reads back as a string that is itself JSON.
    const QString inner = QStringLiteral(R"({\"businessID\":\"av_call\",\"call_type\":2})");
    ChatMessage m =
        customRules(QStringLiteral(R"({"inviteID":"i1","actionType":2,"businessID":1,"data":"%1",)"
                                   R"("marker":{"businessID":"av_call"}})")
                        .arg(inner));
    // The two flags are set together and are the only difference between a call record the tests
    // expect to be dropped and one they expect to be shown. The JSON is the same in both cases.
    m.isExcludedFromLastMessage = hidden;
    m.isExcludedFromUnreadCount = hidden;
    return m;
}

// Test columns hold plain integers, so absence needs a number of its own: -1 gives no value, 0
// gives false and 1 gives true.
std::optional<bool> triState(int value) {
    return value < 0 ? std::nullopt : std::optional<bool>(value != 0);
}

// Unlike triState(), the number itself is kept: 3 stays 3, and only negative values turn into an
// absent one.
std::optional<int> maybe(int value) {
    return value < 0 ? std::nullopt : std::optional<int>(value);
}

}  // namespace

// Qt Test runs each slot once per row of the _data slot with the same name. initTestCase() runs
// before all of them, data slots included, so those can already encrypt their sample texts with
// the key it sets.
class TestServiceChatRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void canRevoke_data();
    void canRevoke();
    void menuEntries_data();
    void menuEntries();
    void cipherTest_data();
    void cipherTest();
    void incomingTextsAreDecrypted_data();
    void incomingTextsAreDecrypted();
    void displayListDecryptsAndHidesCallRecords();
    void displayFilterPerMessage_data();
    void displayFilterPerMessage();
    void arrivalsJoinTheShownList_data();
    void arrivalsJoinTheShownList();
    void chatSwitches_data();
    void chatSwitches();

    void menuWrapsItsEntries_data();
    void menuWrapsItsEntries();
    void menuTapsHandOnTheEntryID_data();
    void menuTapsHandOnTheEntryID();

    void actionSheetAnswers_data();
    void actionSheetAnswers();

private:
    // Holds the configuration file written by initTestCase(); the directory is deleted together
    // with the test object.
    QTemporaryDir m_dir;
};

// The key has to reach two places: the application's copy reads it from the loaded configuration,
// the kit's copy is given it directly. If either step fails, Qt Test runs none of the other tests,
// which would otherwise report misleading cipher errors.
void TestServiceChatRules::initTestCase() {
    // The application's cipher and the kit's share the message key.
    QVERIFY(IMDemoConfig::loadFile(writeEnvFile(m_dir.filePath(QStringLiteral("rules.env")),
                                                "MESSAGE_TEXT_KEY=MDEyMzQ1Njc4OWFiY2RlZg==\n")));
    QVERIFY(MessageEncryption::configure(QStringLiteral("MDEyMzQ1Njc4OWFiY2RlZg==")));
}

// The rows at 119 and 120 seconds fix the edge of the window: an age of 120 is already too old.
// The rest show which missing values are forgiven: no own flag and no status still allow a recall,
// no timestamp does not.
void TestServiceChatRules::canRevoke_data() {
    QTest::addColumn<int>("isSelf");  // -1 absent
    QTest::addColumn<int>("status");  // -1 absent
    QTest::addColumn<int>("uiStatus");
    QTest::addColumn<int>("age");  // seconds since the timestamp; -1: no timestamp
    QTest::addColumn<bool>("expected");

    QTest::newRow("own, just sent") << 1 << 2 << -1 << 0 << true;
    QTest::newRow("own, 119 s") << 1 << 2 << -1 << 119 << true;
    QTest::newRow("own, 120 s") << 1 << 2 << -1 << 120 << false;
    QTest::newRow("own, 10 minutes") << 1 << 2 << -1 << 600 << false;
    QTest::newRow("peer's") << 0 << 2 << -1 << 5 << false;
    QTest::newRow("no own flag counts as own") << -1 << 2 << -1 << 5 << true;
    QTest::newRow("failed") << 1 << 3 << -1 << 5 << false;
    QTest::newRow("no status, UI mark failed") << 1 << -1 << 3 << 5 << false;
    QTest::newRow("no status, no mark") << 1 << -1 << -1 << 5 << true;
    // Read this with the "failed" row above: status 3 alone forbids the recall, but a UI mark of 6
    // beside it allows it again. The next row shows that a UI mark of 3 does not override status
    // 2.
    QTest::newRow("failed status, UI mark 6 counts") << 1 << 3 << 6 << 5 << true;
    QTest::newRow("sent status wins over a failed UI mark") << 1 << 2 << 3 << 5 << true;
    QTest::newRow("no timestamp") << 1 << 2 << -1 << -1 << false;
}

void TestServiceChatRules::canRevoke() {
    QFETCH(int, isSelf);
    QFETCH(int, status);
    QFETCH(int, uiStatus);
    QFETCH(int, age);
    QFETCH(bool, expected);
    ChatMessage message = textRules(QStringLiteral("hi"));
    message.isSelf = triState(isSelf);
    message.status = maybe(status);
    message.uiStatus = maybe(uiStatus);
    // Only the message loses its timestamp. The clock below still needs a sensible value, so it
    // treats the age of -1 as 0.
    if (age < 0) message.timestamp.reset();
    // Late in the second: only whole seconds count.
    const qint64 nowMs = (kSentAtRules + std::max(age, 0)) * 1000 + 999;
    // At age 119 the clock reads 1700000119999 ms, which is 119.999 s after sending, and the
    // recall must still be allowed. A rule that rounded up or compared milliseconds with a shorter
    // limit would fail here.
    QCOMPARE(RulesOfServiceChat::canRevoke(message, nowMs), expected);
}

// The lists are in display order. "reply" stands twice on purpose: 引用 and 回复 are separate entries
// with the same ID, so the labels are needed to tell them apart. Copy is offered for text only,
// and revoke follows the flag passed in.
void TestServiceChatRules::menuEntries_data() {
    QTest::addColumn<int>("elemType");
    QTest::addColumn<bool>("canRevoke");
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<QStringList>("labels");

    QTest::newRow("text, revocable")
        << int(ElemType::kText) << true
        << QStringList{"copy", "forward", "reply", "reply", "delete", "revoke"}
        << QStringList{"复制", "转发", "引用", "回复", "删除", "撤回"};
    QTest::newRow("text, too old") << int(ElemType::kText) << false
                                   << QStringList{"copy", "forward", "reply", "reply", "delete"}
                                   << QStringList{"复制", "转发", "引用", "回复", "删除"};
    QTest::newRow("image") << int(ElemType::kImage) << true
                           << QStringList{"forward", "reply", "reply", "delete", "revoke"}
                           << QStringList{"转发", "引用", "回复", "删除", "撤回"};
    QTest::newRow("custom") << int(ElemType::kCustom) << false
                            << QStringList{"forward", "reply", "reply", "delete"}
                            << QStringList{"转发", "引用", "回复", "删除"};
}

void TestServiceChatRules::menuEntries() {
    QFETCH(int, elemType);
    QFETCH(bool, canRevoke);
    QFETCH(QStringList, ids);
    QFETCH(QStringList, labels);
    // Only the type number is changed, so the image and custom rows still carry a text. That copy
    // is missing there shows that the type decides, not the content.
    ChatMessage message = textRules(QStringLiteral("hi"));
    message.elemType = elemType;
    // The recall decision is passed in as a flag, so the entries can be tested without a clock or
    // a message status.
    const QList<korvane::ServiceChatMenuEntry> entries =
        RulesOfServiceChat::menuEntries(message, canRevoke);
    QStringList gotIds;
    QStringList gotLabels;
    for (const korvane::ServiceChatMenuEntry& entry : entries) {
        gotIds.append(entry.id);
        gotLabels.append(entry.label);
        // Every entry has its picture packaged.
        QVERIFY2(!QPixmap(entry.icon).isNull(), qPrintable(entry.icon));
    }
    // IDs and labels are compared as whole lists, so a changed order, a lost entry or an extra one
    // fails as well as a wrong name.
    QCOMPARE(gotIds, ids);
    QCOMPARE(gotLabels, labels);
}

// The check looks at the form alone: at least 16 characters, a length divisible by four, the
// standard Base64 alphabet and padding only at the end. A true result therefore does not mean that
// the text can be decrypted.
void TestServiceChatRules::cipherTest_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("expected");
    QTest::newRow("16 Base64 characters") << QStringLiteral("QUJDREVGR0hJSktM") << true;
    QTest::newRow("padded") << QStringLiteral("QUJDREVGR0hJSktMTU4=") << true;
    QTest::newRow("15 characters") << QStringLiteral("QUJDREVGR0hJSkt") << false;
    QTest::newRow("18, not a multiple of 4") << QStringLiteral("QUJDREVGR0hJSktMTU") << false;
    // This row and the next have the right length of 16, so only the character rules can refuse
    // them: first a "-", which standard Base64 does not use, then a "=" before the end.
    QTest::newRow("outside the alphabet") << QStringLiteral("QUJDREVGR0hJSk-M") << false;
    QTest::newRow("padding inside") << QStringLiteral("QUJD=EVGR0hJSktM") << false;
    QTest::newRow("plain words") << QStringLiteral("你好，请问有人在吗？") << false;
    QTest::newRow("empty") << QString() << false;
}

void TestServiceChatRules::cipherTest() {
    QFETCH(QString, text);
    QFETCH(bool, expected);
    QCOMPARE(RulesOfServiceChat::looksEncrypted(text), expected);
}

// The first column says whether the test encrypts the text before handing it on. The cipher text
// is made during the run, so no row depends on a stored one.
void TestServiceChatRules::incomingTextsAreDecrypted_data() {
    QTest::addColumn<bool>("encrypt");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("cipher text") << true << QStringLiteral("您好，客服在线")
                                 << QStringLiteral("您好，客服在线");
    QTest::newRow("plain text") << false << QStringLiteral("hello") << QStringLiteral("hello");
    // Cipher-like, but not made with the key: kept as it came.
    QTest::newRow("Base64 of no cipher")
        << false << QStringLiteral("QUJDREVGR0hJSktM") << QStringLiteral("QUJDREVGR0hJSktM");
}

void TestServiceChatRules::incomingTextsAreDecrypted() {
    QFETCH(bool, encrypt);
    QFETCH(QString, text);
    QFETCH(QString, shown);
    // A failed encryption becomes an empty string, which the next check reports, instead of an
    // access to an empty optional.
    const QString sent = encrypt ? MessageEncryption::encrypt(text).value_or(QString()) : text;
    QVERIFY(!sent.isEmpty());
    const std::optional<ChatMessage> kept =
        await(RulesOfServiceChat::decryptIncoming(textRules(sent)));
    QVERIFY(kept);
    QCOMPARE(kept->textElem->text, shown);
    // Other kinds pass untouched.
    const ChatMessage custom = customRules(sent);
    QCOMPARE(await(RulesOfServiceChat::decryptIncoming(custom)),
             std::optional<ChatMessage>(custom));
}

// One list holds every case, so the test also shows that dropping a message leaves the order of
// the others alone. Each message gets its own ID because the helpers give both call records the
// same one.
void TestServiceChatRules::displayListDecryptsAndHidesCallRecords() {
    const QString cipher = MessageEncryption::encrypt(QStringLiteral("第一条")).value_or(QString());
    QVERIFY(!cipher.isEmpty());
    ChatMessage first = textRules(cipher);
    first.msgID = QStringLiteral("a");
    ChatMessage hidden = callRecordRules(true);
    hidden.msgID = QStringLiteral("b");
    ChatMessage visible = callRecordRules(false);
    visible.msgID = QStringLiteral("c");
    ChatMessage plain = textRules(QStringLiteral("plain"));
    plain.msgID = QStringLiteral("d");

    const QList<ChatMessage> shown =
        RulesOfServiceChat::displayList({first, hidden, visible, plain});
    QStringList ids;
    for (const ChatMessage& m : shown) ids.append(m.msgID);
    // The extra parentheses are needed: braces do not protect commas from the preprocessor, which
    // would otherwise split the list into several macro arguments.
    QCOMPARE(ids, (QStringList{"a", "c", "d"}));
    QCOMPARE(shown.at(0).textElem->text, QStringLiteral("第一条"));
    // Index 2 is message "d", the fourth one put in, because the hidden record "b" no longer takes
    // a place.
    QCOMPARE(shown.at(2).textElem->text, QStringLiteral("plain"));
}

// An empty shownText means that no replacement is expected. This covers both messages kept
// unchanged and the dropped one; the dropped column tells these apart.
void TestServiceChatRules::displayFilterPerMessage_data() {
    QTest::addColumn<ChatMessage>("message");
    QTest::addColumn<bool>("dropped");
    QTest::addColumn<QString>("shownText");  // "" keeps the message as it is

    const QString cipher = MessageEncryption::encrypt(QStringLiteral("你好")).value_or(QString());
    QTest::newRow("encrypted text") << textRules(cipher) << false << QStringLiteral("你好");
    QTest::newRow("plain text") << textRules(QStringLiteral("plain")) << false << QString();
    // Looks like a cipher text (16 Base64 characters) but is none: shown as it came.
    QTest::newRow("cipher look-alike")
        << textRules(QStringLiteral("QUJDREVGR0hJSktM")) << false << QString();
    QTest::newRow("hidden call record") << callRecordRules(true) << true << QString();
    QTest::newRow("visible call record") << callRecordRules(false) << false << QString();
    QTest::newRow("other custom") << customRules(QStringLiteral("{\"k\":1}")) << false << QString();
}

void TestServiceChatRules::displayFilterPerMessage() {
    QFETCH(ChatMessage, message);
    QFETCH(bool, dropped);
    QFETCH(QString, shownText);
    const MessageFilterResult result = RulesOfServiceChat::displayedMessage(message);
    QCOMPARE(result.dropped, dropped);
    // A replacement is expected only where the text really changes. The plain text and the
    // look-alike must come back without one, which tells the caller to go on using the message it
    // already has.
    QCOMPARE(result.replacement.has_value(), !shownText.isEmpty());
    if (result.replacement) {
        QCOMPARE(result.replacement->textElem->text, shownText);
        // The replacement must keep the ID, since it stands for the same message.
        QCOMPARE(result.replacement->msgID, message.msgID);
    }
    // The whole-list form gives the same.
    const QList<ChatMessage> list = RulesOfServiceChat::displayList({message});
    QCOMPARE(list.size(), dropped ? 0 : 1);
    // With no replacement the list must hold the original message, so both forms are compared
    // through the same fallback.
    if (!dropped) QVERIFY(list.first() == result.replacement.value_or(message));
}

// Both arrivals are 60 seconds newer than the newest held message, so they belong at the front.
// When the call record is hidden, the newest text shown is still "old 0", the first of the held
// messages.
void TestServiceChatRules::arrivalsJoinTheShownList_data() {
    QTest::addColumn<ChatMessage>("arriving");
    QTest::addColumn<int>("addedRows");
    QTest::addColumn<QString>("newestText");

    const QString cipher = MessageEncryption::encrypt(QStringLiteral("新的")).value_or(QString());
    ChatMessage text = textRules(cipher);
    text.msgID = QStringLiteral("new-text");
    text.timestamp = kSentAtRules + 60;
    ChatMessage hidden = callRecordRules(true);
    hidden.msgID = QStringLiteral("new-call");
    hidden.timestamp = kSentAtRules + 60;
    QTest::newRow("encrypted text shows decrypted") << text << 1 << QStringLiteral("新的");
    QTest::newRow("hidden call record adds nothing") << hidden << 0 << QStringLiteral("old 0");
}

// The display list is taken before and after the arrival, and the two are compared as builds. This
// checks how the list was extended and not just what it contains.
void TestServiceChatRules::arrivalsJoinTheShownList() {
    QFETCH(ChatMessage, arriving);
    QFETCH(int, addedRows);
    QFETCH(QString, newestText);
    // The page's hooks in the kit's store: an arrival joins the display list built before it.
    KUIChatGlobalModel store;
    ChatLifeCycle hooks;
    hooks.messageFilter = &RulesOfServiceChat::displayedMessage;
    // The hooks are set before any message is stored, so the filter already applies when the first
    // display list is built.
    store.setLifeCycle(hooks);
    const QString key = QStringLiteral("service");
    QList<ChatMessage> held;
    // The list runs from newest to oldest: "old 0" has the base time and "old 199" is 199 seconds
    // older. The store's front is the newest end, which the checks of first() below rely on.
    for (int i = 0; i < 200; ++i) {
        ChatMessage m = textRules(QStringLiteral("old %1").arg(i));
        m.msgID = QStringLiteral("old-%1").arg(i);
        m.timestamp = kSentAtRules - i;
        held.append(m);
    }
    store.setMessageList(key, held);
    // This has to come before the arrival, because it makes the build that the later list is
    // measured against.
    const KUIChatDisplayList before = store.displayList(key);
    store.addNewerMessages(key, {arriving});
    const KUIChatDisplayList after = store.displayList(key);
    if (addedRows == 0) {
        // A hidden arrival must leave the earlier build in use. A list rebuilt with equal content
        // would not be enough.
        QVERIFY(after.isSameBuild(before));
    } else {
        QCOMPARE(after.addedAtNewestEnd(before), qsizetype(addedRows));
    }
    QCOMPARE(after.first().textElem->text, newestText);
    // The filter affects only what is displayed: the stored list has the arrival at its front in
    // both rows, also when the call record is not shown.
    QCOMPARE(store.storedMessageList(key)->first().msgID, arriving.msgID);
}

// A setting that was never loaded counts as off, so read receipts need an explicit yes.
void TestServiceChatRules::chatSwitches_data() {
    QTest::addColumn<int>("setting");  // -1: never loaded
    QTest::addColumn<bool>("receipts");
    QTest::newRow("not loaded") << -1 << false;
    QTest::newRow("off") << 0 << false;
    QTest::newRow("on") << 1 << true;
}

void TestServiceChatRules::chatSwitches() {
    QFETCH(int, setting);
    QFETCH(bool, receipts);
    const KIMUIKitChatConfig config = RulesOfServiceChat::chatConfig(triState(setting));
    QCOMPARE(config.enableReadReceipt, receipts);
    // From here on the expected values are the same in every row: only the read receipts depend on
    // the setting. The last two checks ask that the sticker panel and desktop bar items are left
    // unset.
    QCOMPARE(config.urlPreviewType, UrlPreviewType::onlyHyperlink);
    QVERIFY(config.enableMessageMenu);
    QVERIFY(config.enableReactions);
    QVERIFY(config.enableDesktopHoverBar);
    QVERIFY(config.showMorePanelButton);
    QVERIFY(!config.stickerPanelConfig);
    QVERIFY(!config.desktopControlBarItems);
}

void TestServiceChatRules::menuWrapsItsEntries_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("perRow");
    // 8 of padding, entries 54 wide and 12 apart.
    QTest::newRow("tooltip width") << 334 << 5;
    // A row of n entries needs 16 + 54n + 12(n - 1). Two take 136 and three take 202, so 200 has
    // room for two. The widths 334 and 400 fit five and six exactly, which would expose an error
    // of one pixel.
    QTest::newRow("narrow") << 200 << 2;
    // Even one entry needs 70, more than the 60 given, yet a row must hold at least one.
    QTest::newRow("one a row") << 60 << 1;
    QTest::newRow("all six") << 400 << 6;
}

void TestServiceChatRules::menuWrapsItsEntries() {
    QFETCH(int, width);
    QFETCH(int, perRow);
    ChatMessage message = textRules(QStringLiteral("hi"));
    // The text is revocable, so all six entries are present. The callback stays empty because this
    // test taps nothing.
    ChatLongPressMenu menu(message, true, {});
    QCOMPARE(menu.entries().size(), 6);
    menu.resize(width, menu.heightForWidth(width));
    // Division rounded up: with 5 a row, (6 + 4) / 5 gives 2 rows and a height of 8 + 84 + 16 + 8
    // = 116; with 2 a row it gives 3 rows and 174.
    const int rows = (6 + perRow - 1) / perRow;
    QCOMPARE(menu.heightForWidth(width), 8 + rows * 42 + (rows - 1) * 16 + 8);
    for (int i = 0; i < 6; ++i) {
        const QRect r = menu.entryRect(i);
        QCOMPARE(r.width(), ChatLongPressMenu::kEntryWidth);
        // The step of 66 is the entry width of 54 plus the gap of 12. With 5 a row, entry 5 is the
        // first of the second row, at left 8 and top 8 + 58 = 66.
        QCOMPARE(r.left(), 8 + (i % perRow) * 66);
        QCOMPARE(r.top(), 8 + (i / perRow) * (42 + 16));
    }
}

// Entries 2 and 3 hand on the same ID, so whoever receives the tap cannot tell 引用 from 回复.
void TestServiceChatRules::menuTapsHandOnTheEntryID_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("id");
    QTest::newRow("copy") << 0 << QStringLiteral("copy");
    QTest::newRow("forward") << 1 << QStringLiteral("forward");
    QTest::newRow("引用") << 2 << QStringLiteral("reply");
    QTest::newRow("回复") << 3 << QStringLiteral("reply");
    QTest::newRow("delete") << 4 << QStringLiteral("delete");
    QTest::newRow("revoke") << 5 << QStringLiteral("revoke");
}

void TestServiceChatRules::menuTapsHandOnTheEntryID() {
    QFETCH(int, index);
    QFETCH(QString, id);
    // Declared before the menu, so the list that the callback refers to outlives the menu.
    QStringList taps;
    ChatLongPressMenu menu(textRules(QStringLiteral("hi")), true,
                           [&taps](const QString& tapped) { taps.append(tapped); });
    // At this width five entries fill the first row and "revoke" stands alone in the second, so
    // the last row of the table also tests a tap below the first line.
    menu.resize(334, menu.heightForWidth(334));
    menu.show();
    clickServiceChat(&menu, menu.entryRect(index).center());
    QCOMPARE(taps, QStringList{id});
    // Between the entries nothing is tapped.
    const QRect r = menu.entryRect(0);
    // Entry 0 covers x from 8 to 61 and entry 1 starts at 74, so x = 67 lies in the middle of the
    // gap. The count must then stay at one.
    clickServiceChat(&menu, QPoint(r.right() + 6, r.center().y()));
    QCOMPARE(taps.size(), 1);
}

// Cancel is an answer of its own, the value set as cancelValue, while Escape and a click beside
// the cards give none. An invalid QVariant in the table stands for that second case.
void TestServiceChatRules::actionSheetAnswers_data() {
    QTest::addColumn<QString>("press");    // object name of the button, "escape" or "beside"
    QTest::addColumn<QVariant>("answer");  // invalid: none
    QTest::newRow("first action") << QStringLiteral("one") << QVariant(1);
    QTest::newRow("second action") << QStringLiteral("two") << QVariant(2);
    QTest::newRow("cancel") << QStringLiteral("forwardActionSheetCancel") << QVariant(false);
    QTest::newRow("escape") << QStringLiteral("escape") << QVariant();
    QTest::newRow("beside the cards") << QStringLiteral("beside") << QVariant();
}

void TestServiceChatRules::actionSheetAnswers() {
    QFETCH(QString, press);
    QFETCH(QVariant, answer);
    QWidget window;
    window.resize(1000, 700);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    ForwardActionSheet::Options options;
    options.message = QStringLiteral("您确定进行转发吗？");
    // Each action has the object name by which the test finds its button, the label shown, and the
    // value handed back when it is pressed.
    options.actions = {{QStringLiteral("one"), QStringLiteral("逐条转发"), 1},
                       {QStringLiteral("two"), QStringLiteral("合并转发"), 2}};
    options.cancelValue = QVariant(false);
    // The outer optional says whether the task has ended, the inner one whether the user chose
    // something. With a single optional, a sheet closed without an answer would look like one
    // still open.
    std::optional<std::optional<QVariant>> result;
    auto task = ForwardActionSheet::show(&window, options);
    QCoro::connect(std::move(task), &window,
                   [&result](std::optional<QVariant> value) { result = value; });
    // No event loop runs between the call and this lookup, so the sheet must already exist when
    // show() returns its task.
    ForwardActionSheet* sheet = ForwardActionSheet::openSheet(&window);
    QVERIFY(sheet);
    QCOMPARE(sheet->messageLabel()->text(), QStringLiteral("您确定进行转发吗？"));
    QCOMPARE(sheet->actionButton(QStringLiteral("one"))->text(), QStringLiteral("逐条转发"));
    QCOMPARE(sheet->cancelButton()->text(), QStringLiteral("取消"));
    // Centred along the bottom, as wide as the shorter side less 16.
    auto* group = sheet->findChild<QWidget*>(QStringLiteral("forwardActionSheetGroup"));
    // The window is 1000 by 700, so the shorter side is its height and the group is 684 wide.
    QCOMPARE(group->width(), 700 - 16);
    QCOMPARE(sheet->mapTo(&window, sheet->rect().bottomLeft()).y(), window.height() - 1);

    if (press == QStringLiteral("escape")) {
        QTest::keyClick(sheet->parentWidget(), Qt::Key_Escape);
    } else if (press == QStringLiteral("beside")) {
        // This point lies inside the sheet widget but is meant to miss its cards, so the click
        // must close the sheet without an answer.
        clickServiceChat(sheet, QPoint(5, sheet->height() - 5));
    } else {
        clickServiceChat(sheet->findChild<QPushButton*>(press));
    }
    // The answer may arrive only after further events, so the check is repeated while the event
    // loop runs.
    QTRY_VERIFY(result.has_value());
    QCOMPARE(result->has_value(), answer.isValid());
    // The first star takes the ended result, the second the answer in it. The second is allowed
    // only when there is one, hence the condition.
    if (answer.isValid()) QCOMPARE(**result, answer);
    // The sheet has to disappear after every kind of answer, and this too may need further events.
    QTRY_VERIFY(!ForwardActionSheet::openSheet(&window));
}

LUMORA_TEST_MAIN(TestServiceChatRules)
#include "tst_service_chat_rules.moc"
