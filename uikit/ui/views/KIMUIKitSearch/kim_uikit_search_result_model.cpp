#include "ui/views/KIMUIKitSearch/kim_uikit_search_result_model.h"

#include <algorithm>

KIMUIKitSearchResultModel::KIMUIKitSearchResultModel(QObject* parent)
    : QAbstractListModel(parent) {}

void KIMUIKitSearchResultModel::setRows(QList<KIMUIKitSearchRow> rows) {
    const bool sameShape =
        rows.size() == m_rows.size() &&
        std::equal(rows.cbegin(), rows.cend(), m_rows.cbegin(),
                   [](const KIMUIKitSearchRow& a, const KIMUIKitSearchRow& b) {
                       return a.kind == b.kind && a.key == b.key;
                   });
    if (!sameShape) {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
        return;
    }
    QStringList changedKeys;
    int first = -1;
    int last = -1;
    for (int i = 0; i < rows.size(); ++i) {
        if (!rows.at(i).sameContent(m_rows.at(i))) {
            changedKeys << rows.at(i).key;
            if (first < 0) first = i;
            last = i;
        }
    }
    // Callbacks may capture newer state even when what is drawn stays the same.
    m_rows = std::move(rows);
    if (first < 0) return;
    Q_EMIT rowsChangedContent(changedKeys);
    Q_EMIT dataChanged(index(first), index(last));
}

const KIMUIKitSearchRow* KIMUIKitSearchResultModel::rowAt(int row) const {
    if (row < 0 || row >= m_rows.size()) return nullptr;
    return &m_rows.at(row);
}

int KIMUIKitSearchResultModel::indexOfKey(const QString& key) const {
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).key == key) return i;
    }
    return -1;
}

int KIMUIKitSearchResultModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant KIMUIKitSearchResultModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const KIMUIKitSearchRow& row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return row.kind == KIMUIKitSearchRow::Kind::item ? row.item.lineOne : row.text;
    case KindRole:
        return int(row.kind);
    case KeyRole:
        return row.key;
    case FaceUrlRole:
        return row.item.faceUrl;
    case LineOneRightRole:
        return row.item.lineOneRight ? QVariant(*row.item.lineOneRight) : QVariant();
    case LineTwoRole:
        return row.item.lineTwo ? QVariant(*row.item.lineTwo) : QVariant();
    case ClickableRole:
        return bool(row.onClick);
    default:
        return {};
    }
}

QHash<int, QByteArray> KIMUIKitSearchResultModel::roleNames() const {
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(KindRole, "kind");
    names.insert(KeyRole, "key");
    names.insert(FaceUrlRole, "faceUrl");
    names.insert(LineOneRightRole, "lineOneRight");
    names.insert(LineTwoRole, "lineTwo");
    names.insert(ClickableRole, "clickable");
    return names;
}
