/*
 * Runs AuthRules, RegisterViewModel and CodeCountdown against fixed input and expected output,
 * with no server involved. Qt Test calls a function whose name ends in _data first and then runs
 * its partner once per row, so the columns added there must match the names and types that QFETCH
 * asks for. Replies are made from JSON text parsed straight into ServerReply::body. Password
 * limits are looked at twice, through the view model's button state and through AccountForm,
 * because a long password is a problem() but does not disable the button. The class has no
 * members, so its tests share no state and do not depend on their order.
 */
#include "manual_clock.h"
#include "src/provider/register_view_model.h"
#include "test_main.h"
#include "utils/auth_rules.h"
#include "utils/code_countdown.h"
#include "utils/server_reply.h"

#include <QSignalSpy>
#include <QTest>

#include <nlohmann/json.hpp>

using nlohmann::ordered_json;

// The account, code and password rules of the registration form, and how replies become the
// texts the user sees.
class TestRegisterRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The rows fit a check that first drops everything except the digits 0-9 and then wants a 1, a
    // second digit from 3 to 9 and nine more digits. "138a0000b0001" shrinks to 13800000001 and
    // passes, while "+8613800000001" loses only its plus sign and fails with thirteen digits.
    // Full-width digits are dropped like letters, which leaves just "01" in the last row.
    void phoneValidator_data() {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<bool>("valid");
        QTest::newRow("plain") << "13800000001" << true;
        QTest::newRow("every second digit 3-9") << "19912345678" << true;
        QTest::newRow("blanks") << "138 0000 0001" << true;
        QTest::newRow("dashes") << "138-0000-0001" << true;
        QTest::newRow("country prefix with plus stays invalid") << "+8613800000001" << false;
        QTest::newRow("second digit 2") << "12800000001" << false;
        QTest::newRow("second digit 0") << "10800000001" << false;
        QTest::newRow("ten digits") << "1380000000" << false;
        QTest::newRow("twelve digits") << "138000000012" << false;
        QTest::newRow("not starting with 1") << "23800000001" << false;
        QTest::newRow("letters removed still eleven digits") << "138a0000b0001" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("full-width digits are not digits") << "１３８００００００01" << false;
    }
    void phoneValidator() {
        QFETCH(QString, phone);
        QFETCH(bool, valid);
        QCOMPARE(AuthRules::isValidPhone(phone), valid);
    }

    // Blanks around the address are tolerated, a blank inside it is not. The part after the last
    // dot needs at least two characters and letters only, so both "c" and "c0m" are refused.
    void emailValidator_data() {
        QTest::addColumn<QString>("email");
        QTest::addColumn<bool>("valid");
        QTest::newRow("plain") << "a@example.com" << true;
        QTest::newRow("surrounding blanks") << "  a.b+c@mail.example.cn  " << true;
        QTest::newRow("percent and dash") << "x%y-z@sub-domain.org" << true;
        QTest::newRow("no at") << "example.com" << false;
        QTest::newRow("one-letter top level") << "a@example.c" << false;
        QTest::newRow("no top level") << "a@localhost" << false;
        QTest::newRow("blank inside") << "a b@example.com" << false;
        QTest::newRow("two ats") << "a@b@example.com" << false;
        QTest::newRow("digits in top level") << "a@example.c0m" << false;
        QTest::newRow("empty") << "" << false;
    }
    void emailValidator() {
        QFETCH(QString, email);
        QFETCH(bool, valid);
        QCOMPARE(AuthRules::isValidEmail(email), valid);
    }

    // The text is looked for in data.message, then message, then errorMessage, and the caller's
    // fixed text is the last resort. A candidate counts only if it is a string and not empty;
    // otherwise the search moves on to the next one.
    void failureText_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("expected");
        QTest::newRow("data.message first")
            << R"({"code":400,"message":"m","errorMessage":"e","data":{"message":"d"}})"
            << "d";
        QTest::newRow("then message") << R"({"code":400,"message":"m","errorMessage":"e"})"
                                      << "m";
        QTest::newRow("then errorMessage") << R"({"code":400,"errorMessage":"e"})"
                                           << "e";
        QTest::newRow("fixed text") << R"({"code":400})"
                                    << "发送失败";
        // A failure with a negative code goes through the same search as a server reply, so its
        // message reaches the user unchanged.
        QTest::newRow("client failure") << R"({"code":-9,"message":"请求错误：Connection refused"})"
                                        << "请求错误：Connection refused";
        // data may be a list or a plain text instead of an object. Its type has to be checked
        // before the lookup, because nlohmann::json throws when a list or a string is asked for a
        // key.
        QTest::newRow("data is a list") << R"({"code":400,"data":[1,2],"message":"m"})"
                                        << "m";
        QTest::newRow("data is a text") << R"({"code":400,"data":"x"})"
                                        << "发送失败";
        // A number is skipped, not converted: the user gets the fixed text and never "5".
        QTest::newRow("message is a number") << R"({"code":400,"message":5})"
                                             << "发送失败";
        QTest::newRow("data.message is an object")
            << R"({"code":400,"data":{"message":{"a":1}},"errorMessage":"e"})"
            << "e";
        // Two candidates are present but empty here, so the search passes data.message and message
        // and ends at "e".
        QTest::newRow("empty texts are skipped")
            << R"({"code":400,"data":{"message":""},"message":"","errorMessage":"e"})"
            << "e";
    }
    void failureText() {
        QFETCH(QString, body);
        QFETCH(QString, expected);
        // Only the body is filled in; the expected text must follow from the JSON alone.
        ServerReply reply;
        reply.body = ordered_json::parse(body.toStdString());
        QCOMPARE(AuthRules::failureText(reply, QStringLiteral("发送失败")), expected);
    }

    // Same order as failureText for the first two places, but errorMessage is left out: a reply
    // that carries nothing else gets the built-in text, not "e".
    void codeSentText_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("expected");
        QTest::newRow("data.message") << R"({"code":200,"message":"m","data":{"message":"d"}})"
                                      << "d";
        QTest::newRow("message") << R"({"code":200,"message":"m"})"
                                 << "m";
        QTest::newRow("no message") << R"({"code":200})"
                                    << "验证码已发送";
        QTest::newRow("errorMessage is not a success text") << R"({"code":200,"errorMessage":"e"})"
                                                            << "验证码已发送";
    }
    void codeSentText() {
        QFETCH(QString, body);
        QFETCH(QString, expected);
        ServerReply reply;
        reply.body = ordered_json::parse(body.toStdString());
        QCOMPARE(AuthRules::codeSentText(reply), expected);
    }

    // Success means the number 200 in the top-level code field. The text "200", a missing code and
    // a body without that field are all failures, and none of them may throw.
    void successTest_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("success");
        QTest::newRow("200") << R"({"code":200})" << true;
        QTest::newRow("0 is not success here") << R"({"code":0})" << false;
        QTest::newRow("text 200") << R"({"code":"200"})" << false;
        QTest::newRow("no code") << R"({"message":"ok"})" << false;
        QTest::newRow("wrapped list") << R"({"data":[200]})" << false;
    }
    void successTest() {
        QFETCH(QString, body);
        QFETCH(bool, success);
        ServerReply reply;
        reply.body = ordered_json::parse(body.toStdString());
        QCOMPARE(AuthRules::isSuccess(reply), success);
    }

    // The account column goes into the phone field on tab 0 and into the e-mail field on tab 1.
    // Each failing row breaks one rule and keeps the other fields good, so a wrong result points
    // at that rule.
    void registerEnabled_data() {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("confirmation");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("phone all good") << 0 << "13800000001"
                                        << "123456"
                                        << "secret1"
                                        << "secret1" << true;
        // The blanks around the address are deliberate: the button must accept the same untrimmed
        // input as isValidEmail.
        QTest::newRow("e-mail all good") << 1 << " a@example.com "
                                         << "123456"
                                         << "secret1"
                                         << "secret1" << true;
        QTest::newRow("bad phone") << 0 << "1380000000"
                                   << "123456"
                                   << "secret1"
                                   << "secret1" << false;
        QTest::newRow("e-mail text on the phone tab") << 0 << "a@example.com"
                                                      << "123456"
                                                      << "secret1"
                                                      << "secret1" << false;
        QTest::newRow("five-character code") << 0 << "13800000001"
                                             << "12345"
                                             << "secret1"
                                             << "secret1" << false;
        QTest::newRow("seven-character code") << 0 << "13800000001"
                                              << "1234567"
                                              << "secret1"
                                              << "secret1" << false;
        // For the button only the length of the code matters, so six letters are as good as six
        // digits.
        QTest::newRow("letters in the code count as characters") << 0 << "13800000001"
                                                                 << "abcdef"
                                                                 << "secret1"
                                                                 << "secret1" << true;
        QTest::newRow("five-character password") << 0 << "13800000001"
                                                 << "123456"
                                                 << "12345"
                                                 << "12345" << false;
        // The button checks the lower limit of six characters only. The same length is refused by
        // AccountForm::problem(), see the "long password" row of formProblemOrder_data.
        QTest::newRow("21-character password has no upper bound here")
            << 0 << "13800000001"
            << "123456" << QString(21, QLatin1Char('a')) << QString(21, QLatin1Char('a')) << true;
        QTest::newRow("confirmation differs") << 0 << "13800000001"
                                              << "123456"
                                              << "secret1"
                                              << "secret2" << false;
    }
    void registerEnabled() {
        QFETCH(int, tab);
        QFETCH(QString, account);
        QFETCH(QString, code);
        QFETCH(QString, password);
        QFETCH(QString, confirmation);
        QFETCH(bool, enabled);
        RegisterViewModel model;
        // The tab has to be set before the fields, because setActiveTabIndex empties them even
        // when the index stays the same. Set last, it would wipe the input and every row expecting
        // true would fail.
        model.setActiveTabIndex(tab);
        if (tab == 1)
            model.setEmail(account);
        else
            model.setPhone(account);
        model.setVerificationCode(code);
        model.setPassword(password);
        model.setConfirmation(confirmation);
        QCOMPARE(model.isRegisterEnabled(), enabled);
    }

    // A new model starts on the phone tab with no countdown, and its empty fields keep the button
    // disabled.
    void initialState() {
        RegisterViewModel model;
        QCOMPARE(model.tabIndex(), 0);
        QCOMPARE(model.countdown(), 0);
        QCOMPARE(model.serviceID(), QStringLiteral("18"));
        QVERIFY(!model.isRegisterEnabled());
    }

    // Choosing a tab clears both account fields, the code and both passwords, but the service ID
    // survives because it is not typed into one of these fields.
    void tabChangeEmptiesFieldsButKeepsServiceID() {
        RegisterViewModel model;
        QSignalSpy changed(&model, &RegisterViewModel::changed);
        model.setServiceID(QStringLiteral("21"));
        model.setPhone(QStringLiteral("13800000001"));
        model.setEmail(QStringLiteral("a@example.com"));
        model.setVerificationCode(QStringLiteral("123456"));
        model.setPassword(QStringLiteral("secret1"));
        model.setConfirmation(QStringLiteral("secret1"));
        model.setActiveTabIndex(0);  // also the active tab
        // Seven setters were called and only two notices came, so at least five of the calls are
        // silent. Code that listens to changed() cannot count on a notice for each field edit.
        QCOMPARE(changed.count(), 2);
        QVERIFY(model.phone().isEmpty());
        QVERIFY(model.email().isEmpty());
        QVERIFY(model.verificationCode().isEmpty());
        QVERIFY(model.password().isEmpty());
        QVERIFY(model.confirmation().isEmpty());
        QCOMPARE(model.serviceID(), QStringLiteral("21"));
    }

    // The first broken rule decides the toast, in the order account, code, password, match.
    void formProblemOrder_data() {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("confirmation");
        QTest::addColumn<QString>("problem");
        // Seven characters, inside the 6-20 range, so rows that use it fail only for the reason
        // they name.
        const QString ok = QStringLiteral("secret1");
        QTest::newRow("all fine") << 0 << "13812345678"
                                  << "123456" << ok << ok << QString();
        // All four rules are broken at once: seven digits, a two-character code, a one-character
        // password and a different confirmation. Only the account text may come back.
        QTest::newRow("bad phone first") << 0 << "1381234"
                                         << "12"
                                         << "x"
                                         << "y" << QStringLiteral("请输入正确的手机号");
        QTest::newRow("bad e-mail first") << 1 << "a@"
                                          << "12"
                                          << "x"
                                          << "y" << QStringLiteral("请输入正确的邮箱地址");
        QTest::newRow("short code") << 0 << "13812345678"
                                    << "12345"
                                    << "x"
                                    << "y" << QStringLiteral("验证码必须是6位数字");
        // The confirmation differs as well, so this row also shows that the length is tested
        // before the match.
        QTest::newRow("short password") << 0 << "13812345678"
                                        << "123456"
                                        << "12345"
                                        << "y" << QStringLiteral("密码长度必须在6-20位之间");
        // 21 characters is one above the limit. The two entries are equal, so the length is the
        // only thing wrong.
        QTest::newRow("long password")
            << 1 << "a@b.cn"
            << "123456" << QString(21, QLatin1Char('p')) << QString(21, QLatin1Char('p'))
            << QStringLiteral("密码长度必须在6-20位之间");
        QTest::newRow("mismatch last")
            << 0 << "13812345678"
            << "123456" << ok << "secret2" << QStringLiteral("两次输入的密码不一致");
    }
    void formProblemOrder() {
        QFETCH(int, tab);
        QFETCH(QString, account);
        QFETCH(QString, code);
        QFETCH(QString, password);
        QFETCH(QString, confirmation);
        QFETCH(QString, problem);
        AuthRules::AccountForm form;
        form.tab = tab;
        (tab == 1 ? form.email : form.phone) = account;
        form.verificationCode = code;
        form.password = password;
        form.confirmation = confirmation;
        // A good form gives an empty optional, which value_or turns into the empty text that the
        // "all fine" row expects.
        QCOMPARE(form.problem().value_or(QString()), problem);
        // The button has no upper bound on the password: a long one is refused only on press.
        QCOMPARE(form.isComplete(),
                 problem.isEmpty() || QByteArray(QTest::currentDataTag()) == "long password");
    }

    // Time moves only through ManualClock: starting at 3, an advance of 2000 ms leaves 1 and
    // another 1000 ms leaves 0, without real waiting.
    void countdownStopsAtZero() {
        ManualClock clock;
        CodeCountdown countdown;
        QSignalSpy changed(&countdown, &CodeCountdown::changed);
        countdown.start(3);
        QCOMPARE(countdown.remaining(), 3);
        clock.advance(2000);
        QCOMPARE(countdown.remaining(), 1);
        clock.advance(1000);
        QCOMPARE(countdown.remaining(), 0);
        QVERIFY(!countdown.isRunning());
        // The count is taken after the countdown has ended, so any later increase would mean that
        // it still ticks.
        const int notices = changed.count();
        clock.advance(5000);  // nothing ticks after zero
        QCOMPARE(changed.count(), notices);
        // A finished countdown can be started again, and without an argument it begins at
        // kSeconds.
        countdown.start();
        QCOMPARE(countdown.remaining(), CodeCountdown::kSeconds);
    }
};

// Q_OBJECT stands in a .cpp file here, so the generated .moc has to be included, and after the
// class, because its code needs the full definition.
LUMORA_TEST_GUILESS_MAIN(TestRegisterRules)
#include "tst_register_rules.moc"
