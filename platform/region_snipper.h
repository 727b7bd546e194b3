#pragma once

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <optional>

// The desktop's region snipping: the user drags a rectangle with the system's own screenshot
// tool and the picture lands in a file of ours. Linux has no one such tool, so the first of the
// known ones found on the PATH is used; without any, the snip reports "not available" and nothing
// is started. Only fixed program names and our own file path are passed to the tool.
class RegionSnipper {
public:
    enum class Outcome { saved, cancelled, notAvailable };
    static constexpr int kTimeoutMs = 120000;

    struct Result {
        Outcome outcome = Outcome::notAvailable;
        QString path;  // set when saved
    };

    // The tool that would run (its program name), or none.
    static std::optional<QString> availableTool();
    // Lets the user snip a region into `path` (a PNG file).
    static QCoro::Task<Result> snip(QString path);
    // The arguments given to `tool` for a snip into `path`.
    static QStringList argumentsFor(const QString& tool, const QString& path);
};
