/*
 * Plays one sound at a time through a back-end player that is created on the first play() and
 * reused afterwards. play() is a coroutine: it starts the source, then waits until the back end
 * reports playing or an error, or the time limit passes. The back end's callbacks feed both that
 * wait, through startCheck, and the public stateChanged signal.
 */
#include "audio_player.h"

#include "completion.h"
#include "media_backend.h"

#include <QPointer>

class QtAudioPlayerPrivate {
public:
    std::unique_ptr<media::Player> player;
    AudioPlayerState state = AudioPlayerState::stopped;
    // The latest play()'s wait for the back end's answer; a no-op once that wait is over.
    std::function<void()> startCheck;
};

QtAudioPlayer::QtAudioPlayer(QObject* parent)
    : AudioPlayer(parent), d(std::make_unique<QtAudioPlayerPrivate>()) {}

QtAudioPlayer::~QtAudioPlayer() {
    if (d->player) d->player->stop();
}

QCoro::Task<std::optional<QString>> QtAudioPlayer::play(QUrl source) {
    media::Backend* backend = media::backend();
    if (!backend || !backend->hasAudioOutput()) co_return QStringLiteral("no audio output device");
    if (!source.isValid() || source.isEmpty()) co_return QStringLiteral("invalid source");

    const QPointer<QtAudioPlayer> self(this);
    if (!d->player) {
        d->player = backend->createAudioPlayer();
        if (!d->player) co_return QStringLiteral("no audio output device");
        // Set up once with the player, so it reaches the current wait through d->startCheck
        // instead of capturing one.
        d->player->onPlaybackStateChanged = [this]() {
            AudioPlayerState state = AudioPlayerState::stopped;
            const media::PlaybackState playback = d->player->playbackState();
            if (playback == media::PlaybackState::playing) {
                state = AudioPlayerState::playing;
            } else if (playback == media::PlaybackState::paused) {
                state = AudioPlayerState::paused;
            } else if (d->player->mediaStatus() == media::MediaStatus::endOfMedia) {
                // Reaching the end and being stopped both report a stopped playback state; the
                // media status tells them apart.
                state = AudioPlayerState::completed;
            }
            // Runs before the early return below, because a wait may need the answer even when the
            // public state has not changed.
            if (d->startCheck) d->startCheck();
            if (state == d->state) return;
            d->state = state;
            Q_EMIT stateChanged(state);
        };
        d->player->onError = [this]() {
            if (d->startCheck) d->startCheck();
        };
    }
    media::Player* player = d->player.get();
    player->stop();
    player->setSource(source);
    // The back-end answers asynchronously, or never (no device, broken pipeline).
    const auto started = Completion<bool>::create();
    const QPointer<Completion<bool>> done(started.get());
    // Tests `done` first: it turns null when the wait's Completion is gone, and `player` is then
    // left alone.
    const auto check = [done, player]() {
        if (done &&
            (player->playbackState() == media::PlaybackState::playing || player->hasError())) {
            done->complete(true);
        }
    };
    d->startCheck = check;
    player->play();
    // Catches a back end that is already playing or in error when play() returns and sends no
    // further callback.
    check();
    started->completeAfter(kStartTimeoutMs, false);
    const bool answered = co_await started->wait();
    // The object may have been destroyed during the wait, taking d and the player with it, so this
    // test comes before either is used.
    if (!self) co_return QStringLiteral("player gone");
    if (player->hasError()) co_return player->errorString();
    if (!answered) {
        player->stop();
        co_return QStringLiteral("playback did not start");
    }
    co_return std::nullopt;
}

void QtAudioPlayer::stop() {
    if (d->player) d->player->stop();
}
