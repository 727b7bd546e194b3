#include "audio_player.h"

#include "completion.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QPointer>

class QtAudioPlayerPrivate {
public:
    std::unique_ptr<QAudioOutput> output;
    std::unique_ptr<QMediaPlayer> player;
    AudioPlayerState state = AudioPlayerState::stopped;
};

QtAudioPlayer::QtAudioPlayer(QObject* parent)
    : AudioPlayer(parent), d(std::make_unique<QtAudioPlayerPrivate>()) {}

QtAudioPlayer::~QtAudioPlayer() {
    if (d->player) d->player->stop();
}

QCoro::Task<std::optional<QString>> QtAudioPlayer::play(QUrl source) {
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) co_return QStringLiteral("no audio output device");
    if (!source.isValid() || source.isEmpty()) co_return QStringLiteral("invalid source");

    const QPointer<QtAudioPlayer> self(this);
    if (!d->player) {
        d->output = std::make_unique<QAudioOutput>(device);
        d->player = std::make_unique<QMediaPlayer>();
        d->player->setAudioOutput(d->output.get());
        connect(d->player.get(), &QMediaPlayer::playbackStateChanged, this,
                [this](QMediaPlayer::PlaybackState playback) {
                    AudioPlayerState state = AudioPlayerState::stopped;
                    if (playback == QMediaPlayer::PlayingState) {
                        state = AudioPlayerState::playing;
                    } else if (playback == QMediaPlayer::PausedState) {
                        state = AudioPlayerState::paused;
                    } else if (d->player->mediaStatus() == QMediaPlayer::EndOfMedia) {
                        state = AudioPlayerState::completed;
                    }
                    if (state == d->state) return;
                    d->state = state;
                    Q_EMIT stateChanged(state);
                });
    }
    QMediaPlayer* player = d->player.get();
    player->stop();
    player->setSource(source);
    // The back-end answers asynchronously, or never (no device, broken pipeline).
    const auto started = Completion<bool>::create();
    const auto check = [done = started.get(), player]() {
        if (player->playbackState() == QMediaPlayer::PlayingState ||
            player->error() != QMediaPlayer::NoError) {
            done->complete(true);
        }
    };
    connect(player, &QMediaPlayer::playbackStateChanged, started.get(), check);
    connect(player, &QMediaPlayer::errorOccurred, started.get(), check);
    player->play();
    check();
    started->completeAfter(kStartTimeoutMs, false);
    const bool answered = co_await started->wait();
    if (!self) co_return QStringLiteral("player gone");
    if (player->error() != QMediaPlayer::NoError) co_return player->errorString();
    if (!answered) {
        player->stop();
        co_return QStringLiteral("playback did not start");
    }
    co_return std::nullopt;
}

void QtAudioPlayer::stop() {
    if (d->player) d->player->stop();
}
