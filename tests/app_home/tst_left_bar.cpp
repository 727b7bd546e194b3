/*
 * Renders navigation bar entries and icons into off-screen images and compares the pixels. One
 * test paints an entry whole and then only a part of it, and expects the two pictures to agree
 * inside that part. The other builds the icons of the real bar and holds each against a plain
 * label carrying the same picture. Both start from an image filled with one rail colour, so
 * whatever a widget leaves unpainted shows up as that colour.
 */
#include "src/pages/cross_platform/wide_screen/left_bar.h"
#include "test_main.h"
#include "test_screenshot.h"
#include "ui/widgets/unread_message.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTest>

#include <memory>

namespace {

const QColor kRailLeftBarTest(40, 60, 140);

// Both states get the same icon builder, so pictures of a selected and an idle entry differ only
// in what the entry itself draws.
NavigationBarData leftBarTestEntry() {
    const auto icon = [](QWidget* parent) -> QWidget* {
        auto* label = new QLabel(parent);
        QPixmap picture(LeftBarEntry::kIconSize, LeftBarEntry::kIconSize);
        picture.fill(QColor(200, 120, 20));
        label->setPixmap(picture);
        return label;
    };
    NavigationBarData data;
    data.icon = icon;
    data.selectedIcon = icon;
    data.title = QStringLiteral("消息");
    data.index = 0;
    return data;
}

// The entry drawn over the rail's colour, only `area` of it painted.
QImage paintedLeftBarEntry(LeftBarEntry& entry, const QRegion& area) {
    // Only DrawChildren is passed below, not DrawWindowBackground, so the rail colour stays
    // visible wherever the entry paints nothing.
    QImage image(entry.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(kRailLeftBarTest);
    // render() puts the top left of the region at the target offset. Passing the area's own corner
    // keeps it in place: an area starting at x = side - 20 lands at side - 20 and not at 0, so
    // pixels of both pictures can be compared at equal coordinates.
    entry.render(&image, area.boundingRect().topLeft(), area, QWidget::DrawChildren);
    return image;
}

}  // namespace

class LeftBarTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls the slot ending in _data first, then the slot of the same name once for each
    // row it added.
    void aRepaintedPartLooksAsInTheWholeEntry_data();
    void aRepaintedPartLooksAsInTheWholeEntry();
    void theIconsLookAsPictureLabels_data();
    void theIconsLookAsPictureLabels();
};

void LeftBarTest::aRepaintedPartLooksAsInTheWholeEntry_data() {
    QTest::addColumn<bool>("selected");
    QTest::addColumn<bool>("hovered");
    QTest::addColumn<QString>("part");
    // Two selection states, two hover states and five parts give 20 rows, named like "selected
    // hovered, badge".
    for (const bool selected : {false, true}) {
        for (const bool hovered : {false, true}) {
            for (const char* part :
                 {"badge", "top right corner", "in the rounding", "left edge", "bottom"}) {
                QTest::addRow("%s%s, %s", selected ? "selected" : "idle", hovered ? " hovered" : "",
                              part)
                    << selected << hovered << QString::fromLatin1(part);
            }
        }
    }
}

// A part of the entry painted again (the badge counting on, a corner uncovered) shows the
// same pixels as the entry painted whole.
void LeftBarTest::aRepaintedPartLooksAsInTheWholeEntry() {
    QFETCH(bool, selected);
    QFETCH(bool, hovered);
    QFETCH(QString, part);
    auto* badge = new UnreadMessage(5, 16, 16);
    LeftBarEntry entry(leftBarTestEntry(), badge);
    entry.setSelected(selected);
    // Polls until the background has reached its final colour, so that it is not still changing
    // between the two paintings compared below.
    QTRY_COMPARE(entry.background(), selected ? QColor(Qt::white) : QColor(Qt::transparent));
    if (hovered) {
        // The enter event is sent straight to the entry, so the hover does not depend on where the
        // real mouse pointer is.
        QEnterEvent enter(QPointF(30, 30), QPointF(30, 30), QPointF(30, 30));
        QCoreApplication::sendEvent(&entry, &enter);
    }
    // The width also serves as the height in the areas and corners below, which takes the entry to
    // be square.
    const int side = entry.width();
    const QRect area = part == QLatin1String("badge")              ? badge->geometry()
                       : part == QLatin1String("top right corner") ? QRect(side - 20, 0, 20, 20)
                       : part == QLatin1String("in the rounding")  ? QRect(side - 8, 2, 6, 6)
                       : part == QLatin1String("left edge")        ? QRect(0, 20, 4, 20)
                                                                   : QRect(8, side - 6, 40, 6);
    // An area reaching outside the entry would make the pixel loop read beyond the images.
    QVERIFY(QRect(QPoint(0, 0), entry.size()).contains(area));

    const QImage whole = paintedLeftBarEntry(entry, QRegion(entry.rect()));
    // The box is rounded: its corner pixels show the rail.
    for (const QPoint corner :
         {QPoint(0, 0), QPoint(side - 1, 0), QPoint(0, side - 1), QPoint(side - 1, side - 1)}) {
        QCOMPARE(QColor(whole.pixel(corner)), kRailLeftBarTest);
    }
    // This picture starts again from the bare rail colour, so anything the partial painting leaves
    // out differs from the whole one.
    const QImage partly = paintedLeftBarEntry(entry, QRegion(area));
    // QRect::bottom() and right() name the last row and column inside the rectangle, hence <=.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            QVERIFY2(partly.pixel(x, y) == whole.pixel(x, y),
                     qPrintable(QStringLiteral("at %1,%2").arg(x).arg(y)));
        }
    }
    if (part == QLatin1String("badge")) {
        // The entry as the rail shows it after the badge counted on.
        QImage shown = whole;
        // Painted over the finished picture, as a repaint on screen would be, not over a fresh
        // fill.
        entry.render(&shown, area.topLeft(), QRegion(area), QWidget::DrawChildren);
        const QString path = testScreenshotPath(QStringLiteral("left_bar_entry_%1%2")
                                                    .arg(selected ? "selected" : "idle")
                                                    .arg(hovered ? "_hovered" : ""));
        if (!path.isEmpty()) QVERIFY(shown.scaled(shown.size() * 4).save(path));
    }
}

void LeftBarTest::theIconsLookAsPictureLabels_data() {
    QTest::addColumn<int>("entry");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<bool>("enabled");
    // Three entries, selected or not, enabled or not: 12 rows. The bar must have at least three
    // entries, as at() does not accept an index past the end.
    for (int entry = 0; entry < 3; ++entry) {
        for (const bool selected : {false, true}) {
            for (const bool enabled : {true, false}) {
                QTest::addRow("entry %d%s%s", entry, selected ? ", selected" : "",
                              enabled ? "" : ", disabled")
                    << entry << selected << enabled;
            }
        }
    }
}

// Each icon of the bar shows what a label with its picture shows, greyed out while disabled.
void LeftBarTest::theIconsLookAsPictureLabels() {
    QFETCH(int, entry);
    QFETCH(bool, selected);
    QFETCH(bool, enabled);
    const NavigationBarData data = LeftBar::entries().at(entry);
    // Declared before the plain label so that it is destroyed after it; the other way round the
    // host would delete a child that lives on the stack. Disabling the host disables the children
    // created in it.
    QWidget host;
    host.setEnabled(enabled);
    auto* icon = qobject_cast<QLabel*>((selected ? data.selectedIcon : data.icon)(&host));
    QVERIFY(icon);
    // Without a picture both labels would be blank and the comparison would prove nothing.
    QVERIFY(!icon->pixmap().isNull());
    QLabel plain(&host);
    plain.setPixmap(icon->pixmap());
    plain.setFixedSize(icon->size());

    const auto shown = [](QLabel& label) {
        QImage image(label.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(kRailLeftBarTest);
        label.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    QCOMPARE(shown(*icon), shown(plain));
}

LUMORA_TEST_MAIN(LeftBarTest)
#include "tst_left_bar.moc"
