#pragma once

#include <QtGlobal>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class NotificationSoundPlayer;

// The new-message sound: the packaged sound through the sound device, the system beep when the
// device cannot play. At most one sound starts per 100 ms.
class AudioManager {
public:
    AudioManager() = delete;

    static constexpr qint64 kMinIntervalMs = 100;

    // Makes the sound device ready; a failure is swallowed (the first play tries again).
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

private:
    static void playSystemBeep();
};
