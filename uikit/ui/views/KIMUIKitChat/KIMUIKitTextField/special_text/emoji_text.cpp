/*
 * Collects the characters between the brackets and turns the finished token into a span. The
 * opening bracket is consumed before construction and the closing one is not stored, so
 * finishText() puts both back to form the lookup key and the span's actual text.
 */
#include "ui/views/KIMUIKitChat/KIMUIKitTextField/special_text/emoji_text.h"

#include "ui/views/KIMUIKitChat/KIMUIKitTextField/special_text/kim_uikit_sticker_table.h"

#include <utility>

EmojiText::EmojiText(std::optional<double> fontSize, int start, bool useClassicFaces,
                     QList<CustomEmojiFaceData> customEmojiStickerList)
    : m_fontSize(fontSize),
      m_start(start),
      m_useClassicFaces(useClassicFaces),
      m_custom(std::move(customEmojiStickerList)) {}

bool EmojiText::append(QChar c) {
    if (c == kEndFlag.front()) return true;
    m_content.append(c);
    return false;
}

SpecialTextSpan EmojiText::finishText() const {
    const QString key = kStartFlag + m_content + kEndFlag;
    SpecialTextSpan span;
    span.start = m_start;
    span.actualText = key;
    const auto picture = KIMUIKitStickerTable::picturePath(key, m_useClassicFaces, m_custom);
    if (!picture) {
        span.kind = SpecialTextSpan::Kind::plain;
        span.shownText = key;
        return span;
    }
    span.kind = SpecialTextSpan::Kind::image;
    span.picturePath = *picture;
    // A font size of 14 gives 20.16; the fallback applies only when the size is absent, not when
    // it is zero.
    span.size = m_fontSize ? *m_fontSize * 1.44 : 16.0;
    return span;
}
