// The kit's voice player and recorder over fake back-ends on a manual clock, and the Qt
// back-ends on a machine without sound devices (they must fail at once and quietly).

#include "audio_player.h"
#include "audio_recorder.h"
#include "manual_clock.h"
#include "test_await.h"
#include "test_main.h"
#include "ui/utils/sound_player.h"

#include <QAudioDevice>
#include <QDir>
#include <QGuiApplication>
#include <QMediaDevices>
#include <QSignalSpy>
#include <QTest>

namespace {

// A recorder that opens no device. It notes what it was asked to do and answers from its public
// fields, which tests set before the call.
class FakeRecorder : public AudioRecorder {
public:
    bool permission = true;
    bool startWorks = true;
    std::optional<QString> stopAnswer;
    double amplitude = -160.0;
    QList<QString> startedPaths;
    std::optional<RecordConfig> lastConfig;
    int stops = 0;

    QCoro::Task<bool> hasPermission() override { co_return permission; }
    QCoro::Task<bool> start(RecordConfig config, QString path) override {
        lastConfig = config;
        startedPaths.append(path);
        // Set even when startWorks is false, so a test of a failed start has to clear stopAnswer
        // itself before stopping.
        stopAnswer = path;
        co_return startWorks;
    }
    QCoro::Task<std::optional<QString>> stop() override {
        ++stops;
        co_return stopAnswer;
    }
    double currentAmplitude() const override { return amplitude; }
};

// Reports `playing` before play() returns, and only when no error is scripted. The playing state
// is thus the sign of a successful start.
class FakePlayer : public AudioPlayer {
public:
    QList<QUrl> played;
    int stops = 0;
    std::optional<QString> error;

    QCoro::Task<std::optional<QString>> play(QUrl source) override {
        played.append(source);
        if (!error) Q_EMIT stateChanged(AudioPlayerState::playing);
        co_return error;
    }
    void stop() override { ++stops; }
};

}  // namespace

// Drives the static SoundPlayer functions over the two fakes. Start and stop events arrive in
// m_responses and amplitude levels in m_levels, both through the event loop, so tests wait for
// them. Timing comes from a ManualClock in the tests that need it, created before recording
// starts.
class SoundPlayerTest : public QObject {
    Q_OBJECT

    FakeRecorder* m_recorder = nullptr;
    FakePlayer* m_player = nullptr;
    QList<RecordResponse> m_responses;
    QList<RecordResponse> m_levels;
    // Context object for both subscriptions; destroying it ends them.
    std::unique_ptr<QObject> m_listener;

private Q_SLOTS:
    void init() {
        // A fresh pair for each test. The raw pointers are kept so that tests can script the fakes
        // and read back the calls.
        m_recorder = new FakeRecorder;
        m_player = new FakePlayer;
        SoundPlayer::installBackendsForTests(m_recorder, m_player);
        m_responses.clear();
        m_levels.clear();
        m_listener = std::make_unique<QObject>();
        SoundPlayer::responseListener(m_listener.get(),
                                      [this](const RecordResponse& r) { m_responses.append(r); });
        SoundPlayer::responseFromAmplitudeListener(
            m_listener.get(), [this](const RecordResponse& r) { m_levels.append(r); });
    }

    void cleanup() {
        // The listeners go first, so nothing sent while the player is being reset reaches this
        // test's lists.
        m_listener.reset();
        SoundPlayer::resetForTests();
    }

    void recordsForTheTimeHeld() {
        ManualClock clock(1767225600000LL);
        await(SoundPlayer::startRecord());
        // The file name carries the clock's time in milliseconds at the start of the recording.
        const QString path = QDir::tempPath() + QStringLiteral("/audio_1767225600000.m4a");
        QCOMPARE(m_recorder->startedPaths, QList<QString>{path});
        QCOMPARE(*m_recorder->lastConfig, SoundPlayer::recordConfig());
        QCOMPARE(m_recorder->lastConfig->bitRate, 128000);
        QCOMPARE(m_recorder->lastConfig->sampleRate, 44100);
        QCOMPARE(m_recorder->lastConfig->numChannels, 2);
        QVERIFY(!m_recorder->lastConfig->autoGain && !m_recorder->lastConfig->echoCancel &&
                !m_recorder->lastConfig->noiseSuppress);
        // 1250 ms on the clock must come back as 1.25, as the duration is given in seconds.
        clock.advance(1250);
        await(SoundPlayer::stopRecord());
        // Delivered asynchronously.
        QTRY_COMPARE(m_responses.size(), 2);
        QCOMPARE(m_responses.at(0), (RecordResponse{QString(), QStringLiteral("onStart"), 0.0}));
        QCOMPARE(m_responses.at(1), (RecordResponse{path, QStringLiteral("onStop"), 1.25}));
    }

    // Without permission the listener gets a single event that names the refusal, and the
    // recorder's start() is never reached.
    void deniedMicrophoneRecordsNothing() {
        m_recorder->permission = false;
        await(SoundPlayer::startRecord());
        QTRY_COMPARE(m_responses.size(), 1);
        QCOMPARE(m_responses.first().event, QStringLiteral("Permission denied"));
        QVERIFY(m_recorder->startedPaths.isEmpty());
    }

    // Levels map -60..0 dBFS linearly to 0..1 with two decimals: -15 gives (60 - 15) / 60 = 0.75.
    // Values outside are clipped, so -70 gives 0.00 and +6 gives 1.00. Minus infinity and NaN must
    // end as 0.00 and not leak into the text.
    void levels_data() {
        QTest::addColumn<double>("dbfs");
        QTest::addColumn<QString>("text");
        QTest::newRow("-70") << -70.0 << "0.00";
        QTest::newRow("-60") << -60.0 << "0.00";
        QTest::newRow("-30") << -30.0 << "0.50";
        QTest::newRow("-15") << -15.0 << "0.75";
        QTest::newRow("0") << 0.0 << "1.00";
        QTest::newRow("+6 clipped") << 6.0 << "1.00";
        QTest::newRow("silence") << -std::numeric_limits<double>::infinity() << "0.00";
        QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << "0.00";
    }

    void levels() {
        QFETCH(double, dbfs);
        QFETCH(QString, text);
        ManualClock clock;
        m_recorder->amplitude = dbfs;
        await(SoundPlayer::startRecord());
        // Three intervals make exactly three levels, one per tick.
        clock.advance(SoundPlayer::kAmplitudeIntervalMs * 3);
        QTRY_COMPARE(m_levels.size(), 3);
        for (const RecordResponse& level : m_levels) {
            QCOMPARE(level, (RecordResponse{QString(), text, 0.0}));
        }
        await(SoundPlayer::stopRecord());
        m_levels.clear();
        clock.advance(SoundPlayer::kAmplitudeIntervalMs * 3);
        // Delivery is asynchronous, so an immediate check would pass even if a level were on its
        // way.
        QTest::qWait(10);
        QVERIFY(m_levels.isEmpty());
    }

    // A second start without a stop takes over: the duration and path belong to the second
    // recording, and the level ticks of the first must end.
    void secondStartReplacesTheFirst() {
        ManualClock clock(1000000);
        await(SoundPlayer::startRecord());
        clock.advance(500);
        await(SoundPlayer::startRecord());
        // Lets the levels from the first 500 ms arrive before the list is cleared, so they are not
        // counted below.
        QTest::qWait(10);
        m_levels.clear();
        clock.advance(SoundPlayer::kAmplitudeIntervalMs);
        // One level subscription only.
        QTRY_COMPARE(m_levels.size(), 1);
        // Gives a duplicate level time to show up; the wait above ends as soon as the first one is
        // there.
        QTest::qWait(10);
        QCOMPARE(m_levels.size(), 1);
        clock.advance(400);
        await(SoundPlayer::stopRecord());
        // Two "onStart" events and one "onStop": the replaced recording sends no stop event of its
        // own.
        QTRY_COMPARE(m_responses.size(), 3);
        // Counted from the second start: one amplitude interval plus 400 ms gives 0.5 s. Counting
        // from the first start would give 1.0.
        QCOMPARE(m_responses.last().duration, 0.5);
        QCOMPARE(m_responses.last().path, SoundPlayer::recordingPath(1000500));
    }

    void stopWithoutStart_data() {
        QTest::addColumn<std::optional<QString>>("answer");
        QTest::addColumn<int>("events");
        QTest::newRow("recorder answers a path")
            << std::optional(QStringLiteral("/tmp/a.m4a")) << 1;
        QTest::newRow("recorder answers nothing") << std::optional<QString>() << 0;
    }

    // Whether a stop event is sent depends on the recorder returning a path, not on a start having
    // been seen. With no start time to count from, the duration is 0.
    void stopWithoutStart() {
        QFETCH(std::optional<QString>, answer);
        QFETCH(int, events);
        m_recorder->stopAnswer = answer;
        await(SoundPlayer::stopRecord());
        QTest::qWait(10);
        QCOMPARE(m_responses.size(), events);
        if (events > 0) QCOMPARE(m_responses.first().duration, 0.0);
    }

    void failedStartIsQuiet() {
        ManualClock clock;
        m_recorder->startWorks = false;
        await(SoundPlayer::startRecord());
        clock.advance(SoundPlayer::kAmplitudeIntervalMs * 2);
        // The fake stored the path although its start failed. Left in place, stop() would answer
        // it and an "onStop" event would follow.
        m_recorder->stopAnswer.reset();
        await(SoundPlayer::stopRecord());
        QTest::qWait(10);
        QCOMPARE(m_responses.size(), 1);  // only "onStart"
        QVERIFY(m_levels.isEmpty());
    }

    // "onStart" is sent during startRecord() but delivered later. A listener added in between must
    // not receive it, even though delivery is still pending when it subscribes.
    void listenerHearsOnlyLaterEvents() {
        await(SoundPlayer::startRecord());
        QList<RecordResponse> late;
        QObject context;
        SoundPlayer::responseListener(&context, [&](const RecordResponse& r) { late.append(r); });
        // Waits until the early listener has its event, which shows that delivery took place
        // before `late` is checked.
        QTRY_COMPARE(m_responses.size(), 1);
        QTest::qWait(10);
        QVERIFY(late.isEmpty());
    }

    void playSources_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QUrl>("played");
        QTest::newRow("local path keeps its slashes")
            << "/tmp/voice/a b.m4a" << QUrl::fromLocalFile(QStringLiteral("/tmp/voice/a b.m4a"));
        QTest::newRow("http") << "http://media.example/v.m4a"
                              << QUrl(QStringLiteral("http://media.example/v.m4a"));
        QTest::newRow("https") << "https://media.example/v.m4a?x=1"
                               << QUrl(QStringLiteral("https://media.example/v.m4a?x=1"));
    }

    void playSources() {
        QFETCH(QString, source);
        QFETCH(QUrl, played);
        QList<AudioPlayerState> states;
        // Declared after the list, so it is destroyed first and the subscription ends before the
        // list it writes to is gone.
        QObject context;
        SoundPlayer::playStateListener(&context, [&](AudioPlayerState s) { states.append(s); });
        await(SoundPlayer::play(source));
        QCOMPARE(m_player->played, QList<QUrl>{played});
        QVERIFY(!m_player->played.first().toString().contains(QLatin1Char('\\')));
        QCOMPARE(m_player->stops, 1);  // the previous sound stops first
        QTRY_COMPARE(states, QList<AudioPlayerState>{AudioPlayerState::playing});
    }

    void failedPlayIsLoggedAndSwallowed() {
        m_player->error = QStringLiteral("decoder missing");
        // Must be registered before the call. Qt Test also fails the test if the message never
        // appears, so this checks the logging, while the plain await shows that the error is not
        // passed on to the caller.
        QTest::ignoreMessage(QtDebugMsg, "Play audio failed: decoder missing");
        await(SoundPlayer::play(QStringLiteral("/tmp/x.m4a")));
    }
};

// The Qt back-ends on this machine: no devices, so nothing may wait or make noise.
class QtBackendsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void noDeviceFailsFast() {
        if (!QMediaDevices::audioInputs().isEmpty() || !QMediaDevices::audioOutputs().isEmpty()) {
            QSKIP("this machine has sound devices");
        }
        ManualClock clock;  // any wait on the clock would hang here
        QtAudioRecorder recorder;
        // Permission is granted even without a microphone; the missing device shows only when
        // start() returns false.
        QVERIFY(await(recorder.hasPermission()));
        const QString path = QDir::tempPath() + QStringLiteral("/audio_test.m4a");
        QVERIFY(!await(recorder.start(RecordConfig{}, path)));
        // Nothing was recorded, so stop() has no path to give.
        QVERIFY(!await(recorder.stop()));
        QCOMPARE(recorder.currentAmplitude(), QtAudioRecorder::kSilenceDbfs);

        QtAudioPlayer player;
        const std::optional<QString> error =
            await(player.play(QUrl::fromLocalFile(QStringLiteral("/tmp/none.m4a"))));
        QVERIFY(error);
        // Stopping after a failed play must also return without trouble.
        player.stop();
    }

    // Runs the same player without installing fakes. The failed recording still sends "onStart",
    // but no "onStop" follows because the recorder has no path to return.
    void kitOverQtBackendsStaysQuiet() {
        if (!QMediaDevices::audioInputs().isEmpty()) QSKIP("this machine has sound devices");
        ManualClock clock;
        QList<RecordResponse> responses;
        QObject context;
        SoundPlayer::responseListener(&context,
                                      [&](const RecordResponse& r) { responses.append(r); });
        await(SoundPlayer::startRecord());
        await(SoundPlayer::stopRecord());
        QTRY_COMPARE(responses.size(), 1);
        QCOMPARE(responses.first().event, QStringLiteral("onStart"));
        await(SoundPlayer::play(QStringLiteral("/tmp/none.m4a")));
        // This class has no cleanup(), so the test resets the shared player itself.
        SoundPlayer::resetForTests();
    }
};

// Runs two test classes in one program. Each lives in its own block, so the first is destroyed
// before the second is created. The results are combined with OR: the exit status is non-zero if
// either fails, but it is not a failure count, since 1 and 3 give 3.
static int runTests(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    int status = 0;
    {
        SoundPlayerTest test;
        status |= QTest::qExec(&test, argc, argv);
    }
    {
        QtBackendsTest test;
        status |= QTest::qExec(&test, argc, argv);
    }
    return status;
}
LUMORA_TEST_ENTRY(runTests)

#include "tst_sound_player.moc"
