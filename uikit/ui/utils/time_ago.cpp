/*
 * Turns epoch seconds into short local-time texts relative to the current clock.
 * getTimeForMessage() compares the time with points counted from today's midnight and keeps the
 * hour and minute in every text. getTimeStringForChat() counts elapsed minutes and days instead
 * and shows a clock time only for messages of today that are an hour old or more. Their words are
 * translated in the "TimeAgo" context.
 */
#include "ui/utils/time_ago.h"

#include "clock.h"

#include <QCoreApplication>
#include <QDateTime>

namespace {

constexpr qint64 kSixDaysSecs = 518400;
constexpr qint64 kOneDaySecs = 86400;
constexpr qint64 kMinuteMs = 60 * 1000;
constexpr qint64 kDayMs = 24 * 60 * kMinuteMs;
// 1971-01-01 00:00 UTC: anything earlier is an unset time, not a real message.
constexpr qint64 kEarliestShownSecs = 31536000;

QString trTimeAgo(const char* text) {
    return QCoreApplication::translate("TimeAgo", text);
}

QDateTime localNow() {
    return QDateTime::fromMSecsSinceEpoch(Clock::instance().nowMs());
}

QDateTime localMidnight(const QDateTime& moment) {
    return QDateTime(moment.date(), QTime(0, 0));
}

QString pad2(int value) {
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

}  // namespace

QString TimeAgo::weekdayName(int weekday) {
    // The numbers match QDate::dayOfWeek(), which callers pass straight in. Its 0 for an invalid
    // date falls to the default and gives an empty text.
    switch (weekday) {
        case 1:
            return trTimeAgo("星期一");
        case 2:
            return trTimeAgo("星期二");
        case 3:
            return trTimeAgo("星期三");
        case 4:
            return trTimeAgo("星期四");
        case 5:
            return trTimeAgo("星期五");
        case 6:
            return trTimeAgo("星期六");
        case 7:
            return trTimeAgo("星期天");
        default:
            return {};
    }
}

QString TimeAgo::getTimeForMessage(qint64 seconds) {
    const QDateTime now = localNow();
    const QDateTime today = localMidnight(now);
    const QDateTime m = QDateTime::fromSecsSinceEpoch(seconds);
    const QString hhmm = m.toString(QStringLiteral("HH:mm"));

    // The year is tested first, so on 2 January a message from 31 December shows its full date and
    // not "昨天".
    if (m.date().year() != today.date().year()) {
        return m.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(' ') + hhmm;
    }
    // If today is Wednesday the 20th, the limit is midnight at the start of the 14th: the 13th
    // shows as "MM-dd", and the 14th to the 18th show their weekday.
    if (m < today.addSecs(-kSixDaysSecs)) {
        return m.toString(QStringLiteral("MM-dd")) + QLatin1Char(' ') + hhmm;
    }
    if (m < today.addSecs(-kOneDaySecs)) {
        return weekdayName(m.date().dayOfWeek()) + QLatin1Char(' ') + hhmm;
    }
    // A past time that gets here is no older than yesterday's midnight, so the day of the month is
    // enough to tell today from yesterday.
    if (m.date().day() == today.date().day()) return hhmm;
    return trTimeAgo("昨天") + QLatin1Char(' ') + hhmm;
}

std::optional<QString> TimeAgo::getTimeStringForChat(qint64 seconds) {
    if (seconds < kEarliestShownSecs) return std::nullopt;
    const qint64 nowMs = Clock::instance().nowMs();
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(nowMs);
    const QDateTime m = QDateTime::fromSecsSinceEpoch(seconds);

    // Integer division cuts towards zero, as the rule wants for future times too.
    const qint64 elapsedMs = nowMs - seconds * 1000;
    const qint64 minutes = elapsedMs / kMinuteMs;
    // Minutes since local midnight, 600 at 10:00. A message from 23:00 last evening is then 660
    // minutes old with no full day elapsed; 660 exceeds 600, so the sum below gives 1 and the text
    // is "昨天".
    const qint64 sinceMidnight = (nowMs - localMidnight(now).toMSecsSinceEpoch()) / kMinuteMs;
    // A message from before today's midnight counts as one day older than its elapsed days.
    const qint64 days = elapsedMs / kDayMs + (minutes > sinceMidnight ? 1 : 0);

    if (days == 1) return trTimeAgo("昨天");
    if (days == 2) return trTimeAgo("前天");
    if (days >= 3 && days <= 6) return weekdayName(m.date().dayOfWeek());
    if (days >= 7) {
        const QString monthDay = pad2(m.date().month()) + QLatin1Char('/') + pad2(m.date().day());
        if (m.date().year() == now.date().year()) return monthDay;
        return QString::number(m.date().year()) + QLatin1Char('/') + monthDay;
    }
    // A time in the future has negative minutes and a day count of zero or less, so it ends here
    // too.
    if (minutes < 2) return trTimeAgo("现在");
    if (minutes < 60) return QString::number(minutes) + trTimeAgo(" 分钟前");
    // The hour is not padded but the minute is: "9:05".
    return QString::number(m.time().hour()) + QLatin1Char(':') + pad2(m.time().minute());
}
