#pragma once

#include <QString>

#include <optional>

// The time texts of the chat history's dividers, the search results and the conversation list.
// Times are whole seconds since the epoch, shown in the device's local time zone; "now" is the
// clock in force (Clock::instance()).
class TimeAgo {
public:
    // Weekday names by weekday number, 1 Monday to 7 Sunday (index 0 is never shown).
    static QString weekdayName(int weekday);

    // Divider text: "HH:mm" today, "昨天 HH:mm" yesterday, the weekday name and time within the
    // last week, "MM-dd HH:mm" earlier this year, "yyyy-MM-dd HH:mm" in another year.
    static QString getTimeForMessage(qint64 seconds);

    // Conversation-list text: "现在", "N 分钟前" or "H:mm" today, "昨天", "前天", a weekday name,
    // "MM/dd" or "yyyy/MM/dd"; nothing for times before 1971 (an unset time).
    static std::optional<QString> getTimeStringForChat(qint64 seconds);
};
