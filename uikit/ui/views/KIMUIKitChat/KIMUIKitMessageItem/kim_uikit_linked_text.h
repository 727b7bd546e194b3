#pragma once

#include "ui/views/KIMUIKitChat/KIMUIKitTextField/special_text/kim_uikit_sticker_text.h"

#include <QFont>
#include <QList>
#include <QPointF>
#include <QString>
#include <QTextLayout>

// A message text with its web addresses as links, as the text bubble and the translation strip
// show it: the addresses that LinkUtils' pattern finds, drawn in the link colour (0xFF015FFF),
// opened through LinkUtils::launchURL (http/https only).
namespace KIMUIKitLinkedText {

struct Link {
    int start = 0;
    int length = 0;
    QString url;
    bool operator==(const Link&) const = default;
};

struct Runs {
    QString text;  // the text as shown (markers removed)
    QList<Link> links;
};

// The shown text and its links; `withLinks` false (a chat that shows no links) gives the text
// alone.
Runs runsOf(const QString& raw, bool withLinks);
// The shown text with its sticker tokens as pictures (tokens inside links stay text); the links
// of `runs` are moved to their places in it.
KIMUIKitStickerText::Shown withStickers(Runs& runs, const QFont& font);
// The link colour over every link, for QTextLayout::setFormats.
QList<QTextLayout::FormatRange> linkFormats(const QList<Link>& links);
// The address under a point in the coordinates the layout was drawn at (its lines' own); ""
// when none.
QString linkAt(const QTextLayout& layout, const QList<Link>& links, const QPointF& local);

}  // namespace KIMUIKitLinkedText
