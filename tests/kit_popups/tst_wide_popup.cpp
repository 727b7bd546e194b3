// The kit's desktop popups: dialogs and floating layers with their one open flag, the ways of
// closing them, the confirmation dialog, the media dialog and the drag area.

#include "base_widgets/drop_shadow.h"
#include "data_services/service_locator.h"
#include "popup_test_window.h"
#include "stand_in_screen_build.h"
#include "test_main.h"
#include "ui/widgets/drag_widget.h"
#include "ui/widgets/kui_kit_wide_popup.h"
#include "ui/widgets/media_dialog_view.h"
#include "ui/widgets/modal_route.h"

#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>
#include <optional>
#include <stdexcept>

namespace {

// A popup's outcome as the caller of showPopupWindow sees it.
struct Outcome {
    // Stays false for as long as the popup's task is pending, which for a dialog is the time it is
    // open. Check it before value, since value is empty both before completion and after a close
    // that gave no result.
    bool done = false;
    // Holds 42 after closingContent's button is pressed, and stays nullopt after a dismissal, a
    // cancel or a refusal.
    std::optional<QVariant> value;
};

// The task begins running when showPopupWindow is called, so the popup is already up when this
// returns. Both the caller and the connected lambda hold the shared Outcome, so a test may drop
// the returned pointer and a late completion still writes to live memory. The context object
// bounds the connection: once it is destroyed the lambda is not called.
std::shared_ptr<Outcome> watch(QCoro::Task<std::optional<QVariant>>&& task, QObject* context) {
    auto outcome = std::make_shared<Outcome>();
    QCoro::connect(std::move(task), context, [outcome](std::optional<QVariant> value) {
        outcome->done = true;
        outcome->value = std::move(value);
    });
    return outcome;
}

// Content with a button that closes the popup with 42, and a fixed natural size.
QWidget* closingContent(const KUIKitWidePopup::ClosePopup& closePopup) {
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("content"));
    auto* layout = new QVBoxLayout(content);
    auto* button = new QPushButton(QStringLiteral("done"), content);
    button->setObjectName(QStringLiteral("closeWith42"));
    // The closer is captured by value because the reference parameter may be gone by the time of
    // the click. With content as the context object, the connection ends together with the widget.
    QObject::connect(button, &QPushButton::clicked, content, [closePopup]() { closePopup(42); });
    layout->addWidget(button);
    // The fixed 200 by 100 is what sizeFollowsWhatIsGiven measures the box height against.
    content->setFixedSize(200, 100);
    return content;
}

// Returns the first match, or null when there is none. A closed box can still be a child until its
// deferred deletion runs, so after a close and a reopen this may find the old one. Tests that
// reopen wait for the deletion or search boxes() for the visible one.
QWidget* box(QWidget* window) {
    return window->findChild<QWidget*>(QStringLiteral("kuiKitPopupBox"));
}

QList<QWidget*> boxes(QWidget* window) {
    return window->findChildren<QWidget*>(QStringLiteral("kuiKitPopupBox"));
}

// Boxes still on screen (a closed popup is hidden at once and deleted later).
int visibleBoxes(QWidget* window) {
    int n = 0;
    for (QWidget* b : boxes(window)) {
        // isVisibleTo asks whether the box would show if the window did, so the count does not
        // depend on the window itself being on screen.
        if (b->isVisibleTo(window)) ++n;
    }
    return n;
}

}  // namespace

// Qt Test runs the private slots as test functions, and a slot named with the suffix _data
// supplies the rows for its namesake. init and cleanup run around every row, not just once per
// function, so each row gets a new window and service locator.
class TestWidePopup : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void closePopupValueCompletesTheDialog();
    void aSecondDialogIsRefused();
    void aFloatingPopupReplacesTheFloatingOne();
    void aFloatingPopupLeavesAnOpenDialog();
    void titleControl_data();
    void titleControl();
    void submitRunsWhileThePopupIsOpen();
    void submitThatAsksFirstKeepsThePopup();
    void buttonsCloseBeforeTheirCallback_data();
    void buttonsCloseBeforeTheirCallback();
    void noCallbacksNoButtonRow();
    void sizeFollowsWhatIsGiven();
    void dismissClearsTheFlag_data();
    void dismissClearsTheFlag();
    void contentThatFailsToBuild_data();
    void contentThatFailsToBuild();
    void contentKeepsTheBoxCorners_data();
    void contentKeepsTheBoxCorners();
    void floatingLooks_data();
    void floatingLooks();
    void tapOutsideTheFloatingBoxClosesIt();
    void resetStatusLeavesTheDialog();
    void hardCloseRemovesEverything();
    void confirmDialog_data();
    void confirmDialog();
    void mediaSource_data();
    void mediaSource();
    void mediaPictureDialog();
    void mediaVideoThatCannotOpenShowsNoDialog();
    void dragAreaPlacesAndReports();
    void dragAreaKeepsPointerEventsFromBelow();

private:
    // Owns the parent of the popups under test. Deleting it in cleanup also deletes child widgets
    // still waiting for their deferred deletion.
    std::unique_ptr<QWidget> m_window;
};

void TestWidePopup::init() {
    // The locator is set up before the window is made, and cleanup takes them down in the reverse
    // order.
    setupServiceLocator();
    m_window = makeTestWindow();
}

void TestWidePopup::cleanup() {
    KUIKitScreenBuild::resetForTests();
    // The open flag is static state that outlives a test. Left set, it would make the next test's
    // first dialog be refused. The close comes before the window is deleted, so the popups are
    // taken down while their parent still exists.
    KUIKitWidePopup::closeWidePopup();
    m_window.reset();
    resetServiceLocator();
}

// Follows a dialog through a full cycle: open, close with a value, open again. The second opening
// shows that closing released the flag, as a dialog asked for while it is set is refused.
void TestWidePopup::closePopupValueCompletesTheDialog() {
    KUIKitPopupOptions options;
    auto outcome =
        watch(KUIKitWidePopup::showPopupWindow(closingContent, m_window.get(), options), this);
    QVERIFY(KUIKitWidePopup::isShowing());
    QCOMPARE(visibleBoxes(m_window.get()), 1);
    // The dialog sits in the middle of the window.
    QWidget* shown = box(m_window.get());
    QCOMPARE(shown->mapTo(m_window.get(), shown->rect().center()), m_window->rect().center());

    clickAt(m_window->findChild<QPushButton*>(QStringLiteral("closeWith42")));
    // The awaiting side may be resumed through the event loop, so completion is polled rather than
    // checked at once.
    QTRY_VERIFY(outcome->done);
    QCOMPARE(outcome->value, std::optional<QVariant>(42));
    QVERIFY(!KUIKitWidePopup::isShowing());
    QCOMPARE(visibleBoxes(m_window.get()), 0);

    auto next =
        watch(KUIKitWidePopup::showPopupWindow(closingContent, m_window.get(), options), this);
    QVERIFY(KUIKitWidePopup::isShowing());
    QCOMPARE(visibleBoxes(m_window.get()), 1);
    QVERIFY(!next->done);
}

void TestWidePopup::aSecondDialogIsRefused() {
    KUIKitPopupOptions options;
    auto first =
        watch(KUIKitWidePopup::showPopupWindow(closingContent, m_window.get(), options), this);
    // Counts calls of the second builder. It must stay 0, because a refusal has to come before any
    // content is built; otherwise an unused widget would be made and its side effects would run.
    int built = 0;
    auto second = watch(KUIKitWidePopup::showPopupWindow(
                            [&built](const KUIKitWidePopup::ClosePopup& close) {
                                ++built;
                                return closingContent(close);
                            },
                            m_window.get(), options),
                        this);
    QTRY_VERIFY(second->done);
    // The refused caller gets an empty value straight away, the same result as a dialog dismissed
    // without an answer, so a caller cannot tell the two apart by the value.
    QCOMPARE(second->value, std::nullopt);
    QCOMPARE(built, 0);
    QCOMPARE(visibleBoxes(m_window.get()), 1);
    QVERIFY(!first->done);
}

void TestWidePopup::aFloatingPopupReplacesTheFloatingOne() {
    KUIKitPopupOptions options;
    // Giving an offset is what makes the popup a floating one; without it the same call opens a
    // centred dialog. The offset is the box's top left corner in window coordinates, as the mapTo
    // check below confirms.
    options.offset = QPoint(100, 120);
    auto first =
        watch(KUIKitWidePopup::showPopupWindow(closingContent, m_window.get(), options), this);
    QTRY_VERIFY(first->done);  // a floating popup completes at once
    QCOMPARE(first->value, std::nullopt);
    // A QPointer turns null when its widget is deleted, which lets the test see the deferred
    // deletion of the replaced box.
    QPointer<QWidget> firstBox = box(m_window.get());
    QCOMPARE(firstBox->mapTo(m_window.get(), QPoint(0, 0)), QPoint(100, 120));

    options.offset = QPoint(300, 40);
    watch(KUIKitWidePopup::showPopupWindow(closingContent, m_window.get(), options), this);
    QVERIFY(KUIKitWidePopup::isShowing());
    QCOMPARE(visibleBoxes(m_window.get()), 1);
    // This wait has to come before the next box() call: while the first box is still a child, the
    // lookup could return it and compare the old position (100, 120) with (300, 40).
    QTRY_VERIFY(firstBox.isNull());
    QCOMPARE(box(m_window.get())->mapTo(m_window.get(), QPoint(0, 0)), QPoint(300, 40));
}

// Replacement works among floating popups and does not reach dialogs: the dialog stays visible and
// its task stays pending, so two boxes are counted.
void TestWidePopup::aFloatingPopupLeavesAnOpenDialog() {
    KUIKitPopupOptions dialogOptions;
    auto dialog = watch(
        KUIKitWidePopup::showPopupWindow(closingContent, m_window.get(), dialogOptions), this);
    KUIKitPopupOptions floatingOptions;
    floatingOptions.offset = QPoint(10, 10);
    watch(KUIKitWidePopup::showPopupWindow(closingContent, m_window.get(), floatingOptions), this);
    QCOMPARE(visibleBoxes(m_window.get()), 2);
    QVERIFY(!dialog->done);
    QVERIFY(KUIKitWidePopup::isShowing());
}

void TestWidePopup::titleControl_data() {
    // The three rows cover the choice of control: no submit callback gives "close", a callback
    // alone gives "check", and a callback together with a submitWidget builder gives "custom".
    QTest::addColumn<bool>("withSubmit");
    QTest::addColumn<bool>("withFace");
    QTest::addColumn<QString>("kind");
    QTest::newRow("no submit: close") << false << false << QStringLiteral("close");
    QTest::newRow("submit: check") << true << false << QStringLiteral("check");
    QTest::newRow("submit with face") << true << true << QStringLiteral("custom");
}

void TestWidePopup::titleControl() {
    QFETCH(bool, withSubmit);
    QFETCH(bool, withFace);
    QFETCH(QString, kind);
    KUIKitPopupOptions options;
    options.title = QStringLiteral("转发");
    // An empty lambda is enough, as the control's kind depends on whether a callback is set and
    // not on what it does.
    if (withSubmit) options.onSubmit = []() {};
    if (withFace) {
        // The builder hands over a label without a parent. The later search for "face" below the
        // control proves that the control has adopted it.
        options.submitWidget = []() {
            auto* face = new QLabel(QStringLiteral("发送"));
            face->setObjectName(QStringLiteral("face"));
            return face;
        };
    }
    watch(KUIKitWidePopup::showPopupWindow(closingContent, m_window.get(), options), this);
    auto* title = m_window->findChild<QLabel*>(QStringLiteral("kuiKitPopupTitle"));
    QVERIFY(title);
    QCOMPARE(title->text(), QStringLiteral("转发"));
    QVERIFY(m_window->findChild<QWidget*>(QStringLiteral("kuiKitPopupDivider")));
    auto* control = m_window->findChild<QToolButton*>(QStringLiteral("kuiKitPopupTitleControl"));
    QVERIFY(control);
    // The kind is read from a dynamic property, so the test does not depend on how the icon is
    // drawn.
    QCOMPARE(control->property("kind").toString(), kind);
    QCOMPARE(control->findChild<QLabel*>(QStringLiteral("face")) != nullptr, withFace);

    // Whatever its face, the control closes the popup.
    clickAt(control);
    QVERIFY(!KUIKitWidePopup::isShowing());
    QCOMPARE(visibleBoxes(m_window.get()), 0);
}

// The title bar's submit runs its callback first and closes afterwards, the reverse of the button
// row in buttonsCloseBeforeTheirCallback. A submit handler can therefore still read widgets inside
// the popup.
void TestWidePopup::submitRunsWhileThePopupIsOpen() {
    // Both records start as false, so a callback that never ran would fail the checks too.
    bool openDuringSubmit = false;
    bool flagDuringSubmit = false;
    KUIKitPopupOptions options;
    options.title = QStringLiteral("设置禁言");
    QWidget* window = m_window.get();
    options.onSubmit = [&]() {
        openDuringSubmit = visibleBoxes(window) == 1;
        flagDuringSubmit = KUIKitWidePopup::isShowing();
    };
    auto outcome =
        watch(KUIKitWidePopup::showPopupWindow(closingContent, m_window.get(), options), this);
    clickAt(m_window->findChild<QToolButton*>(QStringLiteral("kuiKitPopupTitleControl")));
    QVERIFY(openDuringSubmit);
    QVERIFY(flagDuringSubmit);
    QVERIFY(!KUIKitWidePopup::isShowing());
    QTRY_VERIFY(outcome->done);
    // Submitting through the title bar gives the awaiting caller no value. A host that needs a
    // result has to take it in onSubmit or close through the closer given to the content.
    QCOMPARE(outcome->value, std::nullopt);
}

void TestWidePopup::submitThatAsksFirstKeepsThePopup() {
    int submits = 0;
    KUIKitPopupOptions options;
    options.title = QStringLiteral("转发");
    options.onSubmit = [&submits]() { ++submits; };
    // With this off, the control calls onSubmit and leaves both box and flag alone, so a host can
    // ask a further question and close the popup itself later.
    options.submitClosesPopup = false;
    auto outcome =
        watch(KUIKitWidePopup::showPopupWindow(closingContent, m_window.get(), options), this);
    clickAt(m_window->findChild<QToolButton*>(QStringLiteral("kuiKitPopupTitleControl")));
    QCOMPARE(submits, 1);
    QVERIFY(KUIKitWidePopup::isShowing());
    QCOMPARE(visibleBoxes(m_window.get()), 1);
    // The host closes it once the answer is yes.
    clickAt(m_window->findChild<QPushButton*>(QStringLiteral("closeWith42")));
    QTRY_VERIFY(outcome->done);
    QCOMPARE(outcome->value, std::optional<QVariant>(42));
    QVERIFY(!KUIKitWidePopup::isShowing());
}

void TestWidePopup::buttonsCloseBeforeTheirCallback_data() {
    QTest::addColumn<QString>("button");
    QTest::newRow("cancel") << QStringLiteral("kuiKitPopupCancel");
    QTest::newRow("confirm") << QStringLiteral("kuiKitPopupConfirm");
}

void TestWidePopup::buttonsCloseBeforeTheirCallback() {
    QFETCH(QString, button);
    QString ran;
    // The starting values, true and -1, are ones the final checks reject, so a callback that was
    // not called cannot pass unnoticed.
    bool flagInCallback = true;
    int boxesInCallback = -1;
    QWidget* window = m_window.get();
    KUIKitPopupOptions options;
    options.onCancel = [&]() {
        // Each callback records its own button's object name, so one comparison with the pressed
        // name shows that the right callback ran.
        ran = QStringLiteral("kuiKitPopupCancel");
        flagInCallback = KUIKitWidePopup::isShowing();
        boxesInCallback = visibleBoxes(window);
    };
    options.onConfirm = [&]() {
        ran = QStringLiteral("kuiKitPopupConfirm");
        flagInCallback = KUIKitWidePopup::isShowing();
        boxesInCallback = visibleBoxes(window);
    };
    auto outcome =
        watch(KUIKitWidePopup::showPopupWindow(closingContent, m_window.get(), options), this);
    auto* cancel = m_window->findChild<QPushButton*>(QStringLiteral("kuiKitPopupCancel"));
    auto* confirm = m_window->findChild<QPushButton*>(QStringLiteral("kuiKitPopupConfirm"));
    QVERIFY(cancel && confirm);
    QCOMPARE(cancel->text(), QStringLiteral("取消"));
    QCOMPARE(confirm->text(), QStringLiteral("确定"));
    // Right-aligned, "取消" first.
    QVERIFY(cancel->x() < confirm->x());
    // Maps the confirm button's right edge into box coordinates and requires it within 40 pixels
    // of the box's right side. In a box 350 wide, for example, the edge must lie beyond x = 310.
    QVERIFY(confirm->mapTo(box(window), QPoint(confirm->width(), 0)).x() >
            box(window)->width() - 40);

    clickAt(m_window->findChild<QPushButton*>(button));
    QCOMPARE(ran, button);
    QVERIFY(!flagInCallback);
    QCOMPARE(boxesInCallback, 0);
    QTRY_VERIFY(outcome->done);
    QCOMPARE(outcome->value, std::nullopt);
}

// With default options the optional parts are not created at all, rather than created and hidden,
// which is why the searches must find nothing.
void TestWidePopup::noCallbacksNoButtonRow() {
    KUIKitPopupOptions options;
    watch(KUIKitWidePopup::showPopupWindow(closingContent, m_window.get(), options), this);
    QVERIFY(!m_window->findChild<QWidget*>(QStringLiteral("kuiKitPopupButtonRow")));
    QVERIFY(!m_window->findChild<QWidget*>(QStringLiteral("kuiKitPopupTitleBar")));
}

void TestWidePopup::sizeFollowsWhatIsGiven() {
    KUIKitPopupOptions options;
    options.width = 600;
    // The corner test expects a 2 pixel gap under the content on a dark backdrop and none on a
    // light one. With the light setting the box and content heights can be compared exactly.
    options.isDarkBackground = false;
    watch(KUIKitWidePopup::showPopupWindow(closingContent, m_window.get(), options), this);
    QWidget* shown = box(m_window.get());
    QCOMPARE(shown->width(), 600);
    // The content keeps its natural height: the box is as high as it.
    auto* content = m_window->findChild<QWidget*>(QStringLiteral("content"));
    QCOMPARE(content->height(), 100);
    QCOMPARE(shown->height(), 100);
    // Clears the flag so that the next dialog is not refused. The closed box may still be a child
    // of the window for a while.
    KUIKitWidePopup::closeWidePopup();

    // Both given: the content fills what the title bar leaves.
    options.height = 400;
    options.title = QStringLiteral("聊天记录");
    watch(KUIKitWidePopup::showPopupWindow(
              [](const KUIKitWidePopup::ClosePopup&) {
                  auto* filling = new QWidget;
                  filling->setObjectName(QStringLiteral("filling"));
                  return filling;
              },
              m_window.get(), options),
          this);
    QTRY_COMPARE(visibleBoxes(m_window.get()), 1);
    // box() could return the first, already closed box, so the visible one is picked out of the
    // whole list.
    QWidget* titled = nullptr;
    for (QWidget* b : boxes(m_window.get())) {
        if (b->isVisibleTo(m_window.get())) titled = b;
    }
    QCOMPARE(titled->size(), QSize(600, 400));
    auto* filling = titled->findChild<QWidget*>(QStringLiteral("filling"));
    auto* bar = titled->findChild<QWidget*>(QStringLiteral("kuiKitPopupTitleBar"));
    // The content's height is the given 400 less the title bar and one more pixel. A bar 48 high,
    // for example, would leave 400 - 48 - 1 = 351.
    QCOMPARE(filling->height(), 400 - bar->height() - 1);
}

void TestWidePopup::dismissClearsTheFlag_data() {
    QTest::addColumn<bool>("byEscape");
    QTest::newRow("barrier tap") << false;
    QTest::newRow("escape") << true;
}

void TestWidePopup::dismissClearsTheFlag() {
    QFETCH(bool, byEscape);
    KUIKitPopupOptions options;
    auto outcome =
        watch(KUIKitWidePopup::showPopupWindow(closingContent, m_window.get(), options), this);
    // The key press is sent to the route itself, so the result does not depend on which widget has
    // the keyboard focus.
    auto* route = m_window->findChild<KUIKitModalRoute*>();
    QVERIFY(route);
    if (byEscape) {
        QTest::keyClick(route, Qt::Key_Escape);
    } else {
        // A tap on the box does nothing; a tap beside it dismisses.
        clickWindowAt(m_window.get(), box(m_window.get())->mapTo(m_window.get(), QPoint(5, 5)));
        // The tap 5 pixels inside the box must not fall through to the barrier, or a click on
        // empty space in a dialog would dismiss it.
        QVERIFY(KUIKitWidePopup::isShowing());
        clickWindowAt(m_window.get(), QPoint(10, 10));
    }
    QVERIFY(!KUIKitWidePopup::isShowing());
    QTRY_VERIFY(outcome->done);
    QCOMPARE(outcome->value, std::nullopt);
    QCOMPARE(visibleBoxes(m_window.get()), 0);
}

// Content that fails to build leaves no popup marked open: with the application's build, its
// stand-in shows in the box; without one, the throw reaches the caller. The next dialog opens.
void TestWidePopup::contentThatFailsToBuild_data() {
    QTest::addColumn<bool>("floating");
    QTest::addColumn<bool>("withHost");
    QTest::addColumn<bool>("throws");
    QTest::newRow("dialog, throws, no host") << false << false << true;
    QTest::newRow("floating, throws, no host") << true << false << true;
    QTest::newRow("dialog, throws") << false << true << true;
    QTest::newRow("dialog, gives none") << false << true << false;
    QTest::newRow("floating, throws") << true << true << true;
}

void TestWidePopup::contentThatFailsToBuild() {
    QFETCH(bool, floating);
    QFETCH(bool, withHost);
    QFETCH(bool, throws);
    // Must be installed before the popup is built. cleanup removes it through resetForTests, so
    // the rows without a host are not affected by the earlier ones.
    if (withHost) installStandInScreenBuild();
    KUIKitPopupOptions options;
    options.title = QStringLiteral("title");
    if (floating) options.offset = QPoint(100, 120);
    const KUIKitWidePopup::ContentBuilder broken =
        [throws](const KUIKitWidePopup::ClosePopup&) -> QWidget* {
        if (throws) throw std::runtime_error("broken content");
        return nullptr;
    };
    if (!withHost) {
        // The exception has to leave the call itself. One kept inside the returned task would
        // appear only when that task is awaited, and this check would not see it.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 KUIKitWidePopup::showPopupWindow(broken, m_window.get(), options));
        // The flag must be down again after the throw, otherwise the dialog opened at the end of
        // this test would be refused.
        QVERIFY(!KUIKitWidePopup::isShowing());
        QCOMPARE(visibleBoxes(m_window.get()), 0);
    } else {
        watch(KUIKitWidePopup::showPopupWindow(broken, m_window.get(), options), this);
        QVERIFY(KUIKitWidePopup::isShowing());
        QCOMPARE(visibleBoxes(m_window.get()), 1);
        auto* standIn = box(m_window.get())->findChild<QLabel*>(QStringLiteral("standIn"));
        QVERIFY(standIn);
        QTRY_VERIFY(standIn->isVisible());
        // The title bar's cross closes it as any popup.
        clickAt(m_window->findChild<QToolButton*>(QStringLiteral("kuiKitPopupTitleControl")));
        QVERIFY(!KUIKitWidePopup::isShowing());
        QTRY_COMPARE(visibleBoxes(m_window.get()), 0);
    }
    // Runs for every row: whatever went wrong before, a dialog with sound content opens, shows its
    // own button and stays pending.
    KUIKitPopupOptions next;
    auto outcome =
        watch(KUIKitWidePopup::showPopupWindow(closingContent, m_window.get(), next), this);
    QVERIFY(KUIKitWidePopup::isShowing());
    QCOMPARE(visibleBoxes(m_window.get()), 1);
    QVERIFY(m_window->findChild<QPushButton*>(QStringLiteral("closeWith42")));
    QVERIFY(!outcome->done);
}

void TestWidePopup::contentKeepsTheBoxCorners_data() {
    QTest::addColumn<bool>("titled");
    QTest::addColumn<bool>("dark");
    QTest::newRow("titled, dark backdrop") << true << true;
    QTest::newRow("titled, light") << true << false;
    QTest::newRow("untitled, dark backdrop") << false << true;
}

// Content that fills its ground square up to the box's edge keeps inside the box's rounded
// corners: just within a corner the backdrop shows, as it does just outside the box.
void TestWidePopup::contentKeepsTheBoxCorners() {
    QFETCH(bool, titled);
    QFETCH(bool, dark);
    KUIKitPopupOptions options;
    options.width = 300;
    options.height = 200;
    options.isDarkBackground = dark;
    if (titled) options.title = QStringLiteral("进群申请列表");
    watch(KUIKitWidePopup::showPopupWindow(
              [](const KUIKitWidePopup::ClosePopup&) -> QWidget* {
                  auto* ground = new QWidget;
                  ground->setObjectName(QStringLiteral("groundContent"));
                  ground->setAutoFillBackground(true);
                  QPalette palette = ground->palette();
                  palette.setColor(QPalette::Window, QColor(0x33, 0x99, 0x33));
                  ground->setPalette(palette);
                  return ground;
              },
              m_window.get(), options),
          this);
    // Lets pending layout and show events run, so that the grabbed picture and the geometry read
    // below agree.
    QCoreApplication::processEvents();
    QWidget* popup = box(m_window.get());
    auto* ground = m_window->findChild<QWidget*>(QStringLiteral("groundContent"));
    QVERIFY(popup && ground);
    const QImage shot = m_window->grab().toImage();
    const QRect r(popup->mapTo(m_window.get(), QPoint(0, 0)), popup->size());
    // The content's own corners (inside the border where the box has one).
    const QRect c(ground->mapTo(m_window.get(), QPoint(0, 0)), ground->size());
    // On a dark backdrop the content ends 2 pixels above the box's bottom edge; on a light one the
    // two edges coincide.
    QCOMPARE(c.bottom(), r.bottom() - (dark ? 2 : 0));
    // Each sample lies one pixel in from the content's corner on both axes, close enough to the
    // tip to be cut away by the rounding. A square corner would show the green ground there.
    QList<QPoint> corners{c.bottomLeft() + QPoint(1, -1), c.bottomRight() + QPoint(-1, -1)};
    // Under a title bar the content's top corners do not meet the box's corners, so they are
    // sampled for untitled popups alone.
    if (!titled) corners << c.topLeft() + QPoint(1, 1) << c.topRight() + QPoint(-1, 1);
    for (const QPoint& corner : corners) {
        // Takes the reference colour 4 pixels beside the box, on the same row as the corner. In a
        // window 1200 wide, a centred box of 300 spans x 450 to 749, so the references are at x
        // 446 and 753.
        const QPoint outside(corner.x() < r.center().x() ? r.left() - 4 : r.right() + 4,
                             corner.y());
        QCOMPARE(shot.pixelColor(corner), shot.pixelColor(outside));
    }
    // The content itself still shows in the middle.
    QCOMPARE(shot.pixelColor(r.center()), QColor(0x33, 0x99, 0x33));
    saveTestScreenshot(m_window.get(),
                       QStringLiteral("popup_corners_%1_%2")
                           .arg(titled ? QStringLiteral("titled") : QStringLiteral("untitled"),
                                dark ? QStringLiteral("dark") : QStringLiteral("light")));
}

void TestWidePopup::floatingLooks_data() {
    QTest::addColumn<bool>("dark");
    QTest::newRow("dark") << true;
    QTest::newRow("light") << false;
}

void TestWidePopup::floatingLooks() {
    QFETCH(bool, dark);
    KUIKitPopupOptions options;
    options.offset = QPoint(400, 300);
    options.isDarkBackground = dark;
    options.borderRadius = 4;
    watch(KUIKitWidePopup::showPopupWindow(closingContent, m_window.get(), options), this);
    QCoreApplication::processEvents();
    const QImage shot = m_window->grab().toImage();
    // The backdrop: black at half opacity over the white window, or nothing.
    const QColor far = shot.pixelColor(20, 20);
    if (dark) {
        // Black at half opacity over white gives 255 * 0.5 = 127.5, so about 128; the tolerance of
        // 2 takes up rounding in the blend. The sample at (20, 20) is far from the box at (400,
        // 300).
        QVERIFY2(qAbs(far.red() - 128) <= 2, qPrintable(far.name()));
    } else {
        QCOMPARE(far, QColor(Qt::white));
    }
    // The box has a drop shadow on the light variant and none on the dark one.
    QCOMPARE(DropShadow::of(box(m_window.get())) != nullptr, !dark);
    saveTestScreenshot(m_window.get(),
                       dark ? QStringLiteral("floating_dark") : QStringLiteral("floating_light"));
}

void TestWidePopup::tapOutsideTheFloatingBoxClosesIt() {
    KUIKitPopupOptions options;
    options.offset = QPoint(400, 300);
    watch(KUIKitWidePopup::showPopupWindow(closingContent, m_window.get(), options), this);
    // The content is 200 by 100 and the box starts at (400, 300), so this point is 10 pixels
    // inside it and must leave it open. The later tap at (100, 700) is well outside.
    clickWindowAt(m_window.get(), QPoint(410, 310));
    QVERIFY(KUIKitWidePopup::isShowing());
    clickWindowAt(m_window.get(), QPoint(100, 700));
    QVERIFY(!KUIKitWidePopup::isShowing());
    QCOMPARE(visibleBoxes(m_window.get()), 0);
}

// resetStatus lowers the flag and touches no widgets. A second dialog is then accepted although
// the first is still visible, which shows that the refusal goes by the flag and not by the boxes
// on screen.
void TestWidePopup::resetStatusLeavesTheDialog() {
    KUIKitPopupOptions options;
    watch(KUIKitWidePopup::showPopupWindow(closingContent, m_window.get(), options), this);
    KUIKitWidePopup::resetStatus();
    QVERIFY(!KUIKitWidePopup::isShowing());
    QCOMPARE(visibleBoxes(m_window.get()), 1);
    // So a further dialog may open above it.
    watch(KUIKitWidePopup::showPopupWindow(closingContent, m_window.get(), options), this);
    QCOMPARE(visibleBoxes(m_window.get()), 2);
}

void TestWidePopup::hardCloseRemovesEverything() {
    KUIKitPopupOptions dialogOptions;
    auto dialog = watch(
        KUIKitWidePopup::showPopupWindow(closingContent, m_window.get(), dialogOptions), this);
    KUIKitPopupOptions floatingOptions;
    floatingOptions.offset = QPoint(10, 10);
    watch(KUIKitWidePopup::showPopupWindow(closingContent, m_window.get(), floatingOptions), this);
    QVERIFY(KUIKitWidePopup::currentPopup());
    // One call closes the dialog and the floating popup together, unlike opening a floating popup,
    // which leaves a dialog alone.
    KUIKitWidePopup::closeWidePopup();
    QVERIFY(!KUIKitWidePopup::isShowing());
    QCOMPARE(visibleBoxes(m_window.get()), 0);
    // The pending task must complete as well, or a coroutine awaiting the dialog would stay
    // suspended after its box is gone.
    QTRY_VERIFY(dialog->done);
    QVERIFY(!KUIKitWidePopup::currentPopup());
}

void TestWidePopup::confirmDialog_data() {
    QTest::addColumn<bool>("withCancel");
    QTest::addColumn<QString>("press");
    QTest::newRow("confirm only") << false << QStringLiteral("kuiKitPopupConfirm");
    QTest::newRow("with cancel, confirm") << true << QStringLiteral("kuiKitPopupConfirm");
    QTest::newRow("with cancel, cancel") << true << QStringLiteral("kuiKitPopupCancel");
}

void TestWidePopup::confirmDialog() {
    QFETCH(bool, withCancel);
    QFETCH(QString, press);
    QStringList ran;
    // Starts as true, and record sets it to false when both the box and the flag are gone, so a
    // callback run too early is caught.
    bool openInCallback = true;
    QWidget* window = m_window.get();
    auto record = [&](const QString& what) {
        ran.append(what);
        openInCallback = visibleBoxes(window) > 0 || KUIKitWidePopup::isShowing();
    };
    // Left empty in the row without cancel. The dialog takes an empty function as a request for no
    // cancel button, as the check on kuiKitPopupCancel shows.
    std::function<void()> onCancel;
    if (withCancel) onCancel = [&]() { record(QStringLiteral("cancel")); };
    watch(KUIKitWidePopup::showSecondaryConfirmDialog(
              m_window.get(), [&]() { record(QStringLiteral("confirm")); },
              QStringLiteral("确定删除已选消息"), std::nullopt, onCancel),
          this);
    QWidget* shown = box(m_window.get());
    // The size is the same with and without the cancel button.
    QCOMPARE(shown->size(), QSize(350, 120));
    QVERIFY(!DropShadow::of(shown));
    QCOMPARE(m_window->findChild<QLabel*>(QStringLiteral("kuiKitConfirmText"))->text(),
             QStringLiteral("确定删除已选消息"));
    QVERIFY(m_window->findChild<QLabel*>(QStringLiteral("kuiKitConfirmMark")));
    QVERIFY(m_window->findChild<QPushButton*>(QStringLiteral("kuiKitPopupConfirm")));
    QCOMPARE(m_window->findChild<QPushButton*>(QStringLiteral("kuiKitPopupCancel")) != nullptr,
             withCancel);
    saveTestScreenshot(m_window.get(), QStringLiteral("confirm_dialog"));

    clickAt(m_window->findChild<QPushButton*>(press));
    // Comparing the whole list shows that the pressed button's callback ran exactly once and the
    // other did not run.
    QCOMPARE(ran,
             QStringList{press == QStringLiteral("kuiKitPopupConfirm") ? QStringLiteral("confirm")
                                                                       : QStringLiteral("cancel")});
    QVERIFY(!openInCallback);
}

void TestWidePopup::mediaSource_data() {
    QTest::addColumn<std::optional<QString>>("local");
    QTest::addColumn<std::optional<QString>>("url");
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("isLocal");
    QTest::addColumn<bool>("isVideo");
    const std::optional<QString> none;
    // The path ends in .mp4 while the whole string holds a later ".png" in its query. The kind
    // must come from the path, and the source must keep query and fragment unchanged, as a signed
    // address needs them.
    const QString mp4Query = QStringLiteral("https://cdn.example.com/v/clip.mp4?sign=abc.png#t=1");
    QTest::newRow("address with query")
        << none << std::optional<QString>(mp4Query) << mp4Query << false << true;
    QTest::newRow("capital extension is a video")
        << none << std::optional<QString>(QStringLiteral("https://h/x/CLIP.MP4"))
        << QStringLiteral("https://h/x/CLIP.MP4") << false << true;
    // An empty local path counts as not given, so the choice falls to the address and isLocal is
    // false.
    QTest::newRow("empty local path uses the address")
        << std::optional<QString>(QString())
        << std::optional<QString>(QStringLiteral("https://h/p/pic.png"))
        << QStringLiteral("https://h/p/pic.png") << false << false;
    // With both given, the local path decides the source and the kind, so the .png address is
    // ignored. The mixed case "Mov" shows that extensions are compared without regard to case.
    QTest::newRow("local path wins")
        << std::optional<QString>(QStringLiteral("/tmp/d/movie.Mov"))
        << std::optional<QString>(QStringLiteral("https://h/p/pic.png"))
        << QStringLiteral("/tmp/d/movie.Mov") << true << true;
    // The dot belongs to the directory "a.b" and the file name has none, so this has no extension
    // and counts as a picture.
    QTest::newRow("local picture") << std::optional<QString>(QStringLiteral("/tmp/a.b/photo"))
                                   << none << QStringLiteral("/tmp/a.b/photo") << true << false;
    // The reverse of the first row: ".mp4" occurs in the query alone, and the path "/img" has no
    // extension.
    QTest::newRow("query alone does not make a video")
        << none << std::optional<QString>(QStringLiteral("https://h/img?f=x.mp4"))
        << QStringLiteral("https://h/img?f=x.mp4") << false << false;
    QTest::newRow("other video kinds")
        << none << std::optional<QString>(QStringLiteral("https://h/a.wmv"))
        << QStringLiteral("https://h/a.wmv") << false << true;
}

void TestWidePopup::mediaSource() {
    QFETCH(std::optional<QString>, local);
    QFETCH(std::optional<QString>, url);
    QFETCH(QString, source);
    QFETCH(bool, isLocal);
    QFETCH(bool, isVideo);
    const KUIKitWidePopup::MediaSource media = KUIKitWidePopup::mediaSourceOf(local, url);
    QCOMPARE(media.source, source);
    QCOMPARE(media.isLocal, isLocal);
    QCOMPARE(media.isVideo, isVideo);
}

void TestWidePopup::mediaPictureDialog() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("photo.png"));
    // Larger than the dialog allows, so the picture has to be scaled down and the size check below
    // has something to measure.
    QImage picture(2000, 1000, QImage::Format_RGB32);
    picture.fill(QColor(30, 120, 200));
    QVERIFY(picture.save(path));

    int opened = 0;
    bool done = false;
    // Starts with a text so that the later comparison with nullopt proves that the completion
    // wrote it.
    std::optional<QString> error = QStringLiteral("unset");
    QCoro::connect(KUIKitWidePopup::showMedia(
                       m_window.get(), [&opened]() { ++opened; }, path,
                       QStringLiteral("https://h/ignored.png")),
                   this, [&](std::optional<QString> e) {
                       done = true;
                       error = e;
                   });
    // showMedia completes once the dialog is up, not when it is closed: the view is still there to
    // be found after this wait.
    QTRY_VERIFY(done);
    QCOMPARE(error, std::nullopt);
    // Outside the open flag.
    QVERIFY(!KUIKitWidePopup::isShowing());
    auto* view = m_window->findChild<MediaPictureView*>();
    QVERIFY(view && view->hasPicture());
    // At most 85 % of the width and 82 % of the height, without cropping.
    QCOMPARE(view->size(), QSize(1020, 510));
    saveTestScreenshot(m_window.get(), QStringLiteral("media_picture"));

    auto* link = m_window->findChild<QPushButton*>(QStringLiteral("kuiKitMediaOpenInNewWindow"));
    QCOMPARE(link->text(), QStringLiteral("在新窗口中打开"));
    clickAt(link);
    QCOMPARE(opened, 1);
    // Following the link calls the host and leaves the dialog open.
    QVERIFY(link->isVisibleTo(m_window.get()));

    QPointer<MediaPictureView> guard(view);
    clickAt(view);
    // A tap on the picture closes the dialog without calling the open callback, so the count stays
    // at 1.
    QCOMPARE(opened, 1);
    QTRY_VERIFY(guard.isNull());
}

void TestWidePopup::mediaVideoThatCannotOpenShowsNoDialog() {
    QTemporaryDir dir;
    // The extension makes showMedia treat the file as a video, while its content is plain text, so
    // the failure comes from opening it and not from choosing the kind.
    const QString path = dir.filePath(QStringLiteral("broken.mp4"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("this is no video");
    // Writes the buffered bytes to disk before the file is opened for playing.
    file.close();

    bool done = false;
    std::optional<QString> error;
    QCoro::connect(KUIKitWidePopup::showMedia(
                       m_window.get(), []() {}, path, std::nullopt),
                   this, [&](std::optional<QString> e) {
                       done = true;
                       error = e;
                   });
    // Opening a media file can take longer than the usual five second limit of QTRY_VERIFY, hence
    // the wider one.
    QTRY_VERIFY_WITH_TIMEOUT(done, 15000);
    QVERIFY(error.has_value());
    // The failure is reported through the error, and no route is left that would cover the window
    // with an empty dialog.
    QVERIFY(!m_window->findChild<KUIKitModalRoute*>());
}

void TestWidePopup::dragAreaPlacesAndReports() {
    int outside = 0;
    auto* child = new QLabel(QStringLiteral("child"));
    child->setFixedSize(120, 60);
    auto* area = new KUIKitDragArea(
        child, std::nullopt, [&outside]() { ++outside; }, std::nullopt, m_window.get());
    // Filling the window from its origin makes area and window coordinates the same, so the clicks
    // below can use the child's geometry directly.
    area->setGeometry(m_window->rect());
    area->show();
    // With no starting position given, the child is put at (0, 200).
    QCOMPARE(area->position(), QPoint(0, 200));
    QCOMPARE(child->geometry(), QRect(0, 200, 120, 60));
    // The child covers x 0 to 119 and y 200 to 259, so (60, 230) hits it and is not reported. The
    // next click, at x = 300, passes its right edge and is.
    clickWindowAt(m_window.get(), QPoint(60, 230));
    QCOMPARE(outside, 0);
    clickWindowAt(m_window.get(), QPoint(300, 230));
    QCOMPARE(outside, 1);
    // The child keeps its place whatever happens to the area.
    area->resize(300, 300);
    QCOMPARE(child->pos(), QPoint(0, 200));
}

void TestWidePopup::dragAreaKeepsPointerEventsFromBelow() {
    auto* below = new QPushButton(QStringLiteral("below"), m_window.get());
    // The button covers x 500 to 599 and y 500 to 539, so the click at (540, 520) would press it
    // if the area let the event through.
    below->setGeometry(500, 500, 100, 40);
    below->show();
    QSignalSpy clicks(below, &QPushButton::clicked);
    auto* area = new KUIKitDragArea(
        new QLabel(QStringLiteral("x")), QPoint(10, 10), []() {}, QColor::fromRgba(0x7F000000),
        m_window.get());
    area->setGeometry(m_window->rect());
    area->show();
    // Puts the area above the button in the stacking order, so that the click reaches the area
    // first. Its child, placed at (10, 10), is nowhere near the click.
    area->raise();
    clickWindowAt(m_window.get(), QPoint(540, 520));
    QCOMPARE(clicks.count(), 0);
}

// The test class has Q_OBJECT and is declared in a source file, so the moc output has to be
// included after it; without that include its meta-object code would be missing at link time.
LUMORA_TEST_MAIN(TestWidePopup)
#include "tst_wide_popup.moc"
