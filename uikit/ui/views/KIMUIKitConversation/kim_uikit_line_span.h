#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>

#include <optional>

class QPainter;
class QRect;

// One piece of a painted one-line text: a run of text in its colour, a gap, the small check mark
// that opens a draft line, or the double tick of a message the peer has read. List rows paint
// these instead of holding label widgets.
struct KIMUIKitLineSpan {
    enum class Kind { Text, Gap, CheckMark, DoubleCheckMark };

    Kind kind = Kind::Text;
    QString text;
    std::optional<QColor> color;  // absent: the line's default colour
    qreal size = 0;               // gap width or check-mark size in px
    // The span takes the width left over and is cut with an ellipsis at its end.
    bool fill = false;

    static KIMUIKitLineSpan textSpan(const QString& text, std::optional<QColor> color = {},
                                     bool fill = false) {
        return {Kind::Text, text, std::move(color), 0, fill};
    }
    static KIMUIKitLineSpan gap(qreal width) { return {Kind::Gap, {}, {}, width, false}; }
    static KIMUIKitLineSpan checkMark(qreal size, QColor color) {
        return {Kind::CheckMark, {}, color, size, false};
    }
    static KIMUIKitLineSpan doubleCheckMark(qreal size, QColor color) {
        return {Kind::DoubleCheckMark, {}, color, size, false};
    }

    bool operator==(const KIMUIKitLineSpan&) const = default;
};

using KIMUIKitLine = QList<KIMUIKitLineSpan>;

// The text of a line's spans joined (check marks and gaps left out).
QString lineText(const KIMUIKitLine& line);

// Paints `line` left to right in `rect`, vertically centred. Texts that do not fit are cut with
// an ellipsis; a fill span gets the width the others leave.
void paintLine(QPainter& painter, const QRect& rect, const KIMUIKitLine& line, const QFont& font,
               const QColor& defaultColor);
