/*
 * Keeps one process-wide pause flag, created on first use, and emits resumed() only on the change
 * from paused to running.
 */
#include "business_logic/kui_reading_pause.h"

#include <QCoreApplication>
#include <QPointer>

KUIReadingPause& KUIReadingPause::instance() {
    static QPointer<KUIReadingPause> pause;
    // The application object owns the instance. After that deletes it, the QPointer reads null and
    // the next call creates a new one, unpaused.
    if (!pause) pause = new KUIReadingPause(QCoreApplication::instance());
    return *pause;
}

bool KUIReadingPause::isPaused() {
    return instance().m_paused;
}

void KUIReadingPause::setPaused(bool paused) {
    KUIReadingPause& pause = instance();
    if (pause.m_paused == paused) return;
    pause.m_paused = paused;
    if (!paused) Q_EMIT pause.resumed();
}
