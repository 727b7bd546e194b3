#pragma once

// Scroll state of one chat's message list, in this order. The message store reads it to decide
// whether new messages count for the jump bubble (anything but `bottom`) and whether the first
// message of a burst is stored (`notShowLatest`: not stored). A list never set is at `bottom`.
enum class HistoryMessagePosition {
    bottom,
    inTwoScreen,
    awayTwoScreen,
    notShowLatest,
};
