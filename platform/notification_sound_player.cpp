#include "notification_sound_player.h"

#include "media_backend.h"

SoundEffectPlayer::SoundEffectPlayer(QUrl source) : m_source(std::move(source)) {}

SoundEffectPlayer::~SoundEffectPlayer() = default;

bool SoundEffectPlayer::hasAudioOutput() {
    media::Backend* backend = media::backend();
    return backend && backend->hasAudioOutput();
}

bool SoundEffectPlayer::prepare() {
    if (isPrepared()) return true;
    // Asking a missing device to load a sound only produces waits and warnings.
    if (!hasAudioOutput()) return false;
    m_effect = media::backend()->createSoundEffect(m_source);
    if (!m_effect || m_effect->failed()) {
        m_effect.reset();
        return false;
    }
    return true;
}

bool SoundEffectPlayer::isPrepared() const {
    return m_effect && !m_effect->failed();
}

bool SoundEffectPlayer::play() {
    if (!isPrepared() || !hasAudioOutput()) return false;
    // A sound still loading starts once it is loaded; the call returns at once either way.
    m_effect->play();
    return true;
}
