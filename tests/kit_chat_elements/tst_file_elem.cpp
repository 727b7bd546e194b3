// The file card: sizes and icons, the download queue one file at a time, each card following its
// own message's progress, and opening only existing, non-empty copies.

#include "business_logic/kui_chat_global_model.h"
#include "data_services/service_locator.h"
#include "element_test_support.h"
#include "test_await.h"
#include "test_main.h"
#include "text_fit.h"
#include "ui/utils/kui_text_scale.h"
#include "ui/views/KIMUIKitChat/KIMUIKitMessageItem/kim_uikit_chat_file_elem.h"
#include "ui/views/KIMUIKitChat/KIMUIKitMessageItem/kim_uikit_chat_file_icon.h"
#include "ui/views/KIMUIKitChat/KIMUIKitMessageItem/kim_uikit_media_files.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Drives the file card through its life: drawn at several text sizes, tapped to queue a download,
// following the progress, and opening the finished copy. The helpers make a received file message
// and write real files, since opening depends on what lies on disk. Cards and tests meet in one
// KUIChatGlobalModel, which holds the waiting list, the progress and the file locations by msgID.
// The tests set that state directly, then read it back through the card, the recorded downloads,
// the notices and the list of opened paths.
ChatMessage fileMessage(const QString& msgID, const QString& name = QStringLiteral("report.pdf")) {
    ChatMessage m;
    m.msgID = msgID;
    m.elemType = 6;
    m.isSelf = false;
    m.status = 2;
    m.fileElem = FileContent{};
    m.fileElem->fileName = name;
    m.fileElem->fileSize = 2048;
    m.fileElem->url = QStringLiteral("https://files.example.com/") + name;
    return m;
}

QString writeFile(const QString& path, const QByteArray& bytes) {
    // The message's folder may not exist yet, and QFile does not create folders by itself.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // WriteOnly empties an existing file first. The folder outlives a single test, so a copy left
    // by an earlier one is replaced and not added to.
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

}  // namespace

// Two kinds of state live here: the kit is new for each test, while the temporary folder is shared
// by all of them and goes away with the object.
class TestFileElem : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        m_kit = std::make_unique<ElementTestKit>();
        // The store is fetched after the kit is built and again for each test, so a pointer from
        // the test before is not reused. It is borrowed: this class does not delete it.
        m_store = serviceLocator.get<KUIChatGlobalModel>();
        QVERIFY(m_store != nullptr);
        // The list is a member and outlives a test, so it is emptied by hand.
        m_opened.clear();
        // Copies below this folder count as downloads. Tests that expect a file to open write to
        // media/<msgID>/.
        KIMUIKitMediaFiles::setDownloadFolderForTests(m_dir.path() + "/media");
        KIMUIKitMediaFiles::setOpenerForTests([this](const QUrl& url) {
            m_opened.append(url.toLocalFile());
            return true;
        });
    }
    void cleanup() {
        // The text scale, the folder and the opener are global settings. Resetting them here
        // rather than in the tests also covers a test that stops early at a failed check.
        KUITextScale::setScale(1.0);
        KIMUIKitMediaFiles::setDownloadFolderForTests(std::nullopt);
        KIMUIKitMediaFiles::setOpenerForTests({});
        m_kit.reset();
    }

    // Each unit is 1024 of the one before. Below 1024 the number is whole, from there on it has
    // two decimals: 1536 / 1024 gives 1.50KB.
    void fileSizes_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("1023") << qint64(1023) << "1023B";
        QTest::newRow("1024") << qint64(1024) << "1.00KB";
        QTest::newRow("1536") << qint64(1536) << "1.50KB";
        QTest::newRow("1 MB") << qint64(1048576) << "1.00MB";
        QTest::newRow("1 GB") << qint64(1073741824) << "1.00GB";
    }
    void fileSizes() {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(KIMUIKitFileElem::showFileSize(bytes), text);
    }

    void largerTextKeepsTheNameReadable_data() {
        QTest::addColumn<bool>("desktop");
        QTest::addColumn<int>("fontSize");
        for (const bool desktop : {true, false}) {
            for (const int size : {20, 26}) {
                QTest::addRow("%s at %d", desktop ? "desktop" : "phone", size) << desktop << size;
            }
        }
    }

    // Text larger than the default widens the card: the name keeps as many letters as at the
    // default size, and both lines stand inside the card.
    void largerTextKeepsTheNameReadable() {
        QFETCH(bool, desktop);
        QFETCH(int, fontSize);
        const ChatMessage message = fileMessage(QStringLiteral("f-wide"),
                                                QStringLiteral("quarterly report of the year.txt"));
        KIMUIKitElementContext context;
        context.isDesktop = desktop;
        KIMUIKitFileElem element(m_store);
        // The shown name's letters and whether every text lies inside the card.
        const auto draw = [&](int size) {
            // The scale must be set before the card is measured, because both the size and the
            // drawing depend on it.
            KUITextScale::setScale(KUITextScale::forFontSize(size));
            const QSize card = element.sizeFor(message, desktop ? 600 : 300, context);
            // The device records each drawn text with its rectangle in place of pixels, so the
            // test can read which letters of the name were left after shortening.
            text_fit::RecordingDevice device(card);
            QPainter painter(&device);
            element.paint(&painter, QRect(QPoint(0, 0), card), message, context);
            painter.end();
            QString name;
            bool inside = true;
            for (const text_fit::DrawnText& drawn : device.texts()) {
                if (!QRectF(QPoint(0, 0), card).contains(drawn.rect)) inside = false;
                // The size line reads 2.00KB for the 2048 bytes of the message, so "KB" sets it
                // apart from the name. What remains is joined, as the name may be drawn in several
                // pieces.
                if (!drawn.text.contains(QStringLiteral("KB"))) name += drawn.text;
            }
            return std::make_pair(name, inside);
        };
        const auto [defaultName, defaultInside] = draw(16);
        QVERIFY(defaultInside);
        const auto [name, inside] = draw(fontSize);
        QVERIFY2(inside, qPrintable(name));
        // One letter of slack is allowed, since letter widths do not grow exactly in step with the
        // font size.
        QVERIFY2(name.size() >= defaultName.size() - 1,
                 qPrintable(QStringLiteral("\"%1\" beside \"%2\"").arg(name, defaultName)));
    }

    // What counts is the ending after the last dot, in any case, so report.final.PDF is a pdf. A
    // name without a dot has no ending and gets the unknown icon.
    void icons_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("asset");
        QTest::newRow("pdf any case") << "report.final.PDF"
                                      << "images/pdf.png";
        QTest::newRow("no dot") << "README"
                                << "images/unknown.png";
        QTest::newRow("tar.gz") << "archive.tar.gz"
                                << "images/zip.png";
        QTest::newRow("docx") << "a.docx"
                              << "images/word.png";
        QTest::newRow("mov") << "clip.mov"
                             << "images/video_icon.png";
    }
    void icons() {
        QFETCH(QString, name);
        QFETCH(QString, asset);
        QCOMPARE(KIMUIKitFileIcon::assetFor(KIMUIKitFileIcon::extensionOf(name)), asset);
    }

    void threeTapsDownloadOneAfterAnother() {
        KIMUIKitFileElem elem(m_store);
        const ChatMessage a = fileMessage("fa");
        const ChatMessage b = fileMessage("fb");
        const ChatMessage c = fileMessage("fc");
        for (const auto& m : {a, b, c}) elem.onShown(m, {});
        await(elem.onTap(a));
        await(elem.onTap(b));
        await(elem.onTap(c));
        // One request for the first; the others wait their turn.
        QCOMPARE(m_kit->service->downloads.size(), 1);
        QCOMPARE(m_kit->service->downloads.first().msgID, QStringLiteral("fa"));
        // The waiting list includes the file being downloaded, at its head, so three taps leave
        // three entries but one request.
        QCOMPARE(m_store->downloadWaitingList(), (QList<QString>{"fa", "fb", "fc"}));
        // Tapping a file that already waits changes neither the list nor the requests; the user
        // gets a notice instead. Just the last notice is compared, because the earlier taps may
        // have left their own.
        await(elem.onTap(b));
        QCOMPARE(m_kit->notices.last(), QStringLiteral("已加入待下载队列，其他文件下载中"));
        QCOMPARE(m_kit->service->downloads.size(), 1);
    }

    void progressFollowsItsOwnMessageOnly() {
        KIMUIKitFileElem elem(m_store);
        const ChatMessage a = fileMessage("fa");
        const ChatMessage b = fileMessage("fb");
        elem.onShown(a, {});
        elem.onShown(b, {});
        m_store->addWaitingList("fa");
        m_store->setMessageProgress("fa", 40);
        QCOMPARE(elem.downloadProgress(a), 40);
        QCOMPARE(elem.downloadProgress(b), 0);
        // Progress does not run backwards: a late report of 30 after 40 is ignored, so the bar
        // does not jump back.
        m_store->setMessageProgress("fa", 30);
        QCOMPARE(elem.downloadProgress(a), 40);
        m_store->setMessageProgress("fa", 100);
        QCOMPARE(elem.downloadProgress(a), 100);
        QCOMPARE(elem.downloadProgress(b), 0);
    }

    void downloadedCopyOpensOnTheSecondTap() {
        KIMUIKitFileElem elem(m_store);
        const ChatMessage a = fileMessage("fa");
        const QString path = writeFile(m_dir.path() + "/media/fa/report.pdf", "pdf bytes");
        // The location is stored before the card is shown, because onShown is where the card
        // notices an existing copy and reports 100.
        m_store->setFileMessageLocation("fa", path);
        elem.onShown(a, {});
        QCOMPARE(elem.downloadProgress(a), 100);
        await(elem.onTap(a));
        QCOMPARE(m_opened, QStringList{path});
    }

    void deletedCopyIsQueuedAgain() {
        KIMUIKitFileElem elem(m_store);
        const ChatMessage a = fileMessage("fa");
        const QString path = writeFile(m_dir.path() + "/media/fa/report.pdf", "pdf bytes");
        m_store->setFileMessageLocation("fa", path);
        elem.onShown(a, {});
        QCOMPARE(elem.downloadProgress(a), 100);
        // The file disappears after the card has reached 100, so the tap has to look at the disk
        // again. It drops the progress to 0, opens nothing and sends a new download request.
        QFile::remove(path);
        await(elem.onTap(a));
        QCOMPARE(elem.downloadProgress(a), 0);
        QVERIFY(m_opened.isEmpty());
        QCOMPARE(m_kit->service->downloads.size(), 1);
    }

    // Two different reasons lead to the same refusal and the same notice: a copy of zero bytes,
    // and a message with status 3 even though its file has content.
    void emptyOrFailedFilesAreNotOpened_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("status");
        QTest::newRow("empty file") << QByteArray() << 2;
        QTest::newRow("failed send") << QByteArray("x") << 3;
    }
    void emptyOrFailedFilesAreNotOpened() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, status);
        KIMUIKitFileElem elem(m_store);
        ChatMessage a = fileMessage("fa");
        a.status = status;
        const QString path = writeFile(m_dir.path() + "/media/fa/report.pdf", bytes);
        QVERIFY(!elem.tryOpenFile(a, path));
        QCOMPARE(m_kit->notices, QStringList{"不支持 0KB 文件的传输"});
        QVERIFY(m_opened.isEmpty());
    }

    void copiesOutsideTheDownloadFolderAreNotOpened() {
        KIMUIKitFileElem elem(m_store);
        ChatMessage a = fileMessage("fa");
        const QString outside = writeFile(m_dir.path() + "/elsewhere/report.pdf", "x");
        // As localUrl the path is taken for a downloaded copy, which has to lie below the download
        // folder; elsewhere/ is a sibling of media/ and is refused.
        a.fileElem->localUrl = outside;
        QVERIFY(!elem.tryOpenFile(a, outside));
        QVERIFY(m_opened.isEmpty());
        // The sender's own copy opens where it is.
        a.fileElem->localUrl.reset();
        // The same file on the same message is now accepted. isSelf is still false, so it is the
        // path field that makes the difference.
        a.fileElem->path = outside;
        QVERIFY(elem.tryOpenFile(a, outside));
    }

private:
    std::unique_ptr<ElementTestKit> m_kit;
    // Not owned; set in init() and valid for the running test.
    KUIChatGlobalModel* m_store = nullptr;
    QTemporaryDir m_dir;
    QStringList m_opened;
};

LUMORA_TEST_MAIN(TestFileElem)
#include "tst_file_elem.moc"
