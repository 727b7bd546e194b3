/*
 * Checks the string and file-type helpers of KorvaneUtils and the two functions that turn a media
 * address into a usable URL. normalizeMediaUrl is lenient and returns local paths and foreign
 * schemes unchanged, while remoteMediaUrl returns a URL only for http and https addresses with a
 * host. Tables in the _data slots feed the test of the same name, one run per row. The host
 * rewrite is state that outlives a single call, so the test that sets it has to clear it again.
 */
#include "test_main.h"
#include "test_metatypes.h"
#include "ui/utils/korvane_utils.h"
#include "ui/utils/normalize_media_url.h"

#include <QtTest>

namespace {

// Lets table rows tell "no value" from "empty value": a null pointer gives nullopt, while "" gives
// an optional that holds an empty string.
std::optional<QString> optKorvaneUtils(const char* text) {
    return text ? std::optional<QString>(QString::fromUtf8(text)) : std::nullopt;
}

}  // namespace

class TestKorvaneUtils : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fileType_data() {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("mime");
        QTest::newRow("mp4") << "mp4"
                             << "video/mp4";
        // The case is not folded, so a caller holding a name such as A.MP4 has to lower the
        // extension first to get video/mp4.
        QTest::newRow("upper case is unknown") << "MP4"
                                               << "*/*";
        QTest::newRow("empty") << ""
                               << "*/*";
        // The dot is not stripped either: ".png" is unknown although "png" is listed.
        QTest::newRow("with dot") << ".png"
                                  << "*/*";
        QTest::newRow("png") << "png"
                             << "image/png";
        QTest::newRow("jpg") << "jpg"
                             << "image/jpeg";
        QTest::newRow("jpeg") << "jpeg"
                              << "image/jpeg";
        QTest::newRow("gif") << "gif"
                             << "image/gif";
        QTest::newRow("bmp") << "bmp"
                             << "image/bmp";
        // A caller that recognises images by the image/ prefix will not treat webp or heic files
        // as images.
        QTest::newRow("webp is no image here") << "webp"
                                               << "*/*";
        QTest::newRow("heic") << "heic"
                              << "*/*";
        QTest::newRow("mov") << "mov"
                             << "video/quicktime";
        QTest::newRow("3gp") << "3gp"
                             << "video/3gpp";
        QTest::newRow("avi") << "avi"
                             << "video/x-msvideo";
        QTest::newRow("mpg4") << "mpg4"
                              << "video/mp4";
        QTest::newRow("m4v") << "m4v"
                             << "video/x-m4v";
        // The major type is audio for wmv and rmvb, although both are video formats. Code that
        // picks a player or icon by the part before the slash will treat them as sound.
        QTest::newRow("wmv counts as audio") << "wmv"
                                             << "audio/x-ms-wmv";
        QTest::newRow("rmvb counts as audio") << "rmvb"
                                              << "audio/x-pn-realaudio";
        QTest::newRow("csv is a spreadsheet") << "csv"
                                              << "application/vnd.ms-excel";
        QTest::newRow("docx")
            << "docx"
            << "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
        QTest::newRow("pptx")
            << "pptx"
            << "application/vnd.openxmlformats-officedocument.presentationml.presentation";
        QTest::newRow("xlsx")
            << "xlsx"
            << "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
        QTest::newRow("txt") << "txt"
                             << "text/plain";
        QTest::newRow("xml is plain text") << "xml"
                                           << "text/plain";
        QTest::newRow("html") << "html"
                              << "text/html";
        QTest::newRow("exe") << "exe"
                             << "application/octet-stream";
        // z, tgz and zip map to three different types whose names look alike: x-compress,
        // x-compressed and x-zip-compressed.
        QTest::newRow("z") << "z"
                           << "application/x-compress";
        QTest::newRow("zip") << "zip"
                             << "application/x-zip-compressed";
        QTest::newRow("tgz") << "tgz"
                             << "application/x-compressed";
        QTest::newRow("m4a") << "m4a"
                             << "audio/mp4a-latm";
        // mpga and mp3 do not share a type: one is audio/mpeg, the other audio/x-mpeg. Comparing
        // types for equality would therefore tell them apart.
        QTest::newRow("mpga") << "mpga"
                              << "audio/mpeg";
        QTest::newRow("mp3") << "mp3"
                             << "audio/x-mpeg";
        QTest::newRow("mpc") << "mpc"
                             << "application/vnd.mpohun.certificate";
        QTest::newRow("kml") << "kml"
                             << "application/vnd.google-earth.kml+xml";
    }
    void fileType() {
        QFETCH(QString, extension);
        QFETCH(QString, mime);
        QCOMPARE(KorvaneUtils::getFileType(extension), mime);
    }

    // Only the empty string is turned into "no value". Nothing is trimmed, so a single space
    // passes through unchanged.
    void checkString_data() {
        QTest::addColumn<std::optional<QString>>("input");
        QTest::addColumn<std::optional<QString>>("expected");
        QTest::newRow("empty becomes none") << optKorvaneUtils("") << optKorvaneUtils(nullptr);
        QTest::newRow("one space stays") << optKorvaneUtils(" ") << optKorvaneUtils(" ");
        QTest::newRow("none stays none") << optKorvaneUtils(nullptr) << optKorvaneUtils(nullptr);
        QTest::newRow("text stays") << optKorvaneUtils("abc") << optKorvaneUtils("abc");
    }
    void checkString() {
        QFETCH(std::optional<QString>, input);
        QFETCH(std::optional<QString>, expected);
        QCOMPARE(KorvaneUtils::checkString(input), expected);
    }

    // Two conditions lead to "no value": a space character anywhere, or nothing left but
    // whitespace. "a\tb" meets neither and is kept, while "\n" contains no space but is blank and
    // is dropped.
    void checkStringWithoutSpace_data() {
        QTest::addColumn<std::optional<QString>>("input");
        QTest::addColumn<std::optional<QString>>("expected");
        QTest::newRow("name") << optKorvaneUtils("alice") << optKorvaneUtils("alice");
        QTest::newRow("space inside") << optKorvaneUtils("alice b") << optKorvaneUtils(nullptr);
        QTest::newRow("leading space") << optKorvaneUtils(" alice") << optKorvaneUtils(nullptr);
        QTest::newRow("spaces only") << optKorvaneUtils("   ") << optKorvaneUtils(nullptr);
        QTest::newRow("empty") << optKorvaneUtils("") << optKorvaneUtils(nullptr);
        QTest::newRow("none") << optKorvaneUtils(nullptr) << optKorvaneUtils(nullptr);
        QTest::newRow("tab is no space") << optKorvaneUtils("a\tb") << optKorvaneUtils("a\tb");
        QTest::newRow("only a line break") << optKorvaneUtils("\n") << optKorvaneUtils(nullptr);
    }
    void checkStringWithoutSpace() {
        QFETCH(std::optional<QString>, input);
        QFETCH(std::optional<QString>, expected);
        QCOMPARE(KorvaneUtils::checkStringWithoutSpace(input), expected);
    }

    // A space counts as text here. A default QString arrives as an optional that does hold a
    // value, an empty one, so it exercises a different path from nullopt, and both must give
    // false.
    void isTextNotEmpty() {
        QVERIFY(KorvaneUtils::isTextNotEmpty(QStringLiteral(" ")));
        QVERIFY(!KorvaneUtils::isTextNotEmpty(QString()));
        QVERIFY(!KorvaneUtils::isTextNotEmpty(std::nullopt));
    }

    // Results are compared as plain strings. Web addresses end up as https, while local paths and
    // other schemes must come back exactly as they went in.
    void normalize_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("protocol-relative") << "//cdn.example.com/a.png"
                                           << "https://cdn.example.com/a.png";
        // Text without a scheme or a leading slash is taken as host plus path and gets https in
        // front.
        QTest::newRow("host and path") << "cdn.example.com/a.png"
                                       << "https://cdn.example.com/a.png";
        QTest::newRow("http becomes https") << "http://example.com/a.png?x=1#f"
                                            << "https://example.com/a.png?x=1#f";
        // Scheme and host are lowered, as both are case-insensitive in a URL. The path is not,
        // since servers may distinguish case there.
        QTest::newRow("HTTP in capitals") << "HTTP://Example.com/a.png"
                                          << "https://example.com/a.png";
        QTest::newRow("https stays") << "https://example.com/a.png"
                                     << "https://example.com/a.png";
        QTest::newRow("trimmed") << "  https://example.com/a.png \n"
                                 << "https://example.com/a.png";
        QTest::newRow("other scheme unchanged") << "ftp://files.example.com/a.png"
                                                << "ftp://files.example.com/a.png";
        QTest::newRow("file URL unchanged") << "file:///home/u/a.png"
                                            << "file:///home/u/a.png";
        // The space stays as it is. Encoding it as %20, as the last row does for a web address,
        // would name a different file on disk.
        QTest::newRow("absolute path unchanged") << "/home/u/Pictures/a b.png"
                                                 << "/home/u/Pictures/a b.png";
        // "C:" looks like a URL scheme, so drive paths need to be recognised before the text is
        // handled as a URL. The backslashes must survive too.
        QTest::newRow("drive path unchanged") << "C:\\Users\\u\\a.png"
                                              << "C:\\Users\\u\\a.png";
        QTest::newRow("blank") << "   "
                               << "";
        QTest::newRow("empty") << ""
                               << "";
        // Only the scheme changes. An explicit port is kept even though it was given for http.
        QTest::newRow("port kept") << "http://example.com:8443/m/1"
                                   << "https://example.com:8443/m/1";
        QTest::newRow("space encoded") << "https://example.com/a b.png"
                                       << "https://example.com/a%20b.png";
    }
    void normalize() {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(normalizeMediaUrl(input), expected);
    }

    // The first argument is the host to look for, the second its replacement. The setting stays in
    // force for later calls to normalizeMediaUrl until it is set again.
    void hostRewrite() {
        setMediaHostRewrite(QStringLiteral("accelerate.storage.example"),
                            QStringLiteral("bucket.storage.example"));
        // One call shows three things at once: the host matches regardless of case, http becomes
        // https, and the path is carried over to the new host.
        QCOMPARE(normalizeMediaUrl(QStringLiteral("http://Accelerate.Storage.Example/p/a.png")),
                 QStringLiteral("https://bucket.storage.example/p/a.png"));
        QCOMPARE(normalizeMediaUrl(QStringLiteral("https://other.example/p/a.png")),
                 QStringLiteral("https://other.example/p/a.png"));
        // Two empty strings switch the rewrite off, which the next comparison confirms. Without
        // this, tests that run later in the same process would still see the replaced host.
        setMediaHostRewrite({}, {});
        QCOMPARE(normalizeMediaUrl(QStringLiteral("https://accelerate.storage.example/a.png")),
                 QStringLiteral("https://accelerate.storage.example/a.png"));
    }

    // Addresses from other users must never make the client open local files or odd schemes.
    void remoteOnlyHttp_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");  // "" = no media URL
        QTest::newRow("https") << "https://example.com/a.png"
                               << "https://example.com/a.png";
        QTest::newRow("http upgraded") << "http://example.com/a.png"
                                       << "https://example.com/a.png";
        QTest::newRow("scheme-less host") << "example.com/a.png"
                                          << "https://example.com/a.png";
        // normalizeMediaUrl returns this kind of address unchanged, and the same goes for the path
        // and ftp rows below. Here they must yield no URL at all.
        QTest::newRow("file URL") << "file:///etc/passwd"
                                  << "";
        QTest::newRow("absolute path") << "/home/u/.ssh/id_rsa"
                                       << "";
        // Written with forward slashes, this parses as a URL with the scheme "c", which is neither
        // http nor https.
        QTest::newRow("drive path") << "C:/Windows/a.png"
                                    << "";
        QTest::newRow("ftp") << "ftp://example.com/a.png"
                             << "";
        // There is no "//" after the scheme here or in the data row. A check that looked only for
        // "://" would take such text for a host without a scheme and put https in front of it.
        QTest::newRow("javascript") << "javascript:alert(1)"
                                    << "";
        QTest::newRow("data") << "data:image/png;base64,AAAA"
                              << "";
        QTest::newRow("blank") << "  "
                               << "";
        // The right scheme is not enough: with three slashes the host is empty, and such a URL is
        // refused.
        QTest::newRow("no host") << "https:///a.png"
                                 << "";
    }
    void remoteOnlyHttp() {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        const auto url = remoteMediaUrl(input);
        // A missing URL is compared as an empty string, matching the "" in the table. FullyEncoded
        // gives the percent-encoded form, so the comparison does not depend on how QUrl prettifies
        // text for display.
        QCOMPARE(url ? url->toString(QUrl::FullyEncoded) : QString(), expected);
    }
};

// The .moc include has to come after the class, because the class with Q_OBJECT is defined in this
// source file and not in a header.
LUMORA_TEST_GUILESS_MAIN(TestKorvaneUtils)
#include "tst_korvane_utils.moc"
