#pragma once

#include "business_logic/kui_conversation_view_model.h"
#include "records/conversation_records.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

// The rows a conversation list shows, as an item model over the kit's conversation model: the
// stored conversations in the model's order (latest activity first), without those whose ID is
// empty and those the host's filter rejects. Rows hold conversation IDs only; the records are
// read from the conversation model when a row is drawn.
//
// With a filter, every notification of the conversation model derives the rows again (one pass
// over the IDs) and tells the views the difference: a single move, insertion or removal as such,
// anything else as a reset. Without one the rows follow the model's row signals directly. Records
// that changed in place are reported with dataChanged.
class KIMUIKitConversationListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        ConversationIDRole = Qt::UserRole + 1,  // QString
        PinnedRole,                             // bool
        UnreadCountRole,                        // int
    };

    using Collector = std::function<bool(const ChatConversation&)>;

    explicit KIMUIKitConversationListModel(KUIConversationViewModel* source,
                                           QObject* parent = nullptr);

    void setCollector(Collector collector);

    // Completes a record that has neither user nor group ID from its conversation ID: "group_"
    // + ID gives a group conversation, "c2c_" + ID a one-to-one one (prefixes in any case).
    static void completeConversation(ChatConversation& conversation);

    // The displayed record of `row`, completed.
    ChatConversation conversationAt(int row) const;
    QString conversationIDAt(int row) const { return m_ids.at(row); }
    // The row of a conversation ID, or -1.
    int rowOfConversation(const QString& conversationID) const;
    const QList<QString>& conversationIDs() const { return m_ids; }
    KUIConversationViewModel* source() const { return m_source; }

    // Every row draws again (online states, selection, theme).
    void refreshAll();
    // Derives the rows now.
    void rebuild();

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    // A displayed record changed in place (or moved): its row must be laid out again.
    void conversationContentChanged(const QString& conversationID);

private:
    void applyDifference(QList<QString> fresh);
    // dataChanged for the records replaced since the last report.
    void reportChanged();

    QPointer<KUIConversationViewModel> m_source;
    Collector m_collector;
    QList<QString> m_ids;
    QSet<QString> m_changedIDs;
    // The rows are the stored conversations one to one and follow the model's row signals.
    bool m_mirroring = false;
    bool m_resetting = false;
};
