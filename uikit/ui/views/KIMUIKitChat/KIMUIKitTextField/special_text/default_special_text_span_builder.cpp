/*
 * Splits a message into spans in one pass over its characters. build() collects plain text until
 * createSpecialText() recognises a start flag at its end, then feeds the following characters to
 * that special text until it reports being closed. Offsets refer to the original text, so each
 * plain run is flushed with its own start before the special one begins.
 */
#include "ui/views/KIMUIKitChat/KIMUIKitTextField/special_text/default_special_text_span_builder.h"

#include <utility>

DefaultSpecialTextSpanBuilder::DefaultSpecialTextSpanBuilder(
    bool useClassicFaces, bool linkEnabled, QList<CustomEmojiFaceData> customEmojiStickerList)
    : m_useClassicFaces(useClassicFaces),
      m_linkEnabled(linkEnabled),
      m_custom(std::move(customEmojiStickerList)) {}

std::optional<DefaultSpecialTextSpanBuilder::SpecialText>
DefaultSpecialTextSpanBuilder::createSpecialText(const QString& flag,
                                                 std::optional<double> fontSize, int index) const {
    if (flag.isEmpty()) return std::nullopt;
    if (flag.endsWith(EmojiText::kStartFlag)) {
        return SpecialText(EmojiText(fontSize, index, m_useClassicFaces, m_custom));
    }
    if (m_linkEnabled && flag.endsWith(HttpText::kFlag)) {
        // `index` is the flag's last character, so the start lies size - 1 before it: a
        // ten-character flag ending at index 12 starts at 3. The emoji flag is one character long
        // and needs no such shift.
        return SpecialText(HttpText(index - (HttpText::kFlag.size() - 1)));
    }
    return std::nullopt;
}

QList<SpecialTextSpan> DefaultSpecialTextSpanBuilder::build(const QString& text,
                                                            std::optional<double> fontSize) const {
    QList<SpecialTextSpan> spans;
    QString plain;
    int plainStart = 0;
    std::optional<SpecialText> current;
    // Moves plainStart even when there is nothing to emit, so adjacent special texts produce no
    // empty spans between them.
    auto flushPlain = [&](int end) {
        if (!plain.isEmpty()) {
            SpecialTextSpan span;
            span.start = plainStart;
            span.actualText = plain;
            span.shownText = plain;
            spans.append(span);
        }
        plain.clear();
        plainStart = end;
    };
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (current) {
            const bool closed =
                std::visit([c](auto& special) { return special.append(c); }, *current);
            if (closed) {
                spans.append(std::visit([](const auto& s) { return s.finishText(); }, *current));
                current.reset();
                plainStart = i + 1;
            }
            continue;
        }
        plain.append(c);
        auto special = createSpecialText(plain, fontSize, i);
        if (!special) continue;
        const int flagLength = std::holds_alternative<EmojiText>(*special)
                                   ? EmojiText::kStartFlag.size()
                                   : HttpText::kFlag.size();
        // The flag's characters were already appended to the plain run and must come off before
        // flushing. For "hi[ok]" the flag is found at i = 2 with "hi[" collected; "hi" is emitted
        // at start 0 and the token begins at 2.
        plain.chop(flagLength);
        flushPlain(i + 1 - flagLength);
        current = std::move(special);
    }
    if (current) {
        // Unterminated: the start flag and what followed stay plain text.
        const bool isEmoji = std::holds_alternative<EmojiText>(*current);
        const QString rest = (isEmoji ? EmojiText::kStartFlag : HttpText::kFlag) +
                             std::visit([](const auto& s) { return s.content(); }, *current);
        // The plain run was flushed when the special text opened, so replacing it here loses
        // nothing. "a[b" gives "a" at 0 and "[b" at 1.
        plainStart = std::visit([](const auto& s) { return s.start(); }, *current);
        plain = rest;
    }
    flushPlain(text.size());
    return spans;
}
