#pragma once

#include <QtGlobal>

#include <vector>

// The heights of a list's rows with their running sums (a Fenwick tree): the height of rows
// 0..r-1 in O(log n), so a scroll step costs the same at any length. Rows put in front of row 0
// or behind the last row take free slots on that side; only running out of them rebuilds (the
// room doubles, so that is rare).
class KIMUIKitRowHeightSums {
public:
    // `count` rows, all `height` high.
    void reset(int count, int height);
    int count() const { return m_count; }
    int heightAt(int row) const { return m_heights[static_cast<size_t>(m_base + row)]; }
    void set(int row, int height);
    // `k` rows of `height` put in front of row 0 (they become rows 0..k-1), or after the last.
    void insertFront(int k, int height);
    void insertBack(int k, int height);
    void removeFront(int k);
    void removeBack(int k);
    // Sum of the heights of rows 0..rows-1.
    qint64 prefix(int rows) const;
    qint64 total() const { return prefix(m_count); }

private:
    void rebuild(int frontRoom, int backRoom);
    void add(int slot, qint64 delta);
    qint64 sumBefore(int slot) const;  // slots 0..slot-1

    std::vector<qint64> m_tree;  // 1-based Fenwick tree over the slots
    std::vector<int> m_heights;  // by slot; free slots are 0
    int m_base = 0;              // slot of row 0
    int m_count = 0;
};
