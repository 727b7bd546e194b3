#pragma once

#include "ui/widgets/az_list_entry.h"

#include <QAbstractListModel>
#include <QList>

// The entries of a sectioned list as an item model, one row per entry.
class AZListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        TagRole = Qt::UserRole + 1,  // QString
        SectionHeaderRole,           // bool: the entry opens a section
        KindRole,  // QString: "friend", "top", "conversation", "member" or "group"
        KeyRole,   // QString: user ID, top entry ID, conversation ID or group ID
    };

    explicit AZListModel(QObject* parent = nullptr);

    // Replaces every entry.
    void setEntries(QList<ISuspensionBeanImpl> entries);
    const QList<ISuspensionBeanImpl>& entries() const { return m_entries; }
    const ISuspensionBeanImpl& entryAt(int row) const { return m_entries.at(row); }
    // The first row with that tag, or -1.
    int firstRowOfTag(const QString& tag) const;
    // Every row shows something new (a selection or a status changed).
    void refreshAll();

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QList<ISuspensionBeanImpl> m_entries;
};
