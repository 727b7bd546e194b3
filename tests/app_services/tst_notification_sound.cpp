// When the new-message sound plays: the friendship and receive-option rules with their caches,
// the 100 ms guard, and the beep when the sound device cannot play.
#include "chat_client.h"
#include "chat_sdk_listener.h"
#include "clock.h"
#include "manual_clock.h"
#include "notification_sound_player.h"
#include "services_test_support.h"
#include "src/new_message_sound_listener.h"
#include "test_main.h"
#include "test_server.h"
#include "utils/audio_manager.h"

#include <QTest>

#include <memory>
#include <stdexcept>

namespace {

// A sound device whose outcome each test picks through the flags before the call. The counters
// tell attempts from results: playCalls goes up even when play() fails or throws, while sounds
// goes up for a successful play alone, so "tried but silent" and "not tried" can be told apart.
class FakePlayer : public NotificationSoundPlayer {
public:
    // The call is counted before the throw, so a test can see an attempt that failed. On a throw,
    // prepared keeps its former value; otherwise it follows canPrepare.
    bool prepare() override {
        ++prepareCalls;
        if (prepareThrows) throw std::runtime_error("device vanished");
        prepared = canPrepare;
        return prepared;
    }
    bool isPrepared() const override { return prepared; }
    // Does not look at prepared, so a caller that skips prepare() or ignores its failure would
    // still raise sounds here. The "no device" row depends on this to show that an unprepared
    // device is not played.
    bool play() override {
        ++playCalls;
        if (playThrows) throw std::runtime_error("device vanished");
        if (playSucceeds) ++sounds;
        return playSucceeds;
    }

    // The defaults describe a working device that has not been prepared yet. init() assigns a
    // fresh FakePlayer before each test and data row, so a test sets just the flags that differ.
    bool canPrepare = true;
    bool prepared = false;
    bool playSucceeds = true;
    bool prepareThrows = false;
    bool playThrows = false;
    int prepareCalls = 0;
    int playCalls = 0;
    int sounds = 0;
};

// A one-to-one message from userID, with sender and peer the same. groupID is left alone, so rows
// that need a group, an own message or a missing peer change that one field afterwards.
ChatMessage incoming(const QString& userID) {
    ChatMessage message;
    message.isSelf = false;
    message.userID = userID;
    message.sender = userID;
    return message;
}

}  // namespace

// The server and three signed-in clients live for the whole run, while the clock, the fake player
// and the beep count start anew for each test. AudioManager works through static calls, so
// whatever a test installs there has to be taken out again by cleanup().
class NotificationSoundTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    // The player alone.
    void guardLetsOneSoundStartPer100ms_data();
    void guardLetsOneSoundStartPer100ms();
    void mutedPlaysNothingAndDoesNotBlockTheNext();
    void beepWhenTheDeviceCannotPlay_data();
    void beepWhenTheDeviceCannotPlay();
    void initializeSwallowsDeviceFailures();
    void theDeviceIsMadeByTheFirstSound();
    void machineWithoutAudioRefusesAtOnce();

    // The listener against the chat service.
    void whoseMessagesSound_data();
    void whoseMessagesSound();
    void oneWayFriendshipCounts();
    void silencingTakesEffectWithin10Seconds();
    void newFriendshipTakesEffectWithin5Minutes();
    void refusedFriendCheckCountsAsNoFriendAndIsKept();

private:
    std::unique_ptr<ChatClient> signIn(const QString& userID);
    void makeFriends(ChatClient& from, const QString& fromID, ChatClient& to, const QString& toID);
    void sendText(ChatClient& from, const QString& to);
    // The listener handles `message`; the clock then moves on past the 100 ms guard.
    void deliver(NewMessageSoundListener& listener, const ChatMessage& message);

    std::unique_ptr<TestServer> m_server;
    // Shared by all clients, which get its address in signIn(). It is declared before them and
    // therefore destroyed after them.
    ChatSdkListener m_sdkListener;
    std::unique_ptr<ChatClient> m_me;
    std::unique_ptr<ChatClient> m_friend;
    std::unique_ptr<ChatClient> m_stranger;
    // Drives the 100 ms guard and the ages of the cached answers. The tests move it by hand, so
    // minutes pass without waiting.
    std::unique_ptr<ManualClock> m_clock;
    FakePlayer m_player;
    int m_beeps = 0;
};

// Leaves snd_me and snd_friend as mutual friends and snd_stranger related to neither. Later tests
// build on this state, so a test that changes it for snd_friend must put it back.
void NotificationSoundTest::initTestCase() {
    m_server = std::make_unique<TestServer>();
    m_me = signIn(QStringLiteral("snd_me"));
    m_friend = signIn(QStringLiteral("snd_friend"));
    m_stranger = signIn(QStringLiteral("snd_stranger"));
    QVERIFY(m_me && m_friend && m_stranger);
    makeFriends(*m_friend, QStringLiteral("snd_friend"), *m_me, QStringLiteral("snd_me"));
    sendText(*m_friend, QStringLiteral("snd_me"));
}

// A client is null when its sign-in failed, hence the check. The clients log out and go before the
// server, because a logout still needs something to answer it.
void NotificationSoundTest::cleanupTestCase() {
    for (auto* client : {m_me.get(), m_friend.get(), m_stranger.get()}) {
        if (client) await(client->logout());
    }
    m_me.reset();
    m_friend.reset();
    m_stranger.reset();
    m_server.reset();
}

// Puts AudioManager back to a known start: the fake player, a beep that only counts, and no
// earlier attempt. Without resetForTests() an attempt time from the previous test could hold back
// this test's first sound.
void NotificationSoundTest::init() {
    m_clock = std::make_unique<ManualClock>();
    m_player = FakePlayer{};
    m_beeps = 0;
    AudioManager::setPlayer(&m_player);
    AudioManager::setBeep([this]() { ++m_beeps; });
    AudioManager::resetForTests();
}

// AudioManager holds a bare pointer to the player and a lambda that captures this test object, so
// both are withdrawn after each test. This also covers the local player that
// machineWithoutAudioRefusesAtOnce() installs.
void NotificationSoundTest::cleanup() {
    AudioManager::setPlayer(nullptr);
    AudioManager::setBeep({});
    m_clock.reset();
}

// Creates the account on the server, then initializes and logs in with the signature that
// createUser() returned. Gives null when either step is refused, so callers check the result
// before using it.
std::unique_ptr<ChatClient> NotificationSoundTest::signIn(const QString& userID) {
    const QString sig = m_server->createUser(userID, userID + QStringLiteral(" nick"));
    auto client = std::make_unique<ChatClient>();
    ChatClientConfig config;
    config.serviceUrl = m_server->chatUrl();
    config.caFile = m_server->caFile();
    config.requestTimeoutMs = 5000;
    client->setConfig(config);
    if (!await(client->initialize(m_server->sdkAppID(), &m_sdkListener)).ok()) return nullptr;
    if (!await(client->login(userID, sig)).ok()) return nullptr;
    return client;
}

// One side asks with kBoth and the other agrees with kAgreeAndAdd, which puts each on the other's
// list. The order matters: there is nothing to accept before the request. A failed QVERIFY leaves
// this helper only; the caller goes on in a test already marked as failed.
void NotificationSoundTest::makeFriends(ChatClient& from, const QString& fromID, ChatClient& to,
                                        const QString& toID) {
    const auto asked =
        await(from.friendshipManager().addFriend(FriendRelationScope::kBoth, toID, {}, {}, {}));
    QVERIFY(asked.ok());
    const auto accepted = await(
        to.friendshipManager().acceptFriendApplication(fromID, FriendResponseType::kAgreeAndAdd));
    QVERIFY(accepted.ok());
}

// Sending takes two steps: the message is created first and then sent by the id it was given.
void NotificationSoundTest::sendText(ChatClient& from, const QString& to) {
    const auto created = await(from.messageManager().createTextMessage(QStringLiteral("hi")));
    QVERIFY(created.ok() && created.data);
    const auto sent = await(
        from.messageManager().sendMessage(created.data->id, to, QString(), MessagePriority::kNormal,
                                          false, false, false, std::nullopt, QString()));
    QVERIFY(sent.ok());
}

// The clock moves after the message, so consecutive deliveries never run into the guard and a
// silent one is due to the listener's rules. Each delivery therefore adds 100 ms to the age of
// cached answers.
void NotificationSoundTest::deliver(NewMessageSoundListener& listener, const ChatMessage& message) {
    await(listener.handleNewMessage(message));
    m_clock->advance(AudioManager::kMinIntervalMs);
}

// The 99 and 100 ms rows pin the boundary: a gap equal to the interval already lets the second
// sound through.
void NotificationSoundTest::guardLetsOneSoundStartPer100ms_data() {
    QTest::addColumn<qint64>("gapMs");
    QTest::addColumn<int>("sounds");
    QTest::newRow("50 ms apart") << qint64(50) << 1;
    QTest::newRow("99 ms apart") << qint64(99) << 1;
    QTest::newRow("100 ms apart") << qint64(100) << 2;
    QTest::newRow("150 ms apart") << qint64(150) << 2;
}

void NotificationSoundTest::guardLetsOneSoundStartPer100ms() {
    QFETCH(qint64, gapMs);
    QFETCH(int, sounds);
    await(AudioManager::playNotification(false));
    m_clock->advance(gapMs);
    await(AudioManager::playNotification(false));
    QCOMPARE(m_player.sounds, sounds);
    // A sound held back by the guard is not a device failure, so it must not turn into a beep.
    QCOMPARE(m_beeps, 0);
}

void NotificationSoundTest::mutedPlaysNothingAndDoesNotBlockTheNext() {
    await(AudioManager::playNotification(true));
    QCOMPARE(m_player.playCalls, 0);
    // A muted call leaves no attempt time. The clock stands still before the next call, so had the
    // muted one counted, the gap would be 0 ms and the sound would be held back.
    QVERIFY(!AudioManager::lastAttemptMs());
    await(AudioManager::playNotification(false));
    QCOMPARE(m_player.sounds, 1);
}

void NotificationSoundTest::beepWhenTheDeviceCannotPlay_data() {
    QTest::addColumn<bool>("canPrepare");
    QTest::addColumn<bool>("playSucceeds");
    QTest::addColumn<bool>("playThrows");
    // playSucceeds stays true here, so a play() on the unprepared device would show up as a sound.
    // In the last row it stays true as well, because the throw comes before the count.
    QTest::newRow("no device") << false << true << false;
    QTest::newRow("play refused") << true << false << false;
    QTest::newRow("play throws") << true << true << true;
}

void NotificationSoundTest::beepWhenTheDeviceCannotPlay() {
    QFETCH(bool, canPrepare);
    QFETCH(bool, playSucceeds);
    QFETCH(bool, playThrows);
    m_player.canPrepare = canPrepare;
    m_player.playSucceeds = playSucceeds;
    m_player.playThrows = playThrows;

    await(AudioManager::playNotification(false));
    QCOMPARE(m_player.sounds, 0);
    QCOMPARE(m_beeps, 1);
    // A failed attempt counts for the guard too.
    m_clock->advance(50);
    await(AudioManager::playNotification(false));
    QCOMPARE(m_beeps, 1);
    m_clock->advance(50);
    // Now 100 ms after the first attempt, but 50 ms after the one that was held back. The second
    // beep shows that a held-back call does not restart the interval.
    await(AudioManager::playNotification(false));
    QCOMPARE(m_beeps, 2);
}

// The first initialize() meets a throwing device and must return normally. The second shows that
// the failure is not final: it calls prepare() again and succeeds.
void NotificationSoundTest::initializeSwallowsDeviceFailures() {
    m_player.prepareThrows = true;
    await(AudioManager::initialize());
    QCOMPARE(m_player.prepareCalls, 1);
    m_player.prepareThrows = false;
    await(AudioManager::initialize());
    QVERIFY(m_player.isPrepared());
    await(AudioManager::playNotification(false));
    QCOMPARE(m_player.prepareCalls, 2);  // a prepared device is not prepared again
    QCOMPARE(m_player.sounds, 1);
}

// With no player set, AudioManager falls back on a device that it makes itself when first needed.
// This test replaces the factory behind that device.
void NotificationSoundTest::theDeviceIsMadeByTheFirstSound() {
    // The built-in device, made through a factory that hands out fakes and counts them.
    AudioManager::setPlayer(nullptr);
    int made = 0;
    FakePlayer* device = nullptr;
    AudioManager::setPlayerFactory([&made, &device]() -> std::unique_ptr<NotificationSoundPlayer> {
        ++made;
        auto player = std::make_unique<FakePlayer>();
        // A borrowed pointer: the returned unique_ptr hands ownership over. It can be used until
        // the factory is cleared below, which also discards the device.
        device = player.get();
        return player;
    });
    QVERIFY(!AudioManager::hasBuiltInPlayer());
    // A muted message makes nothing.
    await(AudioManager::playNotification(true));
    QCOMPARE(made, 0);
    // The first sound makes the device, prepares it and plays at once.
    await(AudioManager::playNotification(false));
    QCOMPARE(made, 1);
    QVERIFY(AudioManager::hasBuiltInPlayer());
    QCOMPARE(device->prepareCalls, 1);
    QCOMPARE(device->sounds, 1);
    m_clock->advance(AudioManager::kMinIntervalMs);
    await(AudioManager::playNotification(false));
    QCOMPARE(made, 1);
    QCOMPARE(device->sounds, 2);
    // The factory captures two locals by reference, so it has to be gone before they are.
    AudioManager::setPlayerFactory({});
    QVERIFY(!AudioManager::hasBuiltInPlayer());
}

void NotificationSoundTest::machineWithoutAudioRefusesAtOnce() {
    // The refusals can be seen only where no audio output exists; elsewhere prepare() may well
    // succeed.
    if (SoundEffectPlayer::hasAudioOutput()) QSKIP("this machine has an audio output");
    SoundEffectPlayer player;
    QVERIFY(!player.prepare());
    QVERIFY(!player.isPrepared());
    QVERIFY(!player.play());

    // Through the manager: the beep instead.
    AudioManager::setPlayer(&player);
    await(AudioManager::playNotification(false));
    QCOMPARE(m_beeps, 1);
}

// The silent rows from snd_friend differ from the first row in one respect each, so that
// difference alone explains the silence. "no peer" has no userID at all, while "empty peer" has
// one that is an empty string.
void NotificationSoundTest::whoseMessagesSound_data() {
    QTest::addColumn<ChatMessage>("message");
    QTest::addColumn<int>("sounds");

    QTest::newRow("friend") << incoming(QStringLiteral("snd_friend")) << 1;
    QTest::newRow("not a friend") << incoming(QStringLiteral("snd_stranger")) << 0;
    ChatMessage own = incoming(QStringLiteral("snd_friend"));
    own.isSelf = true;
    QTest::newRow("own message from another device") << own << 0;
    ChatMessage group = incoming(QStringLiteral("snd_friend"));
    group.groupID = QStringLiteral("@TGS#1");
    QTest::newRow("group message") << group << 0;
    ChatMessage noPeer = incoming(QStringLiteral("snd_friend"));
    noPeer.userID.reset();
    QTest::newRow("no peer") << noPeer << 0;
    QTest::newRow("empty peer") << incoming(QString()) << 0;
    QTest::newRow("unknown user") << incoming(QStringLiteral("snd_nobody")) << 0;
}

void NotificationSoundTest::whoseMessagesSound() {
    QFETCH(ChatMessage, message);
    QFETCH(int, sounds);
    NewMessageSoundListener listener(m_me.get());
    deliver(listener, message);
    QCOMPARE(m_player.sounds, sounds);
}

void NotificationSoundTest::oneWayFriendshipCounts() {
    auto oneWay = signIn(QStringLiteral("snd_oneway"));
    QVERIFY(oneWay);
    makeFriends(*oneWay, QStringLiteral("snd_oneway"), *m_me, QStringLiteral("snd_me"));
    // snd_oneway removes the friendship on its own side only. The entry on the side of snd_me
    // remains, and that is enough for a sound.
    QVERIFY(await(oneWay->friendshipManager().deleteFriends(FriendRelationScope::kSingle,
                                                            {QStringLiteral("snd_me")}))
                .ok());

    NewMessageSoundListener listener(m_me.get());
    deliver(listener, incoming(QStringLiteral("snd_oneway")));
    QCOMPARE(m_player.sounds, 1);
    await(oneWay->logout());
}

void NotificationSoundTest::silencingTakesEffectWithin10Seconds() {
    NewMessageSoundListener listener(m_me.get());
    const QString peer = QStringLiteral("snd_friend");
    deliver(listener, incoming(peer));
    QCOMPARE(m_player.sounds, 1);

    QVERIFY(await(m_me->messageManager().setPeerReceiveOption(
                      ReceiveOption::kReceiveWithoutNotification, {peer}))
                .ok());
    m_clock->advance(5000);
    deliver(listener, incoming(peer));
    QCOMPARE(m_player.sounds, 2);  // the cached answer still says "not silenced"

    // Trace with a 10 s cache: the answer was fetched at 0 ms and used again at 5100 ms. This
    // delivery comes at 15200 ms, so the option is asked for anew and the message stays silent.
    m_clock->advance(NewMessageSoundListener::kMuteCacheMs);
    deliver(listener, incoming(peer));
    QCOMPARE(m_player.sounds, 2);

    // The option goes back to kReceive, which also leaves snd_friend audible for the tests that
    // follow.
    QVERIFY(
        await(m_me->messageManager().setPeerReceiveOption(ReceiveOption::kReceive, {peer})).ok());
    m_clock->advance(NewMessageSoundListener::kMuteCacheMs);
    deliver(listener, incoming(peer));
    QCOMPARE(m_player.sounds, 3);
}

void NotificationSoundTest::newFriendshipTakesEffectWithin5Minutes() {
    auto later = signIn(QStringLiteral("snd_later"));
    QVERIFY(later);
    NewMessageSoundListener listener(m_me.get());
    deliver(listener, incoming(QStringLiteral("snd_later")));
    QCOMPARE(m_player.sounds, 0);

    makeFriends(*later, QStringLiteral("snd_later"), *m_me, QStringLiteral("snd_me"));
    // The "no friend" answer dates from 0 ms and the first delivery moved the clock to 100. With a
    // 300000 ms cache this one comes at 299100, still inside.
    m_clock->advance(NewMessageSoundListener::kFriendCacheMs - 1000);
    deliver(listener, incoming(QStringLiteral("snd_later")));
    QCOMPARE(m_player.sounds, 0);

    // Now 300200 ms, past the limit, so the server is asked again. Using the cached answer at
    // 299100 did not extend its life, or this message would be silent too.
    m_clock->advance(1000);
    deliver(listener, incoming(QStringLiteral("snd_later")));
    QCOMPARE(m_player.sounds, 1);
    await(later->logout());
}

void NotificationSoundTest::refusedFriendCheckCountsAsNoFriendAndIsKept() {
    NewMessageSoundListener listener(m_me.get());
    // Fails just the next friend check. snd_friend is a real friend, so the silence below can come
    // from nothing but the refusal.
    m_server->testApi().failNextChat(QStringLiteral("friendship.checkFriend"), 6012,
                                     QStringLiteral("timeout"));
    deliver(listener, incoming(QStringLiteral("snd_friend")));
    QCOMPARE(m_player.sounds, 0);
    // The refusal is remembered like any answer.
    m_clock->advance(60 * 1000);
    // The server would answer properly by now; silence shows that it was not asked again. Once the
    // full cache time has passed, the next message gets the true answer and sounds.
    deliver(listener, incoming(QStringLiteral("snd_friend")));
    QCOMPARE(m_player.sounds, 0);
    m_clock->advance(NewMessageSoundListener::kFriendCacheMs);
    deliver(listener, incoming(QStringLiteral("snd_friend")));
    QCOMPARE(m_player.sounds, 1);
}

LUMORA_TEST_GUILESS_MAIN(NotificationSoundTest)
#include "tst_notification_sound.moc"
