#include "login_test_support.h"
#include "src/init_step.h"
#include "src/navigator.h"
#include "src/provider/def_theme.h"
#include "src/provider/default_theme_data.h"
#include "src/provider/login_view_model.h"
#include "test_main.h"
#include "utils/toast_utils.h"
#include "view/login.h"

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTest>

#include <algorithm>

// The login page's pixels: what a first show draws must be what the page draws after it has
// been through other states and back, so nothing built, styled or sized lazily is left stale
// or missing. With LUMORA_LOOK_REFERENCE set to a folder of earlier shots (saved with
// LUMORA_SCREENSHOT_DIR), every picture is also compared with the one of the same name there (a
// change of look shows as a failure).
class TestLoginLook : public QObject {
    Q_OBJECT

    std::unique_ptr<LoginTestEnv> m_env;
    std::unique_ptr<Navigator> m_navigator;
    QPointer<LoginPage> m_page;

    void openPage(QSize size) {
        m_navigator = std::make_unique<Navigator>();
        m_navigator->resize(size);
        setNavigatorKey(m_navigator.get());
        m_page = new LoginPage();
        m_navigator->push(m_page, InitStep::kLoginRouteName);
        m_navigator->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_navigator.get()));
        settle();
    }

    // Queued layout and marker moves done, and the tab marker's slide over.
    void settle() {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        QTRY_VERIFY(!sliding());
        QCoreApplication::processEvents();
    }

    bool sliding() const {
        const auto moves = m_page->findChildren<QPropertyAnimation*>();
        return std::any_of(moves.begin(), moves.end(), [](const QPropertyAnimation* move) {
            return move->state() == QAbstractAnimation::Running;
        });
    }

    QImage shot() const {
        return m_navigator->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    }

    // With LUMORA_SCREENSHOT_DIR saves `image` as `name` there; with a reference folder
    // compares it with the earlier shot.
    static void keep(const QImage& image, const QString& name) {
        const QString shots = qEnvironmentVariable("LUMORA_SCREENSHOT_DIR");
        if (!shots.isEmpty()) {
            QVERIFY(image.save(QDir(shots).filePath(name + QStringLiteral(".png"))));
        }
        const QString reference = qEnvironmentVariable("LUMORA_LOOK_REFERENCE");
        if (reference.isEmpty()) return;
        const QImage before = QImage(QDir(reference).filePath(name + QStringLiteral(".png")))
                                  .convertToFormat(QImage::Format_ARGB32);
        QVERIFY2(!before.isNull(), qPrintable(name));
        QCOMPARE(before.size(), image.size());
        QVERIFY2(before == image,
                 qPrintable(QStringLiteral("%1 differs from %2").arg(name, reference)));
    }

    static void useTheme(bool dark) {
        DefaultThemeData::instance().setTheme(dark ? DefTheme::dark() : DefTheme::light());
    }

private Q_SLOTS:
    void initTestCase() {
        m_env = std::make_unique<LoginTestEnv>(true);
        QVERIFY(m_env->configured);
    }

    void init() {
        clearLoginState();
        ToastUtils::resetForTests();
        seedServiceList();
    }

    void cleanup() {
        setNavigatorKey(nullptr);
        m_navigator.reset();
        useTheme(false);
    }

    void cleanupTestCase() { m_env.reset(); }

    void sameAfterOtherStates_data() {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("otherSize");
        QTest::newRow("light wide") << false << QSize(1200, 800) << QSize(420, 900);
        QTest::newRow("dark wide") << true << QSize(1200, 800) << QSize(420, 900);
        QTest::newRow("light narrow") << false << QSize(420, 900) << QSize(1200, 800);
        QTest::newRow("dark narrow") << true << QSize(420, 900) << QSize(1200, 800);
    }

    // The first picture, then the other form, the e-mail tab and the code login in turn, each
    // undone: the page must come back to the very same pixels.
    void sameAfterOtherStates() {
        QFETCH(bool, dark);
        QFETCH(QSize, size);
        QFETCH(QSize, otherSize);
        useTheme(dark);
        openPage(size);
        const QImage first = shot();
        keep(first, QStringLiteral("login_%1_%2x%3")
                        .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"))
                        .arg(size.width())
                        .arg(size.height()));

        m_navigator->resize(otherSize);
        settle();
        m_navigator->resize(size);
        settle();
        QCOMPARE(shot(), first);

        QTest::mouseClick(m_page->findChild<QPushButton*>(QStringLiteral("emailTab")),
                          Qt::LeftButton);
        settle();
        QVERIFY(shot() != first);
        QTest::mouseClick(m_page->findChild<QPushButton*>(QStringLiteral("phoneTab")),
                          Qt::LeftButton);
        settle();
        QCOMPARE(shot(), first);

        auto* mode = m_page->findChild<QPushButton*>(QStringLiteral("loginModeButton"));
        QTest::mouseClick(mode, Qt::LeftButton);
        settle();
        QVERIFY(!m_page->findChild<QCheckBox*>(QStringLiteral("rememberCheck"))->isVisible());
        QTest::mouseClick(mode, Qt::LeftButton);
        settle();
        QCOMPARE(shot(), first);
    }

    void enabledButtonLooksEnabled_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    // A typed account and password turn the login button to the primary colour; emptied again,
    // the button is drawn as at first.
    void enabledButtonLooksEnabled() {
        QFETCH(bool, dark);
        useTheme(dark);
        openPage(QSize(1200, 800));
        auto* button = m_page->findChild<QPushButton*>(QStringLiteral("loginButton"));
        const QImage disabled = button->grab().toImage();
        QTest::keyClicks(m_page->findChild<QLineEdit*>(QStringLiteral("phoneInput")),
                         QStringLiteral("13800000001"));
        auto* password = m_page->findChild<QLineEdit*>(QStringLiteral("passwordInput"));
        QTest::keyClicks(password, QStringLiteral("secret123"));
        QVERIFY(button->isEnabled());
        const QImage enabled = button->grab().toImage();
        QVERIFY(enabled != disabled);
        const QColor centre = enabled.pixelColor(4, enabled.height() / 2);
        QCOMPARE(centre.rgb(),
                 QColor(DefaultThemeData::instance().theme().value(QStringLiteral("primaryColor")))
                     .rgb());
        password->clear();
        QVERIFY(!button->isEnabled());
        QCOMPARE(button->grab().toImage(), disabled);
    }
};

LUMORA_TEST_MAIN(TestLoginLook)
#include "tst_login_look.moc"
