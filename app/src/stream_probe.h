#pragma once

#include "probe_support.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class KIMUIKitHistoryMessageList;
class QTimer;

// The cost of messages coming into the open chat, in the running program: with
// LUMORA_STREAM_PROBE set, the program signs in (LUMORA_STREAM_PROBE_LOGIN, "phone:password"),
// opens the chat with LUMORA_STREAM_PROBE_CHAT (a conversation ID), waits for it to settle and
// prints the CPU the idle program spends per second:
//   stream-probe idle cpu-ms-per-s=<ms>
// Then, for each run of LUMORA_STREAM_PROBE_RUNS ("name:count,name:count", e.g.
// "steady:3000,burst:1000"), it says it is ready for the run's messages, texts "<name> 1" up to
// "<name> <count>" that someone else (scripts/stream-cpu) sends into the chat:
//   stream-probe ready run=<name> count=<count> <memory>
// and once the newest of them shows (or nothing new came for a while) and the chat has settled,
// it checks the chat shows every one of them once, in order, and prints the CPU time the process
// spent over the run (user + system, all threads, from the ready line on) per message shown, the
// UI thread's part of it, and the UI thread's time in the parts (part_timer.h):
//   stream-probe run=<name> count=<count> shown=<k> missing=<m> in-order=<yes|no>
//   cpu-ms-per-message=<ms> ui-ms-per-message=<ms> seconds=<wall> <memory> <part>-ms=<sum> ...
// where <memory> is probe_support::memoryText() at that moment.
// After the last run it waits kLaterMs, prints the memory then
//   stream-probe later run=<name> <memory>
// and "stream-probe done", and quits.
class StreamProbe : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kEnvironmentVariable = "LUMORA_STREAM_PROBE";
    static constexpr int kPollMs = 100;
    // Quiet time before the idle measure and after a run's last message (the trailing read mark
    // and the arrival animation count to the run).
    static constexpr int kSettleMs = 1500;
    static constexpr int kIdleMs = 2000;
    // A run ends without its newest message once nothing new came for this long.
    static constexpr int kStallMs = 20000;
    static constexpr int kLaterMs = 4000;

    // Does nothing unless the variable is set.
    static void installFromEnvironment();

    struct Run {
        QString name;
        int count = 0;
    };
    // "name:count,..." → the runs; entries that do not parse are left out.
    static QList<Run> parseRuns(const QString& text);

private:
    explicit StreamProbe(QObject* parent);
    void tick();
    void startRun();
    // The highest number of the run's texts among the newest rows, 0 for none.
    int newestShown() const;
    void finishRun();

    enum class Stage { opening, settling, idle, running, trailing, done };

    probe_support::ChatOpener m_opener;
    QTimer* m_timer = nullptr;
    QPointer<KIMUIKitHistoryMessageList> m_list;
    QList<Run> m_runs;
    int m_run = 0;
    Stage m_stage = Stage::opening;
    QElapsedTimer m_stageClock;  // since the stage began
    QElapsedTimer m_runClock;    // since the run's ready line
    qint64 m_lastProgressMs = 0;
    int m_newest = 0;
    qint64 m_startCpuUs = 0;
    qint64 m_startUiCpuUs = 0;
    probe_support::PartSums m_startParts{};
};
