/*
 * Checks the tinted sign-in icons pixel by pixel against a second way of making them: the SVG
 * drawn through QIcon and then coloured with a painter. Each data row gives a drawing, a logical
 * size, a colour and a pixel ratio. Further tests cover the reuse of a picture already made and
 * the result for a drawing that does not exist. The pixmap cache is shared by the whole process,
 * so it is emptied before each test.
 */
#include "src/widgets/app_style.h"
#include "src/widgets/tinted_icon.h"
#include "test_main.h"

#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmapCache>
#include <QTest>

// The sign-in icons: each drawing is tinted through its own alpha, at the asked size and pixel
// ratio, with the very pixels an icon of that size would draw.
class TestLoginIcons : public QObject {
    Q_OBJECT

    // The drawing as an icon engine renders it, tinted the same way.
    static QImage throughIcon(const QString& path, int device, const QColor& colour) {
        QPixmap drawn = QIcon(path).pixmap(QSize(device, device));
        QPainter painter(&drawn);
        // SourceIn keeps the alpha already drawn and replaces the colour, scaled by that alpha. A
        // colour with alpha 100 turns an opaque pixel into one with alpha 100.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(drawn.rect(), colour);
        // The painter has to let go of the pixmap before its pixels are read.
        painter.end();
        return drawn.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }

private Q_SLOTS:
    // Runs before every data row too, so no row is handed a picture cached by an earlier one.
    void init() { QPixmapCache::clear(); }

    void sameAsIconEngine_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("size");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<qreal>("ratio");
        QTest::newRow("gear") << "gear" << 20 << QColor(0x4E, 0x59, 0x69) << 1.0;
        QTest::newRow("qr_scan") << "qr_scan" << 20 << QColor(0x86, 0x90, 0x9C) << 1.0;
        QTest::newRow("drop-down") << "arrow_drop_down" << 18 << QColor(0x4E, 0x59, 0x69) << 1.0;
        QTest::newRow("shuffle") << "shuffle" << 16 << QColor(0x00, 0x7A, 0xFF) << 1.0;
        QTest::newRow("gear sharp") << "gear" << 20 << QColor(0x4E, 0x59, 0x69) << 2.0;
        // The size in device pixels is the rounded product: 22 at 1.5 gives 33.
        QTest::newRow("scan odd ratio") << "scan" << 22 << QColor(0x66, 0x66, 0x66) << 1.5;
        QTest::newRow("translucent") << "shuffle" << 16 << QColor(0, 0, 0, 100) << 1.0;
    }

    void sameAsIconEngine() {
        QFETCH(QString, name);
        QFETCH(int, size);
        QFETCH(QColor, colour);
        QFETCH(qreal, ratio);
        const QPixmap icon = AppStyle::iconPixmap(name, size, colour, ratio);
        QVERIFY(!icon.isNull());
        const int device = qRound(size * ratio);
        QCOMPARE(icon.size(), QSize(device, device));
        QCOMPARE(icon.devicePixelRatio(), ratio);
        const QImage expected =
            throughIcon(QStringLiteral(":/assets/login/%1.svg").arg(name), device, colour);
        QImage drawn = icon.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // QCOMPARE on images also compares their pixel ratios, and the size is already counted in
        // device pixels.
        drawn.setDevicePixelRatio(1.0);
        QCOMPARE(drawn, expected);
        // Something is drawn, and nothing in another colour.
        bool inked = false;
        for (int y = 0; y < drawn.height(); ++y) {
            for (int x = 0; x < drawn.width(); ++x) {
                const QColor pixel = drawn.pixelColor(x, y);
                if (pixel.alpha() == 0) continue;
                inked = true;
                // Only opaque pixels must match exactly, since premultiplied storage rounds the
                // colour of fainter ones. The translucent row therefore skips this check.
                if (pixel.alpha() == 255 && colour.alpha() == 255) {
                    QCOMPARE(pixel.rgb(), colour.rgb());
                }
            }
        }
        // Two empty pictures would also have compared equal above.
        QVERIFY(inked);
    }

    // A second request is served from the cache; another colour is a picture of its own.
    void madeOncePerLook() {
        // Equal cache keys mean that both pixmaps share the same data, not merely the same look.
        const QPixmap first = AppStyle::iconPixmap(QStringLiteral("gear"), 20, Qt::red);
        QCOMPARE(AppStyle::iconPixmap(QStringLiteral("gear"), 20, Qt::red).cacheKey(),
                 first.cacheKey());
        const QPixmap blue = AppStyle::iconPixmap(QStringLiteral("gear"), 20, Qt::blue);
        QVERIFY(blue.cacheKey() != first.cacheKey());
        // Another colour must leave the shape alone, so the coverage at this point stays the same.
        QCOMPARE(blue.toImage().pixelColor(10, 10).alpha(),
                 first.toImage().pixelColor(10, 10).alpha());
    }

    void missingDrawingGivesNothing() {
        QVERIFY(
            tintedSvg(QStringLiteral(":/assets/login/no_such_icon.svg"), 20, Qt::black).isNull());
    }
};

LUMORA_TEST_MAIN(TestLoginIcons)
#include "tst_login_icons.moc"
