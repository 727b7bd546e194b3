// The desktop @ list's colours: a row's fill and hover shade fade to their new colour (from the
// colour shown, to the theme's) instead of jumping, and the panel's edges around the rows take
// the theme's panel colour, in the light and the dark colours.

#include "business_logic/kui_chat_separate_view_model.h"
#include "business_logic/kui_theme_view_model.h"
#include "data_services/service_locator.h"
#include "manual_clock.h"
#include "scroll_bar_pixels.h"
#include "test_main.h"
#include "ui/views/KIMUIKitChat/KIMUIKitTextField/at_member_panel.h"
#include "ui/widgets/ink_response.h"

#include <QListView>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>
#include <QVariantAnimation>

#include <memory>

namespace {

KUITheme themeAtPanel(bool dark) {
    KUITheme theme = KUITheme::defaultTheme();
    if (dark) {
        // The application's dark set as far as the panel reads it.
        theme.weakBackgroundColor = QColor(0x20, 0x22, 0x25);
        theme.wideBackgroundColor = QColor(0x36, 0x39, 0x3F);
        theme.darkTextColor = QColor(0xDC, 0xDD, 0xDE);
        theme.primaryColor = QColor(0x0A, 0x84, 0xFF);
    }
    return theme;
}

QList<GroupMemberInfo> membersAtPanel(int count) {
    QList<GroupMemberInfo> members;
    for (int i = 0; i < count; ++i) {
        GroupMemberInfo member;
        member.userID = QStringLiteral("u%1").arg(i);
        member.nickName = QStringLiteral("Member%1").arg(i);
        member.role = i == 0 ? 400 : 200;
        members.append(member);
    }
    return members;
}

void moveOverAtPanel(QListView* view, std::optional<int> row) {
    if (!row) {
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(view->viewport(), &leave);
        return;
    }
    const QPointF pos = view->visualRect(view->model()->index(*row, 0)).center();
    QMouseEvent move(QEvent::MouseMove, pos, view->viewport()->mapToGlobal(pos), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view->viewport(), &move);
}

}  // namespace

class TestAtPanelColours : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        setupServiceLocator();
        m_model = std::make_unique<KUIChatSeparateViewModel>();
    }
    void cleanup() {
        m_host.reset();
        m_model.reset();
        resetServiceLocator();
    }

    // What a change fades between: the colour shown before it, and the theme's colour for the
    // row's new state; once the fade has run, the row shows the end colour.
    void rowColoursFade_data() {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("change");
        for (const bool dark : {false, true}) {
            const char* name = dark ? "dark" : "light";
            QTest::addRow("%s: highlight moves down", name) << dark << "highlight";
            QTest::addRow("%s: pointer enters a row", name) << dark << "enter";
            QTest::addRow("%s: pointer leaves", name) << dark << "leave";
        }
    }
    void rowColoursFade() {
        QFETCH(bool, dark);
        QFETCH(QString, change);
        const KUITheme theme = themeAtPanel(dark);
        AtMemberPanel* panel = openPanel(theme, 4);
        AtMemberRowColours* colours = panel->rowColours();
        const QColor plain = *theme.wideBackgroundColor;
        const QColor active = *theme.weakBackgroundColor;
        const QColor veil = AtMemberPanel::hoverColour(theme);
        const QColor clear(veil.red(), veil.green(), veil.blue(), 0);
        // Opened: the first row highlighted at once, no fade.
        QCOMPARE(colours->fill(0), active);
        QCOMPARE(colours->fill(1), plain);
        QVERIFY(colours->fillFade(0) == nullptr);

        struct Expected {
            int row;
            bool fill;  // else the hover shade
            QColor from;
            QColor to;
        };
        QList<Expected> expected;
        if (change == QLatin1String("highlight")) {
            m_model->setActiveAtIndex(1);
            expected = {{1, true, plain, active}, {0, true, active, plain}};
        } else if (change == QLatin1String("enter")) {
            moveOverAtPanel(panel->listView(), 2);
            QCOMPARE(panel->hoveredRow(), 2);
            expected = {{2, false, clear, veil}};
        } else {
            moveOverAtPanel(panel->listView(), 2);
            colours->hoverFade(2)->setCurrentTime(AtMemberRowColours::kFadeMs);
            moveOverAtPanel(panel->listView(), std::nullopt);
            QCOMPARE(panel->hoveredRow(), -1);
            expected = {{2, false, veil, clear}};
        }
        for (const Expected& e : expected) {
            QVariantAnimation* fade = e.fill ? colours->fillFade(e.row) : colours->hoverFade(e.row);
            QVERIFY(fade != nullptr);
            QCOMPARE(fade->duration(), AtMemberRowColours::kFadeMs);
            QCOMPARE(fade->startValue().value<QColor>(), e.from);
            QCOMPARE(fade->endValue().value<QColor>(), e.to);
            const auto shown = [&] {
                return e.fill ? colours->fill(e.row) : colours->hover(e.row);
            };
            QCOMPARE(shown(), e.from);
            fade->setCurrentTime(AtMemberRowColours::kFadeMs);
            QCOMPARE(shown(), e.to);
        }
        // Rows the change does not touch keep their colour without a fade.
        QCOMPARE(colours->fill(3), plain);
        QVERIFY(colours->fillFade(3) == nullptr);
    }

    // A change in the middle of a fade starts from the colour shown then, not from either end.
    void aFadeTurnsBackFromWhereItIs() {
        const KUITheme theme = themeAtPanel(false);
        AtMemberPanel* panel = openPanel(theme, 3);
        AtMemberRowColours* colours = panel->rowColours();
        m_model->setActiveAtIndex(1);
        QVariantAnimation* fade = colours->fillFade(1);
        fade->setCurrentTime(AtMemberRowColours::kFadeMs / 2);
        const QColor midway = colours->fill(1);
        QVERIFY(midway != *theme.wideBackgroundColor && midway != *theme.weakBackgroundColor);
        m_model->setActiveAtIndex(0);
        QCOMPARE(fade->startValue().value<QColor>(), midway);
        QCOMPARE(fade->endValue().value<QColor>(), *theme.wideBackgroundColor);
        // Other members in the list: colours at once.
        m_model->setShowAtMemberList(membersAtPanel(2));
        m_model->setActiveAtIndex(1);
        m_model->setShowAtMemberList(membersAtPanel(3).mid(1));
        QVERIFY(colours->fillFade(1) == nullptr);
        QCOMPARE(colours->fill(1), *theme.weakBackgroundColor);
    }

    // Read from the drawn pixels: the 4 px above and below the rows and a plain row are the
    // theme's panel colour; no white is left in a dark theme.
    void edgesTakeThePanelColour_data() {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<int>("rows");
        QTest::newRow("light, short list") << false << 2;
        QTest::newRow("dark, short list") << true << 2;
        QTest::newRow("light, scrolling list") << false << 8;
        QTest::newRow("dark, scrolling list") << true << 8;
    }
    void edgesTakeThePanelColour() {
        QFETCH(bool, dark);
        QFETCH(int, rows);
        const KUITheme theme = themeAtPanel(dark);
        AtMemberPanel* panel = openPanel(theme, rows);
        QVERIFY(QTest::qWaitForWindowExposed(m_host.get()));
        const QImage image = panel->grab().toImage();
        const QColor expected = AtMemberPanel::panelColour(theme);
        QCOMPARE(expected, *theme.wideBackgroundColor);
        // Right of the names, left of a scroll bar.
        const int x = 140;
        for (const int y : {2, 3, image.height() - 3, image.height() - 4})
            QCOMPARE(image.pixelColor(x, y), expected);
        // The second row is not highlighted (the first is).
        const QRect second = panel->listView()->visualRect(panel->listModel()->index(1, 0));
        QWidget* viewport = panel->listView()->viewport();
        const QPoint inSecond = viewport->mapTo(
            panel, QPoint(std::min(second.right(), viewport->width()) - 20, second.top() + 2));
        QCOMPARE(image.pixelColor(inSecond), expected);
        if (dark) {
            // Nothing bright but the names and the border: also not beside the rows, where a
            // scrolling list has its scroll bar.
            // (Below and above the rounded corners' border.)
            for (const int column : {x, image.width() - 4, image.width() - 8})
                for (int y = 9; y < image.height() - 9; ++y)
                    QVERIFY2(image.pixelColor(column, y).lightness() < 200,
                             qPrintable(QStringLiteral("%1,%2").arg(column).arg(y)));
        }
        const QString shots = qEnvironmentVariable("LUMORA_SCREENSHOT_DIR");
        if (!shots.isEmpty()) {
            const QString name = QStringLiteral("%1_at_panel_%2_rows.png")
                                     .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"))
                                     .arg(rows);
            QVERIFY(m_host->grab().save(shots + QLatin1Char('/') + name));
        }
    }

    // The scroll bar of a list longer than the panel: drawn in the panel's colour with a handle
    // from the theme (never the style's dark or bright strip), in the light and dark colours.
    void scrollBarTakesThePanelColours_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void scrollBarTakesThePanelColours() {
        QFETCH(bool, dark);
        const KUITheme theme = themeAtPanel(dark);
        AtMemberPanel* panel = openPanel(theme, 12);
        QVERIFY(QTest::qWaitForWindowExposed(m_host.get()));
        auto* bar = qobject_cast<KUIScrollBar*>(panel->listView()->verticalScrollBar());
        QVERIFY(bar != nullptr);
        QVERIFY(bar->isVisible());
        QCOMPARE(bar->colours().track, AtMemberPanel::panelColour(theme));
        const QImage image = panel->grab().toImage();
        const QRect area(bar->mapTo(panel, QPoint(0, 0)), bar->size());
        const QString fault = scrollBarPixelFault(image, area, bar->colours());
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }

    // A press spreads a splash from the pressed point over the row (drawn, on the manual clock),
    // the release fades it out; other rows stay plain, and a new list drops the pressed row.
    void aPressSplashesFromThePressedPoint_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void aPressSplashesFromThePressedPoint() {
        QFETCH(bool, dark);
        ManualClock clock;
        const KUITheme theme = themeAtPanel(dark);
        AtMemberPanel* panel = openPanel(theme, 4);
        QVERIFY(QTest::qWaitForWindowExposed(m_host.get()));
        QListView* view = panel->listView();
        const QRect row = view->visualRect(view->model()->index(2, 0));
        const QRect other = view->visualRect(view->model()->index(3, 0));
        const QPoint press(row.right() - 10, row.center().y());
        const QPoint far(row.left() + 36, row.top() + 2);  // beside the avatar, left of the names
        const QPoint inOther(other.right() - 10, other.center().y());
        // The row's own fill at that moment (a click also makes the row the highlighted one).
        const auto fill = [&](int at) { return panel->rowColours()->fill(at); };
        const auto drawn = [&](QPoint at) {
            return view->viewport()->grab().toImage().pixelColor(at);
        };
        QCOMPARE(drawn(press), fill(2));

        QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, press);
        QCOMPARE(panel->pressedRow(), 2);
        clock.advance(InkResponse::kDurationMs / 2);
        // Half way: the splash covers the pressed point, not yet the far end of the row.
        QVERIFY(drawn(press).lightness() < fill(2).lightness());
        QCOMPARE(drawn(far), fill(2));
        const QString shots = qEnvironmentVariable("LUMORA_SCREENSHOT_DIR");
        if (!shots.isEmpty()) {
            QVERIFY(m_host->grab().save(
                shots + QStringLiteral("/%1_at_panel_pressed.png").arg(dark ? "dark" : "light")));
        }
        clock.advance(InkResponse::kDurationMs);
        QVERIFY(drawn(far).lightness() < fill(2).lightness());
        QCOMPARE(drawn(inOther), fill(3));

        QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, press);
        clock.advance(InkResponse::kDurationMs / 2);
        QVERIFY(drawn(press).lightness() < fill(2).lightness());
        clock.advance(InkResponse::kDurationMs);
        QCOMPARE(drawn(press), fill(2));
        QVERIFY(panel->pressInk()->isIdle());

        // Pressed again, then the list changes under the pointer: no ink moves to the new member.
        QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, press);
        clock.advance(InkResponse::kDurationMs * 2);
        m_model->setShowAtMemberList(membersAtPanel(4).mid(1));
        QCOMPARE(panel->pressedRow(), -1);
        clock.advance(InkResponse::kDurationMs * 2);
        QCOMPARE(drawn(press), fill(2));
    }

private:
    AtMemberPanel* openPanel(const KUITheme& theme, int rows) {
        serviceLocator.get<KUIThemeViewModel>()->setTheme(theme);
        m_host = std::make_unique<QWidget>();
        m_host->setObjectName(QStringLiteral("atPanelHost"));
        m_host->setAttribute(Qt::WA_StyledBackground);
        m_host->setStyleSheet(
            QStringLiteral("#atPanelHost{background:%1;}").arg(theme.weakBackgroundColor->name()));
        m_host->resize(240, 240);
        auto* panel = new AtMemberPanel(m_model.get(), {}, m_host.get());
        // As the input box opens the list: the highlight first, then the members.
        m_model->setActiveAtIndex(0);
        m_model->setShowAtMemberList(membersAtPanel(rows));
        panel->move(20, 20);
        panel->show();
        m_host->show();
        return panel;
    }

    std::unique_ptr<KUIChatSeparateViewModel> m_model;
    std::unique_ptr<QWidget> m_host;
};

LUMORA_TEST_MAIN(TestAtPanelColours)
#include "tst_at_panel_colours.moc"
