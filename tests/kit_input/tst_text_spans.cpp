// How message texts are cut into plain runs, sticker pictures and links.

#include "test_main.h"
#include "ui/views/KIMUIKitChat/KIMUIKitTextField/special_text/default_special_text_span_builder.h"
#include "ui/views/KIMUIKitChat/KIMUIKitTextField/special_text/kim_uikit_sticker_table.h"

#include <QTest>

namespace {

QString kinds(const QList<SpecialTextSpan>& spans) {
    QString out;
    for (const auto& s : spans) {
        out += s.kind == SpecialTextSpan::Kind::image  ? QStringLiteral("I")
               : s.kind == SpecialTextSpan::Kind::link ? QStringLiteral("L")
                                                       : QStringLiteral("P");
    }
    return out;
}

}  // namespace

class TestSpecialText : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void spans_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("classic");
        QTest::addColumn<bool>("links");
        QTest::addColumn<QString>("kinds");
        // The marker stands on both sides of a link's address.
        const QString m = QStringLiteral("!@TURL#*&$");
        QTest::newRow("known token") << "hi[smile]!" << false << true << "PIP";
        // An unknown token stays text but still forms a run of its own: "a", "[nope]", "b".
        QTest::newRow("unknown token") << "a[nope]b" << false << true << "PPP";
        QTest::newRow("classic by file, off") << "[c01]" << false << true << "P";
        QTest::newRow("classic by file, on") << "[c01]" << true << true << "I";
        QTest::newRow("classic by chinese name") << "[微笑]" << true << true << "I";
        // The second "[" doesn't start a token here, so even the known name after it stays within
        // one plain run.
        QTest::newRow("token after [ and letter") << "[a[smile]" << false << true << "P";
        QTest::newRow("lone bracket") << "a[" << false << true << "PP";
        // The brackets inside the address don't split it: the whole text, markers included, is one
        // link span.
        QTest::newRow("link") << m + "http://x.cn/[a]" + m << true << true << "L";
        QTest::newRow("link, links off") << m + "http://x.cn" + m << true << false << "P";
        QTest::newRow("single marker") << "a" + m + "b" << true << true << "PP";
    }
    void spans() {
        QFETCH(QString, text);
        QFETCH(bool, classic);
        QFETCH(bool, links);
        QFETCH(QString, kinds);
        const DefaultSpecialTextSpanBuilder builder(classic, links);
        const auto spans = builder.build(text, 14);
        // The "::" is needed because the fetched column named kinds hides the function of that
        // name.
        QCOMPARE(::kinds(spans), kinds);
        // Whatever the cutting, the spans' actualText must add up to the input, so no character is
        // lost or doubled.
        QString joined;
        for (const auto& s : spans) joined += s.actualText;
        QCOMPARE(joined, text);
    }

    void pictureSizeFollowsTheFont() {
        const DefaultSpecialTextSpanBuilder builder(false, true);
        // The side is 1.44 times the font size, 20.16 for 14; without a font size it is 16.
        QCOMPARE(builder.build(QStringLiteral("[smile]"), 14).first().size, 14 * 1.44);
        QCOMPARE(builder.build(QStringLiteral("[smile]")).first().size, 16.0);
    }

    void linkShowsTheUrlAlone() {
        const QString m = QStringLiteral("!@TURL#*&$");
        const auto spans = DefaultSpecialTextSpanBuilder(true, true).build(m + "http://a.b" + m);
        QCOMPARE(spans.first().shownText, QStringLiteral("http://a.b"));
        QCOMPARE(spans.first().color, QColor(0x01, 0x5f, 0xff));
    }

    void customSetsAreKnown() {
        CustomEmojiFaceData set;
        set.name = QStringLiteral("4350");
        set.list = {QStringLiteral("cat@2x.png")};
        QVERIFY(KIMUIKitStickerTable::isKnownToken(QStringLiteral("[cat@2x]"), {set}));
        const auto spans = DefaultSpecialTextSpanBuilder(false, true, {set}).build("[cat@2x]");
        QCOMPARE(spans.first().kind, SpecialTextSpan::Kind::image);
        QCOMPARE(spans.first().picturePath,
                 QStringLiteral("assets/custom_face_resource/4350/cat@2x.png"));
    }
};

LUMORA_TEST_GUILESS_MAIN(TestSpecialText)
#include "tst_text_spans.moc"
