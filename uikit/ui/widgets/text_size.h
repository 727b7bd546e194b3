#pragma once

#include <QFont>
#include <QSizeF>
#include <QString>
#include <QStringList>

// Text measuring shared by the widgets that shorten or wrap text themselves.
class TextSize {
public:
    static constexpr int kMaxLines = 29;

    // The size of `text` laid out left to right in `font` with no width limit and at most 29
    // lines; the zero size for the empty text.
    static QSizeF boundingTextSize(const QString& text, const QFont& font);

    // The text's user-perceived characters (grapheme clusters): an emoji ZWJ sequence, a flag or
    // a letter with combining marks is one entry, so cuts never split one.
    static QStringList graphemes(const QString& text);

    // The font size of `font` in pixels (the size it is drawn at when it sets only points), 14
    // when it has none.
    static qreal fontPixelSize(const QFont& font);
};
