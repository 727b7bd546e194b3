// The kit's conversation list, its rows, the draft line and the total unread badge: driven as
// widgets over a kit signed in against the in-process server, the conversations seeded on the
// server by other users.

#include "business_logic/kui_chat_global_model.h"
#include "business_logic/kui_conversation_view_model.h"
#include "business_logic/kui_friendship_view_model.h"
#include "business_logic/kui_group_listener_model.h"
#include "chat/chat_service.h"
#include "conversation_listener.h"
#include "data_services/service_locator.h"
#include "kit_fixture.h"
#include "manual_clock.h"
#include "painted_region.h"
#include "stand_in_screen_build.h"
#include "test_main.h"
#include "test_server.h"
#include "ui/controller/kim_uikit_conversation_controller.h"
#include "ui/utils/kui_kit_screen_utils.h"
#include "ui/utils/kui_text_scale.h"
#include "ui/views/KIMUIKitConversation/kim_ui_kit_conversation_total_unread.h"
#include "ui/views/KIMUIKitConversation/kim_uikit_conversation.h"
#include "ui/views/KIMUIKitConversation/kim_uikit_conversation_delegate.h"
#include "ui/views/KIMUIKitConversation/kim_uikit_conversation_last_msg.h"
#include "ui/views/KIMUIKitConversation/kim_uikit_conversation_list_model.h"
#include "ui/widgets/avatar.h"
#include "ui/widgets/customize_ball_pulse_header.h"
#include "ui/widgets/list_avatar_painter.h"
#include "ui/widgets/uniform_row_list_view.h"
#include "ui/widgets/unread_message.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace {

// The account that signs in. Seen from a peer's client, the shared conversation is "c2c_" followed
// by this ID.
const QString kMe = QStringLiteral("cl_me");

// Pads the number to three digits, so 7 gives "peer007" and the names sort as text in the order of
// their numbers up to 999.
QString peerName(int i) {
    return QStringLiteral("peer%1").arg(i, 3, 10, QLatin1Char('0'));
}

// The least a list row needs. The order key decides its place, and the name equals the ID so that
// a drawn title can be traced to its record. The group and user IDs are left unset, for the list
// to complete from the prefix.
ChatConversation record(const QString& id, qint64 orderKey, bool pinned = false) {
    ChatConversation c;
    c.conversationID = id;
    c.orderKey = orderKey;
    c.isPinned = pinned;
    c.showName = id;
    return c;
}

QStringList rowIDs(const KIMUIKitConversationListModel* model) {
    return model->conversationIDs();
}

// A plain text line standing in for the application's summary.
KIMUIKitLine summary(const ChatMessage& message, const QList<GroupAtInfo>&) {
    // A message without a text element becomes the word 消息, so such a row still has a second line.
    return {KIMUIKitLineSpan::textSpan(
        message.textElem ? message.textElem->text : QStringLiteral("消息"), {}, true)};
}

}  // namespace

// The first group of tests calls the rules for rows, titles, badges and lines directly, without
// signing in. The rest sign in, open a list with makeList() and then change the shared
// conversation model by one of three ways: messages sent on the server, calls on the model's
// listener, or a whole list set by hand. Changes that pass through the server are polled for,
// while listener calls and set lists take effect before they return, so their rows are compared
// directly. Where a layout is examined, paint() has to run first.
class ConversationListTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void completion_data();
    void completion();
    void menuPosition_data();
    void menuPosition();
    void swipeExtent_data();
    void swipeExtent();
    void vipTitle_data();
    void vipTitle();
    void badge_data();
    void badge();
    void timeAndSecondLine();
    void relayoutKeepsOnlyWhatStillHolds_data();
    void relayoutKeepsOnlyWhatStillHolds();
    void draftLine_data();
    void draftLine();

    void rowsFollowTheModel();
    void emptyViewFollowsTheFilter();
    void emptyIDNeverShown();
    void pinnedTakesItsPlaceByActivity();
    void tapSelectsInEveryList();
    void rightClickSelectsThenOpensOneMenu();
    void rightClickAfterTheListWentOpensNothing();
    void menuThatFailsToBuild_data();
    void menuThatFailsToBuild();
    void pagingAtTheLastRow();
    void onePageLoadInFlight();
    void appendedPagesAreDeduplicated();
    void scrollRequest();
    void groupEventNotices_data();
    void groupEventNotices();
    void vipLookupOncePerGroup();
    void rowLayoutIsKeptUntilTheRowChanges();
    void changeRepaintsItsRows_data();
    void changeRepaintsItsRows();
    void aRowChangingAgainSoonIsPaintedLater();
    void peerReadingMarksTheRowRead();
    void readReceiptCoversTheLastMessage_data();
    void readReceiptCoversTheLastMessage();
    void relativeTimesFollowTheClock();
    void totalUnreadBadge();
    void phoneSwipeActions();
    void phonePullToRefresh();
    void statusDotStaysInTheCorner();

private:
    // Looked up on every call, so no pointer is carried from one test's session into the next.
    KUIConversationViewModel& model() { return *serviceLocator.get<KUIConversationViewModel>(); }
    lumora::server::ChatService& chat() { return m_session->chat(); }
    bool signInAndSettle();
    // `first` is the number of the first peer, so a second call can add new peers instead of
    // creating the same ones again.
    void seed(int count, int first = 0);
    // A list in a window of the given size (which decides the form factor).
    KIMUIKitConversation* makeList(KIMUIKitConversationOptions options, QSize window = {1280, 800});
    // Renders the window into a picture that is thrown away. The gain is that the visible rows are
    // laid out and drawn at once, so cachedLayout() and the paging at the last row can be checked
    // without waiting for a paint event.
    void paint() { m_window->grab(); }

    std::unique_ptr<KitFixture> m_session;
    std::unique_ptr<QWidget> m_window;
    std::unique_ptr<KIMUIKitConversationController> m_controller;
};

void ConversationListTest::init() {
    KUIKitScreenUtils::resetForTests();
    m_session = std::make_unique<KitFixture>();
    m_session->createUser(kMe);
    // One controller per test, which makeList() lends to a list that brings none of its own.
    m_controller = std::make_unique<KIMUIKitConversationController>();
}

void ConversationListTest::cleanup() {
    // The list goes first, as it holds a plain pointer to the controller; the controller follows,
    // and the session with the model they both use comes last.
    m_window.reset();
    m_controller.reset();
    m_session.reset();
    KUIKitScreenUtils::resetForTests();
}

bool ConversationListTest::signInAndSettle() {
    // core() comes before the first model() lookup, and the spy is connected before signIn(), so a
    // signal sent during sign-in is counted too.
    m_session->core();
    QSignalSpy loaded(&model(), &KUIConversationViewModel::totalUnreadCountChanged);
    if (!m_session->signIn(kMe)) return false;
    // The unread total is taken as the sign that the first load is over. Tests compare the
    // conversation count right after this returns, without polling again, so they depend on this
    // signal not coming before the conversations.
    return QTest::qWaitFor([&]() { return loaded.count() >= 1; });
}

void ConversationListTest::seed(int count, int first) {
    for (int i = first; i < first + count; ++i) {
        m_session->createUser(peerName(i), QStringLiteral("用户%1").arg(i));
        // One message from each peer is what creates the conversation, and it leaves that
        // conversation with one unread. A failed check here ends this helper, not the test that
        // called it.
        QVERIFY(chat().sendTextAs(peerName(i), kMe, QString(), QStringLiteral("hello")).ok());
    }
}

KIMUIKitConversation* ConversationListTest::makeList(KIMUIKitConversationOptions options,
                                                     QSize window) {
    m_window = std::make_unique<QWidget>();
    m_window->resize(window);
    // The form factor is taken from the size before the list is built, since the list chooses
    // between its desktop and phone behaviour by it.
    KUIKitScreenUtils::getFormFactor(m_window.get());
    // A controller set by the test is kept; the shared one only fills the gap.
    if (!options.controller) options.controller = m_controller.get();
    auto* list = new KIMUIKitConversation(std::move(options), m_window.get());
    auto* layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(list);
    m_window->show();
    // Lets the layout and the first events run, so callers can read row rectangles and click right
    // away.
    QCoreApplication::processEvents();
    return list;
}

// ---- rules

void ConversationListTest::completion_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("groupID");
    QTest::addColumn<QString>("userID");
    QTest::addColumn<int>("type");

    // A prefix with nothing after it names nobody, so no ID is set and the type stays 0, the same
    // outcome as for an ID without a known prefix.
    QTest::newRow("the bare group prefix") << "group_"
                                           << "<none>"
                                           << "<none>" << 0;
    QTest::newRow("a group") << "group_42"
                             << "42"
                             << "<none>" << 2;
    // The prefix is matched whatever its case, and what follows it is the ID: "GROUP_7" gives
    // group 7.
    QTest::newRow("a group in upper case") << "GROUP_7"
                                           << "7"
                                           << "<none>" << 2;
    QTest::newRow("one-to-one in upper case") << "C2C_abc"
                                              << "<none>"
                                              << "abc" << 1;
    QTest::newRow("the bare c2c prefix") << "c2c_"
                                         << "<none>"
                                         << "<none>" << 0;
    QTest::newRow("no prefix") << "other"
                               << "<none>"
                               << "<none>" << 0;
}

void ConversationListTest::completion() {
    QFETCH(QString, id);
    QFETCH(QString, groupID);
    QFETCH(QString, userID);
    QFETCH(int, type);
    ChatConversation c = record(id, 1);
    KIMUIKitConversationListModel::completeConversation(c);
    QCOMPARE(c.groupID.value_or(QStringLiteral("<none>")), groupID);
    QCOMPARE(c.userID.value_or(QStringLiteral("<none>")), userID);
    QCOMPARE(c.type, type);

    // A record that has an ID of either kind is left as it is.
    ChatConversation known = record(QStringLiteral("group_9"), 1);
    // The user ID contradicts the "group_9" of the conversation ID on purpose: if the completion
    // ran anyway, a group ID would appear.
    known.userID = QStringLiteral("u");
    KIMUIKitConversationListModel::completeConversation(known);
    QVERIFY(!known.groupID);
}

void ConversationListTest::menuPosition_data() {
    QTest::addColumn<QPoint>("pointer");
    QTest::addColumn<QPoint>("anchor");
    // The numbers agree with a menu of 140 by 200 in the 1000 by 700 area. At (860, 500) it just
    // fits, as 860 + 140 = 1000 and 500 + 200 = 700. One that does not fit is put 10 pixels off
    // the edge: 1000 - 140 - 10 = 850 and 700 - 200 - 10 = 490.
    QTest::newRow("bottom-right corner") << QPoint(995, 695) << QPoint(850, 490);
    QTest::newRow("room enough") << QPoint(100, 100) << QPoint(100, 100);
    QTest::newRow("exactly fits") << QPoint(860, 500) << QPoint(860, 500);
    // The two directions are decided separately: x moves from 900 to 850 while y stays at 100.
    QTest::newRow("right edge only") << QPoint(900, 100) << QPoint(850, 100);
    QTest::newRow("bottom edge only") << QPoint(100, 600) << QPoint(100, 490);
}

void ConversationListTest::menuPosition() {
    QFETCH(QPoint, pointer);
    QFETCH(QPoint, anchor);
    QCOMPARE(KIMUIKitConversation::menuPosition(pointer, QSize(1000, 700)), anchor);
}

void ConversationListTest::swipeExtent_data() {
    QTest::addColumn<int>("actions");
    QTest::addColumn<qreal>("ratio");
    // The share of the row's width that the actions take when open. One action gets as much room
    // as two, and four cover the whole row.
    QTest::newRow("one") << 1 << 0.5;
    QTest::newRow("two") << 2 << 0.5;
    QTest::newRow("three") << 3 << 0.77;
    QTest::newRow("four") << 4 << 1.0;
}

void ConversationListTest::swipeExtent() {
    QFETCH(int, actions);
    QFETCH(qreal, ratio);
    QCOMPARE(KIMUIKitConversation::swipeExtentRatio(actions), ratio);
}

void ConversationListTest::vipTitle_data() {
    QTest::addColumn<bool>("isGroup");
    QTest::addColumn<QVariantMap>("vip");
    QTest::addColumn<QColor>("color");
    QTest::addColumn<bool>("glow");

    // The colour expected of a title that gets no VIP treatment under the default theme.
    const QColor base(0xFF000000);
    const auto map = [](QVariant isVip, QVariant expired, QVariant level) {
        // An invalid QVariant leaves its key out of the map, so a row can describe information
        // that lacks a field.
        QVariantMap m;
        if (isVip.isValid()) m.insert(QStringLiteral("is_vip"), isVip);
        if (expired.isValid()) m.insert(QStringLiteral("is_expired"), expired);
        if (level.isValid()) m.insert(QStringLiteral("vip_level"), level);
        return m;
    };
    // The level may arrive as text. A 3 is below the level that glows, so the title is red without
    // a glow.
    QTest::newRow("level 3 as text") << true << map(true, false, QStringLiteral("3"))
                                     << KIMUIKitConversationItem::kVipRed << false;
    QTest::newRow("level 4 glows")
        << true << map(true, false, 4) << KIMUIKitConversationItem::kVipGold << true;
    // A level that cannot be read as a number is not an error: the group still counts as VIP, in
    // the plain red form.
    QTest::newRow("level no number") << true << map(true, false, QStringLiteral("high"))
                                     << KIMUIKitConversationItem::kVipRed << false;
    // Expiry is stronger than the level: 9 would be gold and glowing, but the title turns grey.
    QTest::newRow("expired level 9")
        << true << map(true, true, 9) << KIMUIKitConversationItem::kVipGrey << false;
    QTest::newRow("not vip") << true << map(false, false, 9) << base << false;
    // QVariant turns the text "yes" into true when asked for a bool, so this row holds only if the
    // flag's type is looked at as well as its value.
    QTest::newRow("vip flag not a bool")
        << true << map(QStringLiteral("yes"), false, 9) << base << false;
    QTest::newRow("no map") << true << QVariantMap() << base << false;
    QTest::newRow("one-to-one ignores a map") << false << map(true, false, 9) << base << false;
}

void ConversationListTest::vipTitle() {
    QFETCH(bool, isGroup);
    QFETCH(QVariantMap, vip);
    QFETCH(QColor, color);
    QFETCH(bool, glow);
    // An empty map in the table means that nothing is known about the group, which titleStyle()
    // takes as nullopt.
    const std::optional<QVariantMap> info =
        vip.isEmpty() ? std::nullopt : std::optional<QVariantMap>(vip);
    const auto style =
        KIMUIKitConversationItem::titleStyle(KUITheme::defaultTheme(), isGroup, info);
    QCOMPARE(style.color, color);
    QCOMPARE(style.glow, glow);
}

void ConversationListTest::badge_data() {
    QTest::addColumn<int>("unread");
    QTest::addColumn<bool>("muted");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<int>("count");
    QTest::addColumn<qreal>("size");
    QTest::addColumn<qreal>("shift");
    QTest::newRow("none") << 0 << false << false << 0 << 0.0 << 0.0;
    // The shift is a quarter of the size: 18 / 4 = 4.5 for the counter and 10 / 4 = 2.5 for the
    // dot below.
    QTest::newRow("five") << 5 << false << true << 5 << 18.0 << 4.5;
    // A muted conversation still shows that something is unread, but not how much: the count given
    // to the badge is 0, which leaves a smaller dot.
    QTest::newRow("five muted: a dot") << 5 << true << true << 0 << 10.0 << 2.5;
}

void ConversationListTest::badge() {
    QFETCH(int, unread);
    QFETCH(bool, muted);
    QFETCH(bool, shown);
    QFETCH(int, count);
    QFETCH(qreal, size);
    QFETCH(qreal, shift);
    KIMUIKitConversationItem::Params p;
    p.unreadCount = unread;
    p.isDisturb = muted;
    const auto b = KIMUIKitConversationItem(p).badge();
    QCOMPARE(b.shown, shown);
    QCOMPARE(b.count, count);
    QCOMPARE(b.size, size);
    QCOMPARE(b.shift, shift);
    // Counts above 99 are cut to a fixed text, whatever the row's other values are.
    QCOMPARE(UnreadMessage::generateUnreadText(120), QStringLiteral("99+"));
}

void ConversationListTest::timeAndSecondLine() {
    // Local noon, so "ten minutes ago" is still today whenever the test runs.
    const ManualClock clock(QDateTime(QDate(2026, 6, 15), QTime(12, 0)).toMSecsSinceEpoch());
    // While the manual clock exists, the shared clock reads from it, so the texts below do not
    // depend on the real time. Milliseconds are divided by 1000 because message and draft times
    // are in seconds.
    const qint64 now = Clock::instance().nowMs() / 1000;
    ChatMessage last;
    last.timestamp = now - 30;
    last.textElem = TextContent{QStringLiteral("晚上好")};

    // Draft time 0: the last message's time, at 12 px.
    KIMUIKitConversationItem::Params p;
    p.lastMsg = last;
    p.draftTimestamp = 0;
    p.lastMessageBuilder = &summary;
    KIMUIKitConversationItem withMessage(p);
    // Compared as an optional, because having no time and having an empty text are different
    // answers; both occur further down.
    QCOMPARE(withMessage.timeText(), std::optional<QString>(QStringLiteral("现在")));
    QCOMPARE(withMessage.timeFontSize(), 12.0);
    QCOMPARE(lineText(withMessage.secondLine(KUITheme::defaultTheme(), true)),
             QStringLiteral("晚上好"));

    // Both a draft and a last message: the caller's line, the draft's time at 13 px.
    p.draftText = QStringLiteral("未发");
    // Ten minutes, 600 seconds, before the clock's now. The draft's time is used although the
    // message is only 30 seconds old, so the two sources can be told apart in the result.
    p.draftTimestamp = now - 10 * 60;
    KIMUIKitConversationItem both(p);
    QCOMPARE(both.timeText(), std::optional<QString>(QStringLiteral("10 分钟前")));
    QCOMPARE(both.timeFontSize(), 13.0);
    QCOMPARE(lineText(both.secondLine(KUITheme::defaultTheme(), true)), QStringLiteral("晚上好"));

    // Only a draft: the draft line.
    p.lastMsg.reset();
    // The caller's builder is still set, but without a message it has nothing to describe, so the
    // row falls back to its own draft line.
    KIMUIKitConversationItem draftOnly(p);
    QCOMPARE(lineText(draftOnly.secondLine(KUITheme::defaultTheme(), true)),
             QStringLiteral("[草稿]"));

    // Neither: no time, no second line.
    KIMUIKitConversationItem bare{KIMUIKitConversationItem::Params{}};
    QVERIFY(!bare.timeText());
    QVERIFY(!bare.hasSecondLine());
    // A time before 1971 is an empty text.
    KIMUIKitConversationItem::Params old;
    // 1000 seconds after the epoch is sixteen minutes into 1970. Such a time counts as set, so the
    // answer is an empty text and not the nullopt of the bare row above.
    old.draftTimestamp = 1000;
    QCOMPARE(KIMUIKitConversationItem(old).timeText(), std::optional<QString>(QString()));
}

// A row laid out again from its last layout comes out as one laid out afresh, whatever changed
// between the two: the parts measured before are kept only where they still hold.
void ConversationListTest::relayoutKeepsOnlyWhatStillHolds_data() {
    QTest::addColumn<QString>("change");
    // Each name selects one branch in the test. A name added here without a branch there would
    // compare two layouts of an unchanged row and prove nothing about reuse.
    for (const char* change : {"message", "name", "longName", "time", "draftTime", "muted",
                               "noSecondLine", "phone", "baseFont", "narrower", "textScale"}) {
        QTest::newRow(change) << QString::fromLatin1(change);
    }
}

void ConversationListTest::relayoutKeepsOnlyWhatStillHolds() {
    QFETCH(QString, change);
    const ManualClock clock(QDateTime(QDate(2026, 6, 15), QTime(12, 0)).toMSecsSinceEpoch());
    const qint64 now = Clock::instance().nowMs() / 1000;
    const double scaleBefore = KUITextScale::scale();
    // The text scale is shared by the whole process. The guard puts it back on every way out,
    // including the early return of a failed comparison, so later tests measure at the usual size.
    const auto restore = qScopeGuard([&]() { KUITextScale::setScale(scaleBefore); });
    const KUITheme& theme = KUITheme::defaultTheme();
    ChatMessage last;
    last.timestamp = now - 30;
    last.textElem = TextContent{QStringLiteral("晚上好")};
    KIMUIKitConversationItem::Params p;
    p.nickName = QStringLiteral("王小明");
    p.lastMsg = last;
    p.lastMessageBuilder = &summary;
    p.unreadCount = 3;
    QRect row(0, 0, 320, 64);
    bool desktop = true;
    QFont font = QApplication::font();
    // The layout that may be reused, taken before any change. It must be complete here, as the
    // variables it was made from are altered below.
    const KIMUIKitConversationItem::Layout before =
        KIMUIKitConversationItem(p).layout(row, desktop, theme, std::nullopt, font);

    if (change == "message") {
        // The message and the unread count change together, as when a message arrives, while name,
        // time and width stay and could be reused.
        p.lastMsg->textElem = TextContent{QStringLiteral("明天见")};
        p.unreadCount = 4;
    } else if (change == "name") {
        p.nickName = QStringLiteral("李雷");
    } else if (change == "longName") {
        // Same row, much longer title: the space shared between title and time has to be worked
        // out again, not just the title's text replaced.
        p.nickName = QStringLiteral("一个很长很长很长很长很长很长很长很长很长的群名字");
    } else if (change == "time") {
        // Three days earlier, 259200 seconds, so the time text takes another form and probably
        // another width, which also affects the room left for the title.
        p.lastMsg->timestamp = now - 3 * 24 * 3600;
    } else if (change == "draftTime") {
        p.draftText = QStringLiteral("未发");
        p.draftTimestamp = now - 10 * 60;
    } else if (change == "muted") {
        p.isDisturb = true;
    } else if (change == "noSecondLine") {
        p.lastMsg.reset();
    } else if (change == "phone") {
        desktop = false;
        // The phone case changes the row's height from 64 to 76 along with the form factor, so
        // positions kept from the desktop layout would be wrong.
        row = QRect(0, 0, 320, 76);
    } else if (change == "baseFont") {
        font.setFamily(QStringLiteral("DejaVu Serif"));
    } else if (change == "narrower") {
        // Less than half the earlier width with the same texts: anything cut to fit 320 pixels no
        // longer fits.
        row = QRect(0, 0, 150, 64);
    } else if (change == "textScale") {
        KUITextScale::setScale(KUITextScale::forFontSize(22));
    }
    const KIMUIKitConversationItem item(p);
    const KIMUIKitConversationItem::Layout afresh =
        item.layout(row, desktop, theme, std::nullopt, font);
    // The sole difference from the call above is the earlier layout passed at the end. It may save
    // work, but the result has to be the same.
    const KIMUIKitConversationItem::Layout again =
        item.layout(row, desktop, theme, std::nullopt, font, &before);
    // The fields are compared one by one first, so a failure names the part that was kept wrongly.
    // The comparison of the whole layouts at the end covers the parts not listed.
    QCOMPARE(again.title_, afresh.title_);
    QCOMPARE(again.title, afresh.title);
    QCOMPARE(again.time, afresh.time);
    QCOMPARE(again.timeFont, afresh.timeFont);
    QCOMPARE(again.titleFont, afresh.titleFont);
    QCOMPARE(again.lineFont, afresh.lineFont);
    QCOMPARE(again.secondLine, afresh.secondLine);
    QVERIFY(again == afresh);
}

void ConversationListTest::draftLine_data() {
    QTest::addColumn<QList<int>>("atTypes");
    QTest::addColumn<bool>("muted");
    QTest::addColumn<int>("unread");
    QTest::addColumn<QStringList>("texts");

    // The last text is empty in every row: it belongs to the part that fills the rest of the line.
    // The draft's own words are not expected in any row.
    QTest::newRow("plain draft") << QList<int>{} << false << 0 << QStringList{"[草稿]", ""};
    // Types 2 and 1 together give one joined label, the same as the single type 3 in the next row.
    QTest::newRow("everybody and me")
        << QList<int>{2, 1} << false << 0 << QStringList{"[@所有人][有人@我]", "[草稿]", ""};
    QTest::newRow("both in one") << QList<int>{3} << false << 0
                                 << QStringList{"[@所有人][有人@我]", "[草稿]", ""};
    QTest::newRow("me") << QList<int>{1} << false << 0 << QStringList{"[有人@我]", "[草稿]", ""};
    // The number of unread messages is written out only for a muted conversation that has some.
    // The next two rows take away one condition each.
    QTest::newRow("muted with 7") << QList<int>{} << true << 7
                                  << QStringList{"[草稿]", "[7 条]", ""};
    QTest::newRow("muted with none") << QList<int>{} << true << 0 << QStringList{"[草稿]", ""};
    QTest::newRow("not muted with 7") << QList<int>{} << false << 7 << QStringList{"[草稿]", ""};
    // A mention of an unknown type still puts a part in front of the draft marker, but an empty
    // one.
    QTest::newRow("other mention types")
        << QList<int>{0, 4} << false << 0 << QStringList{"", "[草稿]", ""};
}

void ConversationListTest::draftLine() {
    QFETCH(QList<int>, atTypes);
    QFETCH(bool, muted);
    QFETCH(int, unread);
    QFETCH(QStringList, texts);
    KIMUIKitLastMsg::Params p;
    for (int type : atTypes) p.groupAtInfoList.append(GroupAtInfo{QStringLiteral("1"), type});
    p.draftText = QStringLiteral("未发出的话");
    p.isDisturb = muted;
    p.unreadCount = unread;
    const KUITheme theme = KUITheme::defaultTheme();
    const KIMUIKitLine line = KIMUIKitLastMsg(p).build(theme);
    // The line opens with a 16 pixel mark and a 4 pixel gap. Neither is text, so the comparison of
    // texts starts at the third part.
    QCOMPARE(line.first().kind, KIMUIKitLineSpan::Kind::CheckMark);
    QCOMPARE(line.first().size, 16.0);
    QCOMPARE(line.at(1).kind, KIMUIKitLineSpan::Kind::Gap);
    QCOMPARE(line.at(1).size, 4.0);
    QStringList actual;
    for (const KIMUIKitLineSpan& span : line.mid(2)) actual.append(span.text);
    QCOMPARE(actual, texts);
    // The draft marker in the theme's draft colour; the rest of the line fills it.
    for (const KIMUIKitLineSpan& span : line) {
        // The marker is recognised by its text, since its position depends on whether a mention
        // comes before it.
        if (span.text == KIMUIKitLastMsg::kDraftText) {
            QCOMPARE(span.color, theme.conversationItemDraftTextColor);
        }
    }
    QVERIFY(line.last().fill);
}

// ---- the list on screen

void ConversationListTest::rowsFollowTheModel() {
    // Seeded before sign-in, so the three conversations come with the first load and the list
    // starts full.
    seed(3);
    QVERIFY(signInAndSettle());
    KIMUIKitConversation* list = makeList({});
    // Stays for the rest of the test and checks the model on each change signal, so the move to
    // the top and the removal have to be announced correctly as well.
    QAbstractItemModelTester tester(list->listModel(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(list->listModel()->rowCount(), 3);
    QCOMPARE(m_controller->model(), &model());

    // A newer message moves the conversation to the top.
    const QString last = list->listModel()->conversationIDAt(2);
    // Cuts the four characters of "c2c_" to get the sender's user ID back: "c2c_peer000" gives
    // "peer000".
    const QString peer = last.mid(4);
    QVERIFY(chat().sendTextAs(peer, kMe, QString(), QStringLiteral("again")).ok());
    QTRY_COMPARE(list->listModel()->conversationIDAt(0), last);
    QStringList modelIDs;
    // The whole order is compared with the model's own, not just the first row, to see that the
    // other rows kept their places.
    for (const ChatConversation& c : model().conversationList()) modelIDs.append(c.conversationID);
    QCOMPARE(rowIDs(list->listModel()), modelIDs);
    QCOMPARE(list->listModel()->data(list->listModel()->index(0)).toString(),
             model().conversationAt(0).showName);

    // A deletion from the chat client's side removes the row.
    model().conversationListener()->onConversationsDeleted({last});
    // Compared without polling: the listener is called directly, so the row is gone when the call
    // returns.
    QCOMPARE(list->listModel()->rowCount(), 2);
    QVERIFY(!rowIDs(list->listModel()).contains(last));
}

void ConversationListTest::emptyViewFollowsTheFilter() {
    QVERIFY(signInAndSettle());
    KIMUIKitConversationOptions options;
    options.emptyBuilder = []() {
        auto* label = new QLabel(QStringLiteral("暂无会话"));
        label->setObjectName(QStringLiteral("emptyConversations"));
        return label;
    };
    // Turns away the first seeded peer. value_or() lets conversations without a user ID, such as
    // groups, pass the comparison.
    options.conversationCollector = [](const ChatConversation& c) {
        return c.userID.value_or(QString()) != peerName(0);
    };
    KIMUIKitConversation* list = makeList(std::move(options));
    QVERIFY(list->emptyView());
    QCOMPARE(list->emptyView()->objectName(), QStringLiteral("emptyConversations"));
    QVERIFY(list->emptyView()->isVisible());

    seed(1, 0);  // rejected by the filter
    // First the model must have the conversation. Without this wait the next check could pass just
    // because nothing had arrived yet.
    QTRY_COMPARE(model().conversationCount(), 1);
    QVERIFY(list->emptyView());
    // Starts at number 1, a peer the filter lets through, so the list gets its first row and the
    // empty view has to go.
    seed(1, 1);
    QTRY_COMPARE(list->listModel()->rowCount(), 1);
    QVERIFY(!list->emptyView());
    QVERIFY(list->view()->isVisible());
}

void ConversationListTest::emptyIDNeverShown() {
    QVERIFY(signInAndSettle());
    KIMUIKitConversation* list = makeList({});
    // The record without an ID has the higher order key and would be the first row if it were let
    // in.
    model().setConversationList({record(QString(), 9), record(QStringLiteral("c2c_a"), 5)});
    QCOMPARE(rowIDs(list->listModel()), QStringList{QStringLiteral("c2c_a")});
    // The record is completed for drawing.
    QCOMPARE(list->listModel()->conversationAt(0).userID,
             std::optional<QString>(QStringLiteral("a")));
}

void ConversationListTest::pinnedTakesItsPlaceByActivity() {
    QVERIFY(signInAndSettle());
    KIMUIKitConversation* list = makeList({});
    // Given out of order, with keys 1, 5 and 3. The pinned record has the lowest key and ends up
    // last, so pinning does not lift it above newer conversations.
    model().setConversationList({record(QStringLiteral("c2c_old"), 1, true),
                                 record(QStringLiteral("c2c_new"), 5),
                                 record(QStringLiteral("c2c_mid"), 3)});
    QCOMPARE(rowIDs(list->listModel()), (QStringList{"c2c_new", "c2c_mid", "c2c_old"}));
    const KUITheme theme = KUITheme::defaultTheme();
    // What pinning does change is the row's background; the unpinned row below keeps the ordinary
    // colour.
    QCOMPARE(list->surfaceColor(list->listModel()->conversationAt(2)),
             *theme.conversationItemPinedBgColor);
    QCOMPARE(list->surfaceColor(list->listModel()->conversationAt(0)),
             *theme.conversationItemBgColor);
}

void ConversationListTest::tapSelectsInEveryList() {
    seed(2);
    QVERIFY(signInAndSettle());
    QList<QString> tapped;
    KIMUIKitConversationOptions options;
    options.onTapItem = [&tapped](const ChatConversation& c) { tapped.append(c.conversationID); };
    KIMUIKitConversation* list = makeList(std::move(options));
    // A second list on the same model marks the same selection.
    KIMUIKitConversationController other;
    // The second list gets a controller of its own, so what the two lists share is the model
    // alone. Both are declared after it or with it in an order that destroys the list before its
    // controller.
    KIMUIKitConversationOptions secondOptions;
    secondOptions.controller = &other;
    KIMUIKitConversation second(std::move(secondOptions));

    const QString id = list->listModel()->conversationIDAt(1);
    const QRect rect = list->view()->visualRect(list->listModel()->index(1));
    QTest::mouseClick(list->view()->viewport(), Qt::LeftButton, {}, rect.center());
    // The handler runs within the click, so there is nothing to wait for.
    QCOMPARE(tapped, QList<QString>{id});
    QVERIFY(model().selectedConversation());
    QCOMPARE(model().selectedConversation()->conversationID, id);
    // The second list was neither clicked nor shown. It derives the mark from the selection in the
    // model when the row's parameters are asked for.
    QVERIFY(second.itemParams(second.listModel()->conversationAt(1)).isSelected);
    QVERIFY(!second.itemParams(second.listModel()->conversationAt(0)).isSelected);
    QCOMPARE(list->surfaceColor(list->listModel()->conversationAt(1)),
             *KUITheme::defaultTheme().conversationItemChooseBgColor);
}

void ConversationListTest::rightClickSelectsThenOpensOneMenu() {
    seed(2);
    QVERIFY(signInAndSettle());
    QList<QString> tapped;
    int built = 0;
    KIMUIKitConversationOptions options;
    options.onTapItem = [&tapped](const ChatConversation& c) { tapped.append(c.conversationID); };
    // The builder receives a function that closes the menu, and the button below calls it. The
    // count shows how many menus were really built.
    options.secondaryMenuBuilder = [&built](const ChatConversation& c,
                                            std::function<void()> close) -> QWidget* {
        ++built;
        auto* button = new QPushButton(QStringLiteral("删除 ") + c.conversationID);
        button->setObjectName(QStringLiteral("menuDelete"));
        // The button is also the context of the connection, so the connection and the captured
        // function go when the button does.
        QObject::connect(button, &QPushButton::clicked, button, [close]() { close(); });
        return button;
    };
    KIMUIKitConversation* list = makeList(std::move(options));
    const QString id = list->listModel()->conversationIDAt(0);
    const QRect rect = list->view()->visualRect(list->listModel()->index(0));
    QTest::mouseClick(list->view()->viewport(), Qt::RightButton, {}, rect.center());
    // The row is selected and opened at once; the menu follows after the wait.
    QCOMPARE(tapped, QList<QString>{id});
    QCOMPARE(model().selectedConversation()->conversationID, id);
    // The builder has not been waited for yet: right after the click only the selection has
    // changed.
    QVERIFY(!list->menu());
    QTRY_VERIFY(list->menu());
    QCOMPARE(built, 1);

    // A second right-click replaces the menu.
    const QRect other = list->view()->visualRect(list->listModel()->index(1));
    QTest::mouseClick(list->view()->viewport(), Qt::RightButton, {}, other.center());
    // The new menu is built after the same wait. Once that has happened, exactly one button may
    // remain; the old one may take another turn of the event loop to disappear, so that is polled
    // too.
    QTRY_COMPARE(built, 2);
    QTRY_COMPARE(m_window->findChildren<QPushButton*>(QStringLiteral("menuDelete")).size(), 1);
    auto* button = m_window->findChild<QPushButton*>(QStringLiteral("menuDelete"));
    // The remaining menu must belong to the row clicked last, which the ID at the end of its text
    // shows.
    QVERIFY(button->text().endsWith(list->listModel()->conversationIDAt(1)));

    // The menu's own item closes it.
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(!list->menu());
}

void ConversationListTest::rightClickAfterTheListWentOpensNothing() {
    seed(1);
    QVERIFY(signInAndSettle());
    int built = 0;
    KIMUIKitConversationOptions options;
    options.secondaryMenuBuilder = [&built](const ChatConversation&, std::function<void()>) {
        ++built;
        return new QWidget;
    };
    KIMUIKitConversation* list = makeList(std::move(options));
    const QRect rect = list->view()->visualRect(list->listModel()->index(0));
    QTest::mouseClick(list->view()->viewport(), Qt::RightButton, {}, rect.center());
    // Deleted while the menu's wait is still running. The window stays, so an overlay opened by a
    // late timer would still be found in it.
    delete list;
    // Three times the menu's delay, so a timer that survived the list would have fired by the
    // check below.
    QTest::qWait(KIMUIKitConversation::kMenuDelayMs * 3);
    QCOMPARE(built, 0);
    QVERIFY(!m_window->findChild<QWidget*>(QStringLiteral("kuiKitOverlayEntry")));
}

// A menu that throws while it is built shows the application's stand-in as the menu; one that
// gives none shows an empty menu. Either way the next menu opens.
void ConversationListTest::menuThatFailsToBuild_data() {
    QTest::addColumn<bool>("throws");
    QTest::newRow("throws") << true;
    QTest::newRow("gives none") << false;
}

void ConversationListTest::menuThatFailsToBuild() {
    QFETCH(bool, throws);
    seed(1);
    QVERIFY(signInAndSettle());
    installStandInScreenBuild();
    const auto restore = qScopeGuard([]() { KUIKitScreenBuild::resetForTests(); });
    // Captured by reference: switching it to false later makes the same list's builder succeed,
    // which shows that the failure left nothing behind that blocks the next menu.
    bool broken = true;
    KIMUIKitConversationOptions options;
    options.secondaryMenuBuilder = [&broken, throws](const ChatConversation&,
                                                     std::function<void()>) -> QWidget* {
        if (!broken) {
            auto* fine = new QLabel(QStringLiteral("fine"));
            fine->setObjectName(QStringLiteral("fineMenu"));
            return fine;
        }
        if (throws) throw std::runtime_error("broken menu");
        return nullptr;
    };
    KIMUIKitConversation* list = makeList(std::move(options));
    const ChatConversation conversation = list->listModel()->conversationAt(0);
    const QPoint at = list->mapToGlobal(QPoint(60, 40));
    // Opened directly instead of by a right-click, so the menu exists on return without the usual
    // delay.
    list->openMenu(conversation, at);
    QWidget* menu = list->menu();
    QVERIFY(menu);
    QCOMPARE(menu->objectName(),
             throws ? QStringLiteral("standIn") : QStringLiteral("conversationMenu"));
    // Existing and being visible are separate: the menu is there at once but may be shown a little
    // later.
    QTRY_VERIFY(menu->isVisible());
    list->closeMenu();
    QVERIFY(!list->menu());
    broken = false;
    list->openMenu(conversation, at);
    QVERIFY(list->menu());
    QCOMPARE(list->menu()->objectName(), QStringLiteral("fineMenu"));
}

void ConversationListTest::pagingAtTheLastRow() {
    seed(45);
    QVERIFY(signInAndSettle());
    // The first load stops at 40, which leaves 5 conversations for the next page.
    QCOMPARE(model().conversationCount(), 40);
    // The window is 400 high, so 40 rows do not fit and the last one stays out of sight until the
    // list is scrolled.
    KIMUIKitConversation* list = makeList({}, {1280, 400});
    paint();
    // The last row is not on screen yet: nothing more is asked for.
    QTest::qWait(20);
    QCOMPARE(model().conversationCount(), 40);

    list->view()->scrollToBottom();
    // Draws the last row at once, which is when the list asks for the next page.
    paint();
    QTRY_COMPARE(list->listModel()->rowCount(), 45);
    QTRY_VERIFY(!model().isLoadingPage());
    // The second page brought 5 conversations, fewer than a full page, and that is how the model
    // knows the end was reached.
    QVERIFY(!model().haveMoreData());
    // Reaching the end after a short page loads nothing.
    list->view()->scrollToBottom();
    paint();
    // Nothing should happen, so there is no state to poll for; the pause leaves room for an
    // unwanted request to start.
    QTest::qWait(20);
    QVERIFY(!model().isLoadingPage());
    QCOMPARE(list->listModel()->rowCount(), 45);
}

void ConversationListTest::onePageLoadInFlight() {
    // Eighty-five leave enough beyond the first 40 that another page, if loaded, would clearly
    // raise the count.
    seed(85);
    QVERIFY(signInAndSettle());
    QCOMPARE(model().conversationCount(), 40);
    makeList({});
    // The one request that goes out is refused; a second one would have added a page.
    chat().failNext(QStringLiteral("conversation.getConversationList"), 90008,
                    QStringLiteral("网络错误"));
    m_controller->loadData();
    // The flag is set before the call returns, and that is what turns the next two calls away.
    QVERIFY(model().isLoadingPage());
    m_controller->loadData();
    m_controller->loadData();
    QTRY_VERIFY(!model().isLoadingPage());
    // A second request would not meet the refusal, which is used up by the first. The pause gives
    // such a page time to arrive and change the count.
    QTest::qWait(50);
    QCOMPARE(model().conversationCount(), 40);

    // A refresh starts over even while a page is on its way, and the old page is dropped.
    m_controller->loadData();
    QVERIFY(model().isLoadingPage());
    // Created after the earlier loads, so the one reset it counts comes from the refresh.
    QSignalSpy reset(&model(), &KUIConversationViewModel::conversationsReset);
    m_controller->reloadData();
    QTRY_VERIFY(!model().isLoadingPage());
    QTRY_COMPARE(reset.count(), 1);
    // The refresh brings all 85 in one go, more than the page that was on its way could have
    // completed.
    QCOMPARE(model().conversationCount(), 85);
}

void ConversationListTest::appendedPagesAreDeduplicated() {
    seed(45);
    QVERIFY(signInAndSettle());
    KIMUIKitConversation* list = makeList({});
    QAbstractItemModelTester tester(list->listModel(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    // The same conversations reported again (a new-conversation event repeating stored ones,
    // then the real next page, which overlaps nothing) never give a second row.
    const QList<ChatConversation> again = model().conversationList().mid(0, 10);
    // Ten conversations the list already shows, announced as new: the rows have to be matched by
    // ID and not added.
    model().conversationListener()->onNewConversations(again);
    QCOMPARE(list->listModel()->rowCount(), 40);
    // Fetches the 5 conversations still on the server, so the total grows from 40 to 45.
    await(model().loadData(KUIConversationViewModel::kPageSize));
    // Now everything known is announced again, including the page just added.
    model().conversationListener()->onNewConversations(model().conversationList());
    const QStringList ids = rowIDs(list->listModel());
    QCOMPARE(ids.size(), 45);
    // A set holds each ID once, so equal sizes prove that no ID occurs twice.
    QCOMPARE(QSet<QString>(ids.cbegin(), ids.cend()).size(), 45);
}

void ConversationListTest::scrollRequest() {
    QVERIFY(signInAndSettle());
    QList<ChatConversation> many;
    // The order keys fall from 100 to 71, so the row number equals the number in the ID and
    // c2c_u12 is row 12.
    for (int i = 0; i < 30; ++i) many.append(record(QStringLiteral("c2c_u%1").arg(i), 100 - i));
    KIMUIKitConversation* list = makeList({}, {1280, 400});
    model().setConversationList(many);
    paint();
    // The record passed in has another order key than the one in the list; the row is found by its
    // conversation ID.
    m_controller->scrollToConversation(record(QStringLiteral("c2c_u12"), 0));
    // Two pixels below the viewport's top edge lies row 12, so the list put the row at the top and
    // did not merely bring it into view.
    QCOMPARE(list->view()->indexAt(QPoint(10, 2)).row(), 12);
    // The request is taken back once served; if it stayed, a later change could scroll the list
    // again.
    QVERIFY(!model().scrollToConversation());

    // An ID that is not shown only clears the request.
    const int before = list->view()->verticalScrollBar()->value();
    m_controller->scrollToConversation(record(QStringLiteral("c2c_missing"), 0));
    QCOMPARE(list->view()->verticalScrollBar()->value(), before);
    QVERIFY(!model().scrollToConversation());
}

void ConversationListTest::groupEventNotices_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("text");
    QTest::newRow("dismissed") << int(UpdateType::groupDismissed) << "读书会已解散";
    QTest::newRow("removed") << int(UpdateType::kickedFromGroup) << "您已被踢出读书会";
    // An empty text means that no notice may appear for this kind of event.
    QTest::newRow("member joined") << int(UpdateType::memberEnter) << "";
}

void ConversationListTest::groupEventNotices() {
    QFETCH(int, type);
    QFETCH(QString, text);
    QVERIFY(signInAndSettle());
    makeList({});
    // The event is published on the listener model as the kit would do it, without a real group on
    // the server.
    auto* events = serviceLocator.get<KUIGroupListenerModel>();
    NeedUpdate event;
    event.groupID = QStringLiteral("g1");
    event.updateType = static_cast<UpdateType>(type);
    // The data of the event carries the group's name, which is built into both expected texts.
    event.data = QStringLiteral("读书会");
    // Notices from signing in may already be there, so those are skipped by position.
    const qsizetype before = m_session->notices().size();
    events->publish(event);
    // Consumed by the list, whatever the kind.
    QVERIFY(!events->needUpdate());
    // Reads the notices afresh on each call, so it can be polled. Other kinds of callback are left
    // out.
    const auto infos = [this, before]() {
        QStringList texts;
        for (const KIMCallback& notice : m_session->notices().mid(before)) {
            if (notice.type == KIMCallbackType::INFO)
                texts.append(notice.infoText.value_or(QString()));
        }
        return texts;
    };
    // A notice reaches the application 500 ms after it is sent, later on a busy machine.
    if (text.isEmpty()) {
        // For the silent case the full 500 ms delay has to pass, with some margin, before the
        // absence of a notice means anything.
        QTest::qWait(700);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(!infos().isEmpty(), 10000);
    }
    // Compares the full list, so a second notice for the same event would fail as well.
    QCOMPARE(infos(), text.isEmpty() ? QStringList{} : QStringList{text});
}

void ConversationListTest::vipLookupOncePerGroup() {
    QVERIFY(signInAndSettle());
    QStringList asked;
    KIMUIKitConversationOptions options;
    // Being a coroutine, the lambda must not use its captures after a suspension that outlives the
    // options. It has no co_await, so it is finished within the call.
    options.vipInfoLoader =
        [&asked](const QString& groupID) -> QCoro::Task<std::optional<QVariantMap>> {
        asked.append(groupID);
        co_return QVariantMap{{QStringLiteral("is_vip"), true}, {QStringLiteral("vip_level"), 4}};
    };
    KIMUIKitConversation* list = makeList(std::move(options));
    ChatConversation group = record(QStringLiteral("group_g1"), 5);
    // The type and ID are set by hand, since completing a record leaves one alone that already has
    // an ID.
    group.type = 2;
    group.groupID = QStringLiteral("g1");
    ChatConversation single = record(QStringLiteral("c2c_anna"), 4);
    single.type = 1;
    single.userID = QStringLiteral("anna");
    model().setConversationList({group, single});
    // Painted twice in a row: the first asks for the group's information, and the second must not
    // ask again, even if the answer is not in yet.
    paint();
    paint();
    // The one-to-one conversation is missing from the list, so no lookup is made for it.
    QTRY_COMPARE(asked, QStringList{QStringLiteral("g1")});
    QCOMPARE(list->vipLookupCount(), 1);
    // The answer arrives after the rows were first drawn, so another paint is needed for a layout
    // that includes it.
    paint();
    const auto* layout = list->delegate()->cachedLayout(QStringLiteral("group_g1"));
    QVERIFY(layout);
    // Level 4 is the level that glows, so the glow proves that the answer reached the title.
    QVERIFY(layout->titleStyle.glow);
    QCOMPARE(asked.size(), 1);
}

void ConversationListTest::rowLayoutIsKeptUntilTheRowChanges() {
    QVERIFY(signInAndSettle());
    KIMUIKitConversation* list = makeList({});
    model().setConversationList(
        {record(QStringLiteral("c2c_a"), 5), record(QStringLiteral("c2c_b"), 4)});
    // Layouts are made when rows are drawn, so before this there would be nothing in the cache to
    // check.
    paint();
    QVERIFY(list->delegate()->cachedLayout(QStringLiteral("c2c_a")));
    QVERIFY(list->delegate()->cachedLayout(QStringLiteral("c2c_b")));
    // The order key stays at 4, so the row keeps its place and only its title changes.
    ChatConversation changed = record(QStringLiteral("c2c_b"), 4);
    changed.showName = QStringLiteral("Bea");
    model().conversationListener()->onConversationsChanged({changed});
    // Read before the next paint: the changed row's layout is dropped at once, and its neighbour's
    // is kept.
    QVERIFY(list->delegate()->cachedLayout(QStringLiteral("c2c_a")));
    QVERIFY(!list->delegate()->cachedLayout(QStringLiteral("c2c_b")));
    paint();
    QCOMPARE(list->delegate()->cachedLayout(QStringLiteral("c2c_b"))->title_,
             QStringLiteral("Bea"));
}

void ConversationListTest::changeRepaintsItsRows_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("repainted");
    QTest::addColumn<QStringList>("untouched");
    // A message arriving changes its conversation's row (last message, unread count) and no
    // other.
    QTest::newRow("one conversation")
        << QStringLiteral("c2c_b") << QStringList{"c2c_b"} << QStringList{"c2c_a", "c2c_c"};
    // Another chosen conversation changes the colour of the rows it leaves and takes.
    QTest::newRow("the chosen one")
        << QStringLiteral("select c2c_c") << QStringList{"c2c_a", "c2c_c"} << QStringList{};
}

void ConversationListTest::changeRepaintsItsRows() {
    QFETCH(QString, change);
    QFETCH(QStringList, repainted);
    QFETCH(QStringList, untouched);
    QVERIFY(signInAndSettle());
    KIMUIKitConversation* list = makeList({});
    model().setConversationList({record(QStringLiteral("c2c_a"), 5),
                                 record(QStringLiteral("c2c_b"), 4),
                                 record(QStringLiteral("c2c_c"), 3)});
    model().setSelectedConversation(record(QStringLiteral("c2c_a"), 5));
    // Real paint events are needed here, and they come only once the window is exposed; paint()
    // would draw everything and hide which rows were touched.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    PaintedRegion painted(list->view()->viewport());
    // Waits for the first full drawing, then delivers any repaint still queued and empties the
    // record, so that what is collected from here on belongs to the change.
    QTRY_VERIFY(!painted.isEmpty());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    QCoreApplication::processEvents();
    painted.take();
    // Looks the row up by ID each time, so the rectangle is the row's place at the moment of the
    // check.
    const auto rectOf = [list](const QString& id) {
        return list->view()->visualRect(
            list->listModel()->index(list->listModel()->rowOfConversation(id)));
    };

    if (change.startsWith(QLatin1String("select "))) {
        // Drops the seven characters of "select " and keeps the conversation's ID.
        const QString id = change.mid(7);
        model().setSelectedConversation(record(id, 3));
    } else {
        // Key 4 is the key c2c_b already has. Another one could move the row, and the rows it
        // passed would rightly be repainted too.
        ChatConversation changed = record(change, 4);
        changed.unreadCount = 2;
        model().conversationListener()->onConversationsChanged({changed});
    }
    QTRY_VERIFY(!painted.isEmpty());
    // Whatever the change left for later (a layout of the rows, say) runs and paints too.
    QTest::qWait(50);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    QCoreApplication::processEvents();
    // Everything painted since the record was emptied, in the viewport's coordinates like the row
    // rectangles.
    const QRegion region = painted.take();
    // QRegion::contains() with a rectangle is true as soon as the two overlap, so a painted part
    // of the row is enough here; the second loop asks that no pixel of the other rows was touched.
    for (const QString& id : std::as_const(repainted))
        QVERIFY2(region.contains(rectOf(id)), qPrintable(id));
    for (const QString& id : std::as_const(untouched))
        QVERIFY2(!region.intersects(rectOf(id)), qPrintable(id));
}

// A chat taking a stream of messages changes its row many times a second: the row shows its
// newest state once the interval since its last repaint has passed, while other rows' changes
// show at once.
void ConversationListTest::aRowChangingAgainSoonIsPaintedLater() {
    QVERIFY(signInAndSettle());
    KIMUIKitConversation* list = makeList({});
    // The interval is a property of this kind of view, so the test stops here if the list is built
    // on another one.
    auto* view = qobject_cast<UniformRowListView*>(list->view());
    QVERIFY(view);
    model().setConversationList({record(QStringLiteral("c2c_a"), 5),
                                 record(QStringLiteral("c2c_b"), 4),
                                 record(QStringLiteral("c2c_c"), 3)});
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    const QString b = QStringLiteral("c2c_b");
    // Passes the row's own order key along, so the change alters the badge and not the order.
    const auto change = [this](const QString& id, qint64 orderKey, int unread) {
        ChatConversation changed = record(id, orderKey);
        changed.unreadCount = unread;
        model().conversationListener()->onConversationsChanged({changed});
    };
    // Reads the count from the layout last drawn. A change drops that layout, so -1 is what
    // polling sees until the row has been painted again.
    const auto paintedBadge = [list, &b]() {
        const KIMUIKitConversationItem::Layout* layout = list->delegate()->cachedLayout(b);
        return layout ? layout->badge.count : -1;
    };
    // Delivers repaints that are already queued. A row held back by its interval has none queued,
    // so this does not force it out.
    const auto paintNow = []() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        QCoreApplication::processEvents();
    };

    // Short enough to wait for: the second change comes within the 100 ms and must still show up
    // on its own.
    view->setRepeatedChangeInterval(100);
    change(b, 4, 2);
    QTRY_COMPARE(paintedBadge(), 2);
    change(b, 4, 3);
    QTRY_COMPARE(paintedBadge(), 3);

    // Within the interval (long here, however slow the machine) the row waits; another row not.
    view->setRepeatedChangeInterval(60'000);
    PaintedRegion painted(list->view()->viewport());
    // The row was repainted a moment ago and the interval is now a minute, so this change has to
    // stay unpainted until the test ends.
    change(b, 4, 7);
    paintNow();
    change(QStringLiteral("c2c_c"), 3, 5);
    const QRect rectOfC = list->view()->visualRect(
        list->listModel()->index(list->listModel()->rowOfConversation(QStringLiteral("c2c_c"))));
    QRegion region;
    // take() empties the record, so the pieces are added up over the polls; otherwise a row
    // painted in several steps, or c2c_b painted early, would be missed.
    QTRY_VERIFY((region += painted.take()).contains(rectOfC));
    // Gives a wrongly early repaint of c2c_b time to happen before its absence is checked.
    QTest::qWait(50);
    paintNow();
    const QRect rectOfB =
        list->view()->visualRect(list->listModel()->index(list->listModel()->rowOfConversation(b)));
    QVERIFY(!(region + painted.take()).intersects(rectOfB));
}

// The chat service reports a peer's reading only as a receipt, not as a changed conversation:
// the row learns it from the receipt at once.
void ConversationListTest::peerReadingMarksTheRowRead() {
    const QString peer = QStringLiteral("cl_reader");
    QVERIFY(signInAndSettle());
    // The peer is a client of its own, so its reading passes through the server as it would
    // between two users.
    ChatClient* reader = m_session->addPeer(peer, QStringLiteral("读者"));
    QVERIFY(reader);
    KIMUIKitConversation* list = makeList({});
    QVERIFY(KitFixture::sendText(m_session->kitClient(), peer, {}, QStringLiteral("看到了吗")));
    const QString id = QStringLiteral("c2c_") + peer;
    // Waits for the sent message to come back as the conversation's last one. Each step is tested
    // before the next uses it, as the conversation may not exist yet while polling.
    QTRY_VERIFY(model().getConversation(id) && model().getConversation(id)->lastMessage &&
                model().getConversation(id)->lastMessage->isSelf.value_or(false));
    QVERIFY(!model().getConversation(id)->lastMessage->isPeerRead.value_or(false));
    paint();
    // The row has been drawn in its unread state, so a read mark can only come from laying it out
    // again.
    QVERIFY(list->delegate()->cachedLayout(id));
    const int row = list->listModel()->rowOfConversation(id);
    QVERIFY(row >= 0);
    // Connected after the sending is over, so the changes it records are those that follow the
    // reading.
    QSignalSpy changed(list->listModel(), &QAbstractItemModel::dataChanged);

    // From the peer's side the conversation carries the name of the signed-in user, hence "c2c_"
    // with kMe and not with the peer's own ID.
    QVERIFY(
        await(reader->conversationManager().clearUnreadCount(QStringLiteral("c2c_") + kMe)).ok());
    QTRY_VERIFY(model().getConversation(id)->lastMessage->isPeerRead.value_or(false));
    // The row itself is told, so the list lays it out and draws its read mark again.
    QTRY_VERIFY(std::any_of(changed.cbegin(), changed.cend(), [row](const QList<QVariant>& args) {
        // A change signal covers a range of rows, from its first index to its second, so the row
        // counts as told when it lies between them.
        return args.at(0).toModelIndex().row() <= row && row <= args.at(1).toModelIndex().row();
    }));
}

void ConversationListTest::readReceiptCoversTheLastMessage_data() {
    QTest::addColumn<bool>("own");
    QTest::addColumn<QString>("reader");
    QTest::addColumn<QString>("msgID");   // "" the whole conversation
    QTest::addColumn<int>("receiptAge");  // seconds after the message; 999: no time
    QTest::addColumn<bool>("read");

    QTest::newRow("whole conversation, later") << true << "p"
                                               << "" << 5 << true;
    // A receipt from the very second of the message still covers it; the limit is inclusive.
    QTest::newRow("whole conversation, same second") << true << "p"
                                                     << "" << 0 << true;
    // Without a time the receipt cannot be compared, and it is taken to cover the whole
    // conversation.
    QTest::newRow("whole conversation, no time") << true << "p"
                                                 << "" << 999 << true;
    QTest::newRow("whole conversation, earlier") << true << "p"
                                                 << "" << -5 << false;
    // The receipt names the last message, so its time, here 5 seconds too early, does not matter.
    QTest::newRow("the last message") << true << "p"
                                      << "m_last" << -5 << true;
    // The opposite case: the time would be late enough, but the receipt names another message.
    QTest::newRow("an older message") << true << "p"
                                      << "m_old" << 5 << false;
    QTest::newRow("another peer") << true << "q"
                                  << "" << 5 << false;
    // Peer reading concerns messages sent by the signed-in user, so a received last message is
    // left unmarked.
    QTest::newRow("a received message") << false << "p"
                                        << "" << 5 << false;
}

void ConversationListTest::readReceiptCoversTheLastMessage() {
    QFETCH(bool, own);
    QFETCH(QString, reader);
    QFETCH(QString, msgID);
    QFETCH(int, receiptAge);
    QFETCH(bool, read);
    QVERIFY(signInAndSettle());
    const qint64 sent = 1'780'000'000;
    ChatConversation c = record(QStringLiteral("c2c_p"), 9);
    c.type = 1;
    c.userID = QStringLiteral("p");
    ChatMessage last;
    last.msgID = QStringLiteral("m_last");
    last.isSelf = own;
    last.isPeerRead = false;
    last.timestamp = sent;
    c.lastMessage = last;
    // The second conversation gives the receipt of "q" a place to go, so that row shows the
    // receipt being matched by user and not just dropped as unknown.
    model().setConversationList({c, record(QStringLiteral("c2c_q"), 8)});
    // Connected after the list is set, so it counts what the receipt causes.
    QSignalSpy rowChanged(&model(), &KUIConversationViewModel::conversationChanged);

    MessageReceipt receipt;
    receipt.userID = reader;
    receipt.msgID = msgID;
    receipt.isPeerRead = true;
    // 999 is turned into a time of 0. The others shift the sending time: 5 gives 1780000005 and -5
    // gives 1779999995.
    receipt.timestamp = receiptAge == 999 ? 0 : sent + receiptAge;
    // Sent out by the store directly, without the server, so the model has handled it when this
    // line is done and the checks need no wait.
    Q_EMIT m_session->store().c2cReadReceiptsReceived({receipt});

    const auto stored = model().getConversation(QStringLiteral("c2c_p"));
    QVERIFY(stored && stored->lastMessage);
    QCOMPARE(stored->lastMessage->isPeerRead.value_or(false), read);
    // A receipt that changes nothing must not announce the conversation either, as that would
    // redraw the row for no reason.
    QCOMPARE(rowChanged.count(), read ? 1 : 0);
}

// Rows that nothing redraws still read the time it is now.
void ConversationListTest::relativeTimesFollowTheClock() {
    // Local noon, so the minutes stay within today whenever the test runs.
    ManualClock clock(QDateTime(QDate(2026, 6, 15), QTime(12, 0)).toMSecsSinceEpoch());
    QVERIFY(signInAndSettle());
    KIMUIKitConversation* list = makeList({});
    const qint64 now = clock.nowMs() / 1000;
    QList<ChatConversation> rows;
    for (const QString& id : {QStringLiteral("c2c_a"), QStringLiteral("c2c_b")}) {
        ChatConversation c = record(id, rows.isEmpty() ? 5 : 4);
        ChatMessage last;
        // Thirteen minutes before the fixed noon, in seconds; the expected texts follow from it.
        last.timestamp = now - 13 * 60;
        last.textElem = TextContent{QStringLiteral("早")};
        c.lastMessage = last;
        rows << c;
    }
    model().setConversationList(rows);
    paint();
    QCOMPARE(list->delegate()->cachedLayout(QStringLiteral("c2c_a"))->timeText,
             QStringLiteral("13 分钟前"));

    // Five minutes in milliseconds, so the age becomes 13 + 5 = 18 minutes.
    clock.advance(5 * 60 * 1000);
    // There is no paint() and no change to the model before this: the list itself has to notice
    // the passing of time and lay its rows out again.
    QTRY_COMPARE(list->delegate()->cachedLayout(QStringLiteral("c2c_a"))->timeText,
                 QStringLiteral("18 分钟前"));
    // The second row is compared without polling, so both rows must have been renewed in the same
    // pass.
    QCOMPARE(list->delegate()->cachedLayout(QStringLiteral("c2c_b"))->timeText,
             QStringLiteral("18 分钟前"));
}

void ConversationListTest::totalUnreadBadge() {
    QVERIFY(signInAndSettle());
    KIMUIKitConversationTotalUnread badge;
    QVERIFY(!badge.badge());
    // Without unread messages there is no inner badge, but the widget keeps its 16 by 16 and so
    // its place in a layout.
    QCOMPARE(badge.size(), QSize(16, 16));
    seed(1);
    QTRY_VERIFY(badge.badge());
    // One seeded peer has sent one message, so the total is 1.
    QCOMPARE(badge.badge()->count(), 1);
    // Reported straight to the listener, so the inner badge is gone when the call returns.
    model().conversationListener()->onTotalUnreadChanged(0);
    QVERIFY(!badge.badge());
}

void ConversationListTest::phoneSwipeActions() {
    seed(2);
    QVERIFY(signInAndSettle());
    QStringList pressed;
    KIMUIKitConversationOptions options;
    options.itemSlidableBuilder = [&pressed](const ChatConversation& c) {
        QList<ConversationItemSlidePanel> actions;
        for (const QString& label :
             {QStringLiteral("置顶"), QStringLiteral("清空"), QStringLiteral("删除")}) {
            // The label and the conversation are captured by value: both end with the builder's
            // call, while the action runs later, when its button is pressed.
            actions.append({QColor(0xFFFF9C19), label,
                            [&pressed, label, c]() { pressed.append(label + c.conversationID); }});
        }
        return actions;
    };
    KIMUIKitConversation* list = makeList(std::move(options), {400, 800});
    QVERIFY(!list->isDesktop());
    QWidget* viewport = list->view()->viewport();
    const QString id = list->listModel()->conversationIDAt(0);
    const QRect rect = list->view()->visualRect(list->listModel()->index(0));

    // Dragging the row to the left far enough opens its actions.
    QTest::mousePress(viewport, Qt::LeftButton, {}, rect.center());
    // Ten moves of 20 pixels with the left button held, so the view sees a steady drag to 200
    // pixels and not a single jump.
    for (int dx = 20; dx <= 200; dx += 20) {
        QMouseEvent move(QEvent::MouseMove, rect.center() - QPoint(dx, 0),
                         viewport->mapToGlobal(rect.center() - QPoint(dx, 0)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &move);
    }
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, rect.center() - QPoint(200, 0));
    QCOMPARE(list->swipedConversation(), id);
    QWidget* pane = list->swipePane();
    QVERIFY(pane && pane->isVisible());
    // Three actions take 0.77 of the row, the ratio from swipeExtent(): 308 pixels in a viewport
    // 400 wide.
    QCOMPARE(pane->width(), qRound(viewport->width() * 0.77));
    const auto buttons = pane->findChildren<QPushButton*>();
    QCOMPARE(buttons.size(), 3);
    // The buttons stand in the order in which the builder listed the actions.
    QCOMPARE(buttons.at(2)->text(), QStringLiteral("删除"));

    // Pressing an action runs it and closes the row.
    QTest::mouseClick(buttons.at(2), Qt::LeftButton);
    QCOMPARE(pressed, QStringList{QStringLiteral("删除") + id});
    QVERIFY(list->swipedConversation().isEmpty());

    // Opening another row's actions closes the first; a tap closes them without opening.
    list->openSwipe(id);
    // No more than one row is open at a time, so opening the second has to close the first.
    list->openSwipe(list->listModel()->conversationIDAt(1));
    QCOMPARE(list->swipedConversation(), list->listModel()->conversationIDAt(1));
    // Dragging, pressing an action and opening by call have selected nothing so far, which makes
    // the next two checks meaningful.
    QVERIFY(!model().selectedConversation());
    // With a row open, the tap is used up by closing it; it takes another tap, further down, to
    // select.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, rect.center());
    QVERIFY(list->swipedConversation().isEmpty());
    QVERIFY(!model().selectedConversation());
    // On a phone the selection never colours a row.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, rect.center());
    // The selection does exist in the model on a phone, and the unchanged colour below is the
    // list's choice not to show it.
    QVERIFY(model().selectedConversation());
    QCOMPARE(list->surfaceColor(list->listModel()->conversationAt(0)),
             *KUITheme::defaultTheme().conversationItemBgColor);
}

void ConversationListTest::phonePullToRefresh() {
    seed(45);
    QVERIFY(signInAndSettle());
    KIMUIKitConversation* list = makeList({}, {400, 800});
    QVERIFY(list->refreshHeader());
    QSignalSpy reset(&model(), &KUIConversationViewModel::conversationsReset);
    // A short pull springs back.
    list->pullToRefresh(30);
    // Below the trigger distance the header is back at height 0 by the time the call returns.
    QCOMPARE(list->refreshHeader()->height(), 0);
    // Leaves time for an unwanted reload to show before the count of resets is checked.
    QTest::qWait(20);
    QCOMPARE(reset.count(), 0);
    // A pull past the trigger distance reloads 100 from the start.
    list->pullToRefresh(CustomizeBallPulseHeader::kTriggerDistance + 10);
    // Past the trigger the header stays open while the reload runs, and it closes again once the
    // data is there.
    QCOMPARE(list->refreshHeader()->height(), 70);
    QTRY_COMPARE(reset.count(), 1);
    QTRY_COMPARE(list->refreshHeader()->height(), 0);
    // All 45 rows, where the first load had stopped at 40, so the refresh is not limited to an
    // ordinary page.
    QCOMPARE(list->listModel()->rowCount(), 45);
}

void ConversationListTest::statusDotStaysInTheCorner() {
    // A painted row avatar with an online partner: the dot sits at the bottom-right corner and
    // the picture keeps its middle.
    QImage image(60, 60, QImage::Format_ARGB32);
    // A plain background, so the colours read back below come from the avatar and its dot.
    image.fill(Qt::white);
    const KUITheme theme = KUITheme::defaultTheme();
    ListAvatarPainter avatars;
    {
        // The inner block ends the painter before any pixel is read from the image.
        QPainter painter(&image);
        avatars.paint(painter, QRectF(10, 10, 36, 36), QString(), 1,
                      UserStatus{QStringLiteral("anna"), 1, std::nullopt}, theme);
    }
    const QColor online = *theme.conversationItemOnlineStatusBgColor;
    // Computed for the same square as the one painted, so the dot's centre is where the online
    // colour has to be.
    const QRectF dot = Avatar::statusDotRect(QRectF(10, 10, 36, 36));
    QCOMPARE(image.pixelColor(dot.center().toPoint()), online);
    // The square starts at 10 and is 36 wide, so 10 + 18 = 28 is its middle, which the dot must
    // leave alone.
    QVERIFY(image.pixelColor(28, 28) != online);
}

// The class with Q_OBJECT is declared in a source file and not in a header, so its generated code
// has to be included after it, at the end.
LUMORA_TEST_MAIN(ConversationListTest)
#include "tst_conversation_list.moc"
