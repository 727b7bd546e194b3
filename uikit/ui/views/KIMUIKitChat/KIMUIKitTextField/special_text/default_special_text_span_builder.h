#pragma once

#include "ui/views/KIMUIKitChat/KIMUIKitTextField/special_text/emoji_text.h"
#include "ui/views/KIMUIKitChat/KIMUIKitTextField/special_text/http_text.h"
#include "ui/views/KIMUIKitChat/KIMUIKitTextField/special_text/special_text_span.h"
#include "ui/views/KIMUIKitChat/kim_uikit_cloud_custom_data.h"

#include <QList>
#include <QString>

#include <optional>
#include <variant>

// Cuts message texts into plain runs, sticker pictures ("[" + name + "]") and marked links
// ("!@TURL#*&$" + URL + "!@TURL#*&$"). Inside a special text no other starts, and an
// unterminated start stays plain text.
class DefaultSpecialTextSpanBuilder {
public:
    using SpecialText = std::variant<EmojiText, HttpText>;

    DefaultSpecialTextSpanBuilder(bool useClassicFaces, bool linkEnabled,
                                  QList<CustomEmojiFaceData> customEmojiStickerList = {});

    // `flag` is the text scanned since the last special text; `index` the offset of its last
    // character. A token is tested first, then (with links on) a link marker.
    std::optional<SpecialText> createSpecialText(const QString& flag,
                                                 std::optional<double> fontSize, int index) const;

    // The whole text as runs, in order; joined, their actual texts give the text back.
    QList<SpecialTextSpan> build(const QString& text,
                                 std::optional<double> fontSize = std::nullopt) const;

    bool useClassicFaces() const { return m_useClassicFaces; }
    bool linkEnabled() const { return m_linkEnabled; }
    const QList<CustomEmojiFaceData>& customEmojiStickerList() const { return m_custom; }

private:
    bool m_useClassicFaces;
    bool m_linkEnabled;
    QList<CustomEmojiFaceData> m_custom;
};
