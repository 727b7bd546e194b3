#pragma once

#include <QColor>
#include <QString>

// One run of a text as the span builder cut it: plain text, a sticker picture that keeps its
// token as its text, or a link that keeps its markers as its text.
struct SpecialTextSpan {
    enum class Kind { plain, image, link };

    Kind kind = Kind::plain;
    int start = 0;        // offset of the run in the whole text
    QString actualText;   // what the run stands for in the text (token, marked URL, plain text)
    QString shownText;    // what is drawn (plain text, the URL without markers; "" for pictures)
    QString picturePath;  // asset path of a picture
    double size = 0;      // side of a picture
    QColor color;         // colour of a link

    bool operator==(const SpecialTextSpan&) const = default;
};
