// Ink of tappable rows (column menu, contact list) on the manual clock, the contact list's
// bouncing scroll, the input sheet's scrolling when it does not fit, and the cached shadows.

#include "base_widgets/drop_shadow.h"
#include "data_services/service_locator.h"
#include "manual_clock.h"
#include "test_main.h"
#include "theme/kui_theme.h"
#include "ui/utils/kui_kit_screen_utils.h"
#include "ui/widgets/az_list_model.h"
#include "ui/widgets/az_list_view_container.h"
#include "ui/widgets/column_menu.h"
#include "ui/widgets/contact_list.h"
#include "ui/widgets/ink_response.h"
#include "ui/widgets/text_input_bottom_sheet.h"

#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QScroller>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace {

// The white, auto-filled background lets greyAt() read 255 wherever nothing is painted. The
// getFormFactor() result is dropped on purpose: the call makes the form factor be decided while
// the window still has the size asked for, and phoneSheetScrollsInAShortWindow relies on that
// decision outliving a later resize.
std::unique_ptr<QWidget> shownWindow(int width, int height) {
    auto window = std::make_unique<QWidget>();
    window->resize(width, height);
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, Qt::white);
    window->setPalette(palette);
    window->setAutoFillBackground(true);
    window->show();
    [[maybe_unused]] const bool exposed = QTest::qWaitForWindowExposed(window.get());
    KUIKitScreenUtils::getFormFactor(window.get());
    return window;
}

// The window becomes the parent of both the layout and `content`, so resetting m_window frees them
// too. The events are processed here so that the layout has given `content` its size before a
// caller reads any geometry.
void fill(QWidget* window, QWidget* content) {
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    content->setParent(window);
    layout->addWidget(content);
    content->show();
    QCoreApplication::processEvents();
}

// The grey level the user sees at `pos` of `widget` (255 white, lower darker).
int greyAt(QWidget* widget, QPoint pos) {
    // grab() renders the widget together with its children, so the result includes whatever they
    // paint on top. `pos` is in the widget's own coordinates and has to lie inside it.
    return QColor(widget->grab().toImage().pixel(pos)).lightness();
}

// The ID is written twice, on the friend and on the nested profile, so both places name the same
// user.
FriendInfo friendNamed(const QString& userID, const QString& nick) {
    FriendInfo info;
    info.userID = userID;
    info.userProfile.userID = userID;
    info.userProfile.nickName = nick;
    return info;
}

// The leading letter runs through the alphabet and starts again after 26: friend 27 has 27 % 26 =
// 1 and becomes "b friend 27" with the ID "u27". Five friends therefore begin with a to e, while
// forty cover the whole alphabet.
QList<FriendInfo> friends(int count) {
    QList<FriendInfo> list;
    for (int i = 0; i < count; ++i) {
        list.append(friendNamed(QStringLiteral("u%1").arg(i),
                                QStringLiteral("%1 friend %2").arg(QChar('a' + i % 26)).arg(i)));
    }
    return list;
}

}  // namespace

// Tests that step time create m_clock before the widgets or inks that are to run on it. The others
// leave it empty and wait on the real event loop with the QTRY macros.
class InkAndScrollTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The form factor is kept between calls, so without this reset a 1200-pixel desktop window in
    // one test could decide the result for a 400-pixel phone window in the next.
    void init() {
        KUIKitScreenUtils::resetForTests();
        setupServiceLocator();
    }
    void cleanup() {
        // A failed check returns from its test at once and may leave a card open, so it is removed
        // here. Deleting it before the window is fine for ownership, as a QWidget takes itself out
        // of its parent's child list when destroyed.
        if (QWidget* card = TextInputBottomSheet::openCard()) delete card;
        // The order matters: the widgets go first, while the clock that drives their inks and the
        // located services still exist.
        m_window.reset();
        m_clock.reset();
        resetServiceLocator();
        KUIKitScreenUtils::resetForTests();
    }

    void inkFadesOverTwoHundredMilliseconds_data() {
        QTest::addColumn<bool>("press");
        QTest::newRow("hover") << false;
        QTest::newRow("press") << true;
    }
    // Runs one scenario for the hover and the press level: up to full, a rest, then several
    // reversals. The levels can be compared exactly because time moves solely through advance(),
    // and 100 of 200 ms is precisely half.
    void inkFadesOverTwoHundredMilliseconds() {
        QFETCH(bool, press);
        m_clock = std::make_unique<ManualClock>();
        int repaints = 0;
        // The callback is how the ink asks its owner to paint again, so counting the calls shows
        // whether frames are still being requested.
        InkResponse ink([&repaints]() { ++repaints; });
        QSignalSpy settled(&ink, &InkResponse::settled);
        auto level = [&]() { return press ? ink.pressLevel() : ink.hoverLevel(); };
        auto set = [&](bool on) {
            if (press) {
                ink.setPressed(on, QPointF(5, 5));
            } else {
                ink.setHovered(on);
            }
        };
        QVERIFY(ink.isIdle());
        set(true);
        // Switching the state does not move the level by itself; the change comes with time.
        QCOMPARE(level(), 0.0);
        m_clock->advance(100);
        QCOMPARE(level(), 0.5);
        QVERIFY(ink.isAnimating());
        m_clock->advance(100);
        QCOMPARE(level(), 1.0);
        QVERIFY(!ink.isAnimating());
        // Frames were asked for on the way; one more shows the end, then the ticking stops.
        m_clock->advance(InkResponse::kFrameMs);
        // This is a loose lower bound, so the check does not depend on the precise frame interval.
        // The exact comparison comes next: a further second at rest must not add a single repaint.
        QVERIFY(repaints >= 10);
        const int atRest = repaints;
        m_clock->advance(1000);
        QCOMPARE(repaints, atRest);
        // Reaching the full level does not count as settling. The signal belongs to the return to
        // zero, which is checked at the end.
        QCOMPARE(settled.count(), 0);

        // Turned back midway, it goes back from where it stood.
        set(false);
        m_clock->advance(100);
        QCOMPARE(level(), 0.5);
        set(true);
        m_clock->advance(100);
        // A reversal takes the full duration for whatever distance is left. From 0.5 the way to
        // 1.0 is 0.5 long, and 100 of 200 ms covers half of it: 0.5 + 0.25 = 0.75. A fade of
        // constant speed would already be at 1.0 here.
        QCOMPARE(level(), 0.75);
        set(false);
        m_clock->advance(InkResponse::kDurationMs);
        QCOMPARE(level(), 0.0);
        QVERIFY(ink.isIdle());
        // Exactly one signal: the turn at 0.5 on the way down did not emit it, since the level had
        // not reached zero.
        QCOMPARE(settled.count(), 1);
    }

    // Follows one press through its pixels, comparing the row's centre, where the press lands,
    // with a corner that the spreading splash reaches late.
    void columnMenuRowInk() {
        m_clock = std::make_unique<ManualClock>();
        m_window = shownWindow(800, 600);
        int taps = 0;
        auto* menu = new KUIKitColumnMenu(
            {ColumnMenuItem{QStringLiteral("删除"), [&taps]() { ++taps; }, QIcon()}});
        menu->setParent(m_window.get());
        menu->move(100, 100);
        // No layout manages the menu here, so it has to be given its size by hand before the row's
        // rectangle means anything.
        menu->resize(menu->sizeHint());
        menu->show();
        QCoreApplication::processEvents();
        auto* row = menu->findChild<QWidget*>(QStringLiteral("columnMenuItem_0"));
        QVERIFY(row);
        auto* ink = row->findChild<InkResponse*>(QStringLiteral("ink"));
        QVERIFY(ink);
        const QPoint corner(2, 2);
        const int white = greyAt(row, corner);
        QCOMPARE(white, 255);

        QTest::mousePress(row, Qt::LeftButton, Qt::NoModifier, row->rect().center());
        QVERIFY(ink->isPressed());
        // The press shade starts clear and has spread over the whole row after 200 ms.
        QCOMPARE(greyAt(row, corner), white);
        m_clock->advance(InkResponse::kDurationMs / 2);
        const int midway = greyAt(row, row->rect().center());
        QVERIFY2(midway < white, qPrintable(QString::number(midway)));
        QCOMPARE(greyAt(row, corner), white);  // the splash has not reached the corner yet
        m_clock->advance(InkResponse::kDurationMs / 2);
        const int pressed = greyAt(row, corner);
        // The corner at full strength must be darker than the centre was halfway, which shows that
        // the shade both spreads and deepens during the 200 ms.
        QVERIFY2(pressed < midway, qPrintable(QString::number(pressed)));

        QTest::mouseRelease(row, Qt::LeftButton, Qt::NoModifier, row->rect().center());
        // The tap is reported on release, without waiting for the shade to fade.
        QCOMPARE(taps, 1);
        m_clock->advance(InkResponse::kDurationMs / 2);
        const int fading = greyAt(row, corner);
        QVERIFY(fading > pressed && fading < white);
        // Half of the fade has already run, so a whole duration more is certain to pass its end.
        m_clock->advance(InkResponse::kDurationMs);
        QVERIFY(ink->pressLevel() == 0.0);
        // Only the hover shade (the pointer is still over the row) may remain.
        QVERIFY(greyAt(row, corner) > fading);
    }

    // Rows of the list are painted in one viewport, so their inks are asked for by row index. This
    // checks that an ink appears with the press and is dropped once it has faded.
    void contactRowInkComesAndGoes() {
        m_clock = std::make_unique<ManualClock>();
        m_window = shownWindow(400, 600);
        auto* list = new ContactList(friends(5));
        fill(m_window.get(), list);
        // The list prepares its rows asynchronously, so the row rectangles are read after this
        // wait.
        QTRY_VERIFY(!list->isProcessing());
        AZListViewContainer* container = list->listContainer();
        QWidget* viewport = container->view()->viewport();
        const int row = 2;
        const QRect item = container->itemRect(row);
        // The probe sits near the top right of the row, away from the centre where the press
        // lands, so it darkens once the splash has spread that far.
        const QPoint probe = item.topLeft() + QPoint(item.width() - 60, 5);
        const int before = greyAt(viewport, probe);
        QVERIFY(!container->inkOf(row));

        QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, item.center());
        QVERIFY(container->inkOf(row));
        m_clock->advance(InkResponse::kDurationMs);
        const int pressed = greyAt(viewport, probe);
        QVERIFY2(pressed < before, qPrintable(QStringLiteral("%1 %2").arg(pressed).arg(before)));
        // Its neighbours show nothing.
        QVERIFY(!container->inkOf(row + 1));

        QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, item.center());
        QTest::mouseMove(viewport, QPoint(-5, -5));
        // The pointer has to leave as well, or a hover shade would stay and keep the ink alive.
        // The event is sent by hand so that this does not depend on the platform noticing the
        // simulated move.
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(viewport, &leave);
        // The extra frame gives the ink a tick after its fade has ended, in which it can be
        // dropped.
        m_clock->advance(InkResponse::kDurationMs + InkResponse::kFrameMs);
        QCOMPARE(greyAt(viewport, probe), before);
        // A row at rest keeps no ink.
        QVERIFY(!container->inkOf(row));
    }

    // This test has no manual clock: the scroller animates in real time, hence the waits of up to
    // five seconds. The timestamps passed to handleInput() are made up and merely describe the
    // speed of the finger.
    void contactListBouncesPastTheTop() {
        m_window = shownWindow(400, 300);
        auto* list = new ContactList(friends(40));
        fill(m_window.get(), list);
        QTRY_VERIFY(!list->isProcessing());
        QWidget* viewport = list->listContainer()->view()->viewport();
        QScrollBar* bar = list->listContainer()->view()->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), 0);
        const QPoint rest = viewport->pos();

        // A touch drag downwards at the top stretches the list instead of stopping dead.
        QScroller* scroller = QScroller::scroller(viewport);
        QVERIFY(QScroller::hasScroller(viewport));
        scroller->handleInput(QScroller::InputPress, QPointF(100, 50), 0);
        // Ten moves of 15 pixels, 16 ms apart, take the finger from y = 50 to y = 200 at 160 ms.
        // The release at 176 ms is at that same point.
        for (int step = 1; step <= 10; ++step) {
            scroller->handleInput(QScroller::InputMove, QPointF(100, 50 + step * 15), step * 16);
        }
        QTRY_VERIFY(viewport->pos().y() > rest.y());
        // The overshoot shows as a shift of the viewport widget itself; the scroll bar cannot go
        // below its minimum and stays at 0.
        QCOMPARE(bar->value(), 0);
        // Let go, it springs back.
        scroller->handleInput(QScroller::InputRelease, QPointF(100, 200), 176);
        QTRY_COMPARE_WITH_TIMEOUT(viewport->pos(), rest, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(scroller->state(), QScroller::Inactive, 5000);
        QCOMPARE(bar->value(), 0);
    }

    // The card is placed 120 pixels from the top, so the 260-pixel window leaves 140 pixels for
    // it, and the 800-pixel one leaves 680.
    void inputCardScrollsWhenItDoesNotFit_data() {
        QTest::addColumn<int>("windowHeight");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("room enough") << 800 << false;
        QTest::newRow("short window") << 260 << true;
    }
    void inputCardScrollsWhenItDoesNotFit() {
        QFETCH(int, windowHeight);
        QFETCH(bool, scrolls);
        m_window = shownWindow(1200, windowHeight);
        QCOMPARE(KUIKitScreenUtils::getFormFactor(m_window.get()), DeviceType::Desktop);
        QStringList submitted;
        TextInputBottomSheet::showTextInputBottomSheet(
            m_window.get(), [&submitted](const QString& t) { submitted.append(t); },
            KUITheme::defaultTheme(), QStringLiteral("tips"), QStringLiteral("修改备注名"),
            QPoint(100, 120), QStringLiteral("老王"));
        QCoreApplication::processEvents();
        auto* card = m_window->findChild<QWidget*>(QStringLiteral("textInputCard"));
        auto* scroll = card->findChild<QScrollArea*>(QStringLiteral("textInputScroll"));
        QVERIFY(card && scroll);
        QCOMPARE(card->mapTo(m_window.get(), QPoint(0, 0)), QPoint(100, 120));
        QScrollBar* bar = scroll->verticalScrollBar();
        QCOMPARE(bar->maximum() > 0, scrolls);
        // The card ends inside the window either way.
        QVERIFY(card->geometry().bottom() < windowHeight);
        auto* save = card->findChild<QPushButton*>(QStringLiteral("textInputSubmit"));
        if (scrolls) {
            // The buttons are out of sight until the editor is scrolled to them.
            const QRect saveInViewport(save->mapTo(scroll->viewport(), QPoint(0, 0)), save->size());
            QVERIFY(!scroll->viewport()->rect().contains(saveInViewport));
            bar->setValue(bar->maximum());
        }
        // Mapped again, because scrolling moves the button relative to the viewport and the
        // earlier rectangle no longer applies.
        const QRect saveInViewport(save->mapTo(scroll->viewport(), QPoint(0, 0)), save->size());
        QVERIFY(scroll->viewport()->rect().contains(saveInViewport));
        QTest::mouseClick(save, Qt::LeftButton);
        // Nothing was typed, so saving hands back the initial text unchanged, and it does so once.
        QCOMPARE(submitted, QStringList{QStringLiteral("老王")});
        QVERIFY(!TextInputBottomSheet::openCard());
    }

    // The form factor must stay Mobile after the resize, since that is what makes the sheet open
    // instead of the card.
    void phoneSheetScrollsInAShortWindow() {
        // A phone-shaped window decides the form factor, then gets short (a landscape turn).
        m_window = shownWindow(400, 800);
        QCOMPARE(KUIKitScreenUtils::getFormFactor(m_window.get()), DeviceType::Mobile);
        m_window->resize(400, 180);
        QCoreApplication::processEvents();
        TextInputBottomSheet::showTextInputBottomSheet(
            m_window.get(), [](const QString&) {}, KUITheme{}, QStringLiteral("tips"),
            QStringLiteral("修改备注名"));
        QCoreApplication::processEvents();
        auto* sheet = m_window->findChild<QWidget*>(QStringLiteral("textInputSheet"));
        QVERIFY(sheet);
        QVERIFY(sheet->height() <= 180);
        auto* scroll = sheet->findChild<QScrollArea*>(QStringLiteral("textInputScroll"));
        QVERIFY(scroll->verticalScrollBar()->maximum() > 0);
        auto* confirm = sheet->findChild<QPushButton*>(QStringLiteral("textInputSubmit"));
        scroll->ensureWidgetVisible(confirm);
        const QRect inViewport(confirm->mapTo(scroll->viewport(), QPoint(0, 0)), confirm->size());
        QVERIFY(scroll->viewport()->rect().contains(inViewport));
    }

    // Two pixmaps with the same cacheKey() share the same picture data, which makes the key a test
    // for reuse. Counts are compared with `made` instead of fixed numbers, as pictures from other
    // tests may already be cached.
    void shadowPicturesAreMadeOnce() {
        DropShadow::Spec spec;
        spec.blurRadius = 30;
        spec.offset = QPointF(0, 6);
        spec.color = QColor(0, 0, 0, 30);
        spec.cornerRadius = 16;
        const QPixmap first = DropShadow::ninePatch(spec);
        const int made = DropShadow::pictureCount();
        QCOMPARE(DropShadow::ninePatch(spec).cacheKey(), first.cacheKey());
        QCOMPARE(DropShadow::pictureCount(), made);
        // The offset does not change the picture, another radius does.
        spec.offset = QPointF(3, 3);
        QCOMPARE(DropShadow::ninePatch(spec).cacheKey(), first.cacheKey());
        spec.blurRadius = 10;
        QVERIFY(DropShadow::ninePatch(spec).cacheKey() != first.cacheKey());
        // Just one picture more than before: the lookup with the changed offset added none.
        QCOMPARE(DropShadow::pictureCount(), made + 1);
        // A box too small for the nine-patch has its own picture, also made once.
        const QPixmap small = DropShadow::picture(QSize(20, 10), spec);
        QCOMPARE(DropShadow::picture(QSize(20, 10), spec).cacheKey(), small.cacheKey());
        // The blur radius is 10 by now and adds a margin on each side, so a 20 by 10 box gives a
        // picture of 40 by 30.
        QCOMPARE(small.size(), QSize(20 + 2 * 10, 10 + 2 * 10));
    }

    void shadowFollowsItsBoxAndShowsAroundIt() {
        m_window = shownWindow(400, 300);
        auto* box = new QWidget(m_window.get());
        box->setAutoFillBackground(true);
        box->setGeometry(100, 100, 120, 80);
        box->show();
        DropShadow::Spec spec;
        spec.blurRadius = 12;
        spec.offset = QPointF(0, 4);
        spec.color = QColor(0, 0, 0, 120);
        spec.cornerRadius = 6;
        DropShadow* shadow = DropShadow::attach(box, spec);
        QCOMPARE(DropShadow::of(box), shadow);
        QCOMPARE(DropShadow::attach(box, spec), shadow);  // the same spec keeps the same one
        // The shadow is a sibling of the box, not its child, because a child would be clipped to
        // the box and could not show around it.
        QCOMPARE(shadow->parentWidget(), m_window.get());
        QVERIFY(!box->graphicsEffect());
        QCoreApplication::processEvents();
        const QImage shot = m_window->grab().toImage();
        // Dark just below the box, untouched far away.
        QVERIFY(QColor(shot.pixel(160, 183)).lightness() < 250);
        QCOMPARE(QColor(shot.pixel(20, 20)).lightness(), 255);

        box->move(200, 150);
        // The spec's blur widens the box by 12 on each side and its offset lowers it by 4, giving
        // x 188, y 142, width 144 and height 104. No events are processed before the check, so the
        // shadow has to follow at once.
        QCOMPARE(shadow->geometry(), QRect(200 - 12, 150 + 4 - 12, 120 + 24, 80 + 24));
        box->hide();
        QVERIFY(shadow->isHidden());
        box->show();
        QVERIFY(!shadow->isHidden());
        // Clicks go to what lies under the shadow.
        QVERIFY(shadow->testAttribute(Qt::WA_TransparentForMouseEvents));
        DropShadow::detach(box);
        QVERIFY(!DropShadow::of(box));
    }

private:
    // Members are destroyed in reverse order, so the window goes before the clock here too, as in
    // cleanup().
    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<QWidget> m_window;
};

LUMORA_TEST_MAIN(InkAndScrollTest)
#include "tst_ink_and_scroll.moc"
