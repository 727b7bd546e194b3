// The reaction emoji set, the picker, the toggle of the own reaction and its retries, the pills
// under a message and the detail sheet.

#include "clock.h"
#include "element_test_support.h"
#include "test_await.h"
#include "test_main.h"
#include "test_screenshot.h"
#include "ui/views/KIMUIKitChat/KIMUIKitMessageItem/KIMUIKitMessageReaction/kim_uikit_message_reaction_detail.h"
#include "ui/views/KIMUIKitChat/KIMUIKitMessageItem/KIMUIKitMessageReaction/kim_uikit_message_reaction_select_emoji.h"
#include "ui/views/KIMUIKitChat/KIMUIKitMessageItem/KIMUIKitMessageReaction/kim_uikit_message_reaction_show_panel.h"
#include "ui/views/KIMUIKitChat/KIMUIKitMessageItem/KIMUIKitMessageReaction/kim_uikit_message_reaction_utils.h"
#include "ui/views/KIMUIKitChat/KIMUIKitMessageItem/KIMUIKitMessageReaction/kim_uikit_message_reaction_wrapper.h"
#include "ui/views/KIMUIKitChat/KIMUIKitMessageItem/KIMUIKitMessageReaction/message_reaction_emoji.h"

#include <QAbstractItemModelTester>
#include <QFontMetricsF>
#include <QListView>
#include <QPainter>
#include <QTabBar>
#include <QTest>

namespace {

// Tests reactions from the stored text up to the widgets. The toggle tests call
// MessageReactionUtils, whose message update is replaced by fakeModify(): it takes the next result
// code from g_codes and keeps each accepted message in g_stored, so a test scripts failures in one
// list and reads the written text from the other. init() empties both and installs the replacement
// before each test, and cleanup() clears it again. The picker, pill and detail tests feed JSON or
// sizes to the widgets and check geometry, names and callbacks.
QList<int> g_codes;
// Holds accepted messages only, in order of arrival, so its size is the number of successful
// writes and not of attempts.
QList<ChatMessage> g_stored;

// An empty queue means success, so tests that do not care about errors set nothing. Any other code
// than 0 fails the call before the message is stored. The message is taken by value because a
// coroutine must not rely on a caller's reference.
QCoro::Task<ChatValueResult<MessageChangeInfo>> fakeModify(ChatMessage message) {
    const int code = g_codes.isEmpty() ? 0 : g_codes.takeFirst();
    if (code != 0) co_return ChatValueResult<MessageChangeInfo>::failure(code);
    g_stored.append(message);
    co_return ChatValueResult<MessageChangeInfo>::success(MessageChangeInfo{0, {}, message});
}

// The same id and text each time, so the custom data is the only thing in which two test messages
// differ.
ChatMessage withCloud(const QString& cloud) {
    ChatMessage message = textMessage(QStringLiteral("m1"), QStringLiteral("hi"));
    message.cloudCustomData = cloud;
    return message;
}

}  // namespace

// The lists used by the replaced update are globals because fakeModify() is a plain function, so
// the tests share them and rely on init() for a clean start.
class TestReactions : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before every test and every data row, so codes left over from one row
    // cannot fail the next.
    void init() {
        g_codes.clear();
        g_stored.clear();
        MessageReactionUtils::setBackendForTests([] { return QStringLiteral("me"); }, &fakeModify);
    }
    void cleanup() { MessageReactionUtils::setBackendForTests({}, {}); }

    void setHolds31EmojiInOrder() {
        const QList<Emoji>& set = messageReactionEmojiData();
        QCOMPARE(set.size(), 31);
        // Keys are the code points written in decimal: 10084 is 0x2764 and 128077 is 0x1F44D. The
        // stored reaction map uses these keys, so changing one would separate existing reactions
        // from their emoji.
        QCOMPARE(set.first().key(), QStringLiteral("10084"));
        QCOMPARE(set[2].key(), QStringLiteral("128077"));
        // Stored and drawn by its code point, whatever its label says.
        QCOMPARE(set[4].unicode, 0x1F44F);
        QCOMPARE(set[7].key(), QStringLiteral("9994"));
        QCOMPARE(set.last().key(), QStringLiteral("128582"));
        QCOMPARE(Emoji::fromJson(set[3].toJson()), set[3]);
        // An object without a code point gives no emoji at all, rather than one with the code 0.
        QCOMPARE(Emoji::fromJson(nlohmann::ordered_json{{"name", "x"}}), std::nullopt);
    }

    // The expected texts are compared character by character, so key order and spacing count as
    // well as content. Taking back the last reaction leaves the key with an empty list, and a new
    // user goes to the front of the list, not the end.
    void toggleWritesTheReactionMap_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::newRow("no data") << QString()
                                 << QStringLiteral(R"({"messageReaction":{"128077":["me"]}})");
        QTest::newRow("again: an empty list stays")
            << QStringLiteral(R"({"messageReaction":{"128077":["me"]}})")
            << QStringLiteral(R"({"messageReaction":{"128077":[]}})");
        QTest::newRow("B before: me first")
            << QStringLiteral(R"({"messageReaction":{"128077":["B"]}})")
            << QStringLiteral(R"({"messageReaction":{"128077":["me","B"]}})");
        QTest::newRow("unreadable text is replaced")
            << QStringLiteral("not json")
            << QStringLiteral(R"({"messageReaction":{"128077":["me"]}})");
    }
    void toggleWritesTheReactionMap() {
        QFETCH(QString, before);
        QFETCH(QString, after);
        const auto result = await(MessageReactionUtils::clickOnSticker(withCloud(before), 128077));
        QVERIFY(result.ok());
        // One click must lead to exactly one write; first() below depends on there being one.
        QCOMPARE(g_stored.size(), 1);
        QCOMPARE(g_stored.first().cloudCustomData, after);
    }

    void replyReferenceIsKept() {
        const QString reply = QStringLiteral(
            R"({"messageReply":{"messageID":"q1","messageAbstract":"{}","messageSender":"ann","messageType":1,"version":1}})");
        // The custom data is shared with the reply reference, so the toggle has to add its own key
        // and carry over the rest. The two checks below also fix the order: the existing key stays
        // first and the reaction map is appended.
        await(MessageReactionUtils::clickOnSticker(withCloud(reply), 10084));
        QCOMPARE(g_stored.size(), 1);
        const QString text = g_stored.first().cloudCustomData;
        QVERIFY(text.startsWith(QStringLiteral(R"({"messageReply":{"messageID":"q1")")));
        QVERIFY(text.endsWith(QStringLiteral(R"("messageReaction":{"10084":["me"]}})")));
    }

    void withoutASignedInUserNothingIsSent() {
        // Overrides what init() installed, for this test only. The code queue is empty, so
        // fakeModify() would accept and store any message that reached it; an empty g_stored
        // therefore shows that none did.
        MessageReactionUtils::setBackendForTests([] { return QString(); }, &fakeModify);
        const auto result = await(MessageReactionUtils::clickOnSticker(withCloud({}), 128077));
        QVERIFY(!result.ok());
        QVERIFY(g_stored.isEmpty());
    }

    void twoFailuresThenSuccessStoreOneToggle() {
        // The first two attempts take 6017 and store nothing; the third takes 0 and is stored. The
        // caller sees a single success.
        g_codes = {6017, 6017, 0};
        QVERIFY(await(MessageReactionUtils::clickOnStickerWithRetry(withCloud({}), 128077)));
        QCOMPARE(g_stored.size(), 1);
        QCOMPARE(g_stored.first().cloudCustomData,
                 QStringLiteral(R"({"messageReaction":{"128077":["me"]}})"));
    }

    void fiveFailuresGiveUp() {
        // The sixth code would succeed, so it marks the limit: after five failures it is still in
        // the queue, which shows that no sixth attempt was made.
        g_codes = {1, 1, 1, 1, 1, 0};
        QVERIFY(!await(MessageReactionUtils::clickOnStickerWithRetry(withCloud({}), 128077)));
        QVERIFY(g_stored.isEmpty());
        QCOMPARE(g_codes, QList<int>{0});
    }

    // A reaction that was taken back stays in the text as an empty list, so every reader has to
    // skip it. Otherwise 128077 would show up as an emoji that nobody chose.
    void emojiListSkipsEmptyLists() {
        const auto data = CloudCustomData::fromText(QStringLiteral(
            R"({"messageReaction":{"128077":[],"10084":["a"],"128076":["b","c"]}})"));
        QCOMPARE(MessageReactionUtils::emojiList(data), (QList<int>{10084, 128076}));
        QVERIFY(!MessageReactionUtils::hasReactions(
            withCloud(QStringLiteral(R"({"messageReaction":{"128077":[]}})"))));
    }

    void collapsedPhonePickerShowsOneLine() {
        QList<int> chosen;
        QList<bool> toggles;
        KIMUIKitMessageReactionEmojiSelectPanel panel([&](int c) { chosen.append(c); }, false,
                                                      [&](bool e) { toggles.append(e); }, false);
        // The height depends on the width, so it is asked for with the same width that is then
        // set.
        panel.resize(334, panel.heightForWidth(334));
        const QList<int> visible = panel.visibleEmoji();
        // The toggle and six emoji fit in 334 px (30 px cells, 18 apart).
        QCOMPARE(visible.size(), 6);
        QCOMPARE(visible.first(), 0x2764);
        QCOMPARE(panel.height(), KIMUIKitMessageReactionEmojiSelectPanel::kCellSize);
        QTest::mouseClick(&panel, Qt::LeftButton, {}, panel.cellRect(0).center());
        // Code 0 is the toggle's cell. It reports the state asked for, true for expanded, and it
        // must not count as a chosen emoji: the list compared below holds only the one clicked
        // after it.
        QCOMPARE(toggles, QList<bool>{true});
        QTest::mouseClick(&panel, Qt::LeftButton, {}, panel.cellRect(0x1F44D).center());
        QCOMPARE(chosen, QList<int>{0x1F44D});
    }

    void expandedPickerShowsUpToFiveLines() {
        KIMUIKitMessageReactionEmojiSelectPanel panel({}, true, {}, true);
        panel.resize(350, panel.heightForWidth(350));
        // At 350 px seven cells fit on a line, so 31 emoji need five lines and just stay within
        // the limit.
        QCOMPARE(panel.visibleEmoji().size(), 31);
        KIMUIKitMessageReactionEmojiSelectPanel narrow({}, true, {}, true);
        narrow.resize(90, narrow.heightForWidth(90));
        // Two a line, five lines: ten emoji, no overflow mark.
        QCOMPARE(narrow.visibleEmoji().size(), 10);
    }

    void pillsFlowAndCollapseNames() {
        ElementTestKit kit;
        const ChatMessage message = withCloud(QStringLiteral(
            R"({"messageReaction":{"128077":["alice","bob","carol","dave","erin","frank"],"10084":["me"]}})"));
        const QList<GroupMemberInfo> members;
        const auto wide = KIMUIKitMessageReactionShowPanel::layout(message, 1000, members, {});
        // The pills follow the order of the stored text, not the numeric order: 128077 with its
        // six names comes before 10084.
        QCOMPARE(wide.size(), 2);
        QCOMPARE(wide[0].names.size(), 6);
        QVERIFY(wide[0].overflowText.isEmpty());
        const auto narrow = KIMUIKitMessageReactionShowPanel::layout(message, 120, members, {});
        QVERIFY(narrow[0].names.size() >= 1);
        QVERIFY(narrow[0].names.size() < 6);
        // The number counts everyone who reacted, not just the names left out, so it is 6 however
        // many names are shown.
        QCOMPARE(narrow[0].overflowText, QStringLiteral("...共6人"));
        // Each entry of names pairs the text with its rectangle: first is the name, second is
        // where it is drawn.
        QCOMPARE(narrow[0].names.first().first, QStringLiteral("alice"));
        // The second pill goes to the next line, 12 px lower.
        QVERIFY(narrow[1].rect.top() >= narrow[0].rect.bottom() + 12 - 0.5);
    }

    // The long name is placed in the middle, last and twice in a row, because stopping at the
    // first name that does not fit would pass only when it comes last.
    void pillShowsEveryNameThatFits_data() {
        QTest::addColumn<QStringList>("users");
        QTest::addColumn<QStringList>("shown");
        const QString longName = QStringLiteral("bartholomew_with_a_very_long_user_id");
        QTest::newRow("a long name in the middle")
            << QStringList{"alice", longName, "cy", "di"} << QStringList{"alice", "cy", "di"};
        QTest::newRow("a long name last")
            << QStringList{"alice", "cy", "di", longName} << QStringList{"alice", "cy", "di"};
        QTest::newRow("two long names between short ones")
            << QStringList{"alice", longName, longName + "2", "cy", "di"}
            << QStringList{"alice", "cy", "di"};
    }

    // The names follow the line-limited wrap: a name that does not fit beside the overflow text
    // is left out, and a shorter one after it still shows.
    void pillShowsEveryNameThatFits() {
        QFETCH(QStringList, users);
        QFETCH(QStringList, shown);
        ElementTestKit kit;
        QStringList quoted;
        for (const QString& user : users) quoted.append(QLatin1Char('"') + user + QLatin1Char('"'));
        const ChatMessage message =
            withCloud(QStringLiteral(R"({"messageReaction":{"128077":[%1]}})")
                          .arg(quoted.join(QLatin1Char(','))));
        // The widths are measured here independently of the panel, so the font needs the same
        // pixel size or the computed room would not match the layout.
        QFont font;
        font.setPixelSize(KIMUIKitMessageReactionShowPanel::kTextPx);
        const QFontMetricsF fm(font);
        const qreal s = KIMUIKitMessageReactionShowPanel::kNameSpacing;
        const QString overflow = QStringLiteral("...共%1人").arg(users.size());
        // Room for the short names, their gaps and the overflow text, not for a long name.
        qreal names = fm.horizontalAdvance(overflow) + 1;
        for (const QString& user : shown) names += fm.horizontalAdvance(user) + s;
        // The names may use 0.8 of the maximum width, so the sum is divided by that share. If the
        // names need 160 px, maxWidth becomes 200. Rounding up keeps the conversion to int from
        // taking away a fraction that is needed.
        const int maxWidth = int(std::ceil(names / 0.8));
        const auto pills = KIMUIKitMessageReactionShowPanel::layout(message, maxWidth, {}, {});
        QCOMPARE(pills.size(), 1);
        QStringList listed;
        for (const auto& name : pills[0].names) listed.append(name.first);
        QCOMPARE(listed, shown);
        QCOMPARE(pills[0].overflowText, overflow);
        // One line: the overflow text follows the last name shown.
        QVERIFY(pills[0].overflowRect.left() > pills[0].names.last().second.right());
        QCOMPARE(pills[0].overflowRect.top(), pills[0].names.last().second.top());
        const QString picture = testScreenshotPath(
            QStringLiteral("reactions/%1").arg(QString::fromLatin1(QTest::currentDataTag())));
        // An empty path means that no picture was asked for. Painting is then skipped, and the
        // checks above do not depend on it.
        if (!picture.isEmpty()) {
            QImage image(maxWidth + 20, 50, QImage::Format_ARGB32);
            // A new QImage has undefined pixels, so it is filled before anything is drawn. Its
            // width leaves 10 px on either side of the pill, which is painted from x = 10.
            image.fill(Qt::white);
            QPainter painter(&image);
            KIMUIKitMessageReactionShowPanel::paint(&painter, QPointF(10, 0), message, maxWidth,
                                                    KIMUIKitElementContext{});
            // Painting has to end before the image is saved, as the painter is still active on it
            // until then.
            painter.end();
            QVERIFY(image.save(picture));
        }
    }

    // The order of preference is friend remark, nickname, cached name, then the bare user id. The
    // cached map and the id are tried here with users who are not among the members.
    void displayNameChain() {
        GroupMemberInfo m;
        m.userID = QStringLiteral("u1");
        m.nickName = QStringLiteral("Nick");
        QCOMPARE(KIMUIKitMessageReactionShowPanel::displayName("u1", {m}, {}),
                 QStringLiteral("Nick"));
        m.friendRemark = QStringLiteral("Remark");
        QCOMPARE(KIMUIKitMessageReactionShowPanel::displayName("u1", {m}, {}),
                 QStringLiteral("Remark"));
        QCOMPARE(KIMUIKitMessageReactionShowPanel::displayName("u9", {m}, {{"u9", "Cached"}}),
                 QStringLiteral("Cached"));
        QCOMPARE(KIMUIKitMessageReactionShowPanel::displayName("u8", {m}, {}),
                 QStringLiteral("u8"));
    }

    void wrapperBubbleOnlyWithReactions() {
        KIMUIKitElementContext context;
        const QSize content(100, 60);
        const ChatMessage none = withCloud(QStringLiteral(R"({"messageReaction":{"128077":[]}})"));
        // Without a bubble the wrapper adds 2 px on each side: 100 x 60 becomes 104 x 64. The
        // message does carry a reaction key, but its list is empty, so it is sized like one
        // without reactions.
        QCOMPARE(KIMUIKitMessageReactionWrapper::sizeFor(content, none, context), QSize(104, 64));
        const ChatMessage some =
            withCloud(QStringLiteral(R"({"messageReaction":{"128077":["a"]}})"));
        const QSize bubble = KIMUIKitMessageReactionWrapper::sizeFor(content, some, context);
        // The bubble has to make room for a line of pills, so it must be more than 20 px taller
        // than the plain 64.
        QVERIFY(bubble.height() > 64 + 20);
        context.showReactions = false;
        // With reactions switched off the message that has them gets the plain size again, so no
        // empty space is kept for hidden pills.
        QCOMPARE(KIMUIKitMessageReactionWrapper::sizeFor(content, some, context), QSize(104, 64));
    }

    void detailOpensOnTheTappedEmoji() {
        ElementTestKit kit;
        const auto data = CloudCustomData::fromText(
            QStringLiteral(R"({"messageReaction":{"128077":["a","b"],"10084":["me"]}})"));
        QStringList tapped;
        // The first argument is the tab to open and the emoji list gives the order of the tabs.
        // Index 1 is therefore 10084, which has a single user.
        KIMUIKitMessageReactionDetail detail(1, {}, data, {128077, 10084},
                                             [&](const QString& id) { tapped.append(id); });
        // Attached before the tab changes, so it also checks the signals the model sends when its
        // users are exchanged.
        QAbstractItemModelTester tester(detail.userModel());
        detail.resize(400, 300);
        detail.show();
        QCOMPARE(detail.currentIndex(), 1);
        QCOMPARE(detail.tabBar()->count(), 2);
        // The tab text ends with the number of users who chose that emoji.
        QVERIFY(detail.tabBar()->tabText(0).endsWith(QStringLiteral("2")));
        QCOMPARE(detail.userModel()->rowCount(), 1);
        // One model serves both tabs: switching replaces its rows, so the count goes from 1 to 2.
        detail.tabBar()->setCurrentIndex(0);
        QCOMPARE(detail.userModel()->rowCount(), 2);
        QCOMPARE(detail.userModel()->index(1).data().toString(), QStringLiteral("b"));
        QListView* list = detail.userList();
        // The press goes to the viewport because visualRect() is given in its coordinates and the
        // view receives item clicks there. The callback gets the user id, and a press without a
        // release is enough.
        QTest::mousePress(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(detail.userModel()->index(0)).center());
        QCOMPARE(tapped, QStringList{QStringLiteral("a")});
    }
};

LUMORA_TEST_MAIN(TestReactions)
#include "tst_reactions.moc"
