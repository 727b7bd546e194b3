// The phone home: its tabs, title bar and bottom bar, the second quick tap on the messages tab,
// the "+" menu and its pages, the refused back action and the update check after the first
// frame, over a kit signed in against the in-process server.

#include "base_widgets/drop_shadow.h"
#include "home_test_support.h"
#include "kit_fixture.h"
#include "manual_clock.h"
#include "src/contact/add_friend.h"
#include "src/contact/add_group.h"
#include "src/contact/contact.h"
#include "src/contact/create_group_chat.h"
#include "src/conversation.h"
#include "src/korvane_page.h"
#include "src/navigator.h"
#include "src/pages/home_page.h"
#include "src/pages/me/my_profile.h"
#include "test_main.h"
#include "test_screenshot.h"
#include "ui/utils/kui_kit_screen_utils.h"
#include "ui/utils/kui_text_scale.h"

#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {
// One user serves the whole file, because the kit signs in once and not per test.
const QString kMePhone = QStringLiteral("home_phone_me");
// Has to be a size that counts as the phone form; init checks this before each test.
const QSize kPhoneWindow{400, 800};
}  // namespace

// Drives HomePage inside a Navigator of its own and checks what the page shows and where it leads.
// The signed-in kit is made once and shared, while init gives every test a new window and
// navigator and registers the navigator under the global key. makeHome then pushes the page and
// shows the window, after which a test taps, clicks or calls the page directly. cleanup undoes
// this in the opposite order.
class HomePhoneTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void startsOnTheGivenTab_data();
    void startsOnTheGivenTab();
    void tabTapsSwitchPagesAndNames();
    void tappingTheCurrentTabKeepsThePage();
    void bottomBarClickSwitchesTabs();
    void secondQuickTap_data();
    void secondQuickTap();
    void plusMenuOpensOnce();
    void plusMenuStandsApartFromTheList();
    void plusMenuItems_data();
    void plusMenuItems();
    void unknownMenuItemDoesNothing();
    void outsideTapClosesTheMenu();
    void backActionIsRefused();
    void updateCheckAfterTheFirstFrame();
    void tabLabelsStayUnderTheirIcons_data();
    void tabLabelsStayUnderTheirIcons();
    void screenshots();

private:
    HomePage* makeHome(int tab);

    // Lives from initTestCase to cleanupTestCase, so what one test changes on the server is still
    // there for the next.
    std::unique_ptr<KitFixture> m_kit;
    // Owns the navigator through Qt's parent relation; the two raw pointers below own nothing and
    // must not be used after it is reset.
    std::unique_ptr<QWidget> m_window;
    Navigator* m_navigator = nullptr;
    HomePage* m_home = nullptr;
};

void HomePhoneTest::initTestCase() {
    // A failed sign-in gives a null pointer, and the check that follows then ends the run before
    // any test uses the kit.
    m_kit = signedInHomeKit(kMePhone);
    QVERIFY(m_kit);
}

void HomePhoneTest::cleanupTestCase() {
    m_kit.reset();
}

void HomePhoneTest::init() {
    m_window = newHomeWindow(kPhoneWindow);
    // The other tests expect the phone layout, so a window taken for a desktop must fail here and
    // not somewhere inside them.
    QCOMPARE(KUIKitScreenUtils::getFormFactor(m_window.get()), DeviceType::Mobile);
    m_navigator = new Navigator(m_window.get());
    // The window has no layout to size its child, so the navigator is given the full size by hand.
    m_navigator->resize(kPhoneWindow);
    setNavigatorKey(m_navigator);
}

void HomePhoneTest::cleanup() {
    // The key is cleared first because resetting the window deletes the navigator, and the key
    // would then point to a dead object.
    setNavigatorKey(nullptr);
    m_window.reset();
    m_navigator = nullptr;
    m_home = nullptr;
}

// Needs the navigator from init. The page is pushed before the window is shown, so the first frame
// already contains it. The navigator takes the page, and callers must not delete it.
HomePage* HomePhoneTest::makeHome(int tab) {
    auto* home = new HomePage(tab);
    m_navigator->push(home, QStringLiteral("/homePage"));
    m_window->show();
    m_home = home;
    return home;
}

void HomePhoneTest::startsOnTheGivenTab_data() {
    QTest::addColumn<int>("tab");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("plus");
    QTest::newRow("messages") << 0 << "消息" << true;
    QTest::newRow("contacts") << 1 << "通讯录" << true;
    QTest::newRow("me") << 2 << "我的" << false;
}

void HomePhoneTest::startsOnTheGivenTab() {
    QFETCH(int, tab);
    QFETCH(QString, title);
    QFETCH(bool, plus);
    HomePage* home = makeHome(tab);
    QCOMPARE(home->tab(), tab);
    QCOMPARE(home->titleLabel()->text(), title);
    QCOMPARE(home->plusButton()->isVisible(), plus);
    // Every tab's title stands in the middle of the bar, with or without the "+" button.
    QWidget* bar = home->titleLabel()->parentWidget();
    // Both centres are in the bar's coordinates because the bar is the label's parent. It is
    // retried since the layout may settle only after the first events.
    QTRY_COMPARE(home->titleLabel()->geometry().center().x(), bar->rect().center().x());
    // No page name is set by the starting tab, whichever it is; only a change of tab gives one.
    QCOMPARE(home->pageName(), QString());
    QWidget* body = home->body();
    QVERIFY(body);
    if (tab == 0) {
        auto* conversation = qobject_cast<Conversation*>(body);
        QVERIFY(conversation);
        QCOMPARE(home->conversationPage(), conversation);
        // The list has to use the very controller the home page holds, not a second one of its
        // own.
        QCOMPARE(conversation->options().conversationController, home->controller());
        // Both callbacks stay unset on the phone.
        QVERIFY(!conversation->options().onTapItem);
        QVERIFY(!conversation->options().onClickSearch);
    } else if (tab == 1) {
        QVERIFY(qobject_cast<Contact*>(body));
        // The conversation page exists only while the messages tab is shown, so callers must
        // expect null on other tabs.
        QVERIFY(!home->conversationPage());
    } else {
        QVERIFY(qobject_cast<MyProfile*>(body));
    }
    // The selected tab's icon is the circled one.
    QWidget* entry = home->bottomBar()->findChild<QWidget*>(QStringLiteral("homeTab%1").arg(tab));
    QVERIFY(entry);
    QVERIFY(entry->findChild<QWidget*>(QStringLiteral("tabIconSelected")));
}

// Follows one page through all three tabs, as the page name depends on the tabs visited before and
// not only on the current one.
void HomePhoneTest::tabTapsSwitchPagesAndNames() {
    HomePage* home = makeHome(0);
    home->tapTab(1);
    QCOMPARE(home->tab(), 1);
    QCOMPARE(home->pageName(), QStringLiteral("concat"));
    QCOMPARE(home->korvanePage()->name(), QStringLiteral("concat"));
    QVERIFY(qobject_cast<Contact*>(home->body()));
    QVERIFY(!home->conversationPage());
    QVERIFY(home->plusButton()->isVisible());

    home->tapTab(2);
    QCOMPARE(home->pageName(), QStringLiteral("userProfile"));
    QCOMPARE(home->korvanePage()->name(), QStringLiteral("userProfile"));
    QCOMPARE(home->titleLabel()->text(), QStringLiteral("我的"));
    QVERIFY(!home->plusButton()->isVisible());

    home->tapTab(0);
    // Going back to the messages sets no name of its own, so the one from the last tab stays:
    // empty, "concat", "userProfile", and still "userProfile".
    QCOMPARE(home->pageName(), QStringLiteral("userProfile"));
    QVERIFY(qobject_cast<Conversation*>(home->body()));
    QVERIFY(home->conversationPage());
    QCOMPARE(home->titleLabel()->text(), QStringLiteral("消息"));
}

void HomePhoneTest::tappingTheCurrentTabKeepsThePage() {
    HomePage* home = makeHome(1);
    QWidget* body = home->body();
    home->tapTab(1);
    // The same pointer shows that the body was not rebuilt, so its state is kept. The empty name
    // below shows that the tap did not count as a change of tab.
    QCOMPARE(home->body(), body);
    QCOMPARE(home->pageName(), QString());
}

void HomePhoneTest::bottomBarClickSwitchesTabs() {
    HomePage* home = makeHome(0);
    auto* entry = home->bottomBar()->findChild<QWidget*>(QStringLiteral("homeTab2"));
    QVERIFY(entry);
    // Sends a real mouse click, so the link between the bar's entry and the tab change is tested
    // as well, which tapTab would skip.
    QTest::mouseClick(entry, Qt::LeftButton);
    QCOMPARE(home->tab(), 2);
    QVERIFY(qobject_cast<MyProfile*>(home->body()));
}

// `times` and `tabs` run in parallel, one entry per tap, and `jumps` is how often
// nextUnreadRequested must be sent. A tap on the messages counts when an earlier tap is still
// remembered.
void HomePhoneTest::secondQuickTap_data() {
    QTest::addColumn<int>("startTab");
    QTest::addColumn<QList<int>>("times");  // ms since the first tap
    QTest::addColumn<QList<int>>("tabs");
    QTest::addColumn<int>("jumps");
    QTest::newRow("one tap") << 0 << QList<int>{0} << QList<int>{0} << 0;
    QTest::newRow("two within the window") << 0 << QList<int>{0, 100} << QList<int>{0, 0} << 1;
    QTest::newRow("just inside") << 0 << QList<int>{0, 299} << QList<int>{0, 0} << 1;
    // At exactly 300 ms the timer has already cleared the flag, so this is a first tap again; at
    // 299 it still counts.
    QTest::newRow("at the window's end") << 0 << QList<int>{0, 300} << QList<int>{0, 0} << 0;
    // The taps at 100 and at 200 each find the flag set, so three taps ask twice.
    QTest::newRow("0, 100, 200") << 0 << QList<int>{0, 100, 200} << QList<int>{0, 0, 0} << 2;
    // The first tap's timer clears the flag at 300 ms, before the third tap.
    QTest::newRow("0, 200, 400") << 0 << QList<int>{0, 200, 400} << QList<int>{0, 0, 0} << 1;
    // The first tap may be on any tab. Only the second has to land on the messages, which is why
    // the reverse order in the next row asks for nothing.
    QTest::newRow("contacts then messages") << 1 << QList<int>{0, 100} << QList<int>{1, 0} << 1;
    QTest::newRow("messages then contacts") << 0 << QList<int>{0, 100} << QList<int>{0, 1} << 0;
}

void HomePhoneTest::secondQuickTap() {
    QFETCH(int, startTab);
    QFETCH(QList<int>, times);
    QFETCH(QList<int>, tabs);
    QFETCH(int, jumps);
    // Time moves only through advance(), so the rows at 299 and 300 ms do not depend on how fast
    // the machine is.
    ManualClock clock;
    HomePage* home = makeHome(startTab);
    QSignalSpy spy(home, &HomePage::nextUnreadRequested);
    int now = 0;
    for (int i = 0; i < times.size(); ++i) {
        // Advances by the distance to the next tap, since `times` counts from the first one: 0,
        // 200, 400 become steps of 0, 200 and 200. Timers that fall due run before the tap.
        clock.advance(times.at(i) - now);
        now = times.at(i);
        home->tapTab(tabs.at(i));
    }
    QCOMPARE(spy.count(), jumps);
    // A full window after the last tap the flag must be clear, whatever the row did before.
    clock.advance(HomePage::kDoubleTapMs);
    QVERIFY(!home->isTappedRecently());
}

void HomePhoneTest::plusMenuOpensOnce() {
    HomePage* home = makeHome(0);
    QVERIFY(!home->tooltip());
    QTest::mouseClick(home->plusButton(), Qt::LeftButton);
    QWidget* menu = home->tooltip();
    QVERIFY(menu);
    QVERIFY(menu->isVisible());
    // Asking again while the menu is open must keep the same widget. The count by name then shows
    // that no second menu was put over it.
    home->showTooltip();
    QCOMPARE(home->tooltip(), menu);
    QCOMPARE(m_window->findChildren<QWidget*>(QStringLiteral("homePlusMenu")).size(), 1);
    // Three entries, in order, under the button.
    const auto* card = menu->findChild<QWidget*>(QStringLiteral("homePlusMenuCard"));
    QVERIFY(card);
    QStringList labels;
    // Walks the page's own item list, so the labels are collected in menu order and each ID is
    // checked to have a row.
    for (const HomePage::MenuItem& item : HomePage::menuItems()) {
        QWidget* row = card->findChild<QWidget*>(QStringLiteral("homePlusMenuItem_") + item.id);
        QVERIFY2(row, qPrintable(item.id));
        // The text is the row's last label; any label before it, such as an icon, is passed over.
        labels << row->findChildren<QLabel*>().last()->text();
    }
    QCOMPARE(labels, (QStringList{QStringLiteral("添加好友"), QStringLiteral("添加群聊"),
                                  QStringLiteral("创建群聊")}));
    const QPoint button = home->plusButton()->mapTo(m_window.get(), QPoint(0, 0));
    // The button is mapped to the window while the card's geometry is relative to its parent, so
    // the comparison counts on that parent starting at the window's top edge.
    QVERIFY(card->geometry().top() >= button.y() + home->plusButton()->height());
}

// The white card over the white list has an edge and a shadow under it, so it does not melt
// into the rows.
void HomePhoneTest::plusMenuStandsApartFromTheList() {
    HomePage* home = makeHome(0);
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    home->showTooltip();
    QWidget* menu = home->tooltip();
    QVERIFY(menu);
    auto* card = menu->findChild<QWidget*>(QStringLiteral("homePlusMenuCard"));
    QVERIFY(card);
    QTRY_VERIFY(card->isVisible());
    QVERIFY(DropShadow::of(card));
    const QImage shot = m_window->grab().toImage();
    saveTestScreenshot(m_window.get(), QStringLiteral("home_plus_menu_420"));
    // The picture is of the whole window, so the card's rectangle is moved into window coordinates
    // before pixels are read with it.
    const QRect box(card->mapTo(m_window.get(), QPoint(0, 0)), card->size());
    // Two pixels below the top edge is inside the card but above the first row's text, which gives
    // the plain fill.
    const QColor fill(shot.pixel(box.center().x(), box.top() + 2));
    // The edge at the card's left and right sides.
    QVERIFY(qGray(shot.pixel(box.left(), box.center().y())) < qGray(fill.rgb()) - 8);
    // A margin of 8 grey levels keeps small drawing differences from passing as an edge: with a
    // fill of 255 the side must be darker than 247.
    QVERIFY(qGray(shot.pixel(box.right(), box.center().y())) < qGray(fill.rgb()) - 8);
    // The shadow just under the card darkens the list there.
    const QPoint under(box.center().x(), box.bottom() + 4);
    // The list under the card is not one even colour, so the shadow is judged by the same pixel
    // with the menu shown and then hidden.
    const QColor below(shot.pixel(under));
    menu->hide();
    const QColor ground(m_window->grab().toImage().pixel(under));
    // Puts the menu back as it was before the comparison.
    menu->show();
    QVERIFY2(qGray(below.rgb()) < qGray(ground.rgb()),
             qPrintable(below.name() + QStringLiteral(" ") + ground.name()));
}

void HomePhoneTest::plusMenuItems_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("route");
    QTest::newRow("add friend") << "addFriend"
                                << "/addFriend";
    QTest::newRow("join group") << "addGroup"
                                << "/addGroup";
    QTest::newRow("create group") << "createGroup"
                                  << "/createGroupChat";
}

void HomePhoneTest::plusMenuItems() {
    QFETCH(QString, id);
    QFETCH(QString, route);
    // Starts on the contacts, so the menu is also opened from a tab other than the messages.
    HomePage* home = makeHome(1);
    home->showTooltip();
    QWidget* row = home->tooltip()->findChild<QWidget*>(QStringLiteral("homePlusMenuItem_") + id);
    QVERIFY(row);
    QTest::mouseClick(row, Qt::LeftButton);
    // The menu has to be gone once an entry is chosen, or it would still lie over the home page
    // when the user comes back.
    QVERIFY(!home->tooltip());
    // The home page and the opened one; a click handled twice would make it three.
    QCOMPARE(m_navigator->depth(), 2);
    QCOMPARE(m_navigator->currentRouteName(), route);
    QWidget* page = m_navigator->currentPage();
    if (id == QStringLiteral("addFriend")) {
        auto* addFriend = qobject_cast<AddFriend*>(page);
        QVERIFY(addFriend);
        QVERIFY(addFriend->options().showUserID);
    } else if (id == QStringLiteral("addGroup")) {
        QVERIFY(qobject_cast<AddGroup*>(page));
    } else {
        QVERIFY(qobject_cast<CreateGroupChat*>(page));
    }
}

void HomePhoneTest::unknownMenuItemDoesNothing() {
    HomePage* home = makeHome(0);
    // Neither this ID nor the empty one belongs to a menu entry. The navigator must stay at its
    // single page and raise nothing over it.
    home->handleTapTooltipItem(QStringLiteral("createConv"));
    home->handleTapTooltipItem(QString());
    QCOMPARE(m_navigator->depth(), 1);
    QCOMPARE(m_navigator->currentPage(), home);
}

void HomePhoneTest::outsideTapClosesTheMenu() {
    HomePage* home = makeHome(0);
    home->showTooltip();
    QWidget* menu = home->tooltip();
    // The click goes to the menu widget, which reaches beyond its card. In the 800 px high window
    // the point is (10, 790), far below the card under the button.
    QTest::mouseClick(menu, Qt::LeftButton, {}, QPoint(10, m_window->height() - 10));
    QVERIFY(!home->tooltip());
    QCOMPARE(m_navigator->depth(), 1);
}

void HomePhoneTest::backActionIsRefused() {
    HomePage* home = makeHome(0);
    // Tries the two back keys and then pop() itself, so the refusal must hold for the navigator as
    // well as for the keys. The first page stays and the window is not closed.
    QTest::keyClick(home, Qt::Key_Escape);
    QTest::keyClick(home, Qt::Key_Back);
    m_navigator->pop();
    QCOMPARE(m_navigator->depth(), 1);
    QCOMPARE(m_navigator->currentPage(), home);
    QVERIFY(m_window->isVisible());
}

void HomePhoneTest::updateCheckAfterTheFirstFrame() {
    // Built by hand instead of with makeHome, because the spy has to be connected before the page
    // is pushed and shown.
    auto* home = new HomePage(0);
    QSignalSpy spy(home, &HomePage::updateCheckStarted);
    QCoreApplication::processEvents();
    // Running events without showing the page must not start the check, so it cannot be tied to
    // construction alone.
    QCOMPARE(spy.count(), 0);
    m_navigator->push(home, QStringLiteral("/homePage"));
    m_window->show();
    QTRY_COMPARE(spy.count(), 1);
    // Showing the window a second time paints a new first frame, but the check must run once per
    // page.
    m_window->hide();
    m_window->show();
    QCoreApplication::processEvents();
    QCOMPARE(spy.count(), 1);
}

// The sizes become scales by dividing by 14, so 12 lies below the normal scale of 1 while 16 and
// 26 lie above it.
void HomePhoneTest::tabLabelsStayUnderTheirIcons_data() {
    QTest::addColumn<int>("fontSize");
    QTest::newRow("12") << 12;
    QTest::newRow("16") << 16;
    QTest::newRow("26") << 26;
}

// At every text size the glyphs of a tab's label stand below its icon and inside the bar, also
// when the size changes while the page is open.
void HomePhoneTest::tabLabelsStayUnderTheirIcons() {
    QFETCH(int, fontSize);
    // The scale is global. The guard resets it even when a failed check returns early, so later
    // tests are not drawn at size 26.
    const auto restore = qScopeGuard([]() { KUITextScale::setScale(1.0); });
    HomePage* home = makeHome(0);
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    // Looked up on every call, so labels replaced after a change of size are found too.
    const auto labels = [home]() {
        return home->findChildren<QLabel*>(QStringLiteral("homeTabLabel"));
    };
    const auto glyphsFit = [&labels]() {
        for (QLabel* label : labels()) {
            QWidget* content = label->parentWidget();
            const QWidget* icon = content->layout()->itemAt(0)->widget();
            const QFontMetrics metrics = label->fontMetrics();
            // The line stands centred in the label; the glyphs around its baseline.
            const int baseline =
                label->y() + (label->height() - metrics.height()) / 2 + metrics.ascent();
            // tightBoundingRect is measured from the baseline, with a negative top, so it is
            // shifted down by the baseline. A label at y 30 and 20 high, with a line height of 16
            // and an ascent of 12, has its baseline at 30 + 2 + 12 = 44.
            const QRect glyphs = metrics.tightBoundingRect(label->text()).translated(0, baseline);
            // QRect::bottom() is the last row inside the rectangle, so adding 1 gives the first
            // free row under the icon. The same reading explains why a glyph bottom equal to the
            // content's height is already outside.
            if (glyphs.top() < icon->geometry().bottom() + 1 ||
                glyphs.bottom() >= content->height())
                return false;
        }
        return true;
    };
    // Goes to the row's size, to 12 and back, so for 26 the labels must both shrink and grow while
    // the page is open.
    for (const int size : {fontSize, 12, fontSize}) {
        KUITextScale::setScale(size / 14.0);
        // The label is 12 px at scale 1. Sizes 12, 16 and 26 give 10.3, 13.7 and 22.3, rounded to
        // 10, 14 and 22.
        const int pixels = static_cast<int>(std::lround(12 * size / 14.0));
        const auto atSize = [&labels, pixels]() {
            const QList<QLabel*> shown = labels();
            // all_of is true for an empty list, so missing labels have to be ruled out separately.
            return !shown.isEmpty() &&
                   std::all_of(shown.cbegin(), shown.cend(),
                               [pixels](QLabel* l) { return l->font().pixelSize() == pixels; });
        };
        // Waits for the new font first; otherwise the glyph check could pass on the labels of the
        // previous size.
        QTRY_VERIFY(atSize());
        QTRY_VERIFY(glyphsFit());
    }
}

void HomePhoneTest::screenshots() {
    // These pictures are for looking at, so the test is skipped and not failed when no folder is
    // named.
    if (qEnvironmentVariableIsEmpty("LUMORA_HOME_SHOTS")) QSKIP("LUMORA_HOME_SHOTS not set");
    HomePage* home = makeHome(0);
    // Gives the page time to draw; the other tabs get longer waits further down.
    QTest::qWait(50);
    QVERIFY(saveHomeShot(m_window.get(), QStringLiteral("phone-messages")));
    home->showTooltip();
    QTest::qWait(50);
    QVERIFY(saveHomeShot(m_window.get(), QStringLiteral("phone-plus-menu")));
    // Closed before the tab changes, so the menu does not cover the next picture.
    home->closeTooltip();
    home->tapTab(1);
    QTest::qWait(300);
    QVERIFY(saveHomeShot(m_window.get(), QStringLiteral("phone-contacts")));
    home->tapTab(2);
    QTest::qWait(300);
    QVERIFY(saveHomeShot(m_window.get(), QStringLiteral("phone-me")));
}

LUMORA_TEST_MAIN(HomePhoneTest)
#include "tst_home_phone.moc"
