#pragma once

#include "probe_support.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <array>

class KIMUIKitHistoryMessageList;
class QTimer;

// Scroll cost check in the running program: with LUMORA_SCROLL_PROBE set, the program signs in
// (LUMORA_SCROLL_PROBE_LOGIN, "phone:password"), opens the chat with LUMORA_SCROLL_PROBE_CHAT
// (a conversation ID) and turns the mouse wheel over its history, one step every 50 ms
// (LUMORA_SCROLL_PROBE_STEP_MS): up
// through the whole history, loading every older page (the paging run), then 200 steps at the
// top with everything loaded, then quits. Every 20 steps it prints the median and the largest
// CPU time the process spent per step (user + system, all threads), the
// loaded row count and the resident memory:
//   scroll-probe phase=<paging|top> rows=<n> steps=<k> cpu-ms-per-step=<median> max-ms=<max>
//   rss-mib=<rss> anon-mib=... heap-used-mib=... heap-free-mib=... <part>-ms=<sum> ...
// (probe_support::memoryText())
// where the parts (part_timer.h) are the UI thread's time inside those steps in the parts of a
// page's arrival and the list's frames; a step over 16 ms gets a line of its own:
//   scroll-probe slow-step rows=<n> ms=<cpu> ui-ms=<UI thread's cpu> <part>-ms=<time> ...
// and at the end of each phase the parts' time over all of it, between the steps too:
//   scroll-probe parts phase=<paging|top> <part>-ms=<sum> ...
// Without LUMORA_SCROLL_PROBE_LOGIN it waits for a person to sign in and open a chat, and then
// only measures the wheel steps that person makes. scripts/scroll-cpu runs it.
class ScrollProbe : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kEnvironmentVariable = "LUMORA_SCROLL_PROBE";
    static constexpr int kStepMs = 50;
    static constexpr int kReportEvery = 20;
    static constexpr int kTopSteps = 200;
    static constexpr double kSlowStepMs = 16;

    // Does nothing unless the variable is set.
    static void installFromEnvironment();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit ScrollProbe(QObject* parent);
    void tick();
    void step();
    void stepDone();
    void report();
    using PartSums = probe_support::PartSums;
    void reportPhaseParts();

    probe_support::ChatOpener m_opener;
    QTimer* m_timer = nullptr;
    QPointer<KIMUIKitHistoryMessageList> m_list;
    QString m_phase = QStringLiteral("paging");
    int m_topSteps = 0;
    int m_stableSteps = 0;  // steps at the top with no more rows coming
    int m_lastRows = -1;
    qint64 m_stepStartUs = -1;
    QList<double> m_samples;  // ms per step since the last report
    PartSums m_partsAtStepStart{};
    PartSums m_partsSinceReport{};   // inside the steps since the last report
    PartSums m_partsAtPhaseStart{};  // all of the phase, between the steps too
    qint64 m_stepStartThreadUs = -1;
};
