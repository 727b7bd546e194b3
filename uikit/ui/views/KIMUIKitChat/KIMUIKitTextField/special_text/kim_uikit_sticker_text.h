#pragma once

#include <QFont>
#include <QList>
#include <QPixmap>
#include <QString>
#include <QTextLayout>

#include <utility>

class QPainter;
class QRectF;

// Sticker tokens of a message text drawn as their pictures where the text is painted (bubbles,
// replies, list lines), with the settings every such view uses: built-in sets on, no custom
// sets. A known token becomes one placeholder character as wide as its picture, so the text
// layout wraps and measures it like a glyph; the picture is painted over the placeholder.
namespace KIMUIKitStickerText {

struct Picture {
    int position = 0;  // of the placeholder, in the shown text
    int tokenLength = 0;
    QString assetPath;
    int side = 0;
    bool operator==(const Picture&) const = default;
};

struct Shown {
    QString text;  // every known token replaced by one placeholder
    QList<Picture> pictures;
};

// The placeholder character: a no-break space, drawn in no colour.
inline constexpr QChar kPlaceholder = QChar(0x00A0);

// The side of a picture in a text of this font: its pixel size x 1.44.
int sideFor(const QFont& font);

// `text` with its known tokens replaced; tokens overlapping a `kept` range (start, length), such
// as a link, stay as typed.
Shown substitute(const QString& text, const QFont& font,
                 const QList<std::pair<int, int>>& kept = {});
// Where an offset of the original text lies in the shown text.
int shownOffset(const Shown& shown, int originalOffset);
// Formats that make each placeholder as wide as its picture.
QList<QTextLayout::FormatRange> placeholderFormats(const Shown& shown, const QFont& font);
// Paints the pictures of a laid-out shown text drawn at `origin`.
void paintPictures(QPainter* painter, const QTextLayout& layout, const QPointF& origin,
                   const Shown& shown);

// One-line texts (list rows, quotes): the width the text takes with its pictures, and painting
// it from the left of `rect`, vertically centred, cut with an ellipsis where it does not fit.
qreal lineWidth(const QString& text, const QFont& font);
void paintLine(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font);
// Whether the text holds any known token.
bool hasPictures(const QString& text);

// The picture of an asset path at a side in device-independent pixels.
QPixmap pictureOf(const QString& assetPath, int side, qreal devicePixelRatio);

}  // namespace KIMUIKitStickerText
