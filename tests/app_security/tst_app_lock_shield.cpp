#include "manual_clock.h"
#include "security_test_support.h"
#include "src/account_form_page.h"
#include "src/app_lock_state.h"
#include "src/contact/neighbour_page_routing.h"
#include "src/error_screen.h"
#include "src/korvane_chat_app.h"
#include "src/kui_kit_demo_app.h"
#include "test_await.h"
#include "test_main.h"
#include "test_screenshot.h"
#include "ui/widgets/overlay_entry.h"
#include "utils/app_lock_manager.h"
#include "utils/loading_overlay.h"
#include "utils/windows_utils.h"
#include "view/app_lock_screen.h"
#include "view/app_lock_shield.h"

#include <QAction>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSystemTrayIcon>

#include <stdexcept>

namespace {

const QString kUnlock = QStringLiteral("2580");
const QString kWipe = QStringLiteral("1379");

// A form page as the phone and e-mail pages are, closing itself when its answer comes.
class AnsweredFormPage : public AccountFormPage {
public:
    AnsweredFormPage()
        : AccountFormPage(QStringLiteral("answeredForm"), QStringLiteral("表单"), nullptr) {}
    void answerArrived() { close(); }
};

// The main window as the program has it (close button to the tray, tray icon with its menu),
// on a home page with a draft field and a "发送" button that count what reaches them.
struct LockWindow {
    KUIKitDemoApp window{false};
    QWidget* home = new QWidget;
    QLineEdit* draft = new QLineEdit(home);
    QPushButton* send = new QPushButton(QStringLiteral("发送"), home);
    QSystemTrayIcon* tray = nullptr;
    int sent = 0;

    LockWindow() {
        window.resize(1000, 700);
        draft->setObjectName(QStringLiteral("draft"));
        draft->setGeometry(100, 500, 400, 40);
        send->setObjectName(QStringLiteral("sendButton"));
        send->setGeometry(600, 500, 120, 40);
        QObject::connect(send, &QPushButton::clicked, [this] { ++sent; });
        window.navigator()->push(home, QStringLiteral("/homePage"));
        WindowsUtils::initializeWindowManagement(&window);
        tray = WindowsUtils::initSystemTray(&window);
        window.show();
        window.activateWindow();
        draft->setFocus();
    }
    ~LockWindow() { LoadingOverlay::setHost(nullptr); }

    Navigator* nav() const { return window.navigator(); }
    QPoint centreOf(const QWidget* widget) const {
        return window.mapFromGlobal(widget->mapToGlobal(widget->rect().center()));
    }
    AppLockScreen* lock() const {
        AppLockShield* shield = AppLockShield::current();
        return shield && shield->parentWidget() == &window ? shield->lockScreen() : nullptr;
    }
};

void tapCode(AppLockScreen* lock, const QString& code) {
    QVERIFY(lock);
    for (const QChar digit : code) {
        auto* key = lock->findChild<QPushButton*>(QStringLiteral("key") + digit);
        QVERIFY(key);
        QTRY_VERIFY(!lock->isVerifying());
        QTest::mouseClick(key, Qt::LeftButton);
    }
}

}  // namespace

// The app lock as a shield over the whole main window: when it comes, what it hides, what passes
// beneath it and how it fits.
class TestAppLockShield : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        AppLockState::reset();
        await(AppLockManager::enableLock(kUnlock, kWipe));
    }
    void cleanup() {
        await(AppLockManager::disableLock());
        AppLockState::reset();
    }

    void firstInputAfterShowingReachesOnlyTheShield_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("tray click") << QStringLiteral("tray");
        QTest::newRow("tray menu") << QStringLiteral("menu");
        QTest::newRow("window system") << QStringLiteral("system");
    }
    // The window closed to the tray and shown again: the first click where "发送" was and the
    // first key typed reach nothing of the session, with no turn of the event loop in between.
    void firstInputAfterShowingReachesOnlyTheShield() {
        QFETCH(QString, path);
        ManualClock clock;
        LockWindow w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        const QPoint sendAt = w.centreOf(w.send);
        w.window.close();
        QVERIFY(!w.window.isVisible());
        // Up before the window shows again.
        QVERIFY(AppLockShield::isUp());
        QVERIFY(AppLockState::isLockScreenShowing);

        if (path == QLatin1String("tray")) {
            Q_EMIT w.tray->activated(QSystemTrayIcon::Trigger);
        } else if (path == QLatin1String("menu")) {
            w.tray->contextMenu()->findChild<QAction*>(QStringLiteral("trayShowAction"))->trigger();
        } else {
            w.window.show();
        }
        QVERIFY(w.window.isVisible());
        QVERIFY(!w.send->isVisible());
        QTest::mouseClick(w.window.windowHandle(), Qt::LeftButton, {}, sendAt);
        QTest::keyClick(w.window.windowHandle(), Qt::Key_7);
        QCOMPARE(w.sent, 0);
        QVERIFY(w.draft->text().isEmpty());
        AppLockScreen* lock = w.lock();
        QVERIFY(lock && lock->isVisible());
        QCOMPARE(lock->enteredLength(), 1);

        QTRY_VERIFY(!lock->isVerifying());
        QTest::mouseClick(lock->findChild<QPushButton*>(QStringLiteral("clearButton")),
                          Qt::LeftButton);
        tapCode(lock, kUnlock);
        QTRY_VERIFY(!AppLockShield::isUp());
        QTRY_VERIFY(w.send->isVisible());
        QTest::mouseClick(w.send, Qt::LeftButton);
        QCOMPARE(w.sent, 1);
    }

    void layersAreHiddenWhileLockedThenRestoredOrGone_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("restored");
        QTest::newRow("overlay entry") << QStringLiteral("overlay") << true;
        QTest::newRow("plain child layer") << QStringLiteral("child") << true;
        QTest::newRow("dialog") << QStringLiteral("dialog") << false;
        QTest::newRow("popup menu") << QStringLiteral("menu") << false;
    }
    // A layer left open when the window goes: not seen and not reachable while locked, then as
    // the flow has it after the unlock (a layer back as it was, a dialog or menu dismissed).
    void layersAreHiddenWhileLockedThenRestoredOrGone() {
        QFETCH(QString, kind);
        QFETCH(bool, restored);
        ManualClock clock;
        LockWindow w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        int clicks = 0;
        // What the layer offers: a button on it, or the menu's own entry.
        QPointer<QPushButton> button;
        if (kind != QLatin1String("menu")) {
            button = new QPushButton(QStringLiteral("层上的按钮"));
            connect(button, &QPushButton::clicked, this, [&clicks] { ++clicks; });
        }
        QPointer<QWidget> layer;
        if (kind == QLatin1String("overlay")) {
            layer = KUIKitOverlayEntry::insert(w.home, button);
            layer->show();
        } else if (kind == QLatin1String("child")) {
            // As the avatar viewer and the phone menus are: a plain child over the whole window.
            layer = new QWidget(&w.window);
            button->setParent(layer);
            layer->setGeometry(w.window.rect());
            layer->show();
            layer->raise();
        } else if (kind == QLatin1String("dialog")) {
            auto* dialog = new QDialog(&w.window);
            button->setParent(dialog);
            dialog->show();
            layer = dialog;
        } else {
            auto* menu = new QMenu(&w.window);
            menu->addAction(QStringLiteral("置顶聊天"), this, [&clicks] { ++clicks; });
            menu->popup(w.window.mapToGlobal(QPoint(300, 300)));
            layer = menu;
        }
        if (button) {
            button->setGeometry(560, 480, 200, 80);
            button->show();
        }
        QTRY_VERIFY(layer->isVisible());

        w.window.hide();
        QVERIFY(AppLockShield::isUp());
        w.window.show();
        QTRY_VERIFY(!layer || !layer->isVisible());
        if (button) QVERIFY(!button->isVisible());
        QTest::mouseClick(w.window.windowHandle(), Qt::LeftButton, {}, QPoint(660, 520));
        QTest::mouseClick(w.window.windowHandle(), Qt::LeftButton, {}, QPoint(310, 310));
        QCoreApplication::processEvents();
        QCOMPARE(clicks, 0);
        QVERIFY(w.lock()->isVisible());

        tapCode(w.lock(), kUnlock);
        QTRY_VERIFY(!AppLockShield::isUp());
        QTRY_VERIFY(w.home->isVisible());
        QCOMPARE(layer && layer->isVisible(), restored);
        if (restored) {
            QTest::mouseClick(button, Qt::LeftButton);
            QCOMPARE(clicks, 1);
        }
    }

    // One that comes up while the lock shows stays beneath it until the unlock.
    void layerOpenedWhileLockedWaitsBeneath() {
        ManualClock clock;
        LockWindow w;
        AppLockShield::raiseOver(&w.window);
        auto* layer = new QWidget(&w.window);
        layer->setGeometry(w.window.rect());
        layer->show();
        layer->raise();
        QTRY_VERIFY(!layer->isVisible());
        QVERIFY(w.lock()->isVisible());
        tapCode(w.lock(), kUnlock);
        QTRY_VERIFY(layer->isVisible());
    }

    void layersThatEndWhileLockedStayGone_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("toast") << QStringLiteral("toast");
        QTest::newRow("loading overlay") << QStringLiteral("loading");
    }
    // A layer that ends by itself while the lock is up (its time ran out, its work finished) is
    // not given back by the unlock, and nothing of it stands over the window.
    void layersThatEndWhileLockedStayGone() {
        QFETCH(QString, kind);
        ManualClock clock;
        LockWindow w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        QPointer<QWidget> layer;
        if (kind == QLatin1String("toast")) {
            ToastUtils::resetForTests();
            ToastUtils::init(&w.window);
            ToastUtils::toast(QStringLiteral("已保存"));
            layer = w.window.findChild<QWidget*>(QStringLiteral("toastOverlay"));
        } else {
            LoadingOverlay::configure(&w.window, LoadingOverlay::Settings{});
            LoadingOverlay::show();
            layer = w.window.findChild<QWidget*>(QStringLiteral("loadingOverlay"));
        }
        QVERIFY(layer);
        QTRY_VERIFY(layer->isVisible());
        AppLockShield::raiseOver(&w.window);
        QTRY_VERIFY(!layer->isVisible());
        if (kind == QLatin1String("toast")) {
            clock.advance(ToastUtils::kShowMs + 4 * ToastUtils::kFadeMs);
        } else {
            LoadingOverlay::dismiss();
            QTRY_VERIFY(!LoadingOverlay::isShowing());
        }
        // Its end has run its course (the fade-out too) before the code comes.
        QTest::qWait(300);
        tapCode(w.lock(), kUnlock);
        QTRY_VERIFY(!AppLockShield::isUp());
        QTRY_VERIFY(w.send->isVisible());
        QTRY_VERIFY(!layer || !layer->isVisible());
        QTest::mouseClick(w.window.windowHandle(), Qt::LeftButton, {}, w.centreOf(w.send));
        QCOMPARE(w.sent, 1);
    }

    void movesThatCompleteWhileLockedHappenBeneath_data() {
        QTest::addColumn<QString>("move");
        QTest::addColumn<QString>("route");  // the route on top afterwards
        QTest::addColumn<int>("depth");
        QTest::newRow("page pushed") << QStringLiteral("push") << QStringLiteral("/chat") << 3;
        QTest::newRow("page popped") << QStringLiteral("pop") << QStringLiteral("/homePage") << 1;
        QTest::newRow("whole stack replaced")
            << QStringLiteral("replaceAll") << QStringLiteral("/homePage") << 1;
        QTest::newRow("back to home")
            << QStringLiteral("popUntilHome") << QStringLiteral("/homePage") << 1;
        QTest::newRow("form page closes itself")
            << QStringLiteral("formCloses") << QStringLiteral("/other") << 2;
    }
    // Flows that move pages after an answer, finishing while the lock is up: the move happens
    // beneath, the shield stays, and the result shows after the unlock code.
    void movesThatCompleteWhileLockedHappenBeneath() {
        QFETCH(QString, move);
        QFETCH(QString, route);
        QFETCH(int, depth);
        ManualClock clock;
        LockWindow w;
        Navigator* nav = w.nav();
        auto* form = new AnsweredFormPage;
        nav->push(form, QStringLiteral("/form"));
        if (move == QLatin1String("formCloses")) nav->push(new QWidget, QStringLiteral("/other"));
        QPointer<AnsweredFormPage> formAlive(form);
        AppLockShield* shield = AppLockShield::raiseOver(&w.window);
        QVERIFY(shield);

        if (move == QLatin1String("push")) {
            nav->push(new QLabel(QStringLiteral("chat")), QStringLiteral("/chat"));
        } else if (move == QLatin1String("pop")) {
            nav->pop();
        } else if (move == QLatin1String("replaceAll")) {
            nav->pushAndRemoveAll(new QLabel(QStringLiteral("home")), QStringLiteral("/homePage"));
        } else if (move == QLatin1String("popUntilHome")) {
            NeighbourPageRouting::popUntilHome(form);
        } else {
            form->answerArrived();
        }
        QCoreApplication::processEvents();
        QCOMPARE(AppLockShield::current(), shield);
        QVERIFY(shield->isVisible());
        QVERIFY(AppLockState::isLockScreenShowing);
        QCOMPARE(nav->currentRouteName(), route);
        QCOMPARE(nav->depth(), depth);
        QVERIFY(!nav->currentPage()->isVisible());
        if (move == QLatin1String("formCloses")) QVERIFY(!nav->contains(formAlive));

        tapCode(w.lock(), kUnlock);
        QTRY_VERIFY(!AppLockShield::isUp());
        QCOMPARE(nav->currentRouteName(), route);
        QTRY_VERIFY(nav->currentPage()->isVisible());
    }

    // A lock screen that cannot be built leaves an error in its place and no way past it.
    void lockScreenThatFailsToBuildFailsClosed() {
        ManualClock clock;
        LockWindow w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        const QPoint sendAt = w.centreOf(w.send);
        const AppLockShield::ScreenBuilder failing = []() -> QWidget* {
            throw std::runtime_error("no keypad");
        };
        AppLockShield* shield = AppLockShield::raiseOver(&w.window, failing);
        QVERIFY(shield);
        QVERIFY(!shield->lockScreen());
        QVERIFY(qobject_cast<ErrorScreen*>(shield->content()));
        QTRY_VERIFY(shield->content()->isVisible());
        for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Back, Qt::Key_Return}) {
            QTest::keyClick(w.window.windowHandle(), key);
        }
        QTest::mouseClick(w.window.windowHandle(), Qt::LeftButton, {}, sendAt);
        QCoreApplication::processEvents();
        QCOMPARE(AppLockShield::current(), shield);
        QVERIFY(shield->isVisible());
        QVERIFY(!w.home->isVisible());
        QCOMPARE(w.sent, 0);
        // Leaving and coming back puts up no second one that could be got past.
        w.window.hide();
        w.window.show();
        QCOMPARE(AppLockShield::current(), shield);
    }

    // A toast names what came in or what an answer said: none shows while locked.
    void toastsShowNothingWhileLocked() {
        ManualClock clock;
        LockWindow w;
        ToastUtils::resetForTests();
        ToastUtils::init(&w.window);
        QSignalSpy shown(ToastUtils::notifier(), &ToastNotifier::shown);
        AppLockShield::raiseOver(&w.window);
        ToastUtils::toast(QStringLiteral("张三：今晚见"));
        QCOMPARE(shown.count(), 0);
        QCOMPARE(ToastUtils::currentOverlayText(), QString());
        tapCode(w.lock(), kUnlock);
        QTRY_VERIFY(!AppLockShield::isUp());
        ToastUtils::toast(QStringLiteral("设置成功"));
        QCOMPARE(shown.count(), 1);
    }

    void lockScreenFitsTheWindow_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("smallest") << QSize(560, 250);
        QTest::newRow("low") << QSize(700, 600);
        QTest::newRow("narrow and high") << QSize(420, 760);
        QTest::newRow("default") << KUIKitDemoApp::kDefaultSize;
    }
    // Every key lies inside the window, none over another, and so do the texts and the dots.
    void lockScreenFitsTheWindow() {
        QFETCH(QSize, size);
        ManualClock clock;
        LockWindow w;
        w.window.setMinimumSize(1, 1);
        w.window.resize(size);
        QTRY_COMPARE(w.window.size(), size);
        AppLockShield::raiseOver(&w.window);
        AppLockScreen* lock = w.lock();
        QVERIFY(lock);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QTRY_VERIFY(lock->isVisible());
        saveTestScreenshot(
            &w.window, QStringLiteral("lock-shield-%1x%2").arg(size.width()).arg(size.height()));
        const QRect window = w.window.rect();
        QList<QRect> keys;
        for (QPushButton* key : lock->findChildren<QPushButton*>()) {
            const QRect at(key->mapTo(&w.window, QPoint(0, 0)), key->size());
            QVERIFY2(window.contains(at), qPrintable(key->objectName()));
            for (const QRect& other : std::as_const(keys)) QVERIFY(!other.intersects(at));
            keys << at;
        }
        QCOMPARE(keys.size(), 12);
        for (const QString& name :
             {QStringLiteral("title"), QStringLiteral("subtitle"), QStringLiteral("dots")}) {
            auto* part = lock->findChild<QWidget*>(name);
            const QRect at(part->mapTo(&w.window, QPoint(0, 0)), part->size());
            QVERIFY2(window.contains(at), qPrintable(name));
            for (const QRect& key : std::as_const(keys))
                QVERIFY2(!key.intersects(at), qPrintable(name));
        }
    }
};

LUMORA_TEST_MAIN(TestAppLockShield)
#include "tst_app_lock_shield.moc"
