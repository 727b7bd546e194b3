#include "notification_sound_player.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QSoundEffect>

SoundEffectPlayer::SoundEffectPlayer(QUrl source) : m_source(std::move(source)) {}

SoundEffectPlayer::~SoundEffectPlayer() = default;

bool SoundEffectPlayer::hasAudioOutput() {
    return !QMediaDevices::defaultAudioOutput().isNull();
}

bool SoundEffectPlayer::prepare() {
    if (isPrepared()) return true;
    // Asking a missing device to load a sound only produces waits and warnings.
    if (!hasAudioOutput()) return false;
    m_effect = std::make_unique<QSoundEffect>();
    m_effect->setSource(m_source);
    if (m_effect->status() == QSoundEffect::Error) {
        m_effect.reset();
        return false;
    }
    return true;
}

bool SoundEffectPlayer::isPrepared() const {
    return m_effect && m_effect->status() != QSoundEffect::Error;
}

bool SoundEffectPlayer::play() {
    if (!isPrepared() || !hasAudioOutput()) return false;
    // A sound still loading starts once it is loaded; the call returns at once either way.
    m_effect->play();
    return true;
}
