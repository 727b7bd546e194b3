#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// JPEG thumbnails of videos for video messages: the first frame, at most 128 by 128, written to
// a new file of its own in the temporary folder.
class KIMUIKitVideoThumbnail {
public:
    static constexpr int kMaxSide = 128;
    static constexpr qint64 kTimeoutMs = 3000;

    // The written file, or none when no frame could be read.
    static QCoro::Task<std::optional<QString>> write(QString videoPath);
    // "<temp>/<video file name>_<uuid>.jpeg": never a path glued to the folder's name, and
    // two thumbnails of one video never overwrite each other.
    static QString thumbnailPathFor(const QString& videoPath);

    using Override = std::function<std::optional<QString>(const QString& videoPath)>;
    static void setOverrideForTests(Override writer);
};
