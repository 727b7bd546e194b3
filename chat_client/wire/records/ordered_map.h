#pragma once

#include <QList>

#include <utility>

// A small map that remembers insertion order: the order of keys is meaningful in several records
// (reaction pills, search results per group). Lookups are linear, which suits the few entries
// these maps hold.
template <class K, class V>
class OrderedMap {
public:
    using Entry = std::pair<K, V>;
    using const_iterator = typename QList<Entry>::const_iterator;

    OrderedMap() = default;
    OrderedMap(std::initializer_list<Entry> entries) {
        for (const Entry& e : entries) insert(e.first, e.second);
    }

    // A key that is already present keeps its position and takes the new value.
    void insert(const K& key, const V& value) {
        if (V* existing = find(key)) {
            *existing = value;
            return;
        }
        m_entries.append(Entry(key, value));
    }

    bool remove(const K& key) {
        for (qsizetype i = 0; i < m_entries.size(); ++i) {
            if (m_entries.at(i).first == key) {
                m_entries.removeAt(i);
                return true;
            }
        }
        return false;
    }

    bool contains(const K& key) const { return find(key) != nullptr; }

    V value(const K& key, const V& defaultValue = V()) const {
        const V* v = find(key);
        return v ? *v : defaultValue;
    }

    V* find(const K& key) {
        for (Entry& e : m_entries) {
            if (e.first == key) return &e.second;
        }
        return nullptr;
    }
    const V* find(const K& key) const {
        for (const Entry& e : m_entries) {
            if (e.first == key) return &e.second;
        }
        return nullptr;
    }

    QList<K> keys() const {
        QList<K> result;
        result.reserve(m_entries.size());
        for (const Entry& e : m_entries) result.append(e.first);
        return result;
    }
    QList<V> values() const {
        QList<V> result;
        result.reserve(m_entries.size());
        for (const Entry& e : m_entries) result.append(e.second);
        return result;
    }
    const QList<Entry>& entries() const { return m_entries; }

    qsizetype size() const { return m_entries.size(); }
    bool isEmpty() const { return m_entries.isEmpty(); }
    void clear() { m_entries.clear(); }

    const_iterator begin() const { return m_entries.cbegin(); }
    const_iterator end() const { return m_entries.cend(); }

    // Order matters to readers of these maps, so two maps with the same entries in a different
    // order are different.
    bool operator==(const OrderedMap& other) const { return m_entries == other.m_entries; }

private:
    QList<Entry> m_entries;
};
