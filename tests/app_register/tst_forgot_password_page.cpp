/*
 * Drives the password-reset page in a navigator window with typed text and clicks, and checks the
 * toasts, the page on top and which passwords the server then accepts. One server and one manual
 * clock serve the whole run, while init() builds a new window and page for each test and cleanup()
 * destroys them. The accounts made in initTestCase() are shared and a successful reset changes
 * them for good, so the tests that reset a password use other accounts than the one whose old
 * password must still work. The countdown is moved by advancing the clock, not by waiting.
 */
#include "manual_clock.h"
#include "register_test_support.h"
#include "test_main.h"
#include "test_server.h"
#include "utils/http_utils.h"
#include "utils/loading_overlay.h"
#include "utils/token_manager.h"
#include "view/forgot_password.h"
#include "view/service_list.h"

#include <QTest>
#include <QToolButton>

#include <memory>

// The password-reset page driven as a user would, against the real local server.
class TestForgotPasswordPage : public QObject {
    Q_OBJECT

    std::unique_ptr<TestServer> m_server;
    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<NavigatorHarness> m_harness;
    QTemporaryDir m_dir;
    // Owned by the window in m_harness, so it is valid only from init() until the page is closed
    // or the harness is reset.
    ForgotPasswordPage* m_page = nullptr;

    QPushButton* sendCodeButton() const { return button(m_page, "sendCodeButton"); }
    QPushButton* resetButton() const { return button(m_page, "resetButton"); }
    // Gives null for an unknown object name, and callers use the result directly, so the names
    // must match those set by the page.
    QLineEdit* field(const char* name) const {
        return m_page->findChild<QLineEdit*>(QString::fromLatin1(name));
    }

    // Logs in with a password through the server, as the login page would.
    bool canLogIn(const QString& account, const QString& password) {
        const QString type =
            account.contains(QLatin1Char('@')) ? QStringLiteral("email") : QStringLiteral("phone");
        nlohmann::ordered_json body = nlohmann::ordered_json::object();
        body["login_type"] = "password";
        body["account_type"] = type.toStdString();
        body["account"] = account.toStdString();
        body["password"] = password.toStdString();
        body["verification_code"] = "";
        body["service_id"] = "18";
        body["device_code"] = "test-device";
        std::optional<ServerReply> reply;
        // The body comes in as a parameter, not a capture: the closure is a temporary that dies at
        // the end of this statement, while by-value parameters live in the coroutine frame until
        // it finishes.
        [](std::optional<ServerReply>& out, nlohmann::ordered_json b) -> QCoro::Task<> {
            AppRequestOptions options{
                .data = std::move(b), .isEncrypt = true, .isWithToken = false};
            QCoro::Task<ServerReply> request =
                appRequest(IMDemoConfig::appApiBase(), QStringLiteral("post"),
                           QStringLiteral("/api/v1/auth/login"), std::move(options));
            out = co_await std::move(request);
        }(reply, std::move(body));
        // Waiting runs the event loop, which the request needs to make progress. No reply within
        // 20 seconds counts as a failed login.
        if (!QTest::qWaitFor([&] { return reply.has_value(); }, 20000)) return false;
        // Drops any token this login may have left, so the check does not change the signed-in
        // state for what follows.
        TokenManager::instance().clearAll();
        return reply->code() == 200;
    }

private Q_SLOTS:
    void initTestCase() {
        m_clock = std::make_unique<ManualClock>();
        m_server = std::make_unique<TestServer>();
        m_server->createAccount(QStringLiteral("13700000001"), QStringLiteral("one@example.com"),
                                QStringLiteral("oldpass1"), QStringLiteral("一号"));
        m_server->createAccount(QStringLiteral("13700000002"), QStringLiteral("two@example.com"),
                                QStringLiteral("oldpass2"), QStringLiteral("二号"));
        // This account has no e-mail address, so it can only be reached by phone.
        m_server->createAccount(QStringLiteral("13700000003"), QString(),
                                QStringLiteral("oldpass3"), QStringLiteral("三号"));
    }

    void cleanupTestCase() {
        // The pages go first, then the server they talk to; the clock was created first and is
        // released last.
        m_harness.reset();
        m_server.reset();
        m_clock.reset();
    }

    void init() {
        // Gets past the toast repeat guard, so a text equal to one from the previous test is shown
        // again.
        m_clock->advance(2000);
        QVERIFY(loadClientConfig(m_dir, m_server->restBase(), m_server->caFile(),
                                 m_server->bodyKeyBase64()));
        // Cleared before the page is built, so a service ID or list stored by one test cannot
        // reach the next.
        Preferences::instance().clear();
        m_harness = std::make_unique<NavigatorHarness>();
        m_page = m_harness->push(new ForgotPasswordPage(), QStringLiteral("/forgotPassword"));
    }

    void cleanup() {
        // Resetting the harness deletes the window and the page in it, which leaves m_page
        // dangling until it is nulled.
        m_harness.reset();
        m_page = nullptr;
    }

    void opensAsTheResetForm() {
        QCOMPARE(field("serviceIdInput")->text(), QStringLiteral("18"));
        QCOMPARE(resetButton()->text(), QStringLiteral("重置密码"));
        QCOMPARE(button(m_page, "phoneTab")->text(), QStringLiteral("手机找回"));
        QCOMPARE(button(m_page, "emailTab")->text(), QStringLiteral("邮箱找回"));
        // The lookup returns null when no such child exists, so this proves the form has no link
        // to the login page.
        QVERIFY(!button(m_page, "toLoginLink"));
        QVERIFY(!resetButton()->isEnabled());
        QCOMPARE(field("passwordInput")->echoMode(), QLineEdit::Password);
        QCOMPARE(field("confirmPasswordInput")->echoMode(), QLineEdit::Password);
    }

    void resetByPhoneThenLogInWithTheNewPassword() {
        ToastRecorder toasts;
        // The stored default service ID is never what is sent.
        Preferences::instance().setString(Preferences::Key::kDefaultServiceId,
                                          QStringLiteral("999"));
        typeInto(m_page, "phoneInput", QStringLiteral("137 0000 0001"));
        QTest::mouseClick(sendCodeButton(), Qt::LeftButton);
        QTRY_COMPARE(m_page->countdown(), 60);
        QCOMPARE(sendCodeButton()->text(), QStringLiteral("60 s"));
        // The number was typed with blanks, yet the code is found under the plain digits
        // 13700000001.
        const QString code =
            m_server->lastCode(QStringLiteral("13700000001"), QStringLiteral("forget"));
        QCOMPARE(code.size(), 6);
        typeInto(m_page, "codeInput", code);
        typeInto(m_page, "passwordInput", QStringLiteral("newpass1"));
        typeInto(m_page, "confirmPasswordInput", QStringLiteral("newpass1"));
        QVERIFY(resetButton()->isEnabled());
        // Steps past the repeat guard and then empties the recorder, so the list compared below
        // holds the toast of the reset alone. The code request may have shown one of its own.
        m_clock->advance(2000);
        toasts.clear();
        QTest::mouseClick(resetButton(), Qt::LeftButton);
        QTRY_COMPARE(toasts.texts(), QStringList{QStringLiteral("密码重置成功，请登录")});
        QTRY_COMPARE(m_harness->nav()->currentPage(), m_harness->login());
        QVERIFY(canLogIn(QStringLiteral("13700000001"), QStringLiteral("newpass1")));
        // Together with the line before, this shows the password was replaced rather than a second
        // one being accepted.
        QVERIFY(!canLogIn(QStringLiteral("13700000001"), QStringLiteral("oldpass1")));
        // Nothing about the new password stays on the device.
        QFile prefs(Preferences::instance().filePath());
        if (prefs.open(QIODevice::ReadOnly)) QVERIFY(!prefs.readAll().contains("newpass1"));
    }

    void resetByEmail() {
        QTest::mouseClick(button(m_page, "emailTab"), Qt::LeftButton);
        typeInto(m_page, "emailInput", QStringLiteral("two@example.com"));
        QTest::mouseClick(sendCodeButton(), Qt::LeftButton);
        QTRY_COMPARE(m_page->countdown(), 60);
        // On this tab the code is filed under the e-mail address, with the same "forget" purpose
        // as for a phone.
        typeInto(m_page, "codeInput",
                 m_server->lastCode(QStringLiteral("two@example.com"), QStringLiteral("forget")));
        typeInto(m_page, "passwordInput", QStringLiteral("newpass2"));
        typeInto(m_page, "confirmPasswordInput", QStringLiteral("newpass2"));
        QTest::mouseClick(resetButton(), Qt::LeftButton);
        QTRY_COMPARE(m_harness->nav()->currentPage(), m_harness->login());
        QVERIFY(canLogIn(QStringLiteral("two@example.com"), QStringLiteral("newpass2")));
    }

    void countdownTicksAndSurvivesTabChanges() {
        typeInto(m_page, "phoneInput", QStringLiteral("13700000003"));
        QTest::mouseClick(sendCodeButton(), Qt::LeftButton);
        QTRY_COMPARE(m_page->countdown(), 60);
        // 60 s less 10,000 ms leaves 50 s.
        m_clock->advance(10000);
        QCOMPARE(sendCodeButton()->text(), QStringLiteral("50 s"));
        typeInto(m_page, "passwordInput", QStringLiteral("abcdef"));
        // Changing the tab empties the fields but must not touch the countdown, or a user could
        // ask for another code early by switching tabs.
        QTest::mouseClick(button(m_page, "emailTab"), Qt::LeftButton);
        QCOMPARE(m_page->tabIndex(), 1);
        QVERIFY(field("passwordInput")->text().isEmpty());
        QVERIFY(field("phoneInput")->text().isEmpty());
        QCOMPARE(sendCodeButton()->text(), QStringLiteral("50 s"));
        // Another 50,000 ms makes 60,000 in all, so the countdown ends and the button gets its
        // first label back.
        m_clock->advance(50000);
        QCOMPARE(sendCodeButton()->text(), QStringLiteral("获取验证码"));
        QVERIFY(sendCodeButton()->isEnabled());
    }

    void unknownAccountIsRefusedWithTheServerText() {
        ToastRecorder toasts;
        // This number belongs to none of the accounts made in initTestCase().
        typeInto(m_page, "phoneInput", QStringLiteral("13700000999"));
        QTest::mouseClick(sendCodeButton(), Qt::LeftButton);
        QTRY_COMPARE(toasts.texts().size(), 1);
        QVERIFY(!LoadingOverlay::isShowing());
        QCOMPARE(m_page->countdown(), 0);
        // The server either refuses the unknown account or pretends to send; both are its text.
        QVERIFY(!toasts.last().isEmpty());
    }

    void failedResetWithoutMessageShowsTheFixedText() {
        ToastRecorder toasts;
        // The injected failure carries an empty message, so the page has no server text to show
        // and must supply its own.
        m_server->testApi().failNextRest(QStringLiteral("/api/v1/auth/reset-password"), 500,
                                         QString());
        typeInto(m_page, "phoneInput", QStringLiteral("13700000002"));
        typeInto(m_page, "codeInput", QStringLiteral("123456"));
        typeInto(m_page, "passwordInput", QStringLiteral("whatever1"));
        typeInto(m_page, "confirmPasswordInput", QStringLiteral("whatever1"));
        QTest::mouseClick(resetButton(), Qt::LeftButton);
        QTRY_COMPARE(toasts.texts().size(), 1);
        QCOMPARE(m_harness->nav()->currentPage(), m_page);
        QVERIFY(!toasts.last().isEmpty());
    }

    void tooLongPasswordRefusedWithoutRequest() {
        ToastRecorder toasts;
        typeInto(m_page, "phoneInput", QStringLiteral("13700000003"));
        typeInto(m_page, "codeInput", QStringLiteral("123456"));
        // One character over the limit of 20. The button is still enabled, so the length is
        // refused on the click and not by disabling the button.
        const QString longPassword(21, QLatin1Char('z'));
        typeInto(m_page, "passwordInput", longPassword);
        typeInto(m_page, "confirmPasswordInput", longPassword);
        QVERIFY(resetButton()->isEnabled());
        QTest::mouseClick(resetButton(), Qt::LeftButton);
        QTRY_COMPARE(toasts.texts(), QStringList{QStringLiteral("密码长度必须在6-20位之间")});
        // Had the reset gone through, the old password would no longer log in.
        QVERIFY(canLogIn(QStringLiteral("13700000003"), QStringLiteral("oldpass3")));
    }

    // One row for each request the page can have under way when it is closed.
    void closingThePageWhilePendingDropsTheReply_data() {
        QTest::addColumn<bool>("codeRequest");
        QTest::newRow("code request") << true;
        QTest::newRow("reset") << false;
    }
    void closingThePageWhilePendingDropsTheReply() {
        QFETCH(bool, codeRequest);
        ToastRecorder toasts;
        typeInto(m_page, "phoneInput", QStringLiteral("13700000003"));
        if (codeRequest) {
            QTest::mouseClick(sendCodeButton(), Qt::LeftButton);
        } else {
            typeInto(m_page, "codeInput", QStringLiteral("123456"));
            typeInto(m_page, "passwordInput", QStringLiteral("closing1"));
            typeInto(m_page, "confirmPasswordInput", QStringLiteral("closing1"));
            QTest::mouseClick(resetButton(), Qt::LeftButton);
        }
        // A QPointer turns null when its object is deleted, so it can tell when the page is really
        // gone.
        QPointer<ForgotPasswordPage> page(m_page);
        QTest::mouseClick(m_page->findChild<QToolButton*>(QStringLiteral("backButton")),
                          Qt::LeftButton);
        // The page must leave the stack within the click itself, while its deletion may come later
        // from the event loop, hence the retrying check below.
        QCOMPARE(m_harness->nav()->currentPage(), m_harness->login());
        QTRY_VERIFY(!page);
        m_page = nullptr;
        // Let the reply arrive.
        QTRY_VERIFY_WITH_TIMEOUT(!LoadingOverlay::isShowing(), 20000);
        // Leaves time for a late handler to run; without it an empty toast list could just mean
        // that the check came too early.
        QTest::qWait(300);
        QCOMPARE(toasts.texts(), QStringList());
        QCOMPARE(m_harness->nav()->currentPage(), m_harness->login());
        QCOMPARE(m_harness->nav()->depth(), 1);
    }

    void serviceIdPickedFromTheListIsSent() {
        // Stored after the form was built but before the list page is opened by the click below.
        Preferences::instance().setString(
            Preferences::Key::kServiceList,
            QString::fromUtf8(
                R"([{"id":"18","remark":"a","default":false},{"id":"21","remark":"b"}])"));
        QTest::mouseClick(m_page->findChild<QToolButton*>(QStringLiteral("serviceListButton")),
                          Qt::LeftButton);
        QTRY_VERIFY(qobject_cast<ServiceListPage*>(m_harness->nav()->currentPage()));
        // The cast is valid because the check above ends the test unless the top page is a
        // ServiceListPage.
        auto* list = static_cast<ServiceListPage*>(m_harness->nav()->currentPage());
        QTRY_COMPARE(list->entries().size(), 2);
        // Row names count from zero, so "serviceItem_1" is the second entry, with ID 21.
        QTest::mouseClick(button(list, "serviceItem_1"), Qt::LeftButton);
        QTRY_COMPARE(m_harness->nav()->currentPage(), m_page);
        QTRY_COMPARE(m_page->serviceID(), QStringLiteral("21"));
        QCOMPARE(field("serviceIdInput")->text(), QStringLiteral("21"));
    }
};

// The .moc include after this line is needed because the Q_OBJECT class is defined in a .cpp file.
LUMORA_TEST_MAIN(TestForgotPasswordPage)
#include "tst_forgot_password_page.moc"
