/*
 * Collects a marked URL one character at a time until the closing marker arrives, then turns it
 * into a link span.
 */
#include "ui/views/KIMUIKitChat/KIMUIKitTextField/special_text/http_text.h"

HttpText::HttpText(int start) : m_start(start) {}

bool HttpText::append(QChar c) {
    m_content.append(c);
    // The ten-character marker is content until its last character arrives.
    if (m_content.endsWith(kFlag)) {
        m_content.chop(kFlag.size());
        return true;
    }
    return false;
}

SpecialTextSpan HttpText::finishText() const {
    SpecialTextSpan span;
    span.kind = SpecialTextSpan::Kind::link;
    span.start = m_start;
    span.actualText = kFlag + m_content + kFlag;
    span.shownText = m_content;
    span.color = kLinkColor;
    return span;
}
