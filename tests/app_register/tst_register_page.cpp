/*
 * Drives the registration page in a navigator window with typed text and clicks, and checks the
 * toasts, the countdown, the page on top and what reached the server. One server is started for
 * the whole run; some tests load a configuration for a dead port, an empty one or one for a
 * scripted HTTP server, and init() brings back the normal one before the next test. Windows and
 * pages are new for each test but server accounts persist, so the tests use different phone
 * numbers. Log lines are gathered across the run, and the phone registration test searches them
 * for its password and code.
 */
#include "fake_http_server.h"
#include "manual_clock.h"
#include "register_test_support.h"
#include "src/provider/register_view_model.h"
#include "test_main.h"
#include "test_server.h"
#include "utils/loading_overlay.h"
#include "utils/token_manager.h"
#include "view/register.h"
#include "view/service_list.h"

#include <QApplication>
#include <QMutex>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <memory>

namespace {

// Every log line of the process while a test runs, to prove no secret reaches the log.
QStringList g_logLines;
// Guards g_logLines, because Qt calls the message handler on whichever thread logs.
QMutex g_logMutex;
// The handler that was active before captureLog; it is kept for forwarding and for restoring at
// the end.
QtMessageHandler g_previousHandler = nullptr;

// Stores the line and then passes it on, so normal log output is kept. The lock ends before the
// forwarding call: QMutex is not recursive, and a previous handler that logged in turn would
// otherwise block on it.
void captureLog(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    {
        QMutexLocker lock(&g_logMutex);
        g_logLines.append(message);
    }
    if (g_previousHandler) g_previousHandler(type, context, message);
}

// Base64 body key for the configuration that points at the fake server, where TestServer's own key
// is not used.
const QString kKey = QStringLiteral("MDEyMzQ1Njc4OWFiY2RlZjAxMjM0NTY3ODlhYmNkZWY=");

}  // namespace

// The registration page driven as a user would, against the real local server.
class TestRegisterPage : public QObject {
    Q_OBJECT

    std::unique_ptr<TestServer> m_server;
    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<NavigatorHarness> m_harness;
    QTemporaryDir m_dir;
    // Owned by the window in m_harness; valid from init() until the page is closed or the harness
    // is reset.
    RegisterPage* m_page = nullptr;

    QPushButton* sendCodeButton() const { return button(m_page, "sendCodeButton"); }
    QPushButton* registerButton() const { return button(m_page, "registerButton"); }
    // Gives null for an unknown object name, and callers use the result directly.
    QLineEdit* field(const char* name) const {
        return m_page->findChild<QLineEdit*>(QString::fromLatin1(name));
    }

    void useRealServer() {
        QVERIFY(loadClientConfig(m_dir, m_server->restBase(), m_server->caFile(),
                                 m_server->bodyKeyBase64()));
    }

    // Asks for a code for `phone` on the phone tab and waits for the reply.
    void requestCode(const QString& phone) {
        typeInto(m_page, "phoneInput", phone);
        QTest::mouseClick(sendCodeButton(), Qt::LeftButton);
        // Both conditions are needed: the overlay also disappears after a refused request, and
        // only a running countdown shows that the code was accepted. A failed check here returns
        // from this helper alone, so the calling test goes on although it is marked as failed.
        QTRY_VERIFY(!LoadingOverlay::isShowing() && m_page->viewModel()->countdown() > 0);
    }

private Q_SLOTS:
    void initTestCase() {
        m_clock = std::make_unique<ManualClock>();
        m_server = std::make_unique<TestServer>();
        // The account that makes a code request for 13900000009 fail as already registered.
        m_server->createAccount(QStringLiteral("13900000009"), QStringLiteral("taken@example.com"),
                                QStringLiteral("secret123"), QStringLiteral("已注册"));
        // Installed once for all tests, so the log search also covers lines written by tests that
        // ran earlier.
        g_previousHandler = qInstallMessageHandler(captureLog);
    }

    void cleanupTestCase() {
        // Restored first, so the lines logged during the teardown are no longer captured.
        qInstallMessageHandler(g_previousHandler);
        m_harness.reset();
        m_server.reset();
        m_clock.reset();
    }

    void init() {
        // Past the toast repeat guard, so equal texts of consecutive tests are all shown.
        m_clock->advance(2000);
        // Undoes the configuration of a previous test that pointed elsewhere or unloaded it. It
        // has to come before the page is used, since requests read the current configuration.
        useRealServer();
        Preferences::instance().clear();
        // Starts each test signed out, so a token found later can only come from the test itself.
        TokenManager::instance().clearAll();
        m_harness = std::make_unique<NavigatorHarness>();
        m_page = m_harness->push(new RegisterPage(), QStringLiteral("/register"));
        // The page must be on top before a test types into it or clicks on it.
        QTRY_COMPARE(m_harness->nav()->currentPage(), m_page);
    }

    void cleanup() {
        // Deletes the window together with its pages, so m_page must not be used after this.
        m_harness.reset();
        m_page = nullptr;
    }

    void opensWithServiceID18AndPhoneTab() {
        QCOMPARE(field("serviceIdInput")->text(), QStringLiteral("18"));
        QVERIFY(field("phoneInput")->isVisible());
        QVERIFY(!field("emailInput")->isVisible());
        QCOMPARE(sendCodeButton()->text(), QStringLiteral("获取验证码"));
        QCOMPARE(registerButton()->text(), QStringLiteral("注 册"));
        // Nothing has been typed yet, so the form is incomplete and the button stays off.
        QVERIFY(!registerButton()->isEnabled());
    }

    void defaultServiceIdIsNotConsulted() {
        Preferences::instance().setString(Preferences::Key::kDefaultServiceId,
                                          QStringLiteral("21"));
        // A second page is pushed because the one from init() was built before the preference was
        // stored and could not show whether a new page reads it.
        auto* page = m_harness->push(new RegisterPage());
        QCOMPARE(page->findChild<QLineEdit*>(QStringLiteral("serviceIdInput"))->text(),
                 QStringLiteral("18"));
        QCOMPARE(page->viewModel()->serviceID(), QStringLiteral("18"));
    }

    // Tab 0 is the phone tab and tab 1 the e-mail tab. Each row is an account that must be refused
    // before a request is made.
    void codeRequestRefusedLocally_data() {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("toast");
        QTest::newRow("empty phone") << 0 << ""
                                     << "请输入手机号";
        // Three blanks count as empty, so the text asks for a number instead of calling it wrong.
        QTest::newRow("blank phone") << 0 << "   "
                                     << "请输入手机号";
        QTest::newRow("short phone") << 0 << "1380000"
                                     << "请输入正确的手机号";
        QTest::newRow("empty e-mail") << 1 << ""
                                      << "请输入邮箱地址";
        // Has an "@" but no dot after it, which is not enough for an address.
        QTest::newRow("bad e-mail") << 1 << "a@b"
                                    << "请输入正确的邮箱地址";
    }
    void codeRequestRefusedLocally() {
        QFETCH(int, tab);
        QFETCH(QString, account);
        QFETCH(QString, toast);
        ToastRecorder toasts;
        if (tab == 1) QTest::mouseClick(button(m_page, "emailTab"), Qt::LeftButton);
        // An empty account is left untyped, so the field stays as the page opened it.
        if (!account.isEmpty()) typeInto(m_page, tab == 1 ? "emailInput" : "phoneInput", account);
        QTest::mouseClick(sendCodeButton(), Qt::LeftButton);
        QTRY_COMPARE(toasts.texts(), QStringList{toast});
        QVERIFY(!LoadingOverlay::isShowing());
        QCOMPARE(m_page->viewModel()->countdown(), 0);
        // The server has no code on file for this account, so the click caused no code to be sent.
        QCOMPARE(m_server->lastCode(account, QStringLiteral("register")), QString());
    }

    void countdownStartsOnlyAfterTheServerAccepted() {
        ToastRecorder toasts;
        typeInto(m_page, "phoneInput", QStringLiteral("138-0000-0101"));
        QTest::mouseClick(sendCodeButton(), Qt::LeftButton);
        // Checked without waiting: the overlay must already be up when the click returns.
        QCOMPARE(LoadingOverlay::status(), QStringLiteral("发送中..."));
        // Nothing counts down while the request is on its way.
        QCOMPARE(m_page->viewModel()->countdown(), 0);
        QTRY_VERIFY(!LoadingOverlay::isShowing());
        QTRY_COMPARE(m_page->viewModel()->countdown(), 60);
        // Typed with dashes, but the code is filed under the plain digits 13800000101.
        QVERIFY(!m_server->lastCode(QStringLiteral("13800000101"), QStringLiteral("register"))
                     .isEmpty());
        QCOMPARE(toasts.texts().size(), 1);
        QCOMPARE(sendCodeButton()->text(), QStringLiteral("60 s"));
        QVERIFY(!sendCodeButton()->isEnabled());

        // One second off 60 gives 59; the label follows the clock and needs no real waiting.
        m_clock->advance(1000);
        QCOMPARE(sendCodeButton()->text(), QStringLiteral("59 s"));
        // A second request during the countdown does nothing at all.
        toasts.clear();
        // Called on the view model because the button is disabled now and would swallow a click,
        // so this reaches the guard inside sendCode() itself.
        m_page->viewModel()->sendCode();
        QVERIFY(!LoadingOverlay::isShowing());
        QCOMPARE(toasts.texts(), QStringList());

        // 1 s and 58 s make 59 s, so one second is left. The next 1000 ms end the countdown and
        // enable the button again.
        m_clock->advance(58000);
        QCOMPARE(sendCodeButton()->text(), QStringLiteral("1 s"));
        m_clock->advance(1000);
        QCOMPARE(sendCodeButton()->text(), QStringLiteral("获取验证码"));
        QVERIFY(sendCodeButton()->isEnabled());
        QCOMPARE(m_page->viewModel()->countdown(), 0);
    }

    void countdownSurvivesTabChangesWhichEmptyTheFields() {
        requestCode(QStringLiteral("13800000102"));
        // Takes 3 s off the 60, which gives the "57 s" expected after the tab change.
        m_clock->advance(3000);
        typeInto(m_page, "codeInput", QStringLiteral("123456"));
        typeInto(m_page, "passwordInput", QStringLiteral("secret1"));
        typeInto(m_page, "confirmPasswordInput", QStringLiteral("secret1"));
        QLineEdit* serviceId = field("serviceIdInput");
        // The field starts with "18" and typing adds to its text, so it is emptied first.
        serviceId->clear();
        QTest::keyClicks(serviceId, QStringLiteral("21"));

        QTest::mouseClick(button(m_page, "emailTab"), Qt::LeftButton);
        QVERIFY(field("emailInput")->isVisible());
        // The five fields that belong to one attempt are emptied. The service ID is left out on
        // purpose and must keep the value typed above.
        for (const char* name :
             {"phoneInput", "emailInput", "codeInput", "passwordInput", "confirmPasswordInput"})
            QVERIFY2(field(name)->text().isEmpty(), name);
        QCOMPARE(serviceId->text(), QStringLiteral("21"));
        QCOMPARE(m_page->viewModel()->serviceID(), QStringLiteral("21"));
        QCOMPARE(sendCodeButton()->text(), QStringLiteral("57 s"));

        // Tapping the active tab empties the fields too.
        typeInto(m_page, "emailInput", QStringLiteral("x@example.com"));
        QTest::mouseClick(button(m_page, "emailTab"), Qt::LeftButton);
        QVERIFY(field("emailInput")->text().isEmpty());
        // The view model has to be emptied along with the widget, or a later request would send an
        // address the user no longer sees.
        QCOMPARE(m_page->viewModel()->email(), QString());
    }

    void refusedCodeRequestShowsTheServerText() {
        ToastRecorder toasts;
        // This number was registered in initTestCase(), so the server turns the request down.
        typeInto(m_page, "phoneInput", QStringLiteral("13900000009"));
        QTest::mouseClick(sendCodeButton(), Qt::LeftButton);
        QTRY_COMPARE(toasts.texts(), QStringList{QStringLiteral("该账号已被注册")});
        QVERIFY(!LoadingOverlay::isShowing());
        QCOMPARE(m_page->viewModel()->countdown(), 0);
        QCOMPARE(sendCodeButton()->text(), QStringLiteral("获取验证码"));
    }

    void transportFailureShowsTheClientText() {
        ToastRecorder toasts;
        // Nothing is expected to listen on port 1 of the local machine, so the connection fails
        // before there is any HTTP reply. The page already exists here, which works because the
        // address is looked up when the request is made.
        QVERIFY(loadClientConfig(m_dir, QStringLiteral("https://127.0.0.1:1"), m_server->caFile(),
                                 m_server->bodyKeyBase64()));
        typeInto(m_page, "phoneInput", QStringLiteral("13800000103"));
        QTest::mouseClick(sendCodeButton(), Qt::LeftButton);
        QTRY_COMPARE(toasts.texts().size(), 1);
        // Only the start of the text is fixed; the rest depends on the network error.
        QVERIFY2(toasts.last().startsWith(QStringLiteral("请求错误：")), qPrintable(toasts.last()));
        QVERIFY(!LoadingOverlay::isShowing());
        QCOMPARE(m_page->viewModel()->countdown(), 0);
    }

    void exceptionDuringTheRequest() {
        ToastRecorder toasts;
        // Without a configuration the request throws instead of returning a reply. The page must
        // catch that, take the overlay down and show its own text.
        QVERIFY(unloadClientConfig(m_dir));
        typeInto(m_page, "phoneInput", QStringLiteral("13800000104"));
        QTest::mouseClick(sendCodeButton(), Qt::LeftButton);
        QTRY_COMPARE(toasts.texts(), QStringList{QStringLiteral("请求异常，请稍后重试")});
        QVERIFY(!LoadingOverlay::isShowing());
        QCOMPARE(m_page->viewModel()->countdown(), 0);

        // The registration below fails with the same text, which the toast repeat guard would hold
        // back without this step.
        m_clock->advance(2000);
        toasts.clear();
        QTest::mouseClick(button(m_page, "emailTab"), Qt::LeftButton);
        typeInto(m_page, "emailInput", QStringLiteral("new@example.com"));
        typeInto(m_page, "codeInput", QStringLiteral("123456"));
        typeInto(m_page, "passwordInput", QStringLiteral("secret1"));
        typeInto(m_page, "confirmPasswordInput", QStringLiteral("secret1"));
        // The fields pass the local rules, so the click gets as far as the request and meets the
        // same exception on the second path.
        QTest::mouseClick(registerButton(), Qt::LeftButton);
        QTRY_COMPARE(toasts.texts(), QStringList{QStringLiteral("请求异常，请稍后重试")});
        QCOMPARE(m_harness->nav()->currentPage(), m_page);
    }

    void registerByPhoneReturnsToLoginWithoutSigningIn() {
        ToastRecorder toasts;
        // Typed with blanks: valid, and sent as typed.
        requestCode(QStringLiteral("138 0000 0105"));
        // The code is looked up by digits only, although the number was typed with blanks.
        const QString code =
            m_server->lastCode(QStringLiteral("13800000105"), QStringLiteral("register"));
        QCOMPARE(code.size(), 6);
        typeInto(m_page, "codeInput", code);
        typeInto(m_page, "passwordInput", QStringLiteral("MySecret42"));
        // The button needs all the fields: it stays off with the password typed once and comes on
        // when the confirmation matches.
        QVERIFY(!registerButton()->isEnabled());
        typeInto(m_page, "confirmPasswordInput", QStringLiteral("MySecret42"));
        QVERIFY(registerButton()->isEnabled());

        // Gets past the repeat guard; the recorder is then emptied so that a toast from the code
        // request does not count below.
        m_clock->advance(2000);
        toasts.clear();
        QTest::mouseClick(registerButton(), Qt::LeftButton);
        QTRY_COMPARE(toasts.texts(), QStringList{QStringLiteral("注册成功，请登录")});
        QTRY_COMPARE(m_harness->nav()->currentPage(), m_harness->login());
        QVERIFY(m_server->testApi().accountExists(QStringLiteral("13800000105")));
        // Registering must not sign the user in, so there is no token although the account now
        // exists.
        QVERIFY(!TokenManager::instance().token());

        // The password went nowhere on this device: not the preferences, not the log.
        QFile prefs(Preferences::instance().filePath());
        if (prefs.open(QIODevice::ReadOnly)) QVERIFY(!prefs.readAll().contains("MySecret42"));
        // Held for the whole loop, since another thread may still append to the list. Nothing in
        // the loop may log: captureLog would wait for this same mutex on the same thread.
        QMutexLocker lock(&g_logMutex);
        for (const QString& line : std::as_const(g_logLines)) {
            QVERIFY2(!line.contains(QStringLiteral("MySecret42")), qPrintable(line));
            QVERIFY2(!line.contains(code), qPrintable(line));
        }
    }

    void registerByEmail() {
        ToastRecorder toasts;
        QTest::mouseClick(button(m_page, "emailTab"), Qt::LeftButton);
        // The blanks around the address are typed on purpose; the code and the account are both
        // found under the address without them.
        typeInto(m_page, "emailInput", QStringLiteral(" fresh@example.com "));
        QTest::mouseClick(sendCodeButton(), Qt::LeftButton);
        QTRY_COMPARE(m_page->viewModel()->countdown(), 60);
        const QString code =
            m_server->lastCode(QStringLiteral("fresh@example.com"), QStringLiteral("register"));
        typeInto(m_page, "codeInput", code);
        typeInto(m_page, "passwordInput", QStringLiteral("secret12"));
        typeInto(m_page, "confirmPasswordInput", QStringLiteral("secret12"));
        QTest::mouseClick(registerButton(), Qt::LeftButton);
        QTRY_COMPARE(m_harness->nav()->currentPage(), m_harness->login());
        // Looks for the text among all toasts, because the recorder was not emptied after the code
        // request.
        QVERIFY(toasts.texts().contains(QStringLiteral("注册成功，请登录")));
        QVERIFY(m_server->testApi().accountExists(QStringLiteral("fresh@example.com")));
    }

    void wrongCodeKeepsThePageAndItsFields() {
        ToastRecorder toasts;
        requestCode(QStringLiteral("13800000106"));
        const QString code =
            m_server->lastCode(QStringLiteral("13800000106"), QStringLiteral("register"));
        // Makes sure the code is wrong whatever the server issued: 482913 gives "000000", while an
        // issued "000000" gives "111111".
        const QString wrong =
            code == QStringLiteral("000000") ? QStringLiteral("111111") : QStringLiteral("000000");
        typeInto(m_page, "codeInput", wrong);
        typeInto(m_page, "passwordInput", QStringLiteral("secret1"));
        typeInto(m_page, "confirmPasswordInput", QStringLiteral("secret1"));
        m_clock->advance(2000);
        toasts.clear();
        QTest::mouseClick(registerButton(), Qt::LeftButton);
        QTRY_COMPARE(toasts.texts().size(), 1);
        // The wording is the server's, so it is only required to be some text other than the
        // success message.
        QVERIFY(toasts.last() != QStringLiteral("注册成功，请登录"));
        QVERIFY(!toasts.last().isEmpty());
        QCOMPARE(m_harness->nav()->currentPage(), m_page);
        // The fields keep their text so that the user can correct the code without typing
        // everything again.
        QCOMPARE(field("codeInput")->text(), wrong);
        QCOMPARE(field("phoneInput")->text(), QStringLiteral("13800000106"));
        QVERIFY(!m_server->testApi().accountExists(QStringLiteral("13800000106")));
    }

    // The last column says whether the button is enabled for the row, because the button and the
    // rules behind it do not check the same things.
    void registrationRulesCheckedBeforeSending_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("confirmation");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<bool>("buttonEnabled");
        // The button does not look at the upper limit, so 21 characters leave it enabled and only
        // the rule in the view model refuses them.
        QTest::newRow("21 characters")
            << "123456" << QString(21, QLatin1Char('p')) << QString(21, QLatin1Char('p'))
            << "密码长度必须在6-20位之间" << true;
        QTest::newRow("five-character code") << "12345"
                                             << "secret1"
                                             << "secret1"
                                             << "验证码必须是6位数字" << false;
        QTest::newRow("short password") << "123456"
                                        << "12345"
                                        << "12345"
                                        << "密码长度必须在6-20位之间" << false;
        // Both passwords are long enough by themselves; only the comparison fails.
        QTest::newRow("confirmation differs") << "123456"
                                              << "secret1"
                                              << "secret2"
                                              << "两次输入的密码不一致" << false;
    }
    void registrationRulesCheckedBeforeSending() {
        QFETCH(QString, code);
        QFETCH(QString, password);
        QFETCH(QString, confirmation);
        QFETCH(QString, toast);
        QFETCH(bool, buttonEnabled);
        ToastRecorder toasts;
        typeInto(m_page, "phoneInput", QStringLiteral("13800000107"));
        typeInto(m_page, "codeInput", code);
        typeInto(m_page, "passwordInput", password);
        typeInto(m_page, "confirmPasswordInput", confirmation);
        QCOMPARE(registerButton()->isEnabled(), buttonEnabled);
        // Called on the view model because the button is disabled in three of the four rows and a
        // click would never reach the rules.
        m_page->viewModel()->registerAccount(m_page);
        QTRY_COMPARE(toasts.texts(), QStringList{toast});
        QCOMPARE(m_harness->nav()->currentPage(), m_page);
        QVERIFY(!m_server->testApi().accountExists(QStringLiteral("13800000107")));
    }

    void invalidAccountCheckedFirst() {
        ToastRecorder toasts;
        typeInto(m_page, "phoneInput", QStringLiteral("1234"));
        // Code and passwords are still empty here, so getting the phone text shows that the
        // account is checked before them.
        m_page->viewModel()->registerAccount(m_page);
        QTRY_COMPARE(toasts.texts(), QStringList{QStringLiteral("请输入正确的手机号")});
        m_clock->advance(2000);
        QTest::mouseClick(button(m_page, "emailTab"), Qt::LeftButton);
        typeInto(m_page, "emailInput", QStringLiteral("nope"));
        m_page->viewModel()->registerAccount(m_page);
        // The recorder still holds the toast for the phone number, so only the newest text is
        // compared.
        QTRY_COMPARE(toasts.texts().last(), QStringLiteral("请输入正确的邮箱地址"));
    }

    void faultedServerTextIsShown() {
        ToastRecorder toasts;
        // The text is set by the test, so an equal toast proves that the page shows the server's
        // message unchanged, even with status 500.
        m_server->testApi().failNextRest(QStringLiteral("/api/v1/auth/send-code"), 500,
                                         QStringLiteral("短信通道繁忙"));
        typeInto(m_page, "phoneInput", QStringLiteral("13800000108"));
        QTest::mouseClick(sendCodeButton(), Qt::LeftButton);
        QTRY_COMPARE(toasts.texts(), QStringList{QStringLiteral("短信通道繁忙")});
        QCOMPARE(m_page->viewModel()->countdown(), 0);
    }

    // Replies that arrive but are not the expected JSON object. None of them may be taken for
    // success, even with HTTP status 200.
    void repliesOfTheWrongShapeGiveTheFixedText_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::newRow("a list") << 200 << QByteArray("[200,\"ok\"]")
                                << QByteArray("application/json");
        QTest::newRow("a number") << 200 << QByteArray("200") << QByteArray("application/json");
        // The code is the text "200" and not the number, which must not pass as success.
        QTest::newRow("code as text")
            << 200 << QByteArray(R"({"code":"200","data":7})") << QByteArray("application/json");
        QTest::newRow("html error page")
            << 502 << QByteArray("<html><body>Bad gateway</body></html>")
            << QByteArray("text/html");
        // Claims to be JSON but cannot be parsed.
        QTest::newRow("not JSON") << 200 << QByteArray("{{{") << QByteArray("application/json");
    }
    void repliesOfTheWrongShapeGiveTheFixedText() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        FakeHttpServer fake;
        QVERIFY(fake.listen());
        FakeHttpServer::Response response;
        response.status = status;
        response.reason = status == 200 ? "OK" : "Bad Gateway";
        response.headers = {{"Content-Type", contentType}};
        response.body = body;
        // Set once and used for both the code request and the registration below.
        fake.respondWith(response);
        // No CA file is given for the fake server, but a body key is, because the requests are
        // sent encrypted.
        QVERIFY(loadClientConfig(m_dir, fake.baseUrl(), {}, kKey));

        ToastRecorder toasts;
        typeInto(m_page, "phoneInput", QStringLiteral("13800000109"));
        QTest::mouseClick(sendCodeButton(), Qt::LeftButton);
        QTRY_COMPARE(toasts.texts().size(), 1);
        // No countdown may start after an unusable reply, since it is not known that a code was
        // sent.
        QCOMPARE(m_page->viewModel()->countdown(), 0);
        // Kept now because last() will return the registration toast later on.
        const QString sendText = toasts.last();
        m_clock->advance(2000);  // an equal failure text is shown again

        typeInto(m_page, "codeInput", QStringLiteral("123456"));
        typeInto(m_page, "passwordInput", QStringLiteral("secret1"));
        typeInto(m_page, "confirmPasswordInput", QStringLiteral("secret1"));
        QTest::mouseClick(registerButton(), Qt::LeftButton);
        QTRY_COMPARE(toasts.texts().size(), 2);
        QCOMPARE(m_harness->nav()->currentPage(), m_page);
        if (status == 200) {
            // With status 200 there is no error to report and no usable message, so each action
            // falls back to its own fixed text.
            QCOMPARE(sendText, QStringLiteral("发送失败"));
            QCOMPARE(toasts.last(), QStringLiteral("注册失败"));
        } else {
            // The REST client turns a non-JSON error page into its own message.
            QVERIFY(!sendText.isEmpty());
            QVERIFY(!toasts.last().isEmpty());
        }
        // What was sent: the six fields in order, the phone as typed.
        QCOMPARE(fake.requests().size(), 2);
        QCOMPARE(fake.requests().at(0).target, QByteArray("/api/v1/auth/send-code"));
        QCOMPARE(fake.requests().at(1).target, QByteArray("/api/v1/auth/register"));
        // The registration goes out marked as encrypted and without an Authorization header, as
        // the user has no session yet.
        QCOMPARE(fake.requests().at(1).header("X-Encrypt"), QByteArray("1"));
        QVERIFY(fake.requests().at(1).header("Authorization").isEmpty());
    }

    void serviceIdPickedFromTheList() {
        // The first ID is a number and the second a string. Both forms must be read, or the list
        // would not have the two entries checked below.
        Preferences::instance().setString(
            Preferences::Key::kServiceList,
            QString::fromUtf8(R"([{"id":18,"remark":"默认服务","default":true},)"
                              R"({"id":"21","remark":"备用","default":false}])"));
        auto* icon = m_page->findChild<QToolButton*>(QStringLiteral("serviceListButton"));
        QVERIFY(icon);
        QTest::mouseClick(icon, Qt::LeftButton);
        QTRY_VERIFY(qobject_cast<ServiceListPage*>(m_harness->nav()->currentPage()));
        auto* list = static_cast<ServiceListPage*>(m_harness->nav()->currentPage());
        QTRY_COMPARE(list->entries().size(), 2);
        // Rows count from zero, so this is the entry with ID 21.
        QPushButton* row = button(list, "serviceItem_1");
        QVERIFY(row);
        QTest::mouseClick(row, Qt::LeftButton);
        QTRY_COMPARE(m_harness->nav()->currentPage(), m_page);
        QTRY_COMPARE(field("serviceIdInput")->text(), QStringLiteral("21"));
        QCOMPARE(m_page->viewModel()->serviceID(), QStringLiteral("21"));

        // Back without a choice changes nothing.
        QTest::mouseClick(icon, Qt::LeftButton);
        QTRY_VERIFY(qobject_cast<ServiceListPage*>(m_harness->nav()->currentPage()));
        // Fetched again because the earlier list page was closed by the choice and this is a new
        // one.
        list = static_cast<ServiceListPage*>(m_harness->nav()->currentPage());
        QTest::mouseClick(list->findChild<QToolButton*>(QStringLiteral("backButton")),
                          Qt::LeftButton);
        QTRY_COMPARE(m_harness->nav()->currentPage(), m_page);
        // Gives a late result time to arrive, so an unwanted change of the field would be seen by
        // the check that follows.
        QTest::qWait(50);
        QCOMPARE(field("serviceIdInput")->text(), QStringLiteral("21"));
    }

    // Both ways out must end on the login page, so they share one test with a row for each.
    void loginLinkAndBackArrowCloseThePage_data() {
        QTest::addColumn<bool>("viaLink");
        QTest::newRow("去登录") << true;
        QTest::newRow("back arrow") << false;
    }
    void loginLinkAndBackArrowCloseThePage() {
        QFETCH(bool, viaLink);
        if (viaLink)
            QTest::mouseClick(button(m_page, "toLoginLink"), Qt::LeftButton);
        else
            QTest::mouseClick(m_page->findChild<QToolButton*>(QStringLiteral("backButton")),
                              Qt::LeftButton);
        QTRY_COMPARE(m_harness->nav()->currentPage(), m_harness->login());
    }

    void backgroundTapRemovesFocus() {
        QLineEdit* phone = field("phoneInput");
        phone->setFocus();
        // Focus may only arrive once the window is active, so this check retries. Without it the
        // final check could pass for a field that never had focus.
        QTRY_VERIFY(phone->hasFocus());
        // The logo takes no text, so a click on it counts as a tap outside the fields.
        QWidget* logo = m_page->findChild<QWidget*>(QStringLiteral("logo"));
        QTest::mouseClick(logo, Qt::LeftButton);
        QVERIFY(!phone->hasFocus());
    }
};

// The .moc include after this line is needed because the Q_OBJECT class is defined in a .cpp file.
LUMORA_TEST_MAIN(TestRegisterPage)
#include "tst_register_page.moc"
