// The form factor is decided once, at the first window that can decide it.

#include "test_main.h"
#include "ui/utils/kui_kit_screen_utils.h"

#include <QTest>
#include <QWidget>

// Checks how KUIKitScreenUtils picks desktop or mobile from a window's size and when it keeps the
// answer. The kept answer is shared by all callers, so init clears it before every test and data
// row. getFormFactor leaves the answer for a very narrow window or a missing widget unstored and
// asks again next time, while getDeviceWidget stores even a narrow one. Once stored, resizing no
// longer changes the result.
class ScreenUtilsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { KUIKitScreenUtils::resetForTests(); }

    void firstLayout_data() {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("stored");
        QTest::newRow("1280x800") << QSize(1280, 800) << "DeviceType.Desktop" << true;
        QTest::newRow("800x900 tall") << QSize(800, 900) << "DeviceType.Mobile" << true;
        QTest::newRow("1000x950 wide enough") << QSize(1000, 950) << "DeviceType.Desktop" << true;
        QTest::newRow("600x500 landscape") << QSize(600, 500) << "DeviceType.Desktop" << true;
        // The edge case: 900x900 is neither wider than tall nor above 900, so it is mobile.
        QTest::newRow("900x900 not above 900") << QSize(900, 900) << "DeviceType.Mobile" << true;
        // Answered as mobile but not stored, so a later, wider window can still decide.
        QTest::newRow("300x600 too narrow") << QSize(300, 600) << "DeviceType.Mobile" << false;
    }

    void firstLayout() {
        QFETCH(QSize, window);
        QFETCH(QString, expected);
        QFETCH(bool, stored);
        QWidget top;
        top.resize(window);
        // Asked from a child: the window's size counts, not the child's.
        auto* child = new QWidget(&top);
        // Far too small to count as desktop, so the desktop rows would fail if the child were
        // measured. The parent owns and deletes it.
        child->resize(10, 10);
        QCOMPARE(deviceTypeText(KUIKitScreenUtils::getFormFactor(child)), expected);
        QCOMPARE(KUIKitScreenUtils::storedFormFactor().has_value(), stored);
    }

    void widenedWindowKeepsMobile() {
        QWidget window;
        window.resize(800, 900);
        QCOMPARE(KUIKitScreenUtils::getFormFactor(&window), DeviceType::Mobile);
        // Large enough for desktop by itself, yet the stored mobile answer wins.
        window.resize(1920, 1080);
        QCOMPARE(KUIKitScreenUtils::getFormFactor(&window), DeviceType::Mobile);
    }

    void narrowWindowAsksAgain() {
        QWidget window;
        window.resize(280, 500);
        QCOMPARE(KUIKitScreenUtils::getFormFactor(&window), DeviceType::Mobile);
        window.resize(1280, 800);
        QCOMPARE(KUIKitScreenUtils::getFormFactor(&window), DeviceType::Desktop);
    }

    void noContextStoresNothing() {
        // Without a widget there is no window to measure: mobile is only a fallback, and the
        // window below still decides.
        QCOMPARE(KUIKitScreenUtils::getFormFactor(), DeviceType::Mobile);
        QVERIFY(!KUIKitScreenUtils::storedFormFactor());
        QWidget window;
        window.resize(1280, 800);
        QCOMPARE(KUIKitScreenUtils::getFormFactor(&window), DeviceType::Desktop);
    }

    void deviceWidgetStoresEvenNarrowAnswer() {
        QWidget window;
        window.resize(200, 400);
        // No mobile value is passed, so a mobile answer falls back to the default one.
        const QString view = KUIKitScreenUtils::getDeviceWidget<QString>(
            &window, QStringLiteral("default"), QStringLiteral("desktop"));
        QCOMPARE(view, QStringLiteral("default"));
        QCOMPARE(KUIKitScreenUtils::storedFormFactor(), std::optional(DeviceType::Mobile));
        window.resize(1280, 800);
        // Still mobile at 1280x800, because the call above stored its answer. Given a mobile
        // value, the choice is now that one and not the default.
        QCOMPARE(KUIKitScreenUtils::getDeviceWidget<QString>(&window, QStringLiteral("default"),
                                                             QStringLiteral("desktop"),
                                                             QStringLiteral("mobile")),
                 QStringLiteral("mobile"));
    }

    void deviceWidgetOnDesktop() {
        QWidget window;
        window.resize(1440, 900);
        QCOMPARE(KUIKitScreenUtils::getDeviceWidget<QString>(&window, QStringLiteral("default"),
                                                             QStringLiteral("desktop"),
                                                             QStringLiteral("mobile")),
                 QStringLiteral("desktop"));
    }
};

LUMORA_TEST_MAIN(ScreenUtilsTest)
#include "tst_screen_utils.moc"
