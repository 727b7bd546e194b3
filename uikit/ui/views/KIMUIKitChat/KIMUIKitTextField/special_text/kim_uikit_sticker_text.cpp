/*
 * Measures and draws message texts whose sticker tokens appear as pictures. For a text layout,
 * substitute swaps tokens for placeholders, placeholderFormats widens these, and paintPictures
 * draws over them once the lines are laid out. One-line texts skip the layout: lineWidth and
 * paintLine walk the runs directly. Both ways share one span builder, one rule for the picture
 * side and one pixmap cache, so measured and painted sizes agree.
 */
#include "ui/views/KIMUIKitChat/KIMUIKitTextField/special_text/kim_uikit_sticker_text.h"

#include "ui/views/KIMUIKitChat/KIMUIKitTextField/special_text/default_special_text_span_builder.h"
#include "ui/views/KIMUIKitChat/KIMUIKitTextField/special_text/kim_uikit_sticker_table.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QHash>
#include <QIcon>
#include <QPainter>
#include <QRectF>
#include <QTextLine>

#include <cmath>

namespace KIMUIKitStickerText {

namespace {

const DefaultSpecialTextSpanBuilder& messageTextBuilder() {
    // Links are found by the views themselves; here only tokens matter.
    static const DefaultSpecialTextSpanBuilder builder(true, false);
    return builder;
}

qreal pixelSizeOf(const QFont& font) {
    // A font set in points reports a pixel size of -1, so the resolved size comes from QFontInfo.
    if (font.pixelSize() > 0) return font.pixelSize();
    return QFontInfo(font).pixelSize();
}

bool overlaps(int start, int length, const QList<std::pair<int, int>>& kept) {
    for (const auto& [from, count] : kept) {
        // Ranges are half-open, so touching is not overlapping: a token at 5 of length 7 ends at
        // 12 and does not clash with a kept range starting at 12.
        if (start < from + count && from < start + length) return true;
    }
    return false;
}

}  // namespace

int sideFor(const QFont& font) {
    // A 14 px font gives 20.16, rounded to 20. The lower bound of 1 keeps the side positive for
    // tiny fonts.
    return std::max(1, static_cast<int>(std::lround(pixelSizeOf(font) * 1.44)));
}

Shown substitute(const QString& text, const QFont& font, const QList<std::pair<int, int>>& kept) {
    Shown shown;
    // No token can exist without "[", so most of the work is skipped for plain text.
    if (!text.contains(QLatin1Char('['))) {
        shown.text = text;
        return shown;
    }
    const int side = sideFor(font);
    for (const SpecialTextSpan& span : messageTextBuilder().build(text)) {
        if (span.kind != SpecialTextSpan::Kind::image ||
            overlaps(span.start, static_cast<int>(span.actualText.size()), kept)) {
            shown.text += span.actualText;
            continue;
        }
        // The position is taken before the placeholder is added, so it is the placeholder's own
        // index. Kept ranges, by contrast, are compared with offsets in the original text.
        shown.pictures.append({static_cast<int>(shown.text.size()),
                               static_cast<int>(span.actualText.size()), span.picturePath, side});
        shown.text += kPlaceholder;
    }
    return shown;
}

// Each picture before the offset shortened the text by its token length minus one. In
// "ab[smile]cd" the "c" at 9 lies behind a token of 7, so 6 is taken off and it is shown at 3. The
// early break relies on the pictures being in text order, as substitute appends them.
int shownOffset(const Shown& shown, int originalOffset) {
    int removed = 0;
    for (const Picture& picture : shown.pictures) {
        const int originalStart = picture.position + removed;
        if (originalStart >= originalOffset) break;
        removed += picture.tokenLength - 1;
    }
    return originalOffset - removed;
}

QList<QTextLayout::FormatRange> placeholderFormats(const Shown& shown, const QFont& font) {
    QList<QTextLayout::FormatRange> formats;
    const qreal natural = QFontMetricsF(font).horizontalAdvance(kPlaceholder);
    for (const Picture& picture : shown.pictures) {
        QTextLayout::FormatRange range;
        range.start = picture.position;
        range.length = 1;
        range.format.setFontLetterSpacingType(QFont::AbsoluteSpacing);
        // Absolute spacing is added to the character's own advance, so natural + (side - natural)
        // makes it exactly one side wide; the value is negative when the picture is narrower.
        range.format.setFontLetterSpacing(picture.side - natural);
        formats.append(range);
    }
    return formats;
}

void paintPictures(QPainter* painter, const QTextLayout& layout, const QPointF& origin,
                   const Shown& shown) {
    if (shown.pictures.isEmpty()) return;
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    for (const Picture& picture : shown.pictures) {
        const QTextLine line = layout.lineForTextPosition(picture.position);
        // A position that no line holds, as in a layout without lines, has nowhere to draw its
        // picture.
        if (!line.isValid()) continue;
        const qreal x = line.cursorToX(picture.position);
        const qreal y = line.y() + (line.height() - picture.side) / 2;
        painter->drawPixmap(QPointF(origin.x() + x, origin.y() + y),
                            pictureOf(picture.assetPath, picture.side, ratio));
    }
}

bool hasPictures(const QString& text) {
    if (!text.contains(QLatin1Char('['))) return false;
    for (const SpecialTextSpan& span : messageTextBuilder().build(text)) {
        if (span.kind == SpecialTextSpan::Kind::image) return true;
    }
    return false;
}

qreal lineWidth(const QString& text, const QFont& font) {
    const QFontMetricsF metrics(font);
    if (!hasPictures(text)) return metrics.horizontalAdvance(text);
    const int side = sideFor(font);
    qreal width = 0;
    for (const SpecialTextSpan& span : messageTextBuilder().build(text)) {
        width += span.kind == SpecialTextSpan::Kind::image
                     ? side
                     : metrics.horizontalAdvance(span.actualText);
    }
    return width;
}

// Walks the runs from the left with x as the pen position and stops at the first run that does not
// fit, after drawing an ellipsis or the shortened text there.
void paintLine(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font) {
    const QFontMetricsF metrics(font);
    const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
    if (!hasPictures(text)) {
        const QString shown = metrics.horizontalAdvance(text) <= rect.width()
                                  ? text
                                  : metrics.elidedText(text, Qt::ElideRight, rect.width());
        painter.drawText(rect, flags, shown);
        return;
    }
    const int side = sideFor(font);
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QString ellipsis(QChar(0x2026));
    const qreal right = rect.right();
    qreal x = rect.left();
    const QList<SpecialTextSpan> spans = messageTextBuilder().build(text);
    for (int i = 0; i < spans.size(); ++i) {
        const SpecialTextSpan& span = spans.at(i);
        const bool last = i + 1 == spans.size();
        if (span.kind == SpecialTextSpan::Kind::image) {
            // The last run may reach the edge; any other leaves room for the ellipsis.
            const qreal room = right - x - (last ? 0 : metrics.horizontalAdvance(ellipsis));
            // With 25 left, a side of 20 and an ellipsis of 10, a last picture is drawn, but one
            // with runs after it has only 15 and gives way to the ellipsis.
            if (side > room) {
                painter.drawText(
                    QRectF(x, rect.top(), std::max<qreal>(0, right - x), rect.height()), flags,
                    ellipsis);
                return;
            }
            painter.drawPixmap(QPointF(x, rect.top() + (rect.height() - side) / 2),
                               pictureOf(span.picturePath, side, ratio));
            x += side;
            continue;
        }
        const qreal natural = metrics.horizontalAdvance(span.actualText);
        const qreal room = right - x;
        if (natural > room) {
            painter.drawText(QRectF(x, rect.top(), std::max<qreal>(0, room), rect.height()), flags,
                             metrics.elidedText(span.actualText, Qt::ElideRight, room));
            return;
        }
        // The extra pixel is slack against clipping at a fractional width; the pen still moves by
        // the natural width.
        painter.drawText(QRectF(x, rect.top(), natural + 1, rect.height()), flags, span.actualText);
        x += natural;
    }
}

QPixmap pictureOf(const QString& assetPath, int side, qreal devicePixelRatio) {
    static QHash<QString, QPixmap> cache;
    // Side and pixel ratio belong to the key because the same picture is rendered anew for each
    // size and screen density. Entries stay for the life of the process.
    const QString key = QStringLiteral("%1@%2x%3").arg(assetPath).arg(side).arg(devicePixelRatio);
    auto it = cache.constFind(key);
    if (it != cache.constEnd()) return *it;
    const QIcon icon(KIMUIKitStickerTable::resourceOf(assetPath));
    QPixmap pixmap = icon.pixmap(QSize(side, side), devicePixelRatio);
    cache.insert(key, pixmap);
    return pixmap;
}

}  // namespace KIMUIKitStickerText
