#pragma once

#include "ui/widgets/uniform_row_list_view.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>

class QStyleOptionViewItem;

// One action of a swiped row: a share of the pane in its colour with a white label.
struct KIMUIKitSwipeAction {
    QColor backgroundColor;
    QString label;
    std::function<void()> onPressed;
};

// A list whose rows are painted by a function (only the visible ones), with a click signal that
// tells where inside the row the click landed, and optional swipe-to-reveal actions for phones.
class KIMUIKitPaintedListView : public UniformRowListView {
    Q_OBJECT
public:
    using RowPainter = std::function<void(QPainter& painter, const QRect& rect, int row,
                                          const QStyleOptionViewItem& option)>;
    using SwipeActions = std::function<QList<KIMUIKitSwipeAction>(int row)>;

    KIMUIKitPaintedListView(int rowHeight, RowPainter painter, QWidget* parent = nullptr);

    void setRowHeight(int height);
    int rowHeight() const { return m_rowHeight; }

    // Rows that can be swiped open; `extentRatio` of the row width holds the actions.
    void setSwipeActions(SwipeActions actions, qreal extentRatio);
    // Opens a row's actions (closing any other) or closes them.
    void openSwipe(int row);
    void closeSwipe();
    int swipedRow() const { return m_swipedRow; }
    QWidget* swipePane() const { return m_pane; }

Q_SIGNALS:
    // A tap on a row; `pos` is relative to the row's rectangle.
    void rowClicked(int row, QPoint pos);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    class Delegate;

    void buildPane(int row);
    void placePane(int offset);

    int m_rowHeight;
    SwipeActions m_swipeActions;
    qreal m_extentRatio = 0.5;
    int m_swipedRow = -1;
    int m_pressRow = -1;
    QPoint m_pressPos;
    bool m_dragging = false;
    int m_dragOffset = 0;
    QPointer<QWidget> m_pane;
};
