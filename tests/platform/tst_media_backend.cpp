/*
 * Checks that the media backend comes in only when first asked for, and that players and recorders
 * report failure on a machine without audio devices. The load test has to stay first: Qt Test runs
 * slots in declaration order, and the others call media::backend(), after which the module is
 * loaded. The device tests skip themselves where a device exists.
 */
#include "audio_player.h"
#include "audio_recorder.h"
#include "media_backend.h"
#include "notification_sound_player.h"
#include "test_await.h"
#include "test_main.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <qcoro/qcorotask.h>

namespace {

// Whether a shared library whose file name starts with `name` is mapped into this process.
bool libraryMapped(const QByteArray& name) {
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly)) return false;
    // The slash ties the match to the start of a path component, so a name that merely contains
    // the text does not count.
    const QByteArray needle = '/' + name;
    return maps.readAll().contains(needle);
}

}  // namespace

// The media module: Qt Multimedia is loaded with it, on first use, not with the program.
class TstMediaBackend : public QObject {
    Q_OBJECT

private slots:
    void loadsOnFirstUseOnly() {
        QVERIFY(!media::isLoaded());
        // libraryMapped() also answers false when the maps cannot be opened, so the positive
        // checks below are what give this one meaning.
        QVERIFY(!libraryMapped("libQt6Multimedia"));
        media::Backend* backend = media::backend();
        QVERIFY(backend);
        QVERIFY(media::isLoaded());
        QVERIFY(libraryMapped("liblumora_media"));
        QVERIFY(libraryMapped("libQt6Multimedia"));
        QCOMPARE(media::backend(), backend);
    }

    void withoutOutputEverySoundFailsAtOnce() {
        media::Backend* backend = media::backend();
        QVERIFY(backend);
        if (backend->hasAudioOutput()) QSKIP("this machine has an audio output");
        QVERIFY(!backend->createAudioPlayer());
        SoundEffectPlayer effect;
        QVERIFY(!effect.prepare());
        QVERIFY(!effect.isPrepared());
        // Tried despite the failed prepare(): play() must refuse too, not assume a prepared
        // effect.
        QVERIFY(!effect.play());
        QtAudioPlayer player;
        const std::optional<QString> error =
            await(player.play(QUrl(QStringLiteral("qrc:/sounds/notification.wav"))));
        QCOMPARE(error, std::optional<QString>(QStringLiteral("no audio output device")));
    }

    void withoutInputNoRecordingStarts() {
        media::Backend* backend = media::backend();
        QVERIFY(backend);
        if (backend->hasAudioInput()) QSKIP("this machine has an audio input");
        media::RecorderSettings settings;
        settings.path = QDir::temp().filePath(QStringLiteral("never.m4a"));
        QVERIFY(!backend->createRecorder(settings));
        QtAudioRecorder recorder;
        QVERIFY(!await(recorder.start(RecordConfig{}, settings.path)));
        // A recorder that failed to start still answers: the silence level here, and an empty
        // result from stop().
        QCOMPARE(recorder.currentAmplitude(), QtAudioRecorder::kSilenceDbfs);
        QCOMPARE(await(recorder.stop()), std::optional<QString>());
    }
};

LUMORA_TEST_MAIN(TstMediaBackend)
#include "tst_media_backend.moc"
