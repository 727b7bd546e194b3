/*
 * Drives a KorvaneChatApp against a local test server and checks how it reacts to notices,
 * repeated starts, lost sessions and the app lock. Each test builds its own app and, where pages
 * matter, a Navigator inside an unshown window that is registered through setNavigatorKey. Results
 * are read from toast signals, the page stack and the lock flags. Token, preferences, lock state
 * and navigator key are reached through statics and outlive a single test, so init() resets some
 * of them and the tests put back others as they end. Delays run on a ManualClock, while work that
 * involves the server is awaited or polled.
 */
#include "business_logic/life_cycle/kim_callback.h"
#include "chat_client.h"
#include "data_services/core/core_services_impl.h"
#include "data_services/core/kim_uikit_core.h"
#include "data_services/kit_chat_client.h"
#include "manual_clock.h"
#include "preferences.h"
#include "shell_test_support.h"
#include "src/app_lock_state.h"
#include "src/korvane_chat_app.h"
#include "src/navigator.h"
#include "src/pages/cross_platform/wide_screen/home_page_wide_screen.h"
#include "src/pages/home_page.h"
#include "test_await.h"
#include "test_main.h"
#include "ui/utils/kui_kit_screen_utils.h"
#include "utils/app_lock_manager.h"
#include "utils/toast_utils.h"
#include "utils/token_manager.h"
#include "view/app_lock_screen.h"
#include "view/app_lock_shield.h"
#include "view/login.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>

namespace {

// Counts a caller as finished only once its start has completed. The coroutine keeps the two raw
// pointers across its suspension, so both targets must live until the count has gone up.
QCoro::Task<> runStart(KorvaneChatApp* app, int* finished) {
    co_await app->initIMSDKAndAddIMListeners();
    ++*finished;
}

// Absent optionals stay absent in the notice, which lets a row tell a notice with no text from one
// whose text is empty.
KIMCallback notice(KIMCallbackType type, std::optional<int> code, std::optional<QString> error,
                   std::optional<QString> info) {
    KIMCallback n;
    n.type = type;
    n.errorCode = code;
    n.errorMessage = std::move(error);
    n.infoText = std::move(info);
    return n;
}

}  // namespace

// Qt Test runs all slots on one object, so the server and the directory are shared by every test
// and row. Users created on the server and files written to the directory therefore carry over
// from one row to the next.
class TstShellChatEvents : public QObject {
    Q_OBJECT

    TestServer m_server;
    QTemporaryDir m_dir;

private slots:
    // Runs before every data row. Loading the configuration again also repairs what
    // aStartThatFailedRunsAgainOnTheNextCall does when it loads a file that isn't there.
    void init() {
        ToastUtils::resetForTests();
        AppLockState::reset();
        QVERIFY(loadConfigFor(m_server, m_dir));
    }

    void noticeFilter_data() {
        using T = KIMCallbackType;
        using OS = std::optional<QString>;
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("code");  // INT_MIN: none
        QTest::addColumn<OS>("error");
        QTest::addColumn<OS>("info");
        QTest::addColumn<QString>("toast");  // empty: none
        const int none = INT_MIN;
        QTest::newRow("info never toasts") << int(T::INFO) << none << OS() << OS("提示") << "";
        QTest::newRow("download noise")
            << int(T::API_ERROR) << 6000 << OS("download file failed") << OS() << "";
        QTest::newRow("storage id in info")
            << int(T::API_ERROR) << 6000 << OS() << OS("x storage_request_id") << "";
        // The info text would be fit to show, so this row proves that the error text alone is
        // enough to drop the notice.
        QTest::newRow("516 in error")
            << int(T::API_ERROR) << 6000 << OS("http status code:516") << OS("看得见") << "";
        // This row and the next share code 10004 and differ in their text: only the @all wording
        // is translated, any other text is shown as it came.
        QTest::newRow("@all unsupported")
            << int(T::API_ERROR) << 10004 << OS("group not support @all member") << OS()
            << "当前群组不支持@全体成员";
        QTest::newRow("10004 other text goes on")
            << int(T::API_ERROR) << 10004 << OS("invalid parameter") << OS() << "invalid parameter";
        // Here the code decides by itself: neither the error nor the info text reaches the toast,
        // although info is otherwise preferred.
        QTest::newRow("10017 muted whatever the text")
            << int(T::API_ERROR) << 10017 << OS("anything") << OS("别的") << "您已被禁言";
        QTest::newRow("forbidden text")
            << int(T::API_ERROR) << 10007 << OS("you have been forbidden to speak") << OS()
            << "您已被禁言";
        // Negative codes are not dropped as a group: -1 and -4 are, while -8 and -2 below still
        // show their text.
        QTest::newRow("code -1 dropped") << int(T::API_ERROR) << -1 << OS("x") << OS() << "";
        QTest::newRow("code -4 dropped") << int(T::API_ERROR) << -4 << OS("x") << OS() << "";
        QTest::newRow("code -8 kept")
            << int(T::API_ERROR) << -8 << OS("timeout") << OS() << "timeout";
        QTest::newRow("code -2 kept") << int(T::API_ERROR) << -2 << OS("bad") << OS() << "bad";
        QTest::newRow("20009 dropped") << int(T::API_ERROR) << 20009 << OS("x") << OS() << "";
        QTest::newRow("20012 dropped") << int(T::API_ERROR) << 20012 << OS("x") << OS() << "";
        QTest::newRow("read sequence dropped")
            << int(T::API_ERROR) << 10015
            << OS("group_read_sequence must be greater than its current value") << OS() << "";
        QTest::newRow("keyword list dropped")
            << int(T::API_ERROR) << 1 << OS("keyword_list: invalid entry") << OS() << "";
        // The next three rows fix the order in which the toast text is chosen: info if it isn't
        // empty, then the error text, then the bare code as a number.
        QTest::newRow("info text preferred")
            << int(T::API_ERROR) << 6017 << OS("raw") << OS("发送失败") << "发送失败";
        QTest::newRow("empty info falls to error")
            << int(T::API_ERROR) << 6017 << OS("raw") << OS("") << "raw";
        QTest::newRow("only the code") << int(T::API_ERROR) << 7001 << OS() << OS() << "7001";
        // The same keyword_list wording that drops a notice when it stands in the error text is
        // shown when it stands in info and there is no error text.
        QTest::newRow("no error text skips its tests")
            << int(T::API_ERROR) << 5 << OS() << OS("keyword_list invalid")
            << "keyword_list invalid";
    }
    void noticeFilter() {
        QFETCH(int, type);
        QFETCH(int, code);
        QFETCH(std::optional<QString>, error);
        QFETCH(std::optional<QString>, info);
        QFETCH(QString, toast);
        KorvaneChatApp app;
        QSignalSpy spy(ToastUtils::notifier(), &ToastNotifier::shown);
        // INT_MIN is turned back into an absent code here. The spy is read right after this call
        // with no event loop in between, so the toast has to be emitted before handleKitNotice
        // returns.
        app.handleKitNotice(notice(static_cast<KIMCallbackType>(type),
                                   code == INT_MIN ? std::nullopt : std::optional<int>(code), error,
                                   info));
        if (toast.isEmpty()) {
            QCOMPARE(spy.count(), 0);
        } else {
            QCOMPARE(spy.count(), 1);
            QCOMPARE(spy.at(0).at(0).toString(), toast);
        }
    }

    void groupGoneNoticeOpensTheSecondHomeTab_data() {
        QTest::addColumn<QSize>("windowSize");
        QTest::addColumn<bool>("desktop");
        QTest::newRow("desktop") << QSize(1200, 800) << true;
        QTest::newRow("phone") << QSize(400, 800) << false;
    }
    // The window keeps its form: a desktop window gets the desktop home on its contacts tab.
    void groupGoneNoticeOpensTheSecondHomeTab() {
        QFETCH(QSize, windowSize);
        QFETCH(bool, desktop);
        // The jump is delayed by this clock, so the test can stop one millisecond short of it
        // without really waiting.
        ManualClock clock;
        // Reset at both ends because the two rows use different window sizes and the screen
        // helper's state is static.
        KUIKitScreenUtils::resetForTests();
        QWidget window;
        window.resize(windowSize);
        // The window owns the navigator and deletes it on leaving the test, so the navigator key
        // is set back to null before that to avoid a dangling pointer.
        auto* nav = new Navigator(&window);
        nav->resize(windowSize);
        // A signed-in session: home at the bottom, a chat and its group page over it.
        TokenManager::instance().setToken(QStringLiteral("session-token"));
        nav->push(new QLabel, QStringLiteral("/homePage"));
        nav->push(new QLabel, QStringLiteral("/chat"));
        nav->push(new QLabel, QStringLiteral("/group"));
        setNavigatorKey(nav);
        KorvaneChatApp app;
        QSignalSpy spy(ToastUtils::notifier(), &ToastNotifier::shown);
        app.handleKitNotice(notice(KIMCallbackType::API_ERROR, 10010,
                                   QStringLiteral("this group does not exist"), std::nullopt));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("该群组不存在"));
        // The toast comes at once but the jump waits: at the delay minus 1 ms all three pages are
        // still there, and the last millisecond brings the stack down to a single home page.
        clock.advance(KorvaneChatApp::kGroupGoneDelayMs - 1);
        QCOMPARE(nav->depth(), 3);
        clock.advance(1);
        QCOMPARE(nav->depth(), 1);
        if (desktop) {
            auto* home = qobject_cast<HomePageWideScreen*>(nav->currentPage());
            QVERIFY(home);
            // Tabs count from zero, so 1 is the second one.
            QCOMPARE(home->tabIndex(), 1);
        } else {
            auto* home = qobject_cast<HomePage*>(nav->currentPage());
            QVERIFY(home);
            QCOMPARE(home->tab(), 1);
        }
        TokenManager::instance().clearAll();
        setNavigatorKey(nullptr);
        KUIKitScreenUtils::resetForTests();
    }

    void groupGoneJumpOnlyInAnOpenSession_data() {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<bool>("jumps");
        QTest::newRow("signed in, unlocked") << "open" << true;
        // Beneath the lock, which stays.
        QTest::newRow("lock screen up") << "lockScreen" << true;
        QTest::newRow("lock screen being put up") << "lockShowing" << true;
        // A token is set in this row and a home page lies below, so the login page on top is what
        // has to hold the jump back.
        QTest::newRow("login page over the home") << "loginPage" << false;
        // The reverse case: the home page is on top, but there is no token.
        QTest::newRow("signed out") << "noToken" << false;
        QTest::newRow("still on the launch page") << "launch" << false;
    }
    void groupGoneJumpOnlyInAnOpenSession() {
        QFETCH(QString, situation);
        QFETCH(bool, jumps);
        ManualClock clock;
        KUIKitScreenUtils::resetForTests();
        QWidget window;
        window.resize(1200, 800);
        auto* nav = new Navigator(&window);
        nav->resize(window.size());
        if (situation != u"noToken") TokenManager::instance().setToken(QStringLiteral("t"));
        // The bottom page is a plain label in every row. Only its route name tells the launch page
        // from the home, and a real HomePageWideScreen can only come from the jump.
        nav->push(new QLabel,
                  situation == u"launch" ? QStringLiteral("/") : QStringLiteral("/homePage"));
        // This row puts up a real shield, while the next one sets only the flag, as if the shield
        // were still on its way.
        if (situation == u"lockScreen") AppLockShield::raiseOver(&window);
        if (situation == u"lockShowing") AppLockState::isLockScreenShowing = true;
        if (situation == u"loginPage") nav->push(new LoginPage);
        // Remembered so that a changed page can be told by pointer. With the login page pushed,
        // that is the page which must stay on top.
        QWidget* top = nav->currentPage();
        setNavigatorKey(nav);
        KorvaneChatApp app;
        // Code 10015 is also used by the read sequence row of noticeFilter, where the notice is
        // dropped. The text makes the difference: this wording leads to the jump.
        app.handleKitNotice(notice(KIMCallbackType::API_ERROR, 10015,
                                   QStringLiteral("this group does not exist"), std::nullopt));
        clock.advance(KorvaneChatApp::kGroupGoneDelayMs);
        QCOMPARE(nav->currentPage() != top, jumps);
        QCOMPARE(qobject_cast<HomePageWideScreen*>(nav->currentPage()) != nullptr, jumps);
        // The jump changed the stack beneath the shield, so the shield must still be up, with its
        // lock screen, its flag and its parent unchanged.
        if (situation == u"lockScreen") {
            AppLockShield* shield = AppLockShield::current();
            QVERIFY(shield && shield->lockScreen());
            QCOMPARE(shield->parentWidget(), &window);
            QVERIFY(AppLockState::isLockScreenShowing);
            // The window is never shown, so isVisible() would be false in any case. isVisibleTo()
            // asks whether the navigator itself is hidden within the window.
            QVERIFY(!nav->isVisibleTo(&window));
        }
        TokenManager::instance().clearAll();
        setNavigatorKey(nullptr);
        KUIKitScreenUtils::resetForTests();
    }

    void twoCallersShareOneStart() {
        KorvaneChatApp app;
        QSignalSpy attempts(&app, &KorvaneChatApp::sdkInitAttempted);
        int finished = 0;
        // The first call runs up to its first suspension and returns, so the second one arrives
        // while the start is under way. Both must finish, yet only one attempt may be signalled.
        runStart(&app, &finished);
        runStart(&app, &finished);
        QTRY_COMPARE_WITH_TIMEOUT(finished, 2, 20000);
        QCOMPARE(attempts.count(), 1);
        QVERIFY(app.isSdkInitialized());
        QVERIFY(!app.isStarting());
        // Started: a later call starts nothing.
        await(app.initIMSDKAndAddIMListeners());
        QCOMPARE(attempts.count(), 1);
        // After a reset the whole start runs again.
        KorvaneChatApp::resetSDKState();
        // resetSDKState() is static, yet the app that is already alive must report itself as not
        // started.
        QVERIFY(!app.isSdkInitialized());
        await(app.initIMSDKAndAddIMListeners());
        QCOMPARE(attempts.count(), 2);
    }

    void aStartThatFailedRunsAgainOnTheNextCall() {
        KorvaneChatApp app;
        // No test writes a file of this name, so loading it leaves the configuration unloaded and
        // the start has to throw.
        IMDemoConfig::loadFile(m_dir.filePath(QStringLiteral("missing.env")));
        QVERIFY(!IMDemoConfig::isLoaded());
        QVERIFY_THROWS_EXCEPTION(ConfigNotLoadedError, await(app.initIMSDKAndAddIMListeners()));
        // The failure must clear both flags. If the app still counted as starting or started, the
        // next call would have nothing to run.
        QVERIFY(!app.isSdkInitialized());
        QVERIFY(!app.isStarting());
        QVERIFY(loadConfigFor(m_server, m_dir));
        await(app.initIMSDKAndAddIMListeners());
        QVERIFY(app.isSdkInitialized());
    }

    void kickedOfflineOrExpiredSignatureLeadToTheLoginPage_data() {
        QTest::addColumn<bool>("kicked");
        QTest::newRow("signed in elsewhere") << true;
        QTest::newRow("signature expired") << false;
    }
    void kickedOfflineOrExpiredSignatureLeadToTheLoginPage() {
        QFETCH(bool, kicked);
        QWidget window;
        window.resize(1200, 800);
        auto* nav = new Navigator(&window);
        nav->push(new QLabel, QStringLiteral("/homePage"));
        setNavigatorKey(nav);
        KorvaneChatApp app;
        await(app.initIMSDKAndAddIMListeners());
        // Each row signs in a user of its own, because the server and its accounts are kept
        // between rows.
        const QString user = kicked ? QStringLiteral("kick_a") : QStringLiteral("expire_a");
        const QString sig = m_server.createUser(user);
        const ChatResult login = await(KIMUIKitCore::getInstance()->login(user, sig));
        QCOMPARE(login.code, 0);
        TokenManager::instance().setToken(QStringLiteral("session-token"));
        // Set beforehand so that its absence at the end shows it was removed, and not that it was
        // never there.
        Preferences::instance().setBool(Preferences::Key::kRememberPassword, true);
        QSignalSpy toasts(ToastUtils::notifier(), &ToastNotifier::shown);

        if (kicked) {
            // A second client with its own storage path signs in as the same user, which makes the
            // server push the first one out.
            ChatClient other;
            ChatClientConfig config;
            config.serviceUrl = m_server.chatUrl();
            config.caFile = m_server.caFile();
            other.setConfig(config);
            QCOMPARE(await(other.initialize(m_server.sdkAppID(), nullptr,
                                            m_dir.filePath(QStringLiteral("other"))))
                         .code,
                     0);
            QCOMPARE(await(other.login(user, m_server.userSig(user))).code, 0);
        } else {
            // The expiry is not provoked on the server: the listener is called directly, as the
            // SDK would call it.
            app.firstAttemptListener()->onUserSigExpired();
        }

        // The way to the login page runs asynchronously in both rows, so it is polled for up to 20
        // seconds. The checks after it rely on that page being up.
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<LoginPage*>(nav->currentPage()), 20000);
        QCOMPARE(nav->depth(), 1);
        QVERIFY(!TokenManager::instance().token());
        QVERIFY(!Preferences::instance().contains(Preferences::Key::kRememberPassword));
        QStringList shown;
        for (const auto& args : toasts) shown << args.at(0).toString();
        // Other toasts may appear in either row. Only this text is tied to the cause: it must show
        // when kicked and must not when the signature expired.
        QCOMPARE(shown.contains(QStringLiteral("您的账号已在其它终端登录")), kicked);
        setNavigatorKey(nullptr);
    }

    void lockCheck_data() {
        // How the check runs: as the return to the window runs it, or at once as the window
        // goes (hidden, left), which the same rules govern.
        QTest::addColumn<bool>("atOnce");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("state");  // 0 none, 1 showing, 2 checking, 3 unlocked, 4/5 recent
        QTest::addColumn<bool>("locks");
        // Every case runs through both entry points, which gives 14 rows from the 7 below.
        for (const bool atOnce : {false, true}) {
            const char* how = atOnce ? "at once: " : "on return: ";
            const auto row = [how](const char* name) -> QTestData& {
                return QTest::newRow(qPrintable(QString::fromUtf8(how) + QString::fromUtf8(name)));
            };
            row("lock off") << atOnce << false << 0 << false;
            row("lock on") << atOnce << true << 0 << true;
            row("already showing") << atOnce << true << 1 << false;
            row("check running") << atOnce << true << 2 << false;
            row("unlocked this session") << atOnce << true << 3 << false;
            // These two rows mark the edge of the grace period after an unlock: 2900 ms ago still
            // spares the user, exactly 3000 ms ago locks again.
            row("unlocked 2.9 s ago") << atOnce << true << 4 << false;
            row("unlocked 3 s ago") << atOnce << true << 5 << true;
        }
    }
    void lockCheck() {
        QFETCH(bool, atOnce);
        QFETCH(bool, enabled);
        QFETCH(int, state);
        QFETCH(bool, locks);
        ManualClock clock;
        // The lock setting is put in place explicitly for both values, so a row doesn't depend on
        // what an earlier one left behind.
        if (enabled) {
            await(AppLockManager::enableLock(QStringLiteral("1111"), QStringLiteral("2222")));
        } else {
            await(AppLockManager::disableLock());
        }
        switch (state) {
            case 1:
                AppLockState::isLockScreenShowing = true;
                break;
            case 2:
                AppLockState::isCheckingLock = true;
                break;
            case 3:
                AppLockState::isUnlockedThisSession = true;
                break;
            case 4:
                // Taken from the manual clock, which is not advanced in this test, so the elapsed
                // time is exactly 2900 ms when the check runs.
                AppLockState::lastUnlockTime = clock.nowMs() - 2900;
                break;
            case 5:
                AppLockState::lastUnlockTime = clock.nowMs() - 3000;
                break;
        }
        QWidget window;
        auto* nav = new Navigator(&window);
        nav->push(new QLabel, QStringLiteral("/homePage"));
        setNavigatorKey(nav);
        KorvaneChatApp app;
        // raiseLockIfDue() reports at once whether it locked. checkAppLock() is a coroutine whose
        // outcome is read from the shield further down.
        if (atOnce) {
            QCOMPARE(app.raiseLockIfDue(), locks);
        } else {
            await(app.checkAppLock());
        }
        // The lock is no page: the stack stays as it was, beneath the shield.
        QCOMPARE(nav->depth(), 1);
        AppLockShield* shield = AppLockShield::current();
        QCOMPARE(shield != nullptr, locks);
        if (locks) {
            QCOMPARE(shield->parentWidget(), &window);
            QVERIFY(shield->lockScreen());
            QVERIFY(AppLockState::isLockScreenShowing);
            // The checking flag must be released once the shield is up. Left set, it would block
            // later checks, as the "check running" rows show.
            QVERIFY(!AppLockState::isCheckingLock);
            // A second return to the window while it is up raises no second one.
            await(app.checkAppLock());
            QVERIFY(!app.raiseLockIfDue());
            QCOMPARE(AppLockShield::current(), shield);
            // current() alone would not reveal a second shield stacked over the first, so the
            // window's children are counted too.
            QCOMPARE(window.findChildren<AppLockShield*>().size(), 1);
            // Lowering the shield has to clear the showing flag, or the next check would take the
            // lock to be up already.
            shield->lower();
            QVERIFY(!AppLockState::isLockScreenShowing);
        }
        setNavigatorKey(nullptr);
        // The lock setting goes beyond this test's own objects, so it is switched off again for
        // whatever runs next.
        await(AppLockManager::disableLock());
    }
};

// Supplies the program's entry point for this class. As the class is declared in a .cpp file, its
// moc output has to be included after it.
LUMORA_TEST_MAIN(TstShellChatEvents)
#include "tst_shell_chat_events.moc"
