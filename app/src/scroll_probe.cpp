/*
 * Measures the CPU cost of wheel steps over the message list. The timer drives tick(), which
 * obtains the list from the opener and lets step() send a wheel event; the application-wide event
 * filter notes the counters at its arrival, and stepDone() takes the difference once the loop runs
 * again. Wheel events made by a person enter at the filter and are measured the same way. Samples
 * collect until report() prints and clears them.
 */
#include "scroll_probe.h"

#include "ui/views/KIMUIKitChat/KIMUIKItMessageList/kim_uikit_chat_history_message_list.h"

#include <QApplication>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cstdio>

// The application object must exist before this call: it becomes the probe's parent, and the
// constructor installs its event filter on it.
void ScrollProbe::installFromEnvironment() {
    if (qEnvironmentVariableIsEmpty(kEnvironmentVariable)) return;
    part_timer::sums().on = true;
    new ScrollProbe(QCoreApplication::instance());
}

ScrollProbe::ScrollProbe(QObject* parent)
    : QObject(parent),
      m_opener("LUMORA_SCROLL_PROBE_LOGIN", "LUMORA_SCROLL_PROBE_CHAT"),
      m_timer(new QTimer(this)) {
    qApp->installEventFilter(this);
    bool ok = false;
    const int stepMs = qEnvironmentVariableIntValue("LUMORA_SCROLL_PROBE_STEP_MS", &ok);
    // Unset, non-numeric, zero and negative values all fall back to kStepMs.
    m_timer->setInterval(ok && stepMs > 0 ? stepMs : kStepMs);
    connect(m_timer, &QTimer::timeout, this, &ScrollProbe::tick);
    m_timer->start();
}

void ScrollProbe::tick() {
    // Without a login to drive with, only the steps a person makes are measured.
    if (!m_opener.configured()) return;
    // The guarded pointer turns null if the list is destroyed, and the opener is then asked again.
    if (!m_list) m_list = m_opener.advance();
    if (m_list) step();
}

void ScrollProbe::step() {
    if (!m_list) return;
    const int rows = m_list->model()->rowCount();
    if (m_phase == QLatin1String("paging")) {
        // At the very top with no more rows coming for 60 steps: everything is loaded.
        const auto& visible = m_list->visibleRows();
        const bool atTop =
            !visible.isEmpty() && visible.first().row == rows - 1 && visible.first().top >= 0;
        // One step away from the top or one change in the row count restarts the count. At the
        // default interval, 60 steps are 3 seconds of waiting for older rows.
        m_stableSteps = atTop && rows == m_lastRows ? m_stableSteps + 1 : 0;
        m_lastRows = rows;
        if (m_stableSteps >= 60) {
            // Both reports print m_phase, so they must run before it changes to "top".
            report();
            reportPhaseParts();
            m_phase = QStringLiteral("top");
        }
    } else if (++m_topSteps > kTopSteps) {
        report();
        reportPhaseParts();
        m_timer->stop();
        QCoreApplication::quit();
        return;
    }
    // At the top: up and down in turns of 20, so the rows in reach stay laid out.
    const bool up = m_phase == QLatin1String("paging") || (m_topSteps / 20) % 2 == 1;
    const QPointF at(m_list->width() / 2.0, m_list->height() / 2.0);
    QWheelEvent wheel(at, m_list->mapToGlobal(at), QPoint(), QPoint(0, up ? 120 : -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // Delivery is synchronous and passes through eventFilter(), which starts the measurement
    // before the list handles the step.
    QCoreApplication::sendEvent(m_list, &wheel);
}

bool ScrollProbe::eventFilter(QObject* watched, QEvent* event) {
    // Each wheel step over the list: from its arrival to the end of the frame it asked for.
    if (event->type() == QEvent::Wheel) {
        auto* list = qobject_cast<KIMUIKitHistoryMessageList*>(watched);
        if (list) {
            if (!m_list) m_list = list;
            m_stepStartUs = probe_support::processCpuUs();
            m_partsAtStepStart = part_timer::sums().ns;
            m_stepStartThreadUs = probe_support::threadCpuUs();
            // The frame is drawn when the loop next runs; measured once it has been.
            QTimer::singleShot(0, this, &ScrollProbe::stepDone);
        }
    }
    return QObject::eventFilter(watched, event);
}

void ScrollProbe::stepDone() {
    // Two wheel events before the loop runs queue two calls; the first takes the sample and sets
    // -1, so the second adds none.
    if (m_stepStartUs < 0) return;
    // A frame still pending is drawn now, inside the step (nothing when it was drawn already).
    if (m_list) QCoreApplication::sendPostedEvents(m_list->window(), QEvent::UpdateRequest);
    const qint64 now = probe_support::processCpuUs();
    const double ms = (now - m_stepStartUs) / 1000.0;
    m_samples.append(ms);
    m_stepStartUs = -1;
    PartSums step{};
    for (std::size_t i = 0; i < step.size(); ++i) {
        step[i] = part_timer::sums().ns[i] - m_partsAtStepStart[i];
        m_partsSinceReport[i] += step[i];
    }
    if (ms > kSlowStepMs && m_list) {
        std::printf("scroll-probe slow-step rows=%d ms=%.2f ui-ms=%.2f%s\n",
                    m_list->model()->rowCount(), ms,
                    (probe_support::threadCpuUs() - m_stepStartThreadUs) / 1000.0,
                    qPrintable(probe_support::partsText(step)));
        std::fflush(stdout);
    }
    if (m_samples.size() >= kReportEvery) report();
}

void ScrollProbe::reportPhaseParts() {
    const PartSums now = part_timer::sums().ns;
    PartSums phase{};
    for (std::size_t i = 0; i < phase.size(); ++i) phase[i] = now[i] - m_partsAtPhaseStart[i];
    // Moving the baseline here makes the next phase start from zero.
    m_partsAtPhaseStart = now;
    std::printf("scroll-probe parts phase=%s%s\n", qPrintable(m_phase),
                qPrintable(probe_support::partsText(phase)));
    std::fflush(stdout);
}

void ScrollProbe::report() {
    if (m_samples.isEmpty() || !m_list) return;
    QList<double> sorted = m_samples;
    std::sort(sorted.begin(), sorted.end());
    // For 4, 6, 8 and 10 ms the median is (6 + 8) / 2 = 7.
    const double median =
        sorted.size() % 2 ? sorted.at(sorted.size() / 2)
                          : (sorted.at(sorted.size() / 2 - 1) + sorted.at(sorted.size() / 2)) / 2.0;
    std::printf("scroll-probe phase=%s rows=%d steps=%d cpu-ms-per-step=%.2f max-ms=%.2f%s%s\n",
                qPrintable(m_phase), m_list->model()->rowCount(), int(m_samples.size()), median,
                sorted.last(), qPrintable(probe_support::memoryText()),
                qPrintable(probe_support::partsText(m_partsSinceReport)));
    std::fflush(stdout);
    m_samples.clear();
    m_partsSinceReport = {};
}
