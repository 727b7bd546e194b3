/*
 * Draws one line of a list row from its spans and joins the text of such a line. Painting takes
 * two passes: the first adds up the widths that are fixed, the second moves an x position from
 * left to right and draws each span there. Texts are measured and drawn by the same sticker
 * helper, so layout and drawing follow the same rules for sticker tokens. The ticks are vector
 * paths scaled to their box.
 */
#include "ui/views/KIMUIKitConversation/kim_uikit_line_span.h"

#include "ui/views/KIMUIKitChat/KIMUIKitTextField/special_text/kim_uikit_sticker_text.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QRect>

// Spans are joined without a separator, and a gap adds no space: "Draft", a gap and "hello" give
// "Drafthello". A line without text spans gives an empty string.
QString lineText(const KIMUIKitLine& line) {
    QString text;
    for (const KIMUIKitLineSpan& span : line) {
        if (span.kind == KIMUIKitLineSpan::Kind::Text) text += span.text;
    }
    return text;
}

namespace {

void paintCheckMark(QPainter& painter, const QRectF& box, const QColor& color) {
    // The corners are fractions of the box: at 10 px the tick runs from (1.8, 5.2) down to (4.2,
    // 7.6) and up to (8.4, 2.8). The pen width does not scale.
    QPainterPath path;
    path.moveTo(box.left() + box.width() * 0.18, box.top() + box.height() * 0.52);
    path.lineTo(box.left() + box.width() * 0.42, box.top() + box.height() * 0.76);
    path.lineTo(box.left() + box.width() * 0.84, box.top() + box.height() * 0.28);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The path is open; a brush left on the painter would fill the area between its strokes.
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    painter.restore();
}

// Two ticks side by side, the second one a little to the right, as read messages show them.
void paintDoubleCheckMark(QPainter& painter, const QRectF& box, const QColor& color) {
    const qreal w = box.width();
    const qreal h = box.height();
    QPainterPath path;
    path.moveTo(box.left() + w * 0.04, box.top() + h * 0.54);
    path.lineTo(box.left() + w * 0.26, box.top() + h * 0.76);
    path.lineTo(box.left() + w * 0.64, box.top() + h * 0.30);
    // A new subpath, so that no stroke connects the two ticks.
    path.moveTo(box.left() + w * 0.40, box.top() + h * 0.70);
    path.lineTo(box.left() + w * 0.46, box.top() + h * 0.76);
    path.lineTo(box.left() + w * 0.96, box.top() + h * 0.30);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    painter.restore();
}

}  // namespace

void paintLine(QPainter& painter, const QRect& rect, const KIMUIKitLine& line, const QFont& font,
               const QColor& defaultColor) {
    // Widths of the fixed spans first, so the fill span knows what is left.
    qreal fixed = 0;
    for (const KIMUIKitLineSpan& span : line) {
        if (span.fill) continue;
        fixed += span.kind == KIMUIKitLineSpan::Kind::Text
                     ? KIMUIKitStickerText::lineWidth(span.text, font)
                     : span.size;
    }
    painter.save();
    painter.setFont(font);
    qreal x = rect.left();
    qreal fixedLeft = fixed;  // what the fixed spans still to come need
    // QRect::right() is left + width - 1, so the edge itself lies one further.
    const qreal right = rect.right() + 1;
    for (const KIMUIKitLineSpan& span : line) {
        if (x >= right) break;
        switch (span.kind) {
            case KIMUIKitLineSpan::Kind::Gap:
                x += span.size;
                fixedLeft -= span.size;
                break;
            case KIMUIKitLineSpan::Kind::CheckMark:
            case KIMUIKitLineSpan::Kind::DoubleCheckMark: {
                const QRectF box(x, rect.top() + (rect.height() - span.size) / 2, span.size,
                                 span.size);
                if (span.kind == KIMUIKitLineSpan::Kind::CheckMark) {
                    paintCheckMark(painter, box, span.color.value_or(defaultColor));
                } else {
                    paintDoubleCheckMark(painter, box, span.color.value_or(defaultColor));
                }
                x += span.size;
                fixedLeft -= span.size;
                break;
            }
            case KIMUIKitLineSpan::Kind::Text: {
                // Sticker tokens of a message text show as their pictures.
                const qreal natural = KIMUIKitStickerText::lineWidth(span.text, font);
                if (!span.fill) fixedLeft -= natural;
                // In a 200 px line with a 12 px tick, a 4 px gap, a fill text and a fixed text of
                // 50, the fill text starts at 16 and gets 200 - 16 - 50 = 134. When the fixed
                // spans need more than there is, it gets 0. A second fill span would find nothing
                // left either.
                const qreal width = span.fill ? std::max<qreal>(0, right - x - fixedLeft)
                                              : std::min(natural, right - x);
                painter.setPen(span.color.value_or(defaultColor));
                KIMUIKitStickerText::paintLine(painter, QRectF(x, rect.top(), width, rect.height()),
                                               span.text, font);
                x += width;
                break;
            }
        }
    }
    painter.restore();
}
