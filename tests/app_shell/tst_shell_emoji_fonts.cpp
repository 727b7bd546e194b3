// Faces draw in colour in every text: the application's fonts put the colour emoji font after
// their text families, so a text font with outline faces of its own (DejaVu Sans, the system's
// default) never wins the fallback.

#include "src/kui_kit_demo_app.h"
#include "src/widgets/app_style.h"
#include "test_main.h"
#include "theme/kui_fonts.h"
#include "ui/views/KIMUIKitChat/KIMUIKitMessageItem/kim_uikit_chat_text_elem.h"
#include "ui/views/KIMUIKitChat/KIMUIKitTextField/kim_uikit_input_edit.h"

#include <QApplication>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QTest>

namespace {

const QString kFaces = QStringLiteral("😄😂😊");

// Pixels of a clear colour; outline glyphs and their smoothing are grey.
int colourfulPixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.hsvSaturation() > 80 && c.value() > 60) ++count;
        }
    return count;
}

int colourfulWith(const QFont& font) {
    QImage image(160, 48, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(image.rect(), Qt::AlignCenter, kFaces);
    painter.end();
    return colourfulPixels(image);
}

}  // namespace

class TestShellEmojiFonts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        if (!QFontDatabase::families().contains(KUIFonts::kColourEmojiFamily))
            QSKIP("the colour emoji font is not installed (scripts/install-deps)");
        KUIKitDemoApp::applyTextScale();
    }

    void facesDrawInColour_data() {
        QTest::addColumn<QFont>("font");
        QTest::newRow("application font") << QApplication::font();
        QTest::newRow("screen font") << AppStyle::font(14, QFont::Normal);
        QTest::newRow("text bubble")
            << KIMUIKitTextElemRenderer::bubbleFont(QApplication::font(), true, 1.0);
        QTest::newRow("text family alone") << QFont(QStringLiteral("Noto Sans CJK SC"), 14);
        QTest::newRow("missing family alone") << QFont(QStringLiteral("Microsoft YaHei"), 14);
    }
    void facesDrawInColour() {
        QFETCH(QFont, font);
        font.setPixelSize(20);
        // Three faces of about 20 by 20 px, most of each coloured.
        const int colourful = colourfulWith(font);
        QVERIFY2(colourful > 3 * 120, qPrintable(QString::number(colourful)));
    }

    void inputBoxDrawsFacesInColour() {
        KIMUIKitInputEdit edit(nullptr);
        edit.resize(300, 60);
        edit.setTokenText(kFaces);
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        const QImage shot = edit.grab().toImage();
        QVERIFY2(colourfulPixels(shot) > 3 * 80,
                 qPrintable(QString::number(colourfulPixels(shot))));
    }
};

LUMORA_TEST_MAIN(TestShellEmojiFonts)
#include "tst_shell_emoji_fonts.moc"
