#pragma once

#include "ui/views/KIMUIKitChat/KIMUIKitTextField/special_text/special_text_span.h"
#include "ui/views/KIMUIKitChat/kim_uikit_cloud_custom_data.h"

#include <QList>
#include <QString>

#include <optional>

// A sticker token being collected: from "[" to the next "]".
class EmojiText {
public:
    static inline const QString kStartFlag = QStringLiteral("[");
    static inline const QString kEndFlag = QStringLiteral("]");

    EmojiText(std::optional<double> fontSize, int start, bool useClassicFaces,
              QList<CustomEmojiFaceData> customEmojiStickerList);

    int start() const { return m_start; }
    // Adds one character; true when it closed the token.
    bool append(QChar c);
    const QString& content() const { return m_content; }

    // A picture of font size x 1.44 (16 without a size) for a known token, else the token as
    // plain text.
    SpecialTextSpan finishText() const;

private:
    std::optional<double> m_fontSize;
    int m_start;
    bool m_useClassicFaces;
    QList<CustomEmojiFaceData> m_custom;
    QString m_content;
};
