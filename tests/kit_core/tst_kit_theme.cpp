/*
 * Checks the colour side of the kit: parsing hex text, deriving a swatch of shades from one
 * colour, and converting and merging whole themes. A theme is a set of optional colours, and an
 * empty slot means "not set", which is what merging and the map conversion depend on. Most
 * expected colours are written as 0xAARRGGBB, so alpha is compared along with the channels. The
 * tests share no state and can run in any order.
 */
#include "test_main.h"
#include "theme/color.h"
#include "theme/kui_theme.h"
#include "theme/material_color.h"

#include <QColor>
#include <QTest>

class KitThemeTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Valid text always gives an opaque colour: "80147AFF" loses its 80 and becomes FF147AFF. The
    // argb column of invalid rows is a filler that is never compared.
    void hexToColor_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<quint32>("argb");

        QTest::newRow("six digits") << "147AFF" << true << 0xFF147AFFu;
        QTest::newRow("lower case") << "f2f3f5" << true << 0xFFF2F3F5u;
        QTest::newRow("mixed case") << "1f2329" << true << 0xFF1F2329u;
        QTest::newRow("alpha byte ignored") << "80147AFF" << true << 0xFF147AFFu;
        QTest::newRow("opaque alpha byte") << "FF147AFF" << true << 0xFF147AFFu;
        QTest::newRow("zero alpha byte") << "00147AFF" << true << 0xFF147AFFu;
        // Short text is read as a number, not as repeated digits: FF is 0x0000FF, which is pure
        // blue.
        QTest::newRow("short text") << "FF" << true << 0xFF0000FFu;
        QTest::newRow("black") << "000000" << true << 0xFF000000u;
        QTest::newRow("leading hash") << "#147AFF" << false << 0u;
        // Qt's own base 16 conversion accepts this prefix, so a successful number parse is not
        // enough to call the text valid.
        QTest::newRow("0x prefix") << "0x147AFF" << false << 0u;
        QTest::newRow("empty") << "" << false << 0u;
        QTest::newRow("not hex") << "GG0000" << false << 0u;
        QTest::newRow("blank inside") << "14 7AFF" << false << 0u;
        QTest::newRow("sign") << "-147AFF" << false << 0u;
        // Seventeen hex digits need more than 64 bits; the text must be refused, not cut down to
        // its low digits.
        QTest::newRow("too long for 64 bits") << "11111111111111111" << false << 0u;
    }

    void hexToColor() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(quint32, argb);
        // The leading :: is needed because this test method has the same name and would hide the
        // free function.
        const QColor color = ::hexToColor(text);
        QCOMPARE(color.isValid(), valid);
        if (valid) QCOMPARE(color.rgba(), argb);
    }

    // The expected values fit a mix with white below 500 and a scaling towards black above it. For
    // red 0x14 (20), shade 50 moves 45% of the way to 255, giving 126 (0x7E), and shade 900 keeps
    // 60%, giving 12 (0x0C).
    void materialColorShades_data() {
        QTest::addColumn<quint32>("source");
        QTest::addColumn<int>("key");
        QTest::addColumn<quint32>("shade");

        QTest::newRow("primary 50") << 0xFF147AFFu << 50 << 0xFF7EB6FFu;
        QTest::newRow("primary 100") << 0xFF147AFFu << 100 << 0xFF72AFFFu;
        QTest::newRow("primary 500") << 0xFF147AFFu << 500 << 0xFF147AFFu;
        QTest::newRow("primary 900") << 0xFF147AFFu << 900 << 0xFF0C4999u;
        QTest::newRow("light primary 50") << 0xFFC0E1FFu << 50 << 0xFFDCEFFFu;
        QTest::newRow("light primary 900") << 0xFFC0E1FFu << 900 << 0xFF738799u;
        // A translucent source still gives opaque shades.
        QTest::newRow("translucent 500") << 0x40147AFFu << 500 << 0xFF147AFFu;
    }

    void materialColorShades() {
        QFETCH(quint32, source);
        QFETCH(int, key);
        QFETCH(quint32, shade);
        const MaterialColor swatch = createMaterialColor(QColor::fromRgba(source));
        QCOMPARE(swatch.shade(key).rgba(), shade);
        // Unlike the shades, primary keeps the source's alpha: 0x40147AFF stays as it is while
        // shade 500 becomes 0xFF147AFF.
        QCOMPARE(swatch.primary.rgba(), source);
    }

    // The list comparison also fixes the order, so the keys must come out ascending.
    void materialColorHasTenShades() {
        const MaterialColor swatch = createMaterialColor(QColor::fromRgba(0xFF147AFF));
        QCOMPARE(swatch.shades.keys(),
                 (QList<int>{50, 100, 200, 300, 400, 500, 600, 700, 800, 900}));
    }

    // Unset slots stay in the map as empty optionals, so the size is 52 although three colours are
    // missing.
    void defaultSetToJson() {
        const KUITheme::ColorMap map = KUITheme::defaultTheme().toJson();
        QCOMPARE(map.size(), 52);
        QStringList empty;
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (!it.value()) empty << it.key();
        }
        // Sorted so that the comparison doesn't depend on the map's iteration order.
        empty.sort();
        QCOMPARE(empty,
                 (QStringList{"chatBgColor", "desktopChatMessageInputBgColor", "textColor"}));
        QCOMPARE(map.value("textgrey")->rgba(), 0xFFAEA4A3u);
        // Keys are matched by their exact spelling, so this one must be written just as the theme
        // writes it.
        QCOMPARE(map.value("conversationItemTitmeTextColor")->rgba(), 0xFF999999u);
        // Fully transparent, yet its colour channels must survive the conversion.
        QCOMPARE(map.value("inputFillColor")->rgba(), 0x00F2F3F5u);
        QCOMPARE(map.value("appbarTextColor")->rgba(), 0xFF010000u);
        QCOMPARE(map.value("chatHeaderActionTextColor")->rgba(), 0xFF010000u);
        QCOMPARE(KUITheme::slotNames().size(), 52);
        QCOMPARE(KUITheme::slotNames().first(), QStringLiteral("primaryColor"));
        QCOMPARE(KUITheme::slotNames().last(), QStringLiteral("chatMessageTongueTextColor"));
    }

    // The round trip covers empty slots too. An empty map gives a theme with nothing set, not the
    // default theme.
    void fromJsonRoundTrip() {
        const KUITheme theme = KUITheme::defaultTheme();
        QCOMPARE(KUITheme::fromJson(theme.toJson()), theme);
        QCOMPARE(KUITheme::fromJson({}), KUITheme{});
        // Keys the set does not know are ignored.
        const KUITheme partial = KUITheme::fromJson(
            {{"primaryColor", QColor(Qt::red)}, {"noSuchSlot", QColor(Qt::blue)}});
        QCOMPARE(partial, KUITheme{.primaryColor = QColor(Qt::red)});
    }

    // A slot set in the overlay wins; a slot it leaves empty falls back to the base theme.
    void merged_data() {
        QTest::addColumn<KUITheme>("overlay");
        QTest::addColumn<QString>("slot");
        QTest::addColumn<QColor>("expected");

        QTest::newRow("one colour replaced")
            << KUITheme{.primaryColor = QColor(Qt::red)} << "primaryColor" << QColor(Qt::red);
        QTest::newRow("others keep the defaults")
            << KUITheme{.primaryColor = QColor(Qt::red)} << "secondaryColor"
            << QColor::fromRgba(0xFF147AFF);
        QTest::newRow("an empty default slot can be filled")
            << KUITheme{.chatBgColor = QColor(Qt::green)} << "chatBgColor" << QColor(Qt::green);
        QTest::newRow("an empty overlay restores the defaults")
            << KUITheme{} << "weakTextColor" << QColor::fromRgba(0xFF999999);
    }

    void merged() {
        QFETCH(KUITheme, overlay);
        QFETCH(QString, slot);
        QFETCH(QColor, expected);
        const KUITheme result = KUITheme::merged(KUITheme::defaultTheme(), overlay);
        // Going through toJson() lets a data row name its slot as text.
        QCOMPARE(result.toJson().value(slot), std::optional<QColor>(expected));
    }

    // The swatch is derived from the theme's light primary colour, so a theme without that colour
    // gives an empty optional instead of a swatch of invalid colours.
    void lightPrimarySwatch() {
        const auto swatch = KUITheme::defaultTheme().lightPrimaryMaterialColor();
        QVERIFY(swatch.has_value());
        QCOMPARE(swatch->shade(50).rgba(), 0xFFDCEFFFu);
        QVERIFY(!KUITheme{}.lightPrimaryMaterialColor().has_value());
    }
};

LUMORA_TEST_GUILESS_MAIN(KitThemeTest)
#include "tst_kit_theme.moc"
