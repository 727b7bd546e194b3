// The plain views of the search screens, on both form factors: the search field, result rows,
// folders, the show-all row and the category selector.

#include "data_services/service_locator.h"
#include "test_main.h"
#include "test_screenshot.h"
#include "theme/kui_theme.h"
#include "ui/utils/kui_kit_screen_utils.h"
#include "ui/views/KIMUIKitSearch/kim_uikit_search_item_wide.h"
#include "ui/views/KIMUIKitSearch/kim_uikit_search_result_delegate.h"
#include "ui/views/KIMUIKitSearch/kim_uikit_search_result_model.h"
#include "ui/views/KIMUIKitSearch/kim_uikit_search_result_view.h"
#include "ui/views/KIMUIKitSearch/pureUI/kim_uikit_search_folder.h"
#include "ui/views/KIMUIKitSearch/pureUI/kim_uikit_search_indicator.h"
#include "ui/views/KIMUIKitSearch/pureUI/kim_uikit_search_input.h"
#include "ui/views/KIMUIKitSearch/pureUI/kim_uikit_search_item.h"
#include "ui/views/KIMUIKitSearch/pureUI/kim_uikit_search_show_all.h"
#include "ui/views/KIMUIKitSearch/pureUI/kim_uikit_search_tap_row.h"
#include "ui/widgets/list_avatar_painter.h"

#include <QAbstractItemModelTester>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Every row has a second line, so it starts at the two-line height; changedRowIsLaidOutAgain drops
// that line from one row to make it shrink. The key tells one row from another.
KIMUIKitSearchRow itemRow(const QString& key, const QString& title) {
    KIMUIKitSearchRow row;
    row.key = key;
    row.item.lineOne = title;
    row.item.lineTwo = QStringLiteral("second line");
    row.onClick = []() {};
    return row;
}

// Differs from itemRow in its kind and its fixed key, and sets `text` instead of the item lines.
KIMUIKitSearchRow moreRow() {
    KIMUIKitSearchRow row;
    row.kind = KIMUIKitSearchRow::Kind::showAll;
    row.key = QStringLiteral("more");
    row.text = QStringLiteral("更多聊天记录");
    row.onClick = []() {};
    return row;
}

// Keys run from m0 to m(count-1), and the same index gives the same texts in every call, so a
// longer page begins with exactly the rows of a shorter one. page(30, true) has 31 rows, m0 to m29
// and the show-all row; page(45, false) has m0 to m44.
QList<KIMUIKitSearchRow> page(int count, bool withMore) {
    QList<KIMUIKitSearchRow> rows;
    for (int i = 0; i < count; ++i) {
        rows << itemRow(QStringLiteral("m%1").arg(i), QStringLiteral("title %1").arg(i));
    }
    if (withMore) rows << moreRow();
    return rows;
}

// The form factor that comes back is dropped: the call matters for the state it leaves in
// KUIKitScreenUtils, which the views read afterwards. The reset goes first so that a choice made
// earlier does not stand. Call this before building a view.
void useFormFactor(bool desktop) {
    KUIKitScreenUtils::resetForTests();
    KUIKitScreenUtils::getFormFactorForWindowSize(desktop ? QSizeF(1280, 800) : QSizeF(400, 800));
}

// The three tappable search rows, each on its own form: the phone result row, the desktop one and
// the show-all row (desktop).
enum class TapRowKind { phoneItem, wideItem, showAll };

// The form factor is set before the row is constructed, because a KIMUIKitSearchItem built on the
// desktop carries a wide item inside, while on the phone it is the tappable row itself. The new
// row belongs to `page`, its Qt parent. `onClick` is moved in just one case, so it is never used
// twice.
KIMUIKitSearchTapRow* makeTapRow(TapRowKind kind, std::function<void()> onClick, QWidget* page) {
    const KIMUIKitSearchItemData data{QString(), QStringLiteral("Alice")};
    switch (kind) {
        case TapRowKind::phoneItem:
            useFormFactor(false);
            return new KIMUIKitSearchItem(data, std::move(onClick), page);
        case TapRowKind::wideItem:
            useFormFactor(true);
            return new KIMUIKitSearchWideItem(data, std::move(onClick), page);
        case TapRowKind::showAll:
            useFormFactor(true);
            return new KIMUIKitSearchShowALl(std::move(onClick), QStringLiteral("更多"), page);
    }
    // Reached only for a value outside the enum; each named kind returns from the switch.
    return nullptr;
}

// One such row at the top of a shown page.
struct TapRowPage {
    QWidget page;
    // Not owned here: the row is a child of `page` and goes when the page does.
    KIMUIKitSearchTapRow* row;

    // Without margins the row spans the full 360 pixels, and the stretch below takes the spare
    // height. That leaves page under the row, so a drag can end outside the row yet still on the
    // page.
    TapRowPage(TapRowKind kind, std::function<void()> onClick) {
        auto* column = new QVBoxLayout(&page);
        column->setContentsMargins(0, 0, 0, 0);
        row = makeTapRow(kind, std::move(onClick), &page);
        column->addWidget(row);
        column->addStretch();
        page.resize(360, 200);
        page.show();
    }
    // Waits for the window to be exposed and gives false on a timeout; the tests check it before
    // sending mouse events or grabbing pixels.
    bool exposed() { return QTest::qWaitForWindowExposed(&page); }
    // In the row's own coordinates, as QTest expects for events sent to the row. Only the height
    // is halved: x stays 40, so a row 60 high gives (40, 30).
    QPoint middle() const { return {40, row->height() / 2}; }
};

}  // namespace

// Lets the enum travel through QTest's data columns, which store values by meta type. It stands
// after the unnamed namespace because the macro specialises a Qt template and has to be used at
// global scope.
Q_DECLARE_METATYPE(TapRowKind)

class SearchViewsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls init() and cleanup() around every test function and again for every data row,
    // so each run begins with fresh services.
    void init() { setupServiceLocator(); }
    void cleanup() {
        resetServiceLocator();
        // The form factor is static state that outlives the views, so it is dropped here;
        // otherwise the next test would start with this one's.
        KUIKitScreenUtils::resetForTests();
    }

    // Shared table rather than the data of a single test. Qt Test does not run slots ending in
    // _data as tests, and it pairs a table with a test by name alone, hence the one-line
    // forwarders below, each of which makes its test run once per form factor.
    void formFactors_data();
    void blanksOnlyReportEmptyAndHideClear_data() { formFactors_data(); }
    void blanksOnlyReportEmptyAndHideClear();
    void clearButtonEmptiesOnce_data() { formFactors_data(); }
    void clearButtonEmptiesOnce();
    void firstTextDecidesTheFlagUntrimmed();
    void cancelClosesThePageOnThePhone_data() { formFactors_data(); }
    void cancelClosesThePageOnThePhone();
    void callersFieldIsUsedAndKept();
    void fieldLooks_data() { formFactors_data(); }
    void fieldLooks();

    void rowWithoutLineTwoIsOneLineHigh_data() { formFactors_data(); }
    void rowWithoutLineTwoIsOneLineHigh();
    void rowWithoutRightText_data() { formFactors_data(); }
    void rowWithoutRightText();
    void desktopRowIsTheWideVariant();
    void rowDrawsThePlaceholderOfItsKind_data();
    void rowDrawsThePlaceholderOfItsKind();
    void rowTapCallsBack_data() { formFactors_data(); }
    void rowTapCallsBack();

    void folderHoldsItsChildren();
    void showAllTapCallsBack();
    void tapNeedsALeftPressAndAReleaseInside_data();
    void tapNeedsALeftPressAndAReleaseInside();
    void pressShadeOfEachRow_data();
    void pressShadeOfEachRow();

    void aFurtherPageIsInsertedNotReset();
    void changedRowIsLaidOutAgain();

    void selectorTogglesInTapOrder();
    void selectorBadgesFollowTheList();
};

void SearchViewsTest::formFactors_data() {
    // The column's name and type must match the QFETCH(bool, desktop) in the tests that use this
    // table.
    QTest::addColumn<bool>("desktop");
    QTest::newRow("desktop") << true;
    QTest::newRow("phone") << false;
}

// The callback receives the trimmed text, and both the clear button and isEmpty() go by that
// trimmed text once the user types.
void SearchViewsTest::blanksOnlyReportEmptyAndHideClear() {
    QFETCH(bool, desktop);
    useFormFactor(desktop);
    QStringList changes;
    KIMUIKitSearchInput input([&changes](const QString& text) { changes << text; });
    input.resize(400, 60);
    // Shown before the checks because isVisible() is false for any child of a hidden window;
    // without this, a hidden clear button would prove nothing.
    input.show();
    auto* clear = input.findChild<QToolButton*>(QStringLiteral("searchClearButton"));
    QVERIFY(clear);
    QVERIFY(!clear->isVisible());
    QLineEdit* field = input.textEditingController();
    QTest::keyClicks(field, QStringLiteral("  "));
    // One report per key, even when the trimmed text stays the same: one blank and two blanks both
    // arrive as an empty string.
    QCOMPARE(changes, QStringList({QString(), QString()}));
    QVERIFY(!clear->isVisible());
    QVERIFY(input.isEmpty());
    QTest::keyClicks(field, QStringLiteral("a "));
    // mid(2) skips the two reports for the blanks. The field now holds two blanks, "a" and, after
    // the second key, a trailing blank; both states trim to "a".
    QCOMPARE(changes.mid(2), QStringList({QStringLiteral("a"), QStringLiteral("a")}));
    QVERIFY(clear->isVisible());
}

void SearchViewsTest::clearButtonEmptiesOnce() {
    QFETCH(bool, desktop);
    useFormFactor(desktop);
    QStringList changes;
    KIMUIKitSearchInput input([&changes](const QString& text) { changes << text; });
    input.resize(400, 60);
    input.show();
    QTest::keyClicks(input.textEditingController(), QStringLiteral("kiwi"));
    // Typing "kiwi" made four reports, one per key. They are dropped so that the comparison after
    // the click sees only what the clear button causes.
    changes.clear();
    auto* clear = input.findChild<QToolButton*>(QStringLiteral("searchClearButton"));
    QVERIFY(clear->isVisible());
    QTest::mouseClick(clear, Qt::LeftButton);
    // Exactly one report: emptying the field and telling the caller must not each produce one.
    QCOMPARE(changes, QStringList{QString()});
    QCOMPARE(input.textEditingController()->text(), QString());
    QVERIFY(!clear->isVisible());
    QVERIFY(input.isEmpty());
}

// The counterpart of blanksOnlyReportEmptyAndHideClear: the same two blanks count as text when
// they come from initValue, and as nothing when typed.
void SearchViewsTest::firstTextDecidesTheFlagUntrimmed() {
    useFormFactor(true);
    KIMUIKitSearchInput::Options options;
    options.initValue = QStringLiteral("  ");
    KIMUIKitSearchInput input([](const QString&) {}, options);
    input.show();
    QCOMPARE(input.textEditingController()->text(), QStringLiteral("  "));
    // Blanks are a text at the start: the clear button shows.
    QVERIFY(!input.isEmpty());
    QVERIFY(input.findChild<QToolButton*>(QStringLiteral("searchClearButton"))->isVisible());
}

void SearchViewsTest::cancelClosesThePageOnThePhone() {
    QFETCH(bool, desktop);
    useFormFactor(desktop);
    KIMUIKitSearchInput input([](const QString&) {});
    input.resize(400, 60);
    input.show();
    // The input only asks to be closed, through this signal; leaving the page is up to whoever
    // listens.
    QSignalSpy pop(&input, &KIMUIKitSearchInput::popRequested);
    auto* cancel = input.findChild<QLabel*>(QStringLiteral("searchCancel"));
    // The desktop has no cancel label at all, not merely a hidden one, so the test ends here for
    // that row.
    if (desktop) {
        QVERIFY(!cancel);
        return;
    }
    QVERIFY(cancel);
    QCOMPARE(cancel->text(), QStringLiteral("取消"));
    QTest::mouseClick(cancel, Qt::LeftButton);
    QCOMPARE(pop.count(), 1);
}

void SearchViewsTest::callersFieldIsUsedAndKept() {
    useFormFactor(true);
    // Declared outside the block so that it outlives the input, and on the stack, so the input
    // must neither own nor delete it. The last check reads it after the input is destroyed.
    QLineEdit field;
    QStringList changes;
    {
        KIMUIKitSearchInput::Options options;
        options.controller = &field;
        options.initValue = QStringLiteral("abc");
        KIMUIKitSearchInput input([&changes](const QString& text) { changes << text; }, options);
        input.show();
        // Compared by address: the input works on this very field and does not copy its text into
        // one of its own.
        QCOMPARE(input.textEditingController(), &field);
        QCOMPARE(field.text(), QStringLiteral("abc"));
        QCOMPARE(field.placeholderText(), QStringLiteral("搜索"));
        // Setting a text leaves the cursor of a QLineEdit at its end, so Backspace turns "abc"
        // into "ab".
        QTest::keyClick(&field, Qt::Key_Backspace);
        // A single entry also shows that placing initValue in the field was not reported as a
        // change.
        QCOMPARE(changes, QStringList{QStringLiteral("ab")});
    }
    // The band is gone, the caller's field is not.
    QCOMPARE(field.text(), QStringLiteral("ab"));
}

void SearchViewsTest::fieldLooks() {
    QFETCH(bool, desktop);
    useFormFactor(desktop);
    KUITheme theme = KUITheme::defaultTheme();
    KIMUIKitSearchInput::Options options;
    options.prefixIcon = QStringLiteral(":/images/search/search.svg");
    KIMUIKitSearchInput input([](const QString&) {}, options);
    input.resize(desktop ? 360 : 400, 60);
    input.show();
    auto* fill = input.findChild<QWidget*>(QStringLiteral("searchFieldFill"));
    QVERIFY(fill);
    QCOMPARE(fill->height(), desktop ? 30 : 36);
    QVERIFY(input.findChild<QLabel*>(QStringLiteral("searchPrefixIcon")));
    QLineEdit* field = input.textEditingController();
    QCOMPARE(field->palette().color(QPalette::PlaceholderText),
             theme.weakTextColor.value_or(QColor(0xFF979797)));
    // The pixel checks below use widget coordinates on this picture, which fits as long as the
    // device pixel ratio is 1.
    const QImage picture = input.grab().toImage();
    // The picture is written only when testScreenshotPath gives a path; the colour checks run
    // either way.
    if (const QString path = testScreenshotPath(
            QStringLiteral("search/search_input_%1")
                .arg(desktop ? QStringLiteral("desktop") : QStringLiteral("phone")));
        !path.isEmpty()) {
        QVERIFY(picture.save(path));
    }
    if (desktop) {
        // The band in the wide background, the field in the input fill.
        const QColor band = theme.wideBackgroundColor.value_or(QColor(0xFFF5F5F5));
        // The corner lies outside the fill, which is only 30 of the band's 60 pixels high, so the
        // band's own colour shows there.
        QCOMPARE(picture.pixelColor(2, 2), band);
        // The fallback goes in steps: the theme's input fill, then its weak background, then a
        // fixed grey.
        const QColor fillColor =
            theme.inputFillColor.value_or(theme.weakBackgroundColor.value_or(QColor(0xFFEDEDED)));
        // A point 40 pixels in from the right edge at half height, away from the prefix icon and
        // the placeholder. It is mapped to the input because the picture was taken of the input,
        // not of the fill.
        const QPoint inside = fill->mapTo(&input, QPoint(fill->width() - 40, fill->height() / 2));
        // The default input fill is see-through on purpose: the band shows.
        QCOMPARE(picture.pixelColor(inside), fillColor.alpha() == 0 ? band : fillColor);
    } else {
        const QPoint inside = fill->mapTo(&input, QPoint(fill->width() - 40, fill->height() / 2));
        QCOMPARE(picture.pixelColor(inside), QColor(Qt::white));
    }
}

void SearchViewsTest::rowWithoutLineTwoIsOneLineHigh() {
    QFETCH(bool, desktop);
    useFormFactor(desktop);
    const QFont font;
    KIMUIKitSearchItemData two{QString(), QStringLiteral("Alice"), std::nullopt,
                               QStringLiteral("昵称:Alice")};
    KIMUIKitSearchItemData one{QString(), QStringLiteral("Alice"), std::nullopt, std::nullopt};
    // Both layout functions are static and take width and font, so the geometry can be checked
    // without creating or showing a row.
    const auto layoutOf = [&](const KIMUIKitSearchItemData& data) {
        return desktop ? KIMUIKitSearchWideItem::layout(data, 400, font)
                       : KIMUIKitSearchItem::layout(data, 400, font);
    };
    const KIMUIKitSearchItemLayout withTwo = layoutOf(two);
    const KIMUIKitSearchItemLayout withOne = layoutOf(one);
    // A missing second line is expressed as a null rectangle, not as an empty one further down,
    // and the row's height shrinks with it.
    QVERIFY(withOne.lineTwo.isNull());
    QVERIFY(!withTwo.lineTwo.isNull());
    QVERIFY(withOne.height < withTwo.height);
    QCOMPARE(withOne.avatar.width(), desktop ? 30 : 40);
    QCOMPARE(withTwo.titleFont.pixelSize(), desktop ? 14 : 18);
    // These sizes lead to the line heights checked next: 12 × 1.5 = 18 on the desktop and 14 × 1.5
    // = 21 on the phone.
    QCOMPARE(withTwo.lineTwoFont.pixelSize(), desktop ? 12 : 14);
    // Line height 1.5 for the second line.
    QCOMPARE(withTwo.lineTwo.height(), desktop ? 18 : 21);
}

void SearchViewsTest::rowWithoutRightText() {
    QFETCH(bool, desktop);
    useFormFactor(desktop);
    const QFont font;
    KIMUIKitSearchItemData plain{QString(), QStringLiteral("Alice"), std::nullopt, std::nullopt};
    KIMUIKitSearchItemData timed{QString(), QStringLiteral("Alice"), QStringLiteral("12:30"),
                                 std::nullopt};
    const auto layoutOf = [&](const KIMUIKitSearchItemData& data) {
        return desktop ? KIMUIKitSearchWideItem::layout(data, 400, font)
                       : KIMUIKitSearchItem::layout(data, 400, font);
    };
    const KIMUIKitSearchItemLayout a = layoutOf(plain);
    const KIMUIKitSearchItemLayout b = layoutOf(timed);
    QVERIFY(a.right.isNull());
    // Without a right text both the rectangle and the string stay empty, which leaves the title
    // the room that the last check measures.
    QVERIFY(a.rightText.isEmpty());
    QCOMPARE(b.rightText, QStringLiteral("12:30"));
    QCOMPARE(b.rightFont.pixelSize(), desktop ? 10 : 12);
    // At the far right of the title line; the title gives way.
    QCOMPARE(b.right.right(), 400 - (desktop ? 12 : 16) - 1);
    QVERIFY(b.title.right() < b.right.left());
    QVERIFY(a.title.width() > b.title.width());
}

void SearchViewsTest::desktopRowIsTheWideVariant() {
    useFormFactor(true);
    KIMUIKitSearchItem item({QString(), QStringLiteral("Alice"), std::nullopt, std::nullopt}, {});
    // On the desktop the item is a shell around a wide row, which is built along with it; on the
    // phone wideItem() is null and the item draws and takes taps itself.
    QVERIFY(qobject_cast<KIMUIKitSearchWideItem*>(item.wideItem()));
    KUIKitScreenUtils::resetForTests();
    useFormFactor(false);
    KIMUIKitSearchItem phone({QString(), QStringLiteral("Alice"), std::nullopt, std::nullopt}, {});
    QVERIFY(!phone.wideItem());
}

void SearchViewsTest::rowDrawsThePlaceholderOfItsKind_data() {
    QTest::addColumn<bool>("desktop");
    QTest::addColumn<int>("type");
    QTest::newRow("phone, person") << false << 1;
    QTest::newRow("phone, group") << false << 2;
    QTest::newRow("desktop, person") << true << 1;
    QTest::newRow("desktop, group") << true << 2;
}

// Without a picture a row's avatar is the placeholder of its kind, as the avatar painter draws it.
void SearchViewsTest::rowDrawsThePlaceholderOfItsKind() {
    QFETCH(bool, desktop);
    QFETCH(int, type);
    // The empty first field means no picture, which is what makes the painter fall back to a
    // placeholder.
    KIMUIKitSearchItemData data{QString(), QStringLiteral("读书会"), std::nullopt, std::nullopt};
    data.avatarType = type;
    const KUITheme theme = KUITheme::defaultTheme();
    const QFont font;
    const int width = 360;
    const KIMUIKitSearchItemLayout layout = desktop
                                                ? KIMUIKitSearchWideItem::layout(data, width, font)
                                                : KIMUIKitSearchItem::layout(data, width, font);
    // The same painter object draws the row's avatar and the reference image, so the two can
    // differ only in how the row calls it.
    ListAvatarPainter avatars;
    QImage row(width, layout.height, QImage::Format_ARGB32_Premultiplied);
    // The reference image is filled with white too; the smoothed edges blend with what lies
    // beneath, so different backgrounds would break the exact comparison.
    row.fill(Qt::white);
    {
        // The painter lives in its own block so that it has finished with the image before the
        // avatar is copied out.
        QPainter painter(&row);
        if (desktop) {
            KIMUIKitSearchWideItem::paint(painter, row.rect(), data, layout, theme, avatars, false,
                                          false);
        } else {
            KIMUIKitSearchItem::paint(painter, row.rect(), data, layout, theme, avatars, false);
        }
    }
    // Draws the avatar alone at the origin, at the size the layout gave it, so it lines up pixel
    // for pixel with the piece cut from the row.
    const auto placeholder = [&](int kind) {
        QImage image(layout.avatar.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        avatars.paint(painter, QRectF(QPointF(0, 0), QSizeF(layout.avatar.size())), QString(), kind,
                      std::nullopt, theme);
        return image;
    };
    const QImage drawn = row.copy(layout.avatar);
    QCOMPARE(drawn, placeholder(type));
    // The other kind has to look different; if both placeholders were alike, the comparison above
    // would pass even for a row that ignored its type.
    QVERIFY(drawn != placeholder(type == 1 ? 2 : 1));
}

void SearchViewsTest::rowTapCallsBack() {
    QFETCH(bool, desktop);
    useFormFactor(desktop);
    int taps = 0;
    QWidget page;
    auto* column = new QVBoxLayout(&page);
    auto* item = new KIMUIKitSearchItem(
        {QString(), QStringLiteral("Alice"), QStringLiteral("昨天 12:30"),
         QStringLiteral("3条相关聊天记录")},
        [&taps]() { ++taps; }, &page);
    column->addWidget(item);
    column->addStretch();
    page.resize(desktop ? 360 : 400, 200);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    // QTest delivers the event straight to the widget it is given, with no search for the child
    // under the point, so on the desktop the inner wide row has to be named.
    QWidget* target = desktop ? item->wideItem() : item;
    QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(100, 10));
    QCOMPARE(taps, 1);
    QVERIFY(saveTestScreenshot(
        &page, QStringLiteral("search/search_item_%1")
                   .arg(desktop ? QStringLiteral("desktop") : QStringLiteral("phone"))));
}

void SearchViewsTest::folderHoldsItsChildren() {
    useFormFactor(true);
    // Created without a parent: the folder takes both labels in as descendants, so Qt deletes them
    // with it and the test must not.
    auto* a = new QLabel(QStringLiteral("a"));
    auto* b = new QLabel(QStringLiteral("b"));
    KIMUIKitSearchFolder folder(QStringLiteral("联系人"), {a, b});
    folder.resize(360, 200);
    folder.show();
    auto* header = folder.findChild<QLabel*>(QStringLiteral("searchFolderName"));
    QVERIFY(header);
    QCOMPARE(header->text(), QStringLiteral("联系人"));
    QCOMPARE(header->font().pixelSize(), 14);
    QVERIFY(folder.isAncestorOf(a));
    QVERIFY(folder.isAncestorOf(b));
    // Mapped to the folder first, since a position is relative to the direct parent and the labels
    // may sit in nested widgets.
    QVERIFY(a->mapTo(&folder, QPoint()).y() > header->mapTo(&folder, QPoint()).y());
    QCOMPARE(folder.layout()->contentsMargins().bottom(), 16);
}

void SearchViewsTest::showAllTapCallsBack() {
    useFormFactor(true);
    int taps = 0;
    KIMUIKitSearchShowALl more([&taps]() { ++taps; }, QStringLiteral("更多聊天记录"));
    // No layout sizes this row, so its own size hint supplies the height.
    more.resize(360, more.sizeHint().height());
    more.show();
    // With no position given, QTest clicks the centre of the widget.
    QTest::mouseClick(&more, Qt::LeftButton);
    QCOMPARE(taps, 1);
    QCOMPARE(more.text(), QStringLiteral("更多聊天记录"));
}

void SearchViewsTest::tapNeedsALeftPressAndAReleaseInside_data() {
    QTest::addColumn<TapRowKind>("kind");
    QTest::addColumn<QString>("gesture");
    QTest::addColumn<int>("taps");
    const QList<std::pair<const char*, TapRowKind>> kinds{{"phone row", TapRowKind::phoneItem},
                                                          {"desktop row", TapRowKind::wideItem},
                                                          {"show all", TapRowKind::showAll}};
    // Three kinds by four gestures make twelve rows, named for example "phone row, click". Only
    // the plain left click expects a tap.
    for (const auto& [name, kind] : kinds) {
        QTest::addRow("%s, click", name) << kind << "click" << 1;
        QTest::addRow("%s, dragged off", name) << kind << "dragged off" << 0;
        QTest::addRow("%s, right button", name) << kind << "right" << 0;
        QTest::addRow("%s, release alone", name) << kind << "release alone" << 0;
    }
}

void SearchViewsTest::tapNeedsALeftPressAndAReleaseInside() {
    QFETCH(TapRowKind, kind);
    QFETCH(QString, gesture);
    QFETCH(int, taps);
    int tapped = 0;
    // `tapped` is declared before the page, so the callback's reference stays valid for as long as
    // the row exists.
    TapRowPage shown(kind, [&tapped]() { ++tapped; });
    QVERIFY(shown.exposed());
    KIMUIKitSearchTapRow* row = shown.row;
    const QPoint inside = shown.middle();
    if (gesture == QLatin1String("click")) {
        QTest::mouseClick(row, Qt::LeftButton, {}, inside);
    } else if (gesture == QLatin1String("dragged off")) {
        QTest::mousePress(row, Qt::LeftButton, {}, inside);
        // Confirms that the press took hold; otherwise the check for no shade at the end would
        // hold even for a row that never noticed the button.
        QVERIFY(row->isPressed());
        // The release still goes to the row, as it would for a widget holding the mouse, but at a
        // point 30 pixels below its bottom edge.
        QTest::mouseRelease(row, Qt::LeftButton, {}, QPoint(40, row->height() + 30));
    } else if (gesture == QLatin1String("right")) {
        QTest::mouseClick(row, Qt::RightButton, {}, inside);
    } else {
        // A release with no press before it, as when the button went down somewhere else, must not
        // count as a tap.
        QTest::mouseRelease(row, Qt::LeftButton, {}, inside);
    }
    QCOMPARE(tapped, taps);
    // Whatever the gesture, the press shade is gone once the button is up.
    QVERIFY(!row->isPressed());
}

void SearchViewsTest::pressShadeOfEachRow_data() {
    QTest::addColumn<TapRowKind>("kind");
    QTest::addColumn<int>("alpha");
    // The value is the alpha of a black shade out of 255: 0x14 is 20, and the desktop row's 0x1A
    // is 26.
    QTest::newRow("phone row") << TapRowKind::phoneItem << 0x14;
    QTest::newRow("desktop row: a deeper shade") << TapRowKind::wideItem << 0x1A;
    QTest::newRow("show all") << TapRowKind::showAll << 0x14;
}

void SearchViewsTest::pressShadeOfEachRow() {
    QFETCH(TapRowKind, kind);
    QFETCH(int, alpha);
    TapRowPage shown(kind, []() {});
    QVERIFY(shown.exposed());
    KIMUIKitSearchTapRow* row = shown.row;
    // A point of bare surface: right of the texts, above the divider.
    const QPoint bare(row->width() / 2 + 60, 2);
    // The row is read at rest, pressed and released at the same point, so the expected shade
    // follows from the surface actually drawn and not from an assumed colour.
    const QColor surface = row->grab().toImage().pixelColor(bare);
    QTest::mousePress(row, Qt::LeftButton, {}, shown.middle());
    const QColor pressed = row->grab().toImage().pixelColor(bare);
    QTest::mouseRelease(row, Qt::LeftButton, {}, shown.middle());
    const QColor released = row->grab().toImage().pixelColor(bare);
    // Black laid over the surface leaves (255 - alpha) / 255 of each channel. A white surface of
    // 255 becomes 235 at alpha 20 and 229 at alpha 26.
    const int expected = qRound(surface.red() * (255 - alpha) / 255.0);
    // One step of tolerance covers the rounding of the blend. Only red is compared, with the
    // message giving all three values when it fails.
    QVERIFY2(qAbs(pressed.red() - expected) <= 1,
             qPrintable(QStringLiteral("%1 pressed, %2 expected over %3")
                            .arg(pressed.red())
                            .arg(expected)
                            .arg(surface.red())));
    QCOMPARE(released, surface);
}

void SearchViewsTest::aFurtherPageIsInsertedNotReset() {
    useFormFactor(true);
    KIMUIKitSearchResultModel model;
    // Attached before any rows arrive, it checks the model's signals and indexes on every change
    // and reports a breach as a test failure.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    KIMUIKitSearchResultView view(&model, true);
    view.resize(400, 600);
    view.show();
    model.setRows(page(30, true));
    // The view lays its rows out after the model has changed, so the check is retried while events
    // run. There has to be something to scroll, or the position test below would mean nothing.
    QTRY_VERIFY(view.verticalScrollBar()->maximum() > 0);
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
    const int scrolled = view.verticalScrollBar()->value();
    QVERIFY(scrolled > 0);
    // The spies start after the first setRows, so they count only what the second one announces.
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    const int cached = view.resultDelegate()->cachedLayoutCount();
    QVERIFY(cached > 0);
    // The first 30 rows are the same as before, so the model only has to take out the show-all row
    // at index 30 and put in m30 to m44.
    model.setRows(page(45, false));
    QCOMPARE(reset.count(), 0);
    QCOMPARE(removed.count(), 1);  // the show-all row
    QCOMPARE(inserted.count(), 1);
    // rowsInserted carries the parent, the first and the last row. Rows 30 to 44 are 15 rows,
    // announced in a single signal.
    QCOMPARE(inserted.first().at(1).toInt(), 30);
    QCOMPARE(inserted.first().at(2).toInt(), 44);
    QCOMPARE(model.rowCount(), 45);
    // The reader stays where the page ended.
    QCoreApplication::processEvents();
    QCOMPARE(view.verticalScrollBar()->value(), scrolled);
    // Laid-out rows must survive the new page; the one allowed loss is the layout of the removed
    // show-all row.
    QVERIFY(view.resultDelegate()->cachedLayoutCount() >= cached - 1);
}

void SearchViewsTest::changedRowIsLaidOutAgain() {
    useFormFactor(true);
    KIMUIKitSearchResultModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    KIMUIKitSearchResultView view(&model, true);
    view.resize(400, 600);
    view.show();
    model.setRows(page(3, false));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // Built anew, so every onClick is a different function object. Only row 1 may still be
    // announced: a fresh callback alone does not count as a change.
    QList<KIMUIKitSearchRow> rows = page(3, false);
    rows[1].item.lineTwo = std::nullopt;
    // Read before the new rows go in, since the height to compare with is gone afterwards.
    const int before = view.rowRect(1).height();
    model.setRows(rows);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().at(0).toModelIndex().row(), 1);
    // The signal is immediate but the view may lay out later, so the height is polled; it falls
    // because the row has lost its second line.
    QTRY_VERIFY(view.rowRect(1).height() < before);
    // Same rows again: nothing to announce.
    model.setRows(rows);
    QCOMPARE(changed.count(), 1);
}

void SearchViewsTest::selectorTogglesInTapOrder() {
    useFormFactor(true);
    SearchTypeList reported;
    int calls = 0;
    // All three types start selected, in an order that differs from the one expected at the end,
    // so a list that kept the starting order would fail.
    KIMUIKitSearchIndicator indicator({SearchType::group, SearchType::contact, SearchType::history},
                                      [&](const SearchTypeList& list) {
                                          reported = list;
                                          ++calls;
                                      });
    indicator.resize(360, 140);
    indicator.show();
    auto tap = [&indicator](SearchType type) {
        QTest::mouseClick(indicator.toggle(type), Qt::LeftButton);
    };
    // A tap on a selected type removes it: contact leaves group and history, group leaves history,
    // and history leaves nothing.
    tap(SearchType::contact);
    tap(SearchType::group);
    tap(SearchType::history);
    QCOMPARE(reported, SearchTypeList{});
    // Now each tap appends its type at the end, which gives history, contact, group.
    tap(SearchType::history);
    tap(SearchType::contact);
    tap(SearchType::group);
    // Each of the six taps reports once, including the one that empties the list.
    QCOMPARE(calls, 6);
    QCOMPARE(reported,
             SearchTypeList({SearchType::history, SearchType::contact, SearchType::group}));
    QCOMPARE(indicator.findChild<QLabel*>(QStringLiteral("searchIndicatorHeader"))->text(),
             QStringLiteral("搜索指定内容"));
}

void SearchViewsTest::selectorBadgesFollowTheList() {
    useFormFactor(true);
    // Only contact is selected, so its toggle and the group toggle show the two states side by
    // side. The callback can be empty because nothing is tapped.
    KIMUIKitSearchIndicator indicator({SearchType::contact}, {});
    indicator.resize(360, 140);
    indicator.show();
    const QImage checked = indicator.toggle(SearchType::contact)->grab().toImage();
    const QImage unchecked = indicator.toggle(SearchType::group)->grab().toImage();
    QVERIFY(saveTestScreenshot(&indicator, QStringLiteral("search/search_indicator")));
    // The badge sits at the icon's lower right, in the primary colour.
    const QColor primary = KUITheme::defaultTheme().primaryColor.value_or(QColor(0xFF147AFF));
    // Looks for one pixel of exactly the primary colour, which the solid part of the badge
    // provides; blended edge pixels do not match.
    const auto hasPrimary = [&primary](const QImage& image) {
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (image.pixelColor(x, y) == primary) return true;
            }
        }
        return false;
    };
    QVERIFY(hasPrimary(checked));
    // This holds only while nothing else in an unselected toggle, neither icon nor label, is drawn
    // in the exact primary colour.
    QVERIFY(!hasPrimary(unchecked));
}

LUMORA_TEST_MAIN(SearchViewsTest)
#include "tst_search_views.moc"
