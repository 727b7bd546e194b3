/*
 * Finds a region screenshot tool on the PATH, runs it and turns its end into one of three
 * outcomes. snip() is a coroutine, so the event loop keeps running while the user drags. Two of
 * the tools write the file themselves; flameshot's picture is read from its output and saved by
 * snip(). A final check of the file then decides for all three.
 */
#include "region_snipper.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLoggingCategory>
#include <QProcess>
#include <QStandardPaths>
#include <qcoro/qcoroprocess.h>

#include <memory>

namespace {

Q_LOGGING_CATEGORY(lcSnip, "lumora.platform.snip")

const QStringList& knownTools() {
    // The order is the preference: the first one installed is used.
    static const QStringList tools{QStringLiteral("gnome-screenshot"), QStringLiteral("spectacle"),
                                   QStringLiteral("flameshot")};
    return tools;
}

}  // namespace

std::optional<QString> RegionSnipper::availableTool() {
    for (const QString& tool : knownTools()) {
        if (!QStandardPaths::findExecutable(tool).isEmpty()) return tool;
    }
    return std::nullopt;
}

// A name not tested here gets flameshot's arguments, so a tool added to knownTools() needs its own
// branch.
QStringList RegionSnipper::argumentsFor(const QString& tool, const QString& path) {
    if (tool == QStringLiteral("gnome-screenshot")) {
        return {QStringLiteral("--area"), QStringLiteral("--file=") + path};
    }
    if (tool == QStringLiteral("spectacle")) {
        return {QStringLiteral("--region"), QStringLiteral("--background"),
                QStringLiteral("--nonotify"), QStringLiteral("--output"), path};
    }
    // flameshot writes the picture to its standard output.
    return {QStringLiteral("gui"), QStringLiteral("--raw")};
}

QCoro::Task<RegionSnipper::Result> RegionSnipper::snip(QString path) {
    const std::optional<QString> tool = availableTool();
    if (!tool) {
        qCInfo(lcSnip, "screenshot not available: no region snipping tool found");
        co_return Result{Outcome::notAvailable, {}};
    }
    auto process = std::make_unique<QProcess>();
    process->setProgram(QStandardPaths::findExecutable(*tool));
    process->setArguments(argumentsFor(*tool, path));
    process->start();
    // GCC 12: named locals before co_await (see README, Contributing)
    auto waiting = qCoro(*process).waitForFinished(std::chrono::milliseconds(kTimeoutMs));
    const bool finished = co_await waiting;
    // kTimeoutMs is two minutes; a tool still open by then is killed so it does not linger on the
    // screen.
    if (!finished) {
        process->kill();
        co_return Result{Outcome::cancelled, {}};
    }
    if (*tool == QStringLiteral("flameshot")) {
        const QByteArray bytes = process->readAllStandardOutput();
        QImage image;
        if (bytes.isEmpty() || !image.loadFromData(bytes) || !image.save(path, "PNG")) {
            co_return Result{Outcome::cancelled, {}};
        }
    }
    // The exit code is not read: a normal exit and a file that is not empty make a success.
    if (process->exitStatus() != QProcess::NormalExit || !QFileInfo(path).isFile() ||
        QFileInfo(path).size() == 0) {
        co_return Result{Outcome::cancelled, {}};
    }
    co_return Result{Outcome::saved, path};
}
