// Sign-in when the credential store does not answer (no session bus, as on a machine without a
// desktop session): the password cannot be kept, the failure is logged, and the login and the
// saved-account list go on as if it had been.
#include "login_test_support.h"
#include "src/init_step.h"
#include "src/navigator.h"
#include "src/provider/login_account_store.h"
#include "src/provider/login_view_model.h"
#include "test_main.h"
#include "utils/loading_overlay.h"
#include "utils/log_utils.h"
#include "utils/toast_utils.h"

#include <QApplication>
#include <QTest>

#include <nlohmann/json.hpp>

using nlohmann::ordered_json;

namespace {

const QString kPhoneLoginNoKeyring = QStringLiteral("13800000001");
const QString kPasswordLoginNoKeyring = QStringLiteral("secret123");
const QString kPasswordFailure = QStringLiteral("保存账号密码失败: ");

QStringList chatIdsLoginNoKeyring() {
    QStringList ids;
    const std::optional<ordered_json> list = LoginAccountStore::readAccountList();
    if (!list) return ids;
    for (const ordered_json& r : *list) ids << QString::fromStdString(r.value("chat_id", ""));
    return ids;
}

}  // namespace

class TestLoginNoKeyring : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        LogUtils::resetForTests();
        LogUtils::init();
        clearLoginState();
        ToastUtils::resetForTests();
    }
    void cleanup() {
        setNavigatorKey(nullptr);
        LoadingOverlay::dismiss();
        LogUtils::resetForTests();
    }

    // Both ways the password is kept (written when remembered, removed when not) fail here; the
    // record is saved all the same, and saving again (the next login) still works.
    void savedAccountSurvivesTheStoreFailing_data() {
        QTest::addColumn<QString>("password");
        QTest::newRow("password remembered") << kPasswordLoginNoKeyring;
        QTest::newRow("no password") << QString();
    }
    void savedAccountSurvivesTheStoreFailing() {
        QFETCH(QString, password);
        LoginAccountStore::NewLogin login{.account = kPhoneLoginNoKeyring,
                                          .accountType = QStringLiteral("phone"),
                                          .chatUserId = QStringLiteral("u1"),
                                          .faceUrl = std::nullopt,
                                          .customAccount = {},
                                          .password = password,
                                          .serviceId = QStringLiteral("18"),
                                          .username = QStringLiteral("一号")};
        QVERIFY(await(LoginAccountStore::saveLoginAccount(login)));
        QVERIFY(LogUtils::lastEntry().startsWith(kPasswordFailure));
        QVERIFY(!LogUtils::lastEntry().contains(kPasswordLoginNoKeyring));

        login.chatUserId = QStringLiteral("u2");
        QVERIFY(await(LoginAccountStore::saveLoginAccount(login)));
        QCOMPARE(chatIdsLoginNoKeyring(), (QStringList{"u2", "u1"}));
        QVERIFY(!preferencesText().contains(kPasswordLoginNoKeyring));
    }

    // The whole sign-in with "remember password" ticked reaches the home page.
    void passwordLoginSignsInWithoutTheStore() {
        LoginTestEnv env;
        QVERIFY(env.configured);
        QVERIFY(env.startChat());
        const CreatedAccount account =
            env.server->createAccount(kPhoneLoginNoKeyring, QStringLiteral("one@example.com"),
                                      kPasswordLoginNoKeyring, QStringLiteral("一号"));
        Navigator navigator;
        navigator.resize(1000, 700);
        setNavigatorKey(&navigator);
        navigator.push(new QWidget(), QStringLiteral("/login"));

        auto model = std::make_unique<LoginViewModel>(nullptr, env.core);
        model->setPhone(kPhoneLoginNoKeyring);
        model->setPassword(kPasswordLoginNoKeyring);
        model->setRememberPassword(true);
        QVERIFY(await(model->login()));

        QVERIFY(env.core->isLoginDone());
        QTRY_COMPARE(navigator.currentRouteName(), InitStep::kHomeRouteName);
        QVERIFY(!model->isLoading());
        QCOMPARE(chatIdsLoginNoKeyring(), QStringList{account.chatID});
        QCOMPARE(Preferences::instance().getString(Preferences::Key::kLastAccount),
                 kPhoneLoginNoKeyring);
        QVERIFY(!preferencesText().contains(kPasswordLoginNoKeyring));
    }
};

static int runTests(int argc, char** argv) {
    // No session bus: the keyring cannot be reached at all.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/lumora-test-bus");
    QApplication app(argc, argv);
    TestLoginNoKeyring test;
    return QTest::qExec(&test, argc, argv);
}
LUMORA_TEST_ENTRY(runTests)
#include "tst_login_no_keyring.moc"
