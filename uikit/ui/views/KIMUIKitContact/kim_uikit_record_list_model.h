#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>

#include <functional>
#include <utility>

// A list of records as an item model, one row per record, replaced whole when the data behind it
// reloads. The display text of a row comes from the given function.
template <class Record>
class KIMUIKitRecordListModel : public QAbstractListModel {
public:
    using TextOf = std::function<QString(const Record&)>;

    explicit KIMUIKitRecordListModel(TextOf textOf, QObject* parent = nullptr)
        : QAbstractListModel(parent), m_textOf(std::move(textOf)) {}

    void setRecords(QList<Record> records) {
        beginResetModel();
        m_records = std::move(records);
        endResetModel();
    }
    const QList<Record>& records() const { return m_records; }
    const Record& recordAt(int row) const { return m_records.at(row); }
    // Redraws every row (a row state changed).
    void refreshAll() {
        if (!m_records.isEmpty()) Q_EMIT this->dataChanged(index(0), index(rowCount() - 1));
    }

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(m_records.size());
    }
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override {
        if (!checkIndex(index,
                        CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
            return {};
        }
        if (role == Qt::DisplayRole && m_textOf) return m_textOf(m_records.at(index.row()));
        return {};
    }

private:
    TextOf m_textOf;
    QList<Record> m_records;
};
