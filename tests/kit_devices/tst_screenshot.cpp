// Screenshots on the offscreen platform: where the file lands, what it holds, and the image
// sizes the input asks for.

#include "test_await.h"
#include "test_main.h"
#include "ui/utils/screenshot_helper.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

class ScreenshotTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The folder depends on the application name, so the expected path is put together from the
    // same Qt calls and not written out.
    void folderUnderDocuments() {
        const QString expected =
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
            QStringLiteral("/.KorvaneCloudChat/") + QCoreApplication::applicationName() +
            QStringLiteral("/screenshots");
        QCOMPARE(ScreenshotHelper::screenshotFolder(), expected);
        const QString path = ScreenshotHelper::newScreenshotPath();
        QVERIFY(path.startsWith(expected + QStringLiteral("/screenshot_")));
        QVERIFY(path.endsWith(QStringLiteral(".png")));
        // Two paths asked for back to back must differ, or a second capture could overwrite the
        // first.
        QVERIFY(path != ScreenshotHelper::newScreenshotPath());
        QVERIFY(ScreenshotHelper::requestScreenRecordingPermission());
    }

    void captureSavesPngAndReusesFolder() {
        // Starts without the folder, so the first capture has to create it and the file count at
        // the end is exactly the two captures made here.
        QDir(ScreenshotHelper::screenshotFolder()).removeRecursively();
        const ScreenshotResult first = await(ScreenshotHelper::captureScreen());
        QVERIFY(!first.error);
        QVERIFY2(first.path, "the offscreen screen gave no image");
        QVERIFY(first.path->startsWith(ScreenshotHelper::screenshotFolder()));
        QImage image(*first.path, "PNG");
        QVERIFY(!image.isNull());
        // The screen geometry is in device-independent pixels while the image is in real ones: an
        // 800x600 screen with ratio 2 must give 1600x1200.
        QCOMPARE(image.size(), QGuiApplication::primaryScreen()->geometry().size() *
                                   QGuiApplication::primaryScreen()->devicePixelRatio());

        const ScreenshotResult second = await(ScreenshotHelper::captureScreen());
        QVERIFY(second.path && *second.path != *first.path);
        QCOMPARE(QDir(ScreenshotHelper::screenshotFolder()).entryList(QDir::Files).size(), 2);
    }

    void folderThatCannotBeMadeIsAnError() {
        // A file where the folder tree must go.
        const QString base = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
                             QStringLiteral("/.KorvaneCloudChat");
        QDir(base).removeRecursively();
        // Creates only the parent directory, since opening the blocker file does not create
        // missing directories. The plain file at the base path then makes creating the tree below
        // it fail.
        QDir().mkpath(QFileInfo(base).path());
        QFile blocker(base);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const ScreenshotResult result = await(ScreenshotHelper::captureScreen());
        QVERIFY(!result.path);
        QVERIFY(result.error);
        // Removes the blocker, or later captures could not create their folder either.
        QFile::remove(base);
    }

    void imageSizes() {
        QTemporaryDir dir;
        const QString png = dir.filePath(QStringLiteral("a.png"));
        // The sides are unequal, so swapped width and height would be noticed.
        QImage(321, 123, QImage::Format_RGB32).save(png, "PNG");
        QCOMPARE(await(ScreenshotHelper::getImageSize(png)), std::optional(QSizeF(321, 123)));

        const QString broken = dir.filePath(QStringLiteral("b.png"));
        QFile file(broken);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not an image");
        file.close();
        // Content that cannot be decoded and a file that does not exist both give an empty size.
        QVERIFY(!await(ScreenshotHelper::getImageSize(broken)));
        QVERIFY(!await(ScreenshotHelper::getImageSize(dir.filePath(QStringLiteral("none.png")))));
    }
};

LUMORA_TEST_MAIN(ScreenshotTest)
#include "tst_screenshot.moc"
