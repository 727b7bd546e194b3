/*
 * Measures what incoming messages cost, driven by one polling timer: each tick looks at the
 * current stage and either waits or moves on. Opening, settling and idle happen once, then running
 * and trailing repeat for each run until done. startRun() takes the baselines that finishRun()
 * subtracts, so the two must alternate, and m_run tells both which run they work on. Progress is
 * read from the chat list's model, and each printed line is flushed at once so that a reader on a
 * pipe can act on it.
 */
#include "stream_probe.h"

#include "ui/views/KIMUIKitChat/KIMUIKItMessageList/kim_uikit_chat_history_message_list.h"

#include <QCoreApplication>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <cstdio>

void StreamProbe::installFromEnvironment() {
    if (qEnvironmentVariableIsEmpty(kEnvironmentVariable)) return;
    part_timer::sums().on = true;
    // The application object owns the probe, so it has to exist before this call.
    new StreamProbe(QCoreApplication::instance());
}

// "steady:3000,burst:0,:5,a:b:1" gives only steady with 3000: a zero count, an empty name and a
// third part each drop their entry.
QList<StreamProbe::Run> StreamProbe::parseRuns(const QString& text) {
    QList<Run> runs;
    for (const QString& entry : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList parts = entry.trimmed().split(QLatin1Char(':'));
        if (parts.size() != 2 || parts.at(0).isEmpty()) continue;
        bool ok = false;
        const int count = parts.at(1).toInt(&ok);
        if (ok && count > 0) runs.append(Run{parts.at(0), count});
    }
    return runs;
}

StreamProbe::StreamProbe(QObject* parent)
    : QObject(parent),
      m_opener("LUMORA_STREAM_PROBE_LOGIN", "LUMORA_STREAM_PROBE_CHAT"),
      m_timer(new QTimer(this)),
      m_runs(parseRuns(qEnvironmentVariable("LUMORA_STREAM_PROBE_RUNS"))) {
    // Without the timer no tick comes, so the program then runs on as usual and does not quit by
    // itself.
    if (!m_opener.configured() || m_runs.isEmpty()) {
        std::printf("stream-probe needs LUMORA_STREAM_PROBE_LOGIN, _CHAT and _RUNS\n");
        std::fflush(stdout);
        return;
    }
    m_timer->setInterval(kPollMs);
    connect(m_timer, &QTimer::timeout, this, &StreamProbe::tick);
    m_timer->start();
}

namespace {
// n when the message's text is "<name> n", else 0.
int numberInStreamProbe(const ChatMessage& message, const QString& prefix) {
    if (!message.textElem) return 0;
    const QString& text = message.textElem->text;
    if (!text.startsWith(prefix)) return 0;
    bool ok = false;
    // With the prefix "steady ", the text "steady 12" gives 12, while "steady 12b" gives 0 because
    // toInt() wants the whole rest to be a number.
    const int n = QStringView(text).mid(prefix.size()).toInt(&ok);
    return ok ? n : 0;
}
}  // namespace

int StreamProbe::newestShown() const {
    if (!m_list) return 0;
    // The run's texts are the newest rows; a few rows down covers dividers and other arrivals.
    const QString prefix = m_runs.at(m_run).name + QLatin1Char(' ');
    const KIMUIKitHistoryMessageListModel* model = m_list->model();
    const int rows = std::min(model->rowCount(), 8);
    int newest = 0;
    for (int row = 0; row < rows; ++row)
        newest = std::max(newest, numberInStreamProbe(model->messageAt(row), prefix));
    return newest;
}

void StreamProbe::tick() {
    switch (m_stage) {
        case Stage::opening:
            m_list = m_opener.advance();
            if (!m_list) return;
            m_stage = Stage::settling;
            m_stageClock.start();
            return;
        case Stage::settling:
            if (m_stageClock.elapsed() < kSettleMs) return;
            m_stage = Stage::idle;
            m_stageClock.start();
            // Baseline for the idle figure; startRun() later overwrites it with its own.
            m_startCpuUs = probe_support::processCpuUs();
            return;
        case Stage::idle: {
            if (m_stageClock.elapsed() < kIdleMs) return;
            // Microseconds to milliseconds. With 50000 µs used over 2000 ms this prints 50 * 1000
            // / 2000 = 25.00. The real elapsed time is the divisor because a tick can come later
            // than kIdleMs.
            const double ms = (probe_support::processCpuUs() - m_startCpuUs) / 1000.0;
            std::printf("stream-probe idle cpu-ms-per-s=%.2f\n",
                        ms * 1000.0 / m_stageClock.elapsed());
            std::fflush(stdout);
            startRun();
            return;
        }
        case Stage::running: {
            // The list was destroyed. finishRun() then counts no rows and, without a list, starts
            // no further run.
            if (!m_list) {
                finishRun();
                return;
            }
            const int newest = newestShown();
            if (newest > m_newest) {
                m_newest = newest;
                m_lastProgressMs = m_runClock.elapsed();
            }
            const bool complete = m_newest >= m_runs.at(m_run).count;
            // Before the first message m_lastProgressMs is 0, so the sender has kStallMs from the
            // ready line to get one shown.
            if (complete || m_runClock.elapsed() - m_lastProgressMs > kStallMs) {
                m_stage = Stage::trailing;
                m_stageClock.start();
            }
            return;
        }
        case Stage::trailing:
            if (m_stageClock.elapsed() >= kSettleMs) finishRun();
            return;
        case Stage::done:
            return;
    }
}

void StreamProbe::startRun() {
    const Run& run = m_runs.at(m_run);
    m_stage = Stage::running;
    m_newest = 0;
    m_lastProgressMs = 0;
    // All baselines are read before the ready line goes out, because the sender may start as soon
    // as it sees that line.
    m_startParts = part_timer::sums().ns;
    m_startUiCpuUs = probe_support::threadCpuUs();
    m_startCpuUs = probe_support::processCpuUs();
    m_runClock.start();
    std::printf("stream-probe ready run=%s count=%d%s\n", qPrintable(run.name), run.count,
                qPrintable(probe_support::memoryText()));
    std::fflush(stdout);
}

void StreamProbe::finishRun() {
    // The clocks are read first, so the check of the rows below is not charged to the run.
    const double cpuMs = (probe_support::processCpuUs() - m_startCpuUs) / 1000.0;
    const double uiMs = (probe_support::threadCpuUs() - m_startUiCpuUs) / 1000.0;
    // Takes off the trailing wait: 61500 ms on the clock is reported as 60.0 seconds.
    const double seconds = (m_runClock.elapsed() - kSettleMs) / 1000.0;
    const probe_support::PartSums parts = probe_support::partsSince(m_startParts);
    const Run& run = m_runs.at(m_run);

    // Every message of the run once and newest first, as the chat shows them.
    const QString prefix = run.name + QLatin1Char(' ');
    int shown = 0;
    bool inOrder = true;
    // One above the highest number, so the first row passes. After that the numbers must strictly
    // fall: for a count of 3, rows 3, 2, 2 give shown=3, missing=1 and in-order=no.
    int previous = run.count + 1;
    QSet<int> seen;
    if (m_list) {
        const KIMUIKitHistoryMessageListModel* model = m_list->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            const int n = numberInStreamProbe(model->messageAt(row), prefix);
            if (n <= 0) continue;
            ++shown;
            if (n >= previous) inOrder = false;
            previous = n;
            if (n <= run.count) seen.insert(n);
        }
    }
    const int missing = run.count - int(seen.size());
    std::printf(
        "stream-probe run=%s count=%d shown=%d missing=%d in-order=%s cpu-ms-per-message=%.2f "
        "ui-ms-per-message=%.2f seconds=%.1f%s%s\n",
        qPrintable(run.name), run.count, shown, missing, inOrder ? "yes" : "no",
        cpuMs / std::max(shown, 1), uiMs / std::max(shown, 1), seconds,
        qPrintable(probe_support::memoryText()), qPrintable(probe_support::partsText(parts)));
    std::fflush(stdout);

    // `run` still refers to the finished run after the increment, so the later line below names
    // the right one.
    if (++m_run < m_runs.size() && m_list) {
        startRun();
        return;
    }
    m_stage = Stage::done;
    m_timer->stop();
    // What stays once the chat has been quiet a while (the memory given back after a burst).
    QTimer::singleShot(kLaterMs, this, [name = run.name]() {
        std::printf("stream-probe later run=%s%s\n", qPrintable(name),
                    qPrintable(probe_support::memoryText()));
        std::printf("stream-probe done\n");
        std::fflush(stdout);
        QCoreApplication::quit();
    });
}
