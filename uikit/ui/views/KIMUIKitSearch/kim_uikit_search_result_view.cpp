/*
 * Shows the search rows in a scrolling list and turns a mouse press and release into either the
 * row's action or a tap on the result area. The press remembers the row under the cursor, and the
 * release runs the action only if it lands on that same row. Drawing and row heights are left to
 * the delegate, which also receives the theme.
 */
#include "ui/views/KIMUIKitSearch/kim_uikit_search_result_view.h"

#include "theme/kui_default_colors.h"
#include "ui/views/KIMUIKitSearch/kim_uikit_search_result_delegate.h"
#include "ui/views/KIMUIKitSearch/kim_uikit_search_result_model.h"
#include "ui/widgets/list_avatar_painter.h"

#include <QMouseEvent>
#include <QScrollBar>

KIMUIKitSearchResultView::KIMUIKitSearchResultView(KIMUIKitSearchResultModel* model, bool desktop,
                                                   QWidget* parent)
    : QListView(parent),
      m_model(model),
      m_delegate(new KIMUIKitSearchResultDelegate(model, desktop, this)) {
    setObjectName(QStringLiteral("searchResultList"));
    setModel(model);
    setItemDelegate(m_delegate);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover);
    setUniformItemSizes(false);
    setFocusPolicy(Qt::NoFocus);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    verticalScrollBar()->setSingleStep(20);
    // An avatar that arrives late only needs a repaint, because this connection leaves the kept
    // layouts and row heights alone.
    connect(m_delegate->avatars(), &ListAvatarPainter::pictureArrived, viewport(),
            qOverload<>(&QWidget::update));
}

void KIMUIKitSearchResultView::setTheme(const KUITheme& theme) {
    m_delegate->setTheme(theme);
    QPalette palette = viewport()->palette();
    palette.setColor(QPalette::Base,
                     theme.weakBackgroundColor.value_or(QColor::fromRgba(KUIColors::kGreyFill)));
    setPalette(palette);
    viewport()->setPalette(palette);
    viewport()->setAutoFillBackground(true);
    viewport()->update();
}

QRect KIMUIKitSearchResultView::rowRect(int row) const {
    return visualRect(m_model->index(row, 0));
}

void KIMUIKitSearchResultView::mousePressEvent(QMouseEvent* event) {
    Q_EMIT pressed();
    // indexAt gives an invalid index below the last row, so the remembered row is then -1.
    m_pressedRow = indexAt(event->position().toPoint()).row();
    QListView::mousePressEvent(event);
}

void KIMUIKitSearchResultView::mouseReleaseEvent(QMouseEvent* event) {
    const int pressedRow = m_pressedRow;
    // Cleared before anything else runs, so the remembered row serves one release only, even if
    // the action changes the list.
    m_pressedRow = -1;
    QListView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton) return;
    const int row = indexAt(event->position().toPoint()).row();
    // Pressing row 2 and releasing on row 3 gives no tapped row, and neither does a click below
    // the list, where both values are -1 and rowAt returns null. Both cases end as a tap on the
    // result area.
    const KIMUIKitSearchRow* tapped = row == pressedRow ? m_model->rowAt(row) : nullptr;
    if (tapped && tapped->onClick) {
        // The action may replace the rows (and this one) on its way.
        const auto action = tapped->onClick;
        action();
        return;
    }
    Q_EMIT resultAreaTapped();
}

void KIMUIKitSearchResultView::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    // Rows wrap to the new width: heights are asked again.
    scheduleDelayedItemsLayout();
}
