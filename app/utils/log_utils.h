#pragma once

#include <QString>
#include <QtGlobal>

// The application's log with four levels, written to the console (stderr). Nothing is logged
// before init(). Never pass tokens, passwords, codes or message bodies.
class LogUtils {
public:
    enum class Level { debug, info, warning, error };

    static void init();
    static bool isInitialized();

    static void d(const QString& message);
    static void i(const QString& message);
    static void w(const QString& message);
    static void e(const QString& message);

    // The process's print hook: drops every debug print, and every other line that contains
    // "onRecvPushMessage:"; the rest goes on to the previous handler (stderr).
    static void installPrintFilter();
    static bool passesPrintFilter(QtMsgType type, const QString& message);

    // Test hook: the last entry written (level and message), empty before any.
    static QString lastEntry();
    static Level lastLevel();

    // Test hook: forget init() and the last entry.
    static void resetForTests();
};
