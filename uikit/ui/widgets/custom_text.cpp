#include "ui/widgets/custom_text.h"

#include "ui/widgets/text_size.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QShowEvent>

#include <cmath>

namespace {

QString joined(const QStringList& parts, qsizetype from, qsizetype to) {
    QString text;
    for (qsizetype i = from; i < to; ++i) text += parts.at(i);
    return text;
}

// The longest start of `head` (at least one character) followed by "..." and `tail` that fits;
// nullopt when not even one character does.
std::optional<QString> endEllipsis(const QStringList& head, const QString& tail, qreal width,
                                   const QFontMetricsF& metrics) {
    qsizetype low = 1;
    qsizetype high = head.size() - 1;
    std::optional<QString> best;
    while (low <= high) {
        const qsizetype mid = (low + high) / 2;
        const QString candidate = joined(head, 0, mid) + CustomText::kEllipsis + tail;
        if (metrics.horizontalAdvance(candidate) <= width) {
            best = candidate;
            low = mid + 1;
        } else {
            high = mid - 1;
        }
    }
    return best;
}

}  // namespace

CustomText::CustomText(const QString& text, qreal width, const QFont& font, const QColor& colour,
                       int maxLines, QWidget* parent)
    : KIMUIKitState(parent), m_text(text), m_width(width), m_colour(colour), m_maxLines(maxLines) {
    setObjectName(QStringLiteral("customText"));
    setFont(font);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

std::optional<QString> CustomText::countTextSize(const QString& text, qreal width,
                                                 const QFont& font) {
    if (text.isEmpty()) return std::nullopt;
    const QFontMetricsF metrics(font);
    const qreal w = metrics.horizontalAdvance(text);
    if (w <= width) return std::nullopt;

    // Characters are grapheme clusters: a cut never splits an emoji sequence or a mark.
    const QStringList chars = TextSize::graphemes(text);
    const qsizetype count = chars.size();
    const qsizetype dot = chars.lastIndexOf(QStringLiteral("."));

    if (dot <= 0) {
        const qreal charWidth = TextSize::fontPixelSize(font);
        const qsizetype cut =
            std::clamp<qsizetype>(qsizetype(std::floor((w - width) / charWidth)), 0, count);
        return joined(chars, 0, count - cut) + kEllipsis;
    }

    if (dot >= 4) {
        // Cut just before the three characters that precede the dot, widening the cut until the
        // text fits or only the first character is left in front of "...".
        const qreal mean = w / qreal(count);
        qsizetype remove = qsizetype(std::ceil((w - width) / mean));
        qsizetype end = dot - 3;
        QStringList shortened = chars.mid(0, end);
        shortened.append(kEllipsis);
        shortened.append(chars.mid(end));
        for (;;) {
            const qsizetype from = qMax<qsizetype>(end - remove, 1);
            shortened.erase(shortened.begin() + from, shortened.begin() + end);
            const qreal w2 = metrics.horizontalAdvance(shortened.join(QString()));
            const qsizetype still = qsizetype(std::ceil((w2 - width) / mean));
            if (end - remove < 1 || still < 1) break;
            end -= remove;
            remove = still;
        }
        const QString result = shortened.join(QString());
        if (metrics.horizontalAdvance(result) <= width) return result;
    }

    // Short names, an early dot, or a tail that is itself too wide: cut the name's end but keep
    // the extension; when even that does not fit, cut the whole text's end.
    const QString extension = joined(chars, dot, count);
    if (auto kept = endEllipsis(chars.mid(0, dot), extension, width, metrics)) return kept;
    if (auto cut = endEllipsis(chars, QString(), width, metrics)) return cut;
    return chars.first() + kEllipsis;
}

void CustomText::setText(const QString& text) {
    m_text = text;
    updateGeometry();
    update();
}

void CustomText::setWidth(qreal width) {
    m_width = width;
    updateGeometry();
}

void CustomText::kuiBuild(const KUIKitBuildValue&) {}

void CustomText::showEvent(QShowEvent* event) {
    KIMUIKitState::showEvent(event);
    if (m_computed) return;
    m_computed = true;
    m_displayText = countTextSize(m_text, m_width, font());
    updateGeometry();
}

QSize CustomText::sizeHint() const {
    const QSizeF measured = TextSize::boundingTextSize(shownText(), font());
    const QFontMetricsF metrics(font());
    return QSize(int(std::ceil(qMin(measured.width(), m_width))), int(std::ceil(metrics.height())));
}

void CustomText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(m_colour);
    painter.setFont(font());
    const QFontMetricsF metrics(font());
    painter.drawText(QPointF(0, metrics.ascent()), shownText());
}
