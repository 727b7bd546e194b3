#include "ui/widgets/uniform_row_list_view.h"

UniformRowListView::UniformRowListView(QWidget* parent) : QListView(parent) {
    setUniformItemSizes(true);
}

void UniformRowListView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                     const QList<int>& roles) {
    if (viewMode() != ListMode || !uniformItemSizes()) {
        QListView::dataChanged(topLeft, bottomRight, roles);
        return;
    }
    // The rows keep their places: the view's own handling repaints the changed row (or, for a
    // range, the viewport) and keeps editors and accessibility informed.
    QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
}
