/*
 * Checks how ExtendedWrap places children of known size in a limited number of lines, and where
 * the overflow widget goes when some do not fit. Each test builds a wrap from Box widgets, drives
 * its render object directly with a width or a rectangle, then reads back geometries, collapse
 * flags or run metrics. Calling setGeometry() on the render object places the children at once, so
 * only the test that changes the limit shows the wrap and waits.
 */
#include "test_main.h"
#include "ui/widgets/extended_wrap/extended_render_wrap.h"
#include "ui/widgets/extended_wrap/extended_wrap.h"

#include <QTest>

namespace {

// A child of a fixed preferred size.
class Box : public QWidget {
public:
    Box(int width, int height, bool rigid = false) : m_hint(width, height) {
        // The minimum keeps QWidget::setGeometry() from making the box narrower than its hint,
        // which aFirstChildWiderThanTheWidth relies on.
        if (rigid) setMinimumWidth(width);
    }
    QSize sizeHint() const override { return m_hint; }

private:
    QSize m_hint;
};

struct Spec {
    QList<QSize> children;
    std::optional<QSize> overflow;
};

QList<QWidget*> boxes(const QList<QSize>& sizes) {
    QList<QWidget*> list;
    for (const QSize& size : sizes) list.append(new Box(size.width(), size.height()));
    return list;
}

}  // namespace

using Rects = QList<QRect>;

class ExtendedWrapTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void layout_data() {
        QTest::addColumn<QList<QSize>>("children");
        QTest::addColumn<QSize>("overflow");  // empty: none
        QTest::addColumn<int>("maxLines");
        QTest::addColumn<int>("width");
        QTest::addColumn<Qt::LayoutDirection>("direction");
        QTest::addColumn<Rects>("rects");  // children, then the overflow widget
        QTest::addColumn<int>("height");

        const QSize b(30, 20);
        // The gap is 5, so three children take 30 + 5 + 30 + 5 + 30 = 100 and fill the width
        // exactly.
        QTest::newRow("one line, no overflow, too many")
            << QList<QSize>{b, b, b, b, b} << QSize() << 1 << 100 << Qt::LeftToRight
            << Rects{{0, 0, 30, 20}, {35, 0, 30, 20}, {70, 0, 30, 20}, {0, 0, 0, 0}, {0, 0, 0, 0}}
            << 20;
        QTest::newRow("two lines, no overflow")
            << QList<QSize>{b, b, b, b, QSize(30, 10)} << QSize() << 2 << 70 << Qt::LeftToRight
            << Rects{{0, 0, 30, 20},
                     {35, 0, 30, 20},
                     {0, 20, 30, 20},
                     {35, 20, 30, 20},
                     {0, 0, 0, 0}}
            << 40;
        QTest::newRow("everything fits: overflow collapsed")
            << QList<QSize>{b, b, b} << QSize(40, 20) << 1 << 200 << Qt::LeftToRight
            << Rects{{0, 0, 30, 20}, {35, 0, 30, 20}, {70, 0, 30, 20}, {105, 10, 0, 0}} << 20;
        // Room is kept for the overflow widget: the third child would end at 100 and leave no
        // space for 5 + 20 more, so it collapses.
        QTest::newRow("not all fit: overflow after the last shown")
            << QList<QSize>{b, b, b, b} << QSize(20, 20) << 1 << 100 << Qt::LeftToRight
            << Rects{{0, 0, 30, 20},
                     {35, 0, 30, 20},
                     {70, 10, 0, 0},
                     {70, 10, 0, 0},
                     {70, 0, 20, 20}}
            << 20;
        // A collapsed child does not end the line. The 50 wide one would end at 120, past 110, but
        // the 10 wide one ends at 80 and the overflow widget at 105.
        QTest::newRow("a narrower child after a collapsed one")
            << QList<QSize>{b, b, QSize(50, 20), QSize(10, 20)} << QSize(20, 20) << 1 << 110
            << Qt::LeftToRight
            << Rects{{0, 0, 30, 20},
                     {35, 0, 30, 20},
                     {70, 10, 0, 0},
                     {70, 0, 10, 20},
                     {85, 0, 20, 20}}
            << 20;
        // Positions count down from the run's width of 90 (30 + 5 + 30 + 5 + 20), not from 100.
        // Collapsed children use up a gap too: 60, 25, 20, 15, then 15 - 5 - 20 = -10.
        QTest::newRow("right to left: a gap after every child")
            << QList<QSize>{b, b, b, b} << QSize(20, 20) << 1 << 100 << Qt::RightToLeft
            << Rects{{60, 0, 30, 20},
                     {25, 0, 30, 20},
                     {20, 10, 0, 0},
                     {15, 10, 0, 0},
                     {-10, 0, 20, 20}}
            << 20;
        // Only the last line keeps room for the overflow widget: the first holds three children up
        // to 100, the second just two.
        QTest::newRow("two lines with overflow")
            << QList<QSize>{b, b, b, b, b, b} << QSize(20, 20) << 2 << 100 << Qt::LeftToRight
            << Rects{{0, 0, 30, 20},   {35, 0, 30, 20}, {70, 0, 30, 20}, {0, 20, 30, 20},
                     {35, 20, 30, 20}, {70, 30, 0, 0},  {70, 20, 20, 20}}
            << 40;
        QTest::newRow("no children")
            << QList<QSize>{} << QSize() << 1 << 100 << Qt::LeftToRight << Rects{} << 0;
    }
    void layout() {
        QFETCH(QList<QSize>, children);
        QFETCH(QSize, overflow);
        QFETCH(int, maxLines);
        QFETCH(int, width);
        QFETCH(Qt::LayoutDirection, direction);
        QFETCH(Rects, rects);
        QFETCH(int, height);
        // A default QSize() counts as empty, so those rows run without an overflow widget.
        QWidget* overflowWidget =
            overflow.isEmpty() ? nullptr : new Box(overflow.width(), overflow.height());
        ExtendedWrap wrap(boxes(children), maxLines, 5, 0, overflowWidget);
        wrap.renderWrap()->setTextDirection(direction);
        QCOMPARE(wrap.renderWrap()->heightForWidth(width), height);
        wrap.resize(width, std::max(height, 1));
        wrap.renderWrap()->setGeometry(QRect(0, 0, width, height));
        Rects actual;
        for (QWidget* child : wrap.wrappedChildren()) actual.append(child->geometry());
        if (overflowWidget) actual.append(overflowWidget->geometry());
        // Has to come before the loop: QCOMPARE leaves the function on a mismatch, which keeps
        // at(i) in range.
        QCOMPARE(actual.size(), rects.size());
        for (qsizetype i = 0; i < rects.size(); ++i) {
            // Children beyond the limit only need to take no room; where they sit does not matter.
            if (rects.at(i).isNull()) {
                // isNull() looks only at width and height, so an expected {70, 10, 0, 0} lands
                // here too and its position is not compared.
                QVERIFY2(actual.at(i).isEmpty(), qPrintable(QString::number(i)));
            } else {
                QCOMPARE(actual.at(i), rects.at(i));
            }
        }
    }

    void collapsedFlagsAndLines() {
        auto* overflow = new Box(20, 20);
        const QList<QWidget*> children = boxes({{30, 20}, {30, 20}, {30, 20}});
        ExtendedWrap wrap(children, 1, 5, 0, overflow);
        wrap.renderWrap()->setGeometry(QRect(0, 0, 90, 20));
        QVERIFY(!wrap.isCollapsed(children[0]));
        QVERIFY(!wrap.isCollapsed(children[1]));
        QVERIFY(wrap.isCollapsed(children[2]));
        QVERIFY(!wrap.isCollapsed(overflow));
        // The run is 90 wide and 20 high; its 4 counts the collapsed child along with the two
        // shown and the overflow widget.
        QCOMPARE(wrap.renderWrap()->lastRuns(), (QList<LimitRunMetrics>{{90, 20, 4}}));
    }

    void aFirstChildWiderThanTheWidth() {
        auto* wide = new Box(150, 20, true);
        ExtendedWrap wrap({wide, new Box(30, 20)}, 1, 5);
        wrap.renderWrap()->setGeometry(QRect(0, 0, 100, 20));
        // The first child is shown at its full 150 even though only 100 is available; the excess
        // is reported as visual overflow.
        QCOMPARE(wide->geometry(), QRect(0, 0, 150, 20));
        QVERIFY(wrap.renderWrap()->hasVisualOverflow());
    }

    void theDryLayoutKnowsNoLimit() {
        ExtendedWrap wrap(boxes({{30, 20}, {30, 20}, {30, 20}, {30, 20}}), 1, 5, 4);
        ExtendedRenderWrap* render = wrap.renderWrap();
        QCOMPARE(render->heightForWidth(70), 20);
        // Without the limit there are two lines of 30 + 5 + 30 = 65, and the run spacing of 4
        // gives 20 + 4 + 20 = 44.
        QCOMPARE(render->dryLayoutSize(70), QSizeF(65, 44));
        QCOMPARE(render->maxIntrinsicWidth(), 120.0);
        QCOMPARE(render->minIntrinsicWidth(), 0.0);
    }

    void changingTheLimitLaysOutAgain() {
        const QList<QWidget*> children = boxes({{30, 20}, {30, 20}, {30, 20}});
        ExtendedWrap wrap(children, 1, 5);
        QCOMPARE(wrap.renderWrap()->heightForWidth(70), 20);
        wrap.setMaxLines(5);
        QCOMPARE(wrap.renderWrap()->heightForWidth(70), 40);
        wrap.resize(70, 40);
        wrap.show();
        // Polls, because here the wrap is laid out by showing it rather than by a direct
        // setGeometry().
        QTRY_COMPARE(children[2]->geometry(), QRect(0, 20, 30, 20));
    }
};

LUMORA_TEST_MAIN(ExtendedWrapTest)
#include "tst_extended_wrap.moc"
