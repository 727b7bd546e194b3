#include "kui_chat_message_filter_cache.h"

#include <algorithm>
#include <utility>

namespace {

// How far down a new list the newest message of the last pass is looked for: arrivals and newer
// pages put at most this many messages on top.
constexpr qsizetype kShiftWindowFilterCache = 256;
// Shown-in-place messages that no answer needs any more are dropped once they outnumber the
// needed ones by this much.
constexpr qsizetype kChangedSlackFilterCache = 32;

// The two are records of one message (perhaps in different states).
bool sameRecordFilterCache(const ChatMessage& a, const ChatMessage& b) {
    if (!a.msgID.isEmpty() && a.msgID == b.msgID) return true;
    if (a.id.has_value() && !a.id->isEmpty() && a.id == b.id) return true;
    return a.random != 0 && a.random == b.random;
}

}  // namespace

void KUIChatMessageFilterCache::startPass(bool editPass, qsizetype newFrom) {
    m_newChanged.clear();
    m_oldIndexBuilt = false;
    m_oldIndex.clear();
    m_inPass = true;
    m_editPass = editPass;
    m_shift = 0;
    m_newFrom = newFrom;
}

void KUIChatMessageFilterCache::beginPass(const KUIChatMessageParts& source) {
    compactChanged();
    m_next = source;
    m_nextAnswers = QList<qint32>(source.size(), kUnasked);
    startPass(false, -1);
    if (m_source.isEmpty() || source.isEmpty()) return;
    const ChatMessage& oldNewest = m_source.at(0);
    const qsizetype window = std::min(source.size(), kShiftWindowFilterCache);
    for (qsizetype k = 0; k < window; ++k) {
        if (sameRecordFilterCache(source.at(k), oldNewest)) {
            m_shift = k;
            break;
        }
    }
}

void KUIChatMessageFilterCache::beginOlderPage(const QList<ChatMessage>& page) {
    compactChanged();
    const qsizetype pageFrom = m_source.size();
    m_next = m_source;
    m_next.append(page);
    m_nextAnswers = m_answers;
    m_nextAnswers.resize(m_next.size(), kUnasked);
    startPass(false, pageFrom);
}

void KUIChatMessageFilterCache::beginNewerPart(const KUIChatMessageParts& source, qsizetype count) {
    compactChanged();
    m_next = source;
    m_nextAnswers = QList<qint32>(count, kUnasked);
    m_nextAnswers.append(m_answers);
    m_nextAnswers.resize(source.size(), kUnasked);
    startPass(true, -1);
}

void KUIChatMessageFilterCache::beginReplaced(const KUIChatMessageParts& source,
                                              const QList<qsizetype>& rows) {
    compactChanged();
    m_next = source;
    m_nextAnswers = m_answers;
    m_nextAnswers.resize(source.size(), kUnasked);
    for (const qsizetype i : rows) m_nextAnswers[i] = kUnasked;
    startPass(true, -1);
}

qint32 KUIChatMessageFilterCache::answer(qsizetype i, const Filter& filter) {
    Q_ASSERT(m_inPass);
    if (const qint32 known = m_nextAnswers.at(i); known != kUnasked) return known;
    if (m_editPass) return ask(i, filter);
    qint32 result = kUnasked;
    // An older page's messages are new to the cache.
    if (m_newFrom >= 0 && i >= m_newFrom) return ask(i, filter);
    const qsizetype j = i - m_shift;
    // Above the last pass's newest message: arrivals, new.
    if (j < 0) return ask(i, filter);
    if (j < m_source.size()) {
        if (takeOver(i, j, result)) {
            m_nextAnswers[i] = result;
            return result;
        }
        // The message changed where it stands: its old answer no longer holds.
        if (sameRecordFilterCache(m_next.at(i), m_source.at(j))) return ask(i, filter);
    }
    // Rows came or went in between, or the list grew below without this cache: find the
    // message by its ID.
    const QString& msgID = m_next.at(i).msgID;
    if (!msgID.isEmpty()) {
        buildOldIndex();
        const auto found = m_oldIndex.constFind(msgID);
        if (found != m_oldIndex.constEnd() && takeOver(i, *found, result)) {
            m_shift = i - *found;
            m_nextAnswers[i] = result;
            return result;
        }
    }
    return ask(i, filter);
}

void KUIChatMessageFilterCache::endPass() {
    Q_ASSERT(m_inPass);
    m_source = std::exchange(m_next, KUIChatMessageParts{});
    m_answers = std::exchange(m_nextAnswers, QList<qint32>{});
    m_lastPassChanged = std::exchange(m_newChanged, QList<ChatMessage>{});
    m_changed.append(m_lastPassChanged);
    m_oldIndex.clear();
    m_oldIndexBuilt = false;
    m_inPass = false;
    m_editPass = false;
}

qint32 KUIChatMessageFilterCache::ask(qsizetype i, const Filter& filter) {
    ++m_asked;
    MessageFilterResult filtered = filter(m_next.at(i));
    qint32 result = kShown;
    if (filtered.dropped) {
        result = kDropped;
    } else if (filtered.replacement.has_value()) {
        result = qint32(m_changed.size() + m_newChanged.size());
        m_newChanged.append(std::move(*filtered.replacement));
    }
    m_nextAnswers[i] = result;
    return result;
}

bool KUIChatMessageFilterCache::takeOver(qsizetype i, qsizetype j, qint32& result) const {
    const qint32 old = m_answers.at(j);
    if (old == kUnasked) return false;
    const ChatMessage& now = m_next.at(i);
    const ChatMessage& before = m_source.at(j);
    // The cache shares the buffers it holds, so nobody can have changed an object in them: the
    // same object is the same message.
    if (&now != &before && !(now == before)) return false;
    result = old;
    return true;
}

void KUIChatMessageFilterCache::buildOldIndex() {
    if (m_oldIndexBuilt) return;
    m_oldIndexBuilt = true;
    m_oldIndex.reserve(m_source.size());
    for (qsizetype j = 0; j < m_source.size(); ++j) {
        const QString& msgID = m_source.at(j).msgID;
        if (msgID.isEmpty() || m_oldIndex.contains(msgID)) continue;
        m_oldIndex.insert(msgID, j);
    }
}

void KUIChatMessageFilterCache::compactChanged() {
    if (m_changed.size() <= kChangedSlackFilterCache) return;
    QList<qint32> remap(m_changed.size(), -1);
    qsizetype live = 0;
    for (const qint32 a : std::as_const(m_answers)) {
        if (a >= 0 && remap.at(a) < 0) remap[a] = qint32(live++);
    }
    if (m_changed.size() <= 2 * live + kChangedSlackFilterCache) return;
    QList<ChatMessage> kept(live);
    for (qsizetype k = 0; k < m_changed.size(); ++k) {
        if (remap.at(k) >= 0) kept[remap.at(k)] = m_changed.at(k);
    }
    for (qint32& a : m_answers) {
        if (a >= 0) a = remap.at(a);
    }
    m_changed = KUIChatMessageParts(std::move(kept));
}
