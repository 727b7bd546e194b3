#include "ui/widgets/uniform_row_list_view.h"

#include <QTimerEvent>

#include <algorithm>
#include <utility>

UniformRowListView::UniformRowListView(QWidget* parent) : QListView(parent) {
    setUniformItemSizes(true);
}

void UniformRowListView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                     const QList<int>& roles) {
    if (viewMode() != ListMode || !uniformItemSizes()) {
        QListView::dataChanged(topLeft, bottomRight, roles);
        return;
    }
    if (m_repeatIntervalMs > 0 && topLeft == bottomRight && topLeft.isValid()) {
        const QPersistentModelIndex row(topLeft);
        if (m_waiting.contains(row)) return;
        if (row == m_lastRow && m_lastRepaint.isValid() &&
            m_lastRepaint.elapsed() < m_repeatIntervalMs) {
            m_waiting.insert(row);
            if (!m_repeatTimer.isActive()) {
                const int left = m_repeatIntervalMs - int(m_lastRepaint.elapsed());
                m_repeatTimer.start(std::max(1, left), Qt::PreciseTimer, this);
            }
            return;
        }
        m_lastRow = row;
        m_lastRepaint.start();
    }
    // The rows keep their places: the view's own handling repaints the changed row (or, for a
    // range, the viewport) and keeps editors and accessibility informed.
    QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
}

void UniformRowListView::timerEvent(QTimerEvent* event) {
    if (event->timerId() != m_repeatTimer.timerId()) {
        QListView::timerEvent(event);
        return;
    }
    m_repeatTimer.stop();
    const QSet<QPersistentModelIndex> waiting = std::exchange(m_waiting, {});
    for (const QPersistentModelIndex& row : waiting) {
        if (!row.isValid()) continue;
        m_lastRow = row;
        m_lastRepaint.start();
        QAbstractItemView::dataChanged(row, row);
    }
}
