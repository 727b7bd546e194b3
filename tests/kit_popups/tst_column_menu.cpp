// The column menu and the one-line text editor (desktop card and phone sheet).

#include "data_services/service_locator.h"
#include "popup_test_window.h"
#include "test_main.h"
#include "ui/utils/kui_kit_screen_utils.h"
#include "ui/widgets/column_menu.h"
#include "ui/widgets/drag_widget.h"
#include "ui/widgets/kui_kit_wide_popup.h"
#include "ui/widgets/text_input_bottom_sheet.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <memory>

namespace {

// Exercises KUIKitColumnMenu and TextInputBottomSheet in a real shown window, by measuring
// widgets, sending mouse and key events and reading pixels from grabbed pictures. The window's
// width selects the form of the text editor: 1200 px gives the desktop card, 400 px the phone
// sheet. Menus are put into a floating layer by showMenu(), while the editor opens through its
// static function and is found again by object name. init() and cleanup() reset the state shared
// by the whole process. The solid red icon made here is dark enough in green and blue to count as
// ink.
QIcon squareIcon() {
    QPixmap pixmap(16, 16);
    pixmap.fill(QColor(200, 30, 30));
    return QIcon(pixmap);
}

// The first column of the row's picture that holds ink (a pixel far from white), or -1.
int firstInkColumn(QWidget* row) {
    const QImage image = row->grab().toImage();
    // Goes column by column from the left, so the first dark pixel met is also the leftmost one.
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            // One channel below 160 is enough: the red icon (200, 30, 30) counts through its green
            // and blue, while a light grey of 200 in each channel still passes as background.
            const QColor c = image.pixelColor(x, y);
            if (c.red() < 160 || c.green() < 160 || c.blue() < 160) return x;
        }
    }
    return -1;
}

// Shows `menu` in a floating layer of the window, the way its callers do.
KUIKitColumnMenu* showMenu(QWidget* window, KUIKitColumnMenu* menu) {
    KUIKitPopupOptions options;
    options.offset = QPoint(40, 40);
    options.isDarkBackground = false;
    options.borderRadius = 4;
    // The builder returns the menu the caller has made and ignores the close callback it is given,
    // so the rows have no access to it.
    KUIKitWidePopup::showPopupWindow([menu](const KUIKitWidePopup::ClosePopup&) { return menu; },
                                     window, options);
    // Lets the layout and show events run, since the tests read sizes and pixels right afterwards.
    QCoreApplication::processEvents();
    return menu;
}

}  // namespace

class TestColumnMenu : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void rowsShareTheWidestWidth();
    void labelStartsAtThePaddingWithoutIcon_data();
    void labelStartsAtThePaddingWithoutIcon();
    void widthLimit_data();
    void widthLimit();
    void tapRunsTheRowsCallback();

    void desktopCardOpensAtTheDefaultPoint();
    void desktopCardTapOutsideCloses();
    void desktopCardEnterSubmitsUnchanged();
    void desktopCardCancelAndSecondCall();
    void phoneSheetHasOnlyConfirm();

private:
    // Hosts the popup, card or sheet of the running test. It is a member so that cleanup() can
    // remove it after a failed check as well.
    std::unique_ptr<QWidget> m_window;
};

// The form factor is kept outside the test object, and the tests use windows of 400 and 1200 px in
// one run, so it has to be forgotten between them.
void TestColumnMenu::init() {
    KUIKitScreenUtils::resetForTests();
    setupServiceLocator();
}

// Popup and card go while their host window still exists, then the window, and the services last,
// after the widgets that may use them.
void TestColumnMenu::cleanup() {
    KUIKitWidePopup::closeWidePopup();
    // A test that stops halfway leaves its card open. As a call is ignored while a card is open,
    // the next test would otherwise get no card of its own.
    if (QWidget* card = TextInputBottomSheet::openCard()) delete card;
    m_window.reset();
    resetServiceLocator();
    KUIKitScreenUtils::resetForTests();
}

// A short label with an icon and a long one without: both rows take the width of the widest, so
// that they respond over the whole menu.
void TestColumnMenu::rowsShareTheWidestWidth() {
    m_window = makeTestWindow();
    auto* menu =
        showMenu(m_window.get(),
                 new KUIKitColumnMenu({{QStringLiteral("删除"), []() {}, squareIcon()},
                                       {QStringLiteral("发起群聊并邀请好友"), []() {}, {}}}));
    const QList<QWidget*> rows = menu->rows();
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0]->width(), rows[1]->width());
    // The shared width must also be enough for the long label, not merely equal in both rows.
    QVERIFY(rows[1]->width() >= rows[1]->sizeHint().width());
    QCOMPARE(static_cast<QAbstractButton*>(rows[0])->text(), QStringLiteral("删除"));
    saveTestScreenshot(menu, QStringLiteral("column_menu"));
}

// The expected ink column depends only on the padding. The padding is handed to the menu
// explicitly in all three cases, also where it is the default of 10.
void TestColumnMenu::labelStartsAtThePaddingWithoutIcon_data() {
    QTest::addColumn<bool>("withIcon");
    QTest::addColumn<int>("padding");
    QTest::newRow("no icon, default spacing") << false << 10;
    QTest::newRow("no icon, spacing 6") << false << 6;
    QTest::newRow("icon") << true << 10;
}

void TestColumnMenu::labelStartsAtThePaddingWithoutIcon() {
    QFETCH(bool, withIcon);
    QFETCH(int, padding);
    m_window = makeTestWindow();
    ColumnMenuItem item{QStringLiteral("删除"), []() {}, withIcon ? squareIcon() : QIcon()};
    auto* menu = showMenu(
        m_window.get(), new KUIKitColumnMenu({item}, QMargins(padding, padding, padding, padding)));
    QWidget* row = menu->rows().first();
    // Two pixels of tolerance allow for the empty edge of the first glyph: with padding 10 the ink
    // may start at 10, 11 or 12. A place kept free for a missing icon would push it to about 10 +
    // 16 + 6 = 32.
    const int ink = firstInkColumn(row);
    // The icon, or without one the label, starts at the row's left spacing: no gap before it.
    QVERIFY2(ink >= padding && ink <= padding + 2, qPrintable(QString::number(ink)));
    if (!withIcon) return;
    // A clear 6 px gap between the 16 px icon and the label.
    const QImage image = row->grab().toImage();
    // With padding 10 the icon covers the columns 10 to 25 and the gap 26 to 31. The column read
    // is 10 + 16 + 3 = 29, in the gap's middle, and must be white over the full height.
    for (int y = 0; y < image.height(); ++y) {
        QCOMPARE(image.pixelColor(padding + 16 + 3, y), QColor(Qt::white));
    }
}

// The smaller of two limits holds: 70 % of 400 is 280, below 350, while 70 % of 1200 would be 840
// and is cut to 350.
void TestColumnMenu::widthLimit_data() {
    QTest::addColumn<int>("windowWidth");
    QTest::addColumn<int>("limit");
    QTest::newRow("narrow window: 70 %") << 400 << 280;
    QTest::newRow("wide window: 350") << 1200 << 350;
}

void TestColumnMenu::widthLimit() {
    QFETCH(int, windowWidth);
    QFETCH(int, limit);
    m_window = makeTestWindow(windowWidth, 800);
    // Within 350 px each of the 60 characters would have less than 6 px, so the label is sure to
    // reach the limit.
    const QString longLabel(60, QChar(0x957F));  // far wider than any limit
    auto* menu = showMenu(m_window.get(), new KUIKitColumnMenu({{longLabel, []() {}, {}}}));
    QCOMPARE(menu->maximumCardWidth(), limit);
    QCOMPARE(menu->width(), limit);
}

void TestColumnMenu::tapRunsTheRowsCallback() {
    m_window = makeTestWindow();
    // The callbacks refer to this local list, while the menu lives on until cleanup(), so taps may
    // be sent only inside the test body.
    QStringList taps;
    auto* menu =
        showMenu(m_window.get(),
                 new KUIKitColumnMenu(
                     {{QStringLiteral("a"), [&taps]() { taps.append(QStringLiteral("a")); }, {}},
                      {QStringLiteral("b"), [&taps]() { taps.append(QStringLiteral("b")); }, {}}}));
    clickAt(menu->rows().at(1));
    QCOMPARE(taps, QStringList{QStringLiteral("b")});
    // The menu never closes itself.
    QVERIFY(KUIKitWidePopup::isShowing());
}

void TestColumnMenu::desktopCardOpensAtTheDefaultPoint() {
    m_window = makeTestWindow(1200, 800);
    // Checked first, because a window taken for a phone would open the sheet, and the lookups of
    // the card below would find nothing.
    QCOMPARE(KUIKitScreenUtils::getFormFactor(m_window.get()), DeviceType::Desktop);
    TextInputBottomSheet::showTextInputBottomSheet(
        m_window.get(), [](const QString&) {}, KUITheme::defaultTheme(),
        QStringLiteral("备注名不超过 96 字节"), QStringLiteral("修改备注名"), std::nullopt,
        QStringLiteral("老王"));
    auto* card = m_window->findChild<QWidget*>(QStringLiteral("textInputCard"));
    QVERIFY(card);
    // No position was passed, so the card must use its default. The point is mapped to the window,
    // because the card need not be the window's direct child.
    QCOMPARE(card->mapTo(m_window.get(), QPoint(0, 0)), QPoint(420, 300));
    QCOMPARE(card->width(), 350);
    auto* field = card->findChild<QLineEdit*>(QStringLiteral("textInputField"));
    QCOMPARE(field->text(), QStringLiteral("老王"));
    // Focus arrives through the event loop, so it is waited for rather than read once.
    QTRY_VERIFY(field->hasFocus());
    QCOMPARE(card->findChild<QLabel*>(QStringLiteral("textInputTitle"))->text(),
             QStringLiteral("修改备注名"));
    auto* cancel = card->findChild<QPushButton*>(QStringLiteral("textInputCancel"));
    auto* save = card->findChild<QPushButton*>(QStringLiteral("textInputSubmit"));
    QVERIFY(cancel && save);
    QCOMPARE(cancel->text(), QStringLiteral("取消"));
    QCOMPARE(save->text(), QStringLiteral("保存"));
    QCOMPARE(save->width(), 84);
    // The gap between the buttons: the left edge of the save button minus the right edge of the
    // cancel button.
    QCOMPARE(save->x() - (cancel->x() + cancel->width()), 20);
    // Separate from the popups' flag.
    QVERIFY(!KUIKitWidePopup::isShowing());
    saveTestScreenshot(m_window.get(), QStringLiteral("input_card"));
}

// The card opens at (100, 100) and is 350 px wide. The click at (120, 110) falls inside and must
// leave it open, the one at (1000, 700) falls outside and closes it without submitting.
void TestColumnMenu::desktopCardTapOutsideCloses() {
    m_window = makeTestWindow(1200, 800);
    int submitted = 0;
    TextInputBottomSheet::showTextInputBottomSheet(
        m_window.get(), [&submitted](const QString&) { ++submitted; }, KUITheme{}, QString(),
        QStringLiteral("修改备注名"), QPoint(100, 100));
    auto* card = m_window->findChild<QWidget*>(QStringLiteral("textInputCard"));
    QCOMPARE(card->mapTo(m_window.get(), QPoint(0, 0)), QPoint(100, 100));
    clickWindowAt(m_window.get(), QPoint(120, 110));
    QVERIFY(TextInputBottomSheet::openCard());
    clickWindowAt(m_window.get(), QPoint(1000, 700));
    QVERIFY(!TextInputBottomSheet::openCard());
    QCOMPARE(submitted, 0);
}

// The blanks around "bob" must reach the callback: the editor hands over the text as typed, and
// trimming is left to the caller.
void TestColumnMenu::desktopCardEnterSubmitsUnchanged() {
    m_window = makeTestWindow(1200, 800);
    QStringList submitted;
    TextInputBottomSheet::showTextInputBottomSheet(
        m_window.get(), [&submitted](const QString& text) { submitted.append(text); }, KUITheme{},
        QString(), QStringLiteral("修改备注名"));
    auto* field = m_window->findChild<QLineEdit*>(QStringLiteral("textInputField"));
    QCOMPARE(field->text(), QString());
    QTest::keyClicks(field, QStringLiteral("  bob "));
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(submitted, QStringList{QStringLiteral("  bob ")});
    QVERIFY(!TextInputBottomSheet::openCard());
}

void TestColumnMenu::desktopCardCancelAndSecondCall() {
    m_window = makeTestWindow(1200, 800);
    QStringList submitted;
    TextInputBottomSheet::showTextInputBottomSheet(
        m_window.get(),
        [&submitted](const QString& t) { submitted.append(QStringLiteral("1:") + t); }, KUITheme{},
        QString(), QStringLiteral("first"));
    // Turns null once the widget is really deleted, which openCard() cannot tell: that only says
    // whether a card counts as open.
    QPointer<QWidget> first = TextInputBottomSheet::openCard();
    // A second call while the card is open is ignored: the open card keeps its callback.
    TextInputBottomSheet::showTextInputBottomSheet(
        m_window.get(),
        [&submitted](const QString& t) { submitted.append(QStringLiteral("2:") + t); }, KUITheme{},
        QString(), QStringLiteral("second"));
    QCOMPARE(TextInputBottomSheet::openCard(), first.data());
    QCOMPARE(m_window->findChildren<QWidget*>(QStringLiteral("textInputCard")).size(), 1);
    // Nothing was typed, so the callback gets an empty text. The entry "1:" proves that the first
    // callback ran, "2:" would mean that the second call had replaced it.
    clickAt(m_window->findChild<QPushButton*>(QStringLiteral("textInputSubmit")));
    QCOMPARE(submitted, QStringList{QStringLiteral("1:")});
    QTRY_VERIFY(first.isNull());

    // Calls are ignored only while a card is open: after the first one has closed, a new card must
    // appear. Cancelling it adds no entry, so the count stays at 1.
    TextInputBottomSheet::showTextInputBottomSheet(
        m_window.get(),
        [&submitted](const QString& t) { submitted.append(QStringLiteral("3:") + t); }, KUITheme{},
        QString(), QStringLiteral("third"));
    clickAt(m_window->findChild<QPushButton*>(QStringLiteral("textInputCancel")));
    QVERIFY(!TextInputBottomSheet::openCard());
    QCOMPARE(submitted.size(), 1);
}

// The narrow window gets a sheet across its full width with a single button. Text and confirmation
// take the same way to the callback as on the card.
void TestColumnMenu::phoneSheetHasOnlyConfirm() {
    m_window = makeTestWindow(400, 800);
    QCOMPARE(KUIKitScreenUtils::getFormFactor(m_window.get()), DeviceType::Mobile);
    QStringList submitted;
    TextInputBottomSheet::showTextInputBottomSheet(
        m_window.get(), [&submitted](const QString& t) { submitted.append(t); }, KUITheme{},
        QStringLiteral("tips"), QStringLiteral("修改备注名"));
    auto* sheet = m_window->findChild<QWidget*>(QStringLiteral("textInputSheet"));
    QVERIFY(sheet);
    QCOMPARE(sheet->width(), 400);
    // The point just below the sheet has the window's y of 800, so the sheet stands on the bottom
    // edge.
    QCOMPARE(sheet->mapTo(m_window.get(), QPoint(0, sheet->height())).y(), 800);
    QVERIFY(!sheet->findChild<QPushButton*>(QStringLiteral("textInputCancel")));
    auto* confirm = sheet->findChild<QPushButton*>(QStringLiteral("textInputSubmit"));
    QCOMPARE(confirm->text(), QStringLiteral("确定"));
    auto* field = sheet->findChild<QLineEdit*>(QStringLiteral("textInputField"));
    QCOMPARE(field->text(), QString());
    QTRY_VERIFY(field->hasFocus());
    saveTestScreenshot(m_window.get(), QStringLiteral("input_sheet_phone"));
    QTest::keyClicks(field, QStringLiteral("x"));
    clickAt(confirm);
    QCOMPARE(submitted, QStringList{QStringLiteral("x")});
    // The sheet may outlive the click for a moment, so its removal is waited for.
    QTRY_VERIFY(!m_window->findChild<QWidget*>(QStringLiteral("textInputSheet")));
}

// Supplies main(). The moc file below belongs to the test class, which is declared in this source
// file.
LUMORA_TEST_MAIN(TestColumnMenu)
#include "tst_column_menu.moc"
