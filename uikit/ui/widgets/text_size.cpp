#include "ui/widgets/text_size.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QTextBoundaryFinder>

QSizeF TextSize::boundingTextSize(const QString& text, const QFont& font) {
    if (text.isEmpty()) return QSizeF(0, 0);
    QStringList lines = text.split(QLatin1Char('\n'));
    if (lines.size() > kMaxLines) lines = lines.mid(0, kMaxLines);
    const QFontMetricsF metrics(font);
    qreal width = 0;
    for (const QString& line : lines) width = qMax(width, metrics.horizontalAdvance(line));
    return QSizeF(width, metrics.lineSpacing() * (lines.size() - 1) + metrics.height());
}

QStringList TextSize::graphemes(const QString& text) {
    QStringList parts;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        if (end > start) parts.append(text.mid(start, end - start));
        start = end;
    }
    return parts;
}

qreal TextSize::fontPixelSize(const QFont& font) {
    if (font.pixelSize() > 0) return font.pixelSize();
    const int drawn = QFontInfo(font).pixelSize();
    return drawn > 0 ? drawn : 14.0;
}
