#pragma once

#include <QListView>

// A list whose rows all have one height. A row whose data changes is painted again in place:
// QListView itself lays every row out again and repaints the whole viewport for any change,
// which a list of equal rows never needs (a change of the rows' height comes as the delegate's
// sizeHintChanged, which still lays them out).
class UniformRowListView : public QListView {
    Q_OBJECT
public:
    explicit UniformRowListView(QWidget* parent = nullptr);

protected:
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;
};
