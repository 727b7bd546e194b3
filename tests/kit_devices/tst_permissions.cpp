// Permission requests over a fake platform layer: the first ask goes to the system, later ones
// to the kit's explanation dialog; and the desktop layer that grants by itself.

#include "device_permissions.h"
#include "test_await.h"
#include "test_main.h"
#include "test_screenshot.h"
#include "ui/utils/permissions.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTest>

namespace {

// A scripted platform: `current` is what status() reports and `answer` what request() returns. The
// two are independent, so a granted request does not change the status afterwards. Requests and
// settings calls are recorded for the tests to compare.
class FakePermissions : public DevicePermissions {
public:
    PermissionStatus current = PermissionStatus::denied;
    PermissionStatus answer = PermissionStatus::denied;
    QList<int> requests;
    int settingsOpened = 0;

    PermissionStatus status(int) override { return current; }
    QCoro::Task<PermissionStatus> request(int permission) override {
        requests.append(permission);
        co_return answer;
    }
    bool openAppSettings() override {
        ++settingsOpened;
        return true;
    }
};

// Runs the event loop until the dialog is on screen, since it belongs to a task that is still
// pending. On time-out the last lookup is returned, which is null if no dialog was found, so
// callers check the pointer before using it.
KUIKitPermissionDialog* openDialog(QWidget& window) {
    KUIKitPermissionDialog* dialog = nullptr;
    (void)QTest::qWaitFor([&]() {
        dialog = window.findChild<KUIKitPermissionDialog*>(QStringLiteral("permissionDialog"));
        return dialog != nullptr && dialog->isVisible();
    });
    return dialog;
}

}  // namespace

class PermissionsTest : public QObject {
    Q_OBJECT

    FakePermissions m_platform;
    // Shared by all tests as the dialogs' parent. Dialogs are looked up among its children, so a
    // test that opens one also closes it before it ends.
    QWidget m_window;

private Q_SLOTS:
    void initTestCase() {
        // The explanation text starts with this display name, and laterUseShowsExplanation()
        // compares the full sentence.
        QGuiApplication::setApplicationDisplayName(QStringLiteral("Lumora"));
        m_window.resize(800, 600);
        m_window.show();
    }

    void init() {
        // Assigning a new value resets the script and the counters while the object keeps its
        // address.
        m_platform = FakePermissions{};
        DevicePermissions::install(&m_platform);
        // The record of permissions already asked for outlives a test, so it is cleared here.
        // Otherwise the first-use tests would find the microphone marked as set.
        QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Lumora"),
                  QStringLiteral("lumora"))
            .clear();
    }

    // Takes the pointer to m_platform out of the global slot, so it does not outlast the test
    // object that owns the fake.
    void cleanup() { DevicePermissions::install(nullptr); }

    void firstUseAsksTheSystem_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("expected");
        QTest::newRow("granted") << int(PermissionStatus::granted) << true;
        // Limited access counts as a yes, the same as granted.
        QTest::newRow("limited") << int(PermissionStatus::limited) << true;
        QTest::newRow("denied") << int(PermissionStatus::denied) << false;
        QTest::newRow("permanently denied") << int(PermissionStatus::permanentlyDenied) << false;
    }

    void firstUseAsksTheSystem() {
        QFETCH(int, answer);
        QFETCH(bool, expected);
        m_platform.answer = static_cast<PermissionStatus>(answer);
        QVERIFY(!Permissions::checkPermissionSetBefore(Permissions::kMicrophone));
        QCOMPARE(await(Permissions::checkPermission(&m_window, Permissions::kMicrophone, {})),
                 expected);
        // One request per check, and the permission is marked as asked whatever the answer was. A
        // refusal therefore also sends the next check to the explanation dialog.
        QCOMPARE(m_platform.requests, QList<int>{Permissions::kMicrophone});
        QVERIFY(Permissions::checkPermissionSetBefore(Permissions::kMicrophone));
        QVERIFY(!m_window.findChild<KUIKitPermissionDialog*>());
    }

    // A status that is already granted ends the check early, without a request and without a mark.
    // If the permission is withdrawn later, the next check is still a first use and goes to the
    // system.
    void grantedNeverAsksOrRecords() {
        m_platform.current = PermissionStatus::granted;
        QVERIFY(await(Permissions::checkPermission(&m_window, Permissions::kCamera, {})));
        QVERIFY(m_platform.requests.isEmpty());
        QVERIFY(!Permissions::checkPermissionSetBefore(Permissions::kCamera));
    }

    void laterUseShowsExplanation_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("settingsOpened");
        QTest::newRow("later") << "permissionLaterButton" << 0;
        QTest::newRow("open settings") << "permissionOpenButton" << 1;
    }

    void laterUseShowsExplanation() {
        QFETCH(QString, button);
        QFETCH(int, settingsOpened);
        // Marks the microphone as already asked. With the status still denied from init(), the
        // check now has to open the dialog instead of calling request().
        Permissions::setLocalPermission(Permissions::kMicrophone);
        KUITheme theme;
        theme.black = QColor(0x11, 0x22, 0x33);
        // The task is kept and not awaited yet, because it finishes only after a button is
        // clicked; awaiting it here would block before the click.
        auto task = Permissions::checkPermission(&m_window, Permissions::kMicrophone, theme);
        KUIKitPermissionDialog* dialog = openDialog(m_window);
        QVERIFY(dialog);
        auto* text = dialog->findChild<QLabel*>(QStringLiteral("permissionText"));
        QCOMPARE(text->text(),
                 QStringLiteral("需要授予Lumora 麦克风权限，以正常使用发送语音消息、拍摄视频、"
                                "音视频通话等功能。"));
        QCOMPARE(text->palette().color(QPalette::WindowText), QColor(0x11, 0x22, 0x33));
        auto* later = dialog->findChild<QPushButton*>(QStringLiteral("permissionLaterButton"));
        auto* open = dialog->findChild<QPushButton*>(QStringLiteral("permissionOpenButton"));
        QCOMPARE(later->text(), QStringLiteral("以后再说"));
        QCOMPARE(open->text(), QStringLiteral("去开启"));
        QTest::mouseClick(dialog->findChild<QPushButton*>(button), Qt::LeftButton);
        // Both buttons end in false: opening the settings does not mean that the permission was
        // granted there.
        QVERIFY(!await(std::move(task)));
        QCOMPARE(m_platform.settingsOpened, settingsOpened);
        QVERIFY(m_platform.requests.isEmpty());
    }

    void closingTheDialogAnswersNothing() {
        Permissions::setLocalPermission(Permissions::kCamera);
        auto task = Permissions::showPermissionConfirmDialog(&m_window, Permissions::kCamera, {});
        KUIKitPermissionDialog* dialog = openDialog(m_window);
        QVERIFY(dialog);
        // The default colour when the theme has none.
        QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("permissionText"))
                     ->palette()
                     .color(QPalette::WindowText),
                 QColor(Qt::black));
        dialog->reject();
        // Rejecting the dialog yields an empty optional, which is distinct from false.
        QCOMPARE(await(std::move(task)), std::optional<bool>());
    }

    void texts_data() {
        QTest::addColumn<int>("permission");
        QTest::addColumn<QString>("text");
        QTest::newRow("calendar") << 0 << "日历";
        // These texts begin with a space because the application name is put in front of them, as
        // in "Lumora 麦克风权限".
        QTest::newRow("camera") << 1 << " 相机权限，以正常使用拍摄图片视频、视频通话等功能。";
        QTest::newRow("storage")
            << 15 << " 文件读写权限，以正常使用在聊天功能中的图片查看、选择能力和发送文件的能力。";
        QTest::newRow("videos") << 32 << " 访问相册中视频权限，以正常使用发送视频等功能。";
        // 34 is the last index with a text. 35 and -1 probe both sides of the range and must give
        // an empty string, not an out-of-range read.
        QTest::newRow("last") << 34 << "scheduleExactAlarm";
        QTest::newRow("no text") << 35 << "";
        QTest::newRow("negative") << -1 << "";
    }

    void texts() {
        QFETCH(int, permission);
        QFETCH(QString, text);
        QCOMPARE(Permissions::permissionText(permission), text);
        // The key is the plain number appended, so 15 gives "permission15". It is built for
        // numbers outside the text range too: -1 gives "permission-1".
        QCOMPARE(Permissions::preferenceKey(permission),
                 QStringLiteral("permission") + QString::number(permission));
    }

    void desktopLayerGrants() {
        // With the fake removed, checkPermission() falls back to a layer that grants. No dialog is
        // needed then, which is why a null window is accepted below.
        DevicePermissions::install(nullptr);
        SystemDevicePermissions system;
        QCOMPARE(system.status(Permissions::kMicrophone), PermissionStatus::granted);
        QCOMPARE(await(system.request(Permissions::kCamera)), PermissionStatus::granted);
        QVERIFY(await(Permissions::checkPermission(nullptr, Permissions::kMicrophone, {})));
        QVERIFY(!Permissions::checkPermissionSetBefore(Permissions::kMicrophone));
    }

    void screenshot() {
        Permissions::setLocalPermission(Permissions::kMicrophone);
        auto task =
            Permissions::showPermissionConfirmDialog(&m_window, Permissions::kMicrophone, {});
        KUIKitPermissionDialog* dialog = openDialog(m_window);
        QVERIFY(dialog);
        // Fixes the width so that the text wraps the same way each time, and takes the height from
        // the dialog's own hint.
        dialog->resize(320, dialog->sizeHint().height());
        saveTestScreenshot(dialog, QStringLiteral("devices/permission_dialog"));
        // The task waits for the dialog to close. Rejecting it and then awaiting the task lets the
        // coroutine finish before the test returns.
        dialog->reject();
        await(std::move(task));
    }
};

LUMORA_TEST_MAIN(PermissionsTest)
#include "tst_permissions.moc"
