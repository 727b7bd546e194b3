/*
 * Turns a local video into a small JPEG by letting a media player deliver a frame. write() starts
 * the player and then suspends on a completion, which the frame callback, the error callback or a
 * timeout can settle. After it resumes, it stops the player, scales the frame and saves it under a
 * fresh temporary path. Failures on the way come back as an empty result, and an installed
 * override replaces the whole procedure.
 */
#include "ui/views/KIMUIKitChat/KIMUIKitTextField/kim_uikit_video_thumbnail.h"

#include "completion.h"
#include "media_backend.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <memory>

namespace {

KIMUIKitVideoThumbnail::Override& videoThumbnailOverrideSlot() {
    static KIMUIKitVideoThumbnail::Override writer;
    return writer;
}

}  // namespace

void KIMUIKitVideoThumbnail::setOverrideForTests(Override writer) {
    videoThumbnailOverrideSlot() = std::move(writer);
}

QString KIMUIKitVideoThumbnail::thumbnailPathFor(const QString& videoPath) {
    const QString name = QFileInfo(videoPath).fileName() + QLatin1Char('_') +
                         QUuid::createUuid().toString(QUuid::WithoutBraces) +
                         QStringLiteral(".jpeg");
    return QDir(QDir::tempPath()).filePath(name);
}

QCoro::Task<std::optional<QString>> KIMUIKitVideoThumbnail::write(QString videoPath) {
    if (videoThumbnailOverrideSlot()) co_return videoThumbnailOverrideSlot()(videoPath);
    if (!QFileInfo(videoPath).isFile()) co_return std::nullopt;
    media::Backend* backend = media::backend();
    if (!backend) co_return std::nullopt;
    auto arrived = Completion<std::optional<QImage>>::create();
    // The callbacks hold a guarded pointer, so one that fires after the completion is destroyed
    // does nothing.
    const QPointer<Completion<std::optional<QImage>>> done(arrived.get());
    std::unique_ptr<media::Player> player = backend->createFramePlayer([done](const QImage& image) {
        if (done) done->complete(image);
    });
    player->onError = [done]() {
        if (done) done->complete(std::nullopt);
    };
    player->setSource(QUrl::fromLocalFile(videoPath));
    player->play();
    // Bounds the wait when the player reports neither a frame nor an error.
    arrived->completeAfter(kTimeoutMs, std::nullopt);
    // GCC 12: named locals before co_await (see README, Contributing)
    auto waiting = arrived->wait();
    const std::optional<QImage> frame = co_await waiting;
    player->stop();
    if (!frame || frame->isNull()) co_return std::nullopt;
    const QImage image = *frame;
    const QString path = thumbnailPathFor(videoPath);
    // The longer side becomes kMaxSide: 1920x1080 shrinks to 128x72, and a 64x32 frame grows to
    // 128x64.
    const QImage small =
        image.scaled(kMaxSide, kMaxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (!small.save(path, "JPEG")) co_return std::nullopt;
    co_return path;
}
