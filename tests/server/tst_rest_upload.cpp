#include "http/multipart_form.h"
#include "lumora_server.h"
#include "rest_test_client.h"
#include "test_main.h"
#include "test_server.h"

#include <QBuffer>
#include <QImage>
#include <QtTest>

using json = nlohmann::ordered_json;
using lumora::server::MultipartForm;

namespace {

const QString kUpload = QStringLiteral("/api/v1/oss/upload-image");
const QByteArray kBoundary = "----lumoraBoundary7MA4YWxk";

QByteArray encodedImage(const char* format, int size = 130) {
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(QColor(0x2f, 0x80, 0xed));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 90);
    return bytes;
}

// The smallest GIF: one transparent pixel.
QByteArray tinyGif() {
    return QByteArray::fromBase64("R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7");
}

struct Part {
    QByteArray name;
    QByteArray fileName;  // empty: a text field
    QByteArray contentType;
    QByteArray data;
};

QByteArray multipart(const QList<Part>& parts) {
    QByteArray body;
    for (const Part& part : parts) {
        body += "--" + kBoundary + "\r\n";
        body += "Content-Disposition: form-data; name=\"" + part.name + "\"";
        if (!part.fileName.isEmpty()) body += "; filename=\"" + part.fileName + "\"";
        body += "\r\n";
        if (!part.contentType.isEmpty()) body += "Content-Type: " + part.contentType + "\r\n";
        body += "\r\n" + part.data + "\r\n";
    }
    body += "--" + kBoundary + "--\r\n";
    return body;
}

QByteArray uploadBody(const QByteArray& picture, const QByteArray& fileName = "avatar_1.jpg",
                      const QByteArray& folder = "avatars") {
    return multipart({{"image", fileName, "image/jpeg", picture}, {"folder", {}, {}, folder}});
}

}  // namespace

class TestRestUpload : public QObject, public RestFixture {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void uploadsAndServes_data();
    void uploadsAndServes();
    void refusals_data();
    void refusals();
    void sessionRequired_data();
    void sessionRequired();
    void parseForm_data();
    void parseForm();

private:
    RestResult upload(const QByteArray& body, const QString& token,
                      const QByteArray& contentType = "multipart/form-data; boundary=" + kBoundary);

    QString m_token;
};

void TestRestUpload::init() {
    startServer();
    const QString chatID =
        m_server->createAccount(QStringLiteral("13800000001"), {}, QStringLiteral("secret1"))
            .chatID;
    m_token = m_server->testApi().actAs(chatID)->token;
}

void TestRestUpload::cleanup() {
    stopServer();
}

RestResult TestRestUpload::upload(const QByteArray& body, const QString& token,
                                  const QByteArray& contentType) {
    QList<QPair<QByteArray, QByteArray>> headers{{"Content-Type", contentType}};
    if (!token.isEmpty())
        headers.append(qMakePair(QByteArray("Authorization"), "Bearer " + token.toLatin1()));
    return m_client->postRaw(kUpload, body, headers);
}

void TestRestUpload::uploadsAndServes_data() {
    QTest::addColumn<QByteArray>("picture");
    QTest::addColumn<QByteArray>("fileName");
    QTest::addColumn<QByteArray>("servedType");
    QTest::newRow("cropped JPEG") << encodedImage("JPEG") << QByteArray("avatar_17000.jpg")
                                  << QByteArray("image/jpeg");
    QTest::newRow("GIF") << tinyGif() << QByteArray("group_avatar_17000.gif")
                         << QByteArray("image/gif");
    // The name says JPEG; the bytes decide.
    QTest::newRow("PNG under a .jpg name")
        << encodedImage("PNG") << QByteArray("avatar_1.jpg") << QByteArray("image/png");
    QTest::newRow("name with a path")
        << encodedImage("JPEG") << QByteArray("../../etc/x.jpg") << QByteArray("image/jpeg");
}

void TestRestUpload::uploadsAndServes() {
    QFETCH(QByteArray, picture);
    QFETCH(QByteArray, fileName);
    QFETCH(QByteArray, servedType);
    const RestResult result = upload(uploadBody(picture, fileName), m_token);
    QCOMPARE(result.httpStatus, 200);
    QCOMPARE(result.code(), 200);
    const QString url = QString::fromStdString(result.data()["image_url"].get<std::string>());
    QVERIFY2(url.startsWith(m_server->restBase() + QStringLiteral("/media/")), qPrintable(url));
    QVERIFY(!url.contains(QStringLiteral("..")));

    const RestResult served = m_client->get(url);
    QCOMPARE(served.httpStatus, 200);
    QCOMPARE(served.rawBody, picture);
    QCOMPARE(served.header("Content-Type"), servedType);
}

void TestRestUpload::refusals_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<int>("status");
    const QByteArray form = "multipart/form-data; boundary=" + kBoundary;
    const QByteArray jpeg = encodedImage("JPEG");
    QTest::newRow("not multipart")
        << QByteArray(R"({"image":"x"})") << QByteArray("application/json") << 400;
    QTest::newRow("boundary missing")
        << uploadBody(jpeg) << QByteArray("multipart/form-data") << 400;
    QTest::newRow("truncated form") << uploadBody(jpeg).chopped(40) << form << 400;
    QTest::newRow("image part missing")
        << multipart({{"folder", {}, {}, "avatars"}}) << form << 400;
    QTest::newRow("image as a text field")
        << multipart({{"image", {}, {}, jpeg}, {"folder", {}, {}, "avatars"}}) << form << 400;
    QTest::newRow("empty picture") << uploadBody(QByteArray()) << form << 400;
    QTest::newRow("other folder") << uploadBody(jpeg, "a.jpg", "../etc") << form << 400;
    QTest::newRow("text named .jpg") << uploadBody("<script>alert(1)</script>") << form << 400;
    QTest::newRow("HTML named .gif")
        << uploadBody("<html><body>hi</body></html>", "a.gif") << form << 400;
    QTest::newRow("BMP") << uploadBody(encodedImage("BMP")) << form << 400;
    QTest::newRow("JPEG signature, broken data")
        << uploadBody(QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(500, 'x')) << form << 400;
    QTest::newRow("GIF above 3 MiB")
        << uploadBody(QByteArray("GIF89a") + QByteArray(3 * 1024 * 1024, '\0'), "a.gif") << form
        << 413;
    QTest::newRow("JPEG above 5 MiB")
        << uploadBody(QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(5 * 1024 * 1024, '\0')) << form
        << 413;
}

void TestRestUpload::refusals() {
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, contentType);
    QFETCH(int, status);
    const RestResult result = upload(body, m_token, contentType);
    QCOMPARE(result.httpStatus, status);
    QCOMPARE(result.code(), status);
    QVERIFY(!result.message().isEmpty());
    QVERIFY(result.data().is_null());
}

void TestRestUpload::sessionRequired_data() {
    QTest::addColumn<QString>("token");
    QTest::newRow("none") << QString();
    QTest::newRow("unknown") << QStringLiteral("AAAAbogusTokenValue0000");
}

void TestRestUpload::sessionRequired() {
    QFETCH(QString, token);
    const RestResult result = upload(uploadBody(encodedImage("JPEG")), token);
    QCOMPARE(result.httpStatus, 401);
    QCOMPARE(result.code(), 401);
}

void TestRestUpload::parseForm_data() {
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("parts");  // -1: refused
    const QByteArray type = "multipart/form-data; boundary=" + kBoundary;
    const QByteArray good = multipart({{"a", {}, {}, "1"}, {"b", "f.bin", "x/y", "2\r\n--x"}});
    QTest::newRow("two parts") << type << good << 2;
    QTest::newRow("quoted boundary")
        << QByteArray("multipart/form-data; boundary=\"" + kBoundary + "\"") << good << 2;
    QTest::newRow("type in capitals")
        << QByteArray("Multipart/Form-Data; boundary=" + kBoundary) << good << 2;
    QTest::newRow("no parts") << type << QByteArray("--" + kBoundary + "--\r\n") << 0;
    QTest::newRow("other type") << QByteArray("multipart/mixed; boundary=" + kBoundary) << good
                                << -1;
    QTest::newRow("boundary too long")
        << QByteArray("multipart/form-data; boundary=" + QByteArray(71, 'b')) << good << -1;
    QTest::newRow("no closing delimiter")
        << type << good.left(good.lastIndexOf("--" + kBoundary)) << -1;
    QTest::newRow("no delimiter at all") << type << QByteArray("hello") << -1;
    QTest::newRow("part without disposition")
        << type
        << QByteArray("--" + kBoundary + "\r\nContent-Type: a/b\r\n\r\nx\r\n--" + kBoundary + "--")
        << -1;
    QTest::newRow("disposition without name")
        << type
        << QByteArray("--" + kBoundary + "\r\nContent-Disposition: form-data\r\n\r\nx\r\n--" +
                      kBoundary + "--")
        << -1;
    QList<Part> many;
    for (int i = 0; i <= MultipartForm::kMaxParts; ++i) many.append({"p", {}, {}, "v"});
    QTest::newRow("too many parts") << type << multipart(many) << -1;
}

void TestRestUpload::parseForm() {
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(int, parts);
    const auto parsed = MultipartForm::parse(contentType, body);
    QCOMPARE(parsed.has_value(), parts >= 0);
    if (!parsed) return;
    QCOMPARE(parsed->size(), parts);
    if (parts == 2) {
        QCOMPARE(parsed->at(0).name, QStringLiteral("a"));
        QVERIFY(!parsed->at(0).fileName);
        QCOMPARE(parsed->at(0).data, QByteArray("1"));
        QCOMPARE(parsed->at(1).fileName, QStringLiteral("f.bin"));
        QCOMPARE(parsed->at(1).contentType, QByteArray("x/y"));
        // A line break and dashes inside the data are data.
        QCOMPARE(parsed->at(1).data, QByteArray("2\r\n--x"));
    }
}

LUMORA_TEST_GUILESS_MAIN(TestRestUpload)
#include "tst_rest_upload.moc"
