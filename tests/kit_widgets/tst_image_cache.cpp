/*
 * Checks that ImageCache loads pictures over HTTP and HTTPS, decodes them at an asked width and
 * keeps them in memory and on disk. Every test gets a new cache, a new cache directory and a new
 * local server; the test sets a canned reply for a path, calls load() or fetchBytes(), and judges
 * by the callback's pixmap and by the number of requests that reached the server. A null pixmap
 * stands for failure in load(), an empty optional in fetchBytes(). Holding a reply back lets a
 * test act while a request is still under way.
 */
#include "fake_http_server.h"
#include "picture_bytes.h"
#include "test_await.h"
#include "test_main.h"
#include "ui/widgets/image_cache.h"

#include <QBuffer>
#include <QImage>
#include <QPixmapCache>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <qcoro/qcorotask.h>

namespace {

FakeHttpServer::PathReply pictureReply(const QSize& size) {
    FakeHttpServer::PathReply reply;
    reply.contentType = "image/png";
    // The picture has to be red by default, since decodesAtTheAskedWidth compares a pixel with
    // Qt::red.
    reply.body = encodedPicture(size);
    return reply;
}

// Collects what load() hands back.
struct Result {
    bool called = false;
    QPixmap pixmap;
};

}  // namespace

class ImageCacheTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        // QPixmapCache is shared by the whole process, so a new ImageCache alone would not be
        // enough to start with empty memory.
        QPixmapCache::clear();
        m_dir = std::make_unique<QTemporaryDir>();
        m_cache = std::make_unique<ImageCache>();
        m_cache->setCacheDirectory(m_dir->path());
        m_server = std::make_unique<FakeHttpServer>();
        QVERIFY(m_server->listen());
    }
    void cleanup() {
        // The directory goes last, so that neither the cache nor a request still running outlives
        // the place it writes to.
        m_server.reset();
        m_cache.reset();
        m_dir.reset();
    }

    void refusesAddressesOtherThanHttp_data() {
        QTest::addColumn<QString>("address");
        QTest::newRow("file") << "file:///etc/hostname";
        QTest::newRow("qrc") << "qrc:/images/default_c2c_head.svg";
        QTest::newRow("resource path") << ":/images/default_c2c_head.svg";
        QTest::newRow("javascript") << "javascript:alert(1)";
        QTest::newRow("data") << "data:image/png;base64,iVBORw0KGgo=";
        QTest::newRow("ftp") << "ftp://127.0.0.1/a.png";
        QTest::newRow("no host") << "http:///a.png";
        QTest::newRow("empty") << "";
    }
    void refusesAddressesOtherThanHttp() {
        QFETCH(QString, address);
        const QUrl url(address);
        // The same addresses are tried three ways: the plain check, load() and fetchBytes().
        // Neither of the two loading calls may count as a network request.
        QVERIFY(!ImageCache::isFetchableUrl(url));
        Result result;
        const bool fromMemory = m_cache->load(url, 100, this, [&result](const QPixmap& pixmap) {
            result.called = true;
            result.pixmap = pixmap;
        });
        QVERIFY(!fromMemory);
        // There was no return to the event loop since load(), so this also shows that a refusal
        // reaches the callback before load() returns.
        QVERIFY(result.called);
        QVERIFY(result.pixmap.isNull());
        QCOMPARE(m_cache->networkRequestCount(), 0);
        const std::optional<QByteArray> bytes = await(m_cache->fetchBytes(url));
        QVERIFY(!bytes);
        QCOMPARE(m_cache->networkRequestCount(), 0);
    }

    void decodesAtTheAskedWidth_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<QSize>("expected");
        // The asked value is a width and the height follows the picture's shape: 400 x 200 becomes
        // 100 x 50. A width of 0 keeps the size.
        QTest::newRow("avatar width") << int(ImageCache::kAvatarDecodeWidth) << QSize(100, 50);
        QTest::newRow("as it is") << 0 << QSize(400, 200);
    }
    void decodesAtTheAskedWidth() {
        QFETCH(int, width);
        QFETCH(QSize, expected);
        m_server->setReply("/a.png", pictureReply(QSize(400, 200)));
        Result result;
        m_cache->load(m_server->url("/a.png"), width, this, [&result](const QPixmap& pixmap) {
            result.called = true;
            result.pixmap = pixmap;
        });
        QTRY_VERIFY(result.called);
        QCOMPARE(result.pixmap.size(), expected);
        QCOMPARE(result.pixmap.toImage().pixelColor(1, 1), QColor(Qt::red));

        // Now in memory: handed over at once, without another request.
        Result again;
        // load() returns true only when the picture came from memory, and then the callback has
        // already run, so again.pixmap can be compared without waiting.
        QVERIFY(m_cache->load(m_server->url("/a.png"), width, this,
                              [&again](const QPixmap& pixmap) { again.pixmap = pixmap; }));
        QCOMPARE(again.pixmap.size(), expected);
        QVERIFY(m_cache->cached(m_server->url("/a.png"), width).has_value());
        QCOMPARE(m_server->hits("/a.png"), 1);
    }

    void concurrentAsksShareOneRequest() {
        FakeHttpServer::PathReply reply = pictureReply(QSize(300, 300));
        // The held reply keeps the request open until release(), so all six calls fall within its
        // lifetime.
        reply.hold = true;
        m_server->setReply("/face.png", reply);
        QList<QSize> sizes;
        // One request serves different widths: four callbacks get 100 x 100, one the full 300 x
        // 300 and one 40 x 40.
        const QList<int> widths{100, 100, 100, 0, 100, 40};
        for (int width : widths) {
            m_cache->load(m_server->url("/face.png"), width, this,
                          [&sizes](const QPixmap& pixmap) { sizes.append(pixmap.size()); });
        }
        QTRY_COMPARE(m_server->hits("/face.png"), 1);
        // Gives a second, unwanted request time to arrive; the count of 1 above could otherwise be
        // read too early.
        QTest::qWait(50);
        QCOMPARE(m_server->hits("/face.png"), 1);
        QVERIFY(sizes.isEmpty());
        m_server->release("/face.png");
        QTRY_COMPARE(sizes.size(), widths.size());
        QCOMPARE(sizes.count(QSize(100, 100)), 4);
        QCOMPARE(sizes.count(QSize(300, 300)), 1);
        QCOMPARE(sizes.count(QSize(40, 40)), 1);
        QCOMPARE(m_server->hits("/face.png"), 1);
        QCOMPARE(m_cache->networkRequestCount(), 1);
    }

    void aFailedReplyGivesNoPicture_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        const QByteArray png = encodedPicture(QSize(20, 20));
        // The body is a good picture on purpose, so that only the status can make these two rows
        // fail.
        QTest::newRow("404 with a picture body") << 404 << png;
        QTest::newRow("500 with a picture body") << 500 << png;
        QTest::newRow("204 no content") << 204 << QByteArray();
        QTest::newRow("200 not a picture") << 200 << QByteArray("<html>nope</html>");
    }
    void aFailedReplyGivesNoPicture() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        FakeHttpServer::PathReply reply;
        reply.status = status;
        reply.contentType = "image/png";
        reply.body = body;
        m_server->setReply("/bad.png", reply);
        Result result;
        m_cache->load(m_server->url("/bad.png"), 100, this, [&result](const QPixmap& pixmap) {
            result.called = true;
            result.pixmap = pixmap;
        });
        QTRY_VERIFY(result.called);
        QVERIFY(result.pixmap.isNull());
        // A failure must not be kept in memory as if it were a picture.
        QVERIFY(!m_cache->cached(m_server->url("/bad.png"), 100));
        // The 204 and 200 rows are left out: their status is a success, and it is the decoding
        // that gives no picture.
        if (status >= 300) {
            QVERIFY(!await(m_cache->fetchBytes(m_server->url("/bad.png"))));
        }
    }

    void aRedirectToALocalFileIsNotFollowed() {
        FakeHttpServer::PathReply reply;
        reply.status = 302;
        reply.headers.append({QByteArray("Location"), QByteArray("file:///etc/hostname")});
        m_server->setReply("/moved.png", reply);
        Result result;
        m_cache->load(m_server->url("/moved.png"), 0, this, [&result](const QPixmap& pixmap) {
            result.called = true;
            result.pixmap = pixmap;
        });
        QTRY_VERIFY(result.called);
        QVERIFY(result.pixmap.isNull());
        // fetchBytes() is asked separately, because it has to refuse the redirect as load() does.
        QVERIFY(!await(m_cache->fetchBytes(m_server->url("/moved.png"))));
    }

    void fetchBytesGivesTheServedBytes() {
        FakeHttpServer::PathReply reply;
        reply.contentType = "image/jpeg";
        reply.body = encodedPicture(QSize(30, 20), "JPEG");
        m_server->setReply("/p.jpg", reply);
        const std::optional<QByteArray> bytes = await(m_cache->fetchBytes(m_server->url("/p.jpg")));
        QVERIFY(bytes);
        // The bytes must come through exactly as served, with no decoding and encoding again on
        // the way.
        QCOMPARE(*bytes, reply.body);
    }

    void aGoneWaiterIsNotCalled() {
        FakeHttpServer::PathReply reply = pictureReply(QSize(10, 10));
        reply.hold = true;
        m_server->setReply("/late.png", reply);
        bool called = false;
        bool otherCalled = false;
        // The context object ties a callback to a lifetime: once it is destroyed, its callback
        // must not run, even though the request goes on for others.
        auto context = std::make_unique<QObject>();
        m_cache->load(m_server->url("/late.png"), 100, context.get(),
                      [&called](const QPixmap&) { called = true; });
        // This second waiter proves that the reply was handed out; without it, called staying
        // false could just mean that nothing had arrived yet.
        m_cache->load(m_server->url("/late.png"), 100, this,
                      [&otherCalled](const QPixmap&) { otherCalled = true; });
        QTRY_COMPARE(m_server->hits("/late.png"), 1);
        context.reset();
        m_server->release("/late.png");
        QTRY_VERIFY(otherCalled);
        QVERIFY(!called);
    }

    void theDiskKeepsWhatMemoryDropped() {
        FakeHttpServer::PathReply reply = pictureReply(QSize(64, 64));
        // These headers make the reply fresh for an hour, so the disk cache may answer without
        // asking the server again.
        reply.headers.append({QByteArray("Cache-Control"), QByteArray("max-age=3600")});
        reply.headers.append(
            {QByteArray("Last-Modified"), QByteArray("Wed, 01 Jan 2025 00:00:00 GMT")});
        m_server->setReply("/kept.png", reply);
        Result first;
        m_cache->load(m_server->url("/kept.png"), 100, this, [&first](const QPixmap& pixmap) {
            first = {true, pixmap};
        });
        QTRY_VERIFY(first.called);
        QVERIFY(!first.pixmap.isNull());
        // Empties only the memory. The next load() must therefore return false, yet still deliver
        // the picture with the server's hit count left at 1.
        QPixmapCache::clear();
        Result second;
        QVERIFY(
            !m_cache->load(m_server->url("/kept.png"), 100, this, [&second](const QPixmap& pixmap) {
                second = {true, pixmap};
            }));
        QTRY_VERIFY(second.called);
        // The asked width also enlarges: the 64 x 64 picture comes back as 100 x 100.
        QCOMPARE(second.pixmap.size(), QSize(100, 100));
        QCOMPARE(m_server->hits("/kept.png"), 1);
    }

    void httpsUsesTheGivenCa() {
        FakeHttpServer tlsServer;
        QVERIFY(tlsServer.listenTestTls());
        tlsServer.setReply("/secure.png", pictureReply(QSize(50, 50)));
        // Without the local CA the certificate is not trusted.
        Result untrusted;
        m_cache->load(tlsServer.url("/secure.png"), 0, this, [&untrusted](const QPixmap& pixmap) {
            untrusted = {true, pixmap};
        });
        QTRY_VERIFY(untrusted.called);
        QVERIFY(untrusted.pixmap.isNull());

        // Starts from the default configuration and adds the test CA to it, so the certificates
        // already trusted there stay. The second load uses the same address, which shows that the
        // earlier failure is not remembered.
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(FakeHttpServer::testCaCertificates());
        m_cache->setTlsConfiguration(tls);
        Result trusted;
        m_cache->load(tlsServer.url("/secure.png"), 0, this, [&trusted](const QPixmap& pixmap) {
            trusted = {true, pixmap};
        });
        QTRY_VERIFY_WITH_TIMEOUT(trusted.called, 10000);
        QCOMPARE(trusted.pixmap.size(), QSize(50, 50));
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ImageCache> m_cache;
    std::unique_ptr<FakeHttpServer> m_server;
};

LUMORA_TEST_MAIN(ImageCacheTest)
#include "tst_image_cache.moc"
