#pragma once

#include "business_logic/kui_chat_display_list.h"
#include "business_logic/life_cycle/chat_life_cycle.h"
#include "records/chat_message.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>

// The answers of a chat's per-message display filter (ChatLifeCycle::messageFilter), kept from
// one display-list build to the next so that a message that did not change is not asked again.
//
// The cache holds the messages it answered as they were (shared with the stored list they came
// from, so nothing is copied) and one answer per message. A later build over the stored list
// takes an answer over when it finds the same message object, or a message equal to it in every
// field; it finds them by position (arrivals on top and older pages below shift positions by a
// fixed amount) and, when that fails, by msgID. Messages shown in place of others are kept in
// parts of their own and shared with the display lists, so rows of unchanged messages stay the
// same objects from list to list.
//
// A build is one pass: beginPass() (or beginOlderPage(), beginNewerPart(), beginReplaced()),
// answer() for the messages the display list asks about, endPass().
class KUIChatMessageFilterCache {
public:
    using Filter = std::function<MessageFilterResult(const ChatMessage&)>;

    static constexpr qint32 kShown = -1;    // shown as it is
    static constexpr qint32 kDropped = -2;  // left out
    static constexpr qint32 kUnasked = -3;  // not asked (hidden before the filter)

    // A pass over `source`, every stored message newest first.
    void beginPass(const KUIChatMessageParts& source);
    // A pass over the messages held so far and `page` after them (an older page): only the
    // page's messages are new.
    void beginOlderPage(const QList<ChatMessage>& page);
    // A pass over `source`, the messages held so far with `count` newer ones in front: only
    // those are new.
    void beginNewerPart(const KUIChatMessageParts& source, qsizetype count);
    // A pass over `source`, the messages held so far with the messages at `rows` replaced: only
    // those are new.
    void beginReplaced(const KUIChatMessageParts& source, const QList<qsizetype>& rows);
    // The answer for message `i` of the pass: kShown, kDropped, or the index in changed() of the
    // message shown in its place. Asks `filter` unless an earlier answer stands.
    qint32 answer(qsizetype i, const Filter& filter);
    // The pass ends: its messages and answers are what the next pass starts from.
    void endPass();

    // The messages shown in place of others; indices as answer() gives them. After endPass()
    // they include those of the pass.
    const KUIChatMessageParts& changed() const { return m_changed; }
    // The messages of the last pass, and its answers (kUnasked where none was asked).
    const KUIChatMessageParts& source() const { return m_source; }
    const QList<qint32>& answers() const { return m_answers; }
    // The messages the last pass put into changed(), in index order: they follow the ones
    // changed() held before that pass.
    const QList<ChatMessage>& lastPassChanged() const { return m_lastPassChanged; }
    // How often the filter was asked since the cache was made (for tests and benchmarks).
    qint64 askedCount() const { return m_asked; }

private:
    qint32 ask(qsizetype i, const Filter& filter);
    // The answer of the last pass for its message `j`, when message `i` of this pass is it.
    bool takeOver(qsizetype i, qsizetype j, qint32& result) const;
    void buildOldIndex();
    // Messages shown in place of others that no answer points to any more are let go.
    void compactChanged();
    // The running pass starts over: nothing asked yet, no shift.
    void startPass(bool editPass, qsizetype newFrom);

    // The last finished pass.
    KUIChatMessageParts m_source;
    QList<qint32> m_answers;
    KUIChatMessageParts m_changed;
    // The running pass.
    KUIChatMessageParts m_next;
    QList<qint32> m_nextAnswers;
    QList<ChatMessage> m_newChanged;
    QList<ChatMessage> m_lastPassChanged;
    qsizetype m_shift = 0;     // message i of this pass is message i - m_shift of the last one
    qsizetype m_newFrom = -1;  // in an older-page pass: the page's first index
    bool m_editPass = false;   // every message not answered yet is new: it is asked
    bool m_oldIndexBuilt = false;
    QHash<QString, qsizetype> m_oldIndex;  // msgID -> its first position in the last pass
    bool m_inPass = false;
    qint64 m_asked = 0;
};
