// Sticker tokens in message texts draw as their pictures wherever the text is painted: the text
// bubble, the reply's quote and body, the translation strip and the conversation row's line.
// Unknown and unterminated tokens stay as typed; a token never breaks a link.

#include "element_test_support.h"
#include "test_main.h"
#include "theme/kui_theme.h"
#include "ui/views/KIMUIKitChat/KIMUIKitMessageItem/kim_uikit_chat_text_elem.h"
#include "ui/views/KIMUIKitChat/KIMUIKitMessageItem/kim_uikit_element_painter.h"
#include "ui/views/KIMUIKitChat/KIMUIKitMessageItem/kim_uikit_linked_text.h"
#include "ui/views/KIMUIKitChat/KIMUIKitTextField/special_text/kim_uikit_sticker_text.h"
#include "ui/views/KIMUIKitConversation/kim_uikit_line_span.h"

#include <QImage>
#include <QPainter>
#include <QTest>

#include <functional>

namespace {

// One such character stands in the shown text for each picture, whatever the length of the token
// it replaced.
const QChar kPlace = KIMUIKitStickerText::kPlaceholder;

// Pixels in the colour of the "smile" and classic faces (a warm yellow), which no text colour
// and no bubble colour has; the colour emoji 😂 has some as well, so tests compare counts.
int yellowPixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // White fails on blue and black on red. Greys from smoothed text edges fail too, since
            // equal channels cannot be above 200 and below 110 at once, so black text on white
            // counts 0.
            if (c.red() > 200 && c.green() > 160 && c.blue() < 110) ++count;
        }
    return count;
}

// Lays the text out for at most 400 px and paints that same layout into an image of exactly its
// size. The image width is therefore the measured bubble width, which
// bubbleMeasuresThePictureNotTheToken() relies on.
QImage bubbleOf(const QString& text) {
    ChatMessage message = textMessage(QStringLiteral("m1"), text);
    KUITheme theme = KUITheme::defaultTheme();
    KIMUIKitChatConfig config;
    config.urlPreviewType = UrlPreviewType::onlyHyperlink;
    KIMUIKitMessageElementContext context;
    // The context keeps pointers to these locals, so they must live until paint() has returned.
    context.message = &message;
    context.theme = &theme;
    context.chatConfig = &config;
    context.showReactions = false;
    KIMUIKitTextElemRenderer renderer;
    const auto layout = renderer.layout(context, 400);
    QImage image(layout.size, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    renderer.paint(&painter, QRect(QPoint(0, 0), layout.size), layout, context);
    painter.end();
    return image;
}

// A white picture of `size` that `paint` drew on with a font of `pixelSize`.
QImage drawnOn(QSize size, int pixelSize,
               const std::function<void(QPainter&, const QFont&)>& paint) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font;
    font.setPixelSize(pixelSize);
    paint(painter, font);
    painter.end();
    return image;
}

// The canvas has a fixed size, so unlike bubbleOf() its width says nothing about the text; only
// the pixels do.
QImage rowLineOf(const QString& text) {
    return drawnOn(QSize(300, 24), 13, [&](QPainter& painter, const QFont& font) {
        paintLine(painter, QRect(0, 0, 300, 24), {KIMUIKitLineSpan::textSpan(text, {}, true)}, font,
                  Qt::black);
    });
}

// Paints through the shared wrapped-text helper, at 12 px the smallest font of the three places,
// so its sticker is the smallest too.
QImage quoteOf(const QString& text) {
    return drawnOn(QSize(300, 60), 12, [&](QPainter& painter, const QFont& font) {
        KIMUIKitElementStyle::drawWrappedText(&painter, QRect(0, 0, 300, 60), text, font, Qt::black,
                                              1.0, 2);
    });
}

}  // namespace

class TestStickerText : public QObject {
    Q_OBJECT

    std::unique_ptr<ElementTestKit> m_kit;

private Q_SLOTS:
    void init() { m_kit = std::make_unique<ElementTestKit>(); }
    void cleanup() { m_kit.reset(); }

    void knownTokensBecomePictures_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QStringList>("pictures");
        const QString smile = QStringLiteral("assets/custom_face_resource/lumora_faces/smile.png");
        // The emoji takes two UTF-16 units in a QString, so the picture's position here is 2, not
        // 1.
        QTest::newRow("after an emoji")
            << QStringLiteral("😂[smile]") << QStringLiteral("😂") + kPlace << QStringList{smile};
        QTest::newRow("alone") << QStringLiteral("[smile]") << QString(kPlace)
                               << QStringList{smile};
        // Expected positions are 1 and 3 in the shown text, although the second token starts at
        // index 9 of the typed text.
        QTest::newRow("two, between words")
            << QStringLiteral("a[smile]b[laugh]") << QStringLiteral("a") + kPlace + "b" + kPlace
            << QStringList{smile,
                           QStringLiteral("assets/custom_face_resource/lumora_faces/laugh.png")};
        // A name in Chinese characters resolves to a picture in another folder than the faces
        // above.
        QTest::newRow("classic name")
            << QStringLiteral("好[微笑]") << QStringLiteral("好") + kPlace
            << QStringList{QStringLiteral("assets/custom_face_resource/4349/c01.png")};
        QTest::newRow("unknown") << QStringLiteral("[nope]") << QStringLiteral("[nope]")
                                 << QStringList{};
        QTest::newRow("unterminated")
            << QStringLiteral("[smile") << QStringLiteral("[smile") << QStringList{};
        // A token runs from a "[" to the next "]": "[[smile]" is one unknown token.
        QTest::newRow("bracket before")
            << QStringLiteral("[[smile]") << QStringLiteral("[[smile]") << QStringList{};
        QTest::newRow("no token") << QStringLiteral("plain text") << QStringLiteral("plain text")
                                  << QStringList{};
    }
    void knownTokensBecomePictures() {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QFETCH(QStringList, pictures);
        QFont font;
        // 14 x 1.44 = 20.16, which gives the side of 20 checked below.
        font.setPixelSize(14);
        const KIMUIKitStickerText::Shown result = KIMUIKitStickerText::substitute(text, font);
        QCOMPARE(result.text, shown);
        QStringList paths;
        for (const auto& picture : result.pictures) {
            paths << picture.assetPath;
            // Positions index the substituted text, not the typed one; a painter that used typed
            // offsets would draw the second picture too far right.
            QCOMPARE(result.text.at(picture.position), kPlace);
            // Font size x 1.44.
            QCOMPARE(picture.side, 20);
        }
        // Compared after the loop, so both the number of pictures and their order count. For rows
        // without pictures the loop body never runs and this is the check that matters.
        QCOMPARE(paths, pictures);
        // The quick question must agree with the full substitution: true exactly for the rows that
        // list pictures.
        QCOMPARE(KIMUIKitStickerText::hasPictures(text), !pictures.isEmpty());
    }

    void linksKeepTheirPlaceAfterPictures() {
        // Not const, because withStickers() also moves the link ranges. In the typed text the
        // address starts at 12; once the 7 characters of "[smile]" shrink to one placeholder it
        // starts at 6, with its length of 21 unchanged.
        KIMUIKitLinkedText::Runs runs = KIMUIKitLinkedText::runsOf(
            QStringLiteral("[smile] see https://example.com/a [laugh]"), true);
        QFont font;
        font.setPixelSize(14);
        const KIMUIKitStickerText::Shown shown = KIMUIKitLinkedText::withStickers(runs, font);
        QCOMPARE(shown.pictures.size(), 2);
        QCOMPARE(runs.links.size(), 1);
        // Cuts the address out of the shown text with the moved range. With the old start of 12
        // the cut would begin inside the address and run past its end.
        QCOMPARE(shown.text.mid(runs.links.first().start, runs.links.first().length),
                 QStringLiteral("https://example.com/a"));
    }

    void drawnAsPicturesWhereTextIsPainted_data() {
        QTest::addColumn<int>("where");
        QTest::newRow("text bubble") << 0;
        QTest::newRow("conversation row") << 1;
        QTest::newRow("reply quote") << 2;
    }
    void drawnAsPicturesWhereTextIsPainted() {
        QFETCH(int, where);
        // The numbers match the data rows: 0 is the bubble, 1 the conversation row, and anything
        // else the reply quote.
        const auto draw = [where](const QString& text) {
            return where == 0 ? bubbleOf(text) : where == 1 ? rowLineOf(text) : quoteOf(text);
        };
        // The emoji has yellow of its own, so its count is the baseline that is subtracted from
        // the picture with both.
        const int emojiAlone = yellowPixels(draw(QStringLiteral("😂")));
        const int withSticker = yellowPixels(draw(QStringLiteral("😂[smile]")));
        // A picture of 18 to 20 px, most of it yellow.
        QVERIFY2(withSticker - emojiAlone > 120,
                 qPrintable(QStringLiteral("%1 against %2").arg(withSticker).arg(emojiAlone)));
        // An unknown token must leave no yellow at all, which also shows that the text and
        // background of each place add none to the counts.
        QCOMPARE(yellowPixels(draw(QStringLiteral("[nope]"))), 0);
        // Needs no baseline, as there is no emoji in the text. Even at 18 by 18, 324 pixels, the
        // limit of 120 asks for little more than a third.
        QVERIFY(yellowPixels(draw(QStringLiteral("[smile]"))) > 120);
    }

    // Both tokens have seven characters and go through the same layout, so if the known one were
    // measured as typed the two bubbles would be about equally wide. The 10 px margin rules out
    // small differences between letters.
    void bubbleMeasuresThePictureNotTheToken() {
        // "[smile]" is far wider as text than one 20 px picture.
        QVERIFY(bubbleOf(QStringLiteral("[smile]")).width() <
                bubbleOf(QStringLiteral("[nope1]")).width() - 10);
    }
};

LUMORA_TEST_MAIN(TestStickerText)
#include "tst_sticker_text.moc"
