// The Qt Multimedia side of media_backend.h, built as a module of its own and loaded on first
// use. It may use Qt and the interfaces of media_backend.h only: nothing else of the program.
#include "media_backend.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioInput>
#include <QAudioOutput>
#include <QAudioSource>
#include <QIODevice>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMediaFormat>
#include <QMediaPlayer>
#include <QMediaRecorder>
#include <QSoundEffect>
#include <QVideoFrame>
#include <QVideoSink>
#include <QVideoWidget>

#include <algorithm>
#include <cmath>

namespace {

// Calling an empty std::function throws std::bad_function_call, so a callback the owner left unset
// is skipped here.
void callIfSet(const std::function<void()>& fn) {
    if (fn) fn();
}

// One class behind three of the backend's factories: sound only, picture in a widget, or frames as
// images. The backend calls showIn() or deliverFrames() right after construction, or neither for
// plain sound. Signals of QMediaPlayer become callbacks without arguments, so the owner reads the
// new state through the getters.
class QtPlayer : public media::Player {
public:
    // `withSound`: sound to the default output, when there is one.
    explicit QtPlayer(bool withSound) {
        // With no output device m_output stays null and the player runs silent. The device is
        // picked once, here.
        if (withSound) {
            const QAudioDevice device = QMediaDevices::defaultAudioOutput();
            if (!device.isNull()) {
                m_output = std::make_unique<QAudioOutput>(device);
                m_player.setAudioOutput(m_output.get());
            }
        }
        // The lambdas look up the callback at each signal, so the owner can set or replace it
        // after construction. They may capture `this` because m_player, the sender and context, is
        // a member and ends with it.
        QObject::connect(&m_player, &QMediaPlayer::playbackStateChanged, &m_player,
                         [this]() { callIfSet(onPlaybackStateChanged); });
        QObject::connect(&m_player, &QMediaPlayer::mediaStatusChanged, &m_player,
                         [this]() { callIfSet(onMediaStatusChanged); });
        QObject::connect(&m_player, &QMediaPlayer::errorOccurred, &m_player,
                         [this]() { callIfSet(onError); });
        QObject::connect(&m_player, &QMediaPlayer::positionChanged, &m_player,
                         [this]() { callIfSet(onPositionChanged); });
        QObject::connect(&m_player, &QMediaPlayer::durationChanged, &m_player,
                         [this]() { callIfSet(onDurationChanged); });
    }
    ~QtPlayer() override {
        // Nothing reaches the owner while the player takes itself down.
        QObject::disconnect(&m_player, nullptr, nullptr, nullptr);
        // Stopping comes after the disconnect, so the state change it causes is not reported to
        // the owner.
        m_player.stop();
        if (m_sink) m_player.setVideoSink(nullptr);
    }

    void showIn(QWidget* parent) {
        m_video = new QVideoWidget(parent);
        // Fits the whole picture into the widget without stretching or cropping: 1920x1080 in an
        // 800x800 widget is drawn at 800x450.
        m_video->setAspectRatioMode(Qt::KeepAspectRatio);
        m_player.setVideoOutput(m_video);
    }
    // Turns each video frame into a QImage for `onFrame`, which is called untested and so must
    // hold a function. The sink is also the context object, so the callback runs in the thread
    // that created the sink, even if a frame comes from another one.
    void deliverFrames(std::function<void(const QImage&)> onFrame) {
        m_sink = std::make_unique<QVideoSink>();
        QObject::connect(m_sink.get(), &QVideoSink::videoFrameChanged, m_sink.get(),
                         [onFrame = std::move(onFrame)](const QVideoFrame& frame) {
                             const QImage image = frame.toImage();
                             // An empty frame, or one that cannot be converted, gives a null image
                             // and is dropped here.
                             if (!image.isNull()) onFrame(image);
                         });
        // The sink is attached only once its signal is connected, so the first frame is not
        // missed.
        m_player.setVideoSink(m_sink.get());
    }

    // Loading goes on after this returns; its outcome arrives through onMediaStatusChanged or
    // onError.
    void setSource(const QUrl& source) override { m_player.setSource(source); }
    void play() override { m_player.play(); }
    void pause() override { m_player.pause(); }
    void stop() override { m_player.stop(); }
    void setPosition(qint64 ms) override { m_player.setPosition(ms); }

    media::PlaybackState playbackState() const override {
        // There is no default case, so the compiler can warn when Qt's enum gains a value. Such a
        // value would be reported as stopped.
        switch (m_player.playbackState()) {
            case QMediaPlayer::PlayingState:
                return media::PlaybackState::playing;
            case QMediaPlayer::PausedState:
                return media::PlaybackState::paused;
            case QMediaPlayer::StoppedState:
                break;
        }
        return media::PlaybackState::stopped;
    }
    media::MediaStatus mediaStatus() const override {
        switch (m_player.mediaStatus()) {
            case QMediaPlayer::NoMedia:
                return media::MediaStatus::noMedia;
            case QMediaPlayer::LoadingMedia:
                return media::MediaStatus::loading;
            case QMediaPlayer::LoadedMedia:
                return media::MediaStatus::loaded;
            case QMediaPlayer::BufferingMedia:
                return media::MediaStatus::buffering;
            case QMediaPlayer::BufferedMedia:
                return media::MediaStatus::buffered;
            case QMediaPlayer::EndOfMedia:
                return media::MediaStatus::endOfMedia;
            case QMediaPlayer::InvalidMedia:
                return media::MediaStatus::invalid;
            // Stalled playback has no counterpart in this mapping and shares `other` with values
            // the switch does not know.
            case QMediaPlayer::StalledMedia:
                break;
        }
        return media::MediaStatus::other;
    }
    bool hasError() const override { return m_player.error() != QMediaPlayer::NoError; }
    QString errorString() const override { return m_player.errorString(); }
    qint64 position() const override { return m_player.position(); }
    qint64 duration() const override { return m_player.duration(); }
    QWidget* videoWidget() const override { return m_video; }

private:
    // Declared first, so that the player (which refers to them) goes first.
    std::unique_ptr<QAudioOutput> m_output;
    std::unique_ptr<QVideoSink> m_sink;
    QMediaPlayer m_player;
    // Null unless showIn() ran, so videoWidget() is null for sound and frame players.
    QVideoWidget* m_video = nullptr;  // owned by its parent widget
};

class QtSoundEffect : public media::SoundEffect {
public:
    explicit QtSoundEffect(const QUrl& source) { m_effect.setSource(source); }
    // Loading runs on after setSource() returns, so false means "not failed so far", not "loaded".
    // SoundEffectPlayer therefore asks again at each play().
    bool failed() const override { return m_effect.status() == QSoundEffect::Error; }
    void play() override { m_effect.play(); }

private:
    QSoundEffect m_effect;
};

// Keeps the loudest sample of what the audio source delivers since the last read.
class LevelMeterDevice : public QIODevice {
public:
    // Reading resets the peak, so each call covers the time since the one before. A loudest sample
    // of 16384 gives a peak of 0.5 and so about -6 dBFS.
    double takeDbfs(double silence) {
        const double peak = m_peak;
        m_peak = 0.0;
        // log10(0) is minus infinity, so a peak of zero is answered before the formula.
        if (peak <= 0.0) return silence;
        // `silence` is also the floor: with -60, a peak of 1/32768 (about -90 dBFS) is reported as
        // -60.
        return std::max(silence, 20.0 * std::log10(peak));
    }

protected:
    // QIODevice demands this override; the meter is opened for writing only and has nothing to
    // read.
    qint64 readData(char*, qint64) override { return 0; }
    // Takes the bytes as 16-bit samples, the format startLevelMeter() asks for. Only whole samples
    // are measured: 5 bytes give 2.
    qint64 writeData(const char* data, qint64 len) override {
        const auto* samples = reinterpret_cast<const qint16*>(data);
        const qint64 count = len / static_cast<qint64>(sizeof(qint16));
        for (qint64 i = 0; i < count; ++i) {
            // Dividing by 32768 maps the lowest sample, -32768, to exactly 1.0, so the level never
            // rises above 0 dBFS.
            m_peak = std::max(m_peak, std::abs(static_cast<double>(samples[i])) / 32768.0);
        }
        // The whole block counts as taken. Only the peak is kept, so memory does not grow with the
        // length of a recording.
        return len;
    }

private:
    double m_peak = 0.0;
};

// Records the given device to a file through a capture session. The level meter is a separate
// capture from the same device, started and stopped independently of record() and stop().
class QtRecorder : public media::Recorder {
public:
    QtRecorder(const QAudioDevice& device, const media::RecorderSettings& settings)
        : m_device(device), m_input(device) {
        m_session.setAudioInput(&m_input);
        m_session.setRecorder(&m_recorder);
        QMediaFormat format(QMediaFormat::Mpeg4Audio);
        format.setAudioCodec(QMediaFormat::AudioCodec::AAC);
        m_recorder.setMediaFormat(format);
        // The bit rate set below applies in this mode; the recorder's default mode works from a
        // quality setting. At 64000 bit/s a minute of sound takes about 480 kB.
        m_recorder.setEncodingMode(QMediaRecorder::ConstantBitRateEncoding);
        m_recorder.setAudioBitRate(settings.bitRate);
        m_recorder.setAudioSampleRate(settings.sampleRate);
        m_recorder.setAudioChannelCount(settings.channels);
        // This is the requested place; Qt may adjust the name, so the file is to be looked up
        // through actualPath().
        m_recorder.setOutputLocation(QUrl::fromLocalFile(settings.path));
        // Qt applies no gain control, echo cancellation or noise suppression of its own.
        QObject::connect(&m_recorder, &QMediaRecorder::recorderStateChanged, &m_recorder,
                         [this]() { callIfSet(onStateChanged); });
        QObject::connect(&m_recorder, &QMediaRecorder::errorOccurred, &m_recorder,
                         [this]() { callIfSet(onError); });
    }
    ~QtRecorder() override {
        // Disconnecting first keeps the state change caused by stop() from calling back into an
        // owner that is letting go of the recorder.
        QObject::disconnect(&m_recorder, nullptr, nullptr, nullptr);
        stopLevelMeter();
        m_recorder.stop();
    }

    void record() override { m_recorder.record(); }
    void stop() override { m_recorder.stop(); }
    bool isRecording() const override {
        return m_recorder.recorderState() == QMediaRecorder::RecordingState;
    }
    // Not the opposite of isRecording(): in the paused state both are false.
    bool isStopped() const override {
        return m_recorder.recorderState() == QMediaRecorder::StoppedState;
    }
    bool hasError() const override { return m_recorder.error() != QMediaRecorder::NoError; }
    QString errorString() const override { return m_recorder.errorString(); }
    QString actualPath() const override { return m_recorder.actualLocation().toLocalFile(); }

    bool startLevelMeter(int sampleRate) override {
        // A second reader on the same device gives the level.
        QAudioFormat format;
        format.setSampleRate(sampleRate);
        format.setChannelCount(1);
        // LevelMeterDevice::writeData() casts its bytes to qint16, so this format and that cast
        // must change together.
        format.setSampleFormat(QAudioFormat::Int16);
        // Recording is not affected by this refusal; takeLevelDbfs() then keeps answering
        // `silence`.
        if (!m_device.isFormatSupported(format)) return false;
        m_meter = std::make_unique<LevelMeterDevice>();
        // The audio source pushes its data into the meter, which must be open for writing before
        // start().
        m_meter->open(QIODevice::WriteOnly);
        m_levelSource = std::make_unique<QAudioSource>(m_device, format);
        m_levelSource->start(m_meter.get());
        return true;
    }
    void stopLevelMeter() override {
        // The source writes to the meter through a plain pointer, so it is stopped and destroyed
        // before the meter goes.
        if (m_levelSource) m_levelSource->stop();
        m_levelSource.reset();
        m_meter.reset();
    }
    double takeLevelDbfs(double silence) override {
        return m_meter ? m_meter->takeDbfs(silence) : silence;
    }

private:
    QAudioDevice m_device;
    QMediaCaptureSession m_session;
    QAudioInput m_input;
    QMediaRecorder m_recorder;
    std::unique_ptr<LevelMeterDevice> m_meter;
    // Declared after m_meter and so destroyed before it, since it writes into it.
    std::unique_ptr<QAudioSource> m_levelSource;
};

// Builds players, effects and recorders that the caller owns. Devices are looked up at each call,
// so one plugged in later is found without a restart.
class QtMediaBackend : public media::Backend {
public:
    bool hasAudioOutput() const override { return !QMediaDevices::defaultAudioOutput().isNull(); }
    bool hasAudioInput() const override { return !QMediaDevices::defaultAudioInput().isNull(); }
    bool canDecodeVideo() const override {
        // Worked out at the first call and kept for the life of the process.
        static const bool can =
            !QMediaFormat().supportedVideoCodecs(QMediaFormat::Decode).isEmpty();
        return can;
    }

    std::unique_ptr<media::SoundEffect> createSoundEffect(const QUrl& source) override {
        return std::make_unique<QtSoundEffect>(source);
    }
    std::unique_ptr<media::Player> createAudioPlayer() override {
        // Without a device a sound player has no use, so null is returned; a video player is still
        // built and shows its picture silently.
        if (!hasAudioOutput()) return nullptr;
        return std::make_unique<QtPlayer>(true);
    }
    std::unique_ptr<media::Player> createVideoPlayer(QWidget* parent) override {
        auto player = std::make_unique<QtPlayer>(true);
        player->showIn(parent);
        return player;
    }
    std::unique_ptr<media::Player> createFramePlayer(
        std::function<void(const QImage&)> onFrame) override {
        // `false` leaves out the audio output, so frame players are mute even where a device
        // exists.
        auto player = std::make_unique<QtPlayer>(false);
        player->deliverFrames(std::move(onFrame));
        return player;
    }
    std::unique_ptr<media::Recorder> createRecorder(
        const media::RecorderSettings& settings) override {
        // Looked up once, so the device tested for null is the one the recorder gets.
        const QAudioDevice device = QMediaDevices::defaultAudioInput();
        if (device.isNull()) return nullptr;
        return std::make_unique<QtRecorder>(device, settings);
    }
};

}  // namespace

// extern "C" keeps the symbol unmangled, so it can be looked up by its plain name in the loaded
// module.
extern "C" Q_DECL_EXPORT media::Backend* lumora_media_backend() {
    // Built at the first call and owned by the module: callers must not delete it, and the module
    // must stay loaded while the backend or anything it created is in use.
    static QtMediaBackend backend;
    return &backend;
}
