/*
 * Drives the privacy settings page with real clicks and checks its switches, device binding and
 * friend-request policy. One account is created and logged in for the whole run, and tests of the
 * page open it in a navigator built anew for each of them. The env file loaded last decides which
 * backend the app API calls reach: init() selects the test server, and tests that need scripted
 * replies load the fake server's file before opening the page. What a test saves on the test
 * server outlives it, so tests compare with the state they found or switch it back.
 */
#include "chat_client.h"
#include "config.h"
#include "data_services/core/core_services_impl.h"
#include "data_services/core/kim_uikit_core.h"
#include "data_services/kit_chat_client.h"
#include "data_services/service_locator.h"
#include "fake_http_server.h"
#include "security_test_support.h"
#include "src/privacy_settings.h"
#include "src/widgets/custom_operation_item.h"
#include "src/widgets/switch_button.h"
#include "src/widgets/tap_area.h"
#include "test_await.h"
#include "test_main.h"
#include "test_server.h"
#include "utils/aes_utils.h"
#include "utils/http_utils.h"
#include "utils/token_manager.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <qcoro/qcorotask.h>

#include <nlohmann/json.hpp>

using nlohmann::ordered_json;
using Response = FakeHttpServer::Response;

namespace {

// Shared by both ends of the fake server: it goes into fake.env for the app to encrypt with, and
// sentBodyPrivacySettings() decrypts with it. If the two differed, the helper could no longer read
// the requests.
const QByteArray kFakeKeyBase64PrivacySettings = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";

// Recovers the JSON the app sent from its {"text": encrypted} wrapper. A body without that
// wrapper, or one that does not decrypt, gives a null value. Callers read the result with value(),
// which throws on anything but an object, so use it only for requests the app encrypts.
ordered_json sentBodyPrivacySettings(const FakeHttpServer::Request& request) {
    // With exceptions switched off, a malformed body becomes a discarded value, which then fails
    // the is_object() test instead of throwing inside the server's handler.
    const ordered_json wrapper = ordered_json::parse(request.body.toStdString(), nullptr, false);
    if (!wrapper.is_object() || !wrapper.contains("text")) return {};
    const auto plain =
        AesUtils::decryptWithKey(QString::fromStdString(wrapper["text"].get<std::string>()),
                                 QByteArray::fromBase64(kFakeKeyBase64PrivacySettings));
    if (!plain) return {};
    return ordered_json::parse(plain->toStdString(), nullptr, false);
}

// Replies travel as plain JSON although the requests are encrypted. Only the content type and body
// are set, so a refusal has to be expressed by the "code" inside the body, not by the HTTP status.
Response jsonReplyPrivacySettings(const QByteArray& body) {
    Response response;
    response.headers = {{"Content-Type", "application/json"}};
    response.body = body;
    return response;
}

// Fills the listener argument of core->init() and overrides nothing, since no test here looks at
// SDK events.
class QuietSdkListener : public ChatSdkListener {};

}  // namespace

// The privacy page against the local server (settings, device binding, the friend-request policy
// in the chat profile) and, for reply shapes no sound server sends, a scripted one.
class TestPrivacySettings : public QObject {
    Q_OBJECT

    std::unique_ptr<TestServer> m_server;
    // Owned here, while setKitChatClient() is handed only the raw pointer. That registration has
    // to be cleared before the client is destroyed.
    std::unique_ptr<ChatClient> m_client;
    // A member rather than a local, because init() receives its address and the session lasts
    // until cleanupTestCase().
    QuietSdkListener m_listener;
    // Holds both env files and deletes them on destruction, so it has to live as long as tests
    // still call loadFile() on them.
    QTemporaryDir m_dir;
    QString m_serverEnv;
    QString m_fakeEnv;
    std::unique_ptr<FakeHttpServer> m_fake;
    std::unique_ptr<NavigatorHarness> m_harness;
    QString m_userID;

    // Returns once loading has ended, so callers can read the switches straight away. The
    // friend-request policy is waited for separately, where a test needs it.
    PrivacySettingsPage* openPage() {
        auto* page = new PrivacySettingsPage;
        m_harness->navigator->push(page);
        // QTRY_VERIFY leaves the enclosing function with a bare return, which does not compile in
        // one that returns a pointer; the lambda gives it a void function to leave. After a
        // timeout the failure is recorded, but the page is still returned.
        [&] { QTRY_VERIFY(!page->isLoading()); }();
        return page;
    }

    // Gives null when no row has this object name or the row has no switch. Most callers
    // dereference the result at once, so a renamed row has to be renamed here too.
    SwitchButton* switchOf(PrivacySettingsPage* page, const char* rowName) {
        auto* row = page->findChild<CustomOperationItem*>(QString::fromLatin1(rowName));
        return row ? row->switchButton() : nullptr;
    }

    // Asks the backend directly, so a test can tell what was stored from what the page merely
    // shows. The request goes to the server of the env file loaded last. A reply without a usable
    // is_open gives -1, which matches neither 0 nor 1.
    qint64 storedSetting(const QString& type) {
        ordered_json body = ordered_json::object();
        body["user_id"] = m_userID.toStdString();
        body["setting_type"] = type.toStdString();
        const ServerReply reply =
            await(appRequest(IMDemoConfig::appApiBase() + QStringLiteral("/api/v1"),
                             QStringLiteral("POST"), QStringLiteral("/chat/get-user-setting"),
                             {.data = std::move(body), .isEncrypt = true}));
        return PrivacySettingsPage::isOpenOf(reply.data()).value_or(-1);
    }

private Q_SLOTS:
    // Builds the session in order of dependency: servers first because their addresses go into the
    // env files, then the account and its token, then the chat client, and last the login through
    // the core. If a check fails here, Qt Test runs none of the test functions but still calls
    // cleanupTestCase().
    void initTestCase() {
        m_server = std::make_unique<TestServer>();
        m_serverEnv = m_dir.filePath(QStringLiteral("server.env"));
        QVERIFY(writeSecurityEnv(m_serverEnv, m_server->restBase(), m_server->caFile(),
                                 m_server->bodyKeyBase64()));
        QVERIFY(IMDemoConfig::loadFile(m_serverEnv));
        m_fake = std::make_unique<FakeHttpServer>();
        // Listening comes before baseUrl() is read for fake.env, so the file names an address that
        // is already being served.
        QVERIFY(m_fake->listen());
        m_fakeEnv = m_dir.filePath(QStringLiteral("fake.env"));
        QVERIFY(writeSecurityEnv(m_fakeEnv, m_fake->baseUrl(), {},
                                 QString::fromLatin1(kFakeKeyBase64PrivacySettings)));

        const CreatedAccount account = m_server->createAccount(
            QStringLiteral("13800000201"), {}, QStringLiteral("secret123"), QStringLiteral("隐私"));
        m_userID = account.chatID;
        const auto session = m_server->testApi().actAs(account.chatID);
        QVERIFY(session);
        // The token set here and the userSig used for login below come from the same session, so
        // the app API and the chat connection act for one account.
        TokenManager::instance().setToken(session->token);

        m_client = std::make_unique<ChatClient>();
        ChatClientConfig config;
        config.serviceUrl = m_server->chatUrl();
        config.caFile = m_server->caFile();
        config.requestTimeoutMs = 5000;
        m_client->setConfig(config);
        setKitChatClient(m_client.get());
        CoreServicesImpl* core = KIMUIKitCore::getInstance();
        QVERIFY(await(core->init(m_server->sdkAppID(), &m_listener, std::nullopt, std::nullopt)));
        QVERIFY(await(core->login(account.chatID, session->userSig)).ok());
        // A successful login does not yet mean the account's own profile has arrived, so the tests
        // start only when the core holds it.
        QTRY_VERIFY_WITH_TIMEOUT(core->selfInfo().has_value(), 10000);
    }
    // Takes things down in reverse: the page first, then the logout while client and server still
    // exist, then the registrations, and only then the objects they pointed to.
    void cleanupTestCase() {
        m_harness.reset();
        // The locator may not be set up if initTestCase() stopped early, and then there is no
        // session to log out of.
        if (isServiceLocatorSetUp()) await(KIMUIKitCore::getInstance()->logout());
        resetServiceLocator();
        setKitChatClient(nullptr);
        m_client.reset();
        m_fake.reset();
        m_server.reset();
    }
    // Runs before each test and each data row. Loading the server's env again undoes a switch to
    // the fake server made by the test before, and clearing the handler keeps an old script from
    // answering.
    void init() {
        QVERIFY(IMDemoConfig::loadFile(m_serverEnv));
        m_harness = std::make_unique<NavigatorHarness>();
        m_fake->setHandler({});
    }
    // Destroys the navigator before the next init() changes the configuration, so no page from
    // this test is around when that happens.
    void cleanup() { m_harness.reset(); }

    // The value may sit at the top or under one or two "data" wrappers; a third wrapper counts as
    // no value. A 2 comes back as 2, so isOpenOf() only extracts the number, and deciding what
    // counts as on is left to the switch.
    void isOpenNesting_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<qint64>("expected");  // -1: none
        QTest::newRow("flat") << QByteArray(R"({"is_open":1})") << qint64(1);
        QTest::newRow("one level down") << QByteArray(R"({"data":{"is_open":1}})") << qint64(1);
        QTest::newRow("two levels down")
            << QByteArray(R"({"data":{"data":{"is_open":0}}})") << qint64(0);
        QTest::newRow("three levels is too deep")
            << QByteArray(R"({"data":{"data":{"data":{"is_open":1}}}})") << qint64(-1);
        QTest::newRow("not an object") << QByteArray(R"("on")") << qint64(-1);
        QTest::newRow("other value") << QByteArray(R"({"is_open":2})") << qint64(2);
    }
    void isOpenNesting() {
        QFETCH(QByteArray, data);
        QFETCH(qint64, expected);
        // This parse does throw on bad input, so each row has to be valid JSON; the "not an
        // object" row is a quoted JSON string for that reason.
        const auto value = PrivacySettingsPage::isOpenOf(ordered_json::parse(data.toStdString()));
        QCOMPARE(value.value_or(-1), expected);
    }

    // Each row is a complete reply. The switch is on only when the code is 200 or 0 and is_open is
    // the number 1: a 2, the text "1", code 500 around a good value, and a body that is not JSON
    // all leave it off.
    void switchReadsOnlyValueOne_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("on");
        QTest::newRow("flat") << QByteArray(R"({"code":200,"data":{"is_open":1}})") << true;
        QTest::newRow("nested") << QByteArray(R"({"code":200,"data":{"data":{"is_open":1}}})")
                                << true;
        QTest::newRow("code 0") << QByteArray(R"({"code":0,"data":{"is_open":1}})") << true;
        QTest::newRow("value 2") << QByteArray(R"({"code":200,"data":{"is_open":2}})") << false;
        QTest::newRow("refused") << QByteArray(R"({"code":500,"data":{"is_open":1}})") << false;
        QTest::newRow("text value")
            << QByteArray(R"({"code":200,"data":{"is_open":"1"}})") << false;
        QTest::newRow("not json") << QByteArray("<html/>") << false;
    }
    void switchReadsOnlyValueOne() {
        QFETCH(QByteArray, reply);
        QFETCH(bool, on);
        QVERIFY(IMDemoConfig::loadFile(m_fakeEnv));
        // Only the QR search setting gets the reply under test; other requests get a plain 0. The
        // phone search switch checked below thus shows that one odd reply does not spill over to
        // another row.
        m_fake->setHandler([reply](const FakeHttpServer::Request& request) {
            const ordered_json body = sentBodyPrivacySettings(request);
            if (body.value("setting_type", std::string()) == "privacy.qr_code_search")
                return jsonReplyPrivacySettings(reply);
            return jsonReplyPrivacySettings(R"({"code":200,"data":{"is_open":0}})");
        });
        // Created before the page so that it also catches toasts raised while loading. None is
        // expected, even for the refused and unreadable replies.
        ToastRecorder toasts;
        PrivacySettingsPage* page = openPage();
        QCOMPARE(switchOf(page, "qrSearchRow")->isChecked(), on);
        QVERIFY(!switchOf(page, "phoneSearchRow")->isChecked());
        QVERIFY(toasts.texts.isEmpty());
    }

    // Every request loses its connection without a reply. openPage() passes only if isLoading()
    // still turns false, so this also covers a load that would otherwise hang. The loop takes its
    // rows from settings(), so a setting added there is checked without changing this test.
    void clientFailureLeavesSwitchOff() {
        QVERIFY(IMDemoConfig::loadFile(m_fakeEnv));
        Response closed;
        closed.mode = Response::Mode::CloseWithoutReply;
        m_fake->respondWith(closed);
        ToastRecorder toasts;
        PrivacySettingsPage* page = openPage();
        for (const auto& setting : PrivacySettingsPage::settings())
            QVERIFY(!switchOf(page, setting.objectName)->isChecked());
        QVERIFY(toasts.texts.isEmpty());
    }

    // findChildren() walks the object tree in child order, so this compares the order in which
    // rows were added, not their position on screen. Rows without a switch are filtered out by
    // isSwitch().
    void loadsAllSevenFromServerInOrder() {
        PrivacySettingsPage* page = openPage();
        QCOMPARE(page->userId(), m_userID);
        QStringList titles;
        for (auto* row : page->findChildren<CustomOperationItem*>()) {
            if (row->isSwitch()) titles << row->title();
        }
        QCOMPARE(titles,
                 (QStringList{"手机号搜索", "App 号搜索", "绑定当前登录设备", "通过二维码搜索",
                              "通过名片搜索", "仅允许验证码登录", "新消息提醒"}));
    }

    // Follows one switch through click, storage and a reopened page. Starting from off: the click
    // shows on at once, the server then stores 1, a new page shows on, and the last click brings
    // the stored value back to 0 for later tests.
    void switchIsSavedOnServer() {
        PrivacySettingsPage* page = openPage();
        SwitchButton* toggle = switchOf(page, "onlyCodeLoginRow");
        const bool before = toggle->isChecked();
        QSignalSpy finished(page, &PrivacySettingsPage::saveFinished);
        QTest::mouseClick(toggle, Qt::LeftButton);
        // Shown at once, before the server answered.
        QCOMPARE(toggle->isChecked(), !before);
        QTRY_COMPARE(finished.count(), 1);
        // The second argument of saveFinished tells whether the save succeeded.
        QCOMPARE(finished.first().at(1).toBool(), true);
        QCOMPARE(storedSetting(QStringLiteral("privacy.sms_code_only")), before ? 0 : 1);
        // A new opening reads it back.
        m_harness->navigator->pop();
        PrivacySettingsPage* again = openPage();
        QCOMPARE(switchOf(again, "onlyCodeLoginRow")->isChecked(), !before);
        QTest::mouseClick(switchOf(again, "onlyCodeLoginRow"), Qt::LeftButton);
        // No spy watches this page, so the backend itself is polled; each retry sends another
        // request until the restored value appears.
        QTRY_COMPARE(storedSetting(QStringLiteral("privacy.sms_code_only")), before ? 1 : 0);
    }

    // The switch moves before the server answers, so a refusal has to move it back. The test
    // checks the toast, the switch and the stored value, which must all agree that nothing
    // changed.
    void refusedSaveIsNotShownAsDone() {
        PrivacySettingsPage* page = openPage();
        SwitchButton* toggle = switchOf(page, "newMessageNotifyRow");
        const bool before = toggle->isChecked();
        // The failure is tied to the save path, so the storedSetting() read at the end, which uses
        // another path, is not affected by it.
        m_server->testApi().failNextRest(QStringLiteral("/api/v1/chat/save-user-setting"), 500,
                                         QStringLiteral("服务器错误"));
        ToastRecorder toasts;
        QSignalSpy finished(page, &PrivacySettingsPage::saveFinished);
        QTest::mouseClick(toggle, Qt::LeftButton);
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(toasts.last(), QStringLiteral("保存失败"));
        QCOMPARE(toggle->isChecked(), before);
        QCOMPARE(storedSetting(QStringLiteral("privacy.new_message_alert")), before ? 1 : 0);
    }

    // The operation follows the state the switch moves to, not the one it had: a page that loads
    // as off sends "bind", one that loads as on sends "unbind".
    void bindDeviceSendsOperation_data() {
        QTest::addColumn<bool>("startOn");
        QTest::addColumn<std::string>("operation");
        QTest::newRow("turning on binds") << false << std::string("bind");
        QTest::newRow("turning off unbinds") << true << std::string("unbind");
    }
    void bindDeviceSendsOperation() {
        QFETCH(bool, startOn);
        QFETCH(std::string, operation);
        // Only binding needs an identifier. Unbinding sends an empty device_code, so that row can
        // run on any machine.
        if (PrivacySettingsPage::deviceCode().isEmpty() && !startOn)
            QSKIP("this machine reports no device identifier");
        QVERIFY(IMDemoConfig::loadFile(m_fakeEnv));
        // Scripts the starting state: the binding setting loads as startOn asks, other settings
        // load as off, and any request that is not a read is accepted.
        m_fake->setHandler([startOn](const FakeHttpServer::Request& request) {
            if (request.target.endsWith("get-user-setting")) {
                const ordered_json body = sentBodyPrivacySettings(request);
                const bool bind =
                    body.value("setting_type", std::string()) == "privacy.bind_current_device";
                return jsonReplyPrivacySettings(bind && startOn
                                                    ? R"({"code":200,"data":{"is_open":1}})"
                                                    : R"({"code":200,"data":{"is_open":0}})");
            }
            return jsonReplyPrivacySettings(R"({"code":200,"message":"ok"})");
        });
        PrivacySettingsPage* page = openPage();
        SwitchButton* toggle = switchOf(page, "bindDeviceRow");
        QCOMPARE(toggle->isChecked(), startOn);
        // Loading has already produced requests, so the count is noted here and mid(before) later
        // keeps just those caused by the click.
        const qsizetype before = m_fake->requests().size();
        QSignalSpy finished(page, &PrivacySettingsPage::saveFinished);
        QTest::mouseClick(toggle, Qt::LeftButton);
        QTRY_COMPARE(finished.count(), 1);
        QVERIFY(finished.first().at(1).toBool());
        const QList<FakeHttpServer::Request> sent = m_fake->requests().mid(before);
        // One click makes exactly two requests, and their order is fixed: the setting is saved
        // first, the device operation follows. saveFinished comes only after both, or the second
        // would be missing here.
        QCOMPARE(sent.size(), 2);
        QVERIFY(sent.at(0).target.endsWith("/chat/save-user-setting"));
        QVERIFY(sent.at(1).target.endsWith("/chat/bind-current-device"));
        const ordered_json bind = sentBodyPrivacySettings(sent.at(1));
        QCOMPARE(bind.value("operation", std::string()), operation);
        QCOMPARE(bind.value("user_id", std::string()), m_userID.toStdString());
        if (operation == "unbind") {
            // The fallback "x" makes a missing field fail the comparison: unbinding has to send
            // device_code explicitly, as an empty string.
            QCOMPARE(bind.value("device_code", std::string("x")), std::string());
        } else {
            QCOMPARE(QString::fromStdString(bind.value("device_code", std::string())),
                     PrivacySettingsPage::deviceCode());
        }
        QCOMPARE(toggle->isChecked(), !startOn);
    }

    // The same switch against the test server, which has to accept the operation. The second click
    // undoes the first, so the binding is left as it was found; the spy's count runs on, hence 2.
    void bindDeviceAgainstServer() {
        if (PrivacySettingsPage::deviceCode().isEmpty())
            QSKIP("this machine reports no device identifier");
        PrivacySettingsPage* page = openPage();
        SwitchButton* toggle = switchOf(page, "bindDeviceRow");
        const bool before = toggle->isChecked();
        ToastRecorder toasts;
        QSignalSpy finished(page, &PrivacySettingsPage::saveFinished);
        QTest::mouseClick(toggle, Qt::LeftButton);
        QTRY_COMPARE(finished.count(), 1);
        // On failure the collected toasts are printed, as they show what the page told the user.
        QVERIFY2(finished.first().at(1).toBool(), qPrintable(toasts.texts.join(u',')));
        QCOMPARE(storedSetting(PrivacySettingsPage::kBindDeviceType), before ? 0 : 1);
        QTest::mouseClick(toggle, Qt::LeftButton);
        QTRY_COMPARE(finished.count(), 2);
        QVERIFY(finished.last().at(1).toBool());
    }

    // Changes the policy through the sheet and checks it in the label, in the chat profile and on
    // a reopened page. It leaves the account at policy 2.
    void friendPolicyThroughChatProfile() {
        auto* page = new PrivacySettingsPage;
        // The spy has to be attached before the push starts loading, which is why openPage() is
        // not used here.
        QSignalSpy loadedPolicy(page, &PrivacySettingsPage::allowTypeLoaded);
        m_harness->navigator->push(page);
        QTRY_COMPARE(loadedPolicy.count(), 1);
        QTRY_VERIFY(!page->isLoading());
        auto* text = page->findChild<QLabel*>(QStringLiteral("allowTypeText"));
        QCOMPARE(text->text(), PrivacySettingsPage::allowText(page->allowType()));

        QTest::mouseClick(page->findChild<TapArea*>(QStringLiteral("allowTypeTap")),
                          Qt::LeftButton);
        QWidget* sheet = page->findChild<QWidget*>(QStringLiteral("friendVerificationSheet"));
        QVERIFY(sheet && sheet->isVisible());
        QSignalSpy changed(page, &PrivacySettingsPage::allowTypeChangeFinished);
        QTest::mouseClick(sheet->findChild<QPushButton*>(QStringLiteral("allowOption2")),
                          Qt::LeftButton);
        QTRY_COMPARE(changed.count(), 1);
        QVERIFY(changed.first().first().toBool());
        QCOMPARE(text->text(), QStringLiteral("拒绝任何人加好友"));
        // After the choice the sheet may be hidden or already deleted, and either is accepted. It
        // is looked up again because the earlier pointer may no longer be valid.
        QVERIFY(!page->findChild<QWidget*>(QStringLiteral("friendVerificationSheet")) ||
                !page->findChild<QWidget*>(QStringLiteral("friendVerificationSheet"))->isVisible());
        const auto profiles = await(kitChatClient().getUsersInfo({m_userID}));
        QVERIFY(profiles.ok() && profiles.data && !profiles.data->isEmpty());
        QCOMPARE(profiles.data->first().allowType, std::optional<int>(2));

        // A new opening shows the stored policy.
        m_harness->navigator->pop();
        PrivacySettingsPage* again = openPage();
        // openPage() waits for isLoading() only, so the policy gets its own wait.
        QTRY_COMPARE(again->allowType(), 2);
        QCOMPARE(again->findChild<QLabel*>(QStringLiteral("allowTypeText"))->text(),
                 QStringLiteral("拒绝任何人加好友"));
    }

    // Qt Test runs functions in the order of declaration, so in a full run the policy is 2 here
    // and option 0 asks for a real change. The label is compared with the text found at the start,
    // not with a fixed one.
    void refusedPolicyChangeKeepsText() {
        PrivacySettingsPage* page = openPage();
        QTRY_VERIFY(page->findChild<QLabel*>(QStringLiteral("allowTypeText")));
        const QString before = page->findChild<QLabel*>(QStringLiteral("allowTypeText"))->text();
        // The policy is saved through the chat connection, so the failure is armed on the chat
        // method, not on a REST path. The toast checked below is the page's own text, not the
        // "refused" sent here.
        m_server->testApi().failNextChat(QStringLiteral("client.setSelfInfo"), 6017,
                                         QStringLiteral("refused"));
        ToastRecorder toasts;
        QTest::mouseClick(page->findChild<TapArea*>(QStringLiteral("allowTypeTap")),
                          Qt::LeftButton);
        QSignalSpy changed(page, &PrivacySettingsPage::allowTypeChangeFinished);
        QWidget* sheet = page->findChild<QWidget*>(QStringLiteral("friendVerificationSheet"));
        QTest::mouseClick(sheet->findChild<QPushButton*>(QStringLiteral("allowOption0")),
                          Qt::LeftButton);
        QTRY_COMPARE(changed.count(), 1);
        QVERIFY(!changed.first().first().toBool());
        QCOMPARE(toasts.last(), QStringLiteral("设置失败"));
        QCOMPARE(page->findChild<QLabel*>(QStringLiteral("allowTypeText"))->text(), before);
    }

    // Waits until the sheet is gone from the page altogether, not merely hidden, and only then
    // checks that no change was reported.
    void cancelOnlyClosesSheet() {
        PrivacySettingsPage* page = openPage();
        QTest::mouseClick(page->findChild<TapArea*>(QStringLiteral("allowTypeTap")),
                          Qt::LeftButton);
        QWidget* sheet = page->findChild<QWidget*>(QStringLiteral("friendVerificationSheet"));
        QSignalSpy changed(page, &PrivacySettingsPage::allowTypeChangeFinished);
        QTest::mouseClick(sheet->findChild<QPushButton*>(QStringLiteral("sheetCancel")),
                          Qt::LeftButton);
        QTRY_VERIFY(!page->findChild<QWidget*>(QStringLiteral("friendVerificationSheet")));
        QCOMPARE(changed.count(), 0);
    }
};

// Q_OBJECT in a .cpp file needs the generated .moc included in that same file, after the class.
LUMORA_TEST_MAIN(TestPrivacySettings)
#include "tst_privacy_settings.moc"
