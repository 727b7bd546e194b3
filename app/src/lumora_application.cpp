/*
 * Wraps Qt's event delivery in a catch-all, so an exception from a handler becomes a log line and
 * does not unwind through the event loop.
 */
#include "lumora_application.h"

#include "utils/log_utils.h"

LumoraApplication::LumoraApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool LumoraApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        LogUtils::e(QStringLiteral("Uncaught error: ") + QString::fromUtf8(error.what()));
    } catch (...) {
        LogUtils::e(QStringLiteral("Uncaught error"));
    }
    return true;
}
