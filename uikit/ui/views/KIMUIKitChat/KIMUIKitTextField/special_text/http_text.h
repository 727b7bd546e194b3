#pragma once

#include "ui/views/KIMUIKitChat/KIMUIKitTextField/special_text/special_text_span.h"

#include <QString>

// A marked URL being collected: from one "!@TURL#*&$" to the next.
class HttpText {
public:
    static inline const QString kFlag = QStringLiteral("!@TURL#*&$");
    static inline const QColor kLinkColor = QColor(0x01, 0x5f, 0xff);

    explicit HttpText(int start);

    int start() const { return m_start; }
    // Adds one character; true when it closed the link (the closing marker is not content).
    bool append(QChar c);
    const QString& content() const { return m_content; }

    // The URL without markers in the link colour; its text keeps both markers.
    SpecialTextSpan finishText() const;

private:
    int m_start;
    QString m_content;
};
