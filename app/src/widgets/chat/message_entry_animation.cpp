/*
 * Picks, from a message's timestamp and a caller-owned set of started IDs, the rows that animate,
 * and computes the animation's curve.
 */
#include "src/widgets/chat/message_entry_animation.h"

#include "clock.h"

#include <algorithm>

QString MessageEntryAnimation::animationIdOf(const ChatMessage& message) {
    if (message.id && !message.id->isEmpty()) return *message.id;
    if (!message.msgID.isEmpty()) return message.msgID;
    return QString::number(Clock::instance().nowMs());
}

bool MessageEntryAnimation::isNewerThan(const ChatMessage& message, qint64 enterTime) {
    return message.timestamp && *message.timestamp > enterTime;
}

bool MessageEntryAnimation::start(QSet<QString>& animatedMessageIds, const QString& id) {
    if (animatedMessageIds.contains(id)) return false;
    animatedMessageIds.insert(id);
    return true;
}

bool MessageEntryAnimation::shouldAnimate(const ChatMessage& message, qint64 enterTime,
                                          QSet<QString>& animatedMessageIds) {
    // The time test comes first, so older messages never enter the set.
    if (!isNewerThan(message, enterTime)) return false;
    return start(animatedMessageIds, animationIdOf(message));
}

double MessageEntryAnimation::valueAt(double t) {
    const double x = std::clamp(t, 0.0, 1.0);
    // At t = 0.5 this gives 1 - 0.5 * 0.5 = 0.75: fast at first, slow at the end.
    return 1.0 - (1.0 - x) * (1.0 - x);
}
