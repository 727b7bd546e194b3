#pragma once

#include "audio_player.h"
#include "audio_recorder.h"

#include <QMetaType>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class ClockTimer;

// An event of the recording: "onStart", "onStop" (with the file and its length), "Permission
// denied", or on the level stream the input level as text ("0.00" to "1.00").
struct RecordResponse {
    QString path;
    QString event;
    double duration = 0.0;  // seconds, "onStop" only

    bool operator==(const RecordResponse&) const = default;
};
Q_DECLARE_METATYPE(RecordResponse)

// The kit's single voice-message player and recorder, for the whole process: the voice input
// records (start on press, stop on release, level while recording) and the voice messages play.
// Events reach listeners asynchronously, and only those that happen after they subscribed.
//
// The program uses the Qt Multimedia back-ends; tests put fakes behind the same interfaces.
class SoundPlayer : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kAmplitudeIntervalMs = 100;
    static inline const QString kOnStart = QStringLiteral("onStart");
    static inline const QString kOnStop = QStringLiteral("onStop");
    static inline const QString kPermissionDenied = QStringLiteral("Permission denied");

    // Playback. Stops the current sound first; a source beginning with "http" is a network
    // address, anything else a local file path, used as it is. A failure is logged and
    // swallowed.
    static QCoro::Task<> play(QString source);
    static void stop();
    // Every state change of the player, for as long as `context` lives.
    static QMetaObject::Connection playStateListener(
        QObject* context, std::function<void(AudioPlayerState)> callback);

    // Recording into "<temp>/audio_<start ms>.m4a". No microphone: "Permission denied" and
    // nothing recorded.
    static QCoro::Task<> startRecord();
    // Emits "onStop" with the file and the seconds since the start, when a file came back.
    static QCoro::Task<> stopRecord();
    static QMetaObject::Connection responseListener(
        QObject* context, std::function<void(const RecordResponse&)> callback);
    static QMetaObject::Connection responseFromAmplitudeListener(
        QObject* context, std::function<void(const RecordResponse&)> callback);

    static RecordConfig recordConfig();
    static QString recordingPath(qint64 startMs);
    // (a + 60) / 60 limited to 0..1, two decimals: -60 dBFS and below "0.00", 0 dBFS "1.00".
    static QString levelText(double dbfs);
    static bool isNetworkSource(const QString& source);

    // For tests: puts fakes in place of the back-ends (owned from then on) and forgets the state
    // of a recording; resetForTests() drops everything, so the next use starts afresh.
    static void installBackendsForTests(AudioRecorder* recorder, AudioPlayer* player);
    static void resetForTests();

Q_SIGNALS:
    void response(const RecordResponse& response);
    void amplitudeResponse(const RecordResponse& response);
    void playerStateChanged(AudioPlayerState state);

private:
    explicit SoundPlayer(QObject* parent = nullptr);
    ~SoundPlayer() override;

    static SoundPlayer& instance();
    AudioRecorder& recorder();
    AudioPlayer& player();
    void setPlayer(AudioPlayer* player);
    void emitResponse(const QString& path, const QString& event, double duration);
    void sampleLevel();
    void cancelLevelSubscription();

    AudioRecorder* m_recorder = nullptr;
    AudioPlayer* m_player = nullptr;
    ClockTimer* m_levelTimer = nullptr;
    std::optional<qint64> m_startMs;
};
