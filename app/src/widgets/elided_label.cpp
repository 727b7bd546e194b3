/*
 * Works out which lines of the text fit a width and draws them in place of QLabel's own painting.
 * Painting, shownText() and heightForWidth() all go through linesFor(), so the height asked for
 * matches the lines drawn. Nothing is cached: each call starts from the current text, font and
 * line limit.
 */
#include "src/widgets/elided_label.h"

#include <QPainter>
#include <QTextLayout>

#include <algorithm>

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {}

void ElidedLabel::setMaxLines(int lines) {
    // Zero and negative limits count as one line.
    m_maxLines = std::max(1, lines);
    if (m_maxLines > 1) {
        QSizePolicy policy = sizePolicy();
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    // The size hints depend on the limit, so the layout has to ask for them again.
    updateGeometry();
    update();
}

QStringList ElidedLabel::linesFor(int width) const {
    // Margins wider than the label would make the width negative.
    width = std::max(0, width);
    const QFontMetrics metrics = fontMetrics();
    const QString whole = text();
    if (m_maxLines <= 1) return {metrics.elidedText(whole, Qt::ElideRight, width)};
    QTextLayout layout(whole, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // With a limit of 3 this holds once two lines are stored; the third then gets all the
        // remaining text, its line breaks turned into spaces by simplified().
        if (int(lines.size()) == m_maxLines - 1) {
            // The last line shown takes the rest of the text, cut where it has no room.
            const QString rest = whole.mid(line.textStart()).simplified();
            lines.append(metrics.elidedText(rest, Qt::ElideRight, width));
            break;
        }
        lines.append(whole.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    // At least one entry is returned, so the height never falls below one line.
    if (lines.isEmpty()) lines.append(QString());
    return lines;
}

QString ElidedLabel::shownText() const {
    return linesFor(contentsRect().width()).join(QLatin1Char('\n'));
}

bool ElidedLabel::hasHeightForWidth() const {
    return m_maxLines > 1;
}

int ElidedLabel::heightForWidth(int width) const {
    const QMargins margins = contentsMargins();
    const int inner = width - margins.left() - margins.right();
    // Two lines at a spacing of 20 with margins of 4 above and below give 2 * 20 + 8 = 48.
    return int(linesFor(inner).size()) * fontMetrics().lineSpacing() + margins.top() +
           margins.bottom();
}

QSize ElidedLabel::sizeHint() const {
    const QSize hint = QLabel::sizeHint();
    if (m_maxLines <= 1) return hint;
    return QSize(hint.width(), heightForWidth(width() > 0 ? width() : hint.width()));
}

QSize ElidedLabel::minimumSizeHint() const {
    const QSize hint = QLabel::minimumSizeHint();
    if (m_maxLines <= 1) return hint;
    // One line is enough as a minimum, so a tight layout may shrink the label below its full
    // height.
    return QSize(hint.width(), fontMetrics().lineSpacing());
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(foregroundRole()));
    const QRect box = contentsRect();
    if (m_maxLines <= 1) {
        painter.drawText(box, int(alignment()) | Qt::TextSingleLine, shownText());
        return;
    }
    const QStringList lines = linesFor(box.width());
    const int spacing = fontMetrics().lineSpacing();
    // Several lines start at the top of the contents; only the horizontal part of the alignment
    // applies to them.
    QRect line(box.left(), box.top(), box.width(), spacing);
    for (const QString& text : lines) {
        painter.drawText(
            line,
            int(alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter | Qt::TextSingleLine,
            text);
        line.translate(0, spacing);
    }
}
