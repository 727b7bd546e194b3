/*
 * Keeps one process-wide object that holds the recorder and the player and passes their events on
 * to listeners. Static functions reach it through instance(), and the object and its back-ends are
 * made on first need. A recording runs from startRecord(), which notes the start time and starts a
 * timer for the input level, to stopRecord(), which cancels the timer and turns the start time
 * into a length. Both may be suspended while the object is destroyed, so they check a QPointer
 * after each wait before touching it again.
 */
#include "ui/utils/sound_player.h"

#include "clock.h"

#include <QCoreApplication>
#include <QDir>
#include <QLoggingCategory>
#include <QPointer>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace {

Q_LOGGING_CATEGORY(lcSound, "lumora.kit.sound")

QPointer<SoundPlayer> g_instance;

}  // namespace

SoundPlayer::SoundPlayer(QObject* parent) : QObject(parent) {
    // Queued connections copy their arguments into events, which needs both types known to the
    // meta-type system.
    qRegisterMetaType<RecordResponse>();
    qRegisterMetaType<AudioPlayerState>();
}

SoundPlayer::~SoundPlayer() = default;

SoundPlayer& SoundPlayer::instance() {
    // The QPointer turns null when the object is destroyed, so the next use after resetForTests()
    // builds a new one.
    if (!g_instance) {
        // Lives as long as the application object (the streams and players are never closed).
        g_instance = new SoundPlayer(QCoreApplication::instance());
    }
    return *g_instance;
}

AudioRecorder& SoundPlayer::recorder() {
    if (m_recorder == nullptr) m_recorder = new QtAudioRecorder(this);
    return *m_recorder;
}

AudioPlayer& SoundPlayer::player() {
    // Goes through setPlayer() because a player must also be connected to playerStateChanged; the
    // recorder has no signal to forward.
    if (m_player == nullptr) setPlayer(new QtAudioPlayer(this));
    return *m_player;
}

void SoundPlayer::setPlayer(AudioPlayer* player) {
    m_player = player;
    connect(player, &AudioPlayer::stateChanged, this, &SoundPlayer::playerStateChanged);
}

void SoundPlayer::installBackendsForTests(AudioRecorder* recorder, AudioPlayer* player) {
    SoundPlayer& self = instance();
    // The level timer goes before the recorder it samples.
    self.cancelLevelSubscription();
    self.m_startMs.reset();
    delete self.m_recorder;
    delete self.m_player;
    self.m_recorder = recorder;
    // A null argument leaves its member null, so recorder() or player() makes the Qt back-end at
    // the next need. Deleting the old player has already ended its connection.
    self.m_player = nullptr;
    if (recorder != nullptr) recorder->setParent(&self);
    if (player != nullptr) {
        player->setParent(&self);
        self.setPlayer(player);
    }
}

void SoundPlayer::resetForTests() {
    delete g_instance.data();
}

bool SoundPlayer::isNetworkSource(const QString& source) {
    // The prefix covers "https" as well.
    return source.startsWith(QLatin1String("http"));
}

QCoro::Task<> SoundPlayer::play(QString source) {
    AudioPlayer& player = instance().player();
    const QPointer<AudioPlayer> guard(&player);
    player.stop();
    // Local paths stay as they are: Qt takes "/" on every platform.
    const QUrl url = isNetworkSource(source) ? QUrl(source) : QUrl::fromLocalFile(source);
    const std::optional<QString> error = co_await player.play(url);
    if (error) qCDebug(lcSound).noquote() << QStringLiteral("Play audio failed: ") + *error;
}

void SoundPlayer::stop() {
    instance().player().stop();
}

QMetaObject::Connection SoundPlayer::playStateListener(
    QObject* context, std::function<void(AudioPlayerState)> callback) {
    SoundPlayer& self = instance();
    self.player();
    // Queued, so the callback runs later from the event loop of the context's thread and not
    // inside the player's own state change. The connection ends when the context is destroyed.
    return connect(&self, &SoundPlayer::playerStateChanged, context, std::move(callback),
                   Qt::QueuedConnection);
}

QMetaObject::Connection SoundPlayer::responseListener(
    QObject* context, std::function<void(const RecordResponse&)> callback) {
    return connect(&instance(), &SoundPlayer::response, context, std::move(callback),
                   Qt::QueuedConnection);
}

QMetaObject::Connection SoundPlayer::responseFromAmplitudeListener(
    QObject* context, std::function<void(const RecordResponse&)> callback) {
    return connect(&instance(), &SoundPlayer::amplitudeResponse, context, std::move(callback),
                   Qt::QueuedConnection);
}

RecordConfig SoundPlayer::recordConfig() {
    return RecordConfig{};
}

QString SoundPlayer::recordingPath(qint64 startMs) {
    return QDir::tempPath() + QStringLiteral("/audio_") + QString::number(startMs) +
           QStringLiteral(".m4a");
}

QString SoundPlayer::levelText(double dbfs) {
    // Maps -60..0 dBFS onto 0..1: -30 gives "0.50", while +6 gives 1.1 and is cut to "1.00".
    double level = (dbfs + 60.0) / 60.0;
    // Must come before the clamp: comparisons with NaN are false, so std::clamp would let it
    // through. Minus infinity needs no such care, as it clamps to 0.
    if (std::isnan(level)) level = 0.0;
    level = std::clamp(level, 0.0, 1.0);
    return QString::number(level, 'f', 2);
}

void SoundPlayer::emitResponse(const QString& path, const QString& event, double duration) {
    Q_EMIT response(RecordResponse{path, event, duration});
}

void SoundPlayer::cancelLevelSubscription() {
    if (m_levelTimer == nullptr) return;
    m_levelTimer->stop();
    // deleteLater() keeps the timer alive until control is back in the event loop, so it can be
    // cancelled during its own timeout. Clearing the pointer makes a second call do nothing.
    m_levelTimer->deleteLater();
    m_levelTimer = nullptr;
}

void SoundPlayer::sampleLevel() {
    if (m_recorder == nullptr) return;
    Q_EMIT amplitudeResponse(
        RecordResponse{QString(), levelText(m_recorder->currentAmplitude()), 0.0});
}

QCoro::Task<> SoundPlayer::startRecord() {
    const QPointer<SoundPlayer> self(&instance());
    const bool granted = co_await self->recorder().hasPermission();
    if (!self) co_return;
    if (!granted) {
        self->emitResponse(QString(), kPermissionDenied, 0.0);
        co_return;
    }
    // Sent once permission is given but before the recorder has started, so it does not prove that
    // sound is being captured.
    self->emitResponse(QString(), kOnStart, 0.0);
    // One clock reading serves both the file name and the length: a start at 5000 gives
    // "audio_5000.m4a", and a stop at 7500 gives 2.5 seconds.
    const qint64 startMs = Clock::instance().nowMs();
    const QString path = recordingPath(startMs);
    self->m_startMs = startMs;
    const bool started = co_await self->recorder().start(recordConfig(), path);
    if (!self) co_return;
    // Drops a timer left by an earlier start; otherwise the assignment below would lose it and two
    // timers would tick.
    self->cancelLevelSubscription();
    if (!started) {
        // No device or no encoder: nothing records, so no level and no length either.
        qCDebug(lcSound, "recording could not start");
        // Another startRecord() may have stored its own time during the wait, so only the time of
        // this attempt is cleared.
        if (self->m_startMs == startMs) self->m_startMs.reset();
        co_return;
    }
    self->m_levelTimer = new ClockTimer(self);
    self->m_levelTimer->setInterval(kAmplitudeIntervalMs);
    connect(self->m_levelTimer, &ClockTimer::timeout, self, &SoundPlayer::sampleLevel);
    self->m_levelTimer->start();
}

QCoro::Task<> SoundPlayer::stopRecord() {
    const QPointer<SoundPlayer> self(&instance());
    self->cancelLevelSubscription();
    const std::optional<QString> path = co_await self->recorder().stop();
    if (!self) co_return;
    double duration = 0.0;
    if (self->m_startMs) {
        // Clock time from the noted start until the recorder has finished stopping, not a length
        // read from the file.
        duration = static_cast<double>(Clock::instance().nowMs() - *self->m_startMs) / 1000.0;
    }
    self->m_startMs.reset();
    if (path) self->emitResponse(*path, kOnStop, duration);
}
