#pragma once

#include "ui/views/KIMUIKitSearch/kim_uikit_search_row.h"

#include <QAbstractListModel>
#include <QList>

// The rows of a search result list. Screens hand over the whole row list after every change of
// the search model; rows that keep their key and content are left alone, so the view repaints
// only what changed.
class KIMUIKitSearchResultModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        KindRole = Qt::UserRole + 1,
        KeyRole,
        FaceUrlRole,
        LineOneRightRole,
        LineTwoRole,
        ClickableRole,
    };

    explicit KIMUIKitSearchResultModel(QObject* parent = nullptr);

    void setRows(QList<KIMUIKitSearchRow> rows);
    const QList<KIMUIKitSearchRow>& rows() const { return m_rows; }
    const KIMUIKitSearchRow* rowAt(int row) const;
    // The row under a key (-1 when none).
    int indexOfKey(const QString& key) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    // The content under these keys changed: a cached layout of them is stale.
    void rowsChangedContent(const QStringList& keys);

private:
    QList<KIMUIKitSearchRow> m_rows;
};
