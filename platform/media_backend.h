#pragma once

#include <QImage>
#include <QString>
#include <QUrl>
#include <QtGlobal>

#include <functional>
#include <memory>

class QWidget;

// Everything that needs Qt Multimedia reaches it through these interfaces. Their implementation
// is a module of its own (lumora_media), loaded by media::backend() on first use: Qt Multimedia
// and the sound system behind it (PulseAudio, GStreamer, codec libraries) then cost nothing
// until a sound is played, a voice recorded or a video opened.
//
// The module uses nothing of the program but these declarations (all inline), so it links on
// its own and works with any program that loads it. Every object lives on the GUI thread; the
// callbacks are called there, from the event loop.
namespace media {

enum class PlaybackState { stopped, playing, paused };
enum class MediaStatus {
    noMedia,
    loading,
    loaded,
    buffering,
    buffered,
    endOfMedia,
    invalid,
    other
};

// A media player: sound to the default output (when there is one) and, for a video player,
// pictures into its widget or to its frame callback.
class Player {
public:
    virtual ~Player() = default;

    // Set before the first call that may change what they report.
    std::function<void()> onPlaybackStateChanged;
    std::function<void()> onMediaStatusChanged;
    std::function<void()> onError;
    std::function<void()> onPositionChanged;
    std::function<void()> onDurationChanged;

    virtual void setSource(const QUrl& source) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    virtual void setPosition(qint64 ms) = 0;

    virtual PlaybackState playbackState() const = 0;
    virtual MediaStatus mediaStatus() const = 0;
    virtual bool hasError() const = 0;
    virtual QString errorString() const = 0;
    virtual qint64 position() const = 0;
    virtual qint64 duration() const = 0;
    // The widget the pictures are drawn in; none for sound and frame players.
    virtual QWidget* videoWidget() const = 0;
};

// A short sound kept decoded for instant replay.
class SoundEffect {
public:
    virtual ~SoundEffect() = default;
    // The sound could not be loaded (a missing or unreadable file).
    virtual bool failed() const = 0;
    // Starts playing (a sound still loading starts once it is loaded); returns at once.
    virtual void play() = 0;
};

struct RecorderSettings {
    int bitRate = 128000;
    int sampleRate = 44100;
    int channels = 2;
    QString path;  // the .m4a file written (AAC in MPEG-4)
};

// One recording from the default input into a file, with a level meter on the same input.
class Recorder {
public:
    virtual ~Recorder() = default;

    std::function<void()> onStateChanged;
    std::function<void()> onError;

    virtual void record() = 0;
    virtual void stop() = 0;
    virtual bool isRecording() const = 0;
    virtual bool isStopped() const = 0;
    virtual bool hasError() const = 0;
    virtual QString errorString() const = 0;
    // The file actually written (the back end may change the name); empty when unknown.
    virtual QString actualPath() const = 0;
    // Starts measuring the level at `sampleRate`; false when the input cannot deliver it.
    virtual bool startLevelMeter(int sampleRate) = 0;
    virtual void stopLevelMeter() = 0;
    // The loudest sample since the last call in dBFS, `silence` for none or below it.
    virtual double takeLevelDbfs(double silence) = 0;
};

class Backend {
public:
    virtual ~Backend() = default;

    virtual bool hasAudioOutput() const = 0;
    virtual bool hasAudioInput() const = 0;
    // Whether any video can be decoded at all (a media back end with decoders).
    virtual bool canDecodeVideo() const = 0;

    virtual std::unique_ptr<SoundEffect> createSoundEffect(const QUrl& source) = 0;
    // A sound player on the default output; none when there is no output.
    virtual std::unique_ptr<Player> createAudioPlayer() = 0;
    // A video player drawing into a new child widget of `parent` (Player::videoWidget()), its
    // sound on the default output when there is one.
    virtual std::unique_ptr<Player> createVideoPlayer(QWidget* parent) = 0;
    // A video player that hands every decoded picture to `onFrame` instead of drawing it.
    virtual std::unique_ptr<Player> createFramePlayer(
        std::function<void(const QImage&)> onFrame) = 0;
    // A recorder from the default input; none when there is no input.
    virtual std::unique_ptr<Recorder> createRecorder(const RecorderSettings& settings) = 0;
};

// The module's back end, loaded on the first call; none when the module cannot be loaded (then
// the program behaves as on a machine without sound or video: every use fails at once).
Backend* backend();

// Whether backend() has loaded the module (start-up checks).
bool isLoaded();

// The function the module exports, by this name, with C linkage.
using EntryFunction = Backend* (*)();
inline constexpr char kEntryName[] = "lumora_media_backend";

}  // namespace media
