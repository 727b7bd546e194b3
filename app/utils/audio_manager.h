#pragma once

#include <QtGlobal>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class NotificationSoundPlayer;

// The new-message sound: the packaged sound through the sound device, the system beep when the
// device cannot play. At most one sound starts per 100 ms. The device (Qt Multimedia and its
// sound server connection) is made on the first sound, not at start: most sessions reach the
// login page and beyond without ever playing one.
class AudioManager {
public:
    AudioManager() = delete;

    static constexpr qint64 kMinIntervalMs = 100;

    // Makes the sound device ready now; a failure is swallowed (the first play tries again).
    // Nothing calls it at start: playNotification() makes the device when it first needs it.
    static QCoro::Task<> initialize();
    // Plays the sound unless `muted`.
    static QCoro::Task<> playNotification(bool muted);

    // Time (Clock ms) of the last attempt to play, or nullopt before any.
    static std::optional<qint64> lastAttemptMs();

    // Test seams: the device (not owned; nullptr restores the built-in one) and the fallback
    // beep (an empty function restores QApplication::beep). resetForTests() forgets the last
    // attempt.
    static void setPlayer(NotificationSoundPlayer* player);
    static void setBeep(std::function<void()> beep);
    static void resetForTests();
    // How the built-in device is made (an empty function restores SoundEffectPlayer); drops the
    // device made so far.
    using PlayerFactory = std::function<std::unique_ptr<NotificationSoundPlayer>()>;
    static void setPlayerFactory(PlayerFactory factory);
    // Whether the built-in device has been made.
    static bool hasBuiltInPlayer();

private:
    static void playSystemBeep();
};
