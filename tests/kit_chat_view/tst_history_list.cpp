// The history list of an open one-to-one chat with 10,000 messages, against the in-process
// server: paging back to the start, the anchor across older pages and arrivals, held-back
// messages, jumps to a message, a sequence number and the first unread, and the jump bubble.

#include "business_logic/kui_chat_global_model.h"
#include "business_logic/kui_chat_separate_view_model.h"
#include "business_logic/kui_self_info_view_model.h"
#include "business_logic/kui_theme_view_model.h"
#include "chat/chat_service.h"
#include "clock.h"
#include "data_services/service_locator.h"
#include "kit_fixture.h"
#include "manual_clock.h"
#include "protocol/chat_protocol.h"
#include "scroll_bar_pixels.h"
#include "test_api/test_api.h"
#include "test_main.h"
#include "test_screenshot.h"
#include "test_server.h"
#include "ui/views/KIMUIKitChat/KIMUIKItMessageList/KIMUIKitTongue/kim_uikit_chat_history_message_list_tongue_container.h"
#include "ui/views/KIMUIKitChat/KIMUIKItMessageList/KIMUIKitTongue/kim_uikit_tongue_item.h"
#include "ui/views/KIMUIKitChat/KIMUIKItMessageList/kim_uikit_chat_history_message_list.h"
#include "ui/views/KIMUIKitChat/KIMUIKItMessageList/kim_uikit_history_message_list_model.h"
#include "ui/views/KIMUIKitChat/kim_uikit_chat.h"
#include "ui/widgets/staggered_dots_wave.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QLabel>
#include <QPaintEvent>
#include <QScopeGuard>
#include <QSet>
#include <QTest>
#include <QWheelEvent>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

namespace {

const QString kAlice = QStringLiteral("alice");
const QString kBob = QStringLiteral("bob");
const QString kDana = QStringLiteral("dana");
const QString kErin = QStringLiteral("erin");
const QString kCarol = QStringLiteral("carol");
constexpr int kHistorySize = 10000;
constexpr int kErinHistorySize = 200;
// bob's stream: a text every 50 ms of the kit's clock.
constexpr int kStreamStepMs = 50;
// dana's texts to alice, the gap before each (seconds) taken in turn around the divider's 300.
constexpr int kDanaHistorySize = 150;
constexpr std::array<qint64, 5> kDanaGaps{10, 299, 300, 301, 4000};

QString textOf(const ChatMessage& m) {
    return m.textElem ? m.textElem->text : QString();
}

bool isDivider(const ChatMessage& m) {
    return m.elemType == static_cast<int>(ElemType::kTimeDivider) ||
           m.elemType == static_cast<int>(ElemType::kUnreadDivider);
}

// Counts the events a widget receives: all of them, and its paints.
class EventTally : public QObject {
public:
    explicit EventTally(QWidget* watched) { watched->installEventFilter(this); }
    int events = 0;
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        ++events;
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

}  // namespace

class TestHistoryList : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void pagesBackToTheStartKeepingTheAnchor();
    void rowsDoNotDependOnThePaging();
    void arrivalWhileReadingHistoryIsHeldBackAndCounted();
    void arrivalAtTheBottomShowsAtOnce();
    void receivedMessageFadesAndGrowsIn();
    void arrivalAnimationSkips_data();
    void arrivalAnimationSkips();
    void oldestRowPagesByStoreOrByPosition_data();
    void oldestRowPagesByStoreOrByPosition();
    void ownMessageReleasesHeldBackOnes();
    void jumpToAnOldMessageLoadsPagesAndBlinks();
    void jumpToAMessageBeyondTheHistoryEndsWithANotice();
    void failedPageDoesNotDisableLaterJumps();
    void jumpBySequenceNumber_data();
    void jumpBySequenceNumber();
    void bubbleBackToLatestFromFarUp();
    void bubbleBackToLatestWithManyUnreadGoesToTheNewest();
    void bubbleJumpsToTheFirstUnread();
    void jumpToTheFirstUnreadOverHeldBackArrivals();
    void bubbleVisitsMentionsOnce();
    void olderHistoryAfterAJumpToTheFirstUnread();
    void chatOpenedDuringAStreamFollowsIt_data();
    void chatOpenedDuringAStreamFollowsIt();
    void emptyChatShowsNothing();
    void screenBeneathIsPaintedOnlyThroughAClearGround_data();
    void screenBeneathIsPaintedOnlyThroughAClearGround();
    void bubbleIsRestyledOnlyWhenItChanges();
    void scrollBarTakesTheThemeColours_data();
    void scrollBarTakesTheThemeColours();
    void rowsComingIntoViewGetTheirReceipts_data();
    void rowsComingIntoViewGetTheirReceipts();

private:
    // `unread`: the conversation's unread count when the chat opens.
    void openChat(const QString& peer = kBob, int unread = 0);
    int rowOfSeq(qint64 seq) const;
    void pumpPage();
    ChatMessage sendFromBob(const QString& text);
    // The kit's manual clock runs ahead of the service's real one by what the tests advanced:
    // the service is brought to the kit's time (and back at the end of the test) where message
    // times are compared with "now".
    [[nodiscard]] auto alignServiceClock() {
        const qint64 drift = m_clock->nowMs() / 1000 - QDateTime::currentSecsSinceEpoch();
        m_kit->server().chat().advanceClock(drift);
        return qScopeGuard([this, drift]() { m_kit->server().chat().advanceClock(-drift); });
    }

    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<KitFixture> m_kit;
    ChatClient* m_bob = nullptr;
    std::unique_ptr<KUIChatSeparateViewModel> m_vm;
    std::unique_ptr<KIMUIKitHistoryMessageListModel> m_model;
    std::unique_ptr<QAbstractItemModelTester> m_tester;
    std::unique_ptr<KIMUIKitHistoryMessageList> m_view;
    QList<KIMCallback> m_notices;
    // dana's history: one divider before the oldest text and one after each gap of over 300 s.
    int m_danaDividers = 0;
};

void TestHistoryList::initTestCase() {
    m_clock = std::make_unique<ManualClock>(QDateTime::currentMSecsSinceEpoch());
    m_kit = std::make_unique<KitFixture>();
    KitFixture::useMessageKey();
    m_kit->server().createUser(kAlice);
    m_kit->server().createUser(kBob);
    const ChatResult seeded = m_kit->server().testApi().seedMessages(
        {}, {kBob, kAlice}, kHistorySize,
        [](int i) { return QStringLiteral("message number %1").arg(i + 1); });
    QVERIFY2(seeded.ok(), qPrintable(seeded.desc));
    // Ending near the service's present: the gaps add up to the step back. The service's clock
    // keeps running between the sends, so each is put its gap after the one before, and the
    // dividers expected are counted from the times the texts got (a second may still tick in
    // between). The clock is set back as it was afterwards.
    m_kit->server().createUser(kDana);
    auto& chat = m_kit->server().chat();
    qint64 moved = 0;
    const auto move = [&](qint64 seconds) {
        chat.advanceClock(seconds);
        moved += seconds;
    };
    qint64 span = 0;
    for (int i = 1; i < kDanaHistorySize; ++i) span += kDanaGaps.at(i % kDanaGaps.size());
    move(-span);
    std::optional<qint64> previous;
    for (int i = 0; i < kDanaHistorySize; ++i) {
        if (previous) move(*previous + kDanaGaps.at(i % kDanaGaps.size()) - chat.now());
        const auto sent =
            chat.sendTextAs(kDana, kAlice, QString(), QStringLiteral("dana %1").arg(i + 1));
        QCOMPARE(sent.code, 0);
        QVERIFY(sent.data && sent.data->timestamp);
        const qint64 time = *sent.data->timestamp;
        if (!previous || time - *previous > 300) ++m_danaDividers;
        previous = time;
    }
    move(-moved);
    m_kit->server().createUser(kErin);
    const ChatResult erinSeeded = m_kit->server().testApi().seedMessages(
        {}, {kErin, kAlice}, kErinHistorySize,
        [](int i) { return QStringLiteral("erin %1").arg(i + 1); });
    QVERIFY2(erinSeeded.ok(), qPrintable(erinSeeded.desc));
    m_kit->server().createUser(kCarol);
    QVERIFY(m_kit->signIn(kAlice));
    m_bob = m_kit->addPeer(kBob);
    QVERIFY(m_bob != nullptr);
    QTRY_COMPARE(serviceLocator.get<KUISelfInfoViewModel>()->selfUserID(), kAlice);
}

void TestHistoryList::cleanupTestCase() {
    m_kit.reset();
    m_clock.reset();
}

void TestHistoryList::init() {
    m_notices.clear();
}

void TestHistoryList::cleanup() {
    m_view.reset();
    m_tester.reset();
    m_model.reset();
    if (m_vm) m_vm->dispose();
    m_vm.reset();
    m_kit->store().removeMessageList(kBob);
    m_kit->store().removeMessageList(kDana);
    m_kit->store().removeMessageList(kErin);
    m_kit->store().setMessageListPosition(kBob, HistoryMessagePosition::bottom);
    m_kit->store().setUnreadCountForTongue(0);
}

void TestHistoryList::openChat(const QString& peer, int unread) {
    m_vm = std::make_unique<KUIChatSeparateViewModel>();
    m_vm->initForEachConversation(ConvType::c2c, peer);
    m_clock->advance(100);
    await(m_vm->loadChatRecord(20));
    m_model = std::make_unique<KIMUIKitHistoryMessageListModel>(&m_kit->store(), m_vm.get());
    m_tester = std::make_unique<QAbstractItemModelTester>(
        m_model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    connect(m_model.get(), &KIMUIKitHistoryMessageListModel::kimCallback, this,
            [this](const KIMCallback& notice) { m_notices.append(notice); });
    KIMUIKitHistoryMessageListParams params;
    params.conversation.userID = peer;
    params.conversation.type = 1;
    params.conversation.unreadCount = unread;
    if (m_model->rowCount() > 0) params.conversation.lastMessage = m_model->fullList().first();
    m_view = std::make_unique<KIMUIKitHistoryMessageList>(m_model.get(), params);
    m_view->resize(900, 700);
    m_view->show();
}

// A history page that takes 120 ms of the kit's clock to come, as over a slow connection.
QCoro::Task<QList<ChatMessage>> slowHistoryPage(QList<ChatMessage> page) {
    co_await Clock::sleep(120);
    co_return page;
}

int TestHistoryList::rowOfSeq(qint64 seq) const {
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const ChatMessage& m = m_model->messageAt(row);
        if (!isDivider(m) && m.seq == QString::number(seq)) return row;
    }
    return -1;
}

// Lets the throttled page request start and its answer arrive.
void TestHistoryList::pumpPage() {
    m_clock->advance(KIMUIKitHistoryMessageListModel::kPageThrottleMs);
    QTest::qWait(1);
}

ChatMessage TestHistoryList::sendFromBob(const QString& text) {
    const int before = m_model->fullList().size();
    const auto sent = KitFixture::sendText(*m_bob, kAlice, {}, text);
    if (!sent) return {};
    // The message first reaches the store, however long the way takes on a busy machine; the
    // store then flushes what it received in bursts, on the kit's clock.
    KUIChatGlobalModel& store = m_kit->store();
    QTest::qWaitFor(
        [&]() { return m_model->fullList().size() != before || store.isFlushPending(); }, 20000);
    for (int i = 0; i < 100 && m_model->fullList().size() == before; ++i) {
        m_clock->advance(50);
        QTest::qWait(5);
    }
    return *sent;
}

void TestHistoryList::pagesBackToTheStartKeepingTheAnchor() {
    openChat();
    QCOMPARE(m_model->rowCount(), 21);  // 20 messages and the divider after the oldest
    // Only what is on screen is laid out.
    m_view->visibleRows();
    QVERIFY(m_view->layoutCount() < 40);
    int pages = 0;
    while (m_vm->haveMoreData()) {
        // Scroll up until the oldest row shows; that row asks for the next older page.
        const int before = m_model->rowCount();
        m_view->scrollBy(100000);
        const auto& visible = m_view->visibleRows();
        QCOMPARE(visible.first().row, before - 1);
        // The row the user reads stays where it is while the page is put in.
        const QString key = m_view->anchorKey();
        const QRect rowBefore = m_view->rowRect(m_model->rowOfKey(key));
        pumpPage();
        QTRY_VERIFY(m_model->rowCount() > before || !m_vm->haveMoreData());
        QCOMPARE(m_view->rowRect(m_model->rowOfKey(key)), rowBefore);
        QVERIFY(++pages <= kHistorySize / 50 + 2);
    }
    // Everything once, in order, nothing missing.
    QSet<QString> seen;
    int messages = 0;
    qint64 expected = kHistorySize;
    for (const ChatMessage& m : m_model->shownList()) {
        if (isDivider(m)) continue;
        QVERIFY2(!seen.contains(m.msgID), qPrintable(m.msgID));
        seen.insert(m.msgID);
        QCOMPARE(m.seq.toLongLong(), expected);
        QCOMPARE(textOf(m), QStringLiteral("message number %1").arg(expected));
        --expected;
        ++messages;
    }
    QCOMPARE(messages, kHistorySize);
    // At the very top the oldest row's top meets the view's top.
    m_view->scrollBy(100000);
    QCOMPARE(m_view->visibleRows().first().row, m_model->rowCount() - 1);
    QCOMPARE(m_view->visibleRows().first().top, 0);
    // Layouts of rows far away are dropped; heights stay.
    QVERIFY(m_view->cachedGeometryCount() <= 400);
}

// The oldest row shows again at every wheel step while its page is on the way: the rows come out
// as those of the whole history put in at once, each message once, a divider before the oldest
// and after each gap of more than 300 s.
void TestHistoryList::rowsDoNotDependOnThePaging() {
    openChat(kDana);
    int pages = 0;
    while (m_vm->haveMoreData()) {
        const int before = m_model->rowCount();
        m_model->onOldestRowShown();
        m_clock->advance(KIMUIKitHistoryMessageListModel::kPageThrottleMs);
        m_model->onOldestRowShown();
        m_clock->advance(KIMUIKitHistoryMessageListModel::kPageThrottleMs);
        QTRY_VERIFY(m_model->rowCount() > before || !m_vm->haveMoreData());
        QVERIFY(++pages <= kDanaHistorySize / 50 + 2);
    }
    // Whatever was still asked for has come.
    for (int i = 0; i < 10; ++i) {
        m_clock->advance(KIMUIKitHistoryMessageListModel::kPageThrottleMs);
        QTest::qWait(20);
    }

    QList<QString> rows;
    QList<ChatMessage> messages;
    QSet<QString> seen;
    for (const ChatMessage& m : m_model->shownList()) {
        rows.append(m.msgID);
        if (isDivider(m)) continue;
        QVERIFY2(!seen.contains(m.msgID), qPrintable(textOf(m)));
        seen.insert(m.msgID);
        messages.append(m);
    }
    QCOMPARE(messages.size(), kDanaHistorySize);
    QCOMPARE(rows.size(), kDanaHistorySize + m_danaDividers);

    const QString whole = QStringLiteral("dana-at-once");
    m_kit->store().setMessageList(whole, messages);
    QList<QString> wholeRows;
    for (const ChatMessage& m : m_kit->store().getMessageList(whole)) wholeRows.append(m.msgID);
    m_kit->store().removeMessageList(whole);
    QCOMPARE(rows, wholeRows);
}

void TestHistoryList::arrivalWhileReadingHistoryIsHeldBackAndCounted() {
    openChat();
    m_view->scrollBy(200);
    QCOMPARE(m_view->offsetFromBottom(), 200.0);
    const QList<KIMUIKitHistoryMessageList::VisibleRow> before = m_view->visibleRows();
    const int rows = m_model->rowCount();
    sendFromBob(QStringLiteral("while reading"));
    QVERIFY(m_model->isHoldingBack());
    QCOMPARE(m_model->rowCount(), rows);
    QCOMPARE(m_view->visibleRows().size(), before.size());
    for (int i = 0; i < before.size(); ++i)
        QCOMPARE(m_view->visibleRows().at(i).top, before.at(i).top);
    // The bubble counts it.
    QTRY_COMPARE(m_kit->store().unreadCountForTongue(), 1);
    m_view->tongue()->refresh();
    QCOMPARE(m_view->tongue()->tongueType(), MessageListTongueType::showUnread);
    QCOMPARE(m_view->tongue()->item()->text(), QStringLiteral("1条新消息"));
    // Back below 5 px: released, and the count clears without a tap.
    m_view->scrollBy(-198);
    QVERIFY(!m_model->isHoldingBack());
    QCOMPARE(m_model->rowCount(), rows + 1);
    QCOMPARE(textOf(m_model->messageAt(0)), QStringLiteral("while reading"));
    // It lies below the view: scrolling further down shows it.
    QVERIFY(m_view->offsetFromBottom() > 0);
    m_view->scrollBy(-1000);
    QCOMPARE(m_view->offsetFromBottom(), 0.0);
    QCOMPARE(m_view->visibleRows().last().row, 0);
    QCOMPARE(m_kit->store().unreadCountForTongue(), 0);
    m_view->tongue()->refresh();
    QCOMPARE(m_view->tongue()->tongueType(), MessageListTongueType::none);
}

void TestHistoryList::arrivalAtTheBottomShowsAtOnce() {
    openChat();
    const int rows = m_model->rowCount();
    sendFromBob(QStringLiteral("at the bottom"));
    QCOMPARE(m_model->rowCount(), rows + 1);
    QCOMPARE(m_view->offsetFromBottom(), 0.0);
    const auto& visible = m_view->visibleRows();
    QCOMPARE(visible.last().row, 0);
    QCOMPARE(visible.last().top + visible.last().height, m_view->height());
}

// A message from someone else at the bottom, once the chat is older than a second, fades and
// grows in from its top edge over 160 ms on the ease-out cubic curve, once.
void TestHistoryList::receivedMessageFadesAndGrowsIn() {
    openChat();
    m_clock->advance(KIMUIKitHistoryMessageList::kInitialPeriodMs);
    QVERIFY(!m_view->isInitialPeriod());
    const auto restore = alignServiceClock();
    sendFromBob(QStringLiteral("fading in"));
    QCOMPARE(textOf(m_model->messageAt(0)), QStringLiteral("fading in"));
    const std::optional<double> first = m_view->arrivalProgress(0);
    QVERIFY(first.has_value());
    const int full = m_view->geometryOf(0).height;
    const auto shown = [this]() {
        for (const auto& v : m_view->visibleRows())
            if (v.row == 0) return v.height;
        return -1;
    };
    int before = shown();
    QVERIFY(before < full);
    saveTestScreenshot(m_view.get(), QStringLiteral("arrival/frame-0"));
    // Frames 40 ms apart: growing on the cubic curve 1 - (1 - t)^3, so more than half way at a
    // quarter of the time (0.578; a quadratic curve would stand at 0.438 there, 0.938 at 0.75).
    for (int frame = 1; frame <= 3; ++frame) {
        m_clock->advance(40);
        const std::optional<double> progress = m_view->arrivalProgress(0);
        QVERIFY(progress.has_value());
        QVERIFY(*progress > *first);
        const double t = frame * 40.0 / KIMUIKitHistoryMessageList::kArrivalAnimationMs;
        const double curve = 1 - std::pow(1 - t, 3);
        QVERIFY2(std::abs(*progress - curve) < 0.01,
                 qPrintable(QStringLiteral("frame %1: %2").arg(frame).arg(*progress)));
        const int now = shown();
        QVERIFY2(now > before, qPrintable(QStringLiteral("frame %1: %2").arg(frame).arg(now)));
        before = now;
        saveTestScreenshot(m_view.get(), QStringLiteral("arrival/frame-%1").arg(frame));
    }
    m_clock->advance(40);
    QVERIFY(!m_view->arrivalProgress(0));
    QCOMPARE(shown(), full);
    saveTestScreenshot(m_view.get(), QStringLiteral("arrival/frame-4"));
    // Scrolled away and back: shown at once.
    m_view->scrollBy(100000);
    m_view->setOffsetFromBottom(0);
    QVERIFY(!m_view->arrivalProgress(0));
    QCOMPARE(shown(), full);
}

void TestHistoryList::arrivalAnimationSkips_data() {
    QTest::addColumn<QString>("when");
    QTest::newRow("within the first second") << "opening";
    // A row growing in when a scroll starts is drawn unchanged from then on.
    QTest::newRow("a scroll starts while it grows") << "scrolling";
    QTest::newRow("the user's own message") << "own";
    QTest::newRow("a message two minutes old") << "old";
}

void TestHistoryList::arrivalAnimationSkips() {
    QFETCH(QString, when);
    openChat();
    if (when != QLatin1String("opening"))
        m_clock->advance(KIMUIKitHistoryMessageList::kInitialPeriodMs);
    const auto restore = alignServiceClock();
    // The service's clock stays behind: the message is two minutes old on arrival.
    if (when == QLatin1String("old")) m_clock->advance(120000);
    if (when == QLatin1String("own")) {
        const int rows = m_model->rowCount();
        await(m_vm->sendTextMessage(kBob, ConvType::c2c, QStringLiteral("mine")));
        QTRY_VERIFY(m_model->rowCount() > rows);
    } else {
        sendFromBob(QStringLiteral("no animation"));
    }
    if (when == QLatin1String("scrolling")) {
        QVERIFY(m_view->arrivalProgress(0).has_value());
        m_view->setScrolling(true);
    }
    QVERIFY(!m_view->arrivalProgress(0));
    const int full = m_view->geometryOf(0).height;
    QCOMPARE(m_view->visibleRows().last().row, 0);
    QCOMPARE(m_view->visibleRows().last().height, full);
    // Later updates of that row do not start one.
    if (when == QLatin1String("scrolling")) {
        m_clock->advance(KIMUIKitHistoryMessageList::kArrivalAnimationMs);
        m_view->setScrolling(false);
    }
    m_view->scrollBy(100000);
    m_view->setOffsetFromBottom(0);
    QVERIFY(!m_view->arrivalProgress(0));
}

void TestHistoryList::oldestRowPagesByStoreOrByPosition_data() {
    QTest::addColumn<bool>("withUserID");
    QTest::addColumn<int>("delayMs");
    // The conversation names the store's key: the page is anchored at the stored oldest message.
    QTest::newRow("stored list, 200 ms")
        << true << KIMUIKitHistoryMessageListModel::kPageThrottleMs;
    // No stored list under the conversation's ID: anchored at the oldest row's position.
    QTest::newRow("by position, 20 ms")
        << false << KIMUIKitHistoryMessageListModel::kPositionalThrottleMs;
}

void TestHistoryList::oldestRowPagesByStoreOrByPosition() {
    QFETCH(bool, withUserID);
    QFETCH(int, delayMs);
    openChat();
    QVERIFY(m_vm->haveMoreData());
    ChatConversation conversation;
    conversation.conversationID = QStringLiteral("c2c_") + kBob;
    if (withUserID) conversation.userID = kBob;
    m_model->setConversation(conversation);
    auto asked = std::make_shared<QList<std::pair<std::optional<QString>, LoadDirection>>>();
    m_model->setLoadHistoryPage([asked](std::optional<QString> anchor, LoadDirection direction,
                                        std::optional<int>,
                                        std::optional<qint64>) -> QCoro::Task<bool> {
        asked->append({anchor, direction});
        co_return true;
    });
    const QString expected = withUserID ? m_kit->store().oldestStoredMessage(kBob)->msgID
                                        : KIMUIKitHistoryMessageListModel::getMessageIDWithinIndex(
                                              m_model->shownList(), m_model->rowCount() - 1);
    QVERIFY(!expected.isEmpty());
    m_model->onOldestRowShown();
    m_model->onOldestRowShown();
    m_clock->advance(delayMs - 1);
    QVERIFY(asked->isEmpty());
    m_clock->advance(1);
    QTRY_COMPARE(asked->size(), 1);
    QCOMPARE(asked->first().first, std::optional<QString>(expected));
    QCOMPARE(asked->first().second, LoadDirection::previous);
}

void TestHistoryList::ownMessageReleasesHeldBackOnes() {
    openChat();
    m_view->scrollBy(300);
    sendFromBob(QStringLiteral("held one"));
    sendFromBob(QStringLiteral("held two"));
    QCOMPARE(m_model->heldBackCount(), 2);
    const auto sent = await(m_vm->sendTextMessage(kBob, ConvType::c2c, QStringLiteral("mine")));
    QVERIFY(sent && sent->ok());
    QTRY_VERIFY(!m_model->isHoldingBack());
    QCOMPARE(textOf(m_model->messageAt(0)), QStringLiteral("mine"));
    QCOMPARE(textOf(m_model->messageAt(1)), QStringLiteral("held two"));
}

void TestHistoryList::jumpToAnOldMessageLoadsPagesAndBlinks() {
    openChat();
    // Find the message 120 beyond the oldest loaded one with a second, separate load.
    const QString oldestID = m_model->fullList().at(19).msgID;
    const auto page = await(m_kit->kitClient().messageManager().getHistoryMessageList(
        100, HistoryFetchType::kCloudOlder, std::nullopt, -1, kBob, oldestID));
    QVERIFY(page.ok() && page.data && page.data->messageList.size() == 100);
    const ChatMessage target = page.data->messageList.at(99);
    QSignalSpy scrolls(m_model.get(), &KIMUIKitHistoryMessageListModel::scrollRequested);
    m_model->scrollToIndex(target);
    QCOMPARE(m_model->loadingPlace(), LoadingPlace::top);
    QVERIFY(m_view->loadingDots()->isVisible());
    QTRY_COMPARE(scrolls.count(), 1);
    QCOMPARE(m_model->loadingPlace(), LoadingPlace::none);
    QVERIFY(!m_view->loadingDots()->isVisible());
    const int row = scrolls.first().at(0).toInt();
    QCOMPARE(m_model->messageAt(row).msgID, target.msgID);
    QCOMPARE(m_model->fullList().size(), 21 + 100);  // two pages of 50, one per answer
    // In view (centred unless the top of the loaded history holds it lower), and the row blinks
    // while the jump target is cleared soon after.
    const QRect r = m_view->rowRect(row);
    QVERIFY(r.top() >= 0 && r.bottom() < m_view->height());
    QVERIFY(r.center().y() <= m_view->height() / 2 + 1);
    QVERIFY(m_view->isHighlighted(target.msgID));
    m_clock->advance(100);
    QCOMPARE(m_vm->jumpMsgID(), QString());
    m_clock->advance(300);
    QVERIFY(!m_view->isHighlighted(target.msgID));
    m_clock->advance(300);
    QVERIFY(m_view->isHighlighted(target.msgID));
    m_clock->advance(2000);
    QVERIFY(!m_view->isHighlighted(target.msgID));
    QVERIFY(m_notices.isEmpty());
}

void TestHistoryList::jumpToAMessageBeyondTheHistoryEndsWithANotice() {
    openChat();
    ChatMessage ghost;
    ghost.msgID = QStringLiteral("no-such-message");
    ghost.timestamp = 1;  // older than everything
    m_model->scrollToIndex(ghost);
    QTRY_COMPARE_WITH_TIMEOUT(m_notices.size(), 1, 60000);
    QCOMPARE(m_notices.first().infoText,
             std::optional<QString>(QStringLiteral("无法定位到原消息")));
    QCOMPARE(m_notices.first().type, KIMCallbackType::INFO);
    QVERIFY(!m_model->hasPendingJump());
    QCOMPARE(m_model->loadingPlace(), LoadingPlace::none);
    QVERIFY(m_model->fullList().size() > kHistorySize);
    QVERIFY(!m_vm->haveMoreData());
}

void TestHistoryList::failedPageDoesNotDisableLaterJumps() {
    openChat();
    const QString oldestID = m_model->fullList().at(19).msgID;
    const auto page = await(m_kit->kitClient().messageManager().getHistoryMessageList(
        30, HistoryFetchType::kCloudOlder, std::nullopt, -1, kBob, oldestID));
    QVERIFY(page.ok() && page.data);
    const ChatMessage target = page.data->messageList.at(29);
    m_kit->server().testApi().failNextChat(
        QString::fromLatin1(ChatProtocol::Op::kGetHistoryMessageList), 6012,
        QStringLiteral("timeout"));
    m_model->scrollToIndex(target);
    QTRY_COMPARE(m_notices.size(), 1);
    QVERIFY(!m_model->canLoadOlderForJump());
    // A new jump may load again.
    QSignalSpy scrolls(m_model.get(), &KIMUIKitHistoryMessageListModel::scrollRequested);
    m_model->scrollToIndex(target);
    QTRY_COMPARE(scrolls.count(), 1);
    QCOMPARE(m_model->messageAt(scrolls.first().at(0).toInt()).msgID, target.msgID);
    QCOMPARE(m_notices.size(), 1);
}

void TestHistoryList::jumpBySequenceNumber_data() {
    // The sequence number relative to the newest 20 that are loaded.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("found");
    QTest::newRow("loaded, no page") << "loaded" << true;
    QTest::newRow("oldest loaded, no page") << "oldest" << true;
    QTest::newRow("older, pages") << "older" << true;
    QTest::newRow("not a number") << "abc" << false;
    QTest::newRow("before the history") << "0" << false;
}

void TestHistoryList::jumpBySequenceNumber() {
    QFETCH(QString, kind);
    QFETCH(bool, found);
    openChat();
    const qint64 newest = m_model->fullList().first().seq.toLongLong();
    QString seq = kind;
    if (kind == QStringLiteral("loaded")) seq = QString::number(newest - 5);
    if (kind == QStringLiteral("oldest")) seq = QString::number(newest - 19);
    if (kind == QStringLiteral("older")) seq = QString::number(newest - 100);
    QSignalSpy scrolls(m_model.get(), &KIMUIKitHistoryMessageListModel::scrollRequested);
    const int loaded = m_model->fullList().size();
    m_model->scrollToIndexBySeq(seq);
    if (found) {
        QTRY_COMPARE(scrolls.count(), 1);
        QCOMPARE(m_model->messageAt(scrolls.first().at(0).toInt()).seq, seq);
        if (kind != QStringLiteral("older")) QCOMPARE(m_model->fullList().size(), loaded);
        QVERIFY(m_notices.isEmpty());
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(m_notices.size(), 1, 60000);
        QCOMPARE(scrolls.count(), 0);
    }
    QVERIFY(!m_model->hasPendingJump());
}

void TestHistoryList::bubbleBackToLatestFromFarUp() {
    openChat();
    // Enough history to scroll 1.2 and then 2 window heights up.
    m_view->scrollBy(100000);
    pumpPage();
    QTRY_VERIFY(m_model->rowCount() > 60);
    const int h = m_view->window()->height();
    m_view->setOffsetFromBottom(1.2 * h);
    m_view->tongue()->refresh();
    QCOMPARE(m_kit->store().getMessageListPosition(kBob), HistoryMessagePosition::inTwoScreen);
    QCOMPARE(m_view->tongue()->tongueType(), MessageListTongueType::none);
    m_view->setOffsetFromBottom(2.0 * h);
    m_view->tongue()->refresh();
    QCOMPARE(m_kit->store().getMessageListPosition(kBob), HistoryMessagePosition::awayTwoScreen);
    QCOMPARE(m_view->tongue()->item()->text(), QStringLiteral("回到最新位置"));
    QVERIFY(m_view->tongue()->isVisible());
    QTest::mouseClick(m_view->tongue()->item(), Qt::LeftButton);
    QTRY_COMPARE(m_view->offsetFromBottom(), 0.0);
    QCOMPARE(m_kit->store().getMessageListPosition(kBob), HistoryMessagePosition::bottom);
    QTRY_VERIFY(!m_view->tongue()->isVisible());
}

void TestHistoryList::bubbleBackToLatestWithManyUnreadGoesToTheNewest() {
    // Opened with 130 unread (more than the 20 a bubble scrolls through), read at the bottom,
    // then scrolled far up: "回到最新位置" goes to the newest message, not to older history.
    openChat(kBob, 130);
    const qint64 newest = m_model->fullList().first().seq.toLongLong();
    m_view->scrollBy(100000);
    pumpPage();
    QTRY_VERIFY(m_model->rowCount() > 60);
    m_view->setOffsetFromBottom(2.0 * m_view->window()->height());
    m_view->tongue()->refresh();
    QCOMPARE(m_view->tongue()->item()->text(), QStringLiteral("回到最新位置"));
    QTest::mouseClick(m_view->tongue()->item(), Qt::LeftButton);
    QTRY_COMPARE(m_view->offsetFromBottom(), 0.0);
    QVERIFY(!m_view->tongue()->hasLoadedUnreadStart());
    QCOMPARE(m_kit->store().getMessageListPosition(kBob), HistoryMessagePosition::bottom);
    QCOMPARE(m_model->messageAt(0).seq, QString::number(newest));
    QCOMPARE(m_view->visibleRows().last().row, 0);
    QVERIFY(std::none_of(m_model->shownList().cbegin(), m_model->shownList().cend(),
                         [](const ChatMessage& m) {
                             return m.elemType == static_cast<int>(ElemType::kUnreadDivider);
                         }));
    // It stays there: the next wheel steps do not come back from elsewhere.
    QWheelEvent wheel(QPointF(100, 100), m_view->mapToGlobal(QPointF(100, 100)), QPoint(),
                      QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(m_view.get(), &wheel);
    QCOMPARE(m_view->offsetFromBottom(), 0.0);
    QTRY_VERIFY(!m_view->tongue()->isVisible());
}

void TestHistoryList::bubbleJumpsToTheFirstUnread() {
    openChat();
    ChatConversation conversation;
    conversation.type = 1;
    conversation.userID = kBob;
    conversation.unreadCount = 25;
    conversation.lastMessage = m_model->fullList().first();
    const qint64 lastSeq = conversation.lastMessage->seq.toLongLong();
    KIMUIKitHistoryMessageListTongueContainer::Hooks hooks;
    KIMUIKitHistoryMessageListTongueContainer tongue(&m_kit->store(), m_vm.get(), std::nullopt,
                                                     conversation, hooks);
    m_kit->store().setUnreadCountForTongue(3);
    QCOMPARE(tongue.item()->text(), QStringLiteral("3条新消息"));
    await(tongue.onClick());
    QVERIFY(tongue.hasLoadedUnreadStart());
    // A page reaching back from seq 10000 - 25, with the unread divider, instead of the newest.
    QTRY_COMPARE(m_kit->store().getMessageListPosition(kBob),
                 HistoryMessagePosition::notShowLatest);
    QTRY_VERIFY(std::any_of(m_model->shownList().cbegin(), m_model->shownList().cend(),
                            [](const ChatMessage& m) {
                                return m.elemType == static_cast<int>(ElemType::kUnreadDivider);
                            }));
    // The last 25 are unread: the page ends at the first of them.
    const qint64 firstUnread = lastSeq - 25 + 1;
    QCOMPARE(m_model->shownList().first().seq, QString::number(firstUnread));
    QCOMPARE(tongue.tongueType(), MessageListTongueType::none);
    // The unread divider draws its text right above the first unread message: the next message
    // on its older side (past a time divider) is the last one read.
    int dividerRow = -1;
    for (int row = 0; row < m_model->rowCount(); ++row)
        if (m_model->messageAt(row).elemType == static_cast<int>(ElemType::kUnreadDivider))
            dividerRow = row;
    QVERIFY(dividerRow > 0);
    QCOMPARE(m_view->geometryOf(dividerRow).kind,
             KIMUIKitHistoryMessageListItem::Kind::unreadDivider);
    QCOMPARE(m_view->geometryOf(dividerRow).text, QStringLiteral("以下为未读消息"));
    QCOMPARE(rowOfSeq(lastSeq - 25), dividerRow + 1);
    for (int row = 0; row < dividerRow; ++row) {
        const ChatMessage& m = m_model->messageAt(row);
        QVERIFY(m.elemType == static_cast<int>(ElemType::kTimeDivider) ||
                m.seq == QString::number(firstUnread));
    }
    // Divider and first unread are on screen.
    const auto onScreen = [this](int row) {
        const QRect r = m_view->rowRect(row);
        return !r.isNull() && r.top() >= 0 && r.bottom() < m_view->height();
    };
    QVERIFY(onScreen(dividerRow));
    QVERIFY(onScreen(rowOfSeq(firstUnread)));
    // The newer page that follows goes below: the first unread message stays where it is, and
    // the view does not run on to the page's newest message.
    const QRect firstUnreadRect = m_view->rowRect(rowOfSeq(firstUnread));
    const int rows = m_model->rowCount();
    pumpPage();
    QTRY_VERIFY(m_model->rowCount() > rows);
    QCOMPARE(m_view->rowRect(rowOfSeq(firstUnread)), firstUnreadRect);
    QVERIFY(m_view->offsetFromBottom() > 0);
    QVERIFY(m_model->messageAt(0).seq.toLongLong() > firstUnread);
}

// Arrivals held back while the user reads older history do not carry the view on from the first
// unread message the bubble jumped to.
void TestHistoryList::jumpToTheFirstUnreadOverHeldBackArrivals() {
    openChat(kBob, 25);
    const qint64 lastSeq = m_model->fullList().first().seq.toLongLong();
    m_view->scrollBy(900);
    QVERIFY(m_view->offsetFromBottom() > 0);
    for (int i = 1; i <= 3; ++i) sendFromBob(QStringLiteral("held %1").arg(i));
    QVERIFY(m_model->isHoldingBack());
    QTRY_COMPARE(m_kit->store().unreadCountForTongue(), 3);
    m_view->tongue()->refresh();
    QCOMPARE(m_view->tongue()->item()->text(), QStringLiteral("3条新消息"));
    await(m_view->tongue()->onClick());
    QTRY_COMPARE(m_kit->store().getMessageListPosition(kBob),
                 HistoryMessagePosition::notShowLatest);
    const qint64 firstUnread = lastSeq - 25 + 1;
    QTRY_VERIFY(rowOfSeq(firstUnread) >= 0);
    // Whatever pages and flushes follow, the first unread message stays on screen.
    for (int i = 0; i < 20; ++i) {
        m_view->visibleRows();
        pumpPage();
        m_clock->advance(100);
        QTest::qWait(5);
    }
    const QRect r = m_view->rowRect(rowOfSeq(firstUnread));
    QVERIFY2(!r.isNull() && r.top() >= 0 && r.bottom() < m_view->height(),
             qPrintable(QStringLiteral("first unread at %1, offset %2, newest row %3")
                            .arg(r.top())
                            .arg(m_view->offsetFromBottom())
                            .arg(textOf(m_model->messageAt(0)))));
    QVERIFY(m_view->offsetFromBottom() > 0);
    // Scrolled down through the newer pages, the newest end clears the count and shows the
    // messages that were held back.
    // Each step waits for its page however long a busy machine takes to bring it.
    const QDeadlineTimer reachNewest(30000);
    while ((m_vm->haveMoreLatestData() || m_view->offsetFromBottom() > 0) &&
           !reachNewest.hasExpired()) {
        m_view->scrollBy(-100000);
        pumpPage();
        QTest::qWait(5);
    }
    QCOMPARE(m_view->offsetFromBottom(), 0.0);
    QTRY_COMPARE(m_kit->store().unreadCountForTongue(), 0);
    QCOMPARE(m_kit->store().getMessageListPosition(kBob), HistoryMessagePosition::bottom);
    QTRY_COMPARE(textOf(m_model->messageAt(0)), QStringLiteral("held 3"));
}

void TestHistoryList::bubbleVisitsMentionsOnce() {
    openChat();
    QList<GroupAtInfo> mentions{{QStringLiteral("9990"), 1}, {QStringLiteral("9995"), 2}};
    QStringList visited;
    KIMUIKitHistoryMessageListTongueContainer::Hooks hooks;
    hooks.onScrollToIndexBySeq = [&visited](const QString& seq) { visited.append(seq); };
    ChatConversation conversation;
    KIMUIKitHistoryMessageListTongueContainer tongue(&m_kit->store(), m_vm.get(), mentions,
                                                     conversation, hooks);
    // The last entry of the list is visited first; it mentions everybody.
    QCOMPARE(tongue.tongueType(), MessageListTongueType::atAll);
    QCOMPARE(tongue.item()->text(), QStringLiteral("@所有人"));
    await(tongue.onClick());
    QCOMPARE(visited, QStringList{QStringLiteral("9995")});
    QCOMPARE(tongue.tongueType(), MessageListTongueType::atMe);
    QCOMPARE(tongue.item()->text(), QStringLiteral("有1条@我消息"));
    await(tongue.onClick());
    QCOMPARE(visited, (QStringList{QStringLiteral("9995"), QStringLiteral("9990")}));
    QVERIFY(tongue.isAtListDone());
    QCOMPARE(tongue.tongueType(), MessageListTongueType::none);
    m_kit->store().setUnreadCountForTongue(2);
    QCOMPARE(tongue.tongueType(), MessageListTongueType::showUnread);
}

// After the bubble's jump to the first unread message and the newer page below it, scrolling up
// loads older pages until the very first message.
void TestHistoryList::olderHistoryAfterAJumpToTheFirstUnread() {
    openChat(kErin, 150);
    await(m_view->tongue()->onClick());
    QTRY_COMPARE(m_kit->store().getMessageListPosition(kErin),
                 HistoryMessagePosition::notShowLatest);
    const qint64 firstUnread = kErinHistorySize - 150 + 1;
    QTRY_COMPARE(m_model->shownList().first().seq, QString::number(firstUnread));
    // The newer page that follows the jump.
    const int rows = m_model->rowCount();
    m_view->visibleRows();
    pumpPage();
    QTRY_VERIFY(m_model->rowCount() > rows);
    QVERIFY(m_model->messageAt(0).seq.toLongLong() > firstUnread);
    int steps = 0;
    while (rowOfSeq(1) < 0) {
        const int before = m_model->rowCount();
        m_view->scrollBy(100000);
        pumpPage();
        QTRY_VERIFY2(m_model->rowCount() > before,
                     qPrintable(QStringLiteral("stuck at %1 rows").arg(before)));
        QVERIFY(++steps <= kErinHistorySize / 50 + 2);
    }
    QVERIFY(!m_vm->haveMoreData());
    m_view->scrollBy(100000);
    const int oldest = m_model->rowCount() - 1;
    QCOMPARE(m_view->visibleRows().first().row, oldest);
    QCOMPARE(rowOfSeq(1), oldest - 1);  // under the divider above the oldest message
    QCOMPARE(textOf(m_model->messageAt(rowOfSeq(1))), QStringLiteral("erin 1"));
}

void TestHistoryList::chatOpenedDuringAStreamFollowsIt_data() {
    QTest::addColumn<bool>("openBefore");  // bob's chat is open when the stream starts
    QTest::addColumn<int>("awayMs");       // then another chat is shown for this long
    QTest::newRow("switched away and back after 0.5 s") << true << 500;
    QTest::newRow("switched away and back after 3 s") << true << 3000;
    QTest::newRow("opened for the first time during the stream") << false << 0;
}

// While bob writes 20 texts a second, his chat shown again (or shown for the first time) follows
// the stream as a chat opened while idle: at the newest message, no bubble, every arrival shown.
// Only the user's own scroll away from the bottom keeps arrivals below and counts them.
void TestHistoryList::chatOpenedDuringAStreamFollowsIt() {
    QFETCH(bool, openBefore);
    QFETCH(int, awayMs);
    KUIChatGlobalModel& store = m_kit->store();
    int sent = 0;
    const auto stream = [&](int ms) {
        for (int t = 0; t < ms; t += kStreamStepMs) {
            QVERIFY(
                KitFixture::sendText(*m_bob, kAlice, {}, QStringLiteral("stream %1").arg(sent)));
            ++sent;
            m_clock->advance(kStreamStepMs);
            QCoreApplication::processEvents();
        }
    };
    const auto paramsFor = [](const QString& peer) {
        KIMUIKitChatParams params;
        params.conversation.type = 1;
        params.conversation.userID = peer;
        params.conversationID = peer;
        // Texts come meanwhile.
        ChatLifeCycle lifeCycle;
        lifeCycle.historyPageHook = &slowHistoryPage;
        params.lifeCycle = lifeCycle;
        return params;
    };
    std::unique_ptr<KIMUIKitChat> chat;
    const auto openScreen = [&](const QString& peer) {
        if (!chat) {
            chat = std::make_unique<KIMUIKitChat>(paramsFor(peer));
            chat->resize(900, 700);
            chat->show();
        } else {
            chat->setParams(paramsFor(peer));
        }
    };
    if (openBefore) {
        openScreen(kBob);
        stream(1000);
        openScreen(kCarol);
        stream(awayMs);
    } else {
        stream(1000);
    }
    openScreen(kBob);
    const int firstAfter = sent;
    stream(2000);
    // Everything sent has come and is flushed.
    const QString last = QStringLiteral("stream %1").arg(sent - 1);
    const auto newestText = [&]() {
        const QList<ChatMessage>* stored = store.storedMessageList(kBob);
        return stored && !stored->isEmpty() ? textOf(stored->first()) : QString();
    };
    for (int i = 0; i < 400 && newestText() != last; ++i) {
        m_clock->advance(kStreamStepMs);
        QTest::qWait(5);
    }
    QCOMPARE(newestText(), last);
    m_clock->advance(KUIChatGlobalModel::kFlushDelayMs);
    QCoreApplication::processEvents();

    KIMUIKitHistoryMessageList* view = chat->historyList();
    QVERIFY(view && view->model());
    KIMUIKitHistoryMessageListModel* rows = view->model();
    QCOMPARE(store.unreadCountForTongue(), 0);
    QCOMPARE(store.getMessageListPosition(kBob), HistoryMessagePosition::bottom);
    QVERIFY(!view->tongue()->isVisible());
    QVERIFY(!rows->isHoldingBack());
    QCOMPARE(view->offsetFromBottom(), 0.0);
    QCOMPARE(view->visibleRows().last().row, 0);
    QCOMPARE(textOf(rows->messageAt(0)), last);
    // Each arrival since the chat was shown again stands in the rows, in order.
    QList<QString> shown;
    for (const ChatMessage& m : rows->shownList())
        if (textOf(m).startsWith(QStringLiteral("stream "))) shown.prepend(textOf(m));
    QList<QString> expected;
    for (int i = firstAfter; i < sent; ++i) expected.append(QStringLiteral("stream %1").arg(i));
    QVERIFY2(shown.size() >= expected.size(), qPrintable(QString::number(shown.size())));
    QCOMPARE(shown.mid(shown.size() - expected.size()), expected);
    saveTestScreenshot(chat.get(), QStringLiteral("stream/%1")
                                       .arg(QString::fromUtf8(QTest::currentDataTag()))
                                       .replace(QLatin1Char(' '), QLatin1Char('_')));

    // The user scrolls up: what comes now is kept below and counted.
    QWheelEvent wheel(QPointF(100, 100), view->mapToGlobal(QPointF(100, 100)), QPoint(),
                      QPoint(0, 360), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &wheel);
    QVERIFY(view->offsetFromBottom() > 100);
    m_clock->advance(200);
    const int before = sent;
    stream(250);
    const QString held = QStringLiteral("stream %1").arg(sent - 1);
    for (int i = 0; i < 400 && newestText() != held; ++i) {
        m_clock->advance(kStreamStepMs);
        QTest::qWait(5);
    }
    QCOMPARE(newestText(), held);
    m_clock->advance(KUIChatGlobalModel::kFlushDelayMs);
    QCoreApplication::processEvents();
    QCOMPARE(store.unreadCountForTongue(), sent - before);
    QVERIFY(rows->isHoldingBack());
    QCOMPARE(textOf(rows->messageAt(0)), last);
    chat.reset();
}

void TestHistoryList::emptyChatShowsNothing() {
    m_kit->server().createUser(QStringLiteral("carol"));
    openChat(QStringLiteral("carol"));
    QCOMPARE(m_model->rowCount(), 0);
    QVERIFY(m_view->visibleRows().isEmpty());
    QVERIFY(!m_view->tongue()->isVisible());
    QVERIFY(!m_view->loadingDots()->isVisible());
    m_kit->store().removeMessageList(QStringLiteral("carol"));
}

void TestHistoryList::screenBeneathIsPaintedOnlyThroughAClearGround_data() {
    QTest::addColumn<bool>("overridden");
    QTest::addColumn<QColor>("ground");
    QTest::addColumn<bool>("beneathPainted");
    QTest::newRow("the theme's ground") << false << QColor() << false;
    QTest::newRow("an opaque ground of the screen's") << true << QColor(0x20, 0x30, 0x40) << false;
    QTest::newRow("a clear ground") << true << QColor(Qt::transparent) << true;
    QTest::newRow("a half clear ground") << true << QColor(0, 0, 0, 128) << true;
}

// Every frame of the list (an arrival growing in, a scroll) paints the list again; what lies
// beneath it is painted with it only where the list lets it show through.
void TestHistoryList::screenBeneathIsPaintedOnlyThroughAClearGround() {
    QFETCH(bool, overridden);
    QFETCH(QColor, ground);
    QFETCH(bool, beneathPainted);
    openChat();
    QWidget screen;
    screen.resize(m_view->size());
    m_view->setParent(&screen);
    const auto giveBack = qScopeGuard([this]() { m_view->setParent(nullptr); });
    m_view->move(0, 0);
    if (overridden) m_view->setGroundOverride(ground);
    EventTally list(m_view.get());
    EventTally beneath(&screen);
    m_view->show();
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    // The first frames, whatever they paint, and any still asked for.
    QTRY_VERIFY(list.paints > 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    QCoreApplication::processEvents();
    list.paints = 0;
    beneath.paints = 0;

    m_view->update();
    QTRY_VERIFY(list.paints > 0);
    QCOMPARE(beneath.paints > 0, beneathPainted);
}

// The bubble is asked again on every arrival and unread change; it restyles only when what it
// shows changes.
void TestHistoryList::bubbleIsRestyledOnlyWhenItChanges() {
    KIMUIKitTongueItem item;
    auto* text = item.findChild<QLabel*>(QStringLiteral("tongueText"));
    QVERIFY(text);
    KUITheme theme = KUITheme::defaultTheme();
    item.setValue(MessageListTongueType::showUnread, 3, {}, theme);
    QCOMPARE(item.text(), QStringLiteral("3条新消息"));
    QVERIFY(!item.isHidden());
    EventTally label(text);
    item.setValue(MessageListTongueType::showUnread, 3, {}, theme);
    QCOMPARE(label.events, 0);
    QCOMPARE(item.text(), QStringLiteral("3条新消息"));

    item.setValue(MessageListTongueType::showUnread, 4, {}, theme);
    QCOMPARE(item.text(), QStringLiteral("4条新消息"));
    theme.primaryColor = QColor(0xAA, 0x11, 0x22);
    item.setValue(MessageListTongueType::showUnread, 4, {}, theme);
    QVERIFY(text->styleSheet().contains(QStringLiteral("#aa1122")));
    item.setValue(MessageListTongueType::none, 4, {}, theme);
    QVERIFY(item.isHidden());
    item.setValue(MessageListTongueType::toLatest, 4, {}, theme);
    QVERIFY(!item.isHidden());
    QCOMPARE(item.text(), QStringLiteral("回到最新位置"));
}

void TestHistoryList::scrollBarTakesTheThemeColours_data() {
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

// The bar at the right edge of an overflowing history: the chat's ground with a handle from the
// theme, at the bottom and after scrolling up; never the style's black strip.
void TestHistoryList::scrollBarTakesTheThemeColours() {
    QFETCH(bool, dark);
    auto* themes = serviceLocator.get<KUIThemeViewModel>();
    QVERIFY(themes != nullptr);
    const KUITheme before = themes->theme();
    KUITheme theme = KUITheme::defaultTheme();
    theme.chatBgColor = dark ? QColor(0x36, 0x39, 0x3F) : QColor(0xF3, 0xF3, 0xF3);
    theme.weakTextColor = dark ? QColor(0x8E, 0x92, 0x97) : QColor(0x8E, 0x8E, 0x93);
    themes->setTheme(theme);
    openChat();
    QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    KUIScrollBar* bar = m_view->scrollBar();
    QVERIFY(bar->isVisible());
    QCOMPARE(bar->colours().track, *theme.chatBgColor);
    for (const double up : {0.0, 300.0}) {
        m_view->setOffsetFromBottom(up);
        const QImage image = m_view->grab().toImage();
        const QRect area(bar->mapTo(m_view.get(), QPoint(0, 0)), bar->size());
        QCOMPARE(area.right(), m_view->width() - 1);
        const QString fault = scrollBarPixelFault(image, area, bar->colours());
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }
    const QString shots = qEnvironmentVariable("LUMORA_SCREENSHOT_DIR");
    if (!shots.isEmpty())
        m_view->grab().save(shots +
                            QStringLiteral("/history_scroll_bar_%1.png")
                                .arg(dark ? QStringLiteral("dark") : QStringLiteral("light")));
    m_view.reset();
    themes->setTheme(before);
}

// A received text that asks for a read receipt gets it once it is shown: the rows in view when
// the chat opens, then a text arriving at the newest end, or an older one scrolled into view.
void TestHistoryList::rowsComingIntoViewGetTheirReceipts_data() {
    QTest::addColumn<QString>("peer");
    QTest::addColumn<bool>("scrollUp");
    QTest::newRow("a text arriving at the newest end") << QStringLiteral("gina") << false;
    QTest::newRow("an older text scrolled into view") << QStringLiteral("hank") << true;
}

void TestHistoryList::rowsComingIntoViewGetTheirReceipts() {
    QFETCH(QString, peer);
    QFETCH(bool, scrollUp);
    auto listener = std::make_unique<RecordingMessageListener>();
    RecordingMessageListener* atPeer = listener.get();
    ChatClient* other = m_kit->addPeer(peer, {}, std::move(listener));
    QVERIFY(other != nullptr);
    KitFixture::SendOptions asking;
    asking.needReadReceipt = true;
    QList<ChatMessage> sent;
    for (int i = 0; i < 40; ++i) {
        const auto text =
            KitFixture::sendText(*other, kAlice, {}, QStringLiteral("read %1").arg(i), asking);
        QVERIFY(text.has_value());
        sent.append(*text);
    }
    const auto receiptOf = [atPeer](const QString& msgID) {
        return std::any_of(atPeer->receipts.cbegin(), atPeer->receipts.cend(),
                           [&](const MessageReceipt& r) { return r.msgID == msgID; });
    };
    const auto cleanupPeer =
        qScopeGuard([this, &peer]() { m_kit->store().removeMessageList(peer); });
    openChat(peer);
    QTRY_COMPARE(m_model->rowCount() > 0, true);
    // Lower than the rows: the scroll bar shows from the start.
    m_view->resize(900, 300);
    QVERIFY(m_view->scrollBar()->isVisible());
    m_clock->advance(KIMUIKitHistoryMessageList::kInitialPeriodMs);
    m_clock->advance(KUIChatSeparateViewModel::kReadReceiptDelayMs);
    // The newest text is in view from the start.
    QTRY_VERIFY(receiptOf(sent.last().msgID));
    QString target;
    if (scrollUp) {
        // The oldest text loaded is out of view (and has no receipt) until the view goes up.
        int oldest = m_model->rowCount() - 1;
        while (oldest > 0 && isDivider(m_model->messageAt(oldest))) --oldest;
        QVERIFY(m_view->rowRect(oldest).bottom() < 0);
        target = m_model->messageAt(oldest).msgID;
        m_clock->advance(KUIChatSeparateViewModel::kReadReceiptDelayMs);
        QTest::qWait(50);
        QVERIFY(!receiptOf(target));
        m_view->scrollBy(100000);
    } else {
        const auto restore = alignServiceClock();
        const auto text =
            KitFixture::sendText(*other, kAlice, {}, QStringLiteral("read me too"), asking);
        QVERIFY(text.has_value());
        target = text->msgID;
        // The store flushes what it received in bursts, on the kit's clock; the text comes
        // through the server in its own time.
        const QDeadlineTimer deadline(30000);
        while (m_model->messageAt(0).msgID != target && !deadline.hasExpired()) {
            m_clock->advance(10);
            QTest::qWait(5);
        }
        QCOMPARE(m_model->messageAt(0).msgID, target);
        // Grown in, then told.
        m_clock->advance(KIMUIKitHistoryMessageList::kArrivalAnimationMs);
    }
    m_clock->advance(KUIChatSeparateViewModel::kReadReceiptDelayMs);
    QTRY_VERIFY(receiptOf(target));
}

LUMORA_TEST_MAIN(TestHistoryList)
#include "tst_history_list.moc"
