#pragma once

#include "src/models/collection_model.h"

#include <QDateTime>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <qcoro/qcorotask.h>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// The user's collections over the whole window: search, category chips, swipe to delete (after
// asking), batch deletion, reordering by drag and paging while scrolling. The list, the category
// and the search word belong to CollectionProvider and outlive the page.
class MyCollectionsPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPagingReachPx = 200;
    static inline const QString kEmptyText = QStringLiteral("暂无收藏内容");
    static inline const QString kSearchHint = QStringLiteral("搜索收藏内容");
    static inline const QString kDeletedText = QStringLiteral("删除成功");

    explicit MyCollectionsPage(QWidget* parent = nullptr);

    bool isBatchMode() const { return m_isBatchMode; }
    const QStringList& selectedIds() const { return m_selectedIds; }
    // Dragging is offered only on the whole list: category "all" and no search word.
    bool canReorder() const;
    // Drops the row at `oldIndex` into the gap `newIndex` (counted before the move), both
    // clamped to the collections; the loading row is no place.
    void dropRow(int oldIndex, int newIndex);
    // A swipe of the row of `id` ended far enough left: asks, then deletes.
    void swipeDelete(const QString& id);
    QCoro::Task<> deleteSelected();
    void onItemSelect(const QString& id, bool selected);

    // "" for 0, "HH:mm" for today, else "yyyy-MM-dd" (local time).
    static QString formatDate(qint64 createTime,
                              const QDateTime& now = QDateTime::currentDateTime());

    QScrollArea* list() const { return m_scroll; }
    QLineEdit* searchField() const { return m_search; }
    QPushButton* batchButton() const { return m_batchButton; }
    QPushButton* batchDeleteButton() const { return m_batchDelete; }

    // Drag of a row's handle, in global positions (the handles call these). While it runs the
    // row's picture follows the pointer.
    void beginRowDrag(int index, const QPoint& globalPos);
    void moveRowDrag(const QPoint& globalPos);
    void endRowDrag(const QPoint& globalPos);
    // The lifted row while a drag runs, else nullptr.
    QLabel* dragProxy() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void toggleBatchMode();
    QCoro::Task<> deleteSwiped(QString id);
    void slideBack(const QString& id);
    void rebuildChips();
    void rebuildList();
    void onScroll(int value);
    int gapAt(const QPoint& globalPos) const;
    QWidget* buildItem(const CollectionModel& collection, int index);
    QWidget* buildBatchItem(const CollectionModel& collection, int index);
    QWidget* buildBatchBottomBar();
    void updateBatchButton();

    bool m_isBatchMode = false;
    QStringList m_selectedIds;
    bool m_loadedOnce = false;
    QLineEdit* m_search;
    QWidget* m_chips;
    QScrollArea* m_scroll;
    QWidget* m_listHost;
    QVBoxLayout* m_rows;
    QWidget* m_empty;
    QWidget* m_bottomBar;
    QPushButton* m_batchButton;
    QPushButton* m_batchDelete = nullptr;
    QFrame* m_dropLine;
    QList<QWidget*> m_rowWidgets;
    int m_dragFrom = -1;
    int m_dragGrab = 0;
    QPointer<QLabel> m_dragProxy;
};
