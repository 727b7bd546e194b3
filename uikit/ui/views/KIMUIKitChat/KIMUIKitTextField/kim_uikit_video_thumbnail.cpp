#include "ui/views/KIMUIKitChat/KIMUIKitTextField/kim_uikit_video_thumbnail.h"

#include "completion.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QMediaPlayer>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <QVideoFrame>
#include <QVideoSink>

#include <memory>

namespace {

KIMUIKitVideoThumbnail::Override& overrideSlot() {
    static KIMUIKitVideoThumbnail::Override writer;
    return writer;
}

}  // namespace

void KIMUIKitVideoThumbnail::setOverrideForTests(Override writer) {
    overrideSlot() = std::move(writer);
}

QString KIMUIKitVideoThumbnail::thumbnailPathFor(const QString& videoPath) {
    const QString name = QFileInfo(videoPath).fileName() + QLatin1Char('_') +
                         QUuid::createUuid().toString(QUuid::WithoutBraces) +
                         QStringLiteral(".jpeg");
    return QDir(QDir::tempPath()).filePath(name);
}

QCoro::Task<std::optional<QString>> KIMUIKitVideoThumbnail::write(QString videoPath) {
    if (overrideSlot()) co_return overrideSlot()(videoPath);
    if (!QFileInfo(videoPath).isFile()) co_return std::nullopt;
    auto player = std::make_unique<QMediaPlayer>();
    auto sink = std::make_unique<QVideoSink>();
    player->setVideoSink(sink.get());
    player->setSource(QUrl::fromLocalFile(videoPath));
    player->play();
    auto arrived = Completion<std::optional<QImage>>::create();
    QObject::connect(sink.get(), &QVideoSink::videoFrameChanged, arrived.get(),
                     [arrived](const QVideoFrame& frame) {
                         const QImage image = frame.toImage();
                         if (!image.isNull()) arrived->complete(image);
                     });
    QObject::connect(player.get(), &QMediaPlayer::errorOccurred, arrived.get(),
                     [arrived] { arrived->complete(std::nullopt); });
    arrived->completeAfter(kTimeoutMs, std::nullopt);
    // GCC 12: named locals before co_await (see README, Contributing)
    auto waiting = arrived->wait();
    const std::optional<QImage> frame = co_await waiting;
    player->stop();
    if (!frame || frame->isNull()) co_return std::nullopt;
    const QImage image = *frame;
    const QString path = thumbnailPathFor(videoPath);
    const QImage small =
        image.scaled(kMaxSide, kMaxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (!small.save(path, "JPEG")) co_return std::nullopt;
    co_return path;
}
