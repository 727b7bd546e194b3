/*
 * Checks how text is measured and how a name too wide for its space is shortened, keeping the
 * extension where possible. TextSize splits text into graphemes and measures it,
 * CustomText::countTextSize() produces the shortened form, and the view shows that result.
 * Expected widths come from advance(), which uses the same font that is handed to the code under
 * test, so the checks do not depend on which fonts are installed.
 */
#include "data_services/service_locator.h"
#include "test_main.h"
#include "ui/widgets/custom_text.h"
#include "ui/widgets/text_size.h"

#include <QFontMetricsF>
#include <QTest>

namespace {

QFont testFont() {
    QFont font;
    font.setFamilies({QStringLiteral("Microsoft YaHei"), QStringLiteral("Noto Sans CJK SC")});
    // A size in pixels, unlike one in points, does not change with the screen's DPI.
    font.setPixelSize(14);
    return font;
}

qreal advance(const QString& text) {
    return QFontMetricsF(testFont()).horizontalAdvance(text);
}

QString alphabet() {
    return QStringLiteral("abcdefghijklmnopqrstuvwxyz");
}

// Four emoji joined by three zero-width joiners: 11 UTF-16 units that count as one grapheme.
const QString kFamily = QStringLiteral("👨‍👩‍👧‍👦");

}  // namespace

class CustomTextTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { setupServiceLocator(); }
    void cleanup() { resetServiceLocator(); }

    void graphemesKeepClustersWhole() {
        // The flag is a pair of regional indicators and the last item a letter with a combining
        // accent; each must come out as one piece, giving four in total.
        QCOMPARE(TextSize::graphemes(kFamily + QStringLiteral("a🇨🇳e\u0301")),
                 (QStringList{kFamily, "a", "🇨🇳", "e\u0301"}));
        QVERIFY(TextSize::graphemes(QString()).isEmpty());
    }

    void boundingTextSize() {
        // Empty text has no height either, not that of one blank line.
        QCOMPARE(TextSize::boundingTextSize(QString(), testFont()), QSizeF(0, 0));
        const QSizeF one = TextSize::boundingTextSize(QStringLiteral("abc"), testFont());
        QCOMPARE(one.width(), advance(QStringLiteral("abc")));
        QVERIFY(one.height() > 0);
        const QSizeF two = TextSize::boundingTextSize(QStringLiteral("abc\nabcdef"), testFont());
        // The widest line sets the width.
        QCOMPARE(two.width(), advance(QStringLiteral("abcdef")));
        QVERIFY(two.height() > one.height());
        // At most 29 lines are laid out.
        const QString many = QStringLiteral("x\n").repeated(40);
        // The text above has 41 lines, counting the empty one after the last break; this one has
        // exactly 29. Equal heights show that the rest is ignored.
        const QString limit = QStringLiteral("x\n").repeated(28) + QStringLiteral("x");
        QCOMPARE(TextSize::boundingTextSize(many, testFont()).height(),
                 TextSize::boundingTextSize(limit, testFont()).height());
    }

    // `width` < 0 means that fraction of the text's own width; 9999 just the width of prefix +
    // suffix.
    void shortening_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qreal>("width");
        QTest::addColumn<bool>("changed");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<bool>("fits");

        QTest::newRow("fits") << "report.pdf" << 1000.0 << false << ""
                              << "" << true;
        QTest::newRow("empty") << "" << 10.0 << false << ""
                               << "" << true;
        // Three graphemes before the dot stay with the extension, here "xyz"; the cut falls in
        // front of them.
        QTest::newRow("a to z .pdf") << alphabet() + ".pdf" << -0.5 << true << "abc"
                                     << "...xyz.pdf" << true;
        QTest::newRow("no dot: end cut") << alphabet() + "0123456789" << -0.5 << true << "abc"
                                         << "..." << false;
        // A leading dot does not start an extension, so the name is cut at its end like one
        // without a dot.
        QTest::newRow("dot at the start: end cut")
            << ".hidden_configuration_file_name" << -0.5 << true << ".hid"
            << "..." << false;
        QTest::newRow("CJK name") << "项目计划书最终版本修订稿第三版.docx" << -0.6 << true << "项"
                                  << "...第三版.docx" << true;
        // The three graphemes kept before the dot are one CJK character, a whole family and one
        // emoji; counting UTF-16 units would split the family.
        QTest::newRow("ZWJ family before the dot")
            << kFamily + "旅行照片合集二零二四年夏天" + kFamily + "🎉.png" << -0.6 << true << kFamily
            << "...天" + kFamily + "🎉.png" << true;
        QTest::newRow("ZWJ family everywhere")
            << kFamily.repeated(12) + ".jpg" << -0.5 << true << kFamily
            << "..." + kFamily.repeated(3) + ".jpg" << true;
        QTest::newRow("flags, no dot") << "🇨🇳🇯🇵🇺🇸🇬🇧🇫🇷🇩🇪🇮🇹🇪🇸🇨🇦🇧🇷" << -0.5 << true << "🇨🇳"
                                       << "..." << false;
        QTest::newRow("combining marks")
            << QStringLiteral("e\u0301").repeated(30) + ".txt" << -0.6 << true << "e\u0301"
            << "...e\u0301e\u0301e\u0301.txt" << true;
        // The name has only three characters, so keeping three before the dot would leave nothing
        // to cut. Only the extension stays, and its dot follows the three of the ellipsis.
        QTest::newRow("short CJK name keeps its extension") << "中文名.pdf" << -0.97 << true << "中"
                                                            << "....pdf" << true;
        // With an extension this long the end is cut instead, although there is a dot.
        QTest::newRow("early dot, long extension")
            << "a.this_is_a_very_long_extension_name" << -0.5 << true << "a.th"
            << "..." << true;
        // Width 9999: just wide enough for prefix + suffix.
        QTest::newRow("tail too wide: extension kept, name cut")
            << "abcdefgh.report" << 9999.0 << true << "a"
            << "....report" << true;
        QTest::newRow("cut longer than the text") << "🎉🎉🎉🎉🎉" << 0.0 << true << ""
                                                  << "..." << false;
        // Even when nothing fits, the first character and the ellipsis are shown, and the result
        // may be wider than asked.
        QTest::newRow("nothing fits") << "abcdefgh.pdf" << 5.0 << true << "a"
                                      << "..." << false;
    }
    void shortening() {
        QFETCH(QString, text);
        QFETCH(qreal, width);
        QFETCH(bool, changed);
        QFETCH(QString, prefix);
        QFETCH(QString, suffix);
        QFETCH(bool, fits);
        // For example, -0.5 with a text 200 px wide gives 100.
        if (width < 0) width = -width * advance(text);
        // The half pixel keeps rounding from making the expected result just too wide.
        if (width == 9999.0) width = advance(prefix + suffix) + 0.5;

        const std::optional<QString> shown = CustomText::countTextSize(text, width, testFont());
        QCOMPARE(shown.has_value(), changed);
        // An empty optional means the text fits as it is; there is then no string to look at
        // below.
        if (!changed) return;
        QVERIFY2(shown->startsWith(prefix), qPrintable(*shown));
        QVERIFY2(shown->endsWith(suffix), qPrintable(*shown));
        QVERIFY2(shown->contains(CustomText::kEllipsis), qPrintable(*shown));
        QVERIFY2(*shown != text, qPrintable(*shown));
        if (fits) QVERIFY2(advance(*shown) <= width, qPrintable(*shown));
        // Every character shown is a whole character of the text, or a dot of "...".
        const QStringList original = TextSize::graphemes(text);
        // A cut inside a cluster would leave a piece such as a lone member of the family, which is
        // not among the original graphemes.
        for (const QString& part : TextSize::graphemes(*shown)) {
            QVERIFY2(part == QLatin1String(".") || original.contains(part), qPrintable(*shown));
        }
    }

    void theViewShortensOnceWhenShown() {
        const QString name = alphabet() + ".pdf";
        const qreal width = advance(name) / 2;
        CustomText view(name, width, testFont(), Qt::black);
        QCOMPARE(view.shownText(), name);  // nothing worked out before it is shown
        view.show();
        const QString first = view.shownText();
        QVERIFY(first.endsWith(QLatin1String("...xyz.pdf")));
        QCOMPARE(view.displayText(), CustomText::countTextSize(name, width, testFont()));
        // Later changes keep the first result.
        view.setWidth(1000);
        view.setText(QStringLiteral("other.txt"));
        view.hide();
        // The second show must not work the text out again: "other.txt" would fit into 1000 px and
        // be shown whole, so a new result would differ from the first.
        view.show();
        QCOMPARE(view.shownText(), first);
    }

    void aFittingTextIsDrawnWhole() {
        CustomText view(QStringLiteral("a.pdf"), 500, testFont(), Qt::black);
        view.show();
        // No shortened form is stored for a text that fits; shownText() then gives the full text.
        QVERIFY(!view.displayText());
        QCOMPARE(view.shownText(), QStringLiteral("a.pdf"));
        QVERIFY(view.sizeHint().width() <= 500);
    }
};

// The test class is defined in this source file, so its moc output has to be included after it; Qt
// Test finds the test functions through that meta-object.
LUMORA_TEST_MAIN(CustomTextTest)
#include "tst_custom_text.moc"
