#pragma once

#include <QObject>
#include <QPointer>

class Navigator;
class QWidget;

// Start-up cost check: with LUMORA_STARTUP_CPU set, the program prints the CPU time it has used
// since exec (user + system, from /proc/self/stat) once the login page is first drawn without a
// fade over it, then quits; before that, the time when the page was first drawn at all (for the
// fade's first visible frame). scripts/startup-cpu compares them with a bare window.
class StartupProbe : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kEnvironmentVariable = "LUMORA_STARTUP_CPU";

    // Does nothing unless the variable is set.
    static void installFromEnvironment(Navigator* navigator);

    // User + system CPU of this process in ms, or -1 when /proc cannot be read.
    static qint64 processCpuMs();
    // Whether this process has connected to the sound server (Qt Multimedia started).
    static bool soundServerConnected();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit StartupProbe(Navigator* navigator);
    void watchCurrentPage();

    QPointer<Navigator> m_navigator;
    QPointer<QWidget> m_watched;
    bool m_reported = false;
    bool m_firstDrawReported = false;
};
