#pragma once

#include "records/chat_message.h"

#include <QList>

#include <algorithm>
#include <compare>
#include <iterator>
#include <utility>

// Messages kept as a run of shared lists, read through one index over all of them (newest
// first). An older page joins as one more part and newer messages as one more part in front, and
// a message replaced in place splits only the slice that holds it, so nothing already held is
// copied. The lists are never written once held: their buffers stay shared with every copy.
class KUIChatMessageParts {
public:
    KUIChatMessageParts() = default;
    explicit KUIChatMessageParts(QList<ChatMessage> list) { append(std::move(list)); }

    void append(QList<ChatMessage> part) {
        if (part.isEmpty()) return;
        const qsizetype n = part.size();
        appendSlice(Slice{std::move(part), 0, n});
    }
    // Every part of `other` after these, shared.
    void append(const KUIChatMessageParts& other) {
        for (const Slice& slice : other.m_parts) appendSlice(slice);
    }
    // `part` in front of these (newer messages on top).
    void prepend(QList<ChatMessage> part) {
        if (part.isEmpty()) return;
        const qsizetype n = part.size();
        m_parts.prepend(Slice{std::move(part), 0, n});
        for (qsizetype& start : m_starts) start += n;
        m_starts.prepend(0);
        m_size += n;
    }
    // Message i becomes `message`; the slice that held it is split around it.
    void replace(qsizetype i, ChatMessage message) {
        const qsizetype p = partOf(i);
        const Slice old = m_parts.at(p);
        const qsizetype local = i - m_starts.at(p);
        QList<Slice> slices;
        if (local > 0) slices.append(Slice{old.list, old.from, local});
        slices.append(Slice{QList<ChatMessage>{std::move(message)}, 0, 1});
        if (local + 1 < old.size)
            slices.append(Slice{old.list, old.from + local + 1, old.size - local - 1});
        m_parts.remove(p);
        qsizetype start = m_starts.at(p);
        m_starts.remove(p);
        for (qsizetype k = 0; k < slices.size(); ++k) {
            m_parts.insert(p + k, slices.at(k));
            m_starts.insert(p + k, start);
            start += slices.at(k).size;
        }
    }
    // The `n` messages from `pos` on (shared).
    KUIChatMessageParts mid(qsizetype pos, qsizetype n) const {
        KUIChatMessageParts part;
        for (qsizetype p = 0; p < m_parts.size() && part.m_size < n; ++p) {
            const Slice& slice = m_parts.at(p);
            const qsizetype start = m_starts.at(p);
            if (start + slice.size <= pos) continue;
            const qsizetype skip = std::max<qsizetype>(0, pos - start);
            const qsizetype take = std::min(slice.size - skip, n - part.m_size);
            part.appendSlice(Slice{slice.list, slice.from + skip, take});
        }
        return part;
    }
    qsizetype size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    qsizetype partCount() const { return m_parts.size(); }
    const ChatMessage& at(qsizetype i) const {
        if (m_parts.size() == 1) {
            const Slice& only = m_parts.constFirst();
            return only.list.at(only.from + i);
        }
        const qsizetype p = partOf(i);
        const Slice& slice = m_parts.at(p);
        return slice.list.at(slice.from + i - m_starts.at(p));
    }
    // The index of the first message from `from` on for which `pred` holds; -1 when none.
    template <typename Pred>
    qsizetype indexWhere(Pred pred, qsizetype from = 0) const {
        for (qsizetype p = 0; p < m_parts.size(); ++p) {
            const Slice& slice = m_parts.at(p);
            const qsizetype start = m_starts.at(p);
            if (start + slice.size <= from) continue;
            for (qsizetype k = std::max<qsizetype>(0, from - start); k < slice.size; ++k) {
                if (pred(slice.list.at(slice.from + k))) return start + k;
            }
        }
        return -1;
    }
    // Calls `visit` with every message in order; nothing is copied.
    template <typename Visit>
    void forEach(Visit visit) const {
        for (const Slice& slice : m_parts) {
            for (qsizetype k = 0; k < slice.size; ++k) visit(slice.list.at(slice.from + k));
        }
    }
    // Copies of the messages for which `pred` holds, in order; the others are not copied.
    template <typename Pred>
    QList<ChatMessage> copiesWhere(Pred pred) const {
        QList<ChatMessage> picked;
        forEach([&](const ChatMessage& m) {
            if (pred(m)) picked.append(m);
        });
        return picked;
    }
    // These messages without those for which `pred` holds: the runs between them stay shared.
    template <typename Pred>
    KUIChatMessageParts without(Pred pred) const {
        KUIChatMessageParts kept;
        for (const Slice& slice : m_parts) {
            qsizetype run = 0;  // where the current run of kept messages starts, in the slice
            for (qsizetype k = 0; k < slice.size; ++k) {
                if (!pred(slice.list.at(slice.from + k))) continue;
                kept.appendSlice(Slice{slice.list, slice.from + run, k - run});
                run = k + 1;
            }
            kept.appendSlice(Slice{slice.list, slice.from + run, slice.size - run});
        }
        return kept;
    }
    // Every message in order as one plain list. A single whole list is shared, not copied.
    QList<ChatMessage> toList() const {
        if (m_parts.size() == 1 && m_parts.constFirst().from == 0 &&
            m_parts.constFirst().size == m_parts.constFirst().list.size()) {
            return m_parts.constFirst().list;
        }
        QList<ChatMessage> list;
        list.reserve(m_size);
        for (const Slice& slice : m_parts) {
            for (qsizetype k = 0; k < slice.size; ++k) list.append(slice.list.at(slice.from + k));
        }
        return list;
    }

private:
    struct Slice {
        QList<ChatMessage> list;
        qsizetype from = 0;
        qsizetype size = 0;
    };
    void appendSlice(Slice slice) {
        if (slice.size <= 0) return;
        m_starts.append(m_size);
        m_size += slice.size;
        m_parts.append(std::move(slice));
    }
    // The last part that starts at or before i.
    qsizetype partOf(qsizetype i) const {
        const auto it = std::upper_bound(m_starts.cbegin(), m_starts.cend(), i);
        return (it - m_starts.cbegin()) - 1;
    }

    QList<Slice> m_parts;
    QList<qsizetype> m_starts;  // index of each part's first message
    qsizetype m_size = 0;
};

// A conversation's display list, newest first: messages with time dividers between them.
//
// The messages are not copied: the list shares the buffers of the message list it was built from
// (usually the store's stored list) and keeps one index per row into them, so 10,000 rows cost
// 10,000 ints on top of the stored list. Dividers are kept apart in a small list of their own.
// Like QList it is implicitly shared and never changes once built.
class KUIChatDisplayList {
public:
    KUIChatDisplayList() = default;
    // `rows`: per row, an index into `messages`, or -(k + 1) for divider k.
    KUIChatDisplayList(QList<ChatMessage> messages, QList<qint32> rows, QList<ChatMessage> dividers)
        : m_messages(std::move(messages)),
          m_rows(std::move(rows)),
          m_dividers(std::move(dividers)),
          m_serial(nextSerial()) {}
    KUIChatDisplayList(KUIChatMessageParts messages, QList<qint32> rows,
                       KUIChatMessageParts dividers)
        : m_messages(std::move(messages)),
          m_rows(std::move(rows)),
          m_dividers(std::move(dividers)),
          m_serial(nextSerial()) {}
    // Every message of `list` in its order, one row each.
    static KUIChatDisplayList fromList(QList<ChatMessage> list) {
        QList<qint32> rows;
        rows.reserve(list.size());
        for (qsizetype i = 0; i < list.size(); ++i) rows.append(qint32(i));
        return KUIChatDisplayList(std::move(list), std::move(rows), QList<ChatMessage>{});
    }

    // This list with older rows added at its oldest end, sharing everything it holds: first
    // `dropLast` rows come off its end (the divider above the old oldest message that now has an
    // older neighbour within the gap), then `rows` follow, indices into `messages` or -(k + 1)
    // for divider k of `dividers`. The result remembers that it extends this list.
    KUIChatDisplayList extendedAtOldestEnd(QList<ChatMessage> messages, const QList<qint32>& rows,
                                           QList<ChatMessage> dividers, qsizetype dropLast) const {
        return extendedAtOldestEnd(KUIChatMessageParts(std::move(messages)), rows,
                                   std::move(dividers), dropLast);
    }
    KUIChatDisplayList extendedAtOldestEnd(const KUIChatMessageParts& messages,
                                           const QList<qint32>& rows, QList<ChatMessage> dividers,
                                           qsizetype dropLast) const {
        const qint32 messageBase = qint32(m_messages.size());
        const qint32 dividerBase = qint32(m_dividers.size());
        const qsizetype kept = std::max<qsizetype>(0, m_rows.size() - dropLast);
        QList<qint32> all = m_rows.first(kept);
        all.reserve(kept + rows.size());
        for (const qint32 r : rows) all.append(r >= 0 ? r + messageBase : r - dividerBase);
        KUIChatDisplayList extended =
            derived(std::move(all), messages, std::move(dividers), BaseKind::older);
        extended.m_baseRows = kept;
        return extended;
    }
    // This list with newer rows in front of its newest, sharing everything it holds: `rows` are
    // indices into `messages` or -(k + 1) for divider k of `dividers`, newest first; the old rows
    // follow unchanged (a divider belongs to the message above it, so the old newest keeps its
    // own). The result remembers that it extends this list.
    KUIChatDisplayList extendedAtNewestEnd(const KUIChatMessageParts& messages,
                                           const QList<qint32>& rows,
                                           QList<ChatMessage> dividers) const {
        const qint32 messageBase = qint32(m_messages.size());
        const qint32 dividerBase = qint32(m_dividers.size());
        QList<qint32> all;
        all.reserve(rows.size() + m_rows.size());
        for (const qint32 r : rows) all.append(r >= 0 ? r + messageBase : r - dividerBase);
        all.append(m_rows);
        KUIChatDisplayList extended =
            derived(std::move(all), messages, std::move(dividers), BaseKind::newer);
        extended.m_baseRows = rows.size();
        return extended;
    }
    // This list with some rows showing other entries, every other row shared: the first
    // messages.size() of `rows` are message rows taking messages.at(k) in order, the rest divider
    // rows taking `dividers` in order. The result remembers which rows it replaced.
    KUIChatDisplayList withRowsReplaced(const QList<qsizetype>& rows,
                                        const KUIChatMessageParts& messages,
                                        QList<ChatMessage> dividers) const {
        QList<qint32> all = m_rows;
        const qint32 messageBase = qint32(m_messages.size());
        const qint32 dividerBase = qint32(m_dividers.size());
        for (qsizetype k = 0; k < rows.size(); ++k) {
            all[rows.at(k)] = k < messages.size()
                                  ? messageBase + qint32(k)
                                  : -(dividerBase + qint32(k - messages.size()) + 1);
        }
        KUIChatDisplayList replaced =
            derived(std::move(all), messages, std::move(dividers), BaseKind::replaced);
        replaced.m_replacedRows = rows;
        return replaced;
    }
    // When this list was made by extendedAtOldestEnd() of `older` (or of a copy of it): how many
    // leading rows the two share, row for row the same objects; -1 otherwise.
    qsizetype sharedLeadingRows(const KUIChatDisplayList& older) const {
        if (!derivesFrom(older, BaseKind::older)) return -1;
        return m_baseRows;
    }
    // When this list was made by extendedAtNewestEnd() of `older`: how many rows it put in front
    // (the rest are the rows of `older`, the same objects); -1 otherwise.
    qsizetype addedAtNewestEnd(const KUIChatDisplayList& older) const {
        if (!derivesFrom(older, BaseKind::newer)) return -1;
        return m_baseRows;
    }
    // When this list was made by withRowsReplaced() of `older`: the rows it replaced (every
    // other row is the same object); nullptr otherwise.
    const QList<qsizetype>* replacedRows(const KUIChatDisplayList& older) const {
        if (!derivesFrom(older, BaseKind::replaced)) return nullptr;
        return &m_replacedRows;
    }
    // This list and `other` are one build (copies of one list).
    bool isSameBuild(const KUIChatDisplayList& other) const {
        return m_serial != 0 && m_serial == other.m_serial;
    }
    // This list, built again with the same rows as `other`, counts as a copy of it.
    void takeSerialOf(const KUIChatDisplayList& other) {
        m_serial = other.m_serial;
        m_baseSerial = 0;
        m_baseKind = BaseKind::none;
    }
    // How many shared parts the list's messages are held in (grows with every join).
    qsizetype messagePartCount() const { return m_messages.partCount(); }

    qsizetype size() const { return m_rows.size(); }
    qsizetype count() const { return m_rows.size(); }
    bool isEmpty() const { return m_rows.isEmpty(); }
    const ChatMessage& at(qsizetype row) const {
        const qint32 r = m_rows.at(row);
        return r >= 0 ? m_messages.at(r) : m_dividers.at(-r - 1);
    }
    const ChatMessage& operator[](qsizetype row) const { return at(row); }
    const ChatMessage& first() const { return at(0); }
    const ChatMessage& constFirst() const { return at(0); }
    const ChatMessage& last() const { return at(size() - 1); }
    const ChatMessage& constLast() const { return at(size() - 1); }
    // Whether the row is one of the list's own time dividers.
    bool isDividerRow(qsizetype row) const { return m_rows.at(row) < 0; }

    // The rows from `pos` on; shares the messages.
    KUIChatDisplayList mid(qsizetype pos) const {
        return KUIChatDisplayList(m_messages, m_rows.mid(pos), m_dividers);
    }
    KUIChatDisplayList mid(qsizetype pos, qsizetype length) const {
        return KUIChatDisplayList(m_messages, m_rows.mid(pos, length), m_dividers);
    }
    // A plain copy of every row.
    QList<ChatMessage> toList() const {
        QList<ChatMessage> list;
        list.reserve(size());
        for (qsizetype i = 0; i < size(); ++i) list.append(at(i));
        return list;
    }
    // Row `row` of this list and row `otherRow` of `other` are one stored object (so equal).
    bool sharesRow(qsizetype row, const KUIChatDisplayList& other, qsizetype otherRow) const {
        return &at(row) == &other.at(otherRow);
    }

    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = ChatMessage;
        using difference_type = qsizetype;
        using pointer = const ChatMessage*;
        using reference = const ChatMessage&;

        const_iterator() = default;
        const_iterator(const KUIChatDisplayList* list, qsizetype row) : m_list(list), m_row(row) {}
        reference operator*() const { return m_list->at(m_row); }
        pointer operator->() const { return &m_list->at(m_row); }
        reference operator[](difference_type n) const { return m_list->at(m_row + n); }
        const_iterator& operator++() {
            ++m_row;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++m_row;
            return before;
        }
        const_iterator& operator--() {
            --m_row;
            return *this;
        }
        const_iterator operator--(int) {
            const_iterator before = *this;
            --m_row;
            return before;
        }
        const_iterator& operator+=(difference_type n) {
            m_row += n;
            return *this;
        }
        const_iterator& operator-=(difference_type n) {
            m_row -= n;
            return *this;
        }
        friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
        friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
        friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
            return a.m_row - b.m_row;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) {
            return a.m_row == b.m_row;
        }
        friend auto operator<=>(const const_iterator& a, const const_iterator& b) {
            return a.m_row <=> b.m_row;
        }

    private:
        const KUIChatDisplayList* m_list = nullptr;
        qsizetype m_row = 0;
    };
    using iterator = const_iterator;

    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, size()); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }

    friend bool operator==(const KUIChatDisplayList& a, const KUIChatDisplayList& b) {
        if (a.size() != b.size()) return false;
        for (qsizetype i = 0; i < a.size(); ++i) {
            if (!a.sharesRow(i, b, i) && !(a.at(i) == b.at(i))) return false;
        }
        return true;
    }
    friend bool operator==(const KUIChatDisplayList& a, const QList<ChatMessage>& b) {
        if (a.size() != b.size()) return false;
        for (qsizetype i = 0; i < a.size(); ++i) {
            if (!(a.at(i) == b.at(i))) return false;
        }
        return true;
    }

private:
    // Every built list has its own serial (copies share it); 0 for the empty default list.
    static quint64 nextSerial() {
        static quint64 counter = 0;  // UI thread only
        return ++counter;
    }

    enum class BaseKind { none, older, newer, replaced };
    // A list over these messages and dividers with `messages` and `dividers` added after them,
    // showing `rows`, that remembers it was made from this one as `kind`.
    KUIChatDisplayList derived(QList<qint32> rows, const KUIChatMessageParts& messages,
                               QList<ChatMessage> dividers, BaseKind kind) const {
        KUIChatMessageParts allMessages = m_messages;
        allMessages.append(messages);
        KUIChatMessageParts allDividers = m_dividers;
        allDividers.append(std::move(dividers));
        KUIChatDisplayList list(std::move(allMessages), std::move(rows), std::move(allDividers));
        list.m_baseSerial = m_serial;
        list.m_baseKind = kind;
        return list;
    }
    bool derivesFrom(const KUIChatDisplayList& base, BaseKind kind) const {
        return m_baseSerial != 0 && m_baseKind == kind && base.m_serial == m_baseSerial;
    }

    KUIChatMessageParts m_messages;
    QList<qint32> m_rows;
    KUIChatMessageParts m_dividers;
    quint64 m_serial = 0;
    quint64 m_baseSerial = 0;
    BaseKind m_baseKind = BaseKind::none;
    qsizetype m_baseRows = 0;
    QList<qsizetype> m_replacedRows;
};
