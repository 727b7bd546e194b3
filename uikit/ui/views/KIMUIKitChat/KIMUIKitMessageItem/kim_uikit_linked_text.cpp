/*
 * Turns raw message text into shown text plus link ranges, then serves colouring and hit tests
 * from those ranges. runsOf builds both, and withStickers returns the text with pictures and
 * shifts the ranges to fit. linkFormats and linkAt need the shifted list, because they index the
 * text the layout holds.
 */
#include "kim_uikit_linked_text.h"

#include "ui/widgets/link_preview/common/link_utils.h"
#include "ui/widgets/link_preview/widgets/link_text.h"

#include <QRectF>
#include <QTextLine>

KIMUIKitLinkedText::Runs KIMUIKitLinkedText::runsOf(const QString& raw, bool withLinks) {
    Runs runs;
    if (!withLinks || raw.isEmpty()) {
        runs.text = raw;
        return runs;
    }
    for (const LinkText::Span& span : LinkText::spans(LinkUtils::markUrls(raw))) {
        // Recorded before its own span is appended: after "see ", a ten-character address gets
        // start 4 and length 10.
        if (span.isLink)
            runs.links.append(Link{static_cast<int>(runs.text.size()),
                                   static_cast<int>(span.text.size()), span.text});
        runs.text += span.text;
    }
    return runs;
}

// Moves the starts in `runs` but leaves runs.text as it was, so call it once per Runs. Lengths
// stand because tokens inside the kept ranges are not replaced.
KIMUIKitStickerText::Shown KIMUIKitLinkedText::withStickers(Runs& runs, const QFont& font) {
    QList<std::pair<int, int>> kept;
    for (const Link& link : runs.links) kept.append({link.start, link.length});
    KIMUIKitStickerText::Shown shown = KIMUIKitStickerText::substitute(runs.text, font, kept);
    for (Link& link : runs.links) link.start = KIMUIKitStickerText::shownOffset(shown, link.start);
    return shown;
}

QList<QTextLayout::FormatRange> KIMUIKitLinkedText::linkFormats(const QList<Link>& links) {
    QList<QTextLayout::FormatRange> formats;
    for (const Link& link : links) {
        QTextLayout::FormatRange range;
        range.start = link.start;
        range.length = link.length;
        range.format.setForeground(LinkUtils::hexToColor());
        formats.append(range);
    }
    return formats;
}

QString KIMUIKitLinkedText::linkAt(const QTextLayout& layout, const QList<Link>& links,
                                   const QPointF& local) {
    if (links.isEmpty()) return {};
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        const QRectF lineRect(line.position().x(), line.position().y(), line.naturalTextWidth(),
                              line.height());
        if (!lineRect.contains(local)) continue;
        // CursorOnCharacter picks the character under the point, not the nearest gap, so the right
        // half of a link's last character still hits.
        const int cursor = line.xToCursor(local.x(), QTextLine::CursorOnCharacter);
        for (const Link& link : links)
            if (cursor >= link.start && cursor < link.start + link.length) return link.url;
    }
    return {};
}
