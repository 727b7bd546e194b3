#pragma once

#include "records/chat_message.h"

#include <QList>

#include <compare>
#include <iterator>
#include <utility>

// A conversation's display list, newest first: messages with time dividers between them.
//
// The messages are not copied: the list shares the buffer of the message list it was built from
// (usually the store's stored list) and keeps one index per row into it, so 10,000 rows cost
// 10,000 ints on top of the stored list. Dividers are kept apart in a small list of their own.
// Like QList it is implicitly shared and never changes once built.
class KUIChatDisplayList {
public:
    KUIChatDisplayList() = default;
    // `rows`: per row, an index into `messages`, or -(k + 1) for divider k.
    KUIChatDisplayList(QList<ChatMessage> messages, QList<qint32> rows, QList<ChatMessage> dividers)
        : m_messages(std::move(messages)),
          m_rows(std::move(rows)),
          m_dividers(std::move(dividers)) {}
    // Every message of `list` in its order, one row each.
    static KUIChatDisplayList fromList(QList<ChatMessage> list) {
        QList<qint32> rows;
        rows.reserve(list.size());
        for (qsizetype i = 0; i < list.size(); ++i) rows.append(qint32(i));
        return KUIChatDisplayList(std::move(list), std::move(rows), {});
    }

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
    QList<ChatMessage> m_messages;
    QList<qint32> m_rows;
    QList<ChatMessage> m_dividers;
};
