/*
 * Checks the path of a link from chat text to preview: finding and marking addresses, showing them
 * as links, opening them, fetching the page behind them and drawing the card. Opening goes through
 * a replaceable opener, which the fixture swaps for one that records the URLs, so no browser
 * starts. Page parsing is tested twice, directly on byte arrays and through fetches from a local
 * HTTP server. Tests that depend on timeouts create a manual clock before the work they time and
 * then advance it by hand.
 */
#include "data_services/service_locator.h"
#include "fake_http_server.h"
#include "manual_clock.h"
#include "test_await.h"
#include "test_main.h"
#include "ui/widgets/link_preview/common/html_preview_fetcher.h"
#include "ui/widgets/link_preview/common/link_utils.h"
#include "ui/widgets/link_preview/widgets/link_preview.h"
#include "ui/widgets/link_preview/widgets/link_text.h"

#include <QLabel>
#include <QTest>
#include <qcoro/qcorotask.h>

// Lets the preview be a column type in previewCard_data(). The macro has to stand outside any
// namespace, which is why it comes before the anonymous one.
Q_DECLARE_METATYPE(LocalCustomDataModel)

namespace {

// A reference and not a copy: binding it reads nothing at start-up, so the order in which static
// objects are initialised does not matter.
const QString& M = LinkUtils::kUrlMarker;

// A PNG's first bytes, NULs included: the whole array but its terminating NUL is the body.
constexpr char kPngStartLinkUtils[] = "\x89PNG\r\n\x1a\n\0\0\0binary";

FakeHttpServer::PathReply page(const QByteArray& html, int status = 200) {
    FakeHttpServer::PathReply reply;
    reply.status = status;
    reply.contentType = "text/html; charset=utf-8";
    reply.body = html;
    return reply;
}

// The arguments are optional so that a row can tell an absent field (nullopt) from one that is
// present but empty.
LocalCustomDataModel preview(std::optional<QString> url, std::optional<QString> title,
                             std::optional<QString> description, std::optional<QString> image) {
    LocalCustomDataModel model;
    model.url = std::move(url);
    model.title = std::move(title);
    model.description = std::move(description);
    model.image = std::move(image);
    return model;
}

// Gives null when the window shows no such label, and the tests use that to tell a refusal from a
// silent result.
QLabel* snackBar(QWidget& window) {
    return window.findChild<QLabel*>(QStringLiteral("kuiSnackBar"));
}

}  // namespace

// One object serves all the tests, so what the opener recorded and how it answers must be set anew
// before each of them.
class LinkUtilsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        setupServiceLocator();
        m_opened.clear();
        // The opener reads m_openerAnswer when it is called, not when it is installed, so a test
        // can still change the answer after init().
        LinkUtils::setUrlOpener([this](const QUrl& url) {
            m_opened.append(url);
            return m_openerAnswer;
        });
        m_openerAnswer = true;
    }
    void cleanup() {
        // The installed opener holds a pointer to this object, so it is taken out again after each
        // test.
        LinkUtils::setUrlOpener({});
        resetServiceLocator();
    }

    void addressesInText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("matches");
        QTest::newRow("www, full stop after")
            << "看看这个 www.example.com." << QStringList{"www.example.com"};
        // The prefix is enough without a dot behind it, so this counts as an address as well.
        QTest::newRow("www followed by a letter")
            << "wwwaexample.com/x" << QStringList{"wwwaexample.com/x"};
        QTest::newRow("two addresses") << "http://a.com/x?y=1, and https://b.org/p;"
                                       << QStringList{"http://a.com/x?y=1", "https://b.org/p"};
        QTest::newRow("upper-case scheme") << "HTTP://A.COM/Q" << QStringList{"HTTP://A.COM/Q"};
        // An address needs no space before it, and it ends at the first Chinese character, which
        // here leaves just the slash of the path.
        QTest::newRow("stops at CJK") << "中文https://a.cn/路径" << QStringList{"https://a.cn/"};
        QTest::newRow("ftp and file prefixes")
            << "ftp.x.org file:///etc/passwd" << QStringList{"ftp.x.org", "file:///etc/passwd"};
        QTest::newRow("wap, exclamation after") << "wap.x.cn!" << QStringList{"wap.x.cn"};
        // An e-mail address is not taken for a web address, although it contains a domain.
        QTest::newRow("none") << "没有链接 me@a.com" << QStringList{};
        QTest::newRow("question mark at the end") << "www.a.com/?" << QStringList{"www.a.com/"};
    }
    void addressesInText() {
        QFETCH(QString, text);
        QFETCH(QStringList, matches);
        QCOMPARE(LinkUtils::getURLMatches(text), matches);
    }

    // Each address gets a marker on both sides and the text between is untouched. LinkText later
    // splits the text at these pairs.
    void markersSurroundEveryAddress() {
        QCOMPARE(LinkUtils::markUrls(QStringLiteral("a www.b.com c https://d.e f")),
                 "a " + M + "www.b.com" + M + " c " + M + "https://d.e" + M + " f");
        QCOMPARE(LinkUtils::markUrls(QStringLiteral("plain")), QStringLiteral("plain"));
        QCOMPARE(M.size(), 10);
    }

    void onlyWebAddressesOpen_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("opened");  // "" = refused
        QTest::newRow("no scheme") << "www.a.com"
                                   << "http://www.a.com";
        QTest::newRow("no scheme with port") << "www.a.com:8080/x"
                                             << "http://www.a.com:8080/x";
        QTest::newRow("https") << "https://a.com/x?q=1"
                               << "https://a.com/x?q=1";
        // QUrl lower-cases the scheme and the host, so the expected address is in lower case.
        QTest::newRow("upper-case http") << "HTTP://A.COM"
                                         << "http://a.com";
        QTest::newRow("ftp prefix without scheme") << "ftp.a.org"
                                                   << "http://ftp.a.org";
        QTest::newRow("file") << "file:///etc/passwd"
                              << "";
        QTest::newRow("FILE") << "FILE:///etc/passwd"
                              << "";
        QTest::newRow("javascript") << "javascript:alert(1)"
                                    << "";
        QTest::newRow("ftp scheme") << "ftp://a.com/x"
                                    << "";
        QTest::newRow("mailto") << "mailto:a@b.c"
                                << "";
        QTest::newRow("custom scheme") << "lumora://open"
                                       << "";
        // The right scheme is not enough; without a host there is nothing to open.
        QTest::newRow("no host") << "http://"
                                 << "";
        QTest::newRow("empty") << ""
                               << "";
    }
    void onlyWebAddressesOpen() {
        QFETCH(QString, text);
        QFETCH(QString, opened);
        QWidget window;
        window.resize(600, 400);
        window.show();
        // The return value says whether the address was passed to the opener. A refused one must
        // leave the recorded list empty and show the message in the window instead.
        const bool handed = LinkUtils::launchURL(&window, text);
        QCOMPARE(handed, !opened.isEmpty());
        if (opened.isEmpty()) {
            QVERIFY(m_opened.isEmpty());
            QVERIFY(snackBar(window));
            QCOMPARE(snackBar(window)->text(), QStringLiteral("无法打开URL"));
        } else {
            QCOMPARE(m_opened, QList<QUrl>{QUrl(opened)});
            QVERIFY(!snackBar(window));
        }
    }

    // The snack bar is for addresses that are refused. Here the address was handed over and the
    // opener itself reported failure, which stays silent.
    void aBrowserThatCannotOpenShowsNothing() {
        m_openerAnswer = false;
        QWidget window;
        window.show();
        LinkUtils::launchURL(&window, QStringLiteral("https://a.com"));
        QCOMPARE(m_opened.size(), 1);
        QVERIFY(!snackBar(window));
    }

    void theSnackBarGoesAway() {
        // The clock has to exist before launchURL() starts the bar's timer, otherwise advancing it
        // would have no effect on the bar.
        ManualClock clock;
        QWidget window;
        window.resize(600, 400);
        window.show();
        LinkUtils::launchURL(&window, QStringLiteral("file:///x"));
        QVERIFY(snackBar(window));
        clock.advance(4000);
        // Waits with the event loop running, as the label may be removed a little after its time
        // is up.
        QTRY_VERIFY(!snackBar(window));
    }

    void linkColour() { QCOMPARE(LinkUtils::hexToColor(), QColor::fromRgba(0xFF015FFF)); }

    void linkTextShowsAddressesAsLinks() {
        QWidget window;
        auto* shown = new LinkText(QStringLiteral("打开 www.a.com 或 file:///etc/passwd 看"),
                                   std::nullopt, std::nullopt, true, {}, &window);
        // The window owns the widget; the reference just makes the lines below shorter.
        LinkText& text = *shown;
        QCOMPARE(text.displayText(),
                 "打开 " + M + "www.a.com" + M + " 或 " + M + "file:///etc/passwd" + M + " 看");
        const QList<LinkText::Span> spans = text.currentSpans();
        // Text and links alternate, so the two addresses have the indexes 1 and 3 and plain text
        // has 0, 2 and 4.
        QCOMPARE(spans.size(), 5);
        QCOMPARE(spans.at(1), (LinkText::Span{"www.a.com", true}));
        QCOMPARE(spans.at(3), (LinkText::Span{"file:///etc/passwd", true}));
        QCOMPARE(text.label()->font().pixelSize(), 16);
        QVERIFY(text.label()->wordWrap());
        QVERIFY(text.label()->text().contains(QLatin1String("#015fff")));

        window.show();
        // The link target inside the label is the index of the span, not the address. Emitting the
        // signal directly has the effect of a click without having to find the link's position.
        Q_EMIT text.label()->linkActivated(QStringLiteral("1"));
        QCOMPARE(m_opened, QList<QUrl>{QUrl("http://www.a.com")});
        Q_EMIT text.label()->linkActivated(QStringLiteral("3"));
        QCOMPARE(m_opened.size(), 1);  // the file address is refused
        QVERIFY(snackBar(window));
        // Plain runs open nothing.
        text.activateLink(0);
        QCOMPARE(m_opened.size(), 1);
    }

    void linkTextKeepsHtmlAsText() {
        LinkText text(QStringLiteral("<b>bold</b> www.a.com/<i>"));
        QVERIFY(text.label()->text().contains(QLatin1String("&lt;b&gt;bold&lt;/b&gt;")));
        QCOMPARE(text.currentSpans().at(1).text, QStringLiteral("www.a.com/"));
    }

    // A single marker has no partner and stays in the text as it is. A pair is removed and its
    // content becomes a link, without empty spans before or after it.
    void spansOfUnpairedMarkers() {
        QCOMPARE(LinkText::spans("a" + M + "b"), (QList<LinkText::Span>{{"a" + M + "b", false}}));
        QCOMPARE(LinkText::spans(M + "x" + M), (QList<LinkText::Span>{{"x", true}}));
    }

    // The rows cover which parts a card shows for which fields. An empty string counts like an
    // absent field, as the first row shows with an empty description and no title.
    void previewCard_data() {
        QTest::addColumn<LocalCustomDataModel>("data");
        QTest::addColumn<bool>("empty");
        QTest::addColumn<QString>("title");        // "" = no title line
        QTest::addColumn<QString>("description");  // "" = no description
        QTest::addColumn<bool>("image");
        QTest::newRow("nothing") << preview("https://a.com", std::nullopt, "", std::nullopt) << true
                                 << ""
                                 << "" << false;
        // With a title and no description, the title also fills the description line.
        QTest::newRow("title only: shown twice")
            << preview("https://a.com", "标题", std::nullopt, std::nullopt) << false << "标题"
            << "标题" << false;
        QTest::newRow("all three")
            << preview("https://a.com", "标题", "描述", "https://127.0.0.1:1/p.png") << false
            << "标题"
            << "描述" << true;
        QTest::newRow("description only")
            << preview("https://a.com", "", "描述", std::nullopt) << false << ""
            << "描述" << false;
        QTest::newRow("picture only")
            << preview("https://a.com", std::nullopt, std::nullopt, "https://127.0.0.1:1/p.png")
            << false << ""
            << "" << true;
    }
    void previewCard() {
        QFETCH(LocalCustomDataModel, data);
        QFETCH(bool, empty);
        QFETCH(QString, title);
        QFETCH(QString, description);
        QFETCH(bool, image);
        // The card is neither shown nor given a parent, so its parts must exist right after
        // construction, whether or not a picture has been loaded.
        LinkPreviewWidget card(data);
        card.resize(300, 80);
        QCOMPARE(card.isEmptyCard(), empty);
        // A label that has nothing to show is not created at all, so null is expected where the
        // column is empty.
        QCOMPARE(card.titleLabel() != nullptr, !title.isEmpty());
        if (card.titleLabel()) {
            QCOMPARE(card.titleLabel()->text(), title);
            QCOMPARE(card.titleLabel()->font().pixelSize(), 14);
            QCOMPARE(card.titleLabel()->palette().color(QPalette::WindowText), QColor(0xFF444444));
        }
        QCOMPARE(card.descriptionLabel() != nullptr, !description.isEmpty());
        if (card.descriptionLabel()) {
            QCOMPARE(card.descriptionLabel()->text(), description);
            QCOMPARE(card.descriptionLabel()->font().pixelSize(), 12);
            QCOMPARE(card.descriptionLabel()->palette().color(QPalette::WindowText),
                     QColor(0xFF999999));
        }
        QCOMPARE(card.imageLabel() != nullptr, image);
        if (image) QCOMPARE(card.imageLabel()->size(), QSize(40, 40));
    }

    void aTapOnTheCardOpensItsAddress_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("opened");
        QTest::newRow("no scheme") << "www.a.com"
                                   << "http://www.a.com";
        QTest::newRow("https") << "https://a.com/p"
                               << "https://a.com/p";
        QTest::newRow("file is refused") << "file:///etc/passwd"
                                         << "";
        QTest::newRow("javascript is refused") << "javascript:alert(1)"
                                               << "";
    }
    void aTapOnTheCardOpensItsAddress() {
        QFETCH(QString, url);
        QFETCH(QString, opened);
        QWidget window;
        window.resize(400, 300);
        auto* card = new LinkPreviewWidget(preview(url, "标题", "描述", std::nullopt), &window);
        card->setGeometry(10, 10, 300, 60);
        window.show();
        // The point is the middle of the 300 by 60 card, given in the card's own coordinates.
        QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(150, 30));
        if (opened.isEmpty()) {
            QVERIFY(m_opened.isEmpty());
            QCOMPARE(snackBar(window)->text(), QStringLiteral("无法打开URL"));
        } else {
            QCOMPARE(m_opened, QList<QUrl>{QUrl(opened)});
        }
    }

    void parsesTitleDescriptionAndPicture_data() {
        QTest::addColumn<QByteArray>("html");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("image");
        // The Open Graph title wins over the title tag, line breaks and outer spaces in the
        // description collapse to single inner spaces, and the picture's path is resolved from the
        // root of the page's host.
        QTest::newRow("open graph")
            << QByteArray(
                   "<html><head><title>Tag</title>"
                   "<meta property=\"og:title\" content=\"OG 标题\">"
                   "<meta property=\"og:description\" content=\" 一段\n描述 \">"
                   "<meta property=\"og:image\" content=\"/img/p.png\"></head></html>")
            << "OG 标题"
            << "一段 描述"
            << "http://example.com/img/p.png";
        // Attribute values such as "Description" are matched without regard to case.
        QTest::newRow("title tag and meta description")
            << QByteArray("<title> Plain  title </title><meta name=\"Description\" content=\"d\">")
            << "Plain title"
            << "d"
            << "";
        QTest::newRow("twitter tags")
            << QByteArray(
                   "<meta name=\"twitter:title\" content=\"T\">"
                   "<meta name=\"twitter:image\" content=\"https://cdn.x/p.jpg\">")
            << "T"
            << ""
            << "https://cdn.x/p.jpg";
        // The picture's address comes from a foreign page, so a scheme other than the web ones
        // gives no picture, while the title is kept.
        QTest::newRow("picture of another scheme is dropped")
            << QByteArray("<title>T</title><meta property=\"og:image\" content=\"file:///etc/x\">")
            << "T"
            << ""
            << "";
        QTest::newRow("script is not run")
            << QByteArray("<script>document.title='changed'</script><title>Kept</title>") << "Kept"
            << ""
            << "";
        // The size is passed explicitly because the data contains NUL bytes, at which a plain C
        // string would end. The subtraction leaves out the terminating one.
        QTest::newRow("not HTML") << QByteArray(kPngStartLinkUtils, sizeof kPngStartLinkUtils - 1)
                                  << ""
                                  << ""
                                  << "";
        QTest::newRow("empty") << QByteArray() << ""
                               << ""
                               << "";
        // 100,000 nested elements follow the title. The parse has to get through them without
        // running out of stack or time.
        QTest::newRow("deep nesting after the head")
            << "<title>Deep</title>" + QByteArray("<div><span>").repeated(50000) << "Deep"
            << ""
            << "";
        QTest::newRow("unquoted odd attributes nesting")
            << "<meta name=description content=d>" + QByteArray("<div a=<>").repeated(50000) << ""
            << "d"
            << "";
        // The title in the comment does not count, the tags inside the quoted value are plain
        // text, and a "<" in a title does not start a tag.
        QTest::newRow("comments, quotes and title text")
            << QByteArray(
                   "<!-- <title>No</title> --><meta name=\"description\" "
                   "content=\"<div>x</div>\"><title>Yes &amp; a<b</title>")
            << "Yes & a<b"
            << "<div>x</div>"
            << "";
        QTest::newRow("script text is skipped")
            << QByteArray("<script>if (a<b) document.write('<div>')</script><title>T</title>")
            << "T"
            << ""
            << "";
        QTest::newRow("the body is not read")
            << QByteArray(
                   "<head><title>T</title></head><body>"
                   "<meta property=\"og:title\" content=\"Body\">")
            << "T"
            << ""
            << "";
        QTest::newRow("a quote inside an unquoted value")
            << QByteArray("<meta name=description content=a\"b><title>T</title>") << "T"
            << "a\"b"
            << "";
        QTest::newRow("quoted values hold > and the other quote")
            << QByteArray("<meta name=\"description\" content='x>\"y'><title>T</title>") << "T"
            << "x>\"y"
            << "";
        QTest::newRow("a quote starts a value only after =")
            << QByteArray("<meta \"a name=description content=d><title>T</title>") << "T"
            << "d"
            << "";
        // "<!-->" and "<!--->" are complete comments in HTML. A scan that looked for a later "-->"
        // would swallow the title or the description.
        QTest::newRow("abrupt comments")
            << QByteArray("<!--><title>T</title><!---><meta name=description content=d><!---->")
            << "T"
            << "d"
            << "";
        QTest::newRow("a comment ends at --!>")
            << QByteArray("<!-- <!-- x --!><title>T</title>") << "T"
            << ""
            << "";
        QTest::newRow("doctype, bogus comments, empty end tag")
            << QByteArray("<!DOCTYPE html \"x\"><?xml a=\"<div>\"?></ x></><title>T</title>") << "T"
            << ""
            << "";
        // "</titlex>" merely begins like the end tag and so belongs to the title. The real end tag
        // may differ in case and have a space before the bracket.
        QTest::newRow("a title ends only at its whole end tag")
            << QByteArray("<TITLE>a</titlex>b</TiTlE >") << "a</titlex>b"
            << ""
            << "";
        QTest::newRow("a style's text is skipped")
            << QByteArray("<style>a<b{}</styles></style><meta name=description content=d>") << ""
            << "d"
            << "";
        // The search for the body does not look at context, so even "<BODY>" inside a script ends
        // the reading. What came before it is kept and the later title is not seen.
        QTest::newRow("reading stops at the first <body")
            << QByteArray(
                   "<meta name=description content=d><script>x='<BODY>'</script>"
                   "<meta property=og:title content=Late>")
            << ""
            << "d"
            << "";
    }
    void parsesTitleDescriptionAndPicture() {
        QFETCH(QByteArray, html);
        QFETCH(QString, title);
        QFETCH(QString, description);
        QFETCH(QString, image);
        // The page address lies in a subdirectory, which makes a wrongly resolved picture path
        // visible.
        const PagePreview preview =
            HtmlPreviewFetcher::parse(html, QUrl("http://example.com/a/page.html"));
        QCOMPARE(preview.title, title);
        QCOMPARE(preview.description, description);
        QCOMPARE(preview.image, image);
    }

    // Shapes that HTML reads differently from a naive scan, before a head and 100,000 "<div>"s
    // (500 KB, under the page limit): the parser gets the head alone. Unbounded, one parse took
    // 20 s and more; bench_link_preview measures it.
    void theParserGetsTheHeadOnly_data() {
        QTest::addColumn<QByteArray>("start");
        QTest::newRow("quote in an unquoted value") << QByteArray("<meta a=b\"c>");
        QTest::newRow("abrupt comment") << QByteArray("<!-->");
        QTest::newRow("abrupt comment with a dash") << QByteArray("<!--->");
        QTest::newRow("both") << QByteArray("<!--><meta a=b\"c><!--->");
        // The attributes alone take about 20,000 characters, yet the result must stay under 1000,
        // so attributes that carry nothing useful have to be dropped.
        QTest::newRow("10,000 attributes") << "<meta" + QByteArray(" a").repeated(10000) + ">";
    }
    void theParserGetsTheHeadOnly() {
        QFETCH(QByteArray, start);
        const QByteArray head =
            "<title>Title</title><meta property=\"og:description\" content=\"Description\">"
            "<meta property=\"og:image\" content=\"/p.png\">";
        const QByteArray html = start + head + QByteArray("<div>").repeated(100000);
        // The 100,000 tags make 500,000 bytes. Staying under the page limit matters, as otherwise
        // cutting the page could hide that the head was not separated.
        QVERIFY(html.size() < HtmlPreviewFetcher::kMaxPageBytes);

        const QString toParser = HtmlPreviewFetcher::headTags(QString::fromUtf8(html));
        QVERIFY2(toParser.size() < 1000, qPrintable(toParser.left(200)));
        QVERIFY(!toParser.contains(QLatin1String("div")));

        const PagePreview preview =
            HtmlPreviewFetcher::parse(html, QUrl("http://example.com/a/page.html"));
        QCOMPARE(preview, (PagePreview{"Title", "Description", "http://example.com/p.png"}));
    }

    // These pages have no body tag to stop at, so it is the limit on the characters read that has
    // to end the work.
    void theParserGetsABoundedPart_data() {
        QTest::addColumn<QString>("page");
        QTest::newRow("one long comment") << "<!--" + QString(500000, u'x');
        QTest::newRow("one long title") << "<title>" + QString(500000, u'<');
        QTest::newRow("many meta tags") << QStringLiteral("<meta a=\"<\">").repeated(50000);
    }
    void theParserGetsABoundedPart() {
        QFETCH(QString, page);
        // A "<" turns into the four characters of "&lt;", so the output can be at most four times
        // the input limit; the extra 100 leave room for the tags around it.
        const QString toParser = HtmlPreviewFetcher::headTags(page);
        // Each "<" read comes out as "&lt;" at most.
        QVERIFY(toParser.size() <= 4 * HtmlPreviewFetcher::kMaxHeadChars + 100);
    }

    void charsetFromTheContentType() {
        // The byte E9 is "é" in ISO-8859-1 but not valid on its own in UTF-8, so the title comes
        // out right just when the charset in the header is used.
        const QByteArray latin1 = QByteArray("<title>Caf\xe9</title>");
        QCOMPARE(
            HtmlPreviewFetcher::parse(latin1, QUrl("http://a.b/"), "text/html; charset=ISO-8859-1")
                .title,
            QStringLiteral("Café"));
    }

    void fetchesAPage() {
        FakeHttpServer server;
        QVERIFY(server.listen());
        server.setReply("/p", page("<title>Hello</title><meta name=description content=World>"));
        const PagePreview result = await(HtmlPreviewFetcher::fetch(server.url("/p")));
        QCOMPARE(result, (PagePreview{"Hello", "World", ""}));
    }

    // The error page has a title of its own, so an empty result shows that the status is looked at
    // before the body.
    void aFailedPageGivesAnEmptyPreview_data() {
        QTest::addColumn<int>("status");
        QTest::newRow("404") << 404;
        QTest::newRow("500") << 500;
        QTest::newRow("301 to file") << 301;
    }
    void aFailedPageGivesAnEmptyPreview() {
        QFETCH(int, status);
        FakeHttpServer server;
        QVERIFY(server.listen());
        FakeHttpServer::PathReply reply = page("<title>Error page</title>", status);
        // The redirect leads from a web address to a local file and must not be followed there.
        if (status == 301)
            reply.headers.append({QByteArray("Location"), QByteArray("file:///etc/hostname")});
        server.setReply("/p", reply);
        const PagePreview result = await(HtmlPreviewFetcher::fetch(server.url("/p")));
        QCOMPARE(result, PagePreview{});
    }

    void onlyWebPagesAreFetched_data() {
        QTest::addColumn<QUrl>("url");
        QTest::newRow("file") << QUrl("file:///etc/hostname");
        QTest::newRow("qrc") << QUrl("qrc:/images/default_c2c_head.svg");
        QTest::newRow("javascript") << QUrl("javascript:alert(1)");
        QTest::newRow("ftp") << QUrl("ftp://127.0.0.1/");
    }
    void onlyWebPagesAreFetched() {
        QFETCH(QUrl, url);
        // The result must be empty for each of these schemes, though some of them name files that
        // could exist.
        QCOMPARE(await(HtmlPreviewFetcher::fetch(url)), PagePreview{});
    }

    void onlyTheFirst512KiBAreRead() {
        FakeHttpServer server;
        QVERIFY(server.listen());
        // Endless: the fetch only ends because it stops reading.
        FakeHttpServer::PathReply endless = page("<html><head><title>Big</title></head><body>");
        endless.endless = true;
        server.setReply("/endless", endless);
        const PagePreview big = await(HtmlPreviewFetcher::fetch(server.url("/endless")));
        QCOMPARE(big.title, QStringLiteral("Big"));

        // A title beyond the limit is never seen.
        const QByteArray filler =
            "<!--" + QByteArray(HtmlPreviewFetcher::kMaxPageBytes, 'x') + "-->";
        server.setReply("/late", page("<html><head>" + filler + "<title>Late</title></head>"));
        const PagePreview late = await(HtmlPreviewFetcher::fetch(server.url("/late")));
        QCOMPARE(late.title, QString());
    }

    void aSilentServerTimesOut() {
        ManualClock clock;
        FakeHttpServer server;
        QVERIFY(server.listen());
        FakeHttpServer::PathReply held = page("<title>Too late</title>");
        held.hold = true;
        server.setReply("/slow", held);
        bool done = false;
        // Starts with a title that no page here sends, so an empty result at the end must have
        // been delivered and is not just the initial value.
        PagePreview result{"unset", "", ""};
        // Connected and not awaited, because the test has to go on and move the clock while the
        // fetch is still pending.
        QCoro::connect(HtmlPreviewFetcher::fetch(server.url("/slow")), this,
                       [&done, &result](const PagePreview& preview) {
                           done = true;
                           result = preview;
                       });
        // Time is moved once the request has arrived, so it is the wait for the answer that runs
        // out.
        QTRY_COMPARE(server.hits("/slow"), 1);
        clock.advance(HtmlPreviewFetcher::kTimeoutMs - 1);
        // A short real wait lets a timeout that fired one millisecond early reach the callback, so
        // that the next check would catch it.
        QTest::qWait(20);
        QVERIFY(!done);
        clock.advance(1);
        QTRY_VERIFY(done);
        QCOMPARE(result, PagePreview{});
    }

    void previewsKeepTheAddressAsGiven() {
        FakeHttpServer server;
        QVERIFY(server.listen());
        server.setReply("/one", page("<title>One</title>"));
        server.setReply("/two", page("<meta property=og:description content=Two>"));
        // Built as host and port without a scheme, the way a user may type it. The fetch has to
        // add the scheme, but the stored address must stay as typed.
        const QString schemeLess = QStringLiteral("127.0.0.1:%1/one").arg(server.url("/").port());
        const QString full = server.url("/two").toString();
        const QList<LocalCustomDataModel> previews =
            await(LinkUtils::getURLPreview({schemeLess, full}));
        QCOMPARE(previews.size(), 2);
        // Parts that the page lacks come back as empty strings, not as unset fields. The results
        // keep the order of the addresses passed in.
        QCOMPARE(previews.at(0), preview(schemeLess, "One", "", ""));
        QCOMPARE(previews.at(1), preview(full, "", "Two", ""));
        QCOMPARE(server.hits("/one"), 1);
    }

private:
    QList<QUrl> m_opened;
    // What the recording opener returns to launchURL(): true stands for a browser that accepted
    // the address.
    bool m_openerAnswer = true;
};

LUMORA_TEST_MAIN(LinkUtilsTest)
#include "tst_link_utils.moc"
