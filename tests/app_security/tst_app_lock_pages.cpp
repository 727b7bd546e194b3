/*
 * Drives the app lock's setting page and lock screen through clicks and keystrokes on their
 * widgets, then compares what the user sees with AppLockManager, AppLockState and the navigator.
 * Every test starts with a fresh NavigatorHarness and a disabled lock, so one that needs codes
 * stores them with enableLock() before it opens the page or screen. The setting page is pushed
 * onto the navigator, while the lock screen comes inside a shield raised over it. Loading, saving
 * and checking a code finish later than the click that starts them, so the tests wait for
 * isLoading(), isVerifying(), a toast or a signal before they read the outcome.
 */
#include "manual_clock.h"
#include "preferences.h"
#include "security_test_support.h"
#include "src/app_lock_state.h"
#include "src/provider/chat_background_model.h"
#include "src/provider/local_setting.h"
#include "src/widgets/custom_operation_item.h"
#include "src/widgets/switch_button.h"
#include "test_await.h"
#include "test_main.h"
#include "utils/app_lock_manager.h"
#include "utils/auth_session.h"
#include "utils/log_utils.h"
#include "view/app_lock_screen.h"
#include "view/app_lock_setting.h"
#include "view/app_lock_shield.h"
#include "view/login.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <qcoro/qcorotask.h>

namespace {

// Types a code on the keypad, waiting before each tap until the check of the digits so far is
// over. Nothing waits after the last tap, so a caller that reads the outcome must wait for
// isVerifying() to fall or for a signal itself. A failed check returns from this helper, not from
// the test that called it.
void tapKeys(AppLockScreen* screen, const QString& digits) {
    for (const QChar digit : digits) {
        auto* key = screen->findChild<QPushButton*>(QStringLiteral("key%1").arg(digit));
        QVERIFY2(key, "no key");
        QTRY_VERIFY(!screen->isVerifying());
        QTest::mouseClick(key, Qt::LeftButton);
    }
}

// The dots are read apart from enteredLength() because the two part ways on long codes: nine
// digits entered show kMaxDots dots.
int shownDots(AppLockScreen* screen) {
    return screen->findChild<QLabel*>(QStringLiteral("dots"))->property("dotCount").toInt();
}

}  // namespace

// The app lock setting page and the lock screen, against the real keyring.
class TestAppLockPages : public QObject {
    Q_OBJECT

    std::unique_ptr<NavigatorHarness> m_harness;

    // Returns the page once it has finished loading, so that a test does not click the switch or
    // read the fields before the stored state has arrived.
    AppLockSettingPage* openSettingPage() {
        auto* page = new AppLockSettingPage;
        m_harness->navigator->push(page);
        // QTRY_VERIFY leaves by a plain return when it fails, which a function returning a pointer
        // cannot compile. The lambda gives it a void function to leave.
        [&] { QTRY_VERIFY(!page->isLoading()); }();
        return page;
    }

    // The lock as the window has it: the shield over the whole window.
    AppLockScreen* openLockScreen() {
        AppLockShield* shield = AppLockShield::raiseOver(m_harness->navigator.get());
        return shield ? shield->lockScreen() : nullptr;
    }

private Q_SLOTS:
    void init() {
        // AppLockState is static and outlives each test, so an unlock recorded by the previous one
        // would otherwise still count here.
        AppLockState::reset();
        m_harness = std::make_unique<NavigatorHarness>();
        // Codes in the keyring outlive the harness and even the process. Without this a test could
        // start with the codes of the one before, and saveChecksCodes() relies on the switch being
        // off at first.
        await(AppLockManager::disableLock());
    }
    void cleanup() {
        m_harness.reset();
        // The sign-out handler is set statically by the wipe test, so it has to be taken out again
        // or later tests would run with it.
        AuthSession::setChatSignOut({});
    }

    // --- setting page ----------------------------------------------------------------------

    void settingPageShowsStoredStateWithEmptyFields() {
        // Stored before the page opens, because the page picks up the state while it loads.
        await(AppLockManager::enableLock(QStringLiteral("1357"), QStringLiteral("2468")));
        ToastRecorder toasts;
        AppLockSettingPage* page = openSettingPage();
        auto* row = page->findChild<CustomOperationItem*>(QStringLiteral("lockSwitchRow"));
        QVERIFY(row->switchValue());
        auto* unlock = page->findChild<QLineEdit*>(QStringLiteral("unlockPasswordInput"));
        auto* destroy = page->findChild<QLineEdit*>(QStringLiteral("destroyPasswordInput"));
        QVERIFY(unlock->isVisible() && destroy->isVisible());
        // The switch tells that a lock is set, but the stored codes are not put back into the
        // fields.
        QVERIFY(unlock->text().isEmpty() && destroy->text().isEmpty());
        QCOMPARE(unlock->echoMode(), QLineEdit::Password);
        // Saving with untouched fields is refused even though codes are already stored: empty
        // input does not mean "keep the old ones".
        QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("saveButton")),
                          Qt::LeftButton);
        QTRY_COMPARE(toasts.last(), QStringLiteral("密码不能为空"));
        QCOMPARE(m_harness->navigator->currentPage(), page);
    }

    void saveChecksCodes_data() {
        QTest::addColumn<QString>("unlock");
        QTest::addColumn<QString>("destroy");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<bool>("stored");
        QTest::newRow("unlock empty") << ""
                                      << "12"
                                      << "密码不能为空" << false;
        QTest::newRow("wipe empty") << "12"
                                    << ""
                                    << "密码不能为空" << false;
        // Equal codes are also prefixes of each other, so the toast expected here holds only if
        // equality is tested before the prefix rule.
        QTest::newRow("equal") << "1234"
                               << "1234"
                               << "打开密码和销毁密码不能相同" << false;
        // The lock screen checks after each digit and has no confirm key. With "12" to unlock and
        // "123" to wipe, it would open at the second digit and the wipe code could never be
        // completed.
        QTest::newRow("wipe extends unlock") << "12"
                                             << "123"
                                             << "密码不能包含前缀关系" << false;
        // The same rule the other way round: "98" would wipe before "9876" could be typed to the
        // end.
        QTest::newRow("unlock extends wipe") << "9876"
                                             << "98"
                                             << "密码不能包含前缀关系" << false;
        // Neither code begins with the other, so sharing the same digits is no obstacle.
        QTest::newRow("same digits reordered") << "123"
                                               << "321"
                                               << "设置成功" << true;
        // One digit is enough for a code; there is no greater minimum length.
        QTest::newRow("one digit each") << "1"
                                        << "2"
                                        << "设置成功" << true;
    }
    void saveChecksCodes() {
        QFETCH(QString, unlock);
        QFETCH(QString, destroy);
        QFETCH(QString, toast);
        QFETCH(bool, stored);
        ToastRecorder toasts;
        AppLockSettingPage* page = openSettingPage();
        QVERIFY(!page->isLockSwitchOn());
        auto* row = page->findChild<CustomOperationItem*>(QStringLiteral("lockSwitchRow"));
        QTest::mouseClick(row->switchButton(), Qt::LeftButton);
        QVERIFY(page->isLockSwitchOn());
        QTest::keyClicks(page->findChild<QLineEdit*>(QStringLiteral("unlockPasswordInput")),
                         unlock);
        QTest::keyClicks(page->findChild<QLineEdit*>(QStringLiteral("destroyPasswordInput")),
                         destroy);
        QSignalSpy saved(page, &AppLockSettingPage::saved);
        // A successful save takes the page off the navigator and may delete it. The QPointer then
        // turns null, and the comparison below holds without touching a dead page.
        QPointer<AppLockSettingPage> alive(page);
        QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("saveButton")),
                          Qt::LeftButton);
        // The toast marks the end of the save, refused or done, so the stored state is read only
        // after it.
        QTRY_COMPARE(toasts.last(), toast);
        QCOMPARE(await(AppLockManager::isEnabled()), stored);
        if (stored) {
            QCOMPARE(saved.count(), 1);
            QTRY_VERIFY(m_harness->navigator->currentPage() != alive.data());
            // Both codes are checked for their own result, so a save that swapped them would fail
            // here.
            QCOMPARE(await(AppLockManager::checkPassword(unlock)), PasswordCheckResult::correct);
            QCOMPARE(await(AppLockManager::checkPassword(destroy)), PasswordCheckResult::destroy);
        } else {
            QCOMPARE(m_harness->navigator->currentPage(), page);
        }
    }

    // Uses long, distinctive codes, so that finding one in the preferences file or the log entry
    // could hardly be chance.
    void codesNeverReachPreferencesOrLog() {
        ToastRecorder toasts;
        AppLockSettingPage* page = openSettingPage();
        QTest::mouseClick(
            page->findChild<CustomOperationItem*>(QStringLiteral("lockSwitchRow"))->switchButton(),
            Qt::LeftButton);
        QTest::keyClicks(page->findChild<QLineEdit*>(QStringLiteral("unlockPasswordInput")),
                         QStringLiteral("80417263"));
        QTest::keyClicks(page->findChild<QLineEdit*>(QStringLiteral("destroyPasswordInput")),
                         QStringLiteral("55190372"));
        QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("saveButton")),
                          Qt::LeftButton);
        QTRY_COMPARE(toasts.last(), QStringLiteral("设置成功"));
        QFile file(Preferences::instance().filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray stored = file.readAll();
        QVERIFY(!stored.contains("80417263"));
        QVERIFY(!stored.contains("55190372"));
        QVERIFY(!LogUtils::lastEntry().contains(QStringLiteral("80417263")));
    }

    void lettersDoNotEnterCodeFields() {
        AppLockSettingPage* page = openSettingPage();
        QTest::mouseClick(
            page->findChild<CustomOperationItem*>(QStringLiteral("lockSwitchRow"))->switchButton(),
            Qt::LeftButton);
        auto* field = page->findChild<QLineEdit*>(QStringLiteral("unlockPasswordInput"));
        QTest::keyClicks(field, QStringLiteral("1a2-b"));
        QCOMPARE(field->text(), QStringLiteral("12"));
        // Pasting takes another way into the field than typing. The digits 3, 4 and 5 are kept and
        // the rest dropped, and they land behind the "12" already there, which gives "12345".
        QApplication::clipboard()->setText(QStringLiteral("3x4 y5"));
        field->paste();
        QCOMPARE(field->text(), QStringLiteral("12345"));
    }

    void switchOffAndSaveRemovesCodes() {
        await(AppLockManager::enableLock(QStringLiteral("1357"), QStringLiteral("2468")));
        ToastRecorder toasts;
        AppLockSettingPage* page = openSettingPage();
        auto* row = page->findChild<CustomOperationItem*>(QStringLiteral("lockSwitchRow"));
        QTest::mouseClick(row->switchButton(), Qt::LeftButton);
        QVERIFY(!row->switchValue());
        // The fields vanish with the switch alone; the codes themselves go only with the save
        // below.
        QVERIFY(!page->findChild<QLineEdit*>(QStringLiteral("unlockPasswordInput"))->isVisible());
        QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("saveButton")),
                          Qt::LeftButton);
        QTRY_COMPARE(toasts.last(), QStringLiteral("锁屏已关闭"));
        QVERIFY(!await(AppLockManager::isEnabled()));
        // The old unlock code must count as wrong too, not merely the enabled flag be off.
        QCOMPARE(await(AppLockManager::checkPassword(QStringLiteral("1357"))),
                 PasswordCheckResult::wrong);
    }

    void backArrowLeavesWithoutSaving() {
        await(AppLockManager::enableLock(QStringLiteral("1357"), QStringLiteral("2468")));
        AppLockSettingPage* page = openSettingPage();
        // Turns the switch off on the page without saving, so there is a change that leaving must
        // discard.
        QTest::mouseClick(
            page->findChild<CustomOperationItem*>(QStringLiteral("lockSwitchRow"))->switchButton(),
            Qt::LeftButton);
        QTest::mouseClick(page->findChild<QToolButton*>(QStringLiteral("backButton")),
                          Qt::LeftButton);
        QTRY_COMPARE(m_harness->navigator->currentPage(), m_harness->home);
        QVERIFY(await(AppLockManager::isEnabled()));
    }

    // --- lock screen -------------------------------------------------------------------------

    void unlockCodeClosesWithTrue() {
        // With the clock held still, lastUnlockTime can be compared for an exact match at the end;
        // real time would have moved on in between.
        ManualClock clock;
        await(AppLockManager::enableLock(QStringLiteral("2580"), QStringLiteral("1111")));
        AppLockScreen* screen = openLockScreen();
        QSignalSpy unlocked(screen, &AppLockScreen::unlocked);
        // Attached while the shield is still up, since current() no longer gives it once it has
        // been lowered.
        QSignalSpy lowered(AppLockShield::current(), &AppLockShield::lowered);
        tapKeys(screen, QStringLiteral("258"));
        // Lets the check of "258" finish first; otherwise the zero count would only show that no
        // answer had come yet.
        QTRY_VERIFY(!screen->isVerifying());
        QCOMPARE(unlocked.count(), 0);
        QVERIFY(!AppLockState::isUnlockedThisSession);
        // The fourth digit completes the code and opens the lock by itself, with no key to
        // confirm.
        tapKeys(screen, QStringLiteral("0"));
        QTRY_COMPARE(unlocked.count(), 1);
        QTRY_COMPARE(lowered.count(), 1);
        QCOMPARE(lowered.first().first(), QVariant(true));
        QVERIFY(!AppLockShield::isUp());
        QVERIFY(!AppLockState::isLockScreenShowing);
        QCOMPARE(m_harness->navigator->currentPage(), m_harness->home);
        QTRY_VERIFY(m_harness->home->isVisible());
        QVERIFY(AppLockState::isUnlockedThisSession);
        QCOMPARE(AppLockState::lastUnlockTime, std::optional<qint64>(clock.nowMs()));
    }

    void wrongDigitsExtendAndClearStartsAfresh() {
        await(AppLockManager::enableLock(QStringLiteral("4711"), QStringLiteral("0815")));
        AppLockScreen* screen = openLockScreen();
        QSignalSpy unlocked(screen, &AppLockScreen::unlocked);
        // Wrong digits are neither dropped nor cleared: "94" followed by "711" is held as "94711".
        tapKeys(screen, QStringLiteral("94"));
        QTRY_VERIFY(!screen->isVerifying());
        QCOMPARE(screen->enteredLength(), 2);
        tapKeys(screen, QStringLiteral("711"));
        QTRY_VERIFY(!screen->isVerifying());
        // "94711" only ends with the code: nothing opens.
        QCOMPARE(unlocked.count(), 0);
        QCOMPARE(screen->enteredLength(), 5);
        QTest::mouseClick(screen->findChild<QPushButton*>(QStringLiteral("clearButton")),
                          Qt::LeftButton);
        QCOMPARE(screen->enteredLength(), 0);
        QCOMPARE(shownDots(screen), 0);
        tapKeys(screen, QStringLiteral("4711"));
        QTRY_COMPARE(unlocked.count(), 1);
    }

    void moreThanEightDigitsShowEightDotsAndAreAllChecked() {
        // The wipe code "5" is also the fifth digit of the unlock code. The entry is compared from
        // its start, so passing that digit must not wipe.
        await(AppLockManager::enableLock(QStringLiteral("1234567890"), QStringLiteral("5")));
        AppLockScreen* screen = openLockScreen();
        QSignalSpy unlocked(screen, &AppLockScreen::unlocked);
        tapKeys(screen, QStringLiteral("123456789"));
        QTRY_VERIFY(!screen->isVerifying());
        QCOMPARE(screen->enteredLength(), 9);
        // Nine digits are held but the dots stop at the maximum; the tenth digit still has to
        // count for the code to match.
        QCOMPARE(shownDots(screen), AppLockScreen::kMaxDots);
        tapKeys(screen, QStringLiteral("0"));
        QTRY_COMPARE(unlocked.count(), 1);
    }

    void backspaceAndClearOnEmptyDoNothing_data() {
        QTest::addColumn<QString>("button");
        QTest::newRow("backspace") << "deleteButton";
        QTest::newRow("clear") << "clearButton";
    }
    void backspaceAndClearOnEmptyDoNothing() {
        QFETCH(QString, button);
        await(AppLockManager::enableLock(QStringLiteral("12"), QStringLiteral("34")));
        AppLockScreen* screen = openLockScreen();
        QTest::mouseClick(screen->findChild<QPushButton*>(button), Qt::LeftButton);
        QCOMPARE(screen->enteredLength(), 0);
        QVERIFY(!screen->isVerifying());
        // "3" only begins the wipe code "34", so nothing is triggered. It also shows that the
        // screen still takes digits after the button was pressed on an empty entry.
        tapKeys(screen, QStringLiteral("3"));
        QTRY_VERIFY(!screen->isVerifying());
        QTest::mouseClick(screen->findChild<QPushButton*>(QStringLiteral("deleteButton")),
                          Qt::LeftButton);
        QCOMPARE(screen->enteredLength(), 0);
    }

    void backActionDoesNotClose_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("escape") << int(Qt::Key_Escape);
        QTest::newRow("back") << int(Qt::Key_Back);
    }
    void backActionDoesNotClose() {
        QFETCH(int, key);
        // No codes are stored here: raising the shield directly brings up the lock screen all the
        // same.
        AppLockScreen* screen = openLockScreen();
        screen->setFocus();
        QTest::keyClick(screen, Qt::Key(key));
        QCOMPARE(AppLockShield::current()->lockScreen(), screen);
        QVERIFY(screen->isVisible());
        QVERIFY(!m_harness->home->isVisible());
    }

    void windowInputReachesOnlyTheLock_data() {
        // What is clicked (none: a digit is typed), and how many digits the lock takes.
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("digits");
        QTest::newRow("click on a key") << QStringLiteral("key5") << 1;
        QTest::newRow("typed digit") << QString() << 1;
        QTest::newRow("click where a page's button lies below")
            << QStringLiteral("pageButton") << 0;
        QTest::newRow("click on a button of the window over the lock")
            << QStringLiteral("overButton") << 0;
    }
    // Input as the window system hands it in: to the window first, which passes it on to the
    // widget under the pointer or with the focus.
    void windowInputReachesOnlyTheLock() {
        QFETCH(QString, target);
        QFETCH(int, digits);
        Navigator* window = m_harness->navigator.get();
        int pageClicks = 0;
        int overClicks = 0;
        auto* page = new QWidget;
        auto* pageButton = new QPushButton(QStringLiteral("page"), page);
        pageButton->setObjectName(QStringLiteral("pageButton"));
        pageButton->setGeometry(0, 0, 120, 40);
        connect(pageButton, &QPushButton::clicked, this, [&pageClicks] { ++pageClicks; });
        window->push(page);
        AppLockScreen* screen = openLockScreen();
        // The lock must be guarding the window before the stray button is added, or the click
        // could arrive too early to be held back.
        QTRY_VERIFY(screen->isGuarding());
        // Created after the shield and raised above it, so stacking order alone would let this
        // button take the click.
        auto* overButton = new QPushButton(QStringLiteral("over"), window);
        overButton->setObjectName(QStringLiteral("overButton"));
        overButton->setGeometry(0, window->height() - 40, 120, 40);
        overButton->show();
        overButton->raise();
        connect(overButton, &QPushButton::clicked, this, [&overClicks] { ++overClicks; });

        if (target.isEmpty()) {
            QTest::keyClick(window->windowHandle(), Qt::Key_5);
        } else {
            auto* at = window->findChild<QWidget*>(target);
            QVERIFY(at);
            // Aimed at the window handle, not the widget: a click sent straight to the widget
            // would skip the window's own dispatch, which is what is being tested.
            QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                              at->mapTo(window, at->rect().center()));
        }
        QCOMPARE(screen->enteredLength(), digits);
        QCOMPARE(pageClicks, 0);
        QCOMPARE(overClicks, 0);
        // Lets a check started by the digit end before cleanup() destroys the screen.
        QTRY_VERIFY(!screen->isVerifying());
    }

    void wipeCodeErasesAndOpensLogin_data() {
        QTest::addColumn<int>("signOutCode");
        QTest::addColumn<bool>("userTold");
        QTest::newRow("everything erased") << 0 << false;
        // The refusal is reported to the user but does not stop the wipe: the checks on erased
        // data below are the same for both rows.
        QTest::newRow("chat sign-out refused") << 6014 << true;
    }
    void wipeCodeErasesAndOpensLogin() {
        QFETCH(int, signOutCode);
        QFETCH(bool, userTold);
        AuthSession::setChatSignOut([signOutCode]() -> QCoro::Task<ChatResult> {
            co_return ChatResult{signOutCode,
                                 signOutCode ? QString::fromUtf8("not signed in") : QString()};
        });
        // Seeds a value so that its absence after the wipe proves something.
        Preferences::instance().setString(Preferences::Key::kLastAccount,
                                          QStringLiteral("13800000001"));
        // Settings in use: after the wipe the defaults are.
        LocalSetting::instance().setFontSize(22);
        await(ChatBackgroundModel::instance().setBackgroundToSystem());
        await(AppLockManager::enableLock(QStringLiteral("2580"), QStringLiteral("1379")));
        ToastRecorder toasts;
        AppLockScreen* screen = openLockScreen();
        QSignalSpy wiped(screen, &AppLockScreen::wipeFinished);
        tapKeys(screen, QStringLiteral("1379"));
        QTRY_COMPARE(wiped.count(), 1);
        const QStringList failures = wiped.first().first().toStringList();
        // The signal's first argument lists what could not be done; it is empty when everything
        // went through.
        QCOMPARE(failures.isEmpty(), !userTold);
        // The login page is the only page: no way back.
        QTRY_VERIFY(qobject_cast<LoginPage*>(m_harness->navigator->currentPage()));
        QCOMPARE(m_harness->navigator->depth(), 1);
        QTRY_VERIFY(!AppLockShield::isUp());
        QVERIFY(m_harness->navigator->currentPage()->isVisible());
        QVERIFY(!Preferences::instance().contains(Preferences::Key::kLastAccount));
        // The settings object lives on through the wipe, so the value it holds in memory has to be
        // dropped as well as the stored one.
        QCOMPARE(LocalSetting::instance().fontSize(), std::nullopt);
        QCOMPARE(ChatBackgroundModel::instance().backgroundType(),
                 ChatBackgroundModel::kTypeDefault);
        QVERIFY(!await(AppLockManager::isEnabled()));
        if (userTold) {
            // The toasts are joined into one text, so the failure is found in whichever of them
            // carries it, even amid other words.
            QVERIFY(toasts.texts.join(u'\n').contains(failures.first()));
        } else {
            QVERIFY(toasts.texts.isEmpty());
        }
    }
};

LUMORA_TEST_MAIN(TestAppLockPages)
#include "tst_app_lock_pages.moc"
