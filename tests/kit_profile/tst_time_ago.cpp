// The time texts of dividers and the conversation list, on a manual clock in a fixed time zone.

#include "manual_clock.h"
#include "test_main.h"
#include "ui/utils/time_ago.h"

#include <QDateTime>
#include <QTest>

#include <ctime>

namespace {

// Feeds fixed pairs of "now" and message time to TimeAgo and compares the texts, once for message
// dividers and once for the conversation list. The rows are built from local calendar times, so
// initTestCase must set the time zone before these helpers run. Each test then puts a ManualClock
// at "now" and keeps it in scope during the call. The clock takes milliseconds, while the message
// times are in seconds.
qint64 localMs(int y, int mo, int d, int h, int mi, int s = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s)).toMSecsSinceEpoch();
}

// The division is exact, because localMs is given whole seconds.
qint64 localSecs(int y, int mo, int d, int h, int mi, int s = 0) {
    return localMs(y, mo, d, h, mi, s) / 1000;
}

}  // namespace

class TimeAgoTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        // No daylight saving time, so day arithmetic is the same whatever the test date.
        qputenv("TZ", "Asia/Shanghai");
        // Makes the C library read TZ again. Otherwise local times could still be converted with
        // the zone it had loaded earlier.
        tzset();
    }

    void messageTime_data() {
        QTest::addColumn<qint64>("nowMs");
        QTest::addColumn<qint64>("time");
        QTest::addColumn<QString>("expected");
        // 2026-03-11 is a Wednesday.
        const qint64 noon = localMs(2026, 3, 11, 12, 0);
        QTest::newRow("today") << noon << localSecs(2026, 3, 11, 10, 30) << "10:30";
        QTest::newRow("today midnight") << noon << localSecs(2026, 3, 11, 0, 0) << "00:00";
        QTest::newRow("yesterday evening")
            << noon << localSecs(2026, 3, 10, 23, 10) << "昨天 23:10";
        // 36 hours back, but still yesterday by the calendar: the day counts, not the hours.
        QTest::newRow("yesterday midnight") << noon << localSecs(2026, 3, 10, 0, 0) << "昨天 00:00";
        QTest::newRow("two days ago") << noon << localSecs(2026, 3, 9, 20, 0) << "星期一 20:00";
        QTest::newRow("three days ago") << noon << localSecs(2026, 3, 8, 9, 5) << "星期天 09:05";
        // 6 days and 4 hours before noon, still shown with its weekday. The next row, at 6 days,
        // 12 hours and 1 minute, already gets a date.
        QTest::newRow("six days before midnight")
            << noon << localSecs(2026, 3, 5, 8, 0) << "星期四 08:00";
        QTest::newRow("just over six days")
            << noon << localSecs(2026, 3, 4, 23, 59) << "03-04 23:59";
        QTest::newRow("ten days ago") << noon << localSecs(2026, 3, 1, 7, 0) << "03-01 07:00";
        QTest::newRow("earlier year")
            << noon << localSecs(2025, 12, 31, 23, 0) << "2025-12-31 23:00";
        // Only ten hours apart, but the change of year takes precedence over "yesterday" and gives
        // the full date.
        QTest::newRow("new year's morning, last night")
            << localMs(2026, 1, 1, 8, 0) << localSecs(2025, 12, 31, 22, 0) << "2025-12-31 22:00";
    }

    void messageTime() {
        QFETCH(qint64, nowMs);
        QFETCH(qint64, time);
        QFETCH(QString, expected);
        // A named local, so the clock stays in place until the text has been made.
        ManualClock clock(nowMs);
        QCOMPARE(TimeAgo::getTimeForMessage(time), expected);
    }

    void chatTime_data() {
        QTest::addColumn<qint64>("nowMs");
        QTest::addColumn<qint64>("time");
        QTest::addColumn<QString>("expected");  // "-" for none
        const qint64 noon = localMs(2026, 3, 11, 12, 0);
        const qint64 noonSecs = noon / 1000;
        QTest::newRow("30 seconds ago") << noon << noonSecs - 30 << "现在";
        // 61 seconds still read as "now". The count of minutes is first seen at 120 seconds, as 2.
        QTest::newRow("61 seconds ago") << noon << noonSecs - 61 << "现在";
        QTest::newRow("2 minutes ago") << noon << noonSecs - 120 << "2 分钟前";
        QTest::newRow("59 minutes ago") << noon << noonSecs - 59 * 60 << "59 分钟前";
        // The hour has no leading zero here, unlike the 09:05 that messageTime expects.
        QTest::newRow("three hours ago") << noon << localSecs(2026, 3, 11, 9, 5) << "9:05";
        QTest::newRow("future") << noon << noonSecs + 3600 << "现在";
        // Midnight lies between the two times, so the text is "yesterday" and not a time of day.
        QTest::newRow("90 minutes over midnight")
            << localMs(2026, 3, 11, 0, 30) << localSecs(2026, 3, 10, 23, 0) << "昨天";
        QTest::newRow("23 hours, yesterday")
            << localMs(2026, 3, 11, 10, 0) << localSecs(2026, 3, 10, 11, 0) << "昨天";
        QTest::newRow("25 hours") << localMs(2026, 3, 11, 10, 0) << localSecs(2026, 3, 10, 9, 0)
                                  << "前天";
        QTest::newRow("four days") << noon << localSecs(2026, 3, 7, 12, 0) << "星期六";
        QTest::newRow("ten days, same year") << noon << localSecs(2026, 3, 1, 12, 0) << "03/01";
        QTest::newRow("last year") << noon << localSecs(2025, 3, 5, 8, 0) << "2025/03/05";
        QTest::newRow("epoch") << noon << qint64(0) << "-";
        // 365 days of 86400 seconds make 31536000, so this is the last second of 1970 in UTC, and
        // it gives no text.
        QTest::newRow("just before 1971") << noon << qint64(31535999) << "-";
    }

    void chatTime() {
        QFETCH(qint64, nowMs);
        QFETCH(qint64, time);
        QFETCH(QString, expected);
        ManualClock clock(nowMs);
        const std::optional<QString> text = TimeAgo::getTimeStringForChat(time);
        // An empty result becomes "-", which lets the table hold "no text" in the same column as
        // the real texts.
        QCOMPARE(text.value_or(QStringLiteral("-")), expected);
    }
};

LUMORA_TEST_GUILESS_MAIN(TimeAgoTest)
#include "tst_time_ago.moc"
