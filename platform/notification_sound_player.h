#pragma once

#include <QString>
#include <QUrl>

#include <memory>

// Plays the short new-message sound. The interface lets tests put a fake in place of the device.
class NotificationSoundPlayer {
public:
    virtual ~NotificationSoundPlayer() = default;

    // Makes the device ready; false when it cannot play (no audio output, sound not loadable).
    virtual bool prepare() = 0;
    virtual bool isPrepared() const = 0;
    // Starts the sound and returns at once; false when it could not be started.
    virtual bool play() = 0;
};

namespace media {
class SoundEffect;
}

// The sound through Qt Multimedia's QSoundEffect (in the media module, loaded on first use).
// Without an audio output it refuses at once (prepare() and play() answer false), so a machine
// without sound never waits on a device.
class SoundEffectPlayer : public NotificationSoundPlayer {
public:
    // The packaged sound (":/sounds/notification.wav").
    static inline const QUrl kDefaultSound = QUrl(QStringLiteral("qrc:/sounds/notification.wav"));

    explicit SoundEffectPlayer(QUrl source = kDefaultSound);
    ~SoundEffectPlayer() override;

    bool prepare() override;
    bool isPrepared() const override;
    bool play() override;

    static bool hasAudioOutput();

private:
    QUrl m_source;
    std::unique_ptr<media::SoundEffect> m_effect;
};
