/*
 * Runs the kit's core service against a real chat client and an in-process test server, from
 * start-up through login to logout. Each test gets a new server, client and set of registered
 * services, and usually goes through initKit(), then login, then checks on the models found in the
 * service locator. Two kinds of time are mixed: answers from the server arrive through the event
 * loop and are waited for, while delays inside the kit pass only when the manual clock is
 * advanced. Tests therefore wait for an answer first and move the clock afterwards. Failures are
 * queued on the server by operation name before the call that should meet them.
 */
#include "business_logic/kui_chat_global_model.h"
#include "business_logic/kui_chat_model_tools.h"
#include "business_logic/kui_conversation_view_model.h"
#include "business_logic/kui_friendship_view_model.h"
#include "business_logic/kui_group_listener_model.h"
#include "business_logic/kui_search_view_model.h"
#include "business_logic/kui_self_info_view_model.h"
#include "business_logic/kui_setting_model.h"
#include "business_logic/kui_theme_view_model.h"
#include "chat/chat_service.h"
#include "chat_client.h"
#include "data_services/core/core_services_impl.h"
#include "data_services/core/kim_uikit_core.h"
#include "data_services/core/kit_translation.h"
#include "data_services/kit_chat_client.h"
#include "data_services/service_locator.h"
#include "data_services/services/conversation_services_impl.h"
#include "data_services/services/friendship_services_impl.h"
#include "data_services/services/group_services_impl.h"
#include "data_services/services/message_service_impl.h"
#include "kit_test_session.h"
#include "test_main.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Lets AppStatus be a column type in the data table of offlinePushStatus().
Q_DECLARE_METATYPE(AppStatus)

namespace {

const QString kMeKitCoreService = QStringLiteral("core_me");
const QString kPeerKitCoreService = QStringLiteral("core_peer");

UserStatus status(const QString& userID, int type) {
    UserStatus s;
    s.userID = userID;
    s.statusType = type;
    return s;
}

QList<UserStatus> statuses(const QString& spec) {
    // "a1 b2": user a with status 1, user b with status 2.
    QList<UserStatus> list;
    // Skipping empty parts makes an empty text give an empty list, which several rows of
    // statusChangesMerge_data() use.
    for (const QString& entry : spec.split(u' ', Qt::SkipEmptyParts)) {
        // The last character is the status and the rest is the user, so a status has one digit:
        // "a12" would read as user a1 with status 2.
        list.append(status(entry.chopped(1), entry.right(1).toInt()));
    }
    return list;
}

}  // namespace

// Fixture and tests in one class. init() and cleanup() run around each test function and each data
// row, so no row sees the sign-in or the models of the row before it.
class KitCoreServiceTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TestServer> m_server;
    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<RecordingSdkListener> m_listener;
    std::unique_ptr<ChatClient> m_client;
    std::unique_ptr<QTemporaryDir> m_dir;
    // Borrowed pointer, taken from getInstance() in init(). It is set to null once the locator has
    // been reset and must not be used after that.
    CoreServicesImpl* m_core = nullptr;
    // The signature the server gave out for the test's own user; logins pass it on as the
    // credential.
    QString m_mySig;
    // The callback shares the log's list through a shared pointer, so notices land here even
    // though the kit holds a copy of the callback. The log outlives a single test, which is why
    // cleanup() empties it.
    NoticeLog m_notices;

    lumora::server::ChatService& chat() { return m_server->chat(); }
    QString logPath() const { return m_dir->filePath(QStringLiteral("kit.log")); }

    // Starts the kit with its data and log inside the temporary folder. Without a callback it
    // hands over an empty listener, which sends notices down the path that writes them to the log.
    bool initKit(bool withCallback = true) {
        const bool started = await(m_core->init(
            m_server->sdkAppID(), m_listener.get(), m_dir->filePath(QStringLiteral("data")),
            logPath(), {}, withCallback ? m_notices.callback() : KIMCallbackListener()));
        // Lets the delayed language switch happen now. Left pending, its timer would be counted in
        // `others` and could fire in the middle of a test that counts timers.
        m_clock->advance(CoreServicesImpl::kLanguageSwitchDelayMs);
        return started;
    }

    // Waits until the self-profile fetch has read its last answer and sleeps for the next try:
    // its timer is the one added to the `others` timers that were pending before it started.
    bool waitForProfileRetry(int others) {
        // The caller has to read `others` before the login. Read later, it could already include
        // the retry timer, and this wait would then run into its timeout.
        return QTest::qWaitFor([&]() { return m_clock->pendingTimerCount() > others; });
    }

    // A message from the peer reaches the kit's message store (when its listener is
    // registered and the peer's chat is open).
    bool storeReceivesFromPeer(const QString& text) {
        // Also used to prove that nothing arrives: the answer is then false after the full 1.5
        // seconds. A send that fails returns false at once, so a false result alone does not tell
        // the two cases apart.
        auto* store = serviceLocator.get<KUIChatGlobalModel>();
        if (store->currentSelectedConv() != kPeerKitCoreService) {
            store->setCurrentConversation(CurrentConversation{kPeerKitCoreService});
        }
        const auto sent =
            chat().sendTextAs(kPeerKitCoreService, kMeKitCoreService, QString(), text);
        if (!sent.data) return false;
        const QString msgID = sent.data->msgID;
        return QTest::qWaitFor(
            [&]() {
                // The store has no list for a chat that has received nothing yet. That counts as
                // "not arrived" and the wait goes on.
                const QList<ChatMessage>* list = store->storedMessageList(kPeerKitCoreService);
                if (list == nullptr) return false;
                return std::any_of(list->cbegin(), list->cend(),
                                   [&](const ChatMessage& m) { return m.msgID == msgID; });
            },
            1500);
    }

private Q_SLOTS:
    // The server comes first because the client is made for it, and the client is handed to the
    // kit before getInstance() builds the services. Both users must exist before any test signs in
    // or sends as them.
    void init() {
        m_server = std::make_unique<TestServer>();
        m_clock = std::make_unique<ManualClock>();
        m_listener = std::make_unique<RecordingSdkListener>();
        m_client = makeTestChatClient(*m_server);
        m_dir = std::make_unique<QTemporaryDir>();
        setKitChatClient(m_client.get());
        m_mySig = m_server->createUser(kMeKitCoreService, QStringLiteral("我"));
        m_server->createUser(kPeerKitCoreService, QStringLiteral("对方"));
        m_core = KIMUIKitCore::getInstance();
        QVERIFY(m_core != nullptr);
    }

    // The services go first, while the client, listener and clock they were given still exist. The
    // kit's pointer to the client is cleared before the client is destroyed, and the server
    // outlives the client connected to it.
    void cleanup() {
        resetServiceLocator();
        m_core = nullptr;
        setKitChatClient(nullptr);
        m_client.reset();
        m_listener.reset();
        m_clock.reset();
        m_server.reset();
        m_dir.reset();
        m_notices.clear();
    }

    void getInstanceIsIdempotent() {
        const int registered = serviceLocator.size();
        // The core service itself and the thirteen models and services looked up below.
        // Registering another one means changing this number and adding its lookup.
        QCOMPARE(registered, 14);
        QCOMPARE(KIMUIKitCore::getInstance(), m_core);
        QCOMPARE(KIMUIKitCore::getInstance(), m_core);
        QCOMPARE(serviceLocator.size(), registered);
        QCOMPARE(serviceLocator.get<CoreServicesImpl>(), m_core);
        // Every key is filled, the four service keys by their implementations.
        QVERIFY(serviceLocator.get<KUISettingModel>());
        QVERIFY(serviceLocator.get<KUISelfInfoViewModel>());
        // The four services are registered under their interface types. The cast gives null, and
        // fails the check, if some other class sits behind the interface.
        QVERIFY(dynamic_cast<ConversationServicesImpl*>(serviceLocator.get<ConversationService>()));
        QVERIFY(dynamic_cast<MessageServiceImpl*>(serviceLocator.get<MessageService>()));
        QVERIFY(dynamic_cast<FriendshipServicesImpl*>(serviceLocator.get<FriendshipServices>()));
        QVERIFY(dynamic_cast<GroupServicesImpl*>(serviceLocator.get<GroupServices>()));
        QVERIFY(serviceLocator.get<KUIChatGlobalModel>());
        QVERIFY(serviceLocator.get<KUIChatModelTools>());
        QVERIFY(serviceLocator.get<KUIConversationViewModel>());
        QVERIFY(serviceLocator.get<KUIFriendShipViewModel>());
        QVERIFY(serviceLocator.get<KUIThemeViewModel>());
        QVERIFY(serviceLocator.get<KUISearchViewModel>());
        QVERIFY(serviceLocator.get<KUIGroupListenerModel>());
        QCOMPARE(serviceLocator.get<KUIThemeViewModel>()->theme(), KUITheme::defaultTheme());
    }

    void initResult_data() {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<bool>("started");
        QTest::newRow("known application") << "ok" << true;
        QTest::newRow("application ID 0") << "zeroAppID" << false;
        QTest::newRow("data folder cannot be made") << "badFolder" << false;
    }

    // Besides the result, this checks what init() must do even when the start fails: keep the
    // application ID it was given, 0 included, and give the settings model a keyboard height.
    void initResult() {
        QFETCH(QString, situation);
        QFETCH(bool, started);
        int appID = m_server->sdkAppID();
        QString folder = m_dir->filePath(QStringLiteral("data"));
        if (situation == QLatin1String("zeroAppID")) appID = 0;
        if (situation == QLatin1String("badFolder")) {
            // A regular file where the folder's parent should be.
            QFile blocker(m_dir->filePath(QStringLiteral("blocker")));
            // The file is created by opening it and stays on disk after the handle closes. No
            // folder can be made below a regular file, so "blocker/data" is a path that has to
            // fail.
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            folder = m_dir->filePath(QStringLiteral("blocker/data"));
        }
        const bool result = await(
            m_core->init(appID, m_listener.get(), folder, logPath(), {}, m_notices.callback()));
        QCOMPARE(result, started);
        QCOMPARE(m_core->sdkAppID(), appID);
        QVERIFY(serviceLocator.get<KUISettingModel>()->keyboardHeight().has_value());
    }

    void languageSwitchesShortlyAfterInit() {
        // Set to another language first, as the switch would not show if the language were already
        // the expected one. The check right after init() then proves that the switch waits for its
        // delay.
        KitTranslation::setLanguage(QStringLiteral("en"));
        QVERIFY(await(
            m_core->init(m_server->sdkAppID(), m_listener.get(), std::nullopt, std::nullopt)));
        QCOMPARE(KitTranslation::language(), QStringLiteral("en"));
        m_clock->advance(CoreServicesImpl::kLanguageSwitchDelayMs);
        QCOMPARE(KitTranslation::language(), QStringLiteral("zh-Hans"));
    }

    void loginSetsUpOncePerPeriod_data() {
        QTest::addColumn<int>("refusal");  // 0: the login succeeds
        QTest::newRow("success") << 0;
        QTest::newRow("refused") << 90004;
    }

    // The login is set up once per period, and a period lasts until logout. The refused row shows
    // that a failed login opens the period as well, so the later successful login must not repeat
    // the set-up.
    void loginSetsUpOncePerPeriod() {
        QFETCH(int, refusal);
        QVERIFY(initKit());
        QSignalSpy setUp(m_core, &CoreServicesImpl::loginSetUpDone);
        if (refusal != 0) {
            // Refuses just the next login. The second login further down is therefore accepted in
            // both rows.
            chat().failNext(QStringLiteral("client.login"), refusal,
                            QStringLiteral("登录凭证无效"));
        }
        const ChatResult first = await(m_core->login(kMeKitCoreService, m_mySig));
        QCOMPARE(first.code, refusal);
        // Set up even after a refusal.
        QCOMPARE(setUp.count(), 1);
        QVERIFY(m_core->isLoginDone());
        QCOMPARE(m_core->loginInfo().userID, kMeKitCoreService);

        // The refusal reaches the application 500 ms later, not before. (The loads started by
        // the set-up fail too while nobody is signed in; they report for themselves.)
        m_clock->advance(CoreServicesImpl::kNoticeDelayMs - 1);
        QCOMPARE(m_notices.count(), 0);
        m_clock->advance(1);
        // Counts by error code, because loads that fail while nobody is signed in add notices of
        // their own. In the refused row exactly one notice must carry 90004; in the success row
        // none may carry 0.
        const auto loginNotices = std::count_if(
            m_notices.notices->cbegin(), m_notices.notices->cend(),
            [&](const KIMCallback& n) { return n.errorCode == std::optional<int>(refusal); });
        QCOMPARE(loginNotices, refusal != 0 ? 1 : 0);
        if (refusal != 0) {
            const auto notice = std::find_if(
                m_notices.notices->cbegin(), m_notices.notices->cend(),
                [&](const KIMCallback& n) { return n.errorCode == std::optional<int>(refusal); });
            QCOMPARE(notice->type, KIMCallbackType::API_ERROR);
            QCOMPARE(notice->errorMessage, std::optional<QString>(QStringLiteral("登录凭证无效")));
            QCOMPARE(notice->infoText, std::optional<QString>());
        } else {
            QCOMPARE(m_notices.count(), 0);
        }

        // A second login in the same period signs in but sets nothing up again.
        const ChatResult second = await(m_core->login(kMeKitCoreService, m_mySig));
        QCOMPARE(second.code, 0);
        QCOMPARE(setUp.count(), 1);
        // A message arriving in the store shows that the listeners from the one set-up work after
        // the second login, including when the first was refused.
        QVERIFY(storeReceivesFromPeer(QStringLiteral("第一条")));
    }

    void loginStartsTheLoadsAndLogoutClearsThem() {
        // The friendship and the message are made before the login, so they can reach the models
        // through the loads that login starts and not as live events.
        chat().makeFriends(kMeKitCoreService, kPeerKitCoreService);
        QVERIFY(chat()
                    .sendTextAs(kPeerKitCoreService, kMeKitCoreService, QString(),
                                QStringLiteral("在吗"))
                    .data.has_value());
        QVERIFY(initKit());
        auto* conversations = serviceLocator.get<KUIConversationViewModel>();
        auto* friendship = serviceLocator.get<KUIFriendShipViewModel>();
        QCOMPARE(await(m_core->login(kMeKitCoreService, m_mySig)).code, 0);
        // A one-to-one conversation's ID is the prefix and the other user's ID, here
        // "c2c_core_peer".
        const QString peerConversation = QStringLiteral("c2c_") + kPeerKitCoreService;
        // login() starts the loads without waiting for them, so both results have to be polled
        // for.
        QTRY_VERIFY(conversations->rowOf(peerConversation) >= 0);
        QTRY_VERIFY(friendship->friendList().has_value());
        QCOMPARE(friendship->friendList()->size(), 1);
        QCOMPARE(friendship->friendList()->first().userID, kPeerKitCoreService);

        QCOMPARE(await(m_core->logout()).code, 0);
        QCOMPARE(conversations->conversationCount(), 0);
        // After logout the friend list may be unset or empty; either one counts as cleared.
        QVERIFY(!friendship->friendList().has_value() || friendship->friendList()->isEmpty());

        // The next period loads the first page again.
        QCOMPARE(await(m_core->login(kMeKitCoreService, m_mySig)).code, 0);
        QTRY_VERIFY(conversations->rowOf(peerConversation) >= 0);
    }

    void logoutThenLoginSetsUpAgain() {
        QVERIFY(initKit());
        QSignalSpy setUp(m_core, &CoreServicesImpl::loginSetUpDone);
        QCOMPARE(await(m_core->login(kMeKitCoreService, m_mySig)).code, 0);
        QVERIFY(m_core->hasUserSig());
        // Waits for the profile before signing out. Otherwise the check that logout clears it
        // could pass because it had never arrived.
        QTRY_VERIFY(serviceLocator.get<KUISelfInfoViewModel>()->selfInfo().has_value());
        QVERIFY(storeReceivesFromPeer(QStringLiteral("登录后")));

        QCOMPARE(await(m_core->logout()).code, 0);
        QVERIFY(!m_core->isLoginDone());
        QVERIFY(!m_core->hasUserSig());
        QVERIFY(!serviceLocator.get<KUISelfInfoViewModel>()->selfInfo().has_value());
        QVERIFY(serviceLocator.get<KUIChatGlobalModel>()->messageListMap().isEmpty());
        // Logout drops the signature and the login mark but keeps the user ID of the last login.
        QCOMPARE(m_core->loginInfo().userID, kMeKitCoreService);

        // Signed in behind the kit's back: the kit's listeners are no longer registered.
        QCOMPARE(await(m_client->login(kMeKitCoreService, m_mySig)).code, 0);
        // The client is signed in and the message is sent, yet the store must not get it. This
        // expected failure takes the helper's whole 1.5 seconds.
        QVERIFY(!storeReceivesFromPeer(QStringLiteral("没人听")));
        QCOMPARE(await(m_client->logout()).code, 0);

        QCOMPARE(await(m_core->login(kMeKitCoreService, m_mySig)).code, 0);
        // One set-up for each of the two periods. The login made directly on the client does not
        // count.
        QCOMPARE(setUp.count(), 2);
        QVERIFY(storeReceivesFromPeer(QStringLiteral("又登录了")));
    }

    // Checks the rhythm of the retries on the manual clock: nothing is asked one millisecond
    // before the interval ends, and exactly one request goes out when it does.
    void profileFetchRetriesEveryTwoSeconds() {
        QVERIFY(initKit());
        // Enough refusals for the first tries, whoever else asks for the profile at login.
        for (int i = 0; i < 3; ++i) {
            chat().failNext(QStringLiteral("client.getUsersInfo"), 90008,
                            QStringLiteral("网络连接失败"));
        }
        QSignalSpy requested(m_core, &CoreServicesImpl::selfProfileRequested);
        auto* selfInfo = serviceLocator.get<KUISelfInfoViewModel>();
        // Taken after initKit(), when the language timer is gone, and before the login that starts
        // the fetch. One timer more than this marks the retry.
        const int others = m_clock->pendingTimerCount();
        QCOMPARE(await(m_core->login(kMeKitCoreService, m_mySig)).code, 0);
        QCOMPARE(requested.count(), 1);
        QCOMPARE(requested.first().first().toString(), kMeKitCoreService);

        int tries = 1;
        for (int step = 0; step < 5 && !selfInfo->selfInfo().has_value(); ++step) {
            // The answer of the last try arrives; nothing more is asked before 2 s have passed.
            QVERIFY(waitForProfileRetry(others));
            m_clock->advance(CoreServicesImpl::kProfileRetryMs - 1);
            QCOMPARE(requested.count(), tries);
            m_clock->advance(1);
            QCOMPARE(requested.count(), ++tries);
            // Gives the answer 300 ms of real time to arrive. If it brings the profile, the loop
            // ends; if it was a refusal, the next round waits for the new retry timer.
            if (QTest::qWaitFor([&]() { return selfInfo->selfInfo().has_value(); }, 300)) break;
        }
        // If the fetch meets all three refusals itself, the profile comes with the fourth try.
        // Another caller may use one up, and then the third try succeeds, so the exact number is
        // not fixed.
        QVERIFY(tries >= 3);
        QTRY_VERIFY(selfInfo->selfInfo().has_value());
        QCOMPARE(selfInfo->selfInfo()->userID, kMeKitCoreService);
        QCOMPARE(selfInfo->selfInfo()->nickName, std::optional<QString>(QStringLiteral("我")));
        QCOMPARE(m_core->selfInfo(), selfInfo->selfInfo());
        // Once it arrived the fetch is over.
        m_clock->advance(3 * CoreServicesImpl::kProfileRetryMs);
        QCOMPARE(requested.count(), tries);
    }

    void profileFetchStopsAtLogout() {
        QVERIFY(initKit());
        // Many more refusals than this test uses up, so the profile cannot arrive before the
        // logout and hide a fetch that goes on.
        for (int i = 0; i < 10; ++i) {
            chat().failNext(QStringLiteral("client.getUsersInfo"), 90008,
                            QStringLiteral("网络连接失败"));
        }
        QSignalSpy requested(m_core, &CoreServicesImpl::selfProfileRequested);
        const int others = m_clock->pendingTimerCount();
        QCOMPARE(await(m_core->login(kMeKitCoreService, m_mySig)).code, 0);
        // Makes sure the logout meets the fetch while it sleeps between two tries, with the first
        // answer already read.
        QVERIFY(waitForProfileRetry(others));
        QCOMPARE(requested.count(), 1);
        QCOMPARE(await(m_core->logout()).code, 0);
        // Five intervals pass at once. A retry timer that survived the logout would fire and raise
        // the count above one.
        m_clock->advance(5 * CoreServicesImpl::kProfileRetryMs);
        QCOMPARE(requested.count(), 1);
        QVERIFY(!serviceLocator.get<KUISelfInfoViewModel>()->selfInfo().has_value());
    }

    void profileAnswerDuringLogoutIsDropped() {
        QVERIFY(initKit());
        // One refusal for the first try and one for another caller that may ask for the profile at
        // login. The retry is then the first request that can succeed.
        for (int i = 0; i < 2; ++i) {
            chat().failNext(QStringLiteral("client.getUsersInfo"), 90008,
                            QStringLiteral("网络连接失败"));
        }
        auto* selfInfo = serviceLocator.get<KUISelfInfoViewModel>();
        // Remembers any profile the model ever held. Looking at the model afterwards would miss
        // one that was set during the logout and cleared again.
        std::optional<UserInfo> seen;
        // Context object of the connection. It is declared after `seen` and so destroyed before
        // it, which cuts the connection before the variable the lambda writes to is gone.
        QObject watcher;
        connect(selfInfo, &KUISelfInfoViewModel::changed, &watcher, [&]() {
            if (selfInfo->selfInfo()) seen = selfInfo->selfInfo();
        });
        const int others = m_clock->pendingTimerCount();
        QCOMPARE(await(m_core->login(kMeKitCoreService, m_mySig)).code, 0);
        // Created after the login, which has already sent the first request. The count of 1 below
        // is therefore the retry alone.
        QSignalSpy requested(m_core, &CoreServicesImpl::selfProfileRequested);
        QVERIFY(waitForProfileRetry(others));
        // With the profile already there, no answer is left to arrive during the logout and the
        // situation under test does not exist.
        if (seen) QSKIP("the profile arrived at the first try");
        // The next try goes out (the service will answer it with the profile); the user signs
        // out before that answer is read.
        m_clock->advance(CoreServicesImpl::kProfileRetryMs);
        QCOMPARE(requested.count(), 1);
        QCOMPARE(await(m_core->logout()).code, 0);
        // The logout's own answer came after the profile's: nothing is left in flight.
        QVERIFY(!seen.has_value());
        QVERIFY(!selfInfo->selfInfo().has_value());
        m_clock->advance(3 * CoreServicesImpl::kProfileRetryMs);
        QCOMPARE(requested.count(), 1);
    }

    void loginWithEmptyUserTakesTheClientsUser() {
        QVERIFY(initKit());
        QCOMPARE(await(m_client->login(kMeKitCoreService, m_mySig)).code, 0);
        QSignalSpy requested(m_core, &CoreServicesImpl::selfProfileRequested);
        // The client is signed in already and the kit gets no user ID. The code of this login is
        // not checked; what matters is that the set-up takes the user from the client, for the
        // profile request as well as for loginInfo().
        await(m_core->login(QString(), QString()));
        QTRY_COMPARE(requested.count(), 1);
        QCOMPARE(requested.first().first().toString(), kMeKitCoreService);
        QCOMPARE(m_core->loginInfo().userID, kMeKitCoreService);
        QTRY_VERIFY(serviceLocator.get<KUISelfInfoViewModel>()->selfInfo().has_value());
        QCOMPARE(serviceLocator.get<KUISelfInfoViewModel>()->selfUserID(), kMeKitCoreService);
    }

    void loginInfoBeforeLoginIsEmpty() {
        QCOMPARE(m_core->loginInfo(), LoginInfo{});
        QVERIFY(!m_core->hasUserSig());
    }

    void ownProfileChangesReachAppAndModel() {
        QVERIFY(initKit());
        QCOMPARE(await(m_core->login(kMeKitCoreService, m_mySig)).code, 0);
        auto* selfInfo = serviceLocator.get<KUISelfInfoViewModel>();
        // The first profile must be in before the change. A late answer to the login's fetch could
        // otherwise be mistaken for the update.
        QTRY_VERIFY(selfInfo->selfInfo().has_value());
        UserInfo change;
        change.nickName = QStringLiteral("新名字");
        QCOMPARE(await(m_core->setSelfInfo(change)).code, 0);
        // The change comes back as an event, after the answer to setSelfInfo(). The application's
        // listener and the kit's model are polled separately because they need not be updated at
        // the same moment.
        QTRY_VERIFY(!m_listener->selfInfos.isEmpty());
        QCOMPARE(m_listener->selfInfos.last().nickName, change.nickName);
        QTRY_COMPARE(selfInfo->selfInfo()->nickName, change.nickName);
        QCOMPARE(m_core->selfInfo()->nickName, change.nickName);

        // A refused change is the caller's to handle: no notice.
        UserInfo invalid;
        invalid.gender = 7;
        QVERIFY(await(m_core->setSelfInfo(invalid)).code != 0);
        // Moves past the notice delay, so that a notice still waiting would have been delivered
        // and counted.
        m_clock->advance(CoreServicesImpl::kNoticeDelayMs);
        QCOMPARE(m_notices.count(), 0);
    }

    // Each row gives the list held, the changes coming in and the list expected. A change replaces
    // the first entry with the same user and keeps its place; a user not found is added at the
    // end.
    void statusChangesMerge_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("incoming");
        QTest::addColumn<QString>("after");
        QTest::newRow("replaced in place") << "a1 b2 c1"
                                           << "b1"
                                           << "a1 b1 c1";
        QTest::newRow("new user appended") << "a1 b2"
                                           << "c1"
                                           << "a1 b2 c1";
        QTest::newRow("both at once") << "a1 b2"
                                      << "c2 a2"
                                      << "a2 b2 c2";
        QTest::newRow("into an empty list") << ""
                                            << "a1 b2"
                                            << "a1 b2";
        QTest::newRow("nothing incoming") << "a1"
                                          << ""
                                          << "a1";
        // Only the first match is rewritten: a1 becomes a2, while the later a2 stays as a second
        // entry. The merge does not remove duplicates that are already there.
        QTest::newRow("a repeated user changes its first entry only") << "a1 b1 a2"
                                                                      << "a2"
                                                                      << "a2 b1 a2";
        // Changes are applied one after the other: a1 is appended, then a2 finds that new entry
        // and replaces it, which leaves a single a2.
        QTest::newRow("the same new user twice") << ""
                                                 << "a1 a2"
                                                 << "a2";
    }

    // Calls the merge directly on the core, so it needs neither a started kit nor a login.
    void statusChangesMerge() {
        QFETCH(QString, before);
        QFETCH(QString, incoming);
        QFETCH(QString, after);
        auto* friendship = serviceLocator.get<KUIFriendShipViewModel>();
        friendship->setUserStatusList(statuses(before));
        m_core->updateUserStatusList(statuses(incoming));
        QCOMPARE(friendship->userStatusList(), statuses(after));
    }

    void friendComingOnlineIsMerged() {
        QVERIFY(initKit());
        chat().makeFriends(kMeKitCoreService, kPeerKitCoreService);
        QCOMPARE(await(m_core->login(kMeKitCoreService, m_mySig)).code, 0);
        // Creating the peer signs the friend in from a second client, which is what triggers the
        // status event.
        TestPeer peer(*m_server, kPeerKitCoreService);
        QVERIFY(peer.ok());
        QTRY_VERIFY(!m_listener->statusEvents.isEmpty());
        const UserStatus online = m_listener->statusEvents.last().first();
        QCOMPARE(online.userID, kPeerKitCoreService);
        // Read after the application's listener has the event, so the kit must have merged the
        // status by then. The type is compared with the one in the event, which keeps the test
        // independent of its number.
        const QList<UserStatus> kept =
            serviceLocator.get<KUIFriendShipViewModel>()->userStatusList();
        QVERIFY(std::any_of(kept.cbegin(), kept.cend(), [&](const UserStatus& s) {
            return s.userID == kPeerKitCoreService && s.statusType == online.statusType;
        }));
    }

    // The slots are named by their JSON keys, so one test body can check any colour of the theme.
    void setThemeMerges_data() {
        QTest::addColumn<KUITheme>("theme");
        QTest::addColumn<QString>("slot");
        QTest::addColumn<QColor>("expected");
        QTest::newRow("given colour")
            << KUITheme{.primaryColor = QColor(Qt::red)} << "primaryColor" << QColor(Qt::red);
        QTest::newRow("untouched slot") << KUITheme{.primaryColor = QColor(Qt::red)}
                                        << "weakTextColor" << QColor::fromRgba(0xFF999999);
        QTest::newRow("empty theme restores the defaults")
            << KUITheme{} << "primaryColor" << QColor::fromRgba(0xFF147AFF);
    }

    void setThemeMerges() {
        QFETCH(KUITheme, theme);
        QFETCH(QString, slot);
        QFETCH(QColor, expected);
        auto* themeModel = serviceLocator.get<KUIThemeViewModel>();
        // Start from something else, so that restoring the defaults is visible.
        themeModel->setTheme(KUITheme{});
        // The spy starts after the preparing setTheme() call, so the one signal expected below
        // belongs to the core's call.
        QSignalSpy changed(themeModel, &KUIThemeViewModel::changed);
        m_core->setTheme(theme);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(themeModel->theme().toJson().value(slot), std::optional<QColor>(expected));
        // Checks that the merged theme has a value for each of its 52 slots, although the theme
        // passed in sets one colour at most. A new slot changes this number.
        QCOMPARE(themeModel->theme().toJson().size(), 52);
    }

    void noticeWithoutCallbackGoesToTheKitLog() {
        QVERIFY(initKit(false));
        QVERIFY(!m_core->hasCallbackListener());
        KIMCallback notice;
        notice.type = KIMCallbackType::INFO;
        notice.infoText = QStringLiteral("正在下载中");
        // A notice is held back for kNoticeDelayMs even when it ends up in the log, so the clock
        // has to move before the file is read.
        m_core->callOnCallback(notice);
        m_clock->advance(CoreServicesImpl::kNoticeDelayMs);
        QCOMPARE(m_notices.count(), 0);
        QFile log(logPath());
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(log.readAll());
        // The prefix and the text are looked for separately, which leaves the rest of the log
        // line, such as its time, open.
        QVERIFY2(text.contains(QStringLiteral("KUIKit Callback: KIMCallbackType.INFO - ")),
                 qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("正在下载中")));
    }

    void laterInitKeepsTheCallback() {
        QVERIFY(initKit(true));
        // This second init() passes no callback. It must leave the one from the first call in
        // place instead of replacing it with an empty one, and the notice below has to arrive
        // there exactly once.
        QVERIFY(await(
            m_core->init(m_server->sdkAppID(), m_listener.get(), std::nullopt, std::nullopt)));
        m_clock->advance(CoreServicesImpl::kLanguageSwitchDelayMs);
        KIMCallback notice;
        notice.type = KIMCallbackType::INFO;
        notice.infoText = QStringLiteral("无法定位到原消息");
        m_core->callOnCallback(notice);
        m_clock->advance(CoreServicesImpl::kNoticeDelayMs);
        QCOMPARE(m_notices.count(), 1);
        QCOMPARE(m_notices.last(), notice);
    }

    void offlinePushStatus_data() {
        QTest::addColumn<AppStatus>("status");
        QTest::addColumn<QString>("failOp");
        QTest::addColumn<int>("code");
        QTest::newRow("foreground") << AppStatus::foreground << "" << 0;
        QTest::newRow("background") << AppStatus::background << "" << 0;
        QTest::newRow("background refused")
            << AppStatus::background << "push.reportBackground" << 90008;
        QTest::newRow("foreground refused")
            << AppStatus::foreground << "push.reportForeground" << 90008;
    }

    void offlinePushStatus() {
        QFETCH(AppStatus, status);
        QFETCH(QString, failOp);
        QFETCH(int, code);
        QVERIFY(initKit());
        QCOMPARE(await(m_core->login(kMeKitCoreService, m_mySig)).code, 0);
        // Queued after the login, right before the report, so the refusal meets the operation
        // named in the row. The rows without an operation run against a server that accepts the
        // report.
        if (!failOp.isEmpty()) chat().failNext(failOp, code, QStringLiteral("injected"));
        // The server's code must come back unchanged: 0 when the report is accepted, 90008 when it
        // is refused.
        QCOMPARE(await(m_core->setOfflinePushStatus(status, 7)).code, code);
    }
};

LUMORA_TEST_GUILESS_MAIN(KitCoreServiceTest)
#include "tst_kit_core_service.moc"
