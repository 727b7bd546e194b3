/*
 * Stores pictures and other files in a test server's media store and reads them back over the
 * network to check content, size, type and headers. The input is built in memory: drawn PNG and
 * JPEG pictures, a hand-made GIF and images in many pixel formats. Each test calls startWith() to
 * choose the storage and start the server, and cleanup() stops it again. Stores go straight to the
 * in-process media object, while reads go through m_client, or through rawGet() where the path
 * must reach the server unaltered.
 */
#include "media/media_store.h"
#include "rest_test_client.h"
#include "test_main.h"
#include "test_server.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QSslSocket>
#include <QtTest>

using lumora::server::MediaStore;

namespace {

// Encodes a green picture with a yellow top left quarter. With alpha set, the background is a half
// transparent blue (alpha 100 of 255), so a PNG made this way carries transparency, while the
// yellow quarter stays opaque.
QByteArray picture(int width, int height, const char* format, bool alpha = false) {
    QImage image(width, height, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    image.fill(alpha ? QColor(0, 128, 255, 100) : QColor(Qt::darkGreen));
    QPainter painter(&image);
    painter.fillRect(0, 0, width / 2, height / 2, Qt::yellow);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A picture with structure (quarters of four colours, a stripe), so that noise or swapped
// channels in a scaled copy show in its pixels.
QImage patterned(int width, int height) {
    // ARGB32 leaves room for transparency: one of the tests copies this image and changes its
    // alpha pixel by pixel.
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(QColor(0, 160, 0));
    QPainter painter(&image);
    // The far halves are sized as width - width / 2, so an odd size leaves no uncovered column or
    // row: a width of 5 gives 2 + 3. The quarter not painted here keeps the green of fill().
    painter.fillRect(width / 2, 0, width - width / 2, height / 2, QColor(220, 30, 30));
    painter.fillRect(0, height / 2, width / 2, height - height / 2, QColor(30, 30, 220));
    painter.fillRect(width / 2, height / 2, width - width / 2, height - height / 2, Qt::white);
    painter.fillRect(0, height / 3, width, height / 12, Qt::black);
    painter.end();
    return image;
}

// Writes the image as PNG in the pixel format it arrives in, which is how the callers get
// paletted, 1-bit, grey or 16-bit test files out of one drawing.
QByteArray pngBytes(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.write(image);
    return bytes;
}

// The picture as it shows on a white background.
QImage onWhite(const QImage& image) {
    // RGB32 has no alpha, so drawing over the white fill blends each translucent pixel for good.
    // Two pictures flattened this way can be compared whether or not either of them still had
    // transparency.
    QImage out(image.size(), QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter painter(&out);
    painter.drawImage(0, 0, image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    painter.end();
    return out;
}

// Mean difference of the colour channels, 0 to 255.
double meanDifference(const QImage& a, const QImage& b) {
    // The size comes from a alone, so b must be at least as large, and a must not be empty or the
    // division at the end is 0 / 0. Being off by 30 in just one channel of each pixel gives 10.
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                   std::abs(qBlue(p) - qBlue(q));
        }
    }
    return sum / (3.0 * a.width() * a.height());
}

// Qt writes no GIF, so the tests make their own: 128 colours, so every LZW code is one byte,
// and a clear code often enough that the code width never grows.
QByteArray gifPicture(int width, int height) {
    QByteArray gif("GIF89a");
    // GIF stores its 16-bit numbers low byte first: 300 is 0x012C and goes out as 2C 01.
    auto word = [&gif](int value) {
        gif.append(char(value & 0xff));
        gif.append(char((value >> 8) & 0xff));
    };
    word(width);
    word(height);
    // The top bit announces the table and the low three bits give its size as 2^(n+1): n = 6 here,
    // so 128 entries. The loop below must write exactly that many, three bytes each.
    gif.append(char(0xF6));  // global colour table of 128 entries
    gif.append('\0');
    gif.append('\0');
    for (int i = 0; i < 128; ++i) {
        // The three channels run differently over the table, from (0, 255, 0) at index 0 to (254,
        // 1, 127) at index 127, so each index has its own colour.
        gif.append(char(i * 2));
        gif.append(char(255 - i * 2));
        gif.append(char(i));
    }
    gif.append(',');
    word(0);
    word(0);
    word(width);
    word(height);
    // No flags: the picture uses the global colour table and its rows are not interlaced.
    gif.append('\0');
    gif.append(char(7));  // minimum code size: clear = 128, end = 129
    QByteArray codes;
    const int pixels = width * height;
    for (int i = 0; i < pixels; ++i) {
        // After a clear, 100 pixel codes add at most 99 table entries, numbered 130 to 228. That
        // stays below 256, where a decoder would go over to 9-bit codes and misread the bytes. The
        // first code is a clear as well, because i starts at 0.
        if (i % 100 == 0) codes.append(char(128));
        // Each row is a ramp over the whole palette: at width 300, x = 0 gives index 0 and x = 299
        // gives 127. std::max keeps a picture one pixel wide from dividing by zero, and the mask
        // keeps the index below the clear code.
        codes.append(char(((i % width) * 127 / std::max(1, width - 1)) & 0x7f));
    }
    codes.append(char(129));
    // GIF data travels in blocks led by a length byte, hence at most 255 bytes each. A 300 x 240
    // picture has 72000 pixel codes, 720 clears and one end code: 72721 bytes in 286 blocks, the
    // last of 46.
    for (qsizetype at = 0; at < codes.size(); at += 255) {
        const QByteArray block = codes.mid(at, 255);
        gif.append(char(block.size()));
        gif.append(block);
    }
    // An empty block ends the picture data, and the semicolon after it ends the file.
    gif.append('\0');
    gif.append(';');
    return gif;
}

// A status of 0 means that no status line arrived, which the caller tells apart from an HTTP
// error.
struct RawReply {
    int status = 0;
    QByteArray head;
    QByteArray body;
};

// Sends the request line exactly as given, so that no client library tidies the path first.
RawReply rawGet(quint16 port, const QByteArray& path) {
    QSslSocket socket;
    socket.setSslConfiguration(TestServer::clientSslConfiguration());
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
    RawReply reply;
    QElapsedTimer handshake;
    handshake.start();
    // The server lives in this thread, so no blocking waits: turn the event loop instead.
    while (!socket.isEncrypted() && handshake.elapsed() < 10000 &&
           socket.state() != QAbstractSocket::UnconnectedState) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // A failed or timed out handshake returns the empty reply, with status 0.
    if (!socket.isEncrypted()) return reply;
    socket.write("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    QByteArray all;
    QElapsedTimer timer;
    timer.start();
    // Reading stops at the announced length, when the connection leaves the connected state, or
    // after 10 seconds. A reply without Content-Length therefore ends with the close that the
    // request asks for.
    while (timer.elapsed() < 10000 && socket.state() == QAbstractSocket::ConnectedState) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        all += socket.readAll();
        const qsizetype end = all.indexOf("\r\n\r\n");
        if (end >= 0) {
            const QByteArray head = all.left(end);
            // Header names are case-insensitive, so the search runs on a lowered copy. Positions
            // are the same in both, and the value is cut from head itself, 15 characters on, the
            // length of the search text.
            const qsizetype at = head.toLower().indexOf("content-length:");
            if (at >= 0) {
                const qint64 length =
                    head.mid(at + 15, head.indexOf("\r\n", at) - at - 15).trimmed().toLongLong();
                // The whole reply is the head, the four bytes of the blank line, and the body: a
                // head of 200 bytes with a length of 50 is complete at 254.
                if (all.size() >= end + 4 + length) break;
            }
        }
    }
    // Picks up bytes that came in together with the close, since the loop may end before reading
    // them.
    all += socket.readAll();
    const qsizetype end = all.indexOf("\r\n\r\n");
    reply.head = all.left(end);
    reply.body = end >= 0 ? all.mid(end + 4) : QByteArray();
    // The status is the second word of the first line: "HTTP/1.1 404 Not Found" gives 404.
    const QList<QByteArray> statusLine = reply.head.left(reply.head.indexOf("\r\n")).split(' ');
    if (statusLine.size() >= 2) reply.status = statusLine[1].toInt();
    return reply;
}

}  // namespace

// Adds the media tests to RestFixture, whose server and client they share. Tests with a matching
// _data() function run once per row, each time with a new server and folder.
class TestServerMedia : public QObject, public RestFixture {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void variantsOfAPicture_data();
    void variantsOfAPicture();
    void variantsShowTheOriginalWhateverItsFormat_data();
    void variantsShowTheOriginalWhateverItsFormat();
    void refusesNonPictures_data();
    void refusesNonPictures();
    void servesOtherFilesAsDownloads_data();
    void servesOtherFilesAsDownloads();
    void refusesUnknownAndTraversalPaths_data();
    void refusesUnknownAndTraversalPaths();
    void recognisesOnlyItsOwnUrls();

private:
    void startWith(bool onDisk);

    std::unique_ptr<QTemporaryDir> m_dir;
};

// Starts nothing, because the storage differs from test to test and the config must be complete
// before the server starts.
void TestServerMedia::init() {}

void TestServerMedia::cleanup() {
    // The server stops before its folder is deleted, so it never runs on a media folder that has
    // gone.
    stopServer();
    m_dir.reset();
}

void TestServerMedia::startWith(bool onDisk) {
    // The folder is created even when the server does not use it. With onDisk false, mediaDir
    // keeps the value from makeConfig(), the case the test rows call "database".
    m_dir = std::make_unique<QTemporaryDir>();
    auto config = TestServer::makeConfig();
    if (onDisk) config.mediaDir = m_dir->filePath(QStringLiteral("media"));
    startServer(config);
}

void TestServerMedia::variantsOfAPicture_data() {
    QTest::addColumn<bool>("onDisk");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QByteArray>("originalType");
    // Each picture runs against both kinds of storage, so a difference between them shows as a
    // failure in one group of rows only.
    for (const bool onDisk : {false, true}) {
        const char* where = onDisk ? "folder" : "database";
        QTest::addRow("%s: landscape png", where)
            << onDisk << picture(1600, 900, "PNG") << 1600 << 900 << QByteArray("image/png");
        QTest::addRow("%s: portrait jpeg", where)
            << onDisk << picture(900, 1600, "JPEG") << 900 << 1600 << QByteArray("image/jpeg");
        QTest::addRow("%s: small png", where)
            << onDisk << picture(100, 50, "PNG") << 100 << 50 << QByteArray("image/png");
        QTest::addRow("%s: translucent png", where)
            << onDisk << picture(800, 800, "PNG", true) << 800 << 800 << QByteArray("image/png");
        QTest::addRow("%s: gif", where)
            << onDisk << gifPicture(300, 240) << 300 << 240 << QByteArray("image/gif");
    }
}

void TestServerMedia::variantsOfAPicture() {
    QFETCH(bool, onDisk);
    QFETCH(QByteArray, data);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QByteArray, originalType);
    startWith(onDisk);
    // The name carries a Windows path, Chinese characters and a capital extension, and stays the
    // same for JPEG and GIF data. The type expected below thus has to come from the bytes.
    const auto variants = m_server->server().media().storeImageWithVariants(
        QStringLiteral("alice"), data, QStringLiteral("C:\\Users\\x\\照片.PNG"));
    QCOMPARE(variants.size(), 3);

    QSet<QString> uuids;
    // Longest side allowed for each variant type. Type 0 is the original; its 0 is never used as a
    // limit.
    const int limits[] = {0, 720, 200};
    for (int type = 0; type < 3; ++type) {
        const ImageVariant& variant = variants.at(type);
        QCOMPARE(variant.type, type);
        QVERIFY(MediaStore::isValidUuid(variant.uuid));
        uuids.insert(variant.uuid);
        QVERIFY(variant.url.startsWith(m_server->restBase() + QStringLiteral("/media/") +
                                       variant.uuid + QLatin1Char('/')));
        QVERIFY(!variant.localUrl.has_value());

        // Pictures are scaled down but never up. A 1600 x 900 original expects 1600, 720 and 200,
        // while 100 x 50 expects 100 for all three. Rounding is allowed for below: at 200 x 113
        // the cross products are 180000 and 180800, and their difference of 800 is within 1600.
        int expectedLongest = std::max(width, height);
        if (type > 0) expectedLongest = std::min(expectedLongest, limits[type]);
        QCOMPARE(std::max(variant.width, variant.height), expectedLongest);
        // The aspect ratio survives the scaling (to a pixel).
        QVERIFY(std::abs(variant.width * height - variant.height * width) <=
                std::max(width, height));

        const RestResult served = m_client->get(variant.url);
        QCOMPARE(served.httpStatus, 200);
        QCOMPARE(qint64(served.rawBody.size()), variant.size);
        if (type == 0) {
            // The original must come back byte for byte, not encoded again. For scaled copies the
            // test leaves the image format open.
            QCOMPARE(served.rawBody, data);
            QCOMPARE(served.header("Content-Type"), originalType);
        } else {
            QVERIFY(served.header("Content-Type").startsWith("image/"));
        }
        // Pictures are served without this header so that they can be shown in place, unlike the
        // other files, which are sent as attachments.
        QVERIFY(served.header("Content-Disposition").isEmpty());
        // Decoding the served bytes proves that the width and height reported by the store are
        // those of the actual file.
        const QImage decoded = QImage::fromData(served.rawBody);
        QCOMPARE(decoded.size(), QSize(variant.width, variant.height));
    }
    QCOMPARE(uuids.size(), 3);
}

void TestServerMedia::variantsShowTheOriginalWhateverItsFormat_data() {
    QTest::addColumn<QByteArray>("data");
    // At 200 x 600 the type 1 variant stays within its limit of 720 and keeps its size, while type
    // 2 shrinks to a longest side of 200. So the rows cover both an unscaled and a scaled copy;
    // the wide row at the end is scaled in both.
    const QImage source = patterned(200, 600);
    QTest::newRow("paletted") << pngBytes(source.convertToFormat(QImage::Format_Indexed8));
    QTest::newRow("paletted, few colours")
        << pngBytes(source.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither));
    // A plain green picture saved with a palette: 1-bit with a colour table.
    QImage greenMono(200, 600, QImage::Format_Mono);
    // Index 0 is green here, not black, so a reader that ignores the table and takes the bits as
    // black and white gives a wrong colour.
    greenMono.setColorTable({qRgb(0, 128, 0), qRgb(255, 255, 255)});
    greenMono.fill(0);
    QTest::newRow("plain green, 1-bit palette") << pngBytes(greenMono);
    QImage greenIndexed(200, 600, QImage::Format_Indexed8);
    greenIndexed.setColorTable({qRgb(0, 128, 0)});
    greenIndexed.fill(0);
    QTest::newRow("plain green, one-colour palette") << pngBytes(greenIndexed);
    QTest::newRow("1-bit") << pngBytes(source.convertToFormat(QImage::Format_Mono));
    QTest::newRow("1-bit, lsb") << pngBytes(source.convertToFormat(QImage::Format_MonoLSB));
    QTest::newRow("grey") << pngBytes(source.convertToFormat(QImage::Format_Grayscale8));
    QTest::newRow("grey 16-bit") << pngBytes(source.convertToFormat(QImage::Format_Grayscale16));
    QTest::newRow("16-bit colour") << pngBytes(source.convertToFormat(QImage::Format_RGBA64));
    QImage translucent = source;
    for (int y = 0; y < translucent.height(); ++y) {
        for (int x = 0; x < translucent.width(); ++x) {
            QColor c = translucent.pixelColor(x, y);
            // The left half stays opaque and the right half gets alpha 90, so both kinds of pixel
            // occur in one picture.
            c.setAlpha(x < 100 ? 255 : 90);
            translucent.setPixelColor(x, y, c);
        }
    }
    QTest::newRow("with alpha") << pngBytes(translucent);
    QTest::newRow("16-bit with alpha")
        << pngBytes(translucent.convertToFormat(QImage::Format_RGBA64));
    QImage palettedAlpha = translucent.convertToFormat(QImage::Format_Indexed8);
    QTest::newRow("paletted with alpha") << pngBytes(palettedAlpha);
    QTest::newRow("wide, paletted")
        << pngBytes(patterned(1600, 300).convertToFormat(QImage::Format_Indexed8));
}

void TestServerMedia::variantsShowTheOriginalWhateverItsFormat() {
    QFETCH(QByteArray, data);
    startWith(true);
    const QImage original = QImage::fromData(data);
    QVERIFY(!original.isNull());
    const auto variants = m_server->server().media().storeImageWithVariants(
        QStringLiteral("alice"), data, QStringLiteral("tall.png"));
    QCOMPARE(variants.size(), 3);
    // Type 0 is left out: variantsOfAPicture() already compares the original by its bytes.
    for (int type = 1; type < 3; ++type) {
        const RestResult served = m_client->get(variants.at(type).url);
        QCOMPARE(served.httpStatus, 200);
        const QImage variant = QImage::fromData(served.rawBody);
        QVERIFY(!variant.isNull());
        // The reference is made from full-colour pixels, since a palette cannot hold the blended
        // colours of smooth scaling. It takes exactly the variant's size, as meanDifference()
        // needs, and both sides are put on white so a variant may keep its transparency or lose
        // it.
        const QImage expected =
            onWhite(original.convertToFormat(QImage::Format_ARGB32)
                        .scaled(variant.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        const double difference = meanDifference(onWhite(variant), expected);
        // The margin leaves room for lossy encoding and a different scaling filter. Real damage
        // lies far above it: red and blue swapped in the opaque pattern would give about 58.
        QVERIFY2(difference < 8,
                 qPrintable(QStringLiteral("variant %1 differs by %2").arg(type).arg(difference)));
    }
}

void TestServerMedia::refusesNonPictures_data() {
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("name");
    QTest::newRow("text") << QByteArray("hello, world") << "hello.png";
    QTest::newRow("empty") << QByteArray() << "empty.jpg";
    // A correct signature is not enough: this row and the next one begin like a picture but hold
    // nothing that can be decoded.
    QTest::newRow("png signature, garbage after")
        << QByteArray("\x89PNG\r\n\x1A\n") + QByteArray(200, 'z') << "x.png";
    QTest::newRow("jpeg signature, zeros after")
        << QByteArray("\xFF\xD8\xFF\xE0") + QByteArray(200, '\0') << "x.jpg";
    QTest::newRow("html named png")
        << QByteArray("<html><script>alert(1)</script></html>") << "a.png";
    QTest::newRow("svg") << QByteArray(
                                "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'/>")
                         << "a.svg";
    // A real picture whose bytes start like another format is judged by its bytes.
    QTest::newRow("png behind a gif header")
        << QByteArray("GIF89a") + picture(10, 10, "PNG") << "a.gif";
}

void TestServerMedia::refusesNonPictures() {
    QFETCH(QByteArray, data);
    QFETCH(QString, name);
    startWith(false);
    auto& media = m_server->server().media();
    // Both ways of storing a picture must refuse the data, one with an empty list and the other
    // with no value.
    QVERIFY(media.storeImageWithVariants(QStringLiteral("alice"), data, name).isEmpty());
    QVERIFY(!media.storeImage(QStringLiteral("alice"), data, name).has_value());
}

void TestServerMedia::servesOtherFilesAsDownloads_data() {
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("hint");
    QTest::addColumn<QByteArray>("contentType");
    QTest::newRow("html page") << QByteArray("<html><script>alert(1)</script></html>")
                               << "page.html" << QByteArray("application/octet-stream");
    QTest::newRow("svg with script") << QByteArray("<svg onload='alert(1)'/>") << "x.svg"
                                     << QByteArray("application/octet-stream");
    QTest::newRow("path in the name")
        << QByteArray("root:x:0:0") << "../../etc/passwd" << QByteArray("application/octet-stream");
    // The explicit length is needed because the data starts with zero bytes, where a plain string
    // constructor would stop.
    QTest::newRow("voice message")
        << QByteArray("\0\0\0 ftypM4A ", 12) << "voice.m4a" << QByteArray("audio/mp4");
    QTest::newRow("Chinese file name")
        << QByteArray("%PDF-1.4") << "报告 2024.pdf" << QByteArray("application/pdf");
}

void TestServerMedia::servesOtherFilesAsDownloads() {
    QFETCH(QByteArray, data);
    QFETCH(QString, hint);
    QFETCH(QByteArray, contentType);
    startWith(true);
    const auto stored = m_server->server().media().store(QStringLiteral("alice"), data, hint);
    QVERIFY(stored);
    // store() reports no dimensions for these files, so 0 stands for a file without a picture
    // size.
    QCOMPARE(stored->width, 0);
    QCOMPARE(stored->height, 0);
    QCOMPARE(stored->size, qint64(data.size()));
    QVERIFY(!stored->url.contains(QStringLiteral("..")));
    // Skips "/media/", the 32 characters of the id and the slash after it, which leaves the file
    // name. With the hint "../../etc/passwd" this part must not contain a slash, or the name would
    // add path levels.
    QVERIFY(!QUrl(stored->url)
                 .path()
                 .mid(QStringLiteral("/media/").size() + 33)
                 .contains(QLatin1Char('/')));

    const RestResult served = m_client->get(stored->url);
    QCOMPARE(served.httpStatus, 200);
    QCOMPARE(served.rawBody, data);
    QCOMPARE(served.header("Content-Type"), contentType);
    // As an attachment, an HTML or SVG file is saved and not opened as a page of the server;
    // nosniff keeps the browser from guessing another type.
    QVERIFY(served.header("Content-Disposition").startsWith("attachment"));
    QCOMPARE(served.header("X-Content-Type-Options"), QByteArray("nosniff"));
    // Nothing was written outside the media folder under the client's name.
    QVERIFY(!QFile::exists(m_dir->filePath(QStringLiteral("etc/passwd"))));
}

void TestServerMedia::refusesUnknownAndTraversalPaths_data() {
    QTest::addColumn<QByteArray>("path");
    QTest::newRow("unknown id") << QByteArray("/media/0123456789abcdef0123456789abcdef/x.png");
    QTest::newRow("no id") << QByteArray("/media/");
    QTest::newRow("dot segments") << QByteArray("/media/../secret.txt");
    QTest::newRow("dot segments deep") << QByteArray("/media/../../../../etc/passwd");
    QTest::newRow("encoded dots") << QByteArray("/media/%2e%2e/secret.txt");
    QTest::newRow("encoded slashes") << QByteArray("/media/..%2F..%2Fsecret.txt/x");
    // @UPPER and @ID are placeholders. The id exists only once the test has stored a file, so the
    // test fills them in.
    QTest::newRow("id in capitals") << QByteArray("/media/@UPPER/x");
    QTest::newRow("id with extra character") << QByteArray("/media/@IDx/x");
    QTest::newRow("id as a relative path") << QByteArray("/media/./@ID/x");
}

void TestServerMedia::refusesUnknownAndTraversalPaths() {
    QFETCH(QByteArray, path);
    startWith(true);
    // The file lies beside the media folder, just where "/media/../secret.txt" would lead if the
    // path were applied to the disk.
    QFile secret(m_dir->filePath(QStringLiteral("secret.txt")));
    QVERIFY(secret.open(QIODevice::WriteOnly));
    secret.write("top secret");
    secret.close();
    const auto stored =
        m_server->server().media().store(QStringLiteral("alice"), "public", "a.txt");
    QVERIFY(stored);
    path.replace("@UPPER", stored->uuid.toUpper().toLatin1());
    path.replace("@ID", stored->uuid.toLatin1());

    const RawReply reply = rawGet(m_server->server().restPort(), path);
    // Checked on its own so that a lost connection is not reported as a wrong status.
    QVERIFY2(reply.status != 0, "no reply");
    QCOMPARE(reply.status, 404);
    QVERIFY(!reply.body.contains("top secret"));
    // The rows with a changed id point at a file that does exist, so its content must not appear
    // either.
    QVERIFY(!reply.body.contains("public"));
}

void TestServerMedia::recognisesOnlyItsOwnUrls() {
    startWith(false);
    auto& media = m_server->server().media();
    const auto stored = media.store(QStringLiteral("alice"), "bytes", "b.bin");
    QVERIFY(stored);
    QCOMPARE(media.uuidFromUrl(stored->url).value_or(QString()), stored->uuid);
    QString foreign = stored->url;
    // Only the host changes; port, path and id remain those of a stored file, so the host alone
    // must cause the refusal.
    foreign.replace(QStringLiteral("127.0.0.1"), QStringLiteral("evil.example.com"));
    QVERIFY(!media.uuidFromUrl(foreign));
    // Here the address is the server's own and the id well formed, but nothing is stored under it.
    QVERIFY(!media.uuidFromUrl(m_server->restBase() +
                               QStringLiteral("/media/0123456789abcdef0123456789abcdef/b.bin")));
    QVERIFY(!media.uuidFromUrl(QStringLiteral("file:///etc/passwd")));
}

LUMORA_TEST_MAIN(TestServerMedia)
#include "tst_server_media.moc"
