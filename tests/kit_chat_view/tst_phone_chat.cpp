// The chat screen on the phone form (a 390 x 844 window at the first layout decision): the app
// bar's back arrow, "取消" and shadow, the forward page of multi-select, long presses on avatars
// and bubbles, and the anchored message menu with its placement rules.

#include "business_logic/kui_chat_global_model.h"
#include "business_logic/kui_chat_separate_view_model.h"
#include "business_logic/kui_self_info_view_model.h"
#include "data_services/service_locator.h"
#include "kit_fixture.h"
#include "manual_clock.h"
#include "scroll_bar_pixels.h"
#include "test_main.h"
#include "test_screenshot.h"
#include "theme/kui_theme.h"
#include "ui/utils/kui_kit_navigator.h"
#include "ui/utils/kui_kit_screen_utils.h"
#include "ui/views/KIMUIKitChat/KIMUIKItMessageList/kim_uikit_chat_history_message_list.h"
#include "ui/views/KIMUIKitChat/KIMUIKItMessageList/kim_uikit_phone_message_menu.h"
#include "ui/views/KIMUIKitChat/KIMUIKitAppBar/kim_uikit_appbar.h"
#include "ui/views/KIMUIKitChat/KIMUIKitMessageItem/kim_uikit_message_elements_setup.h"
#include "ui/views/KIMUIKitChat/kim_uikit_chat.h"
#include "ui/views/KIMUIKitChat/kim_uikit_input_text_field_controller.h"
#include "ui/views/KIMUIKitChat/kim_uikit_multi_select_panel.h"
#include "ui/widgets/forward_message_screen.h"

#include <QApplication>
#include <QDateTime>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

using Menu = KIMUIKitPhoneMessageMenu;

namespace {

// Alice is the user that initTestCase signs in, and Bob is her peer. Bob's ID is also the key
// under which openChat fills the store's message list and cleanup removes it again.
const QString kAlicePhone = QStringLiteral("alice");
const QString kBobPhone = QStringLiteral("bob");

// Only the sender and nickname follow isSelf; userID is Bob either way, because it names the other
// side of the conversation. So phoneText("m1", true, ...) has sender alice and userID bob.
ChatMessage phoneText(const QString& msgID, bool isSelf, const QString& text, qint64 ts) {
    ChatMessage m;
    m.msgID = msgID;
    m.timestamp = ts;
    m.isSelf = isSelf;
    m.sender = isSelf ? kAlicePhone : kBobPhone;
    m.nickName = isSelf ? QStringLiteral("Alice") : QStringLiteral("Bob");
    m.userID = kBobPhone;
    m.status = static_cast<int>(MessageStatus::kSendSuccess);
    m.elemType = static_cast<int>(ElemType::kText);
    m.textElem = TextContent{text};
    return m;
}

// Thirty wrapped texts from both sides, more than one screen holds.
QList<ChatMessage> longerThanTheScreen(qint64 now) {
    // Sides alternate by index: even ones come from Bob, odd ones are own. With thirty entries the
    // last index, 29, is own and 28 is Bob's, a pairing that scrollBarStandsOverTheRowsEdge relies
    // on, so an odd count would swap the two.
    QList<ChatMessage> messages;
    for (int i = 0; i < 30; ++i)
        messages.append(phoneText(QStringLiteral("m%1").arg(i), i % 2 == 1,
                                  QStringLiteral("第 %1 条消息，写得长一些好让它换行。").arg(i),
                                  now - 30 + i));
    return messages;
}

// A page stack of the test's own: pages stack up in the window, the top one is popped.
struct PhonePageStack {
    // Borrowed: init creates the stack as a child of the window, which deletes it.
    QStackedWidget* stack = nullptr;
    // Pages in the order they were pushed. A popped page stays listed although its deletion is
    // already scheduled, so an entry must not be used once the event loop has run after its pop.
    QList<QWidget*> pushed;
    // Counts only the pops that were carried out, not the refused ones.
    int pops = 0;

    // Both handlers capture this and read the stack when they are called. The struct must
    // therefore stay at one address while the host is set: init assigns a fresh value into the
    // same member, and cleanup resets the navigator.
    void install() {
        KUIKitNavigator::Host host;
        // The page is built here, by the host, and addWidget makes the stack its owner. The
        // context is ignored, since there is only one stack to push to.
        host.push = [this](QWidget*, const KUIKitNavigator::PageBuilder& build) -> QWidget* {
            QWidget* page = build();
            pushed.append(page);
            stack->addWidget(page);
            stack->setCurrentWidget(page);
            return page;
        };
        // A pop succeeds only if a page remains underneath and the caller is the top page or sits
        // inside it. With home and chat stacked, the chat's back arrow pops and leaves one page; a
        // second pop finds a count of 1 and returns false.
        host.pop = [this](QWidget* context) {
            QWidget* top = stack->currentWidget();
            if (stack->count() < 2 || (top != context && !top->isAncestorOf(context))) return false;
            ++pops;
            // removeWidget hides the page but leaves it a child of the stack, so the window's
            // destruction still takes it if the deferred delete has not run. Deleting it at once
            // would destroy the button whose click is still being handled further up the call.
            stack->removeWidget(top);
            top->deleteLater();
            return true;
        };
        KUIKitNavigator::setHost(std::move(host));
    }
};

}  // namespace

// The clock and the signed-in kit last for the whole run, while the window, page stack and chat
// are rebuilt around each test function and each data row. A test normally gets its chat from
// openChat, which also settles the first page load, and then drives it with synthetic mouse events
// or through its model.
class TestPhoneChat : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void backArrowLeavesTheChatAndKeepsTheWindow();
    void scrollBarStandsOverTheRowsEdge();
    void scrollBarFadesWhenIdle();
    void cancelLeavesMultiSelectWhateverTheLeading_data();
    void cancelLeavesMultiSelectWhateverTheLeading();
    void barElevationAndShadow_data();
    void barElevationAndShadow();
    void forwardButtonsOpenTheForwardPage_data();
    void forwardButtonsOpenTheForwardPage();
    void forwardPageIsBuiltByThePageHost();
    void longPressOnAnAvatarMentionsTheSender();
    void shortTapOnAnAvatarOpensTheProfile();
    void menuPlacement_data();
    void menuPlacement();
    void longPressOnABubbleOpensTheAnchoredMenu_data();
    void longPressOnABubbleOpensTheAnchoredMenu();
    void tallRowOpensTheMenuAtTheLastPress();

private:
    KIMUIKitChat* openChat(const QList<ChatMessage>& messages, KIMUIKitChatParams params = {});
    void longPress(QWidget* widget, const QPoint& at);

    // Made before the kit and released after it, so the kit never outlives the clock.
    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<KitFixture> m_kit;
    // Owns the page stack and, through it, the chat and the pushed pages.
    std::unique_ptr<QWidget> m_window;
    PhonePageStack m_pages;
    KIMUIKitChat* m_chat = nullptr;
};

// A failed check here makes Qt Test skip all the test functions, so none of them runs without a
// signed-in user, a peer and the phone form.
void TestPhoneChat::initTestCase() {
    m_clock = std::make_unique<ManualClock>(QDateTime::currentMSecsSinceEpoch());
    m_kit = std::make_unique<KitFixture>();
    QVERIFY(m_kit->signIn(kAlicePhone));
    QVERIFY(m_kit->addPeer(kBobPhone, QStringLiteral("Bob")) != nullptr);
    // Polls while the event loop runs, so the user ID may reach the view model some time after
    // signIn has returned.
    QTRY_COMPARE(serviceLocator.get<KUISelfInfoViewModel>()->selfUserID(), kAlicePhone);
    registerKitMessageElements();
    // The first layout decision is taken on a phone-sized window.
    KUIKitScreenUtils::resetForTests();
    // The probe is never shown and dies at the end of this function; it only gives the form factor
    // query a window of the phone's size.
    QWidget probe;
    probe.resize(390, 844);
    QCOMPARE(KUIKitScreenUtils::getFormFactor(&probe), DeviceType::Mobile);
}

// Forgets the form factor decided in initTestCase, then drops the kit before the clock.
void TestPhoneChat::cleanupTestCase() {
    KUIKitScreenUtils::resetForTests();
    m_kit.reset();
    m_clock.reset();
}

void TestPhoneChat::init() {
    m_window = std::make_unique<QWidget>();
    m_window->resize(390, 844);
    // Without margins a page gets the window's full 390 x 844.
    auto* column = new QVBoxLayout(m_window.get());
    column->setContentsMargins(0, 0, 0, 0);
    // Clears the pop count and the pushed list of the test before. It also clears the stack
    // pointer, so it has to come ahead of the next line.
    m_pages = PhonePageStack{};
    m_pages.stack = new QStackedWidget(m_window.get());
    column->addWidget(m_pages.stack);
    // The page under the chat (a home).
    m_pages.stack->addWidget(new QLabel(QStringLiteral("home")));
    m_pages.install();
}

// Runs after failed tests too. Resetting the window deletes the stack with all its pages; after
// that the page host and Bob's messages go, so the next test starts with neither.
void TestPhoneChat::cleanup() {
    m_chat = nullptr;
    m_window.reset();
    KUIKitNavigator::resetForTests();
    m_kit->store().removeMessageList(kBobPhone);
}

// Shows a chat with Bob holding the given messages. The conversation fields and the shown name in
// params are overwritten, and everything else the caller set is kept. The result belongs to the
// page stack and is null if the window was never exposed, which is why callers check it first.
KIMUIKitChat* TestPhoneChat::openChat(const QList<ChatMessage>& messages,
                                      KIMUIKitChatParams params) {
    params.conversation.type = 1;
    params.conversation.userID = kBobPhone;
    params.conversation.conversationID = QStringLiteral("c2c_bob");
    params.showName = QStringLiteral("Bob");
    // The first of two identical fills: this one is in place while the chat is built and shown,
    // the second one after the page load.
    m_kit->store().setMessageList(kBobPhone, messages);
    auto* chat = new KIMUIKitChat(params);
    m_pages.stack->addWidget(chat);
    m_pages.stack->setCurrentWidget(chat);
    m_window->show();
    // QVERIFY leaves a function with a plain return, which does not fit one that returns a
    // pointer. Null passes the failure on to the caller's own QVERIFY.
    if (!QTest::qWaitForWindowExposed(m_window.get())) return nullptr;
    // The screen's first page load (from the server's empty history) comes first; the test's
    // messages then take the list.
    m_clock->advance(KIMUIKitChat::kFirstPageDelayMs + 50);
    // Real time, unlike the manual clock above: the event loop spins for 100 ms so that what the
    // advance set off can finish before the list is filled again.
    QTest::qWait(100);
    m_kit->store().setMessageList(kBobPhone, messages);
    m_chat = chat;
    // Delivers the pending events, such as layout requests, before the caller reads any geometry.
    QCoreApplication::processEvents();
    return chat;
}

// Holds the button for exactly the long-press time on the manual clock, so reaching the limit must
// be enough and no real time is spent waiting. The release is sent as well, which lets callers
// check that it does not count as a tap. The position is in the widget's own coordinates.
void TestPhoneChat::longPress(QWidget* widget, const QPoint& at) {
    QTest::mousePress(widget, Qt::LeftButton, {}, at);
    m_clock->advance(KIMUIKitHistoryMessageList::kLongPressMs);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, at);
}

// ---- app bar ------------------------------------------------------------------------------------

void TestPhoneChat::backArrowLeavesTheChatAndKeepsTheWindow() {
    const qint64 now = m_clock->nowSecs();
    KIMUIKitChat* chat = openChat({phoneText("m1", false, "hi", now)});
    QVERIFY(chat);
    // Gives the model a reply to lose; without it the last check of this test would pass
    // trivially.
    chat->model()->setRepliedMessage(phoneText("m1", false, "hi", now));
    auto* back = chat->appBar()->findChild<QPushButton*>(QStringLiteral("appBarBack"));
    QVERIFY(back && back->isVisible());
    // The title bars' arrow, not a text glyph of a few pixels.
    QVERIFY(back->text().isEmpty());
    QVERIFY(!back->icon().isNull());
    QCOMPARE(back->iconSize(), QSize(22, 22));
    // Popping the page may destroy the model, and a QPointer turns null when that happens instead
    // of dangling.
    QPointer<KUIChatSeparateViewModel> model(chat->model());
    // A tap a finger's width from the bar's edge hits the arrow's target.
    QTest::mouseClick(back, Qt::LeftButton, {}, QPoint(18, back->height() / 2));
    // The chat's page goes and the one under it shows; the window stays.
    QCOMPARE(m_pages.pops, 1);
    QVERIFY(m_window->isVisible());
    // Home and chat made two pages, so one is left.
    QCOMPARE(m_pages.stack->count(), 1);
    // Passes if the model is gone or if it lives on without its reply; only a living model that
    // kept the reply fails.
    QVERIFY(!model || !model->repliedMessage().has_value());
}

// A list longer than the screen: the bar stands over the rows' edge and takes no width from
// the bubbles, so one's own avatar keeps the margin the other side's has.
void TestPhoneChat::scrollBarStandsOverTheRowsEdge() {
    const qint64 now = m_clock->nowSecs();
    const QList<ChatMessage> messages = longerThanTheScreen(now);
    KIMUIKitChat* chat = openChat(messages);
    QVERIFY(chat);
    KIMUIKitHistoryMessageList* list = chat->historyList();
    QTRY_VERIFY(list->scrollBar()->isVisible());
    QVERIFY(list->scrollBar()->isOverlay());
    QCOMPARE(list->rowsWidth(), list->width());
    const int last = messages.size() - 1;
    // Avatar rectangles are relative to their row, so the row's top left is added to bring them
    // into the list's coordinates.
    const QRect own = list->geometryOf(last).avatar.translated(list->rowRect(last).topLeft());
    const QRect other =
        list->geometryOf(last - 1).avatar.translated(list->rowRect(last - 1).topLeft());
    QVERIFY(!own.isEmpty() && !other.isEmpty());
    // QRect::right() is the last pixel inside, hence the extra 1. In a list 390 wide, an avatar 40
    // wide at x = 340 has right() 379 and a gap of 389 - 379 = 10, which is compared with the
    // other avatar's left. One pixel of rounding is allowed.
    QVERIFY2(qAbs((list->width() - 1 - own.right()) - other.left()) <= 1,
             qPrintable(QStringLiteral("%1 / %2").arg(own.right()).arg(other.left())));
}

// The bar shows while the list moves and fades out once it is idle, as the phone's other bars
// do: an idle chat shows no grey handle over its rows.
void TestPhoneChat::scrollBarFadesWhenIdle() {
    const qint64 now = m_clock->nowSecs();
    const QList<ChatMessage> messages = longerThanTheScreen(now);
    KIMUIKitChat* chat = openChat(messages);
    QVERIFY(chat);
    KIMUIKitHistoryMessageList* list = chat->historyList();
    KUIScrollBar* bar = list->scrollBar();
    QTRY_VERIFY(bar->isVisible());
    // The two offsets differ, so each pass really moves the list: 300 up from the bottom, then
    // back to it. The bar has to draw right after the move and stop drawing while QTRY_VERIFY
    // polls. What counts is what the bar draws, not whether the widget is visible.
    for (const double offset : {300.0, 0.0}) {
        list->setOffsetFromBottom(offset);
        QVERIFY(scrollBarDrawsSomething(bar));
        QTRY_VERIFY(!scrollBarDrawsSomething(bar));
    }
    saveTestScreenshot(list, QStringLiteral("phone_chat_idle_scroll_bar"));
}

void TestPhoneChat::cancelLeavesMultiSelectWhateverTheLeading_data() {
    QTest::addColumn<bool>("customLeading");
    QTest::newRow("the kit's back arrow") << false;
    QTest::newRow("the application's leading element") << true;
}

void TestPhoneChat::cancelLeavesMultiSelectWhateverTheLeading() {
    QFETCH(bool, customLeading);
    KIMUIKitChatParams params;
    if (customLeading) {
        KIMUIKitAppBarSettings settings;
        // The label takes the parent it is handed, so it is deleted with it; its object name is
        // how the checks below find it.
        settings.leading = [](QWidget* parent) {
            auto* own = new QLabel(QStringLiteral("≡"), parent);
            own->setObjectName(QStringLiteral("ownLeading"));
            return own;
        };
        params.appBarSettings = settings;
    }
    KIMUIKitChat* chat = openChat({phoneText("m1", false, "hi", m_clock->nowSecs())}, params);
    QVERIFY(chat);
    KIMUIKitAppBar* bar = chat->appBar();
    auto* cancel = bar->findChild<QPushButton*>(QStringLiteral("appBarCancel"));
    QVERIFY(cancel);
    // The button exists from the start and is merely hidden. The model's status change has to show
    // it synchronously, as no events are processed between the change and the next check.
    QVERIFY(!cancel->isVisible());
    chat->model()->updateMultiSelectStatus(true);
    QVERIFY(cancel->isVisible());
    QCOMPARE(cancel->text(), QStringLiteral("取消"));
    // The application's own element makes room for the cancel button and comes back once the mode
    // is left.
    if (customLeading) QVERIFY(!bar->findChild<QLabel*>(QStringLiteral("ownLeading"))->isVisible());
    cancel->click();
    QVERIFY(!chat->model()->isMultiSelect());
    QVERIFY(!cancel->isVisible());
    if (customLeading) QVERIFY(bar->findChild<QLabel*>(QStringLiteral("ownLeading"))->isVisible());
}

void TestPhoneChat::barElevationAndShadow_data() {
    // The first two columns are optionals so that a row can tell "not set" from an explicit 0:
    // unset elevation is expected to become 1.0, while 0 stays 0 and removes the shadow.
    QTest::addColumn<std::optional<double>>("elevation");
    QTest::addColumn<std::optional<QColor>>("shadow");
    QTest::addColumn<double>("expectedElevation");
    QTest::addColumn<bool>("shadowShown");
    QTest::addColumn<QColor>("expectedColour");
    // The same fallback applies to the expected colour when the default theme sets no weak divider
    // colour.
    const QColor divider = KUITheme::defaultTheme().weakDividerColor.value_or(QColor(0xE5E6EB));
    QTest::newRow("defaults") << std::optional<double>() << std::optional<QColor>() << 1.0 << true
                              << divider;
    QTest::newRow("flat") << std::optional<double>(0) << std::optional<QColor>() << 0.0 << false
                          << divider;
    QTest::newRow("own") << std::optional<double>(2) << std::optional<QColor>(QColor(Qt::red))
                         << 2.0 << true << QColor(Qt::red);
}

void TestPhoneChat::barElevationAndShadow() {
    QFETCH(std::optional<double>, elevation);
    QFETCH(std::optional<QColor>, shadow);
    QFETCH(double, expectedElevation);
    QFETCH(bool, shadowShown);
    QFETCH(QColor, expectedColour);
    KIMUIKitChatParams params;
    KIMUIKitAppBarSettings settings;
    settings.elevation = elevation;
    settings.shadowColor = shadow;
    params.appBarSettings = settings;
    KIMUIKitChat* chat = openChat({}, params);
    QVERIFY(chat);
    KIMUIKitAppBar* bar = chat->appBar();
    QCOMPARE(bar->elevation(), expectedElevation);
    QCOMPARE(bar->shadowColor(), expectedColour);
    QWidget* strip = chat->findChild<QWidget*>(QStringLiteral("appBarShadow"));
    // A strip that was never created and one that is hidden both count as no shadow.
    QCOMPARE(strip != nullptr && strip->isVisible(), shadowShown);
    // The strip may be null when no shadow is expected, so it is only read in here.
    // QRect::bottom() is the last row inside: a bar 56 high at the top ends at 55 and the strip
    // starts at 56.
    if (shadowShown) {
        // Over what lies under the bar, as wide as the bar.
        QCOMPARE(strip->geometry().top(), bar->geometry().bottom() + 1);
        QCOMPARE(strip->width(), bar->width());
        QCOMPARE(strip->height(), bar->shadowDepth());
    }
}

// ---- multi-select -------------------------------------------------------------------------------

void TestPhoneChat::forwardButtonsOpenTheForwardPage_data() {
    // Holds the object name of the tool button to press.
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("merged");
    QTest::newRow("one by one") << "multiForwardOneByOne" << false;
    QTest::newRow("merged") << "multiForwardMerged" << true;
}

void TestPhoneChat::forwardButtonsOpenTheForwardPage() {
    QFETCH(QString, button);
    QFETCH(bool, merged);
    const qint64 now = m_clock->nowSecs();
    const ChatMessage first = phoneText("m1", false, "one", now - 5);
    const ChatMessage second = phoneText("m2", true, "two", now);
    // Newest first: the own message is five seconds younger than Bob's, so the selection mixes
    // both sides.
    KIMUIKitChat* chat = openChat({second, first});
    QVERIFY(chat);
    chat->model()->updateMultiSelectStatus(true);
    chat->model()->setMessageItemChecked(first, true);
    chat->model()->setMessageItemChecked(second, true);
    // Lets the panel lay itself out before the picture is taken and the button is looked up.
    QCoreApplication::processEvents();
    QVERIFY(saveTestScreenshot(m_window.get(), QStringLiteral("phone/multi_select_bar")));
    auto* tap = chat->multiSelectPanel()->findChild<QToolButton*>(button);
    QVERIFY(tap && tap->isVisible());
    tap->click();
    // The push happens inside the click itself, so no waiting is needed.
    QCOMPARE(m_pages.pushed.size(), 1);
    auto* page = qobject_cast<ForwardMessageScreen*>(m_pages.pushed.first());
    QVERIFY(page);
    QCOMPARE(page->isMergerForward(), merged);
    QVERIFY(page->isVisible());
    QVERIFY(saveTestScreenshot(m_window.get(), merged ? QStringLiteral("phone/forward_page_merged")
                                                      : QStringLiteral("phone/forward_page")));
    // Its "取消" leaves the page and the mode.
    page->findChild<QPushButton*>(QStringLiteral("forwardLeftButton"))->click();
    // The cancel went through the page host. The page is only scheduled for deletion, and the chat
    // is on top again.
    QCOMPARE(m_pages.pops, 1);
    QVERIFY(!chat->model()->isMultiSelect());
}

// The forward page is built by the page host, only where it has a page stack; what the host shows
// in place of a page that failed to build leaves the selection as it was.
void TestPhoneChat::forwardPageIsBuiltByThePageHost() {
    const ChatMessage first = phoneText("m1", false, "one", m_clock->nowSecs());
    KIMUIKitChat* chat = openChat({first});
    QVERIFY(chat);
    chat->model()->updateMultiSelectStatus(true);
    chat->model()->setMessageItemChecked(first, true);
    // Counts the live forward pages among all of the application's widgets, including hidden ones
    // and ones without a parent, so a page that was built but never stacked would still be found.
    // Each successful cast adds 1.
    const auto forwardPages = []() {
        int count = 0;
        for (QWidget* w : QApplication::allWidgets())
            count += qobject_cast<ForwardMessageScreen*>(w) != nullptr;
        return count;
    };
    // Takes away the host that init installed: with no page stack, the call must report failure
    // and build nothing.
    KUIKitNavigator::resetForTests();
    QVERIFY(!chat->multiSelectPanel()->openForwardPage(false));
    QCOMPARE(forwardPages(), 0);

    KUIKitNavigator::Host host;
    // Never calls the builder, yet returns a valid widget. The panel therefore cannot take a
    // non-null result as proof that its own page opened.
    host.push = [this](QWidget*, const KUIKitNavigator::PageBuilder&) -> QWidget* {
        auto* standIn = new QLabel(QStringLiteral("stand-in"));
        m_pages.stack->addWidget(standIn);
        m_pages.stack->setCurrentWidget(standIn);
        return standIn;
    };
    KUIKitNavigator::setHost(std::move(host));
    QVERIFY(!chat->multiSelectPanel()->openForwardPage(true));
    QCOMPARE(forwardPages(), 0);
    // Contrast with forwardButtonsOpenTheForwardPage, where cancelling a real page ends the mode.
    QVERIFY(chat->model()->isMultiSelect());
}

// ---- long presses -------------------------------------------------------------------------------

void TestPhoneChat::longPressOnAnAvatarMentionsTheSender() {
    QStringList taps;
    KIMUIKitChatParams params;
    // Records each tap, so that the release at the end of a long press would show up here if it
    // were taken for one.
    params.onTapAvatar = [&taps](const QString& userID, const QPoint&, const QString&) {
        taps.append(userID);
    };
    KIMUIKitChat* chat = openChat({phoneText("m1", false, "hi", m_clock->nowSecs())}, params);
    QVERIFY(chat);
    KIMUIKitHistoryMessageList* list = chat->historyList();
    const QRect avatar = list->geometryOf(0).avatar.translated(list->rowRect(0).topLeft());
    QVERIFY(!avatar.isEmpty());
    longPress(list, avatar.center());
    KIMUIKitInputTextFieldController* input = chat->inputController();
    // The mention is read from the input's controller; its ID and name are the sender and nickname
    // that phoneText gave Bob's message.
    QCOMPARE(input->actionType(), std::optional<ActionType>(ActionType::longPressToAt));
    QCOMPARE(input->atUserID(), kBobPhone);
    QCOMPARE(input->atUserName(), QStringLiteral("Bob"));
    // A long press is no tap: no profile opens.
    QVERIFY(taps.isEmpty());
}

void TestPhoneChat::shortTapOnAnAvatarOpensTheProfile() {
    QList<std::pair<QString, QPoint>> taps;
    KIMUIKitChatParams params;
    params.onTapAvatar = [&taps](const QString& userID, const QPoint& at, const QString&) {
        taps.append({userID, at});
    };
    const qint64 now = m_clock->nowSecs();
    KIMUIKitChat* chat = openChat({phoneText("m1", false, "hi", now)}, params);
    QVERIFY(chat);
    KIMUIKitHistoryMessageList* list = chat->historyList();
    const QRect avatar = list->geometryOf(0).avatar.translated(list->rowRect(0).topLeft());
    // Press and release are sent separately, without advancing the clock, so the long-press time
    // never passes and the check between them shows that the press alone does nothing.
    QTest::mousePress(list, Qt::LeftButton, {}, avatar.center());
    QVERIFY(taps.isEmpty());  // a tap, not a press
    QTest::mouseRelease(list, Qt::LeftButton, {}, avatar.center());
    QCOMPARE(taps.size(), 1);
    QCOMPARE(taps.first().first, kBobPhone);
    // The callback gets a null point here, not the place of the tap.
    QCOMPARE(taps.first().second, QPoint());
    // Any other action, or none, is fine; only the mention is ruled out.
    QVERIFY(chat->inputController()->actionType() !=
            std::optional<ActionType>(ActionType::longPressToAt));
}

// ---- the anchored menu --------------------------------------------------------------------------

void TestPhoneChat::menuPlacement_data() {
    QTest::addColumn<QRect>("row");
    QTest::addColumn<bool>("isSelf");
    QTest::addColumn<bool>("panel");
    QTest::addColumn<int>("keyboard");
    QTest::addColumn<bool>("below");
    QTest::addColumn<int>("left");   // -1: unset
    QTest::addColumn<int>("right");  // -1: unset
    // Each pair is one pixel apart, to pin the row top at which the menu changes sides: 299 still
    // goes below and 300 goes above. With a keyboard inset of 300 the change comes at 220 instead.
    const QRect high(0, 299, 390, 60);
    const QRect low(0, 300, 390, 60);
    const QRect keyboardLimit(0, 219, 390, 60);
    const QRect keyboardLow(0, 220, 390, 60);
    QTest::newRow("other, top at 299: below") << high << false << true << 0 << true << 0 << -1;
    QTest::newRow("other, top at 300: above") << low << false << true << 0 << false << 0 << -1;
    QTest::newRow("keyboard, top at 219: below")
        << keyboardLimit << false << true << 300 << true << 0 << -1;
    QTest::newRow("keyboard, top at 220: above")
        << keyboardLow << false << true << 300 << false << 0 << -1;
    // Own rows are placed from the window's right edge and leave the left unset. With the panel
    // the right inset is 0. Without it, 380 / 1.3 = 292.3 is cut to 292, which gives 390 - 10 -
    // 292 = 88.
    QTest::newRow("own, panel") << QRect(10, 400, 380, 60) << true << true << 0 << false << -1 << 0;
    // Without the reaction panel the popup reaches from the row's left over 1/1.3 of its width.
    QTest::newRow("own, no panel") << QRect(10, 400, 380, 60) << true << false << 0 << false << -1
                                   << 390 - 10 - static_cast<int>(380 / 1.3);
}

// Works on the static placement functions alone; no chat is opened.
void TestPhoneChat::menuPlacement() {
    QFETCH(QRect, row);
    QFETCH(bool, isSelf);
    QFETCH(bool, panel);
    QFETCH(int, keyboard);
    QFETCH(bool, below);
    QFETCH(int, left);
    QFETCH(int, right);
    Menu::Request request;
    request.window = QSize(390, 844);
    request.row = row;
    // A bubble 40 high inside the row. For the row at 299 it covers y 319 to 358.
    request.target = QRect(row.left() + 60, row.top() + 20, 120, 40);
    request.isSelf = isSelf;
    request.reactionPanelAllowed = panel;
    request.keyboardInset = keyboard;
    const Menu::Placement placement = Menu::place(request);
    QCOMPARE(placement.below, below);
    QCOMPARE(placement.panelUp, below);
    QCOMPARE(placement.left.value_or(-1), left);
    QCOMPARE(placement.right.value_or(-1), right);
    QVERIFY(placement.arrow);
    // Half the bubble's height plus 10 from its centre: 10 px from its edge.
    QCOMPARE(placement.distance, 30);
    const QRect popup = Menu::popupRect(placement, QSize(200, 100), request.window);
    // For the row at 299 the popup starts at 358 + 1 + 10 = 369. For the row at 300 the bubble
    // starts at 320, so a popup 100 high covers 210 to 309 and ends 10 px above it.
    if (below) {
        QCOMPARE(popup.top(), request.target.bottom() + 1 + 10);
    } else {
        QCOMPARE(popup.bottom() + 1, request.target.top() - 10);
    }
}

void TestPhoneChat::longPressOnABubbleOpensTheAnchoredMenu_data() {
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("below");
    QTest::addColumn<bool>("own");
    QTest::addColumn<QString>("picture");
    // One message sits at the top of the list: the menu goes below it. Many fill the screen and
    // the newest one at the bottom gets the menu above it.
    QTest::newRow("near the top") << 1 << true << false << "phone/menu_below";
    QTest::newRow("near the bottom") << 12 << false << false << "phone/menu_above";
    QTest::newRow("own, near the top") << 1 << true << true << "phone/menu_own";
}

void TestPhoneChat::longPressOnABubbleOpensTheAnchoredMenu() {
    QFETCH(int, rows);
    QFETCH(bool, below);
    QFETCH(bool, own);
    QFETCH(QString, picture);
    const qint64 now = m_clock->nowSecs();
    QList<ChatMessage> messages;  // newest first
    // Comparing with own flips the sides, so message 0, the one pressed below, is an own message
    // exactly when own is true. The printed number counts down: with 12 rows, message 0 reads 12.
    for (int i = 0; i < rows; ++i)
        messages.append(phoneText(QStringLiteral("m%1").arg(i), (i % 2 == 1) != own,
                                  QStringLiteral("第 %1 条消息").arg(rows - i), now - i));
    KIMUIKitChat* chat = openChat(messages);
    QVERIFY(chat);
    KIMUIKitHistoryMessageList* list = chat->historyList();
    const QRect bubble = list->bubbleRect(0);
    QVERIFY(!bubble.isEmpty());
    // A spot near the bottom left corner, compared before and after the menu opens; the first grab
    // therefore has to come ahead of the long press.
    const QPoint corner(5, m_window->height() - 5);
    const QColor plain = m_window->grab().toImage().pixelColor(corner);
    longPress(list, bubble.center());
    QVERIFY(list->isMenuOpen());
    auto* menu = m_window->findChild<Menu*>(QStringLiteral("phoneMessageMenu"));
    QVERIFY(menu && menu->isVisible());
    // The menu widget covers the whole window, with the popup inside it. That is what lets it dim
    // the rest and receive presses beside the popup, and it makes its coordinates the window's
    // own.
    QCOMPARE(menu->geometry(), m_window->rect());
    QCOMPARE(menu->placement().below, below);
    QVERIFY(menu->placement().arrow);
    // The bubble is in list coordinates and has to be mapped before it is compared with the menu's
    // geometry.
    const QRect target(list->mapTo(m_window.get(), bubble.topLeft()), bubble.size());
    const QPoint tip = menu->arrowTip();
    // The arrow reaches the bubble's edge (within the rounding of half its height).
    if (below) {
        QVERIFY(qAbs(tip.y() - (target.bottom() + 1)) <= 1);
        QVERIFY(menu->popupGeometry().top() > target.bottom());
    } else {
        QVERIFY(qAbs(tip.y() - target.top()) <= 1);
        QVERIFY(menu->popupGeometry().bottom() < target.top());
    }
    // Clear of the window's left and right edges, as the window's other menus are.
    QVERIFY(menu->popupGeometry().left() >= Menu::kEdgeMargin);
    // right() is the last pixel inside, so the strict comparison leaves at least kEdgeMargin free
    // pixels, as on the left.
    QVERIFY(menu->popupGeometry().right() < m_window->width() - Menu::kEdgeMargin);
    // The rest of the window is dimmed with black at 26 %.
    const QColor dimmed = m_window->grab().toImage().pixelColor(corner);
    // Black at alpha a leaves 1 - a / 255 of each channel. At an alpha of 66, for instance, a
    // white 255 becomes 189. The comparison allows 2 either way for rounding.
    const double kept = 1 - qAlpha(Menu::kDimRgba) / 255.0;
    const auto near = [kept](int after, int before) {
        return std::abs(after - before * kept) <= 2;
    };
    QVERIFY2(near(dimmed.red(), plain.red()) && near(dimmed.green(), plain.green()) &&
                 near(dimmed.blue(), plain.blue()),
             qPrintable(dimmed.name() + QStringLiteral(" over ") + plain.name()));
    QVERIFY(saveTestScreenshot(m_window.get(), picture));
    // A press outside the popup closes it.
    QTest::mouseClick(menu, Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(!list->isMenuOpen());
}

void TestPhoneChat::tallRowOpensTheMenuAtTheLastPress() {
    QString text;
    for (int i = 0; i < 60; ++i) text += QStringLiteral("很长的一条消息，占满整个屏幕。");
    KIMUIKitChat* chat = openChat({phoneText("m1", false, text, m_clock->nowSecs())});
    QVERIFY(chat);
    KIMUIKitHistoryMessageList* list = chat->historyList();
    // A precondition for the rest: in a window 844 high the row must be taller than 494, or a
    // shorter text would get the menu anchored to its bubble.
    QVERIFY(list->rowRect(0).height() + 350 > m_window->height());
    // Parts of the bubble lie outside the list, so it is cut to the visible area to keep the press
    // on screen.
    const QRect bubble = list->bubbleRect(0).intersected(list->rect());
    const QPoint press(bubble.left() + 20, bubble.center().y());
    longPress(list, press);
    auto* menu = m_window->findChild<Menu*>(QStringLiteral("phoneMessageMenu"));
    QVERIFY(menu);
    // At the press, below it, without an arrow.
    QVERIFY(!menu->placement().arrow);
    QVERIFY(menu->placement().below);
    const QPoint at = list->mapTo(m_window.get(), press);
    // The anchor follows the press but stays at least 320 above the window's bottom. Here the
    // limit is 844 - 320 = 524: a press at 400 anchors at 400, one at 600 at 524.
    QCOMPARE(menu->placement().anchor.y(), std::min(at.y(), m_window->height() - 320));
}

// The moc output is included after this because a Q_OBJECT class defined in a .cpp file needs its
// generated code in the same translation unit.
LUMORA_TEST_MAIN(TestPhoneChat)
#include "tst_phone_chat.moc"
