#pragma once

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

// How a voice recording is encoded.
struct RecordConfig {
    QString encoder = QStringLiteral("aacLc");  // AAC-LC in an .m4a file
    int bitRate = 128000;
    int sampleRate = 44100;
    int numChannels = 2;
    bool autoGain = false;
    bool echoCancel = false;
    bool noiseSuppress = false;

    bool operator==(const RecordConfig&) const = default;
};

// The platform's audio recorder: one recording at a time into a file.
class AudioRecorder : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~AudioRecorder() override = default;

    // Whether the microphone may be used (the platform may ask the user).
    virtual QCoro::Task<bool> hasPermission() = 0;
    // Starts recording to `path`; false when it cannot (no input device, no encoder).
    virtual QCoro::Task<bool> start(RecordConfig config, QString path) = 0;
    // Stops; the recorded file's path, or none when nothing was recorded.
    virtual QCoro::Task<std::optional<QString>> stop() = 0;
    // The current input level in dBFS (0 loudest; -160 for silence or when not recording).
    virtual double currentAmplitude() const = 0;
};

class QtAudioRecorderPrivate;

// The recorder over Qt Multimedia (capture session, audio input, media recorder; a parallel
// audio source measures the level). Without an input device every start fails at once.
class QtAudioRecorder : public AudioRecorder {
    Q_OBJECT
public:
    static constexpr qint64 kStateTimeoutMs = 3000;
    static constexpr double kSilenceDbfs = -160.0;

    explicit QtAudioRecorder(QObject* parent = nullptr);
    ~QtAudioRecorder() override;

    QCoro::Task<bool> hasPermission() override;
    QCoro::Task<bool> start(RecordConfig config, QString path) override;
    QCoro::Task<std::optional<QString>> stop() override;
    double currentAmplitude() const override;

private:
    std::unique_ptr<QtAudioRecorderPrivate> d;
};
