/*
 * Runs LoginViewModel through complete sign-ins against a local server and chat service and checks
 * what is left in the token manager, preferences, credential store and navigator. Before each
 * test, init builds a fresh environment with one registered account and a navigator standing on
 * the login route. Failures are injected through the server's test interface, so that a correct
 * password can still be refused at a chosen stage. The view model reaches the navigator, toasts
 * and overlay through process-wide state, which is why init and cleanup set up and take down in a
 * fixed order.
 */
#include "login_test_support.h"
#include "src/init_step.h"
#include "src/navigator.h"
#include "src/provider/login_account_store.h"
#include "src/provider/login_view_model.h"
#include "test_main.h"
#include "utils/loading_overlay.h"
#include "utils/log_utils.h"
#include "utils/toast_utils.h"

#include <QSignalSpy>
#include <QTest>

#include <nlohmann/json.hpp>

using nlohmann::ordered_json;

namespace {

// The account that init registers for every test. The password is also searched for in stored
// text, so it should stay a string that would not turn up there by chance.
const QString kPhone = QStringLiteral("13800000001");
const QString kEmail = QStringLiteral("one@example.com");
const QString kPassword = QStringLiteral("secret123");

}  // namespace

// The login view model against the real local server and chat service: sign-in, what it keeps
// afterwards, refusals, the login code and its countdown, and the first-start seeding.
class TestLoginServer : public QObject {
    Q_OBJECT

    std::unique_ptr<LoginTestEnv> m_env;
    std::unique_ptr<Navigator> m_navigator;
    CreatedAccount m_account;

    // Returns a model on the phone tab, ready for a password login. It uses the environment's
    // core, so it must not outlive m_env; as a local of the test it is destroyed before cleanup
    // runs.
    std::unique_ptr<LoginViewModel> passwordModel(const QString& phone, const QString& password) {
        auto model = std::make_unique<LoginViewModel>(nullptr, m_env->core);
        model->setPhone(phone);
        model->setPassword(password);
        return model;
    }

private Q_SLOTS:
    // The old state is cleared before the environment starts, and the account is created once
    // server and chat are running. A failed QVERIFY leaves init early, and Qt Test then skips the
    // test itself.
    void init() {
        clearLoginState();
        ToastUtils::resetForTests();
        m_env = std::make_unique<LoginTestEnv>();
        QVERIFY(m_env->configured);
        QVERIFY(m_env->startChat());
        m_account = m_env->server->createAccount(kPhone, kEmail, kPassword, QStringLiteral("一号"));
        m_navigator = std::make_unique<Navigator>();
        m_navigator->resize(1000, 700);
        setNavigatorKey(m_navigator.get());
        // Gives the navigator a known starting route, so tests of a refused login can tell that it
        // did not move.
        m_navigator->push(new QWidget(), QStringLiteral("/login"));
        // Not shown: these tests look at the toasts' texts and the routes, not at a window.
    }

    // The global pointer is reset before the navigator is destroyed, so it never refers to a dead
    // object. The overlay is dismissed last in case a test stopped halfway with it still showing.
    void cleanup() {
        setNavigatorKey(nullptr);
        m_navigator.reset();
        m_env.reset();
        LoadingOverlay::dismiss();
    }

    void passwordLoginSignsInAndRemembers() {
        // Typed with blanks, while the account was registered as 13800000001; the sign-in must
        // match the two all the same.
        auto model = passwordModel(QStringLiteral("138 0000 0001"), kPassword);
        model->setRememberPassword(true);
        QVERIFY(await(model->login()));

        QVERIFY(TokenManager::instance().token().has_value());
        QCOMPARE(TokenManager::instance().phone(), m_account.phone);
        QVERIFY(m_env->core->isLoginDone());
        // The route is polled for, since the move to the home page need not have finished when
        // login() returns.
        QTRY_COMPARE(m_navigator->currentRouteName(), InitStep::kHomeRouteName);
        QVERIFY(!model->isLoading());
        QVERIFY(!LoadingOverlay::isShowing());

        Preferences& prefs = Preferences::instance();
        // The account as typed, blanks and all.
        QCOMPARE(prefs.getString(Preferences::Key::kLastAccount), QStringLiteral("138 0000 0001"));
        QCOMPARE(prefs.getString(Preferences::Key::kLastAccountType), QStringLiteral("phone"));
        QCOMPARE(prefs.getString(Preferences::Key::kLastServiceId), QStringLiteral("18"));
        QCOMPARE(prefs.getBool(Preferences::Key::kRememberPassword), true);
        QCOMPARE(storedSecret(LoginAccountStore::kSavedPasswordSecret), kPassword);

        const auto list = LoginAccountStore::readAccountList();
        // The size is checked before the first element is used, so a missing or empty list fails
        // here instead of being indexed.
        QVERIFY(list && list->size() == 1);
        QCOMPARE(QString::fromStdString((*list)[0]["chat_id"].get<std::string>()),
                 m_account.chatID);
        QVERIFY((*list)[0]["is_current"] == ordered_json(true));
        // A remembered login is stored twice: once as the saved password for the login screen,
        // checked above, and once under the account's chat id, checked here.
        QCOMPARE(await(LoginAccountStore::accountPassword(m_account.chatID)), kPassword);
        // The password reached neither the preferences file nor the log.
        QVERIFY(!preferencesText().contains(kPassword));
        QVERIFY(!LogUtils::lastEntry().contains(kPassword));
    }

    // The counterpart of the test above with the box left unticked. The account is still recorded,
    // but its password stays empty and neither entry in the credential store is written.
    void loginWithoutRememberKeepsNoPassword() {
        auto model = passwordModel(kPhone, kPassword);
        QVERIFY(await(model->login()));
        QVERIFY(!Preferences::instance().contains(Preferences::Key::kRememberPassword));
        QVERIFY(!storedSecret(LoginAccountStore::kSavedPasswordSecret).has_value());
        QCOMPARE(await(LoginAccountStore::accountPassword(m_account.chatID)), QString());
        const auto list = LoginAccountStore::readAccountList();
        QVERIFY(list && list->size() == 1);
        QVERIFY((*list)[0]["password"] == ordered_json(""));
    }

    // Signing in works with blanks around the address, and the last account keeps them, so the
    // text is stored as typed and not in a cleaned form.
    void emailLoginWithBlanksIsSentUntrimmed() {
        auto model = std::make_unique<LoginViewModel>(nullptr, m_env->core);
        model->setActiveTabIndex(1);
        model->setEmail(QStringLiteral("  ") + kEmail + QStringLiteral(" "));
        model->setPassword(kPassword);
        QVERIFY(await(model->login()));
        QCOMPARE(Preferences::instance().getString(Preferences::Key::kLastAccount),
                 QStringLiteral("  ") + kEmail + QStringLiteral(" "));
        QCOMPARE(Preferences::instance().getString(Preferences::Key::kLastAccountType),
                 QStringLiteral("email"));
    }

    // A five-character password cannot be typed into an enabled button, but a login started
    // anyway (Enter) still asks the server, which refuses it.
    void wrongPasswordShowsServerTextAndKeepsNoSession() {
        // Planting an old token first gives the later check its meaning: its absence shows that
        // the failed login dropped it, not just that none was ever set.
        TokenManager::instance().setToken(QStringLiteral("stale-token"));
        auto model = passwordModel(kPhone, QStringLiteral("wrong"));
        QVERIFY(!model->isLoginEnabled());
        QSignalSpy toasts(ToastUtils::notifier(), &ToastNotifier::shown);
        QVERIFY(!await(model->login()));
        // Exactly one toast, so the refusal is not reported a second time by another layer.
        QCOMPARE(toasts.count(), 1);
        const QString text = toasts.first().first().toString();
        QVERIFY(!text.isEmpty());
        // The text must differ from the local one for a missing password, which shows that the
        // attempt got past validation.
        QVERIFY(text != QStringLiteral("请输入密码"));
        QVERIFY(!TokenManager::instance().token().has_value());
        QVERIFY(!m_env->core->isLoginDone());
        QCOMPARE(m_navigator->currentRouteName(), QStringLiteral("/login"));
        QVERIFY(!model->isLoading());
        QVERIFY(!LoadingOverlay::isShowing());
        QVERIFY(!LoginAccountStore::readAccountList().has_value());
        QVERIFY(!Preferences::instance().contains(Preferences::Key::kLastAccount));
    }

    // Whatever the status, the server's own message is shown unchanged and the old token is
    // dropped.
    void refusalTextAndToken_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("401") << 401 << QStringLiteral("登录已过期");
        QTest::newRow("403") << 403 << QStringLiteral("账号已被禁用");
        QTest::newRow("429") << 429 << QStringLiteral("尝试次数过多");
        QTest::newRow("500") << 500 << QStringLiteral("服务器错误");
    }
    void refusalTextAndToken() {
        QFETCH(int, code);
        QFETCH(QString, message);
        TokenManager::instance().setToken(QStringLiteral("stale-token"));
        // The password is correct, so the refusal can only come from this injected failure.
        m_env->server->testApi().failNextRest(QStringLiteral("/api/v1/auth/login"), code, message);
        auto model = passwordModel(kPhone, kPassword);
        QVERIFY(!await(model->login()));
        QCOMPARE(ToastUtils::lastShownText(), message);
        QVERIFY(!TokenManager::instance().token().has_value());
    }

    // Here the server accepts the password and the chat service then refuses. The token obtained
    // in the first step must be taken back and no account recorded, or the app would be left half
    // signed in. The toast joins the screen's text and the chat service's reason without a
    // separator.
    void refusedChatSignInDropsToken() {
        m_env->server->testApi().failNextChat(QStringLiteral("client.login"), 6206,
                                              QStringLiteral("sig expired"));
        auto model = passwordModel(kPhone, kPassword);
        QVERIFY(!await(model->login()));
        QCOMPARE(ToastUtils::lastShownText(), QStringLiteral("登录失败sig expired"));
        QVERIFY(!TokenManager::instance().token().has_value());
        QCOMPARE(m_navigator->currentRouteName(), QStringLiteral("/login"));
        QVERIFY(!LoginAccountStore::readAccountList().has_value());
    }

    void loginIsNotReentrant() {
        auto model = passwordModel(kPhone, kPassword);
        // A QCoro task starts running when it is called, up to its first suspension, so the model
        // is already loading on the next line. The second call must return false at once and leave
        // the first undisturbed, which then succeeds.
        QCoro::Task<bool> first = model->login();
        QVERIFY(model->isLoading());
        QCOMPARE(await(model->login()), false);
        QVERIFY(await(std::move(first)));
    }

    void codeRequestStartsCountdownOnlyWhenAccepted() {
        auto model = std::make_unique<LoginViewModel>(nullptr, m_env->core);
        model->setPhone(kPhone);
        // The failure applies to one request: the first sendCode() is refused and issues no code,
        // while the second one, further down, goes through.
        m_env->server->testApi().failNextRest(QStringLiteral("/api/v1/auth/send-code"), 429,
                                              QStringLiteral("发送过于频繁"));
        await(model->sendCode());
        QCOMPARE(ToastUtils::lastShownText(), QStringLiteral("发送过于频繁"));
        QCOMPARE(model->countdown(), 0);
        QVERIFY(m_env->server->lastCode(kPhone, QStringLiteral("login")).isEmpty());

        await(model->sendCode());
        QCOMPARE(model->countdown(), LoginViewModel::kCountdownSeconds);
        const QString code = m_env->server->lastCode(kPhone, QStringLiteral("login"));
        QVERIFY(!code.isEmpty());
        // The code must reach the user by message alone, so the confirmation toast may not contain
        // it.
        QVERIFY(!ToastUtils::lastShownText().contains(code));

        m_env->clock->advance(1000);
        QCOMPARE(model->countdown(), 59);
        // While it runs, another request does nothing.
        ToastUtils::resetForTests();
        await(model->sendCode());
        QCOMPARE(ToastUtils::lastShownText(), QString());
        QCOMPARE(model->countdown(), 59);
        // One second has already passed, so 59000 ms more bring the count from 59 to exactly 0.
        // The 5000 ms after that check that it stops there and does not go negative.
        m_env->clock->advance(59000);
        QCOMPARE(model->countdown(), 0);
        m_env->clock->advance(5000);
        QCOMPARE(model->countdown(), 0);

        // The code it brought signs in.
        model->setVerificationCodeLogin(true);
        model->setVerificationCode(code);
        QVERIFY(await(model->login()));
    }

    void disposeStopsCountdown() {
        auto model = std::make_unique<LoginViewModel>(nullptr, m_env->core);
        model->setPhone(kPhone);
        await(model->sendCode());
        QCOMPARE(model->countdown(), 60);
        // The spy is attached after the countdown has started, so it counts only what happens from
        // dispose() onwards. Three seconds later the value is still 60 and no signal was sent.
        QSignalSpy changed(model.get(), &LoginViewModel::changed);
        model->dispose();
        m_env->clock->advance(3000);
        QCOMPARE(model->countdown(), 60);
        QCOMPARE(changed.count(), 0);
    }

    void initSeedsServiceListOnce() {
        auto model = std::make_unique<LoginViewModel>(nullptr, m_env->core);
        await(model->init());
        const QString list =
            Preferences::instance().getString(Preferences::Key::kServiceList).value_or(QString());
        QVERIFY(!list.isEmpty());
        const ordered_json services = ordered_json::parse(list.toStdString());
        QVERIFY(services.is_array() && !services.empty());
        const QString defaultId = Preferences::instance()
                                      .getString(Preferences::Key::kDefaultServiceId)
                                      .value_or(QString());
        // The server need not name a default service, so the model's id is compared only when one
        // was stored.
        if (!defaultId.isEmpty()) QCOMPARE(model->serviceId(), defaultId);

        // A stored list is never fetched again.
        Preferences::instance().setString(Preferences::Key::kServiceList, QStringLiteral("[1]"));
        // A second model stands for the next start. The temporary lives until the end of the full
        // expression, so it outlasts the awaited init(). The "[1]" is a marker that would be
        // overwritten by a new fetch.
        await(LoginViewModel(nullptr, m_env->core).init());
        QCOMPARE(Preferences::instance().getString(Preferences::Key::kServiceList),
                 QStringLiteral("[1]"));
    }

    // The two stored logins differ in type, account and service id, so each check shows which one
    // was used. The remembered e-mail login wins entirely: the phone field stays empty and the
    // last account's service id "21" is not taken over.
    void initPrefersRememberedOverLastAccount() {
        Preferences& prefs = Preferences::instance();
        // A list that is already stored keeps init() from fetching one, so the result depends on
        // the values set here.
        prefs.setString(Preferences::Key::kServiceList, QStringLiteral("[{\"id\":18}]"));
        LoginAccountStore::saveLastAccount(QStringLiteral("13900000002"), QStringLiteral("phone"),
                                           QStringLiteral("21"));
        QVERIFY(
            await(LoginAccountStore::saveRemembered(QStringLiteral("email"), kEmail, kPassword)));
        LoginViewModel model(nullptr, m_env->core);
        await(model.init());
        QCOMPARE(model.activeTabIndex(), 1);
        QCOMPARE(model.email(), kEmail);
        QCOMPARE(model.password(), kPassword);
        QVERIFY(model.rememberPassword());
        QCOMPARE(model.phone(), QString());
        QCOMPARE(model.serviceId(), QStringLiteral("18"));
    }

    // With nothing remembered, the last account fills in its address, selects the e-mail tab and
    // brings its service id "21". It holds no password, so that field stays empty and the box
    // unticked.
    void initFallsBackToLastAccount() {
        Preferences& prefs = Preferences::instance();
        prefs.setString(Preferences::Key::kServiceList, QStringLiteral("[{\"id\":18}]"));
        LoginAccountStore::saveLastAccount(kEmail, QStringLiteral("email"), QStringLiteral("21"));
        LoginViewModel model(nullptr, m_env->core);
        await(model.init());
        QCOMPARE(model.activeTabIndex(), 1);
        QCOMPARE(model.email(), kEmail);
        QCOMPARE(model.serviceId(), QStringLiteral("21"));
        QVERIFY(!model.rememberPassword());
        QCOMPARE(model.password(), QString());
    }
};

LUMORA_TEST_MAIN(TestLoginServer)
#include "tst_login_server.moc"
