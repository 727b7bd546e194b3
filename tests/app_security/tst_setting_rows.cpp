/*
 * Checks the shared setting widgets one by one, with no server: each test builds a widget from
 * plain arguments, then clicks, recolours or scrolls it and compares what it shows. Most cases
 * come from data tables that combine present and absent arguments. The theme is one object for the
 * whole process, so cleanup() puts the light set back after each test. The glow test sets the time
 * between scroll steps itself, through a manual clock.
 */
#include "manual_clock.h"
#include "src/provider/default_theme_data.h"
#include "src/widgets/custom_operation_item.h"
#include "src/widgets/settings_group.h"
#include "src/widgets/settings_item.h"
#include "src/widgets/switch_button.h"
#include "src/widgets/vip_glow_animation.h"
#include "test_main.h"

#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <optional>

// Makes the type known to Qt's metatype system, through which addColumn() and QFETCH pass values.
// The macro has to stand outside any namespace and ahead of the first use.
Q_DECLARE_METATYPE(std::optional<bool>)

// The shared setting rows: what each shows for its arguments, and that they keep no state.
class TestSettingRows : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs after every data row as well, so a colour changed by one test cannot reach the next.
    void cleanup() { DefaultThemeData::instance().setTheme(DefTheme::light()); }

    // Two independent rules: the value alone decides what is shown, with null shown as off, and
    // the callback alone decides whether the switch is enabled. "on, no callback" is therefore on
    // but disabled.
    void switchShowsValueAndCallbackEnables_data() {
        QTest::addColumn<std::optional<bool>>("value");
        QTest::addColumn<bool>("withCallback");
        QTest::addColumn<bool>("shownOn");
        QTest::newRow("null value, callback") << std::optional<bool>() << true << false;
        QTest::newRow("off, callback") << std::optional<bool>(false) << true << false;
        QTest::newRow("on, callback") << std::optional<bool>(true) << true << true;
        QTest::newRow("on, no callback") << std::optional<bool>(true) << false << true;
        QTest::newRow("null value, no callback") << std::optional<bool>() << false << false;
    }
    // A click only reports the wanted value. For "on, callback" it records false while the switch
    // stays on, until setSwitchValue(false) moves it. An owner can thus refuse a change by doing
    // nothing.
    void switchShowsValueAndCallbackEnables() {
        QFETCH(std::optional<bool>, value);
        QFETCH(bool, withCallback);
        QFETCH(bool, shownOn);
        // Declared before the row because the callback holds a reference to it, so it has to be
        // destroyed after the row.
        QList<bool> calls;
        CustomOperationItem row(
            {.title = QStringLiteral("开启应用锁"),
             .kind = CustomOperationItem::kSwitch,
             .switchValue = value,
             .onSwitchChange = withCallback
                                   ? std::function<void(bool)>([&calls](bool on) { calls << on; })
                                   : std::function<void(bool)>()});
        row.resize(400, 60);
        row.show();
        auto* toggle = row.findChild<SwitchButton*>(QStringLiteral("switch"));
        QVERIFY(toggle);
        QCOMPARE(toggle->isChecked(), shownOn);
        QCOMPARE(toggle->isEnabled(), withCallback);
        // The switch kind shows nothing of the value kind.
        QVERIFY(!row.valueLabel());
        QVERIFY(!row.arrowLabel());

        QTest::mouseClick(toggle, Qt::LeftButton);
        if (withCallback) {
            // Comparing the whole list also proves that one click makes exactly one call.
            QCOMPARE(calls, QList<bool>{!shownOn});
        } else {
            QVERIFY(calls.isEmpty());
        }
        // Only the owner moves it.
        QCOMPARE(toggle->isChecked(), shownOn);
        row.setSwitchValue(!shownOn);
        QCOMPARE(toggle->isChecked(), !shownOn);
    }

    // Value, trailing widget and arrow are each optional and do not depend on one another; the
    // rows mix them to show that none brings another along.
    void valueRowShowsOnlyWhatIsGiven_data() {
        QTest::addColumn<std::optional<QString>>("value");
        QTest::addColumn<bool>("withTrailing");
        QTest::addColumn<bool>("showArrow");
        QTest::newRow("title alone") << std::optional<QString>() << false << false;
        QTest::newRow("value and arrow")
            << std::optional<QString>(QStringLiteral("未绑定")) << false << true;
        QTest::newRow("trailing and arrow") << std::optional<QString>() << true << true;
        QTest::newRow("everything")
            << std::optional<QString>(QStringLiteral("1.0.8")) << true << true;
        QTest::newRow("value without arrow")
            << std::optional<QString>(QStringLiteral("1.0.8")) << false << false;
    }
    void valueRowShowsOnlyWhatIsGiven() {
        QFETCH(std::optional<QString>, value);
        QFETCH(bool, withTrailing);
        QFETCH(bool, showArrow);
        // Created without a parent. The row has to adopt it, as the parentWidget() check below
        // confirms, and then deletes it along with itself.
        auto* trailing = withTrailing ? new QLabel(QStringLiteral("需要验证")) : nullptr;
        CustomOperationItem row({.title = QStringLiteral("手机号码"),
                                 .value = value,
                                 .trailing = trailing,
                                 .showArrow = showArrow,
                                 .kind = CustomOperationItem::kArrow});
        row.resize(400, 60);
        // isVisible() is false for any child of a hidden window, so the row has to be shown before
        // the checks below mean anything.
        row.show();
        QVERIFY(!row.switchButton());
        QCOMPARE(row.titleLabel()->text(), QStringLiteral("手机号码"));
        // For this kind the value label exists even without a value and is just hidden. The arrow
        // label may be missing altogether, so it is tested for null first.
        QCOMPARE(row.valueLabel()->isVisible(), value.has_value());
        if (value) QCOMPARE(row.valueLabel()->text(), *value);
        QCOMPARE(row.trailing() != nullptr, withTrailing);
        if (trailing) QCOMPARE(trailing->parentWidget(), &row);
        QCOMPARE(row.arrowLabel() != nullptr && row.arrowLabel()->isVisible(), showArrow);
        // Texts at the right, in the weak grey of the colour set.
        if (value) {
            QCOMPARE(row.valueLabel()->palette().color(QPalette::WindowText),
                     DefTheme::light().value(QStringLiteral("weakTextColor")));
        }
    }

    // The row gets no theme argument and has to pick the colour up from DefaultThemeData. The
    // check follows setTheme() with no event loop in between, so the update has to happen within
    // that call.
    void rowFollowsThemeChanges() {
        CustomOperationItem row({.title = QStringLiteral("邮箱"), .value = QStringLiteral("x")});
        ThemeColorMap theme = DefTheme::light();
        theme.insert(QStringLiteral("textColor"), QColor(Qt::red));
        DefaultThemeData::instance().setTheme(theme);
        QCOMPARE(row.titleLabel()->palette().color(QPalette::WindowText), QColor(Qt::red));
    }

    // The inert row has no action, so a click on it must neither call anything nor emit tapped.
    void settingsItemSubtitleDividerAndTap_data() {
        QTest::addColumn<bool>("withSubtitle");
        QTest::addColumn<bool>("divider");
        QTest::addColumn<bool>("withAction");
        QTest::newRow("subtitle, divider, action") << true << true << true;
        QTest::newRow("title alone, last row") << false << false << true;
        QTest::newRow("inert") << false << true << false;
    }
    void settingsItemSubtitleDividerAndTap() {
        QFETCH(bool, withSubtitle);
        QFETCH(bool, divider);
        QFETCH(bool, withAction);
        int taps = 0;
        SettingsItem item(
            QStringLiteral("lock"), QColor::fromRgba(0xFF4CAF50), QStringLiteral("隐私设置"),
            withSubtitle ? std::optional<QString>(QStringLiteral("账号隐私设置")) : std::nullopt,
            withAction ? std::function<void()>([&taps] { ++taps; }) : std::function<void()>(),
            DefTheme::light(), divider);
        item.resize(360, 60);
        item.show();
        QCOMPARE(item.title(), QStringLiteral("隐私设置"));
        QCOMPARE(item.hasSubtitle(), withSubtitle);
        QCOMPARE(item.findChild<QLabel*>(QStringLiteral("subtitle")) != nullptr, withSubtitle);
        QCOMPARE(item.showsDivider(), divider);
        QSignalSpy tapped(&item, &SettingsItem::tapped);
        // The point lies inside the 360 by 60 item, so the click goes to the row itself and not to
        // a particular label or icon.
        QTest::mouseClick(&item, Qt::LeftButton, {}, QPoint(200, 20));
        QCOMPARE(taps, withAction ? 1 : 0);
        QCOMPARE(tapped.count(), withAction ? 1 : 0);
    }

    // The card colour follows from the app bar's text colour: black text marks a light set and
    // gives a white card, white text marks a dark set and gives the dark grey.
    void settingsGroupCardColour_data() {
        QTest::addColumn<QColor>("appBarText");
        QTest::addColumn<QColor>("card");
        QTest::newRow("light set") << QColor(Qt::black) << QColor(Qt::white);
        QTest::newRow("dark set") << QColor(Qt::white) << QColor::fromRgba(0xFF1C1C1E);
    }
    void settingsGroupCardColour() {
        QFETCH(QColor, appBarText);
        QFETCH(QColor, card);
        // Starts from the light set in both rows and changes just one entry, which shows that this
        // entry alone makes the choice.
        ThemeColorMap theme = DefTheme::light();
        theme.insert(QStringLiteral("appbarTextColor"), appBarText);
        auto* row = new QLabel(QStringLiteral("row"));
        SettingsGroup group({row}, theme);
        QCOMPARE(group.cardColor(), card);
        QCOMPARE(row->parentWidget(), group.card());
        group.resize(400, 100);
        group.show();
        // The card gets its final geometry from the layout once the window is shown, so the
        // margins are read only after that.
        QVERIFY(QTest::qWaitForWindowExposed(&group));
        // Margins 16 at the sides and 10 above and below.
        QCOMPARE(group.card()->geometry().left(), SettingsGroup::kHorizontalMargin);
        QCOMPARE(group.card()->geometry().top(), SettingsGroup::kVerticalMargin);
    }
    // The application's glow pauses by itself while its list is flung and resumes when the
    // scrolling slows down or stops.
    void glowPausesWhileItsListIsFlung() {
        // Scroll speed is distance over time, so the test steps the time by hand; real timing
        // would make the speeds vary from run to run.
        ManualClock clock;
        QScrollArea area;
        auto* canvas = new QWidget;
        auto* column = new QVBoxLayout(canvas);
        auto* glow = new app::VIPGlowAnimation(QStringLiteral("VIP 群"), QFont());
        column->addWidget(glow);
        // Makes the canvas far taller than the 300 pixel view, so the scroll bar has room for all
        // the jumps below.
        column->addSpacing(20000);
        area.setWidget(canvas);
        area.resize(300, 300);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        QCOMPARE(glow->baseColor(), QColor(Qt::black));
        QTRY_VERIFY(glow->isAnimating());
        QScrollBar* bar = area.verticalScrollBar();
        // Each jump is fling / 10 + 10 pixels in 100 ms, just above the limit. With a fling speed
        // of 1000, for example, fling is 1100 and the jump 120 pixels, or 1200 a second.
        const int fling = int(glow->flingSpeed()) + 100;  // pixels in one second, and more
        // Gives the glow a first position and time against which the next step is measured.
        bar->setValue(10);
        clock.advance(100);
        bar->setValue(10 + fling / 10 + 10);
        QVERIFY(glow->isDeferred());
        // isDeferred() changes with the scroll step itself, while the animation may stop a little
        // later, hence the retrying check.
        QTRY_VERIFY(!glow->isAnimating());
        // A slow step: the sweep comes back.
        clock.advance(100);
        // One pixel in 100 ms is 10 pixels a second, slow enough to end the pause while scrolling
        // still goes on.
        bar->setValue(bar->value() + 1);
        QVERIFY(!glow->isDeferred());
        QTRY_VERIFY(glow->isAnimating());
        // A fling that just stops: back after the settling pause.
        clock.advance(100);
        bar->setValue(bar->value() + fling / 10 + 10);
        QVERIFY(glow->isDeferred());
        // No scroll step follows this time, so the passing of kSettleMs alone has to end the
        // pause.
        clock.advance(app::VIPGlowAnimation::kSettleMs);
        QVERIFY(!glow->isDeferred());
        QTRY_VERIFY(glow->isAnimating());
    }
};

// As the class is declared in this .cpp file, its generated .moc has to be included below it.
LUMORA_TEST_MAIN(TestSettingRows)
#include "tst_setting_rows.moc"
