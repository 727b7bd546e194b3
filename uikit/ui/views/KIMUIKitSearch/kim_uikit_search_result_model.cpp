/*
 * Holds the flat list of search rows and turns each new complete list into the smallest contiguous
 * removal and insertion between the rows that both lists share at their ends. setRows compares
 * rows by kind and key first, changes the middle part, then announces kept rows whose content
 * differs. The view's delegate reads whole rows through rowAt, while data offers the same fields
 * by role.
 */
#include "ui/views/KIMUIKitSearch/kim_uikit_search_result_model.h"

KIMUIKitSearchResultModel::KIMUIKitSearchResultModel(QObject* parent)
    : QAbstractListModel(parent) {}

// For example, going from [header, a, b, more] to [header, a, b, c, d, more] gives a prefix of 3
// and a suffix of 1. Nothing is removed, and two rows are inserted at positions 3 and 4. A row
// that moves within the middle part is removed and inserted again, as moves are not detected.
void KIMUIKitSearchResultModel::setRows(QList<KIMUIKitSearchRow> rows) {
    const auto sameRow = [](const KIMUIKitSearchRow& a, const KIMUIKitSearchRow& b) {
        return a.kind == b.kind && a.key == b.key;
    };
    // The rows both lists share at their start and at their end stay (a further page appends
    // before the show-all row; a folder that goes leaves the others); only the rows between are
    // removed and inserted, so the view keeps its scroll position and the kept rows' layouts.
    const qsizetype oldCount = m_rows.size();
    const qsizetype newCount = rows.size();
    qsizetype prefix = 0;
    while (prefix < oldCount && prefix < newCount && sameRow(m_rows.at(prefix), rows.at(prefix))) {
        ++prefix;
    }
    qsizetype suffix = 0;
    // The prefix is subtracted so that no row is counted at both ends. From [a] to [a, a] the
    // prefix is 1 and the suffix must stay 0; a suffix of 1 would make the removed count -1 and
    // hide the insertion.
    while (suffix < oldCount - prefix && suffix < newCount - prefix &&
           sameRow(m_rows.at(oldCount - 1 - suffix), rows.at(newCount - 1 - suffix))) {
        ++suffix;
    }

    // Content changes of the kept rows, announced once the rows are in place.
    QStringList changedKeys;
    // These are positions in the new list, so they are valid for signals only after the removal
    // and insertion below.
    QList<qsizetype> changedRows;
    for (qsizetype i = 0; i < prefix; ++i) {
        if (!rows.at(i).sameContent(m_rows.at(i))) {
            changedKeys << rows.at(i).key;
            changedRows << i;
        }
    }
    for (qsizetype i = 0; i < suffix; ++i) {
        const qsizetype newRow = newCount - 1 - i;
        if (!rows.at(newRow).sameContent(m_rows.at(oldCount - 1 - i))) {
            changedKeys << rows.at(newRow).key;
            changedRows << newRow;
        }
    }

    const qsizetype removed = oldCount - prefix - suffix;
    if (removed > 0) {
        // Qt expects an inclusive last row, hence the -1. The list may change only between the
        // begin and end calls, or the view's row count would disagree with the model.
        beginRemoveRows({}, int(prefix), int(prefix + removed - 1));
        m_rows.remove(prefix, removed);
        endRemoveRows();
    }
    const qsizetype inserted = newCount - prefix - suffix;
    if (inserted > 0) {
        beginInsertRows({}, int(prefix), int(prefix + inserted - 1));
        for (qsizetype i = 0; i < inserted; ++i) m_rows.insert(prefix + i, rows.at(prefix + i));
        endInsertRows();
    }
    // Callbacks may capture newer state even when what is drawn stays the same.
    m_rows = std::move(rows);
    if (changedRows.isEmpty()) return;
    // The keys go out first so that the delegate drops its old layouts before dataChanged makes
    // the view look at the rows again.
    Q_EMIT rowsChangedContent(changedKeys);
    for (qsizetype row : changedRows) Q_EMIT dataChanged(index(int(row)), index(int(row)));
}

// The pointer leads into the model's own list and holds only until the next setRows. A caller that
// may trigger an update must copy what it needs first.
const KIMUIKitSearchRow* KIMUIKitSearchResultModel::rowAt(int row) const {
    if (row < 0 || row >= m_rows.size()) return nullptr;
    return &m_rows.at(row);
}

// Searches from the top and returns the first match, so keys should be unique within a list.
int KIMUIKitSearchResultModel::indexOfKey(const QString& key) const {
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).key == key) return i;
    }
    return -1;
}

int KIMUIKitSearchResultModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a row of this flat list, and rows have no children.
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
            // An unset optional becomes an invalid QVariant, which a reader can tell apart from a
            // text that is set but empty.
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
