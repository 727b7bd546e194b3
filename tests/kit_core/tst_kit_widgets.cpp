/*
 * Checks how a kit widget gets built and rebuilt with the current theme, how its notices travel,
 * and how the tips bubble picks its colour and places its text. A theme set on the core found
 * through the service locator reaches the widget's build hook, where the test widget records it
 * and repaints its label. The locator is shared state, set up before a test and reset after it, so
 * a theme or callback from one test does not reach the next. Notices pass from widget to core,
 * which hands them to the stored callback after a delay run on a manual clock.
 */
#include "base_widgets/kim_uikit_state.h"
#include "base_widgets/kim_uikit_stateless_widget.h"
#include "business_logic/kui_theme_view_model.h"
#include "data_services/core/core_services_impl.h"
#include "data_services/service_locator.h"
#include "manual_clock.h"
#include "test_await.h"
#include "test_main.h"
#include "ui/utils/message_tips.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

namespace {

// A kit widget that shows its title in the theme's primary colour.
class TitleWidget : public KIMUIKitStatelessWidget {
public:
    explicit TitleWidget(QWidget* parent = nullptr) : KIMUIKitStatelessWidget(parent) {
        m_label = new QLabel(QStringLiteral("标题"), this);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(m_label);
    }

    // One entry per kuiBuild() call, so the size counts the builds and last() is the theme most
    // recently applied.
    QList<KUITheme> builds;
    QLabel* label() const { return m_label; }

protected:
    void kuiBuild(const KUIKitBuildValue& value) override {
        builds.append(value.theme);
        QPalette palette = m_label->palette();
        // Falls back to black when the theme carries no primary colour. The tests expect other
        // colours, so a build that loses the colour shows up in the label.
        palette.setColor(QPalette::WindowText, value.theme.primaryColor.value_or(Qt::black));
        m_label->setPalette(palette);
    }

private:
    QLabel* m_label;
};

}  // namespace

class KitWidgetsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs init() before and cleanup() after each test function, data rows included.
    void init() { setupServiceLocator(); }
    void cleanup() { resetServiceLocator(); }

    // Construction alone must not build; the first show() does, and with the default theme, whose
    // primary colour is read here as ARGB.
    void firstBuildBeforeShowing() {
        TitleWidget widget;
        QVERIFY(widget.builds.isEmpty());
        widget.show();
        QCOMPARE(widget.builds.size(), 1);
        QCOMPARE(widget.builds.first(), KUITheme::defaultTheme());
        QCOMPARE(widget.label()->palette().color(QPalette::WindowText),
                 QColor::fromRgba(0xFF147AFF));
    }

    void rebuiltOnceForEachThemeChange() {
        TitleWidget widget;
        widget.kimBuild();
        QCOMPARE(widget.builds.size(), 1);
        widget.show();
        // Already built: showing does not build again.
        QCOMPARE(widget.builds.size(), 1);
        auto* core = serviceLocator.get<CoreServicesImpl>();
        // The build count is checked straight after setTheme() with no event loop in between, so
        // the rebuild has to happen within the call.
        core->setTheme(KUITheme{.primaryColor = QColor(Qt::red)});
        QCOMPARE(widget.builds.size(), 2);
        QCOMPARE(widget.builds.last().primaryColor, std::optional<QColor>(QColor(Qt::red)));
        // Only the primary colour was set; the fields left empty must arrive filled from the
        // default theme.
        QCOMPARE(widget.builds.last().weakTextColor, KUITheme::defaultTheme().weakTextColor);
        QCOMPARE(widget.label()->palette().color(QPalette::WindowText), QColor(Qt::red));
        // An empty theme resolves to the full default and still counts as a change, hence the
        // third build.
        core->setTheme(KUITheme{});
        QCOMPARE(widget.builds.size(), 3);
        QCOMPARE(widget.builds.last(), KUITheme::defaultTheme());
    }

    // A theme change before the first build must not trigger one. The later show() then builds
    // once, with the theme in force at that moment and not the default.
    void unbuiltWidgetWaitsForItsFirstBuild() {
        TitleWidget widget;
        serviceLocator.get<CoreServicesImpl>()->setTheme(
            KUITheme{.primaryColor = QColor(Qt::green)});
        QVERIFY(widget.builds.isEmpty());
        widget.show();
        QCOMPARE(widget.builds.size(), 1);
        QCOMPARE(widget.builds.first().primaryColor, std::optional<QColor>(QColor(Qt::green)));
    }

    void destroyedWidgetStopsListening() {
        auto widget = std::make_unique<TitleWidget>();
        widget->kimBuild();
        widget.reset();
        // Would touch the destroyed widget if it were still connected.
        serviceLocator.get<CoreServicesImpl>()->setTheme(KUITheme{.primaryColor = QColor(Qt::red)});
    }

    void noticeGoesThroughTheCore() {
        ManualClock clock;
        QList<KIMCallback> received;
        auto* core = serviceLocator.get<CoreServicesImpl>();
        // The callback is stored by init; an init that cannot start still stores it.
        await(core->init(0, nullptr, std::nullopt, std::nullopt, {},
                         [&](const KIMCallback& n) { received.append(n); }));
        TitleWidget widget;
        KIMCallback notice;
        notice.type = KIMCallbackType::INFO;
        notice.infoText = QStringLiteral("正在下载中");
        widget.onKIMCallback(notice);
        // One millisecond short of the delay nothing may arrive; the next single step delivers.
        // Comparing the whole list also proves the notice came once and unaltered.
        clock.advance(CoreServicesImpl::kNoticeDelayMs - 1);
        QVERIFY(received.isEmpty());
        clock.advance(1);
        QCOMPARE(received, QList<KIMCallback>{notice});
    }

    void withoutKitTheDefaultsApply() {
        // Undoes the setup from init(), so the widget is created and shown with no core to ask for
        // a theme.
        resetServiceLocator();
        TitleWidget widget;
        widget.show();
        QCOMPARE(widget.builds.size(), 1);
        QCOMPARE(widget.builds.first(), KUITheme::defaultTheme());
        widget.onKIMCallback(KIMCallback{});  // nowhere to go, and no crash
        setupServiceLocator();
    }

    void tipsBubbleColour_data() {
        QTest::addColumn<KUITheme>("theme");
        QTest::addColumn<QColor>("fill");
        const QColor active(0x11, 0x22, 0x33), weak(0x44, 0x55, 0x66);
        // Both colours are set here, so the row fails if the weak background were looked at first.
        QTest::newRow("active row colour first")
            << KUITheme{.weakBackgroundColor = weak, .conversationItemActiveBgColor = active}
            << active;
        QTest::newRow("then the weak background") << KUITheme{.weakBackgroundColor = weak} << weak;
        QTest::newRow("else light grey") << KUITheme{} << QColor(0xED, 0xED, 0xED);
    }
    void tipsBubbleColour() {
        QFETCH(KUITheme, theme);
        QFETCH(QColor, fill);
        auto* text = new QLabel(QStringLiteral("张三撤回了一条消息"));
        MessageTips tips(text, theme);
        QCOMPARE(tips.fillColor(), fill);
        QCOMPARE(tips.textElement(), text);
    }

    void tipsBubbleCentresItsTextWithinTheMargins() {
        auto* text = new QLabel(QStringLiteral("以下为未读消息"));
        MessageTips tips(text, KUITheme{});
        tips.resize(600, 60);
        tips.show();
        // The geometry is read below, and the layout has its final positions only once the window
        // has been shown.
        QVERIFY(QTest::qWaitForWindowExposed(&tips));
        QWidget* bubble = text->parentWidget();
        QVERIFY(bubble != &tips);
        // The bubble holds the text with its padding and sits in the middle of the row.
        QCOMPARE(text->geometry().left(), MessageTips::kPaddingX);
        QCOMPARE(text->geometry().top(), MessageTips::kPaddingY);
        const QRect b = bubble->geometry();
        // QRect::right() is left + width - 1, hence the extra -1. An odd remainder cannot be split
        // evenly: a 201 wide bubble in 600 leaves 199 and 200, so a difference of 1 is allowed.
        QVERIFY(qAbs((b.left() - 0) - (tips.width() - b.right() - 1)) <= 1);
        QVERIFY(b.left() >= MessageTips::kMarginX);
        // The bubble hugs its text and is not stretched to the row.
        QCOMPARE(b.width(), text->sizeHint().width() + 2 * MessageTips::kPaddingX);
    }
};

LUMORA_TEST_MAIN(KitWidgetsTest)
#include "tst_kit_widgets.moc"
