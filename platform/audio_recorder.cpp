#include "audio_recorder.h"

#include "completion.h"
#include "device_permissions.h"

#include <QAudioDevice>
#include <QAudioInput>
#include <QAudioSource>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMediaFormat>
#include <QMediaRecorder>
#include <QPointer>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace {

Q_LOGGING_CATEGORY(lcRecorder, "lumora.platform.recorder")

constexpr int kMicrophonePermission = 7;

// Keeps the loudest sample of what the audio source delivers since the last read.
class LevelMeter : public QIODevice {
public:
    explicit LevelMeter(QObject* parent) : QIODevice(parent) {}

    double takeDbfs() {
        const double peak = m_peak;
        m_peak = 0.0;
        if (peak <= 0.0) return QtAudioRecorder::kSilenceDbfs;
        return std::max(QtAudioRecorder::kSilenceDbfs, 20.0 * std::log10(peak));
    }

protected:
    qint64 readData(char*, qint64) override { return 0; }
    qint64 writeData(const char* data, qint64 len) override {
        const auto* samples = reinterpret_cast<const qint16*>(data);
        const qint64 count = len / static_cast<qint64>(sizeof(qint16));
        for (qint64 i = 0; i < count; ++i) {
            m_peak = std::max(m_peak, std::abs(static_cast<double>(samples[i])) / 32768.0);
        }
        return len;
    }

private:
    double m_peak = 0.0;
};

}  // namespace

class QtAudioRecorderPrivate {
public:
    QMediaCaptureSession session;
    std::unique_ptr<QAudioInput> input;
    std::unique_ptr<QMediaRecorder> recorder;
    std::unique_ptr<QAudioSource> levelSource;
    std::unique_ptr<LevelMeter> meter;
    QString path;
    bool recording = false;
    mutable double lastDbfs = QtAudioRecorder::kSilenceDbfs;
};

QtAudioRecorder::QtAudioRecorder(QObject* parent)
    : AudioRecorder(parent), d(std::make_unique<QtAudioRecorderPrivate>()) {}

QtAudioRecorder::~QtAudioRecorder() {
    if (d->levelSource) d->levelSource->stop();
    if (d->recorder) d->recorder->stop();
}

QCoro::Task<bool> QtAudioRecorder::hasPermission() {
    const PermissionStatus status =
        co_await DevicePermissions::instance().request(kMicrophonePermission);
    co_return status == PermissionStatus::granted || status == PermissionStatus::limited;
}

QCoro::Task<bool> QtAudioRecorder::start(RecordConfig config, QString path) {
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull()) {
        // The usual case on machines without sound hardware: fail at once, quietly.
        qCDebug(lcRecorder, "no audio input device");
        co_return false;
    }
    const QPointer<QtAudioRecorder> self(this);
    if (d->recorder) d->recorder->stop();
    d->input = std::make_unique<QAudioInput>(device);
    d->recorder = std::make_unique<QMediaRecorder>();
    d->session.setAudioInput(d->input.get());
    d->session.setRecorder(d->recorder.get());

    QMediaFormat format(QMediaFormat::Mpeg4Audio);
    format.setAudioCodec(QMediaFormat::AudioCodec::AAC);
    d->recorder->setMediaFormat(format);
    d->recorder->setEncodingMode(QMediaRecorder::ConstantBitRateEncoding);
    d->recorder->setAudioBitRate(config.bitRate);
    d->recorder->setAudioSampleRate(config.sampleRate);
    d->recorder->setAudioChannelCount(config.numChannels);
    d->recorder->setOutputLocation(QUrl::fromLocalFile(path));
    // Qt applies no gain control, echo cancellation or noise suppression of its own.

    QMediaRecorder* recorder = d->recorder.get();
    // The back-end answers asynchronously, or never (no device, broken pipeline).
    const auto started = Completion<bool>::create();
    const auto checkStarted = [done = started.get(), recorder]() {
        if (recorder->recorderState() == QMediaRecorder::RecordingState ||
            recorder->error() != QMediaRecorder::NoError) {
            done->complete(true);
        }
    };
    connect(recorder, &QMediaRecorder::recorderStateChanged, started.get(), checkStarted);
    connect(recorder, &QMediaRecorder::errorOccurred, started.get(), checkStarted);
    recorder->record();
    checkStarted();
    started->completeAfter(kStateTimeoutMs, false);
    co_await started->wait();
    if (!self) co_return false;
    if (recorder->recorderState() != QMediaRecorder::RecordingState) {
        qCDebug(lcRecorder) << "recording did not start:" << recorder->errorString();
        recorder->stop();
        co_return false;
    }
    d->path = path;
    d->recording = true;

    // A second reader on the same device gives the level; without it the level stays silent.
    QAudioFormat levelFormat;
    levelFormat.setSampleRate(config.sampleRate);
    levelFormat.setChannelCount(1);
    levelFormat.setSampleFormat(QAudioFormat::Int16);
    if (device.isFormatSupported(levelFormat)) {
        d->meter = std::make_unique<LevelMeter>(nullptr);
        d->meter->open(QIODevice::WriteOnly);
        d->levelSource = std::make_unique<QAudioSource>(device, levelFormat);
        d->levelSource->start(d->meter.get());
    }
    co_return true;
}

QCoro::Task<std::optional<QString>> QtAudioRecorder::stop() {
    if (d->levelSource) {
        d->levelSource->stop();
        d->levelSource.reset();
    }
    d->meter.reset();
    d->lastDbfs = kSilenceDbfs;
    if (!d->recording || !d->recorder) co_return std::nullopt;
    d->recording = false;
    const QPointer<QtAudioRecorder> self(this);
    QMediaRecorder* recorder = d->recorder.get();
    const auto stopped = Completion<bool>::create();
    const auto checkStopped = [done = stopped.get(), recorder]() {
        if (recorder->recorderState() == QMediaRecorder::StoppedState) done->complete(true);
    };
    connect(recorder, &QMediaRecorder::recorderStateChanged, stopped.get(), checkStopped);
    recorder->stop();
    checkStopped();
    stopped->completeAfter(kStateTimeoutMs, false);
    co_await stopped->wait();
    if (!self) co_return std::nullopt;
    QString path = recorder->actualLocation().toLocalFile();
    if (path.isEmpty()) path = d->path;
    if (!QFileInfo::exists(path)) co_return std::nullopt;
    co_return path;
}

double QtAudioRecorder::currentAmplitude() const {
    if (!d->recording || !d->meter) return kSilenceDbfs;
    d->lastDbfs = d->meter->takeDbfs();
    return d->lastDbfs;
}
