#include "business_logic/kui_chat_global_model.h"
#include "business_logic/life_cycle/kim_callback.h"
#include "chat_client.h"
#include "config.h"
#include "data_services/kit_chat_client.h"
#include "data_services/service_locator.h"
#include "e2e_test_support.h"
#include "kit_fixture.h"
#include "manual_clock.h"
#include "preferences.h"
#include "secure_storage.h"
#include "src/about.h"
#include "src/app_lock_state.h"
#include "src/chat.h"
#include "src/korvane_chat_app.h"
#include "src/korvane_page.h"
#include "src/kui_kit_demo_app.h"
#include "src/launch_page.h"
#include "src/navigator.h"
#include "src/pages/cross_platform/wide_screen/home_page_wide_screen.h"
#include "src/provider/login_account_store.h"
#include "src/switch_account.h"
#include "src/widgets/custom_operation_item.h"
#include "src/widgets/page_app_bar.h"
#include "src/widgets/switch_button.h"
#include "test_await.h"
#include "test_main.h"
#include "test_screenshot.h"
#include "test_server.h"
#include "ui/views/KIMUIKitChat/KIMUIKItMessageList/kim_uikit_phone_message_menu.h"
#include "ui/views/KIMUIKitChat/KIMUIKitTextField/kim_uikit_input_edit.h"
#include "ui/widgets/image_screen.h"
#include "ui/widgets/kui_kit_wide_popup.h"
#include "ui/widgets/modal_route.h"
#include "ui/widgets/overlay_entry.h"
#include "utils/app_lock_manager.h"
#include "utils/auth_session.h"
#include "utils/loading_overlay.h"
#include "utils/token_manager.h"
#include "view/app_lock_screen.h"
#include "view/app_lock_setting.h"
#include "view/login.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>
#include <sys/stat.h>

// A helper's failed check ends the test function too.
#define STEP(call)                              \
    do {                                        \
        call;                                   \
        if (QTest::currentTestFailed()) return; \
    } while (false)

namespace {

const QString kPassword = QStringLiteral("secret123");
const QString kUnlockCode = QStringLiteral("2468");
const QString kWipeCode = QStringLiteral("1357");

// The program as main() builds it: the window shown and activated, the loading overlay bound to
// it, the chat application started on its navigator.
struct RunningApp {
    KUIKitDemoApp window{false};

    RunningApp() {
        window.resize(KUIKitDemoApp::kDefaultSize);
        window.show();
        window.activateWindow();
        window.raise();
        LoadingOverlay::configure(&window, LoadingOverlay::Settings{});
        window.chatApp()->start(window.navigator());
    }
    ~RunningApp() { LoadingOverlay::setHost(nullptr); }

    Navigator* nav() const { return window.navigator(); }
    QWidget* current() const { return nav()->currentPage(); }
    // The lock screen of the shield over the window, or nullptr when none is up.
    AppLockScreen* lock() const {
        AppLockShield* shield = AppLockShield::current();
        return shield && shield->parentWidget() == &window ? shield->lockScreen() : nullptr;
    }
    template <typename T>
    T* page() const {
        return qobject_cast<T*>(current());
    }
    template <typename T>
    T* child(const QString& name) const {
        return current() ? current()->findChild<T*>(name) : nullptr;
    }
};

// The read receipts a peer hears, one-to-one and group alike.
class ReceiptsHeard : public RecordingMessageListener {
public:
    void onGroupReadReceipts(const QList<MessageReceipt>& list) override { receipts.append(list); }
};

// The layers a sign-in may leave open over the window: the avatar viewer, a centred kit popup
// and the phone form's message menu.
struct SessionLayers {
    QPointer<ImageScreen> viewer;
    QPointer<QWidget> popup;
    QPointer<KIMUIKitPhoneMessageMenu> menu;
};

// What the client keeps on disk: every file under the data, configuration and cache folders.
QStringList storedFiles() {
    QStringList files;
    for (const auto location :
         {QStandardPaths::GenericDataLocation, QStandardPaths::GenericConfigLocation,
          QStandardPaths::GenericCacheLocation}) {
        QDirIterator it(QStandardPaths::writableLocation(location),
                        QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) files << it.next();
    }
    return files;
}

// The permission bits of `path` (owner, group, others).
int modeOf(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return -1;
    return int(info.st_mode & 0777);
}

// The stored files that hold `text` in any letter case.
QStringList filesHolding(const QString& text) {
    const QByteArray wanted = text.toLower().toUtf8();
    QStringList holding;
    for (const QString& path : storedFiles()) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly) && file.readAll().toLower().contains(wanted))
            holding << path;
    }
    return holding;
}

}  // namespace

class TstAppE2e : public QObject {
    Q_OBJECT

    TestServer m_server;
    QTemporaryDir m_dir;
    int m_accounts = 0;

    CreatedAccount newAccount(const QString& nick) {
        const QString phone =
            QStringLiteral("1391234%1").arg(++m_accounts, 4, 10, QLatin1Char('0'));
        return m_server.createAccount(phone, QString(), kPassword, nick);
    }

    static void shot(RunningApp& app, const QString& name) {
        // A page that fades in is grabbed once it is opaque.
        QTRY_VERIFY(!app.nav()->isFading());
        saveTestScreenshot(&app.window, QStringLiteral("e2e/") + name);
    }

    // Runs the splash; with nothing remembered the login page follows one second later.
    static void passSplash(ManualClock& clock, RunningApp& app, bool remembered) {
        auto* launch = app.page<LaunchPage>();
        QVERIFY(launch);
        QSignalSpy checked(launch, &LaunchPage::autoLoginChecked);
        clock.advance(LaunchPage::kSplashMs);
        QTRY_COMPARE(checked.count(), 1);
        QCOMPARE(checked.at(0).at(0).toBool(), remembered);
        if (!remembered) {
            clock.advance(LaunchPage::kNoLoginWaitMs);
            QTRY_VERIFY(app.page<LoginPage>());
        }
    }

    // Replaces whatever the box holds, as a user selecting all and typing does.
    static void typeInto(QLineEdit* edit, const QString& text) {
        QVERIFY(edit);
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
        QCOMPARE(edit->text(), text);
    }

    // On the login page: phone, password, optionally "记住密码", then "登 录" → the home screen.
    static void signIn(RunningApp& app, const CreatedAccount& account, bool remember) {
        QVERIFY(app.page<LoginPage>());
        typeInto(app.child<QLineEdit>(QStringLiteral("phoneInput")), account.phone);
        typeInto(app.child<QLineEdit>(QStringLiteral("passwordInput")), kPassword);
        auto* check = app.child<QCheckBox>(QStringLiteral("rememberCheck"));
        QVERIFY(check && check->isVisible());
        if (check->isChecked() != remember) QTest::mouseClick(check, Qt::LeftButton);
        QCOMPARE(check->isChecked(), remember);
        auto* login = app.child<QPushButton>(QStringLiteral("loginButton"));
        QVERIFY(login && login->isEnabled());
        QTest::mouseClick(login, Qt::LeftButton);
        // The request is on its way: the overlay says so and the button turns into a spinner.
        QVERIFY(LoadingOverlay::isShowing());
        QCOMPARE(LoadingOverlay::status(), QStringLiteral("登录中..."));
        QVERIFY(!login->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(app.page<HomePageWideScreen>(), 20000);
        QCOMPARE(app.nav()->depth(), 1);
        QTRY_VERIFY(!LoadingOverlay::isShowing());
    }

    static void expectHomeNames(RunningApp& app, const CreatedAccount& account) {
        QVERIFY(app.page<HomePageWideScreen>());
        auto* label = app.child<QLabel>(QStringLiteral("homeUserLabel"));
        QVERIFY(label);
        QTRY_COMPARE(label->text(), account.nickName);
        const auto user = await(kitChatClient().getLoginUser());
        QCOMPARE(user.data.value_or(QString()), account.chatID);
        QVERIFY(TokenManager::instance().token().has_value());
    }

    // The account buttons live on the me page: a person opens the "我的" tab first.
    static void clickHomeButton(RunningApp& app, const QString& name) {
        if (auto* me = app.child<QWidget>(QStringLiteral("leftBarEntry2"))) {
            QTest::mouseClick(me, Qt::LeftButton);
        }
        auto* button = app.child<QPushButton>(name);
        QVERIFY2(button, qPrintable(name));
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // The app lock settings are behind five quick taps on the about page's version row.
    static void openAppLockSettings(RunningApp& app) {
        STEP(clickHomeButton(app, QStringLiteral("aboutButton")));
        auto* about = app.page<About>();
        QVERIFY(about);
        auto* version = about->findChild<QWidget*>(QStringLiteral("aboutVersionRow"));
        QVERIFY(version);
        for (int i = 0; i < About::kTapsToOpen; ++i) QTest::mouseClick(version, Qt::LeftButton);
    }

    // "退出登录" and "确定" in the question that follows.
    static void logOut(RunningApp& app) {
        STEP(clickHomeButton(app, QStringLiteral("logoutButton")));
        QWidget* dialog = nullptr;
        QTRY_VERIFY((dialog = shownLogoutQuestion(app)));
        dialog->findChild<QPushButton*>(QStringLiteral("logoutConfirm"))->click();
    }

    // On the app lock setting page: the switch on, both codes, "保存" → back where it came from.
    static void turnLockOn(RunningApp& app) {
        const int depthBefore = app.nav()->depth();
        STEP(openAppLockSettings(app));
        auto* setting = app.page<AppLockSettingPage>();
        QVERIFY(setting);
        QCOMPARE(app.nav()->depth(), depthBefore + 2);
        QTRY_VERIFY(!setting->isLoading());
        QVERIFY(!setting->isLockSwitchOn());
        auto* row = setting->findChild<CustomOperationItem*>(QStringLiteral("lockSwitchRow"));
        QVERIFY(row && row->switchButton());
        QTest::mouseClick(row->switchButton(), Qt::LeftButton);
        QVERIFY(setting->isLockSwitchOn());
        typeInto(setting->findChild<QLineEdit*>(QStringLiteral("unlockPasswordInput")),
                 kUnlockCode);
        typeInto(setting->findChild<QLineEdit*>(QStringLiteral("destroyPasswordInput")), kWipeCode);
        STEP(shot(app, QStringLiteral("05-app-lock-setting")));
        QSignalSpy saved(setting, &AppLockSettingPage::saved);
        QTest::mouseClick(setting->findChild<QPushButton*>(QStringLiteral("saveButton")),
                          Qt::LeftButton);
        QTRY_COMPARE(saved.count(), 1);
        // Back on the about page, and from there home.
        QTRY_COMPARE(app.nav()->depth(), depthBefore + 1);
        auto* about = app.page<About>();
        QVERIFY(about);
        QTest::mouseClick(about->findChild<PageAppBar*>()->backButton(), Qt::LeftButton);
        QTRY_COMPARE(app.nav()->depth(), depthBefore);
        QVERIFY(app.page<HomePageWideScreen>());
        QVERIFY(await(AppLockManager::isEnabled()));
    }

    // Taps the code on the lock screen's keypad.
    static void tapCode(AppLockScreen* lock, const QString& code) {
        for (const QChar digit : code) {
            auto* key = lock->findChild<QPushButton*>(QStringLiteral("key") + digit);
            QVERIFY(key);
            QTRY_VERIFY(!lock->isVerifying());
            QTest::mouseClick(key, Qt::LeftButton);
        }
    }

    // The window loses and regains the foreground, as the application object reports it.
    static void leaveAndReturn() {
        Q_EMIT qApp->applicationStateChanged(Qt::ApplicationInactive);
        Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive);
    }

    // The same round trip awaited to its end, for the checks that nothing opens.
    static void leaveAndReturnAwaited(RunningApp& app) {
        await(app.window.chatApp()->onAppLifecycleChanged(false));
        await(app.window.chatApp()->onAppLifecycleChanged(true));
    }

    static void openSwitchAccount(RunningApp& app) {
        STEP(clickHomeButton(app, QStringLiteral("switchAccountButton")));
        auto* page = app.page<SwitchAccountPage>();
        QVERIFY(page);
        QCOMPARE(app.nav()->depth(), 2);
        QTRY_VERIFY(!page->findChildren<QWidget*>(QStringLiteral("accountRow")).isEmpty());
    }

    static QWidget* accountRow(SwitchAccountPage* page, const QString& chatId) {
        for (QWidget* row : page->findChildren<QWidget*>(QStringLiteral("accountRow"))) {
            if (row->isVisible() && row->property("chatId").toString() == chatId) return row;
        }
        return nullptr;
    }

    static void pressCtrlF(RunningApp& app) {
        QTest::keyClick(&app.window, Qt::Key_F, Qt::ControlModifier);
        QCoreApplication::processEvents();
    }

    // A click as the window system hands it in: to the window, at the middle of `widget`.
    static void clickThroughTheWindow(RunningApp& app, QWidget* widget) {
        QVERIFY(widget);
        QTest::mouseClick(app.window.windowHandle(), Qt::LeftButton, {},
                          widget->mapTo(&app.window, widget->rect().center()));
    }

    // The question "退出登录" asks, once it shows: a layer of the window.
    static QWidget* shownLogoutQuestion(RunningApp& app) {
        auto* dialog = app.window.findChild<QWidget*>(QStringLiteral("logoutDialog"));
        return dialog && dialog->isVisible() ? dialog : nullptr;
    }

    // The layers and dialogs that show over the window's pages.
    static QList<QWidget*> openLayers(RunningApp& app) {
        QList<QWidget*> open;
        for (auto* entry : app.window.findChildren<KUIKitOverlayEntry*>()) {
            if (entry->isVisible() && !entry->isRemoved()) open << entry;
        }
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top != &app.window && top->isVisible() && qobject_cast<QDialog*>(top)) open << top;
        }
        return open;
    }

    static void groupGoneNotice(RunningApp& app) {
        KIMCallback notice;
        notice.type = KIMCallbackType::API_ERROR;
        notice.errorCode = 10015;
        notice.errorMessage = QStringLiteral("该群组不存在 (this group does not exist)");
        app.window.chatApp()->handleKitNotice(notice);
    }

    // The window hidden and shown again after the grace time: the lock screen comes up.
    static void lockByReturning(ManualClock& clock, RunningApp& app) {
        QVERIFY(await(AppLockManager::isEnabled()));
        clock.advance(AppLockState::kRelockGraceMs);
        leaveAndReturn();
        QTRY_VERIFY(app.lock());
    }

    // A chat page over the home screen, as a click on the conversation opens it.
    static Chat* openChat(RunningApp& app, const ChatConversation& conversation) {
        auto* chat = new Chat(Chat::Options{conversation, std::nullopt, {}, {}});
        app.nav()->push(new KorvanePage(chat, QStringLiteral("chat")), QStringLiteral("/chat"));
        return chat;
    }

    static qint64 unreadOnServer() {
        const auto total = await(kitChatClient().conversationManager().getTotalUnreadCount());
        return total.ok() ? total.data.value_or(0) : -1;
    }

    // Whether the kit's store holds a message with `text` in the list of `conversation`.
    static bool storeHolds(const ChatConversation& conversation, const QString& text) {
        auto* store = serviceLocator.get<KUIChatGlobalModel>();
        if (!store) return false;
        for (const QString& key :
             {conversation.userID.value_or(QString()), conversation.groupID.value_or(QString()),
              conversation.conversationID}) {
            const QList<ChatMessage>* list =
                key.isEmpty() ? nullptr : store->storedMessageList(key);
            if (!list) continue;
            for (const ChatMessage& m : *list) {
                if (m.textElem && m.textElem->text == text) return true;
            }
        }
        return false;
    }

    static void openSessionLayers(RunningApp& app, SessionLayers& layers) {
        QWidget* page = app.current();
        QVERIFY(page);
        layers.viewer = ImageScreen::open(
            page, ImageSource::asset(QStringLiteral("images/default_group_head.svg")),
            QStringLiteral("avatar"));
        QVERIFY(layers.viewer);
        KUIKitWidePopup::showSecondaryConfirmDialog(page, {}, QStringLiteral("确定删除吗？"));
        layers.popup = KUIKitWidePopup::currentPopup();
        QVERIFY2(layers.popup, "no popup opens");
        KIMUIKitPhoneMessageMenu::Request request;
        request.window = app.window.size();
        request.row = QRect(0, 300, app.window.width(), 60);
        request.target = QRect(80, 310, 200, 40);
        layers.menu =
            new KIMUIKitPhoneMessageMenu(&app.window, new QLabel(QStringLiteral("复制")),
                                         KIMUIKitPhoneMessageMenu::place(request), Qt::white);
        layers.menu->show();
        layers.menu->raise();
        QTRY_VERIFY(layers.viewer->isVisible());
        QTRY_VERIFY(layers.popup->isVisible());
        QVERIFY(layers.menu->isVisible());
    }

private slots:
    void initTestCase() {
        const QString path = m_dir.filePath(QStringLiteral("lumora.env"));
        QVERIFY(m_server.writeClientEnv(path));
        // As an installation does: the file named by the environment wins.
        qputenv(IMDemoConfig::kEnvFileVariable.toUtf8(), path.toUtf8());
        QVERIFY(IMDemoConfig::load());
        QCOMPARE(IMDemoConfig::loadedFrom(), path);
        KUIKitDemoApp::applyConfiguration();
    }

    void init() {
        // A fresh device: nobody signed in, nothing stored.
        AppLockState::reset();
        await(AuthSession::logout(true));
        TokenManager::instance().clearAll();
        Preferences::instance().clear();
        SecureStorage storage;
        QVERIFY(await(storage.removeAll()).ok);
    }

    void firstLaunchOpensTheLoginPage() {
        ManualClock clock;
        RunningApp app;
        auto* launch = app.page<LaunchPage>();
        QVERIFY(launch);
        launch->setProgress(1.0);
        STEP(shot(app, QStringLiteral("01-launch")));
        clock.advance(LaunchPage::kSplashMs + LaunchPage::kNoLoginWaitMs - 1);
        QVERIFY(app.page<LaunchPage>());
        clock.advance(1);
        QTRY_VERIFY(app.page<LoginPage>());
        QCOMPARE(app.nav()->depth(), 1);
        STEP(shot(app, QStringLiteral("02-login")));
    }

    void signInRemembersThePassword() {
        const CreatedAccount account = newAccount(QStringLiteral("林小雨"));
        ManualClock clock;
        RunningApp app;
        STEP(passSplash(clock, app, false));
        STEP(signIn(app, account, true));
        STEP(expectHomeNames(app, account));
        STEP(shot(app, QStringLiteral("03-home")));

        Preferences& prefs = Preferences::instance();
        QCOMPARE(prefs.getBool(Preferences::Key::kRememberPassword), std::optional<bool>(true));
        QCOMPARE(prefs.getString(Preferences::Key::kSavedAccount).value_or(QString()),
                 account.phone);
        // The password itself is in the keyring only.
        QVERIFY(!QFile::exists(prefs.filePath()) ||
                !QString::fromUtf8([&] {
                     QFile ini(prefs.filePath());
                     return ini.open(QIODevice::ReadOnly) ? ini.readAll() : QByteArray();
                 }())
                     .contains(kPassword));
        const auto remembered = await(LoginAccountStore::loadRemembered());
        QVERIFY(remembered.has_value());
        QCOMPARE(remembered->password, kPassword);
    }

    void appLockOnReturnToTheWindow() {
        const CreatedAccount account = newAccount(QStringLiteral("周一鸣"));
        ManualClock clock;
        RunningApp app;
        STEP(passSplash(clock, app, false));
        STEP(signIn(app, account, false));
        STEP(turnLockOn(app));

        leaveAndReturn();
        QTRY_VERIFY(app.lock());
        // No page: the home screen stays beneath, hidden.
        QCOMPARE(app.nav()->depth(), 1);
        QVERIFY(!app.current()->isVisible());
        auto* lock = app.lock();
        STEP(shot(app, QStringLiteral("06-lock-screen")));

        // A wrong code keeps the screen; the unlock code closes it.
        STEP(tapCode(lock, QStringLiteral("99")));
        QTRY_VERIFY(!lock->isVerifying());
        QCOMPARE(app.lock(), lock);
        QTest::mouseClick(lock->findChild<QPushButton*>(QStringLiteral("clearButton")),
                          Qt::LeftButton);
        QCOMPARE(lock->enteredLength(), 0);
        STEP(tapCode(lock, kUnlockCode));
        QTRY_VERIFY(!app.lock());
        QVERIFY(app.page<HomePageWideScreen>());
        QTRY_VERIFY(app.current()->isVisible());
        QCOMPARE(app.nav()->depth(), 1);
        QVERIFY(!AppLockState::isLockScreenShowing);

        // Unlocked in this sign-in: returning again opens nothing.
        leaveAndReturnAwaited(app);
        QVERIFY(app.page<HomePageWideScreen>());
        QCOMPARE(app.nav()->depth(), 1);

        // A new sign-in within 3 s of the unlock is not locked either; after that it is.
        STEP(logOut(app));
        QTRY_VERIFY(app.page<LoginPage>());
        STEP(signIn(app, account, false));
        clock.advance(AppLockState::kRelockGraceMs - 1000);
        leaveAndReturnAwaited(app);
        QCOMPARE(app.nav()->depth(), 1);
        clock.advance(1000);
        leaveAndReturn();
        QTRY_VERIFY(app.lock());
        STEP(tapCode(app.lock(), kUnlockCode));
        QTRY_VERIFY(!app.lock());
        QVERIFY(app.page<HomePageWideScreen>());
        QCOMPARE(app.nav()->depth(), 1);
    }

    void switchAccountsAndBack() {
        const CreatedAccount first = newAccount(QStringLiteral("陈安"));
        const CreatedAccount second = newAccount(QStringLiteral("吴桐"));
        ManualClock clock;
        RunningApp app;
        STEP(passSplash(clock, app, false));
        STEP(signIn(app, first, true));
        STEP(expectHomeNames(app, first));

        STEP(openSwitchAccount(app));
        auto* page = app.page<SwitchAccountPage>();
        QVERIFY(accountRow(page, first.chatID));
        STEP(shot(app, QStringLiteral("07-switch-account")));

        // "添加账号": the session ends and a login page opens over the list.
        auto* add = page->findChild<QWidget*>(QStringLiteral("addAccountRow"));
        QVERIFY(add);
        QTest::mouseClick(add, Qt::LeftButton);
        QTRY_VERIFY(app.page<LoginPage>());
        QVERIFY(!TokenManager::instance().token().has_value());
        STEP(signIn(app, second, true));
        STEP(expectHomeNames(app, second));

        // Back to the first account: silently, with its remembered password.
        STEP(openSwitchAccount(app));
        page = app.page<SwitchAccountPage>();
        QWidget* row = accountRow(page, first.chatID);
        QVERIFY(row);
        QVERIFY(accountRow(page, second.chatID));
        QTest::mouseClick(row, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(app.page<HomePageWideScreen>(), 20000);
        QCOMPARE(app.nav()->depth(), 1);
        STEP(expectHomeNames(app, first));
        QCOMPARE(
            Preferences::instance().getString(Preferences::Key::kSavedAccount).value_or(QString()),
            first.phone);
    }

    void logoutLeavesNoSession() {
        const CreatedAccount account = newAccount(QStringLiteral("郑好"));
        ManualClock clock;
        RunningApp app;
        STEP(passSplash(clock, app, false));
        STEP(signIn(app, account, true));
        STEP(expectHomeNames(app, account));

        STEP(logOut(app));
        QTRY_VERIFY(app.page<LoginPage>());
        QCOMPARE(app.nav()->depth(), 1);
        QVERIFY(!TokenManager::instance().token().has_value());
        const auto user = await(kitChatClient().getLoginUser());
        QVERIFY(user.data.value_or(QString()).isEmpty());
        // The logout forgets the remembered password; the account stays prefilled.
        QVERIFY(!await(LoginAccountStore::loadRemembered()).has_value());
        QCOMPARE(app.child<QLineEdit>(QStringLiteral("phoneInput"))->text(), account.phone);
        QVERIFY(app.child<QLineEdit>(QStringLiteral("passwordInput"))->text().isEmpty());
    }

    void wipeCodeErasesTheDevice() {
        const CreatedAccount account = newAccount(QStringLiteral("冯雪"));
        {
            ManualClock clock;
            RunningApp app;
            STEP(passSplash(clock, app, false));
            STEP(signIn(app, account, true));
            STEP(turnLockOn(app));
        }
        // The program starts again: the remembered login leads to the lock screen first.
        ManualClock clock;
        RunningApp app;
        STEP(passSplash(clock, app, true));
        QTRY_VERIFY_WITH_TIMEOUT(app.lock(), 20000);
        auto* lock = app.lock();
        QSignalSpy wiped(lock, &AppLockScreen::wipeFinished);
        STEP(tapCode(lock, kWipeCode));
        QTRY_VERIFY_WITH_TIMEOUT(app.page<LoginPage>(), 20000);
        QCOMPARE(app.nav()->depth(), 1);
        QCOMPARE(wiped.count(), 1);
        QVERIFY2(wiped.at(0).at(0).toStringList().isEmpty(),
                 qPrintable(wiped.at(0).at(0).toStringList().join(QLatin1Char(','))));
        STEP(shot(app, QStringLiteral("08-after-wipe")));

        QVERIFY(!TokenManager::instance().token().has_value());
        Preferences& prefs = Preferences::instance();
        for (const QString& key :
             {Preferences::Key::kRememberPassword, Preferences::Key::kSavedAccount,
              Preferences::Key::kLoginAccounts, Preferences::Key::kLastAccount,
              Preferences::Key::kAppLockIsEnabled}) {
            QVERIFY2(!prefs.contains(key), qPrintable(key));
        }
        SecureStorage storage;
        const auto names = await(storage.names());
        QVERIFY(names.has_value());
        QVERIFY2(names->isEmpty(), qPrintable(names->join(QLatin1Char(','))));
        for (const QString& name :
             {LoginAccountStore::kSavedPasswordSecret, AppLockManager::kUnlockPasswordSecret,
              AppLockManager::kDestroyPasswordSecret,
              LoginAccountStore::accountPasswordSecret(account.chatID)}) {
            const auto read = await(storage.read(name));
            QVERIFY2(read.ok && !read.value, qPrintable(name));
        }
        QVERIFY(!await(AppLockManager::isEnabled()));
        // The login page is a fresh one: nothing prefilled.
        QVERIFY(app.child<QLineEdit>(QStringLiteral("phoneInput"))->text().isEmpty());
    }

    void restartSignsInSilently_data() {
        QTest::addColumn<bool>("locked");
        QTest::newRow("no app lock") << false;
        QTest::newRow("app lock on") << true;
    }
    void restartSignsInSilently() {
        QFETCH(bool, locked);
        const CreatedAccount account = newAccount(QStringLiteral("秦川"));
        {
            ManualClock clock;
            RunningApp app;
            STEP(passSplash(clock, app, false));
            STEP(signIn(app, account, true));
            if (locked) STEP(turnLockOn(app));
        }
        AppLockState::reset();  // a new process starts with fresh marks
        ManualClock clock;
        RunningApp app;
        // Every lock screen that comes up on the way: one, however the start and the window's
        // activation interleave.
        LockShieldsSeen lockScreens(&app.window);
        STEP(passSplash(clock, app, true));
        if (locked) {
            QTRY_VERIFY_WITH_TIMEOUT(app.lock(), 20000);
            // The home screen comes only after the code.
            QVERIFY(!app.page<HomePageWideScreen>());
            STEP(shot(app, QStringLiteral("09-lock-at-start")));
            STEP(tapCode(app.lock(), kUnlockCode));
        }
        QTRY_VERIFY_WITH_TIMEOUT(app.page<HomePageWideScreen>(), 20000);
        QCOMPARE(app.nav()->depth(), 1);
        STEP(expectHomeNames(app, account));
        QCOMPARE(lockScreens.count(), locked ? 1 : 0);
        if (locked) {
            leaveAndReturnAwaited(app);
            QCOMPARE(app.nav()->depth(), 1);
        }
    }

    // Ctrl+F opens the global search only in a signed-in, unlocked session: not on the login
    // page, not over the lock screen.
    void globalSearchOnlyInAnOpenSession() {
        const CreatedAccount account = newAccount(QStringLiteral("韩梅"));
        ManualClock clock;
        RunningApp app;
        STEP(passSplash(clock, app, false));
        STEP(pressCtrlF(app));
        QVERIFY(app.page<LoginPage>());
        QCOMPARE(app.nav()->depth(), 1);

        STEP(signIn(app, account, false));
        STEP(pressCtrlF(app));
        QCOMPARE(app.nav()->currentRouteName(), QStringLiteral("/search"));
        app.nav()->pop();
        QTRY_VERIFY(app.page<HomePageWideScreen>());

        await(AppLockManager::enableLock(kUnlockCode, kWipeCode));
        STEP(lockByReturning(clock, app));
        auto* lock = app.lock();
        STEP(pressCtrlF(app));
        KUIKitDemoApp::openGlobalSearch();
        QCOMPARE(app.lock(), lock);
        QCOMPARE(app.nav()->depth(), 1);
        // Typed digits still reach the lock screen, wherever the focus was.
        app.window.setFocus();
        QTest::keyClick(&app.window, Qt::Key_9);
        QCOMPARE(lock->enteredLength(), 1);
        STEP(shot(app, QStringLiteral("10-lock-ctrl-f")));
        QTRY_VERIFY(!lock->isVerifying());
        QTest::mouseClick(lock->findChild<QPushButton*>(QStringLiteral("clearButton")),
                          Qt::LeftButton);
        STEP(tapCode(lock, kUnlockCode));
        QTRY_VERIFY(!app.lock());
        QVERIFY(app.page<HomePageWideScreen>());
        STEP(pressCtrlF(app));
        QCOMPARE(app.nav()->currentRouteName(), QStringLiteral("/search"));
    }

    void layersOverThePagesCloseWhenTheLockComes_data() {
        QTest::addColumn<QString>("layer");
        QTest::newRow("kit popup") << QStringLiteral("popup");
        QTest::newRow("the logout question") << QStringLiteral("dialog");
    }
    // A popup or dialog left open when the window goes to the tray is gone when the lock screen
    // comes up with its return, and one that opens while the lock shows goes at once.
    void layersOverThePagesCloseWhenTheLockComes() {
        QFETCH(QString, layer);
        const CreatedAccount account = newAccount(QStringLiteral("李雷"));
        ManualClock clock;
        RunningApp app;
        STEP(passSplash(clock, app, false));
        STEP(signIn(app, account, false));
        await(AppLockManager::enableLock(kUnlockCode, kWipeCode));
        int confirmed = 0;
        QPointer<QPushButton> confirm;
        if (layer == QLatin1String("popup")) {
            KUIKitWidePopup::showSecondaryConfirmDialog(
                app.current(), [&confirmed]() { ++confirmed; }, QStringLiteral("确定删除吗？"));
            auto* route = app.window.findChild<KUIKitModalRoute*>();
            QVERIFY(route && route->isVisible());
            for (auto* button : route->findChildren<QPushButton*>()) {
                if (button->text() == KUIKitWidePopup::confirmText()) confirm = button;
            }
        } else {
            STEP(clickHomeButton(app, QStringLiteral("logoutButton")));
            QWidget* dialog = nullptr;
            QTRY_VERIFY((dialog = shownLogoutQuestion(app)));
            confirm = dialog->findChild<QPushButton*>(QStringLiteral("logoutConfirm"));
        }
        QVERIFY(confirm);
        QCOMPARE(openLayers(app).size(), 1);
        const QPoint confirmAt =
            app.window.mapFromGlobal(confirm->mapToGlobal(confirm->rect().center()));

        app.window.hide();
        app.window.show();
        STEP(lockByReturning(clock, app));
        QTRY_VERIFY(openLayers(app).isEmpty());
        auto* lock = app.lock();
        QVERIFY(lock->isVisible());
        QVERIFY(lock->isGuarding());
        // Where the button was, the lock screen takes the click; nothing was confirmed.
        QTest::mouseClick(app.window.windowHandle(), Qt::LeftButton, {}, confirmAt);
        QCoreApplication::processEvents();
        QCOMPARE(confirmed, 0);
        QVERIFY(TokenManager::instance().token().has_value());
        // The keypad takes the clicks the window gets.
        QTRY_VERIFY(!lock->isVerifying());
        const int typed = lock->enteredLength();
        clickThroughTheWindow(app, lock->findChild<QPushButton*>(QStringLiteral("key5")));
        QCOMPARE(lock->enteredLength(), typed + 1);
        QTRY_VERIFY(!lock->isVerifying());
        clickThroughTheWindow(app, lock->findChild<QPushButton*>(QStringLiteral("clearButton")));
        QCOMPARE(lock->enteredLength(), 0);
        STEP(shot(app, QStringLiteral("11-lock-over-closed-") + layer));

        // One that opens while the lock shows is closed again.
        KUIKitWidePopup::showSecondaryConfirmDialog(
            app.nav()->pages().first(), [&confirmed]() { ++confirmed; }, QStringLiteral("再问"));
        QTRY_VERIFY(openLayers(app).isEmpty());
        QCOMPARE(app.lock(), lock);
        STEP(tapCode(lock, kUnlockCode));
        QTRY_VERIFY(!app.lock());
        QVERIFY(app.page<HomePageWideScreen>());
        QCOMPARE(confirmed, 0);
    }

    // The jump home 1.5 s after a "group does not exist" notice happens beneath the lock, which
    // stays, and does not lift the home screen over the login page after a logout.
    void groupGoneNoticeLeavesTheLockAndTheLoginPage() {
        const CreatedAccount account = newAccount(QStringLiteral("王芳"));
        ManualClock clock;
        RunningApp app;
        STEP(passSplash(clock, app, false));
        STEP(signIn(app, account, false));
        await(AppLockManager::enableLock(kUnlockCode, kWipeCode));
        STEP(lockByReturning(clock, app));
        auto* lock = app.lock();
        groupGoneNotice(app);
        clock.advance(KorvaneChatApp::kGroupGoneDelayMs);
        QCoreApplication::processEvents();
        QCOMPARE(app.lock(), lock);
        QVERIFY(lock->isVisible());
        QCOMPARE(app.nav()->depth(), 1);
        QTRY_COMPARE(app.page<HomePageWideScreen>()->tabIndex(), 1);
        QVERIFY(!app.current()->isVisible());

        // Unlocked, the contacts tab shows; a new notice leads there again.
        STEP(tapCode(lock, kUnlockCode));
        QTRY_VERIFY(!app.lock());
        QVERIFY(app.page<HomePageWideScreen>());
        QTRY_VERIFY(app.current()->isVisible());
        QCOMPARE(app.page<HomePageWideScreen>()->tabIndex(), 1);
        QVERIFY(!AppLockState::isLockScreenShowing);
        app.page<HomePageWideScreen>()->setTabIndex(0);
        groupGoneNotice(app);
        clock.advance(KorvaneChatApp::kGroupGoneDelayMs);
        QTRY_COMPARE(app.page<HomePageWideScreen>()->tabIndex(), 1);

        // A notice, then a logout before the 1.5 s are over: the login page stays.
        groupGoneNotice(app);
        STEP(logOut(app));
        QTRY_VERIFY(app.page<LoginPage>());
        clock.advance(KorvaneChatApp::kGroupGoneDelayMs);
        QCoreApplication::processEvents();
        QVERIFY(app.page<LoginPage>());
        QCOMPARE(app.nav()->depth(), 1);
        groupGoneNotice(app);
        clock.advance(KorvaneChatApp::kGroupGoneDelayMs);
        QCoreApplication::processEvents();
        QVERIFY(app.page<LoginPage>());
        QCOMPARE(app.nav()->depth(), 1);
    }

    void lockComesBackInTheNextSignIn_data() {
        QTest::addColumn<QString>("end");
        QTest::newRow("signed in elsewhere") << QStringLiteral("kick");
        QTest::newRow("logout") << QStringLiteral("logout");
        QTest::newRow("wipe code") << QStringLiteral("wipe");
    }
    // The sign-in ends beneath the lock and the code is typed afterwards, on the login page: the
    // next sign-in locks all the same at its first return to the foreground.
    void lockComesBackInTheNextSignIn() {
        QFETCH(QString, end);
        const CreatedAccount account = newAccount(QStringLiteral("沈舟"));
        ManualClock clock;
        RunningApp app;
        STEP(passSplash(clock, app, false));
        STEP(signIn(app, account, false));
        await(AppLockManager::enableLock(kUnlockCode, kWipeCode));
        // "退出登录" confirmed as the window goes: the logout ends beneath the lock.
        if (end == QLatin1String("logout")) STEP(logOut(app));
        STEP(lockByReturning(clock, app));
        AppLockScreen* lock = app.lock();
        std::unique_ptr<TestPeer> elsewhere;
        if (end == QLatin1String("kick")) {
            elsewhere = std::make_unique<TestPeer>(m_server, account.chatID);
            QVERIFY(elsewhere->ok());
        } else if (end == QLatin1String("wipe")) {
            STEP(tapCode(lock, kWipeCode));
        }
        QTRY_VERIFY_WITH_TIMEOUT(app.page<LoginPage>(), 20000);
        if (end != QLatin1String("wipe")) {
            QCOMPARE(app.lock(), lock);
            STEP(tapCode(lock, kUnlockCode));
        }
        QTRY_VERIFY(!app.lock());
        QTRY_VERIFY(app.current()->isVisible());

        STEP(signIn(app, account, false));
        // The wipe took the lock with everything else: the user sets it again.
        if (end == QLatin1String("wipe")) await(AppLockManager::enableLock(kUnlockCode, kWipeCode));
        STEP(lockByReturning(clock, app));
        QVERIFY(!app.current()->isVisible());
        STEP(tapCode(app.lock(), kUnlockCode));
        QTRY_VERIFY(!app.lock());
    }

    // The wipe leaves nothing of the sign-in on the device: no text of it in any file the client
    // keeps (the chat store with its search copy, the refused sends, caches, logs, settings), and
    // what is left is the user's alone. The draft typed in the open chat is not sent either.
    void wipeLeavesNothingOfTheSignIn() {
        const QString received = QStringLiteral("Kiwi PAPAYA mango");
        const QString refused = QStringLiteral("Walrus UNSENT note");
        const QString draft = QStringLiteral("Otter DRAFT line");
        const CreatedAccount account = newAccount(QStringLiteral("顾北"));
        const QString peerID = QStringLiteral("e2e_wipe_peer");
        auto peer = std::make_unique<TestPeer>(m_server, peerID, QStringLiteral("顾南"));
        QVERIFY(peer->ok());
        // The program starts with a umask that lets every local user read what it writes.
        const mode_t startedWith = ::umask(022);
        KUIKitDemoApp::applyConfiguration();
        ManualClock clock;
        RunningApp app;
        STEP(passSplash(clock, app, false));
        STEP(signIn(app, account, true));
        QVERIFY(KitFixture::sendText(peer->client(), account.chatID, {}, received));
        QVERIFY(!KitFixture::sendText(kitChatClient(), QStringLiteral("e2e_nobody_there"), {},
                                      refused));
        ChatConversation conversation;
        conversation.conversationID = QStringLiteral("c2c_") + peerID;
        conversation.type = 1;
        conversation.userID = peerID;
        Chat* chat = openChat(app, conversation);
        QTRY_VERIFY(chat->findChild<KIMUIKitInputEdit*>());
        auto* input = chat->findChild<KIMUIKitInputEdit*>();
        input->setFocus();
        QTest::keyClicks(input, draft);
        // The file dialog remembers the folder the user chose a file in.
        const QString folder = QStringLiteral("Lynx HOLIDAY pictures");
        QVERIFY(QDir(m_dir.path()).mkpath(folder));
        {
            QFileDialog dialog(&app.window);
            dialog.setOption(QFileDialog::DontUseNativeDialog);
            dialog.setDirectory(m_dir.filePath(folder));
            dialog.show();
            dialog.reject();
        }
        // On disk now, as the client keeps it.
        QTRY_VERIFY(!filesHolding(received).isEmpty());
        QTRY_VERIFY(!filesHolding(refused).isEmpty());
        QVERIFY(!filesHolding(folder).isEmpty());

        await(AppLockManager::enableLock(kUnlockCode, kWipeCode));
        STEP(lockByReturning(clock, app));
        QSignalSpy wiped(app.lock(), &AppLockScreen::wipeFinished);
        STEP(tapCode(app.lock(), kWipeCode));
        QTRY_COMPARE(wiped.count(), 1);
        QVERIFY2(wiped.first().first().toStringList().isEmpty(),
                 qPrintable(wiped.first().first().toStringList().join(u'\n')));
        QTRY_VERIFY(app.page<LoginPage>());

        for (const QString& text :
             {received, refused, draft, folder, account.chatID, account.phone})
            QVERIFY2(filesHolding(text).isEmpty(), qPrintable(filesHolding(text).join(u'\n')));
        for (const QString& path : storedFiles())
            QVERIFY2(modeOf(path) == 0600,
                     qPrintable(path + QStringLiteral(" ") + QString::number(modeOf(path), 8)));
        for (const auto location :
             {QStandardPaths::AppDataLocation, QStandardPaths::AppConfigLocation,
              QStandardPaths::CacheLocation}) {
            QDirIterator it(QStandardPaths::writableLocation(location),
                            QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                QVERIFY2(modeOf(path) == 0700,
                         qPrintable(path + QStringLiteral(" ") + QString::number(modeOf(path), 8)));
            }
        }
        ::umask(startedWith);
        KUIKitDemoApp::applyConfiguration();

        // Nothing typed reached the service: another device of the account finds no draft.
        peer.reset();
        TestPeer sameAccount(m_server, account.chatID);
        QVERIFY(sameAccount.ok());
        const auto stored = await(sameAccount.client().conversationManager().getConversation(
            conversation.conversationID));
        QVERIFY(stored.ok() && stored.data);
        QVERIFY2(stored.data->draftText.value_or(QString()).isEmpty(),
                 qPrintable(stored.data->draftText.value_or(QString())));
    }

    // After the wipe nothing of the ended sign-in stays over the window: the viewer, the popup
    // and the menu are gone for good, and in the next sign-in each opens as on a fresh start.
    void wipeEndsTheLayersOfTheSignIn() {
        const CreatedAccount account = newAccount(QStringLiteral("罗兰"));
        ManualClock clock;
        RunningApp app;
        STEP(passSplash(clock, app, false));
        STEP(signIn(app, account, false));
        await(AppLockManager::enableLock(kUnlockCode, kWipeCode));
        SessionLayers ended;
        STEP(openSessionLayers(app, ended));
        QSignalSpy viewerClosed(ended.viewer.data(), &ImageScreen::closed);
        STEP(lockByReturning(clock, app));
        STEP(tapCode(app.lock(), kWipeCode));
        QTRY_VERIFY_WITH_TIMEOUT(app.page<LoginPage>(), 20000);
        QTRY_VERIFY(!app.lock());
        QTRY_VERIFY(!ended.viewer);
        QCOMPARE(viewerClosed.count(), 1);
        QTRY_VERIFY(!ended.popup);
        QTRY_VERIFY(!ended.menu);

        STEP(signIn(app, account, false));
        SessionLayers fresh;
        STEP(openSessionLayers(app, fresh));
        STEP(shot(app, QStringLiteral("12-layers-after-wipe")));
    }

    void nothingIsReadBeneathTheLock_data() {
        QTest::addColumn<bool>("group");
        QTest::newRow("one-to-one") << false;
        QTest::newRow("group") << true;
    }
    // A message that arrives in the open chat beneath the lock stays unread on the server and no
    // read receipt reaches its sender (the one-to-one peer hears of each mark); after the unlock
    // the chat marks what it shows.
    void nothingIsReadBeneathTheLock() {
        QFETCH(bool, group);
        const CreatedAccount account = newAccount(QStringLiteral("白露"));
        const QString peerID = QStringLiteral("e2e_lock_reader_%1").arg(m_accounts);
        auto listener = std::make_unique<ReceiptsHeard>();
        ReceiptsHeard* heard = listener.get();
        TestPeer peer(m_server, peerID, QStringLiteral("白霜"), std::move(listener));
        QVERIFY(peer.ok());
        ChatConversation conversation;
        QString groupID;
        if (group) {
            const auto created = m_server.testApi().createGroup(
                peerID, QStringLiteral("Work"), QStringLiteral("读书会"), {account.chatID},
                QStringLiteral("e2e_lock_group_%1").arg(m_accounts));
            QVERIFY(created.ok());
            groupID = *created.data;
            conversation.conversationID = QStringLiteral("group_") + groupID;
            conversation.type = 2;
            conversation.groupID = groupID;
        } else {
            conversation.conversationID = QStringLiteral("c2c_") + peerID;
            conversation.type = 1;
            conversation.userID = peerID;
        }
        const auto sendFromPeer = [&](const QString& text) {
            return KitFixture::sendText(peer.client(), group ? QString() : account.chatID, groupID,
                                        text)
                .has_value();
        };

        ManualClock clock;
        RunningApp app;
        STEP(passSplash(clock, app, false));
        STEP(signIn(app, account, false));
        QVERIFY(sendFromPeer(QStringLiteral("早上好")));
        QTRY_COMPARE(unreadOnServer(), 1);
        openChat(app, conversation);
        // Its history loads on the clock of the page's set-up.
        QTRY_VERIFY((clock.advance(100), storeHolds(conversation, QStringLiteral("早上好"))));
        // Open and shown, it is read.
        clock.advance(KUIChatGlobalModel::kMarkReadDelayMs);
        QTRY_COMPARE(unreadOnServer(), 0);
        const int told = group ? 0 : 1;
        QTRY_COMPARE(heard->receipts.size(), told);

        await(AppLockManager::enableLock(kUnlockCode, kWipeCode));
        STEP(lockByReturning(clock, app));
        QVERIFY(sendFromPeer(QStringLiteral("在吗")));
        // It joins the chat beneath the lock, whose read mark is due a second later.
        QTRY_VERIFY(storeHolds(conversation, QStringLiteral("在吗")));
        for (int i = 0; i < 3; ++i) {
            clock.advance(KUIChatGlobalModel::kMarkReadDelayMs);
            QCoreApplication::processEvents();
        }
        // Each answer comes after what the client sent before it, and the peer's after what the
        // server told it before.
        QCOMPARE(unreadOnServer(), 1);
        await(peer.client().conversationManager().getTotalUnreadCount());
        QCOMPARE(heard->receipts.size(), told);

        STEP(tapCode(app.lock(), kUnlockCode));
        QTRY_VERIFY(!app.lock());
        QTRY_COMPARE(unreadOnServer(), 0);
        if (!group) QTRY_COMPARE(heard->receipts.size(), 2);
    }
};

LUMORA_TEST_MAIN(TstAppE2e)
#include "tst_app_e2e.moc"
