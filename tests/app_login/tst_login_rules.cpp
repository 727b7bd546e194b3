/*
 * Checks the login's input rules, the choice of failure text, the view model's local validation
 * and the stored login records. Much of it is table-driven: a function ending in _data fills rows,
 * and its namesake runs once per row with init and cleanup around it. The store tests write
 * through LoginAccountStore, or put raw JSON straight into Preferences, and then read back both
 * the preferences and the credential store. These two and the toast state are shared by the whole
 * process, so init has to clear them before each run. Time comes from a manual clock, which makes
 * login times and the resulting order exact.
 */
#include "login_test_support.h"
#include "src/provider/login_account_store.h"
#include "src/provider/login_view_model.h"
#include "test_main.h"
#include "utils/auth_rules.h"
#include "utils/loading_overlay.h"
#include "utils/toast_utils.h"

#include <QSignalSpy>
#include <QTest>

#include <nlohmann/json.hpp>

using nlohmann::ordered_json;

namespace {

// Turns a list that is absent or cannot be read into an empty array, so a test that compares ids
// fails with a readable difference instead of dereferencing an empty optional.
ordered_json accountList() {
    const std::optional<ordered_json> list = LoginAccountStore::readAccountList();
    return list ? *list : ordered_json::array();
}

// Builds a login whose chat id and phone number matter and whose other fields are fixed. An empty
// password stands for a login that is not to be remembered, and an empty customAccount leaves the
// record under its chat id. The designated initialisers have to keep the order in which NewLogin
// declares its members.
LoginAccountStore::NewLogin newLogin(const QString& chatId, const QString& account,
                                     const QString& password = {},
                                     const QString& customAccount = {}) {
    return {.account = account,
            .accountType = QStringLiteral("phone"),
            .chatUserId = chatId,
            .faceUrl = std::nullopt,
            .customAccount = customAccount,
            .password = password,
            .serviceId = QStringLiteral("18"),
            .username = QStringLiteral("name-") + chatId};
}

// Reduces a list to its ids in stored order, so one comparison covers content, order and
// duplicates. A record without chat_id yields an empty string, while an element that is not an
// object makes value() throw, so callers expect a list of records.
QStringList chatIds(const ordered_json& list) {
    QStringList ids;
    for (const ordered_json& r : list) ids << QString::fromStdString(r.value("chat_id", ""));
    return ids;
}

}  // namespace

// The login's input rules, its texts, and the remembered-login and saved-account records,
// without a server: validation never sends a request, so nothing here needs the network.
class TestLoginRules : public QObject {
    Q_OBJECT

    std::unique_ptr<ManualClock> m_clock;

private Q_SLOTS:
    // Runs before every test function and every data row. Stored state goes first, so no row sees
    // what the one before it saved.
    void init() {
        clearLoginState();
        ToastUtils::resetForTests();
        m_clock = std::make_unique<ManualClock>();
    }
    // Destroys the clock before the next init builds another. Without this, the assignment in init
    // would construct the new clock while the old one was still alive.
    void cleanup() { m_clock.reset(); }

    // Blanks and dashes are ignored, so "138 0000 0001" counts as the eleven digits 13800000001.
    // The rows accept 3 and 9 as second digit and refuse 1 and 2. A country code is not stripped:
    // "+8613800000001" has thirteen digits and fails.
    void phoneCheck_data() {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<bool>("valid");
        QTest::newRow("plain") << "13800000001" << true;
        QTest::newRow("blanks between groups") << "138 0000 0001" << true;
        QTest::newRow("dashes") << "138-0000-0001" << true;
        QTest::newRow("second digit 9") << "19912345678" << true;
        QTest::newRow("second digit 2") << "12800000001" << false;
        QTest::newRow("second digit 1") << "11800000001" << false;
        QTest::newRow("ten digits") << "1380000000" << false;
        QTest::newRow("twelve digits") << "138000000011" << false;
        QTest::newRow("not starting with 1") << "23800000001" << false;
        QTest::newRow("country code glued on") << "+8613800000001" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("letters only") << "phone" << false;
    }
    void phoneCheck() {
        QFETCH(QString, phone);
        QFETCH(bool, valid);
        QCOMPARE(AuthRules::isValidPhone(phone), valid);
    }

    // Blanks around the address are tolerated but one inside it is not, so the check trims and
    // does not remove blanks throughout. The last part needs at least two letters: "example.c"
    // fails where "example.com" passes.
    void emailCheck_data() {
        QTest::addColumn<QString>("email");
        QTest::addColumn<bool>("valid");
        QTest::newRow("plain") << "one@example.com" << true;
        QTest::newRow("surrounding blanks") << "  one@example.com " << true;
        QTest::newRow("plus and dots") << "a.b+c_d%e-f@mail.example.org" << true;
        QTest::newRow("no at") << "one.example.com" << false;
        QTest::newRow("no top-level domain") << "one@example" << false;
        QTest::newRow("one-letter top level") << "one@example.c" << false;
        QTest::newRow("blank inside") << "o ne@example.com" << false;
        QTest::newRow("two ats") << "one@two@example.com" << false;
        QTest::newRow("empty") << "" << false;
    }
    void emailCheck() {
        QFETCH(QString, email);
        QFETCH(bool, valid);
        QCOMPARE(AuthRules::isValidEmail(email), valid);
    }

    // The order is fixed: data.message, message, errorMessage, then the screen's own text; only
    // non-empty texts count, whatever else the reply holds.
    void failureText_data() {
        // The body is raw JSON text which the test parses, so a row can hold shapes that no typed
        // reply could express.
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("withErrorMessage");
        QTest::addColumn<QString>("expected");
        QTest::newRow("data.message first")
            << R"({"code":400,"message":"m","errorMessage":"e","data":{"message":"d"}})" << true
            << "d";
        QTest::newRow("message second")
            << R"({"code":400,"message":"m","errorMessage":"e"})" << true << "m";
        QTest::newRow("errorMessage third") << R"({"code":400,"errorMessage":"e"})" << true << "e";
        // The same body as in the row above, with only the flag changed. It shows that
        // errorMessage is consulted on request and that the screen's text is used otherwise.
        QTest::newRow("errorMessage skipped when not asked")
            << R"({"code":400,"errorMessage":"e"})" << false << "登录失败";
        // Both texts are present but empty and there is no errorMessage, so the search runs
        // through to the fallback.
        QTest::newRow("empty texts do not count")
            << R"({"code":400,"message":"","data":{"message":""}})" << true << "登录失败";
        // A number, an array and an object stand where strings belong. Each must be passed over
        // without a JSON type exception, since a reply's shape is up to the server.
        QTest::newRow("wrong types do not count")
            << R"({"code":400,"message":5,"errorMessage":["x"],"data":{"message":{"a":1}}})" << true
            << "登录失败";
        // Looking for message inside data must cope with data being a string. The search then goes
        // on to the top-level message, "m".
        QTest::newRow("data not an object")
            << R"({"code":400,"message":"m","data":"text"})" << true << "m";
        QTest::newRow("empty body") << R"({})" << true << "登录失败";
    }
    void failureText() {
        QFETCH(QString, body);
        QFETCH(bool, withErrorMessage);
        QFETCH(QString, expected);
        // Only the body is filled in; the choice of text is tested here without any request having
        // been made.
        ServerReply reply;
        reply.body = ordered_json::parse(body.toStdString());
        QCOMPARE(AuthRules::failureText(reply, QStringLiteral("登录失败"), withErrorMessage),
                 expected);
    }

    // Tab 0 takes a phone number and tab 1 an e-mail address. With codeLogin off the password
    // decides, with it on the code does; the account must be valid in both modes.
    void loginEnabled_data() {
        QTest::addColumn<int>("tab");
        QTest::addColumn<bool>("codeLogin");
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("phone, 6-char password") << 0 << false << "13800000001"
                                                << "123456"
                                                << "" << true;
        QTest::newRow("phone, 5-char password") << 0 << false << "13800000001"
                                                << "12345"
                                                << "" << false;
        // "12345 " is five digits and a blank, six characters in all, and enables the button. The
        // password is therefore measured as typed, because a blank may be part of it.
        QTest::newRow("blanks count as characters") << 0 << false << "13800000001"
                                                    << "12345 "
                                                    << "" << true;
        QTest::newRow("bad phone") << 0 << false << "1380000000"
                                   << "123456"
                                   << "" << false;
        QTest::newRow("e-mail, 6-char password") << 1 << false << "one@example.com"
                                                 << "abcdef"
                                                 << "" << true;
        QTest::newRow("bad e-mail") << 1 << false << "one@example"
                                    << "abcdef"
                                    << "" << false;
        QTest::newRow("code of 6") << 0 << true << "13800000001"
                                   << ""
                                   << "123456" << true;
        QTest::newRow("code of 5") << 0 << true << "13800000001"
                                   << ""
                                   << "12345" << false;
        // Together with the row of five this fixes the code's length at exactly six, where the
        // password has only a lower limit.
        QTest::newRow("code of 7") << 0 << true << "13800000001"
                                   << ""
                                   << "1234567" << false;
        // The empty password would disable the button in password mode, so an enabled result
        // proves that the code alone was looked at. It also covers code login on the e-mail tab.
        QTest::newRow("code login ignores the password") << 1 << true << "one@example.com"
                                                         << ""
                                                         << "654321" << true;
    }
    void loginEnabled() {
        QFETCH(int, tab);
        QFETCH(bool, codeLogin);
        QFETCH(QString, account);
        QFETCH(QString, password);
        QFETCH(QString, code);
        QFETCH(bool, enabled);
        LoginViewModel model;
        // The tab has to be set before the rest: switching it clears the password, the code, the
        // code-login mode and the other tab's account, so a later switch would wipe the row's
        // values.
        model.setActiveTabIndex(tab);
        model.setVerificationCodeLogin(codeLogin);
        if (tab == 1) {
            model.setEmail(account);
        } else {
            model.setPhone(account);
        }
        model.setPassword(password);
        model.setVerificationCode(code);
        QCOMPARE(model.isLoginEnabled(), enabled);
    }

    // Both accounts are filled in while the phone tab is active, so the switch has something to
    // drop and something to keep. The phone number goes, the e-mail address of the tab now opened
    // stays, and password, code and code mode are reset.
    void switchingTabClearsOtherAccountAndSecrets() {
        LoginViewModel model;
        QSignalSpy changed(&model, &LoginViewModel::changed);
        model.setPhone(QStringLiteral("13800000001"));
        model.setEmail(QStringLiteral("one@example.com"));
        model.setPassword(QStringLiteral("secret123"));
        model.setVerificationCode(QStringLiteral("123456"));
        model.setVerificationCodeLogin(true);
        model.setActiveTabIndex(1);
        QCOMPARE(model.phone(), QString());
        QCOMPARE(model.email(), QStringLiteral("one@example.com"));
        QCOMPARE(model.password(), QString());
        QCOMPARE(model.verificationCode(), QString());
        QVERIFY(!model.isVerificationCodeLogin());
        QCOMPARE(model.accountType(), QStringLiteral("email"));
        // A lower bound on purpose: it asks that changes are announced without fixing how many
        // signals the setters and the switch send between them.
        QVERIFY(changed.count() >= 2);
    }

    // Validation stops at the first failure with its own text and sends nothing.
    void validationTexts_data() {
        // Rows that test the account carry a usable password, and rows that test the password or
        // code carry a valid phone number, so each toast can have just one cause.
        QTest::addColumn<int>("tab");
        QTest::addColumn<bool>("codeLogin");
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("toast");
        // Two blanks count as no number at all, so the text asks for a number instead of calling
        // it malformed.
        QTest::newRow("no phone") << 0 << false << "  "
                                  << "secret"
                                  << ""
                                  << "请输入手机号";
        QTest::newRow("no e-mail") << 1 << false << ""
                                   << "secret"
                                   << ""
                                   << "请输入邮箱地址";
        QTest::newRow("bad phone") << 0 << false << "12345"
                                   << "secret"
                                   << ""
                                   << "请输入正确的手机号";
        QTest::newRow("bad e-mail") << 1 << false << "x@y"
                                    << "secret"
                                    << ""
                                    << "请输入正确的邮箱地址";
        QTest::newRow("short code") << 0 << true << "13800000001"
                                    << ""
                                    << "12345"
                                    << "验证码必须是6位数字";
        // The text is seven characters as typed and five once trimmed. Neither is six, so padding
        // cannot turn a short code into an acceptable one.
        QTest::newRow("code padded with blanks") << 0 << true << "13800000001"
                                                 << ""
                                                 << " 12345 "
                                                 << "验证码必须是6位数字";
        // A password made of blanks alone counts as missing here. This is a separate rule from the
        // button's, which counts blanks as characters.
        QTest::newRow("blank password") << 0 << false << "13800000001"
                                        << "   "
                                        << ""
                                        << "请输入密码";
    }
    void validationTexts() {
        QFETCH(int, tab);
        QFETCH(bool, codeLogin);
        QFETCH(QString, account);
        QFETCH(QString, password);
        QFETCH(QString, code);
        QFETCH(QString, toast);
        LoginViewModel model;
        // Tab first, then mode, then the values, because a tab switch resets what was entered
        // before it.
        model.setActiveTabIndex(tab);
        model.setVerificationCodeLogin(codeLogin);
        (tab == 1) ? model.setEmail(account) : model.setPhone(account);
        model.setPassword(password);
        model.setVerificationCode(code);
        // login() is called directly, without asking isLoginEnabled(), so it has to validate for
        // itself. The last two checks make sure that a refusal leaves neither the loading flag nor
        // the overlay behind.
        QCOMPARE(await(model.login()), false);
        QCOMPARE(ToastUtils::lastShownText(), toast);
        QVERIFY(!model.isLoading());
        QVERIFY(!LoadingOverlay::isShowing());
    }

    // Sending a code needs an account but neither password nor code. As in login, a blank account
    // gets the text for a missing one and "a@b" the text for a malformed one.
    void sendCodeValidation_data() {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("toast");
        QTest::newRow("no phone") << 0 << ""
                                  << "请输入手机号";
        QTest::newRow("bad phone") << 0 << "1380000"
                                   << "请输入正确的手机号";
        QTest::newRow("no e-mail") << 1 << " "
                                   << "请输入邮箱地址";
        QTest::newRow("bad e-mail") << 1 << "a@b"
                                    << "请输入正确的邮箱地址";
    }
    void sendCodeValidation() {
        QFETCH(int, tab);
        QFETCH(QString, account);
        QFETCH(QString, toast);
        LoginViewModel model;
        model.setActiveTabIndex(tab);
        (tab == 1) ? model.setEmail(account) : model.setPhone(account);
        await(model.sendCode());
        QCOMPARE(ToastUtils::lastShownText(), toast);
        // A request refused locally must not start the wait, or the user would have to sit through
        // it before correcting the account.
        QCOMPARE(model.countdown(), 0);
    }

    void untickingRememberForgetsAtOnce() {
        Preferences& prefs = Preferences::instance();
        // Stores a complete remembered login first, so there is something to forget in both the
        // preferences and the credential store.
        QVERIFY(await(LoginAccountStore::saveRemembered(
            QStringLiteral("phone"), QStringLiteral("13800000001"), QStringLiteral("secret123"))));
        QCOMPARE(storedSecret(LoginAccountStore::kSavedPasswordSecret),
                 QStringLiteral("secret123"));
        QVERIFY(!preferencesText().contains(QStringLiteral("secret123")));

        LoginViewModel model;
        // Ticking first makes the next call a real change from true to false, whatever the model
        // started with.
        model.setRememberPassword(true);
        model.setRememberPassword(false);
        // The plain keys go before any login and before the keyring has answered.
        QVERIFY(!prefs.contains(Preferences::Key::kRememberPassword));
        QVERIFY(!prefs.contains(Preferences::Key::kSavedAccountType));
        QVERIFY(!prefs.contains(Preferences::Key::kSavedAccount));
        // Deleting the secret finishes later than the setter returns, so this check polls while
        // the ones on the plain keys do not.
        QTRY_VERIFY(!storedSecret(LoginAccountStore::kSavedPasswordSecret).has_value());
        QVERIFY(!await(LoginAccountStore::loadRemembered()).has_value());
    }

    // One row has all three parts and each other row takes away exactly one, so every part is
    // shown to be necessary by itself.
    void rememberedNeedsFlagAccountAndPassword_data() {
        QTest::addColumn<bool>("flag");
        QTest::addColumn<bool>("account");
        QTest::addColumn<bool>("password");
        QTest::addColumn<bool>("restored");
        QTest::newRow("all three") << true << true << true << true;
        QTest::newRow("flag off") << false << true << true << false;
        QTest::newRow("no account") << true << false << true << false;
        QTest::newRow("no password") << true << true << false << false;
    }
    void rememberedNeedsFlagAccountAndPassword() {
        QFETCH(bool, flag);
        QFETCH(bool, account);
        QFETCH(bool, password);
        QFETCH(bool, restored);
        Preferences& prefs = Preferences::instance();
        // In the "flag off" row the key exists with the value false, so the store has to read the
        // flag and not merely look for the key.
        prefs.setBool(Preferences::Key::kRememberPassword, flag);
        prefs.setString(Preferences::Key::kSavedAccountType, QStringLiteral("email"));
        if (account) prefs.setString(Preferences::Key::kSavedAccount, QStringLiteral("a@b.cn"));
        if (password) {
            // The password is written directly to the credential store, since saveRemembered would
            // store all the parts together and could not produce the incomplete rows.
            QVERIFY(await(SecureStorage().write(LoginAccountStore::kSavedPasswordSecret,
                                                QStringLiteral("pw123456")))
                        .ok);
        }
        const auto remembered = await(LoginAccountStore::loadRemembered());
        QCOMPARE(remembered.has_value(), restored);
        if (restored) {
            QCOMPARE(remembered->account, QStringLiteral("a@b.cn"));
            QCOMPARE(remembered->password, QStringLiteral("pw123456"));
        }
    }

    // With the clock at t, u1 is saved at t, u2 at t+1000 and u1 again at t+2000. The second save
    // of u1 must replace its record and move it to the front: the result is u1, u2 and not three
    // entries.
    void savedAccountsNewestFirstOneRecordPerKey() {
        QVERIFY(await(LoginAccountStore::saveLoginAccount(newLogin("u1", "13800000001"))));
        m_clock->advance(1000);
        QVERIFY(await(LoginAccountStore::saveLoginAccount(newLogin("u2", "13800000002"))));
        m_clock->advance(1000);
        QVERIFY(await(LoginAccountStore::saveLoginAccount(newLogin("u1", "13800000001"))));
        const ordered_json list = accountList();
        QCOMPARE(chatIds(list), (QStringList{"u1", "u2"}));
        // The current mark moves with the latest login: the newest record holds true and u2, which
        // held it in between, is set back to false.
        QVERIFY(list[0]["is_current"] == ordered_json(true));
        QVERIFY(list[1]["is_current"] == ordered_json(false));
        QCOMPARE(list[0]["last_login_time"].get<qint64>(), m_clock->nowMs());
        // Members and their order as the other readers expect them.
        QStringList keys;
        // ordered_json iterates in the order of insertion, so this loop sees the members as they
        // were stored. The default json type would sort them by name and hide a change of order.
        for (auto it = list[0].begin(); it != list[0].end(); ++it)
            keys << QString::fromStdString(it.key());
        QCOMPARE(keys, (QStringList{"chat_id", "username", "account_type", "account", "service_id",
                                    "password", "is_current", "last_login_time", "faceUrl"}));
        // A missing picture is stored as an explicit null, so the member stays present for
        // readers.
        QVERIFY(list[0]["faceUrl"].is_null());
    }

    // The same chat user signs in twice, the second time with a custom account. The record is then
    // keyed by "custom1", which also appears as its chat_id, and the one under "u1" must vanish or
    // the user would be listed twice.
    void customAccountTakesOverChatIdRecord() {
        QVERIFY(
            await(LoginAccountStore::saveLoginAccount(newLogin("u1", "13800000001", "pw1111"))));
        QCOMPARE(storedSecret(LoginAccountStore::accountPasswordSecret("u1")),
                 QStringLiteral("pw1111"));
        m_clock->advance(1000);
        QVERIFY(await(LoginAccountStore::saveLoginAccount(
            newLogin("u1", "13800000001", "pw2222", QStringLiteral("custom1")))));
        const ordered_json list = accountList();
        QCOMPARE(chatIds(list), QStringList{"custom1"});
        QCOMPARE(storedSecret(LoginAccountStore::accountPasswordSecret("custom1")),
                 QStringLiteral("pw2222"));
        // The record it replaced takes its password along.
        QVERIFY(!storedSecret(LoginAccountStore::accountPasswordSecret("u1")).has_value());
    }

    void passwordsOnlyInCredentialStore() {
        QVERIFY(await(
            LoginAccountStore::saveLoginAccount(newLogin("u1", "13800000001", "topsecret9"))));
        const ordered_json list = accountList();
        // The member is kept for the record's layout but stays empty; the real password is found
        // through accountPassword() under the record's id.
        QVERIFY(list[0]["password"] == ordered_json(""));
        QVERIFY(!preferencesText().contains(QStringLiteral("topsecret9")));
        QCOMPARE(await(LoginAccountStore::accountPassword("u1")), QStringLiteral("topsecret9"));
        // Saved again without a remembered password: the stored one goes.
        QVERIFY(await(LoginAccountStore::saveLoginAccount(newLogin("u1", "13800000001"))));
        QVERIFY(!storedSecret(LoginAccountStore::accountPasswordSecret("u1")).has_value());
        QCOMPARE(await(LoginAccountStore::accountPassword("u1")), QString());
    }

    // The stored list is out of order: time 5, time 50, then a record with no time. Saving u9 must
    // put u9 first and sort the rest newest first, giving 50, 5 and the untimed one last.
    void lostOrderIsRestoredByNextLogin() {
        Preferences::instance().setString(
            Preferences::Key::kLoginAccounts,
            QStringLiteral(R"([{"chat_id":"old","last_login_time":5},)"
                           R"({"chat_id":"newer","last_login_time":50,"is_current":true},)"
                           R"({"chat_id":"untimed"}])"));
        QVERIFY(await(LoginAccountStore::saveLoginAccount(newLogin("u9", "13800000009"))));
        const ordered_json list = accountList();
        QCOMPARE(chatIds(list), (QStringList{"u9", "newer", "old", "untimed"}));
        // Starts at 1 because the new login at 0 is the current one. "newer" was marked true
        // before, and "old" and "untimed" had no mark at all; after the save all three must hold
        // an explicit false.
        for (size_t i = 1; i < list.size(); ++i)
            QVERIFY(list[i]["is_current"] == ordered_json(false));
    }

    // A list that cannot be used must not block a login from being recorded. Text that is not
    // JSON, or is no array, is replaced as a whole; from an array the valid records are kept and
    // the other elements dropped.
    void unreadableListIsReplaced_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("not JSON") << "{{nope" << QStringList{"u1"};
        QTest::newRow("an object") << R"({"chat_id":"x"})" << QStringList{"u1"};
        QTest::newRow("elements that are no records")
            << R"([1,"two",{"chat_id":"kept","last_login_time":1}])" << QStringList{"u1", "kept"};
    }
    void unreadableListIsReplaced() {
        QFETCH(QString, stored);
        QFETCH(QStringList, expected);
        Preferences::instance().setString(Preferences::Key::kLoginAccounts, stored);
        QVERIFY(await(LoginAccountStore::saveLoginAccount(newLogin("u1", "13800000001"))));
        QCOMPARE(chatIds(accountList()), expected);
    }

    // The list is written raw because saving through the store keeps one record per key and would
    // never produce the second "a". Removing must take both, or the account would still be listed
    // after its password was gone.
    void removeTakesEveryDuplicateAndItsPassword() {
        Preferences::instance().setString(
            Preferences::Key::kLoginAccounts,
            QStringLiteral(
                R"([{"chat_id":"a"},{"chat_id":"b"},{"chat_id":"a","username":"dup"}])"));
        QVERIFY(await(SecureStorage().write(LoginAccountStore::accountPasswordSecret("a"),
                                            QStringLiteral("pw")))
                    .ok);
        QVERIFY(await(LoginAccountStore::removeAccount(QStringLiteral("a"))));
        QCOMPARE(chatIds(accountList()), QStringList{"b"});
        QVERIFY(!storedSecret(LoginAccountStore::accountPasswordSecret("a")).has_value());
    }

    // Removing is stricter than saving: where a save replaces or repairs a damaged list, a removal
    // reports false and changes nothing.
    void removeLeavesUnreadableListAlone_data() {
        QTest::addColumn<QString>("stored");
        // A null QString stands for a key that was never set, which is different from a key
        // holding an empty text.
        QTest::newRow("absent") << QString();
        QTest::newRow("not JSON") << "[oops";
        QTest::newRow("not a list") << R"({"chat_id":"a"})";
        // A single element that is no record is enough to refuse, although "a" itself is in the
        // list.
        QTest::newRow("element not a record") << R"([{"chat_id":"a"},7])";
    }
    void removeLeavesUnreadableListAlone() {
        QFETCH(QString, stored);
        if (!stored.isNull())
            Preferences::instance().setString(Preferences::Key::kLoginAccounts, stored);
        QVERIFY(!await(LoginAccountStore::removeAccount(QStringLiteral("a"))));
        // Compares the raw text, so even a rewrite with the same meaning would fail. For the
        // absent row the key must still be missing afterwards.
        QCOMPARE(Preferences::instance().getString(Preferences::Key::kLoginAccounts),
                 stored.isNull() ? std::optional<QString>() : std::optional<QString>(stored));
    }

    // Unlike the remembered login, the last account is read and written without waiting, as it
    // involves no secret. Nothing is returned until an account has been saved; then its type and
    // service id come back with it.
    void lastAccountNeedsAnAccount() {
        QVERIFY(!LoginAccountStore::loadLastAccount().has_value());
        LoginAccountStore::saveLastAccount(QStringLiteral("a@b.cn"), QStringLiteral("email"),
                                           QStringLiteral("21"));
        const auto last = LoginAccountStore::loadLastAccount();
        QVERIFY(last.has_value());
        QCOMPARE(last->accountType, QStringLiteral("email"));
        QCOMPARE(last->serviceId, QStringLiteral("21"));
    }
};

// The class has Q_OBJECT inside a .cpp file, so the .moc include below must stay: it supplies the
// meta-object through which Qt Test finds the slots.
LUMORA_TEST_MAIN(TestLoginRules)
#include "tst_login_rules.moc"
