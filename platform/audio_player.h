#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

// The states a player reports while it plays one sound.
enum class AudioPlayerState { stopped, playing, paused, completed };
Q_DECLARE_METATYPE(AudioPlayerState)

// The platform's sound player: one sound at a time, from a file or a network address.
class AudioPlayer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~AudioPlayer() override = default;

    // Starts playing `source`; completes once playback runs. The error text when it cannot
    // play, none on success.
    virtual QCoro::Task<std::optional<QString>> play(QUrl source) = 0;
    virtual void stop() = 0;

Q_SIGNALS:
    void stateChanged(AudioPlayerState state);
};

class QtAudioPlayerPrivate;

// The player over Qt Multimedia (media player and audio output). Without an output device
// every play fails at once.
class QtAudioPlayer : public AudioPlayer {
    Q_OBJECT
public:
    static constexpr qint64 kStartTimeoutMs = 5000;

    explicit QtAudioPlayer(QObject* parent = nullptr);
    ~QtAudioPlayer() override;

    QCoro::Task<std::optional<QString>> play(QUrl source) override;
    void stop() override;

private:
    std::unique_ptr<QtAudioPlayerPrivate> d;
};
