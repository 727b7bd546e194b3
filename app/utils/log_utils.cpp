/*
 * Writes framed, timestamped entries to stderr for the four level methods and, separately, filters
 * Qt's own message stream. The level methods all go through write(), which drops entries until
 * init() has set the shared flag and keeps the last one for the test hooks. The filter does not
 * depend on that flag: after installPrintFilter(), Qt's messages pass through filteringHandler()
 * whether or not init() ran.
 */
#include "log_utils.h"

#include <QDateTime>
#include <QStringList>

#include <cstdio>

namespace {
bool g_initialized = false;
QString g_lastEntry;
LogUtils::Level g_lastLevel = LogUtils::Level::debug;
QtMessageHandler g_previousHandler = nullptr;

const char* levelName(LogUtils::Level level) {
    switch (level) {
        case LogUtils::Level::debug:
            return "D";
        case LogUtils::Level::info:
            return "I";
        case LogUtils::Level::warning:
            return "W";
        case LogUtils::Level::error:
            return "E";
    }
    return "?";
}

void write(LogUtils::Level level, const QString& message) {
    // An entry dropped here leaves the last entry and its level as they were.
    if (!g_initialized) return;
    g_lastEntry = message;
    g_lastLevel = level;
    // One framed block per entry, so multi-line messages stay readable on the console.
    const QString time = QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss.zzz"));
    QString block = QStringLiteral("┌ [%1] %2\n").arg(QLatin1String(levelName(level)), time);
    // split() keeps empty parts, so "a\n\nb" gives three framed lines and an empty message still
    // gives one.
    for (const QString& line : message.split(QLatin1Char('\n'))) {
        block += QStringLiteral("│ ") + line + QLatin1Char('\n');
    }
    block += QStringLiteral("└\n");
    std::fputs(block.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

void filteringHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (!LogUtils::passesPrintFilter(type, message)) return;
    if (g_previousHandler) {
        g_previousHandler(type, context, message);
    } else {
        std::fputs((message + QLatin1Char('\n')).toLocal8Bit().constData(), stderr);
    }
}
}  // namespace

void LogUtils::init() {
    g_initialized = true;
}

bool LogUtils::isInitialized() {
    return g_initialized;
}

void LogUtils::d(const QString& message) {
    write(Level::debug, message);
}
void LogUtils::i(const QString& message) {
    write(Level::info, message);
}
void LogUtils::w(const QString& message) {
    write(Level::warning, message);
}
void LogUtils::e(const QString& message) {
    write(Level::error, message);
}

QString LogUtils::lastEntry() {
    return g_lastEntry;
}

LogUtils::Level LogUtils::lastLevel() {
    return g_lastLevel;
}

void LogUtils::resetForTests() {
    g_initialized = false;
    g_lastEntry.clear();
    g_lastLevel = Level::debug;
}

bool LogUtils::passesPrintFilter(QtMsgType type, const QString& message) {
    // Debug prints are silenced for the whole process; the chat service's push traces are noise.
    if (type == QtDebugMsg) return false;
    return !message.contains(QLatin1String("onRecvPushMessage:"));
}

void LogUtils::installPrintFilter() {
    QtMessageHandler previous = qInstallMessageHandler(filteringHandler);
    // A second install gets filteringHandler itself back. Storing that would make the handler
    // forward to itself without end, so the handler saved first is kept.
    if (previous != filteringHandler) g_previousHandler = previous;
}
