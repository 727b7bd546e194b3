/*
 * Drives the security pages through their named child widgets and checks three outcomes: the toast
 * shown, the request sent and the session values in TokenManager. Both servers run for the whole
 * test case, while init() renews the window, clears the session and loads the real server's
 * configuration before each test. A test that needs scripted replies calls useFake() before it
 * pushes its page, and a ToastRecorder has to exist before the tap whose toast it should catch.
 * Configuration, session and toast notifier are shared by the whole process, so a test relies on
 * init() and not on what ran before it.
 */
#include "config.h"
#include "fake_http_server.h"
#include "manual_clock.h"
#include "security_test_support.h"
#include "src/change_phone_number.h"
#include "src/security_settings.h"
#include "src/set_email.h"
#include "src/widgets/custom_operation_item.h"
#include "src/widgets/tap_area.h"
#include "src/widgets/verification_input_row.h"
#include "test_main.h"
#include "test_server.h"
#include "utils/aes_utils.h"
#include "utils/auth_rules.h"
#include "utils/token_manager.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

using nlohmann::ordered_json;
using Response = FakeHttpServer::Response;

namespace {

// Shared by both ends of the scripted server: it goes into the client's fake configuration, and
// sentBody() decrypts with it. If the two differed, sentBody() could not read what a page sent.
const QByteArray kFakeKeyBase64 = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";

// The HTTP status and the `code` inside the body are independent. Unless a status is passed, a
// body with code 500 still arrives as an HTTP 200, so the page has to judge it by the body.
Response jsonReply(const QByteArray& body, int status = 200) {
    Response response;
    response.status = status;
    response.headers = {{"Content-Type", "application/json"}};
    response.body = body;
    return response;
}

// The request object the page sent (its bodies are always encrypted).
ordered_json sentBody(const FakeHttpServer::Request& request) {
    // Undoes the wrapping step by step: JSON with a `text` string, decryption, then JSON again.
    // Parsing runs with exceptions off, so a malformed body fails the is_object() check and gives
    // a null object, which makes the caller's comparison fail instead of throwing.
    const ordered_json wrapper = ordered_json::parse(request.body.toStdString(), nullptr, false);
    if (!wrapper.is_object() || !wrapper.contains("text")) return {};
    const auto plain =
        AesUtils::decryptWithKey(QString::fromStdString(wrapper["text"].get<std::string>()),
                                 QByteArray::fromBase64(kFakeKeyBase64));
    if (!plain) return {};
    return ordered_json::parse(plain->toStdString(), nullptr, false);
}

void tapCodeButton(VerificationInputRow* row) {
    QTest::mouseClick(row->button(), Qt::LeftButton);
}

}  // namespace

// The account security page and the phone and e-mail pages, against the real local server and,
// for replies no sound server gives, a scripted one.
class TestAccountSecurity : public QObject {
    Q_OBJECT

    std::unique_ptr<TestServer> m_server;
    // Holds the two configuration files and removes them when the test object is destroyed.
    QTemporaryDir m_dir;
    QString m_serverEnv;
    QString m_fakeEnv;
    std::unique_ptr<FakeHttpServer> m_fake;
    std::unique_ptr<NavigatorHarness> m_harness;

    // A signed-in session of a new account.
    void signIn(const QString& phone, const QString& email = {}) {
        const CreatedAccount account =
            m_server->createAccount(phone, email, QStringLiteral("secret123"));
        // The token comes straight from the test interface, with no code requested on the way, so
        // a code that a test later reads with lastCode() stems from its own taps. Without an
        // e-mail argument the session has none, because init() cleared it.
        const auto session = m_server->testApi().actAs(account.chatID);
        QVERIFY(session);
        TokenManager::instance().setToken(session->token);
        TokenManager::instance().setPhone(phone);
        if (!email.isEmpty()) TokenManager::instance().setEmail(email);
    }

    // Builds and pushes the page in one go, so session values and configuration must be in place
    // before the call. Tests use the returned pointer while the page is on the navigator and don't
    // delete it.
    template <typename Page>
    Page* push() {
        auto* page = new Page;
        m_harness->navigator->push(page);
        return page;
    }

    // Nothing has to switch back afterwards, because init() loads the real server's configuration
    // before the next test.
    void useFake() { QVERIFY(IMDemoConfig::loadFile(m_fakeEnv)); }

private Q_SLOTS:
    void initTestCase() {
        // Each server is started before its configuration file is written, since the file needs
        // the address it is reached at. The scripted server gets an empty certificate path.
        m_server = std::make_unique<TestServer>();
        m_serverEnv = m_dir.filePath(QStringLiteral("server.env"));
        QVERIFY(writeSecurityEnv(m_serverEnv, m_server->restBase(), m_server->caFile(),
                                 m_server->bodyKeyBase64()));
        m_fake = std::make_unique<FakeHttpServer>();
        QVERIFY(m_fake->listen());
        m_fakeEnv = m_dir.filePath(QStringLiteral("fake.env"));
        QVERIFY(writeSecurityEnv(m_fakeEnv, m_fake->baseUrl(), {},
                                 QString::fromLatin1(kFakeKeyBase64)));
    }
    void cleanupTestCase() {
        m_fake.reset();
        m_server.reset();
    }
    void init() {
        QVERIFY(IMDemoConfig::loadFile(m_serverEnv));
        TokenManager::instance().clearAll();
        m_harness = std::make_unique<NavigatorHarness>();
        // The scripted server outlives a single test, so a handler or reply left from the last one
        // would answer here too. Both are set back, the reply to a plain success.
        m_fake->setHandler({});
        m_fake->respondWith(jsonReply(R"({"code":200,"message":"ok","data":null})"));
    }
    void cleanup() { m_harness.reset(); }

    // --- account security page ---------------------------------------------------------------

    void securityPageShowsValidSessionValues_data() {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("shownPhone");
        QTest::addColumn<QString>("shownEmail");
        // A null QString means that the setter isn't called at all, so this row covers a session
        // without values. The rows further down do store their values and expect the page to
        // refuse the bad ones.
        QTest::newRow("nothing yet") << QString() << QString() << "未绑定"
                                     << "未绑定";
        QTest::newRow("plain values") << "13800000001"
                                      << "a@b.cn"
                                      << "13800000001"
                                      << "a@b.cn";
        // Blanks inside a number don't make it invalid, and the row shows them as stored instead
        // of a cleaned-up form.
        QTest::newRow("blanks kept") << "138 0000 0001"
                                     << "x.y@mail.example.com"
                                     << "138 0000 0001"
                                     << "x.y@mail.example.com";
        QTest::newRow("country code fails") << "8613800000001"
                                            << "a@b"
                                            << "未绑定"
                                            << "未绑定";
        QTest::newRow("trailing blank fails") << "  "
                                              << "a@b.cn "
                                              << "未绑定"
                                              << "未绑定";
    }
    void securityPageShowsValidSessionValues() {
        QFETCH(QString, phone);
        QFETCH(QString, email);
        QFETCH(QString, shownPhone);
        QFETCH(QString, shownEmail);
        // Tested with isNull() and not isEmpty(), so a blank but present value such as the two
        // spaces in the last row is really stored and reaches the page's own check.
        if (!phone.isNull()) TokenManager::instance().setPhone(phone);
        if (!email.isNull()) TokenManager::instance().setEmail(email);
        auto* page = push<SecuritySettingsPage>();
        QCOMPARE(page->findChild<CustomOperationItem*>(QStringLiteral("phoneRow"))->value(),
                 std::optional<QString>(shownPhone));
        QCOMPARE(page->findChild<CustomOperationItem*>(QStringLiteral("emailRow"))->value(),
                 std::optional<QString>(shownEmail));
    }

    void phoneValidator_data() {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<bool>("valid");
        // Dashes don't count against a number: 139-1234-5678 passes with its eleven digits.
        // 1391234567 has ten and fails, and 12912345678 has eleven but fails on its second digit.
        QTest::newRow("plain") << "13912345678" << true;
        QTest::newRow("dashes") << "139-1234-5678" << true;
        QTest::newRow("second digit 2") << "12912345678" << false;
        QTest::newRow("ten digits") << "1391234567" << false;
        QTest::newRow("country code") << "+86 13912345678" << false;
        QTest::newRow("empty") << "" << false;
    }
    void phoneValidator() {
        QFETCH(QString, phone);
        QFETCH(bool, valid);
        QCOMPARE(AuthRules::isValidPhone(phone), valid);
    }

    // The sign-in forms judge the address trimmed; the account security pages as typed.
    void emailValidator_data() {
        QTest::addColumn<QString>("email");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<bool>("validAsTyped");
        // The two expected results differ in the three rows with white space at an end. The line
        // break has its own row because `$` in a Perl-style pattern also matches before a final
        // line break, so a check anchored that way would let it through.
        QTest::newRow("plain") << "li.lei+1@example.com.cn" << true << true;
        QTest::newRow("trailing blank") << "li@example.com " << true << false;
        QTest::newRow("leading blank") << " li@example.com" << true << false;
        QTest::newRow("trailing line break") << "li@example.com\n" << true << false;
        QTest::newRow("blank inside") << "li @example.com" << false << false;
        QTest::newRow("one-letter tld") << "li@example.c" << false << false;
        QTest::newRow("no at") << "example.com" << false << false;
    }
    void emailValidator() {
        QFETCH(QString, email);
        QFETCH(bool, valid);
        QFETCH(bool, validAsTyped);
        QCOMPARE(AuthRules::isValidEmail(email), valid);
        QCOMPARE(AuthRules::isValidEmailAsTyped(email), validAsTyped);
    }

    // --- change phone ------------------------------------------------------------------------

    void changePhoneChecksInOrderBeforeSending_data() {
        // The rows follow the order of the checks: old code present, old code six long, new phone
        // present, new phone valid, new code present, new code six long. Each row passes the
        // checks before the one it fails, so swapping two checks in the page shows up as a
        // different toast.
        QTest::addColumn<QString>("oldCode");
        QTest::addColumn<QString>("newPhone");
        QTest::addColumn<QString>("newCode");
        QTest::addColumn<QString>("toast");
        QTest::newRow("nothing") << ""
                                 << ""
                                 << ""
                                 << "请输入旧手机验证码";
        QTest::newRow("blank old code") << "   "
                                        << "13900000001"
                                        << "123456"
                                        << "请输入旧手机验证码";
        QTest::newRow("short old code") << "12345"
                                        << ""
                                        << ""
                                        << "旧手机验证码必须为6位";
        // Seven characters are typed, but just one is left after trimming. The toast is about the
        // length and not about a missing code, so the code counts as present and too short.
        QTest::newRow("six blanks and a digit") << "      1"
                                                << ""
                                                << ""
                                                << "旧手机验证码必须为6位";
        // The leading blank is trimmed for the length check: " 123456" counts as six, and the page
        // moves on to the missing phone.
        QTest::newRow("no new phone") << " 123456"
                                      << "  "
                                      << ""
                                      << "请输入新手机号";
        QTest::newRow("bad new phone") << "123456"
                                       << "86 13900000001"
                                       << ""
                                       << "请输入正确的手机号";
        QTest::newRow("no new code") << "123456"
                                     << "139-0000-0001"
                                     << ""
                                     << "请输入新手机验证码";
        QTest::newRow("long new code") << "123456"
                                       << "13900000001"
                                       << "1234567"
                                       << "新手机验证码必须为6位";
    }
    void changePhoneChecksInOrderBeforeSending() {
        QFETCH(QString, oldCode);
        QFETCH(QString, newPhone);
        QFETCH(QString, newCode);
        QFETCH(QString, toast);
        useFake();
        // The scripted server keeps its requests across tests, so the count is compared with the
        // one taken here and not with zero.
        const qsizetype before = m_fake->requests().size();
        ToastRecorder toasts;
        auto* page = push<ChangePhoneNumberPage>();
        QTest::keyClicks(page->findChild<QLineEdit*>(QStringLiteral("oldCodeInput")), oldCode);
        QTest::keyClicks(page->findChild<QLineEdit*>(QStringLiteral("newPhoneInput")), newPhone);
        QTest::keyClicks(page->findChild<QLineEdit*>(QStringLiteral("newCodeInput")), newCode);
        QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("changeButton")),
                          Qt::LeftButton);
        QTRY_COMPARE(toasts.last(), toast);
        QCOMPARE(m_fake->requests().size(), before);
    }

    void codesAndPhoneAreSentAsTyped() {
        useFake();
        // A refusal keeps the flow short: the page shows the server's own message, and the session
        // must stay as it was.
        m_fake->respondWith(jsonReply(R"({"code":400,"message":"验证码错误"})", 400));
        ToastRecorder toasts;
        auto* page = push<ChangePhoneNumberPage>();
        QTest::keyClicks(page->findChild<QLineEdit*>(QStringLiteral("oldCodeInput")),
                         QStringLiteral(" 123456"));
        QTest::keyClicks(page->findChild<QLineEdit*>(QStringLiteral("newPhoneInput")),
                         QStringLiteral("139 0000 0001"));
        QTest::keyClicks(page->findChild<QLineEdit*>(QStringLiteral("newCodeInput")),
                         QStringLiteral("654321 "));
        QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("changeButton")),
                          Qt::LeftButton);
        QTRY_COMPARE(toasts.last(), QStringLiteral("验证码错误"));
        const FakeHttpServer::Request request = m_fake->requests().last();
        QCOMPARE(request.target, QByteArray("/api/v1/chat/change-phone"));
        const ordered_json body = sentBody(request);
        // Trimming serves the checks alone; what is sent keeps the blanks as typed, " 123456" and
        // "654321 " included. Comparing the dump also fixes the order of the keys, which
        // ordered_json preserves.
        QCOMPARE(body.dump(), std::string(R"({"old_verification_code":" 123456","new_phone":)"
                                          R"("139 0000 0001","new_verification_code":"654321 "})"));
        // init() left the session without a phone, so a value here could have come just from the
        // refused change.
        QVERIFY(!TokenManager::instance().phone());
    }

    void wrongShapedRepliesGiveFixedTexts_data() {
        // One reply answers both requests of a row: sendToast belongs to the code request and
        // changeToast to the change itself. The `countdown` column also marks whether the reply
        // counts as a success.
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("sendToast");
        QTest::addColumn<QString>("changeToast");
        QTest::addColumn<bool>("countdown");
        QTest::newRow("not json") << QByteArray("<html>oops</html>") << "发送失败"
                                  << "更换失败" << false;
        // The code has to be a number: "200" as text is no success, and the number 5 is no usable
        // message, so both requests fall back to their fixed texts.
        QTest::newRow("code as text") << QByteArray(R"({"code":"200","message":5})") << "发送失败"
                                      << "更换失败" << false;
        QTest::newRow("list") << QByteArray("[1,2,3]") << "发送失败"
                              << "更换失败" << false;
        // Where both are present, the message inside `data` wins over the outer one.
        QTest::newRow("data.message first")
            << QByteArray(R"({"code":500,"message":"外层","data":{"message":"内层"}})") << "内层"
            << "内层" << false;
        QTest::newRow("message before errorMessage")
            << QByteArray(R"({"code":500,"message":"外层","errorMessage":"错误"})") << "外层"
            << "外层" << false;
        // The two requests read different fields: the code request shows errorMessage, while the
        // change ignores it and shows its fixed text. `data` is a string here, so there is no
        // inner message to take.
        QTest::newRow("errorMessage only for codes")
            << QByteArray(R"({"code":500,"errorMessage":"错误","data":"x"})") << "错误"
            << "更换失败" << false;
        // With code 200 the shape of `data` doesn't matter; a list there still counts as success
        // for both requests.
        QTest::newRow("success with odd data")
            << QByteArray(R"({"code":200,"data":[1]})") << "验证码已发送"
            << "手机号更换成功" << true;
    }
    void wrongShapedRepliesGiveFixedTexts() {
        QFETCH(QByteArray, reply);
        QFETCH(QString, sendToast);
        QFETCH(QString, changeToast);
        QFETCH(bool, countdown);
        ManualClock clock;
        useFake();
        m_fake->respondWith(jsonReply(reply));
        // The old code goes to the phone in the session, so one must be set before the button is
        // tapped. The last check also uses it as the value that a failed change must leave alone.
        TokenManager::instance().setPhone(QStringLiteral("13800000001"));
        ToastRecorder toasts;
        auto* page = push<ChangePhoneNumberPage>();
        auto* oldRow = page->findChild<VerificationInputRow*>(QStringLiteral("oldCodeRow"));
        tapCodeButton(oldRow);
        // Toasts are counted and not awaited by text, because some rows expect the same text
        // twice. With "内层" for both, a wait for the text would already be met by the first toast.
        QTRY_COMPARE(toasts.texts.size(), 1);
        QCOMPARE(toasts.last(), sendToast);
        QCOMPARE(oldRow->countdown() > 0, countdown);
        // A user takes longer than the toast's repeat guard to type the codes, so an equal
        // second text is shown again.
        clock.advance(ToastUtils::kRepeatGuardMs);

        QTest::keyClicks(page->findChild<QLineEdit*>(QStringLiteral("oldCodeInput")),
                         QStringLiteral("123456"));
        QTest::keyClicks(page->findChild<QLineEdit*>(QStringLiteral("newPhoneInput")),
                         QStringLiteral("13900000001"));
        QTest::keyClicks(page->findChild<QLineEdit*>(QStringLiteral("newCodeInput")),
                         QStringLiteral("654321"));
        QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("changeButton")),
                          Qt::LeftButton);
        QTRY_COMPARE(toasts.texts.size(), 2);
        QCOMPARE(toasts.last(), changeToast);
        // The session moves only with the server's confirmation.
        QCOMPARE(TokenManager::instance().phone(),
                 std::optional<QString>(countdown ? QStringLiteral("13900000001")
                                                  : QStringLiteral("13800000001")));
    }

    void countdownStartsOnlyAfterAcceptance() {
        ManualClock clock;
        signIn(QStringLiteral("13800000101"));
        ToastRecorder toasts;
        auto* page = push<ChangePhoneNumberPage>();
        auto* oldRow = page->findChild<VerificationInputRow*>(QStringLiteral("oldCodeRow"));
        auto* newRow = page->findChild<VerificationInputRow*>(QStringLiteral("newCodeRow"));

        // Refused: the button stays tappable.
        m_server->testApi().failNextRest(QStringLiteral("/api/v1/auth/send-code"), 429,
                                         QStringLiteral("请求过于频繁"));
        tapCodeButton(oldRow);
        QTRY_COMPARE(toasts.last(), QStringLiteral("请求过于频繁"));
        QCOMPARE(oldRow->buttonText(), QStringLiteral("获取验证码"));

        tapCodeButton(oldRow);
        // Polling for exactly 60 works because the countdown runs on the manual clock and stands
        // still until advance() is called.
        QTRY_COMPARE(oldRow->countdown(), 60);
        QCOMPARE(oldRow->buttonText(), QStringLiteral("60 s"));
        QVERIFY(
            !m_server->lastCode(QStringLiteral("13800000101"), QStringLiteral("login")).isEmpty());
        clock.advance(1000);
        QCOMPARE(oldRow->buttonText(), QStringLiteral("59 s"));
        // The other row runs on its own.
        QCOMPARE(newRow->buttonText(), QStringLiteral("获取验证码"));
        // One second has passed already, so 58 more bring the label from 59 to 1. The last second
        // then ends the countdown and restores the label, 60 seconds in all.
        clock.advance(58000);
        QCOMPARE(oldRow->buttonText(), QStringLiteral("1 s"));
        clock.advance(1000);
        QCOMPARE(oldRow->buttonText(), QStringLiteral("获取验证码"));
        QCOMPARE(oldRow->countdown(), 0);
    }

    void noSessionPhoneStillAsksAndShowsRefusal() {
        signIn(QStringLiteral("13800000102"));
        // The token stays valid and just the phone is missing, so the request can still be made.
        // The exact refusal text is left open; the test asks that some toast appears, that it
        // isn't the success text and that no countdown starts.
        TokenManager::instance().setPhone(std::nullopt);
        ToastRecorder toasts;
        auto* page = push<ChangePhoneNumberPage>();
        auto* oldRow = page->findChild<VerificationInputRow*>(QStringLiteral("oldCodeRow"));
        tapCodeButton(oldRow);
        QTRY_VERIFY(!toasts.texts.isEmpty());
        QVERIFY(toasts.last() != QStringLiteral("验证码已发送"));
        QCOMPARE(oldRow->countdown(), 0);
    }

    void phoneChangeEndToEnd() {
        signIn(QStringLiteral("13800000103"));
        ToastRecorder toasts;
        auto* security = push<SecuritySettingsPage>();
        QTest::mouseClick(security->findChild<TapArea*>(QStringLiteral("phoneTap")),
                          Qt::LeftButton);
        QTRY_VERIFY(qobject_cast<ChangePhoneNumberPage*>(m_harness->navigator->currentPage()));
        auto* page = static_cast<ChangePhoneNumberPage*>(m_harness->navigator->currentPage());

        tapCodeButton(page->findChild<VerificationInputRow*>(QStringLiteral("oldCodeRow")));
        // The test waits for the code to exist on the server, not for a toast, because that code
        // is what it types further down.
        QTRY_VERIFY(
            !m_server->lastCode(QStringLiteral("13800000103"), QStringLiteral("login")).isEmpty());
        // Typed before the second code is requested, since that code goes to the number in this
        // field.
        QTest::keyClicks(page->findChild<QLineEdit*>(QStringLiteral("newPhoneInput")),
                         QStringLiteral("139-0000-0103"));
        auto* newRow = page->findChild<VerificationInputRow*>(QStringLiteral("newCodeRow"));
        // The old row is counting down by now, while the new row must still be idle and ready for
        // its own request.
        QTRY_COMPARE(newRow->countdown(), 0);
        tapCodeButton(newRow);
        // The old number's code is filed under "login" and the new one's under "register". The
        // lookup uses 13900000103 although 139-0000-0103 was typed, so the server files the number
        // without dashes.
        QTRY_VERIFY(!m_server->lastCode(QStringLiteral("13900000103"), QStringLiteral("register"))
                         .isEmpty());
        QTest::keyClicks(
            page->findChild<QLineEdit*>(QStringLiteral("oldCodeInput")),
            m_server->lastCode(QStringLiteral("13800000103"), QStringLiteral("login")));
        QTest::keyClicks(
            page->findChild<QLineEdit*>(QStringLiteral("newCodeInput")),
            m_server->lastCode(QStringLiteral("13900000103"), QStringLiteral("register")));
        QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("changeButton")),
                          Qt::LeftButton);
        QTRY_COMPARE(toasts.last(), QStringLiteral("手机号更换成功"));
        // The page closes itself after a confirmed change, which brings the same security page
        // back. Session and row both carry the number with its dashes, as typed.
        QTRY_COMPARE(m_harness->navigator->currentPage(), security);
        QCOMPARE(TokenManager::instance().phone(),
                 std::optional<QString>(QStringLiteral("139-0000-0103")));
        QCOMPARE(security->findChild<CustomOperationItem*>(QStringLiteral("phoneRow"))->value(),
                 std::optional<QString>(QStringLiteral("139-0000-0103")));
    }

    void leavingChangePageKeepsOldValue() {
        TokenManager::instance().setPhone(QStringLiteral("13800000104"));
        auto* security = push<SecuritySettingsPage>();
        QTest::mouseClick(security->findChild<TapArea*>(QStringLiteral("phoneTap")),
                          Qt::LeftButton);
        QTRY_VERIFY(qobject_cast<ChangePhoneNumberPage*>(m_harness->navigator->currentPage()));
        // Changed behind the open page, without using its button. The new number can then reach
        // the row just by a fresh look at the session, not as a result handed back by the closed
        // page.
        TokenManager::instance().setPhone(QStringLiteral("13800000105"));
        m_harness->navigator->pop();
        QTRY_COMPARE(m_harness->navigator->currentPage(), security);
        // Read again when the page closed, whatever its outcome.
        QTRY_COMPARE(security->findChild<CustomOperationItem*>(QStringLiteral("phoneRow"))->value(),
                     std::optional<QString>(QStringLiteral("13800000105")));
    }

    // --- set e-mail --------------------------------------------------------------------------

    void setEmailWithoutPhoneSendsNothing() {
        useFake();
        const qsizetype before = m_fake->requests().size();
        ToastRecorder toasts;
        auto* page = push<SetEmailPage>();
        auto* row = page->findChild<VerificationInputRow*>(QStringLiteral("phoneCodeRow"));
        // The phone row has a label of its own, different from the plain one on the e-mail row.
        // The session has no phone after init(), so the tap must end in a toast and no request.
        QCOMPARE(row->buttonText(), QStringLiteral("获取手机验证码"));
        tapCodeButton(row);
        QTRY_COMPARE(toasts.last(), QStringLiteral("未绑定手机号"));
        QCOMPARE(m_fake->requests().size(), before);
    }

    void setEmailRefusesMalformedAddress_data() {
        // The address is checked on two paths, when its code is requested and when it is bound.
        // This column picks the button, so both paths are held to the same rule.
        QTest::addColumn<bool>("viaCodeButton");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("toast");
        QTest::newRow("asking for its code, blanks only") << true << "   "
                                                          << "请输入邮箱地址";
        QTest::newRow("asking for its code, one-letter tld") << true << "li@example.c "
                                                             << "请输入正确的邮箱地址";
        QTest::newRow("binding, blank inside") << false << "li @example.com"
                                               << "请输入正确的邮箱地址";
        QTest::newRow("binding, nothing") << false << ""
                                          << "请输入邮箱地址";
        // The address is used as typed: blanks around it are no valid address, neither for the
        // code nor for binding.
        QTest::newRow("asking for its code, blanks around") << true << "  li@example.com "
                                                            << "请输入正确的邮箱地址";
        QTest::newRow("binding, blanks around") << false << "  li@example.com "
                                                << "请输入正确的邮箱地址";
        QTest::newRow("binding, trailing blank") << false << "li@example.com "
                                                 << "请输入正确的邮箱地址";
    }
    void setEmailRefusesMalformedAddress() {
        QFETCH(bool, viaCodeButton);
        QFETCH(QString, address);
        QFETCH(QString, toast);
        useFake();
        const qsizetype before = m_fake->requests().size();
        ToastRecorder toasts;
        auto* page = push<SetEmailPage>();
        // Both codes are filled in with six digits, so that on the binding path the address is the
        // one input left to object to.
        QTest::keyClicks(page->findChild<QLineEdit*>(QStringLiteral("phoneCodeInput")),
                         QStringLiteral("123456"));
        QTest::keyClicks(page->findChild<QLineEdit*>(QStringLiteral("emailInput")), address);
        QTest::keyClicks(page->findChild<QLineEdit*>(QStringLiteral("emailCodeInput")),
                         QStringLiteral("654321"));
        if (viaCodeButton) {
            tapCodeButton(page->findChild<VerificationInputRow*>(QStringLiteral("emailCodeRow")));
        } else {
            QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("bindButton")),
                              Qt::LeftButton);
        }
        QTRY_COMPARE(toasts.last(), toast);
        QCOMPARE(m_fake->requests().size(), before);
    }

    void setEmailSkipsErrorMessage() {
        useFake();
        // The same kind of reply gives "错误" when the phone change page asks for a code. This page
        // doesn't read errorMessage and shows its fixed text instead.
        m_fake->respondWith(jsonReply(R"({"code":500,"errorMessage":"内部错误"})"));
        TokenManager::instance().setPhone(QStringLiteral("13800000001"));
        ToastRecorder toasts;
        auto* page = push<SetEmailPage>();
        auto* row = page->findChild<VerificationInputRow*>(QStringLiteral("phoneCodeRow"));
        tapCodeButton(row);
        QTRY_COMPARE(toasts.last(), QStringLiteral("发送失败"));
        QCOMPARE(row->countdown(), 0);
        const ordered_json body = sentBody(m_fake->requests().last());
        // The code for the current phone is asked for under the scene "login", the same name under
        // which the end-to-end tests look it up on the server.
        QCOMPARE(body.dump(), std::string(R"({"account":"13800000001","account_type":"phone",)"
                                          R"("scene":"login"})"));
    }

    void emailBindingEndToEnd() {
        // Created before the page, so both countdowns run on it and sixty seconds can pass at
        // once.
        ManualClock clock;
        signIn(QStringLiteral("13800000106"));
        ToastRecorder toasts;
        auto* security = push<SecuritySettingsPage>();
        QCOMPARE(security->findChild<CustomOperationItem*>(QStringLiteral("emailRow"))->value(),
                 std::optional<QString>(QStringLiteral("未绑定")));
        QTest::mouseClick(security->findChild<TapArea*>(QStringLiteral("emailTap")),
                          Qt::LeftButton);
        QTRY_VERIFY(qobject_cast<SetEmailPage*>(m_harness->navigator->currentPage()));
        auto* page = static_cast<SetEmailPage*>(m_harness->navigator->currentPage());
        auto* phoneRow = page->findChild<VerificationInputRow*>(QStringLiteral("phoneCodeRow"));
        auto* emailRow = page->findChild<VerificationInputRow*>(QStringLiteral("emailCodeRow"));

        tapCodeButton(phoneRow);
        QTRY_COMPARE(phoneRow->countdown(), 60);
        // Entered before the e-mail code is requested, because that request checks the address and
        // sends the code to it.
        QTest::keyClicks(page->findChild<QLineEdit*>(QStringLiteral("emailInput")),
                         QStringLiteral("new.owner@example.com"));
        tapCodeButton(emailRow);
        QTRY_COMPARE(emailRow->countdown(), 60);
        // No manual time passed between the two taps, so both rows stand at 60 and one step ends
        // both. Each row then returns to its own label.
        clock.advance(60000);
        QCOMPARE(phoneRow->buttonText(), QStringLiteral("获取手机验证码"));
        QCOMPARE(emailRow->buttonText(), QStringLiteral("获取验证码"));

        // The codes are typed after those sixty seconds, and the binding must still accept them.
        // The phone code is filed under "login", the one for the new address under "register".
        QTest::keyClicks(
            page->findChild<QLineEdit*>(QStringLiteral("phoneCodeInput")),
            m_server->lastCode(QStringLiteral("13800000106"), QStringLiteral("login")));
        QTest::keyClicks(page->findChild<QLineEdit*>(QStringLiteral("emailCodeInput")),
                         m_server->lastCode(QStringLiteral("new.owner@example.com"),
                                            QStringLiteral("register")));
        QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("bindButton")),
                          Qt::LeftButton);
        QTRY_COMPARE(toasts.last(), QStringLiteral("邮箱设置成功"));
        // Success closes the page, and the security page below is the same object as before. Its
        // row changes from unbound to the new address without being built again.
        QTRY_COMPARE(m_harness->navigator->currentPage(), security);
        QCOMPARE(TokenManager::instance().email(),
                 std::optional<QString>(QStringLiteral("new.owner@example.com")));
        QCOMPARE(security->findChild<CustomOperationItem*>(QStringLiteral("emailRow"))->value(),
                 std::optional<QString>(QStringLiteral("new.owner@example.com")));
    }
};

// The include that follows brings in the moc output for the class above; a Q_OBJECT class defined
// in a .cpp file needs it there for its slots to be found and the program to link.
LUMORA_TEST_MAIN(TestAccountSecurity)
#include "tst_account_security.moc"
