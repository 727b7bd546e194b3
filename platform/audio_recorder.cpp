/*
 * Records the microphone into a file, with a fresh back-end recorder for each start(). start() and
 * stop() are coroutines that ask the back end for a change, then wait for its callbacks to confirm
 * it or for a time limit. Both waits share the stateCheck slot, so the latest call receives the
 * callbacks. While a recording runs with its level meter on, currentAmplitude() reads the level
 * from the same recorder.
 */
#include "audio_recorder.h"

#include "completion.h"
#include "device_permissions.h"
#include "media_backend.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>

namespace {

Q_LOGGING_CATEGORY(lcRecorder, "lumora.platform.recorder")

constexpr int kMicrophonePermission = 7;

}  // namespace

class QtAudioRecorderPrivate {
public:
    std::unique_ptr<media::Recorder> recorder;
    // The latest start()'s or stop()'s wait for the back end's answer; a no-op once it is over.
    std::function<void()> stateCheck;
    QString path;
    bool recording = false;
    bool metering = false;
    mutable double lastDbfs = QtAudioRecorder::kSilenceDbfs;
};

QtAudioRecorder::QtAudioRecorder(QObject* parent)
    : AudioRecorder(parent), d(std::make_unique<QtAudioRecorderPrivate>()) {}

// Stops the meter and the recording while d is still whole, since stop() may call back into the
// lambdas that use it.
QtAudioRecorder::~QtAudioRecorder() {
    if (d->recorder) {
        d->recorder->stopLevelMeter();
        d->recorder->stop();
    }
}

QCoro::Task<bool> QtAudioRecorder::hasPermission() {
    const PermissionStatus status =
        co_await DevicePermissions::instance().request(kMicrophonePermission);
    // Limited access still counts as usable; the other four states mean no.
    co_return status == PermissionStatus::granted || status == PermissionStatus::limited;
}

QCoro::Task<bool> QtAudioRecorder::start(RecordConfig config, QString path) {
    media::Backend* backend = media::backend();
    if (!backend || !backend->hasAudioInput()) {
        // The usual case on machines without sound hardware: fail at once, quietly.
        qCDebug(lcRecorder, "no audio input device");
        co_return false;
    }
    const QPointer<QtAudioRecorder> self(this);
    // Ends an earlier recording before its recorder is replaced, and so destroyed, below.
    if (d->recorder) {
        d->recorder->stopLevelMeter();
        d->recorder->stop();
    }
    d->metering = false;
    media::RecorderSettings settings;
    settings.bitRate = config.bitRate;
    settings.sampleRate = config.sampleRate;
    settings.channels = config.numChannels;
    settings.path = path;
    d->recorder = backend->createRecorder(settings);
    if (!d->recorder) co_return false;
    d->recorder->onStateChanged = [this]() {
        if (d->stateCheck) d->stateCheck();
    };
    // An error ends the wait through the same check, so a failed start need not run out the time
    // limit.
    d->recorder->onError = d->recorder->onStateChanged;

    media::Recorder* recorder = d->recorder.get();
    // The back-end answers asynchronously, or never (no device, broken pipeline).
    const auto started = Completion<bool>::create();
    const QPointer<Completion<bool>> done(started.get());
    const auto checkStarted = [done, recorder]() {
        if (done && (recorder->isRecording() || recorder->hasError())) done->complete(true);
    };
    // Installed before record(), so that a callback made during that call already finds this wait.
    d->stateCheck = checkStarted;
    recorder->record();
    checkStarted();
    started->completeAfter(kStateTimeoutMs, false);
    // The result is not needed: isRecording() below tells a running recorder from an error or a
    // timeout.
    co_await started->wait();
    if (!self) co_return false;
    // A later start() may have replaced the recorder meanwhile.
    if (d->recorder.get() != recorder) co_return false;
    if (!recorder->isRecording()) {
        qCDebug(lcRecorder) << "recording did not start:" << recorder->errorString();
        // Also withdraws a request that timed out, so that the device does not begin recording
        // after the caller was told false.
        recorder->stop();
        co_return false;
    }
    d->path = path;
    d->recording = true;
    // Without a level reader the level stays silent.
    d->metering = recorder->startLevelMeter(config.sampleRate);
    co_return true;
}

QCoro::Task<std::optional<QString>> QtAudioRecorder::stop() {
    if (d->recorder) d->recorder->stopLevelMeter();
    d->metering = false;
    d->lastDbfs = kSilenceDbfs;
    if (!d->recording || !d->recorder) co_return std::nullopt;
    // Cleared before the wait, so a second stop() made meanwhile returns none at once instead of
    // waiting on the same recorder.
    d->recording = false;
    const QPointer<QtAudioRecorder> self(this);
    media::Recorder* recorder = d->recorder.get();
    const auto stopped = Completion<bool>::create();
    const QPointer<Completion<bool>> done(stopped.get());
    // An error does not end this wait; it lasts until the recorder has stopped or kStateTimeoutMs
    // (3 s) has passed. After a timeout the file check below decides the result.
    const auto checkStopped = [done, recorder]() {
        if (done && recorder->isStopped()) done->complete(true);
    };
    d->stateCheck = checkStopped;
    recorder->stop();
    checkStopped();
    stopped->completeAfter(kStateTimeoutMs, false);
    co_await stopped->wait();
    // `recorder` is compared before it is used again, because a start() during the wait destroys
    // the old recorder when it installs a new one.
    if (!self || d->recorder.get() != recorder) co_return std::nullopt;
    QString path = recorder->actualPath();
    // The back end may not know the name it wrote; the path given to start() then stands in.
    if (path.isEmpty()) path = d->path;
    if (!QFileInfo::exists(path)) co_return std::nullopt;
    co_return path;
}

// Each call takes the loudest level since the last one, so two callers polling the same recorder
// would split the peaks between them.
double QtAudioRecorder::currentAmplitude() const {
    if (!d->recording || !d->metering || !d->recorder) return kSilenceDbfs;
    d->lastDbfs = d->recorder->takeLevelDbfs(kSilenceDbfs);
    return d->lastDbfs;
}
