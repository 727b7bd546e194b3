#include "ui/views/KIMUIKitChat/KIMUIKItMessageList/kim_uikit_row_height_sums.h"

#include <algorithm>

namespace {

constexpr int kMinRoom = 64;

}  // namespace

void KIMUIKitRowHeightSums::reset(int count, int height) {
    m_heights.assign(static_cast<size_t>(count), height);
    m_base = 0;
    m_count = count;
    rebuild(std::max(kMinRoom, count), std::max(kMinRoom, count));
}

void KIMUIKitRowHeightSums::rebuild(int frontRoom, int backRoom) {
    std::vector<int> heights(static_cast<size_t>(frontRoom + m_count + backRoom), 0);
    for (int r = 0; r < m_count; ++r)
        heights[static_cast<size_t>(frontRoom + r)] = m_heights[static_cast<size_t>(m_base + r)];
    m_heights = std::move(heights);
    m_base = frontRoom;
    // Linear construction: each node passes its sum on to its parent.
    const size_t n = m_heights.size();
    m_tree.assign(n + 1, 0);
    for (size_t i = 1; i <= n; ++i) {
        m_tree[i] += m_heights[i - 1];
        const size_t parent = i + (i & (~i + 1));
        if (parent <= n) m_tree[parent] += m_tree[i];
    }
}

void KIMUIKitRowHeightSums::add(int slot, qint64 delta) {
    if (delta == 0) return;
    for (size_t i = static_cast<size_t>(slot) + 1; i < m_tree.size(); i += i & (~i + 1))
        m_tree[i] += delta;
}

qint64 KIMUIKitRowHeightSums::sumBefore(int slot) const {
    qint64 sum = 0;
    for (size_t i = static_cast<size_t>(slot); i > 0; i -= i & (~i + 1)) sum += m_tree[i];
    return sum;
}

void KIMUIKitRowHeightSums::set(int row, int height) {
    if (row < 0 || row >= m_count) return;
    int& stored = m_heights[static_cast<size_t>(m_base + row)];
    add(m_base + row, qint64(height) - stored);
    stored = height;
}

void KIMUIKitRowHeightSums::insertFront(int k, int height) {
    if (k <= 0) return;
    const int back = static_cast<int>(m_heights.size()) - m_base - m_count;
    if (m_base < k) rebuild(std::max({kMinRoom, k, m_count}), back);
    for (int i = 0; i < k; ++i) {
        --m_base;
        ++m_count;
        m_heights[static_cast<size_t>(m_base)] = height;
        add(m_base, height);
    }
}

void KIMUIKitRowHeightSums::insertBack(int k, int height) {
    if (k <= 0) return;
    const int back = static_cast<int>(m_heights.size()) - m_base - m_count;
    if (back < k) rebuild(m_base, std::max({kMinRoom, k, m_count}));
    for (int i = 0; i < k; ++i) {
        const int slot = m_base + m_count;
        ++m_count;
        m_heights[static_cast<size_t>(slot)] = height;
        add(slot, height);
    }
}

void KIMUIKitRowHeightSums::removeFront(int k) {
    k = std::min(k, m_count);
    for (int i = 0; i < k; ++i) {
        set(0, 0);
        ++m_base;
        --m_count;
    }
}

void KIMUIKitRowHeightSums::removeBack(int k) {
    k = std::min(k, m_count);
    for (int i = 0; i < k; ++i) {
        set(m_count - 1, 0);
        --m_count;
    }
}

qint64 KIMUIKitRowHeightSums::prefix(int rows) const {
    rows = std::clamp(rows, 0, m_count);
    return sumBefore(m_base + rows) - sumBefore(m_base);
}
