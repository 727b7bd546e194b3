/*
 * Cuts the label's text to the width at hand and paints the result itself instead of leaving that
 * to QLabel. linesFor() is the single place where text becomes lines; painting, shownText() and
 * heightForWidth() all go through it, so the height asked for matches what is drawn. Nothing is
 * cached: each call lays the text out again from text(), the font and the given width.
 */
#include "ui/widgets/elided_label.h"

#include <QPainter>
#include <QTextLayout>

#include <algorithm>

KUIElidedLabel::KUIElidedLabel(QWidget* parent) : QLabel(parent) {}

KUIElidedLabel::KUIElidedLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {}

void KUIElidedLabel::setMaxLines(int lines) {
    // A count of 0 or less acts as 1.
    m_maxLines = std::max(1, lines);
    if (m_maxLines > 1) {
        QSizePolicy policy = sizePolicy();
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    // The new limit can change the wanted height, so the parent layout is told; the repaint is
    // asked for separately because the size may stay the same.
    updateGeometry();
    update();
}

QStringList KUIElidedLabel::linesFor(int width) const {
    // Margins larger than the label make the width passed in negative.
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
        // With a limit of 3, two lines are added as laid out; when the third is created, size() is
        // 2 and everything from its start is elided into one line.
        if (int(lines.size()) == m_maxLines - 1) {
            // The last line shown takes the rest of the text, cut where it has no room.
            const QString rest = whole.mid(line.textStart()).simplified();
            lines.append(metrics.elidedText(rest, Qt::ElideRight, width));
            break;
        }
        // The laid-out line includes the space it was wrapped at, which would shift centred or
        // right-aligned text.
        lines.append(whole.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    if (lines.isEmpty()) lines.append(QString());
    return lines;
}

QString KUIElidedLabel::shownText() const {
    return linesFor(contentsRect().width() - 2 * margin()).join(QLatin1Char('\n'));
}

bool KUIElidedLabel::hasHeightForWidth() const {
    return m_maxLines > 1;
}

int KUIElidedLabel::heightForWidth(int width) const {
    const QMargins margins = contentsMargins();
    const int inner = width - margins.left() - margins.right() - 2 * margin();
    // Three lines with a spacing of 18, a margin() of 4 and no contents margins give 3 * 18 + 8 =
    // 62.
    return int(linesFor(inner).size()) * fontMetrics().lineSpacing() + margins.top() +
           margins.bottom() + 2 * margin();
}

QSize KUIElidedLabel::sizeHint() const {
    const QSize hint = QLabel::sizeHint();
    if (m_maxLines <= 1) return hint;
    return QSize(hint.width(), heightForWidth(width() > 0 ? width() : hint.width()));
}

QSize KUIElidedLabel::minimumSizeHint() const {
    const QMargins margins = contentsMargins();
    const int frame = 2 * margin();
    // Room for the ellipsis alone.
    const int narrowest =
        fontMetrics().horizontalAdvance(QChar(0x2026)) + margins.left() + margins.right() + frame;
    if (m_maxLines <= 1) return QSize(narrowest, QLabel::minimumSizeHint().height());
    return QSize(narrowest, fontMetrics().lineSpacing() + margins.top() + margins.bottom() + frame);
}

void KUIElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(foregroundRole()));
    const QRect box = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    if (m_maxLines <= 1) {
        painter.drawText(box, int(alignment()) | Qt::TextSingleLine, linesFor(box.width()).first());
        return;
    }
    const QStringList lines = linesFor(box.width());
    const int spacing = fontMetrics().lineSpacing();
    // Each line gets a strip one line spacing high, starting at the top of the box; only the
    // horizontal part of the alignment applies here.
    QRect line(box.left(), box.top(), box.width(), spacing);
    for (const QString& text : lines) {
        painter.drawText(
            line,
            int(alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter | Qt::TextSingleLine,
            text);
        line.translate(0, spacing);
    }
}
