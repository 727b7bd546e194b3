// The history's running row-height sums against a plain list of heights: rows put in front and
// behind (past the free room on either side), removed at either end and changed in place give
// the same prefix sums as adding the heights up.

#include "test_main.h"
#include "ui/views/KIMUIKitChat/KIMUIKItMessageList/kim_uikit_row_height_sums.h"

#include <QList>
#include <QRandomGenerator>
#include <QTest>

class TestRowHeightSums : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void matchesThePlainSums_data();
    void matchesThePlainSums();
    void emptyAndReset();
};

namespace {

qint64 plainPrefix(const QList<int>& heights, int rows) {
    qint64 sum = 0;
    for (int r = 0; r < rows; ++r) sum += heights.at(r);
    return sum;
}

}  // namespace

void TestRowHeightSums::matchesThePlainSums_data() {
    // Which operations the random run draws from, and from how many rows it starts.
    QTest::addColumn<QString>("ops");
    QTest::addColumn<int>("start");
    QTest::newRow("arrivals on an empty list") << "front set" << 0;
    QTest::newRow("older pages on a long list") << "back set" << 500;
    QTest::newRow("both ends and removals") << "front back removeFront removeBack set" << 30;
    QTest::newRow("removals down to nothing") << "removeFront removeBack" << 200;
}

void TestRowHeightSums::matchesThePlainSums() {
    QFETCH(QString, ops);
    QFETCH(int, start);
    const QStringList kinds = ops.split(QLatin1Char(' '));
    QRandomGenerator random(start + 7);
    QList<int> plain(start, 64);
    KIMUIKitRowHeightSums sums;
    sums.reset(start, 64);
    for (int step = 0; step < 600; ++step) {
        const QString kind = kinds.at(random.bounded(int(kinds.size())));
        const int k = 1 + random.bounded(70);  // pages bigger than the free room now and then
        const int h = 20 + random.bounded(200);
        if (kind == QLatin1String("front")) {
            sums.insertFront(k, h);
            for (int i = 0; i < k; ++i) plain.prepend(h);
        } else if (kind == QLatin1String("back")) {
            sums.insertBack(k, h);
            for (int i = 0; i < k; ++i) plain.append(h);
        } else if (kind == QLatin1String("removeFront")) {
            const int n = std::min(k, int(plain.size()));
            sums.removeFront(n);
            plain.remove(0, n);
        } else if (kind == QLatin1String("removeBack")) {
            const int n = std::min(k, int(plain.size()));
            sums.removeBack(n);
            plain.resize(plain.size() - n);
        } else if (!plain.isEmpty()) {
            const int row = random.bounded(int(plain.size()));
            sums.set(row, h);
            plain[row] = h;
        }
        QCOMPARE(sums.count(), int(plain.size()));
        for (const int rows : {0, int(plain.size()) / 3, int(plain.size()) / 2, int(plain.size())})
            QCOMPARE(sums.prefix(rows), plainPrefix(plain, rows));
        if (!plain.isEmpty()) {
            const int row = random.bounded(int(plain.size()));
            QCOMPARE(sums.heightAt(row), plain.at(row));
        }
    }
}

void TestRowHeightSums::emptyAndReset() {
    KIMUIKitRowHeightSums sums;
    QCOMPARE(sums.count(), 0);
    QCOMPARE(sums.total(), 0);
    sums.insertBack(3, 10);
    sums.insertFront(2, 5);
    QCOMPARE(sums.total(), 40);
    QCOMPARE(sums.prefix(2), 10);
    QCOMPARE(sums.prefix(99), 40);  // clamped to the rows there are
    sums.reset(4, 64);
    QCOMPARE(sums.total(), 256);
    QCOMPARE(sums.prefix(1), 64);
}

LUMORA_TEST_MAIN(TestRowHeightSums)
#include "tst_row_height_sums.moc"
