#include "src/widgets/app_style.h"
#include "test_main.h"
#include "utils/windows_utils.h"

#include <QFile>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

// Pictures read at the size they are drawn, and the tray icon read only when drawn.
class TstShellPictures : public QObject {
    Q_OBJECT

private slots:
    void fittedPictureReadsAtTheDrawnSize_data() {
        QTest::addColumn<QSize>("stored");
        QTest::addColumn<QSize>("bounds");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("square shrunk") << QSize(512, 512) << QSize(150, 150) << QSize(150, 150);
        QTest::newRow("wide keeps its shape")
            << QSize(400, 200) << QSize(100, 100) << QSize(100, 50);
        QTest::newRow("already small") << QSize(60, 60) << QSize(80, 80) << QSize(80, 80);
        QTest::newRow("no bounds: as stored") << QSize(64, 32) << QSize() << QSize(64, 32);
    }
    void fittedPictureReadsAtTheDrawnSize() {
        QFETCH(QSize, stored);
        QFETCH(QSize, bounds);
        QFETCH(QSize, expected);
        QTemporaryDir dir;
        QImage source(stored, QImage::Format_ARGB32);
        source.fill(QColor(0x10, 0x80, 0xF0));
        const QString path = dir.filePath(QStringLiteral("picture.png"));
        QVERIFY(source.save(path));
        const QImage read = AppStyle::fittedPicture(path, bounds);
        QCOMPARE(read.size(), expected);
        const QColor centre = read.pixelColor(read.width() / 2, read.height() / 2);
        QCOMPARE(centre.rgb(), QColor(0x10, 0x80, 0xF0).rgb());
    }

    void fittedPictureOfAMissingFileIsNull() {
        QVERIFY(AppStyle::fittedPicture(QStringLiteral("/nonexistent/logo.png"), QSize(10, 10))
                    .isNull());
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("broken.png"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a picture");
        file.close();
        QVERIFY(AppStyle::fittedPicture(path, QSize(10, 10)).isNull());
    }

    void thePackagedLogoIsReadSmall() {
        const QImage logo = AppStyle::fittedPicture(QStringLiteral(":/assets/logo_transparent.png"),
                                                    QSize(150, 150));
        QCOMPARE(logo.size(), QSize(150, 150));
        // The logo's blue fills its centre.
        const QColor centre = logo.pixelColor(20, 75);
        QVERIFY(centre.alpha() == 255 && centre.blue() > centre.red());
    }

    void trayIconIsSetAndDrawsWhenAsked() {
        QTemporaryDir home;
        qputenv("XDG_DATA_HOME", home.path().toUtf8());
        QStandardPaths::setTestModeEnabled(true);
        QWidget window;
        QSystemTrayIcon* tray = WindowsUtils::initSystemTray(&window);
        QVERIFY(tray);
        QVERIFY(!tray->icon().isNull());
        // Drawn on demand: the icon file's pictures (16 px upwards).
        const QPixmap drawn = tray->icon().pixmap(QSize(32, 32));
        QVERIFY(!drawn.isNull());
        QVERIFY(drawn.width() <= 32 && drawn.width() > 0);
        QVERIFY(!tray->icon().availableSizes().isEmpty());
        // A copy of the icon draws the same.
        const QIcon copy = tray->icon();
        QCOMPARE(copy.pixmap(QSize(32, 32)).size(), drawn.size());
    }
};

LUMORA_TEST_MAIN(TstShellPictures)

#include "tst_shell_pictures.moc"
