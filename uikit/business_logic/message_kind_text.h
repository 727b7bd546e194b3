#pragma once

#include "records/chat_enums.h"

#include <QString>

// Where a message's kind is named in one line. The places agree on the bracketed labels of the
// media kinds and differ on the rest (custom messages, group tips, unknown kinds, the push
// record's and the stored reply summary's own wording); every place's texts stand in one table.
enum class MessageKindPlace {
    kAbstract,         // the one-line abstract of forward lists and copies
    kSearchDetail,     // a found message's line in the search detail
    kOwnRow,           // a conversation row's second line for an own one-to-one message
    kOtherRow,         // the same line for every other message
    kPushDescription,  // the offline push record's description
    kRepliedSummary,   // the summary stored with a reply to the message
    kQuote,            // the quoted line in a reply bubble
};

// The place's text for a message of this element type, as UTF-8 source text (the kit's
// translation context may look it up); nullptr where the place has none and uses a rule of its
// own (the message's text, a media preview, a fallback). Text messages have none at every place
// but the replied summary, whose text names a missing text element.
const char* messageKindSource(int elemType, MessageKindPlace place);

inline const char* messageKindSource(ElemType type, MessageKindPlace place) {
    return messageKindSource(static_cast<int>(type), place);
}

// The same text as a QString; empty where the place has none.
QString messageKindText(int elemType, MessageKindPlace place);

inline QString messageKindText(ElemType type, MessageKindPlace place) {
    return messageKindText(static_cast<int>(type), place);
}
