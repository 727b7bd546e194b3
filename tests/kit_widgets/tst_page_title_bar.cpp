#include "business_logic/kui_theme_view_model.h"
#include "data_services/service_locator.h"
#include "test_main.h"
#include "ui/widgets/page_title_bar.h"

#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace {

// The bar at 400 x 56 inside a shown window, so layout requests and show events reach it.
struct ShownPageTitleBar {
    QWidget window;
    KUIKitPageTitleBar* bar = new KUIKitPageTitleBar(QStringLiteral("标题"), &window);

    void show() {
        window.resize(400, KUIKitPageTitleBar::kHeight);
        bar->setGeometry(0, 0, 400, KUIKitPageTitleBar::kHeight);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCoreApplication::processEvents();
    }
};

QRect geometryInBar(const KUIKitPageTitleBar* bar, const QWidget* child) {
    return QRect(child->mapTo(bar, QPoint(0, 0)), child->size());
}

}  // namespace

class PageTitleBarTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { setupServiceLocator(); }
    void cleanup() { resetServiceLocator(); }

    // The title is centred on the whole bar whatever stands at either side, and clear of both.
    void titleCentredOnBar_data() {
        QTest::addColumn<int>("leadingWidth");  // 0: a back arrow
        QTest::addColumn<QString>("trailing");
        QTest::newRow("back only") << 0 << QString();
        QTest::newRow("back and a short action") << 0 << QStringLiteral("完成");
        QTest::newRow("wide leading text") << 80 << QStringLiteral("发送");
        QTest::newRow("wide trailing text") << 56 << QStringLiteral("一个很长的操作按钮");
    }
    void titleCentredOnBar() {
        QFETCH(int, leadingWidth);
        QFETCH(QString, trailing);
        ShownPageTitleBar shown;
        QPushButton* leading =
            leadingWidth == 0 ? shown.bar->setLeadingBack(QStringLiteral("back"))
                              : shown.bar->setLeadingText(QStringLiteral("cancel"),
                                                          QStringLiteral("取消"), leadingWidth);
        QPushButton* action = nullptr;
        if (!trailing.isEmpty()) {
            action = shown.bar->setTrailingText(QStringLiteral("action"), trailing, 56);
        }
        shown.show();
        const QRect title = shown.bar->titleLabel()->geometry();
        QCOMPARE(title.left(), shown.bar->width() - 1 - title.right());
        QVERIFY(title.left() >= KUIKitPageTitleBar::kHeight);
        QVERIFY(title.left() >= geometryInBar(shown.bar, leading).right() + 1);
        QCOMPARE(geometryInBar(shown.bar, leading).left(), 4);
        if (action) {
            const QRect actionRect = geometryInBar(shown.bar, action);
            QCOMPARE(actionRect.right(), shown.bar->width() - 1 - 8);
            QVERIFY(title.right() < actionRect.left());
        }
    }

    // A control whose text grows after the bar is shown gets its new size, and the title moves
    // clear of it.
    void controlThatGrowsMovesParts() {
        ShownPageTitleBar shown;
        QPushButton* action =
            shown.bar->setTrailingText(QStringLiteral("action"), QStringLiteral("编辑"), 0);
        shown.show();
        action->setText(QStringLiteral("编辑一个很长的名字"));
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        const QRect actionRect = geometryInBar(shown.bar, action);
        QCOMPARE(action->width(), action->sizeHint().width());
        QCOMPARE(actionRect.right(), shown.bar->width() - 1 - 8);
        QVERIFY(shown.bar->titleLabel()->geometry().right() < actionRect.left());
    }

    // A control shown while the bar was hidden is in place when the bar shows again.
    void controlShownWhileBarHidden() {
        ShownPageTitleBar shown;
        QPushButton* back = shown.bar->setLeadingBack(QStringLiteral("back"));
        back->hide();
        shown.show();
        shown.bar->hide();
        back->show();
        QCoreApplication::processEvents();
        shown.bar->show();
        QCoreApplication::processEvents();
        QVERIFY(back->isVisible());
        QCOMPARE(geometryInBar(shown.bar, back), QRect(4, 4, 48, 48));
    }

    // Kit colours: the theme's app bar colours, the primary colour when the bar colour is unset;
    // a gradient keeps the title white through a theme change.
    void colours() {
        auto* themes = serviceLocator.get<KUIThemeViewModel>();
        themes->setTheme(
            KUITheme{.primaryColor = QColor(0xFF112233), .appbarTextColor = QColor(0xFF445566)});
        ShownPageTitleBar shown;
        shown.show();
        QCOMPARE(shown.bar->grab().toImage().pixelColor(2, 2), QColor(0xFF112233));
        QCOMPARE(shown.bar->titleLabel()->palette().color(QPalette::WindowText),
                 QColor(0xFF445566));
        shown.bar->setGradient(QColor(0xFF0000FF), QColor(0xFF00FF00));
        themes->setTheme(
            KUITheme{.appbarBgColor = QColor(0xFF778899), .appbarTextColor = QColor(0xFF445566)});
        QCoreApplication::processEvents();
        QCOMPARE(shown.bar->textColour(), QColor(Qt::white));
        // The gradient, not the new bar colour, is behind the title: blue at the left, green at
        // the right.
        const QImage picture = shown.bar->grab().toImage();
        QVERIFY(picture.pixelColor(0, 28).blue() > 250 && picture.pixelColor(0, 28).green() < 5);
        QVERIFY(picture.pixelColor(399, 28).green() > 250 &&
                picture.pixelColor(399, 28).blue() < 5);
    }
};

LUMORA_TEST_MAIN(PageTitleBarTest)
#include "tst_page_title_bar.moc"
