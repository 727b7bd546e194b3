/*
 * Keeps the entries in a linked list ordered by use, and finds them through a hash from key to
 * list position. The two must hold the same keys, so each insertion or removal touches both.
 */
#pragma once

#include <QHash>
#include <QList>

#include <list>
#include <optional>
#include <utility>

// A bounded key-value cache that forgets the least recently used entry when a new key arrives at
// full capacity. get() counts as a use; containsKey() does not.
template <typename K, typename V>
class LRUCache {
public:
    static constexpr int kDefaultCapacity = 100;

    // A capacity of zero or less becomes 1, so a full cache has a front entry for put() to drop.
    explicit LRUCache(int capacity = kDefaultCapacity) : m_capacity(capacity > 0 ? capacity : 1) {}

    std::optional<V> get(const K& key) {
        const auto it = m_index.find(key);
        if (it == m_index.end()) return std::nullopt;
        // Relinks the node at the recent end without copying it; its iterator stays valid, so the
        // index needs no update.
        m_entries.splice(m_entries.end(), m_entries, *it);
        return (*it)->second;
    }

    void put(const K& key, V value) {
        const auto it = m_index.find(key);
        // Replacing a key evicts nothing: with capacity 2 and order a, b, put(a) gives b, a, and a
        // following put(c) drops b.
        if (it != m_index.end()) {
            m_entries.erase(*it);
            m_index.erase(it);
        } else if (int(m_entries.size()) >= m_capacity) {
            // The index goes first, because the key is read from the entry that pop_front()
            // destroys.
            m_index.remove(m_entries.front().first);
            m_entries.pop_front();
        }
        m_entries.emplace_back(key, std::move(value));
        m_index.insert(key, std::prev(m_entries.end()));
    }

    bool containsKey(const K& key) const { return m_index.contains(key); }

    std::optional<V> remove(const K& key) {
        const auto it = m_index.find(key);
        if (it == m_index.end()) return std::nullopt;
        V value = std::move((*it)->second);
        m_entries.erase(*it);
        m_index.erase(it);
        return value;
    }

    void clear() {
        m_entries.clear();
        m_index.clear();
    }

    int size() const { return int(m_entries.size()); }
    int capacity() const { return m_capacity; }

    // Keys in order of use, least recent first.
    QList<K> keys() const {
        QList<K> result;
        result.reserve(size());
        for (const auto& entry : m_entries) result.append(entry.first);
        return result;
    }

private:
    using Entries = std::list<std::pair<K, V>>;
    int m_capacity;
    Entries m_entries;
    QHash<K, typename Entries::iterator> m_index;
};
