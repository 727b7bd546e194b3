// Saving a message's media into the downloads folder and copying texts and pictures, against a
// scripted HTTP server: names from senders never leave the folder or replace a file, only web
// addresses are fetched, and the clipboard gets a decoded picture.

#include "config.h"
#include "fake_http_server.h"
#include "picture_bytes.h"
#include "records/chat_enums.h"
#include "src/logic/chat_logic.h"
#include "test_await.h"
#include "test_env.h"
#include "test_main.h"
#include "utils/toast_utils.h"

#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The optional content must be filled before its fields are set; writing through an empty optional
// is undefined behaviour.
ChatMessage fileMessage(const QString& url, const QString& fileName) {
    ChatMessage m;
    m.msgID = QStringLiteral("f1");
    m.elemType = static_cast<int>(ElemType::kFile);
    m.fileElem = FileContent{};
    m.fileElem->url = url;
    m.fileElem->fileName = fileName;
    return m;
}

ChatMessage imageMessage(const QList<ImageVariant>& variants, const QString& path = {}) {
    ChatMessage m;
    m.msgID = QStringLiteral("i1");
    m.elemType = static_cast<int>(ElemType::kImage);
    m.imageElem = ImageContent{path, variants};
    return m;
}

// Leaving out local gives an empty optional, meaning that no copy on disk is known. Type 0 is used
// below for the original picture.
ImageVariant variant(int type, const QString& url, const std::optional<QString>& local = {}) {
    ImageVariant v;
    v.type = type;
    v.url = url;
    v.localUrl = local;
    return v;
}

}  // namespace

// The tests call ChatLogic directly and judge it by three traces: the last toast, the files in the
// save folder and the number of requests that reached the fake server. The server is shared by all
// tests, while the page, the logic and the folder are made anew for each.
class TestChatMedia : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_envDir.isValid());
        QVERIFY(IMDemoConfig::loadFile(
            writeEnvFile(m_envDir.filePath(QStringLiteral(".env")), "SDK_APP_ID=1\n")));
        QVERIFY(m_server.listen());
        // The path chooses the answer: /missing gives a 404, /picture a red PNG, and other paths a
        // text that repeats the path, so a saved file shows which request it came from.
        m_server.setHandler([this](const FakeHttpServer::Request& request) {
            ++m_requests;
            FakeHttpServer::Response response;
            if (request.target.startsWith("/missing")) {
                response.status = 404;
                response.reason = "Not Found";
            } else if (request.target.startsWith("/picture")) {
                response.body = encodedPicture(QSize(4, 3), "PNG", Qt::red);
            } else {
                response.body = "contents of " + request.target;
            }
            return response;
        });
    }

    // Deletes the whole save folder with whatever it holds. Files left from another test would
    // change the numbered names and the file count checked below.
    void init() {
        ToastUtils::resetForTests();
        QDir(ChatLogic::saveFolder()).removeRecursively();
        m_requests = 0;
        m_page = std::make_unique<QWidget>();
        m_logic = std::make_unique<ChatLogic>(m_page.get());
    }

    // The logic was given a pointer to the page, so it goes first. Resetting a page that a test
    // has already destroyed does nothing.
    void cleanup() {
        m_logic.reset();
        m_page.reset();
    }

    void senderNamesStayInTheFolder_data() {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("saved");
        QTest::newRow("plain") << QStringLiteral("报告.pdf") << QStringLiteral("报告.pdf");
        QTest::newRow("unix folders")
            << QStringLiteral("../../etc/passwd") << QStringLiteral("passwd");
        // Backslashes separate folders on every platform, not just on Windows; otherwise the whole
        // path would become the file name on Linux.
        QTest::newRow("windows folders")
            << QStringLiteral("C:\\Users\\a\\b.txt") << QStringLiteral("b.txt");
        // The dot is removed, so a sender cannot create a hidden file.
        QTest::newRow("leading dot") << QStringLiteral(".bashrc") << QStringLiteral("bashrc");
        // Nothing usable remains of the name, so it is built from the number passed in: 1000 gives
        // file_1000.
        QTest::newRow("dot dot") << QStringLiteral("..") << QStringLiteral("file_1000");
        QTest::newRow("dot") << QStringLiteral(".") << QStringLiteral("file_1000");
        QTest::newRow("empty") << QString() << QStringLiteral("file_1000");
        // The part after the last slash is empty, which leads to the same fallback; dir is not
        // used as the name.
        QTest::newRow("trailing slash") << QStringLiteral("dir/") << QStringLiteral("file_1000");
    }
    void senderNamesStayInTheFolder() {
        QFETCH(QString, fileName);
        QFETCH(QString, saved);
        QCOMPARE(
            ChatLogic::savedFileName(fileMessage(QStringLiteral("https://x/a"), fileName), 1000),
            saved);
    }

    void savesNeverReplaceAFile() {
        const QString folder = ChatLogic::saveFolder();
        QDir().mkpath(folder);
        QFile existing(QDir(folder).filePath(QStringLiteral("a.txt")));
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write("mine");
        existing.close();

        const QString url = m_server.baseUrl() + QStringLiteral("/doc");
        // a.txt is taken, so this download becomes a (1).txt and the next one a (2).txt.
        await(m_logic->downloadFileFromUrl(url, QStringLiteral("a.txt")));
        await(m_logic->downloadFileFromUrl(url, QStringLiteral("a.txt")));
        // The toast has to name the file actually written, not the name that was asked for.
        QCOMPARE(ToastUtils::lastShownText(),
                 QStringLiteral("已保存到: ") +
                     QDir::toNativeSeparators(QDir(folder).filePath("a (2).txt")));
        QFile first(QDir(folder).filePath(QStringLiteral("a.txt")));
        QVERIFY(first.open(QIODevice::ReadOnly));
        QCOMPARE(first.readAll(), QByteArray("mine"));
        QFile second(QDir(folder).filePath(QStringLiteral("a (1).txt")));
        QVERIFY(second.open(QIODevice::ReadOnly));
        QCOMPARE(second.readAll(), QByteArray("contents of /doc"));
        QVERIFY(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("a (2).txt"))));
        // No half-written or temporary file is left behind.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 3);
    }

    // The requests column counts what reached the fake server: 1 for the 404, and 0 where the
    // address is turned down beforehand.
    void failuresEndInOneToast_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<int>("requests");
        QTest::newRow("empty") << QString() << QStringLiteral("无法获取文件地址") << 0;
        QTest::newRow("not found") << QStringLiteral("/missing") << QStringLiteral("下载失败") << 1;
        QTest::newRow("local file") << QStringLiteral("file:///etc/passwd")
                                    << QStringLiteral("下载出错: 不支持的地址") << 0;
        QTest::newRow("plain path")
            << QStringLiteral("/etc/passwd") << QStringLiteral("下载出错: 不支持的地址") << 0;
    }
    void failuresEndInOneToast() {
        QFETCH(QString, url);
        QFETCH(QString, toast);
        QFETCH(int, requests);
        // The address of the server is known only while it runs, so the row holds just the path
        // and is completed here.
        if (url.startsWith(QLatin1String("/missing"))) url.prepend(m_server.baseUrl());
        await(m_logic->downloadFileFromUrl(url, QStringLiteral("x.bin")));
        QCOMPARE(ToastUtils::lastShownText(), toast);
        QCOMPARE(m_requests, requests);
        // A failed download must not leave an empty or partial file under the requested name.
        QVERIFY(
            !QFileInfo::exists(QDir(ChatLogic::saveFolder()).filePath(QStringLiteral("x.bin"))));
    }

    void unreachableHostShowsTheError() {
        FakeHttpServer closed;
        QVERIFY(closed.listen());
        const QString url = closed.baseUrl() + QStringLiteral("/a");
        // Listening first and closing then yields a well-formed address where nothing answers any
        // more.
        closed.close();
        await(m_logic->downloadFileFromUrl(url, QStringLiteral("x.bin")));
        // Just the beginning is compared, because the rest is the text of the network error.
        QVERIFY2(ToastUtils::lastShownText().startsWith(QStringLiteral("下载出错: ")),
                 qPrintable(ToastUtils::lastShownText()));
    }

    void closedPageGetsNoToastButTheFile() {
        ToastUtils::resetForTests();
        QSignalSpy toasts(ToastUtils::notifier(), &ToastNotifier::shown);
        // The task starts running at once, so the page is destroyed below while the download is
        // under way. Here the logic itself stays alive.
        auto task = m_logic->downloadFileFromUrl(m_server.baseUrl() + QStringLiteral("/late"),
                                                 QStringLiteral("late.txt"));
        m_page.reset();
        await(std::move(task));
        QCOMPARE(toasts.count(), 1);  // only "开始下载..."
        QVERIFY(
            QFileInfo::exists(QDir(ChatLogic::saveFolder()).filePath(QStringLiteral("late.txt"))));
    }

    // The chat page owns its logic: closing the page during the download takes the logic with
    // it, and the file the user asked for is still written (only the toasts are skipped).
    void closingThePageWithItsLogicStillWritesTheFile() {
        ToastUtils::resetForTests();
        QSignalSpy toasts(ToastUtils::notifier(), &ToastNotifier::shown);
        auto page = std::make_unique<QWidget>();
        // The page is also the parent and deletes the logic, so the pointer must not be used or
        // deleted after page.reset().
        auto* logic = new ChatLogic(page.get(), page.get());
        auto task = logic->downloadFileFromUrl(m_server.baseUrl() + QStringLiteral("/closing"),
                                               QStringLiteral("closing.txt"));
        page.reset();
        await(std::move(task));
        QCOMPARE(toasts.count(), 1);  // only "开始下载..."
        QFile saved(QDir(ChatLogic::saveFolder()).filePath(QStringLiteral("closing.txt")));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), QByteArray("contents of /closing"));
    }

    void imagesSaveFromTheOriginal() {
        // The original comes second in the list, so it has to be found by its type and not by its
        // position.
        const ChatMessage m = imageMessage({variant(1, QStringLiteral("https://h/big")),
                                            variant(0, QStringLiteral("https://h/orig"))});
        QCOMPARE(ChatLogic::sourceAddress(m), QStringLiteral("https://h/orig"));
        QCOMPARE(ChatLogic::savedFileName(m, 7), QStringLiteral("image_7.jpg"));
        // Nothing to fetch: nothing happens at all.
        m_logic->downloadMessageImage(imageMessage({variant(2, QString())}));
        QCOMPARE(ToastUtils::lastShownText(), QString());
    }

    void copiesTextAndDecodedPictures() {
        ChatMessage text;
        text.elemType = static_cast<int>(ElemType::kText);
        text.textElem = TextContent{};
        text.textElem->text = QStringLiteral("你好");
        // Text is copied before the call returns, so the checks follow directly; pictures are
        // finished later and have to be waited for.
        m_logic->copyMessage(text);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("你好"));
        QCOMPARE(ToastUtils::lastShownText(), QStringLiteral("已复制"));

        // A local copy is used without the network.
        QTemporaryDir dir;
        const QString local = dir.filePath(QStringLiteral("p.png"));
        QFile file(local);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The local picture is blue and the one from the server red, so the colour on the
        // clipboard tells which source was used.
        file.write(encodedPicture(QSize(4, 3), "PNG", Qt::blue));
        file.close();
        m_logic->copyMessage(imageMessage({variant(0, m_server.baseUrl() + "/picture", local)}));
        QTRY_COMPARE(ToastUtils::lastShownText(), QStringLiteral("图片已复制到剪贴板"));
        QCOMPARE(QGuiApplication::clipboard()->image().pixelColor(0, 0), QColor(Qt::blue));
        QCOMPARE(m_requests, 0);

        // Its file deleted: fetched from the address instead.
        QFile::remove(local);
        // The same toast text is expected again. Without the reset the wait would succeed at once
        // on the old toast, before the second copy has finished.
        ToastUtils::resetForTests();
        m_logic->copyMessage(imageMessage({variant(0, m_server.baseUrl() + "/picture", local)}));
        QTRY_COMPARE(ToastUtils::lastShownText(), QStringLiteral("图片已复制到剪贴板"));
        QCOMPARE(QGuiApplication::clipboard()->image().pixelColor(0, 0), QColor(Qt::red));
        QCOMPARE(m_requests, 1);

        ToastUtils::resetForTests();
        // The server answers with the text "contents of /text", which arrives with success but
        // cannot be decoded as a picture.
        m_logic->copyMessage(imageMessage({variant(0, m_server.baseUrl() + "/text")}));
        QTRY_COMPARE(ToastUtils::lastShownText(), QStringLiteral("复制图片失败"));

        // With no variants and no path there is nothing to fetch, so the toast is there as soon as
        // the call returns.
        m_logic->copyMessage(imageMessage({}));
        QCOMPARE(ToastUtils::lastShownText(), QStringLiteral("图片地址无效"));
    }

private:
    QTemporaryDir m_envDir;
    FakeHttpServer m_server;
    int m_requests = 0;
    // Declared before m_logic on purpose of lifetime: members are destroyed in reverse order, so
    // the logic goes before the page it points to.
    std::unique_ptr<QWidget> m_page;
    std::unique_ptr<ChatLogic> m_logic;
};

// Widgets and the clipboard need a GUI application, so the main without a GUI used by the lock and
// logout tests would not do here.
LUMORA_TEST_MAIN(TestChatMedia)
#include "tst_chat_media.moc"
