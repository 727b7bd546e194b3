/*
 * Drives the saved-accounts page in a real window with mouse clicks and checks the result in the
 * stored account list, the session token, the chat core and the navigator. One server environment
 * with two accounts lasts for the whole class, while the local login state is cleared before each
 * test. A test first fills the stored list, either by writing JSON into the preferences or by real
 * sign-ins, and only then calls openPage, which builds a new navigator with the page on top.
 * Cleanup then takes the window down and logs the chat core out, so the next test starts signed
 * out.
 */
#include "login_test_support.h"
#include "src/init_step.h"
#include "src/navigator.h"
#include "src/provider/login_account_store.h"
#include "src/provider/login_view_model.h"
#include "src/switch_account.h"
#include "test_main.h"
#include "test_screenshot.h"
#include "utils/loading_overlay.h"
#include "utils/toast_utils.h"
#include "view/login.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <nlohmann/json.hpp>

using nlohmann::ordered_json;

namespace {

const QString kPhoneA = QStringLiteral("13800000001");
const QString kPhoneB = QStringLiteral("13900000002");
const QString kPasswordSwitchAccount = QStringLiteral("secret123");

// findChildren follows the object tree, not the screen, so the rows are sorted by y to compare
// them in the order a user reads them. y is relative to the parent, which makes the order
// meaningful for rows under one parent.
QList<QWidget*> rows(QWidget* page) {
    QList<QWidget*> found;
    for (QWidget* w : page->findChildren<QWidget*>(QStringLiteral("accountRow"))) {
        if (w->isVisibleTo(page)) found << w;
    }
    std::sort(found.begin(), found.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
    return found;
}

// A missing label gives an empty string, so the comparison in the test fails with both texts
// printed instead of a null pointer being read.
QString rowText(QWidget* row, const char* name) {
    auto* label = row->findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QString();
}

// With duplicate chat IDs the topmost row wins; manageModeAndDeletion relies on this when two
// records carry "a". The result is null when no row matches, so a caller that goes on to findChild
// needs a row that is known to exist.
QWidget* rowFor(QWidget* page, const QString& chatId) {
    for (QWidget* row : rows(page)) {
        if (row->property("chatId").toString() == chatId) return row;
    }
    return nullptr;
}

}  // namespace

// The saved-accounts page: what it shows of the stored list, manage mode and deletion, and
// switching to another account against the local server and chat service.
class TestSwitchAccount : public QObject {
    Q_OBJECT

    std::unique_ptr<LoginTestEnv> m_env;
    std::unique_ptr<Navigator> m_navigator;
    // Guarded pointer: it turns null when the page is destroyed, which
    // withoutPasswordOpensPrefilledLoginPage uses to see that the page was replaced and not just
    // covered.
    QPointer<SwitchAccountPage> m_page;
    CreatedAccount m_a;
    CreatedAccount m_b;

    // Puts a blank page under the route "/me" first, so the page under test has something beneath
    // it as in normal use. The navigator key is set before the pushes, so the page can already
    // reach the navigator through it.
    void openPage() {
        m_navigator = std::make_unique<Navigator>();
        m_navigator->resize(1000, 700);
        setNavigatorKey(m_navigator.get());
        m_navigator->push(new QWidget(), QStringLiteral("/me"));
        m_page = new SwitchAccountPage();
        m_navigator->push(m_page);
        m_navigator->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_navigator.get()));
    }

    // A real sign-in through the login view model, as the login page does it.
    bool signIn(const QString& phone, bool remember) {
        LoginViewModel model(nullptr, m_env->core);
        model.setPhone(phone);
        model.setPassword(kPasswordSwitchAccount);
        model.setRememberPassword(remember);
        const bool ok = await(model.login());
        model.dispose();
        return ok;
    }

    // An absent or unreadable list becomes an empty array, so callers can loop over it or take its
    // size without a check.
    ordered_json storedList() {
        const auto list = LoginAccountStore::readAccountList();
        return list ? *list : ordered_json::array();
    }

    QString currentChatId() {
        for (const ordered_json& r : storedList()) {
            // value() converts to bool and throws when the key holds another type, such as the
            // text "true". This helper is therefore only for lists written by real sign-ins, not
            // for the odd records shownList stores.
            if (r.value("is_current", false) == true) {
                return QString::fromStdString(r.value("chat_id", ""));
            }
        }
        return QString();
    }

    void click(QWidget* w) {
        // A null widget is recorded as a failure and the helper returns before reading its size.
        QVERIFY(w);
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2));
    }

private Q_SLOTS:
    void initTestCase() {
        m_env = std::make_unique<LoginTestEnv>(true);
        QVERIFY(m_env->configured);
        QVERIFY(m_env->startChat());
        m_a = m_env->server->createAccount(kPhoneA, QString(), kPasswordSwitchAccount,
                                           QStringLiteral("甲"));
        m_b = m_env->server->createAccount(kPhoneB, QString(), kPasswordSwitchAccount,
                                           QStringLiteral("乙"));
    }

    void init() {
        clearLoginState();
        ToastUtils::resetForTests();
    }

    void cleanup() {
        // The key is cleared before the navigator is destroyed, so that nothing can look up a
        // window that is gone. The logout is awaited, since a core still signed in would carry
        // over into the next test.
        setNavigatorKey(nullptr);
        m_navigator.reset();
        if (m_env->core->isLoginDone()) await(m_env->core->logout());
        LoadingOverlay::dismiss();
    }

    void cleanupTestCase() { m_env.reset(); }

    void shownList_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QStringList>("services");
        QTest::addColumn<int>("badges");
        // A null string, unlike an empty one, tells shownList to leave the preference unset.
        QTest::newRow("absent") << QString() << QStringList() << QStringList() << QStringList()
                                << 0;
        QTest::newRow("not JSON") << "[{" << QStringList() << QStringList() << QStringList() << 0;
        QTest::newRow("not a list")
            << R"({"chat_id":"a"})" << QStringList() << QStringList() << QStringList() << 0;
        // One element that is not an object empties the whole list: the valid record "a" in front
        // of it is not shown either.
        QTest::newRow("element not a record")
            << R"([{"chat_id":"a"},3])" << QStringList() << QStringList() << QStringList() << 0;
        // Record "a" has neither name nor service and gets the defaults 未知用户 and 18. The third has
        // no chat ID, so its line ends after "ID: "; its service is accepted as text, but "true"
        // as text does not count as current, which leaves one badge, on "b".
        QTest::newRow("stored order, defaults")
            << R"([{"chat_id":"b","username":"乙","service_id":21,"is_current":true},)"
               R"({"chat_id":"a"},{"username":"无ID","service_id":"30","is_current":"true"}])"
            << QStringList{"乙", "未知用户", "无ID"} << QStringList{"ID: b", "ID: a", "ID: "}
            << QStringList{"服务器: 21", "服务器: 18", "服务器: 30"} << 1;
    }
    void shownList() {
        QFETCH(QString, stored);
        QFETCH(QStringList, titles);
        QFETCH(QStringList, ids);
        QFETCH(QStringList, services);
        QFETCH(int, badges);
        if (!stored.isNull()) {
            Preferences::instance().setString(Preferences::Key::kLoginAccounts, stored);
        }
        openPage();
        QStringList shownTitles, shownIds, shownServices;
        for (QWidget* row : rows(m_page)) {
            shownTitles << rowText(row, "accountTitle");
            shownIds << rowText(row, "accountId");
            shownServices << rowText(row, "accountService");
        }
        QCOMPARE(shownTitles, titles);
        QCOMPARE(shownIds, ids);
        QCOMPARE(shownServices, services);
        int shownBadges = 0;
        for (QLabel* badge : m_page->findChildren<QLabel*>(QStringLiteral("currentBadge")))
            shownBadges += badge->isVisibleTo(m_page) ? 1 : 0;
        QCOMPARE(shownBadges, badges);
        // The row for adding an account has to be there whatever the stored list holds, even when
        // it cannot be read.
        QVERIFY(m_page->findChild<QWidget*>(QStringLiteral("addAccountRow"))->isVisible());
        QCOMPARE(m_page->findChild<QLabel*>(QStringLiteral("titleLabel"))->text(),
                 QStringLiteral("切换账号"));
    }

    // The list holds "a" twice on purpose: deletion goes by chat ID, so one confirmed deletion
    // takes the stored list from three records to one. The token is set by hand to show afterwards
    // that deletion left it alone.
    void manageModeAndDeletion() {
        Preferences::instance().setString(
            Preferences::Key::kLoginAccounts,
            QStringLiteral(R"([{"chat_id":"a","username":"甲","is_current":true},)"
                           R"({"chat_id":"b","username":"乙"},{"chat_id":"a","username":"甲2"}])"));
        TokenManager::instance().setToken(QStringLiteral("session"));
        openPage();
        click(m_page->findChild<QPushButton*>(QStringLiteral("manageButton")));
        QVERIFY(m_page->isManageMode());
        QCOMPARE(m_page->findChild<QLabel*>(QStringLiteral("titleLabel"))->text(),
                 QStringLiteral("管理账号"));
        QCOMPARE(m_page->findChild<QPushButton*>(QStringLiteral("manageButton"))->text(),
                 QStringLiteral("取消"));
        // findChild also returns hidden widgets, so this waits until the row is really gone and
        // not merely invisible.
        QTRY_VERIFY(!m_page->findChild<QWidget*>(QStringLiteral("addAccountRow")));
        QVERIFY(m_page->findChildren<QLabel*>(QStringLiteral("currentBadge")).isEmpty());
        saveTestScreenshot(m_navigator.get(), QStringLiteral("login/switch_account_manage"));

        // Rows do not react in manage mode.
        click(rowFor(m_page, QStringLiteral("b")));
        QVERIFY(!m_page->isSwitching());

        // The upper of the two "a" rows, which is why the question below names 甲 and not 甲2.
        QWidget* first = rowFor(m_page, QStringLiteral("a"));
        click(first->findChild<QPushButton*>(QStringLiteral("deleteButton")));
        auto* message = m_page->findChild<QLabel*>(QStringLiteral("deleteMessage"));
        QVERIFY(message);
        QCOMPARE(message->text(), QStringLiteral("确定要删除账号 \"甲\" 吗？"));
        saveTestScreenshot(m_navigator.get(), QStringLiteral("login/switch_account_delete_sheet"));
        click(m_page->findChild<QPushButton*>(QStringLiteral("cancelDeleteButton")));
        QTRY_VERIFY(!m_page->findChild<QLabel*>(QStringLiteral("deleteMessage")));
        // Cancelling must leave all three records in place, the duplicate included.
        QCOMPARE(storedList().size(), size_t(3));

        click(rowFor(m_page, QStringLiteral("a"))
                  ->findChild<QPushButton*>(QStringLiteral("deleteButton")));
        click(m_page->findChild<QPushButton*>(QStringLiteral("confirmDeleteButton")));
        QTRY_COMPARE(rows(m_page).size(), 1);
        QCOMPARE(rows(m_page).first()->property("chatId").toString(), QStringLiteral("b"));
        QCOMPARE(storedList().size(), size_t(1));
        // Deleting never ends the session, not even for the current account.
        QCOMPARE(TokenManager::instance().token(), QStringLiteral("session"));
    }

    void switchesSilentlyWithRememberedPassword() {
        // The second sign-in makes its account the current one while the first keeps its record
        // and password; both are needed to switch back without a login page.
        QVERIFY(signIn(kPhoneA, true));
        QVERIFY(signIn(kPhoneB, true));
        QCOMPARE(currentChatId(), m_b.chatID);
        openPage();
        saveTestScreenshot(m_navigator.get(), QStringLiteral("login/switch_account"));
        QCOMPARE(rows(m_page).size(), 2);
        QVERIFY(rowFor(m_page, m_b.chatID)->findChild<QLabel*>(QStringLiteral("currentBadge")));

        click(rowFor(m_page, m_a.chatID));
        // Checked directly after the click, because the second tap below proves something only
        // while the switch is still running.
        QVERIFY(m_page->isSwitching());
        QVERIFY(m_page->findChild<QWidget*>(QStringLiteral("switchingOverlay"))->isVisible());
        // A second tap while the switch runs is ignored.
        click(rowFor(m_page, m_b.chatID));
        // The switch is a real logout and login against the local server, hence the long limit.
        QTRY_COMPARE_WITH_TIMEOUT(m_navigator->currentRouteName(), InitStep::kHomeRouteName, 15000);
        QCOMPARE(m_env->core->loginInfo().userID, m_a.chatID);
        QCOMPARE(currentChatId(), m_a.chatID);
        QVERIFY(TokenManager::instance().token().has_value());
        QCOMPARE(await(LoginAccountStore::accountPassword(m_a.chatID)), kPasswordSwitchAccount);
    }

    // With remember-password off on this device the old remembered password goes at logout and
    // the new sign-in is not remembered, although the record still held a password.
    void switchWithRememberOffStoresNoPassword() {
        QVERIFY(signIn(kPhoneA, true));
        QVERIFY(signIn(kPhoneB, false));
        // The second sign-in, made without remembering, is what removed this preference; the first
        // account's record was written while it was still set.
        QVERIFY(!Preferences::instance().contains(Preferences::Key::kRememberPassword));
        openPage();
        click(rowFor(m_page, m_a.chatID));
        QTRY_COMPARE_WITH_TIMEOUT(m_navigator->currentRouteName(), InitStep::kHomeRouteName, 15000);
        QCOMPARE(currentChatId(), m_a.chatID);
        QCOMPARE(await(LoginAccountStore::accountPassword(m_a.chatID)), QString());
        QVERIFY(!Preferences::instance().contains(Preferences::Key::kRememberPassword));
    }

    void withoutPasswordOpensPrefilledLoginPage() {
        Preferences::instance().setString(
            Preferences::Key::kLoginAccounts,
            QStringLiteral(R"([{"chat_id":"x","account":"x@example.com","account_type":"email",)"
                           R"("service_id":"21","password":""}])"));
        TokenManager::instance().setToken(QStringLiteral("session"));
        openPage();
        // Taken with the switch page on top. An equal depth afterwards means the login page
        // replaced it, whereas addAccountSignsOutAndOpensLogin expects one more.
        const int depth = m_navigator->depth();
        click(rowFor(m_page, QStringLiteral("x")));
        QTRY_VERIFY(qobject_cast<LoginPage*>(m_navigator->currentPage()));
        // The session ended first; the login page took the switch page's place.
        QVERIFY(!TokenManager::instance().token().has_value());
        QCOMPARE(m_navigator->depth(), depth);
        QTRY_VERIFY(!m_page);
        auto* login = qobject_cast<LoginPage*>(m_navigator->currentPage());
        // The record's account type "email" selects tab 1, and its account and service number fill
        // the fields there.
        QCOMPARE(login->viewModel()->activeTabIndex(), 1);
        QCOMPARE(login->findChild<QLineEdit*>(QStringLiteral("emailInput"))->text(),
                 QStringLiteral("x@example.com"));
        QCOMPARE(login->findChild<QLineEdit*>(QStringLiteral("serviceIdInput"))->text(),
                 QStringLiteral("21"));
    }

    void addAccountSignsOutAndOpensLogin() {
        QVERIFY(signIn(kPhoneA, true));
        openPage();
        const int depth = m_navigator->depth();
        click(m_page->findChild<QWidget*>(QStringLiteral("addAccountRow")));
        QTRY_VERIFY(qobject_cast<LoginPage*>(m_navigator->currentPage()));
        // Here the login page lies on top of the switch page, which stays in the stack.
        QCOMPARE(m_navigator->depth(), depth + 1);
        QVERIFY(!TokenManager::instance().token().has_value());
        // Adding an account signs out completely: besides the token, the remember preference, the
        // saved password and the chat login must all be gone.
        QVERIFY(!Preferences::instance().contains(Preferences::Key::kRememberPassword));
        QVERIFY(!storedSecret(LoginAccountStore::kSavedPasswordSecret).has_value());
        QVERIFY(!m_env->core->isLoginDone());
    }
};

LUMORA_TEST_MAIN(TestSwitchAccount)
#include "tst_switch_account.moc"
