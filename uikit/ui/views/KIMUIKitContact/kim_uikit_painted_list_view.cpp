#include "ui/views/KIMUIKitContact/kim_uikit_painted_list_view.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>

namespace {
constexpr int kDragThresholdPaintedListView = 10;
}

class KIMUIKitPaintedListView::Delegate : public QStyledItemDelegate {
public:
    Delegate(KIMUIKitPaintedListView* view, RowPainter painter)
        : QStyledItemDelegate(view), m_view(view), m_painter(std::move(painter)) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        painter->save();
        QRect rect = option.rect;
        // A swiped row slides left by its open pane.
        if (index.row() == m_view->m_swipedRow && m_view->m_pane) {
            rect.translate(-m_view->m_pane->width(), 0);
        }
        painter->setClipRect(option.rect);
        m_painter(*painter, rect, index.row(), option);
        painter->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return {option.rect.width(), m_view->m_rowHeight};
    }

private:
    KIMUIKitPaintedListView* m_view;
    RowPainter m_painter;
};

KIMUIKitPaintedListView::KIMUIKitPaintedListView(int rowHeight, RowPainter painter, QWidget* parent)
    : UniformRowListView(parent), m_rowHeight(rowHeight) {
    setItemDelegate(new Delegate(this, std::move(painter)));
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
}

void KIMUIKitPaintedListView::setRowHeight(int height) {
    m_rowHeight = height;
    scheduleDelayedItemsLayout();
}

void KIMUIKitPaintedListView::setSwipeActions(SwipeActions actions, qreal extentRatio) {
    m_swipeActions = std::move(actions);
    m_extentRatio = extentRatio;
}

void KIMUIKitPaintedListView::buildPane(int row) {
    if (m_pane) m_pane->deleteLater();
    auto* pane = new QWidget(viewport());
    pane->setObjectName(QStringLiteral("swipeActionPane"));
    auto* layout = new QHBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (const KIMUIKitSwipeAction& action : m_swipeActions(row)) {
        auto* button = new QPushButton(action.label, pane);
        button->setObjectName(QStringLiteral("swipeAction"));
        button->setFlat(true);
        button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
        button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; "
                                             "border: none; border-radius: 0; }")
                                  .arg(action.backgroundColor.name(QColor::HexArgb)));
        const std::function<void()> onPressed = action.onPressed;
        connect(button, &QPushButton::clicked, this, [this, onPressed]() {
            if (onPressed) onPressed();
            closeSwipe();
        });
        layout->addWidget(button, 1);
    }
    m_pane = pane;
    m_swipedRow = row;
}

void KIMUIKitPaintedListView::placePane(int offset) {
    if (!m_pane || m_swipedRow < 0 || m_swipedRow >= model()->rowCount()) return;
    const QRect rect = visualRect(model()->index(m_swipedRow, 0));
    m_pane->setGeometry(rect.right() + 1 - offset, rect.top(), offset, rect.height());
    m_pane->setVisible(offset > 0);
    m_pane->raise();
    viewport()->update();
}

void KIMUIKitPaintedListView::openSwipe(int row) {
    if (!m_swipeActions || !model() || row < 0 || row >= model()->rowCount()) return;
    if (row != m_swipedRow || !m_pane) buildPane(row);
    placePane(qRound(viewport()->width() * m_extentRatio));
}

void KIMUIKitPaintedListView::closeSwipe() {
    if (m_pane) {
        m_pane->hide();
        m_pane->deleteLater();
    }
    m_pane = nullptr;
    m_swipedRow = -1;
    viewport()->update();
}

void KIMUIKitPaintedListView::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    m_pressPos = pos;
    m_dragging = false;
    const QModelIndex index = indexAt(pos);
    m_pressRow = index.isValid() ? index.row() : -1;
    if (m_swipedRow >= 0) {
        // A tap while a row is open closes it and does nothing else.
        closeSwipe();
        m_pressRow = -1;
        event->accept();
        return;
    }
    QListView::mousePressEvent(event);
}

void KIMUIKitPaintedListView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint delta = event->position().toPoint() - m_pressPos;
    if ((event->buttons() & Qt::LeftButton) && m_swipeActions && m_pressRow >= 0) {
        if (!m_dragging && delta.x() < -kDragThresholdPaintedListView &&
            std::abs(delta.x()) > std::abs(delta.y())) {
            m_dragging = true;
            buildPane(m_pressRow);
        }
        if (m_dragging) {
            const int full = qRound(viewport()->width() * m_extentRatio);
            m_dragOffset = std::clamp(-delta.x(), 0, full);
            placePane(m_dragOffset);
            return;
        }
    }
    QListView::mouseMoveEvent(event);
}

void KIMUIKitPaintedListView::mouseReleaseEvent(QMouseEvent* event) {
    if (m_dragging) {
        m_dragging = false;
        const int full = qRound(viewport()->width() * m_extentRatio);
        if (m_dragOffset * 2 >= full) {
            placePane(full);
        } else {
            closeSwipe();
        }
        return;
    }
    QListView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || m_pressRow < 0) return;
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid() || index.row() != m_pressRow) return;
    const QRect rect = visualRect(index);
    Q_EMIT rowClicked(index.row(), event->position().toPoint() - rect.topLeft());
}
