#pragma once

#include "records/chat_message.h"

#include <QSet>
#include <QString>

#include <memory>

// Which rows of the chat page slide and fade in. The history list draws the animation (300 ms,
// ease-out quad, growing from the row's top edge); this decides, once per message, whether it
// runs. Messages that arrive while the page is open animate; history (not later than the page's
// opening second) does not, and a message whose animation has started shows at full size when
// its row is drawn again.
class MessageEntryAnimation {
public:
    static constexpr int kDurationMs = 300;

    // The ID a message's animation is remembered by: its creation id (a message made on this
    // device keeps it across the send), else its msgID, else the current time as text.
    static QString animationIdOf(const ChatMessage& message);
    // Later than the page's opening second; a message without a timestamp never is.
    static bool isNewerThan(const ChatMessage& message, qint64 enterTime);
    // The animation's start: true (run it) when `id` had not started yet; it counts as started
    // from then on.
    static bool start(QSet<QString>& animatedMessageIds, const QString& id);
    // Both rules together, as the list asks for each row it first draws.
    static bool shouldAnimate(const ChatMessage& message, qint64 enterTime,
                              QSet<QString>& animatedMessageIds);
    // The animation's value at `t` (0..1 of the duration): the ease-out quad curve.
    static double valueAt(double t);
};
