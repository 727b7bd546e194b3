/*
 * Plays a notification sound with a rate limit and falls back to a beep when the device fails. All
 * state sits in one function-local AudioState, which the setters change and player() reads to
 * choose the device. playNotification() passes through the mute check, the interval check,
 * preparation and playing, in that order. The state has no locking, so calls belong on one thread.
 */
#include "audio_manager.h"

#include "clock.h"
#include "notification_sound_player.h"
#include "utils/log_utils.h"

#include <QApplication>

#include <exception>
#include <memory>

namespace {

struct AudioState {
    std::optional<qint64> lastAttemptMs;
    NotificationSoundPlayer* injected = nullptr;
    std::unique_ptr<NotificationSoundPlayer> builtIn;
    AudioManager::PlayerFactory factory;
    std::function<void()> beep;
};

AudioState& stateAudioManager() {
    static AudioState s;
    return s;
}

NotificationSoundPlayer& player() {
    AudioState& s = stateAudioManager();
    // An injected player wins even when a built-in one exists; the built-in one is kept and used
    // again once the injection is set to nullptr.
    if (s.injected) return *s.injected;
    // Made on first use: creating it connects to the sound server.
    if (!s.builtIn && s.factory) s.builtIn = s.factory();
    // Also reached when the factory returned null, so the reference returned below is always bound
    // to an object.
    if (!s.builtIn) s.builtIn = std::make_unique<SoundEffectPlayer>();
    return *s.builtIn;
}

}  // namespace

QCoro::Task<> AudioManager::initialize() {
    try {
        player().prepare();
    } catch (...) {
        // The first play prepares again.
    }
    co_return;
}

QCoro::Task<> AudioManager::playNotification(bool muted) {
    if (muted) co_return;
    AudioState& s = stateAudioManager();
    const qint64 now = Clock::instance().nowMs();
    // With an attempt at 1000, a call at 1099 is dropped and one at 1100 goes through. Dropped
    // calls do not move the recorded time, so a steady burst still sounds at intervals instead of
    // falling silent.
    if (s.lastAttemptMs && now - *s.lastAttemptMs < kMinIntervalMs) co_return;
    // Recorded before trying, so a burst against a broken device does not beep for each message.
    s.lastAttemptMs = now;
    try {
        NotificationSoundPlayer& device = player();
        if (!device.isPrepared() && !device.prepare()) {
            playSystemBeep();
            co_return;
        }
        if (!device.play()) playSystemBeep();
    } catch (const std::exception& error) {
        LogUtils::w(
            QStringLiteral("notification sound failed: %1").arg(QString::fromUtf8(error.what())));
        playSystemBeep();
    }
}

std::optional<qint64> AudioManager::lastAttemptMs() {
    return stateAudioManager().lastAttemptMs;
}

void AudioManager::setPlayer(NotificationSoundPlayer* player) {
    stateAudioManager().injected = player;
}

void AudioManager::setBeep(std::function<void()> beep) {
    stateAudioManager().beep = std::move(beep);
}

void AudioManager::setPlayerFactory(PlayerFactory factory) {
    stateAudioManager().factory = std::move(factory);
    // Dropping the old device makes the next player() call use the new factory.
    stateAudioManager().builtIn.reset();
}

bool AudioManager::hasBuiltInPlayer() {
    return stateAudioManager().builtIn != nullptr;
}

void AudioManager::resetForTests() {
    stateAudioManager().lastAttemptMs.reset();
}

void AudioManager::playSystemBeep() {
    try {
        if (const auto& beep = stateAudioManager().beep) {
            // QApplication::beep() needs a QApplication; under a plain QCoreApplication, or with
            // no application object, the cast gives null and nothing sounds.
            beep();
        } else if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
            QApplication::beep();
        }
    } catch (...) {
        // A missing beep is silent.
    }
}
