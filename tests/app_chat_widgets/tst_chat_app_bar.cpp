// The chat page's title bar: the title's colour (red for VIP groups, 0xFF010000 otherwise) and
// font, the height limit and divider, the "more" button and the title tap.

#include "data_services/core/kim_uikit_core.h"
#include "data_services/service_locator.h"
#include "src/widgets/chat/chat_app_bar.h"
#include "test_main.h"

#include <QFrame>
#include <QLabel>
#include <QTest>
#include <QToolButton>

#include <memory>

class TestChatAppBar : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { KIMUIKitCore::getInstance(); }
    void cleanupTestCase() { resetServiceLocator(); }
    void titleColour_data();
    void titleColour();
    void moreAndTitleTap();
};

void TestChatAppBar::titleColour_data() {
    QTest::addColumn<bool>("isVip");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("vip group") << true << QColor(Qt::red);
    QTest::newRow("plain") << false << QColor::fromRgba(0xFF010000);
}

void TestChatAppBar::titleColour() {
    QFETCH(bool, isVip);
    QFETCH(QColor, colour);
    KUITheme theme = KUITheme::defaultTheme();
    theme.weakDividerColor = QColor(0x22, 0x33, 0x44);
    std::unique_ptr<QWidget> bar(ChatAppBar::buildDesktop(
        QStringLiteral("g1"), QStringLiteral("项目组"), isVip, {}, {}, theme));
    bar->resize(900, 60);
    bar->show();
    QVERIFY(QTest::qWaitForWindowExposed(bar.get()));
    QVERIFY(bar->maximumHeight() <= 60);
    auto* title = bar->findChild<QLabel*>(QStringLiteral("appBarTitle"));
    QVERIFY(title);
    QCOMPARE(title->text(), QStringLiteral("项目组"));
    title->ensurePolished();
    QCOMPARE(title->palette().color(QPalette::WindowText), colour);
    QCOMPARE(title->font().pixelSize(), 16);
    QCOMPARE(title->font().weight(), QFont::Medium);
    QVERIFY(title->font().families().contains(QStringLiteral("Microsoft YaHei")));
    auto* divider = bar->findChild<QFrame*>(QStringLiteral("chatAppBarDivider"));
    QVERIFY(divider);
    QCOMPARE(divider->height(), 1);
    QVERIFY(divider->geometry().bottom() == bar->height() - 1);
    QCOMPARE(divider->grab().toImage().pixelColor(5, 0), QColor(0x22, 0x33, 0x44));
}

void TestChatAppBar::moreAndTitleTap() {
    int more = 0;
    QList<QPoint> taps;
    std::unique_ptr<QWidget> bar(ChatAppBar::buildDesktop(
        QStringLiteral("c2c_bob"), QStringLiteral("Bob"), false,
        [&taps](const QPoint& pos) { taps.append(pos); }, [&more]() { ++more; },
        KUITheme::defaultTheme()));
    bar->resize(900, 60);
    bar->show();
    QVERIFY(QTest::qWaitForWindowExposed(bar.get()));
    auto* button = bar->findChild<QToolButton*>(QStringLiteral("chatAppBarMore"));
    QVERIFY(button);
    QCOMPARE(button->iconSize(), QSize(20, 20));
    // The button sits at the right end, 16 px in.
    const QPoint right = button->mapTo(bar.get(), QPoint(button->width(), 0));
    QCOMPARE(bar->width() - right.x(), 16);
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(more, 1);
    auto* title = bar->findChild<QLabel*>(QStringLiteral("appBarTitle"));
    QTest::mousePress(title, Qt::LeftButton, {}, QPoint(3, 3));
    QCOMPARE(taps.size(), 1);
    QCOMPARE(taps.first(), title->mapToGlobal(QPoint(3, 3)));
}

LUMORA_TEST_MAIN(TestChatAppBar)
#include "tst_chat_app_bar.moc"
