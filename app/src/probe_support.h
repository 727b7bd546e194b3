#pragma once

#include "part_timer.h"

#include <QPointer>
#include <QString>

#include <array>

class KIMUIKitHistoryMessageList;

// What the cost probes of the running program (scroll_probe.h, stream_probe.h) share: the
// process's CPU clocks, and signing in and opening a chat the way a person does.
namespace probe_support {

// User + system CPU of this process in microseconds (all threads), or -1.
qint64 processCpuUs();
// The same for the calling thread alone.
qint64 threadCpuUs();
double residentMiB();
// " rss-mib=<resident> anon-mib=<resident anonymous> heap-used-mib=<allocated> heap-free-mib=<held
// by the allocator but free>": where the memory of the process is, for the probes' lines.
QString memoryText();

using PartSums = std::array<qint64, std::size_t(part_timer::Part::count)>;
// " frame-ms=<sum> records-ms=<sum> ..." for the parts' nanosecond sums.
QString partsText(const PartSums& sums);
PartSums partsSince(const PartSums& start);

// The visible chat history list that holds rows, or nullptr.
KIMUIKitHistoryMessageList* visibleHistoryList();

// Signs in with "phone:password" (the value of `loginVariable`) and opens the chat whose
// conversation ID is the value of `chatVariable`, one step per call of advance().
class ChatOpener {
public:
    ChatOpener(const char* loginVariable, const char* chatVariable);

    // Whether both variables are set: without them a person signs in and opens the chat.
    bool configured() const { return !m_chat.isEmpty(); }
    // One step; the chat's history list once it shows, nullptr until then.
    KIMUIKitHistoryMessageList* advance();

private:
    bool signIn();
    bool openChat();

    QString m_phone;
    QString m_password;
    QString m_chat;
    bool m_signInSent = false;
    QPointer<KIMUIKitHistoryMessageList> m_list;
};

}  // namespace probe_support
