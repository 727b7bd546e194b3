#pragma once

#include <QString>

// The kit's log writer: every kit line goes into the chat client's own log file. Callers pass
// fixed texts and codes only, never message bodies, tokens or signatures.
class KorvaneCloudChatLog {
public:
    // Writes one line; never fails. Before the kit's chat client exists the line goes to the
    // process log instead.
    static void i(const QString& text);
};

// The kit's instance, for call sites written as `outputLogger.i(...)`.
inline constexpr KorvaneCloudChatLog outputLogger{};
