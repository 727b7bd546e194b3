#include "startup_probe.h"

#include "navigator.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

void StartupProbe::installFromEnvironment(Navigator* navigator) {
    if (!navigator || qEnvironmentVariableIsEmpty(kEnvironmentVariable)) return;
    new StartupProbe(navigator);
}

StartupProbe::StartupProbe(Navigator* navigator) : QObject(navigator), m_navigator(navigator) {
    connect(navigator, &Navigator::currentChanged, this, &StartupProbe::watchCurrentPage);
    watchCurrentPage();
}

qint64 StartupProbe::processCpuMs() {
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly)) return -1;
    const QByteArray line = stat.readAll();
    // The command name is in parentheses and may hold blanks: fields are counted after it.
    const int close = line.lastIndexOf(')');
    if (close < 0) return -1;
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    // After the name: state is field 3, utime field 14 and stime field 15 of the whole line.
    if (fields.size() < 13) return -1;
    const qint64 ticks = fields[11].toLongLong() + fields[12].toLongLong();
    return ticks * 1000 / sysconf(_SC_CLK_TCK);
}

bool StartupProbe::soundServerConnected() {
    // The sound server's client runs its own thread once connected.
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "threaded-ml") {
            return true;
        }
    }
    return false;
}

void StartupProbe::watchCurrentPage() {
    if (m_reported || !m_navigator) return;
    QWidget* page = m_navigator->currentPage();
    // "verbose": where the time goes, page by page.
    if (page && qgetenv(kEnvironmentVariable) == "verbose") {
        std::fprintf(stderr, "startup-cpu-ms %lld at %s\n", static_cast<long long>(processCpuMs()),
                     page->metaObject()->className());
    }
    if (page == m_watched) return;
    if (m_watched) m_watched->removeEventFilter(this);
    m_watched = page && page->inherits("LoginPage") ? page : nullptr;
    if (m_watched) m_watched->installEventFilter(this);
}

bool StartupProbe::eventFilter(QObject* watched, QEvent* event) {
    // The page's first drawing: into the picture the fade shows from its first visible frame.
    if (!m_firstDrawReported && watched == m_watched && event->type() == QEvent::Paint) {
        m_firstDrawReported = true;
        std::printf("startup-cpu-first-draw-ms %lld\n", static_cast<long long>(processCpuMs()));
        std::fflush(stdout);
    }
    if (!m_reported && watched == m_watched && event->type() == QEvent::Paint && m_navigator &&
        !m_navigator->isFading() && !m_watched->graphicsEffect()) {
        m_reported = true;
        // After this paint has reached the screen.
        QTimer::singleShot(0, this, []() {
            std::printf("startup-cpu-ms %lld\n", static_cast<long long>(processCpuMs()));
            std::printf("sound-server-connected %d\n", soundServerConnected() ? 1 : 0);
            std::fflush(stdout);
            QCoreApplication::quit();
        });
    }
    return QObject::eventFilter(watched, event);
}
