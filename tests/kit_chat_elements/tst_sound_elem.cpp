// The voice bubble: its width and text, playing through the kit's one player (a fake here),
// moving the playing mark between messages, marking messages played and refusing sources that
// are neither http/https nor the chat client's own files.

#include "business_logic/kui_chat_separate_view_model.h"
#include "element_test_support.h"
#include "test_main.h"
#include "ui/utils/sound_player.h"
#include "ui/views/KIMUIKitChat/KIMUIKitMessageItem/kim_uikit_chat_sound_elem.h"
#include "ui/views/KIMUIKitChat/KIMUIKitMessageItem/kim_uikit_media_files.h"

#include <QTest>

namespace {

// Takes the place of the real player so tests can inspect requests without making sound: played
// keeps the requested addresses in order, stops counts stop calls, and complete() lets a test
// decide when playback ends.
class FakePlayer : public AudioPlayer {
public:
    QList<QUrl> played;
    int stops = 0;
    // Ends without emitting a state change, so a started message stays marked as playing until the
    // test calls complete() or taps again.
    QCoro::Task<std::optional<QString>> play(QUrl source) override {
        played.append(source);
        co_return std::nullopt;
    }
    // Counts but emits nothing, so a mark that clears after a stop was cleared by the code under
    // test and not by a signal from here.
    void stop() override { ++stops; }
    void complete() { Q_EMIT stateChanged(AudioPlayerState::completed); }
};

// Builds a received voice message. Its url and localUrl differ on purpose of the checks:
// webAddressPlaysAsGiven() expects the url to reach the player, not the local path.
ChatMessage voice(const QString& msgID, const QString& url, int duration = 7) {
    ChatMessage m;
    m.msgID = msgID;
    m.elemType = 4;
    m.isSelf = false;
    m.soundElem = SoundContent{};
    m.soundElem->url = url;
    m.soundElem->duration = duration;
    m.soundElem->localUrl = QStringLiteral("/already/there.m4a");
    return m;
}

}  // namespace

class TestSoundElem : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before each test and each data row, so played and stops start empty. The raw m_player
    // is kept only to read those records; cleanup() does not delete it itself.
    void init() {
        m_kit = std::make_unique<ElementTestKit>();
        m_player = new FakePlayer;
        SoundPlayer::installBackendsForTests(nullptr, m_player);
        m_model = std::make_unique<KUIChatSeparateViewModel>();
        m_context.model = m_model.get();
        m_context.isSelf = false;
    }
    void cleanup() {
        // The model goes first, while the fake is still installed, because destroying a model with
        // a playing voice calls stop() on the player. After leavingTheChatStopsTheVoice() this
        // reset is a no-op.
        m_model.reset();
        SoundPlayer::resetForTests();
        m_kit.reset();
    }

    void widths_data() {
        QTest::addColumn<int>("duration");
        QTest::addColumn<int>("width");
        // The rows pin a curve with two slopes and a cap: from 3 to 10 seconds the width gains 56
        // px, 8 per second on average; from 10 to 14 it gains 64 px, 16 per second; 60 seconds is
        // no wider than 14.
        QTest::newRow("1") << 1 << 32;
        QTest::newRow("3") << 3 << 40;
        QTest::newRow("10") << 10 << 96;
        QTest::newRow("11") << 11 << 112;
        QTest::newRow("14") << 14 << 160;
        QTest::newRow("60") << 60 << 160;
    }
    void widths() {
        QFETCH(int, duration);
        QFETCH(int, width);
        QCOMPARE(KIMUIKitSoundElem::soundLength(duration), width);
        // A message without a duration gets the same 32 px as one of 1 second.
        QCOMPARE(KIMUIKitSoundElem::soundLength(std::nullopt), 32);
    }

    void texts() {
        // The flag mirrors the label: the space leads in one form and trails in the other, and the
        // second marks change sides with it.
        QCOMPARE(KIMUIKitSoundElem::durationText(7, false), QStringLiteral(" 7''"));
        QCOMPARE(KIMUIKitSoundElem::durationText(7, true), QStringLiteral("''7 "));
    }

    void tappingMovesThePlayingMark() {
        KIMUIKitSoundElem elem;
        const ChatMessage a = voice("va", "https://cdn.example.com/a.m4a");
        const ChatMessage b = voice("vb", "https://cdn.example.com/b.m4a");
        elem.playSound(a, m_context);
        QCOMPARE(m_model->currentPlayedMsgId(), QStringLiteral("va"));
        QVERIFY(KIMUIKitSoundElem::isPlaying(a, m_context));
        elem.playSound(b, m_context);
        QCOMPARE(m_model->currentPlayedMsgId(), QStringLiteral("vb"));
        QVERIFY(!KIMUIKitSoundElem::isPlaying(a, m_context));
        // The player stopped A before playing B.
        QCOMPARE(m_player->played.size(), 2);
        // A lower bound of two for two starts, so the first start is expected to stop the player
        // as well, although nothing was playing yet.
        QVERIFY(m_player->stops >= 2);
        const int stops = m_player->stops;
        // Tapping the message that is playing switches it off: the mark empties, one more stop is
        // counted and played stays at 2.
        elem.playSound(b, m_context);
        QCOMPARE(m_model->currentPlayedMsgId(), QString());
        QCOMPARE(m_player->stops, stops + 1);
        QCOMPARE(m_player->played.size(), 2);
    }

    void completionClearsThePlayingMessage() {
        KIMUIKitSoundElem elem;
        const ChatMessage a = voice("va", "https://cdn.example.com/a.m4a");
        elem.sizeFor(a, 600, m_context);
        elem.playSound(a, m_context);
        m_player->complete();
        // Retries while running the event loop, so the mark may also be cleared a little after the
        // signal.
        QTRY_COMPARE(m_model->currentPlayedMsgId(), QString());
    }

    void foreignSourcesAreNotPlayed_data() {
        QTest::addColumn<QString>("url");
        QTest::newRow("file scheme") << "file:///etc/passwd";
        QTest::newRow("bare path") << "/etc/passwd";
        // A drive letter followed by a colon reads as a one-letter URL scheme, so having some
        // scheme is not enough to be accepted.
        QTest::newRow("windows path") << "C:\\Users\\x\\a.m4a";
    }
    void foreignSourcesAreNotPlayed() {
        QFETCH(QString, url);
        // Points the chat's own folder at a path that none of the rows lies in; nullopt at the end
        // removes the override for later tests.
        KIMUIKitMediaFiles::setDownloadFolderForTests(QStringLiteral("/nonexistent-media"));
        KIMUIKitSoundElem elem;
        elem.playSound(voice("va", url), m_context);
        QVERIFY(m_player->played.isEmpty());
        QCOMPARE(m_model->currentPlayedMsgId(), QString());
        KIMUIKitMediaFiles::setDownloadFolderForTests(std::nullopt);
    }

    void leavingTheChatStopsTheVoice() {
        KIMUIKitSoundElem elem;
        elem.playSound(voice("va", "https://cdn.example.com/a.m4a"), m_context);
        // Taken after the start, which may itself have counted stops, so the check below sees just
        // the one caused by destroying the model.
        const int stops = m_player->stops;
        m_model.reset();
        QCOMPARE(m_player->stops, stops + 1);
    }

    void webAddressPlaysAsGiven() {
        KIMUIKitSoundElem elem;
        elem.playSound(voice("va", "http://cdn.example.com/dir/a.m4a"), m_context);
        // Also guards first() below: on failure the macro returns from the test, so an empty list
        // is never read.
        QTRY_COMPARE(m_player->played.size(), 1);
        QCOMPARE(m_player->played.first().toString(),
                 QStringLiteral("http://cdn.example.com/dir/a.m4a"));
    }

    void sizeGrowsWithTheDuration() {
        KIMUIKitSoundElem elem;
        const QSize shortOne = elem.sizeFor(voice("a", "https://x/a", 2), 600, m_context);
        const QSize longOne = elem.sizeFor(voice("b", "https://x/b", 14), 600, m_context);
        // Takes 32 px for 2 seconds and 160 px for 14, hence 128 px; it is a minimum because the
        // longer voice also has one more digit in its label.
        QVERIFY(longOne.width() - shortOne.width() >= 160 - 32);
        QVERIFY(longOne.width() <= KIMUIKitSoundElem::kMaxWidth);
    }

private:
    std::unique_ptr<ElementTestKit> m_kit;
    FakePlayer* m_player = nullptr;
    std::unique_ptr<KUIChatSeparateViewModel> m_model;
    // Holds a bare pointer to the model that init() renews. A test that resets m_model must not
    // use this context afterwards.
    KIMUIKitElementContext m_context;
};

LUMORA_TEST_MAIN(TestSoundElem)
#include "tst_sound_elem.moc"
