/*
 * Presents the conversations of the view model as a flat list that stores only their IDs in row
 * order and looks each record up in the source when asked. While mirroring, the source's row
 * signals are passed on one to one; otherwise each change signal runs a full pass that filters the
 * records and applies the difference to the old rows. IDs of records replaced in place are
 * gathered on the way and reported once the rows are settled. Mirroring requires that no filter is
 * set and that every stored conversation has an ID.
 */
#include "ui/views/KIMUIKitConversation/kim_uikit_conversation_list_model.h"

#include "business_logic/kui_conversation_view_model.h"

namespace {

const QString kGroupPrefixConversationListModel = QStringLiteral("group_");
const QString kC2CPrefixConversationListModel = QStringLiteral("c2c_");

bool needsCompletion(const ChatConversation& c) {
    return !c.userID && !c.groupID;
}

}  // namespace

KIMUIKitConversationListModel::KIMUIKitConversationListModel(KUIConversationViewModel* source,
                                                             QObject* parent)
    : QAbstractListModel(parent), m_source(source) {
    if (!source) return;
    // Records replaced in place: remember their IDs, so the rows are redrawn after the pass.
    connect(source, &KUIConversationViewModel::conversationChanged, this, [this](int row) {
        if (m_source && row >= 0 && row < m_source->conversationCount()) {
            // The ID is kept rather than the row, because rows may shift before the pass. Several
            // changes to one record merge into one redraw.
            m_changedIDs.insert(m_source->conversationAt(row).conversationID);
        }
    });
    connect(source, &KUIConversationViewModel::conversationsAboutToBeReset, this, [this]() {
        // Remembers that a reset was begun, so that the end handler closes exactly the resets
        // opened here.
        m_resetting = m_mirroring;
        if (m_resetting) beginResetModel();
    });
    connect(source, &KUIConversationViewModel::conversationsReset, this, [this]() {
        m_changedIDs.clear();
        if (!m_resetting) return;
        m_resetting = false;
        const int count = m_source->conversationCount();
        m_ids.clear();
        m_ids.reserve(count);
        for (int row = 0; row < count; ++row) {
            const QString& id = m_source->conversationAt(row).conversationID;
            if (!id.isEmpty()) m_ids.append(id);
        }
        // One skipped empty ID makes the counts differ. Row numbers then no longer match the
        // source, so later changes go through rebuild.
        m_mirroring = m_ids.size() == count;
        endResetModel();
    });
    // Without a filter every stored conversation is a row (as long as none has an empty ID):
    // the rows then follow the model's own row signals one to one, and an update costs no pass
    // over the whole list.
    connect(source, &KUIConversationViewModel::conversationAboutToBeInserted, this,
            [this](int row) {
                // Qt wants the begin call while the old rows are still in place, so the ID list
                // changes only in the handler that follows the source's own change.
                if (m_mirroring) beginInsertRows({}, row, row);
            });
    connect(source, &KUIConversationViewModel::conversationInserted, this, [this](int row) {
        if (!m_mirroring) return;
        const QString& id = m_source->conversationAt(row).conversationID;
        m_ids.insert(row, id);
        endInsertRows();
        if (id.isEmpty()) m_mirroring = false;  // the next pass takes it out again
    });
    connect(source, &KUIConversationViewModel::conversationAboutToBeRemoved, this, [this](int row) {
        if (m_mirroring) beginRemoveRows({}, row, row);
    });
    connect(source, &KUIConversationViewModel::conversationRemoved, this, [this](int row) {
        if (!m_mirroring) return;
        m_ids.removeAt(row);
        endRemoveRows();
    });
    connect(source, &KUIConversationViewModel::conversationAboutToBeMoved, this,
            [this](int from, int to) {
                // Qt counts the target in the old numbering, as the row to insert before. Moving
                // row 1 to row 3 therefore passes 4, while moving row 3 to row 1 passes 1.
                if (m_mirroring) beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
            });
    connect(source, &KUIConversationViewModel::conversationMoved, this, [this](int from, int to) {
        if (!m_mirroring) return;
        // QList::move takes the final position, so the target is used here without the correction
        // made above.
        m_ids.move(from, to);
        endMoveRows();
    });
    connect(source, &KUIConversationViewModel::changed, this, [this]() {
        if (m_mirroring) {
            reportChanged();
        } else {
            rebuild();
        }
    });
    rebuild();
}

void KIMUIKitConversationListModel::setCollector(Collector collector) {
    m_collector = std::move(collector);
    // Mirroring is off during the pass; rebuild turns it on again if the new collector is empty
    // and no record was skipped.
    m_mirroring = false;
    rebuild();
}

void KIMUIKitConversationListModel::completeConversation(ChatConversation& c) {
    if (!needsCompletion(c)) return;
    const QString id = c.conversationID;
    // The prefix is matched in any case and must be followed by something: "GROUP_12" gives group
    // 12 with type 2 and "c2c_7" gives user 7 with type 1, while a bare "group_" is left as it is.
    if (id.startsWith(kGroupPrefixConversationListModel, Qt::CaseInsensitive) &&
        id.size() > kGroupPrefixConversationListModel.size()) {
        c.groupID = id.mid(kGroupPrefixConversationListModel.size());
        c.type = 2;
    } else if (id.startsWith(kC2CPrefixConversationListModel, Qt::CaseInsensitive) &&
               id.size() > kC2CPrefixConversationListModel.size()) {
        c.userID = id.mid(kC2CPrefixConversationListModel.size());
        c.type = 1;
    }
}

ChatConversation KIMUIKitConversationListModel::conversationAt(int row) const {
    if (!m_source || row < 0 || row >= m_ids.size()) return {};
    const int sourceRow = m_source->rowOf(m_ids.at(row));
    if (sourceRow < 0) return {};
    // The missing IDs are filled in on a copy, so the source's record stays unchanged. An unknown
    // row gives an empty conversation.
    ChatConversation c = m_source->conversationAt(sourceRow);
    completeConversation(c);
    return c;
}

int KIMUIKitConversationListModel::rowOfConversation(const QString& conversationID) const {
    // This is a linear search that gives -1 for an ID that is not in the list, for example one
    // that was filtered out.
    return static_cast<int>(m_ids.indexOf(conversationID));
}

void KIMUIKitConversationListModel::refreshAll() {
    // Without this check an empty list would report a range ending at row -1.
    if (m_ids.isEmpty()) return;
    Q_EMIT dataChanged(index(0), index(static_cast<int>(m_ids.size()) - 1));
}

void KIMUIKitConversationListModel::rebuild() {
    QList<QString> fresh;
    if (m_source) {
        const int count = m_source->conversationCount();
        fresh.reserve(count);
        for (int row = 0; row < count; ++row) {
            const ChatConversation& c = m_source->conversationAt(row);
            if (c.conversationID.isEmpty()) continue;
            if (m_collector) {
                bool keep = false;
                // The collector sees records with their user or group ID filled in. The copy is
                // made only for those that lack both.
                if (needsCompletion(c)) {
                    ChatConversation completed = c;
                    completeConversation(completed);
                    keep = m_collector(completed);
                } else {
                    keep = m_collector(c);
                }
                if (!keep) continue;
            }
            fresh.append(c.conversationID);
        }
    }
    // This has to be worked out before the list is moved away in the next line.
    const bool complete = m_source && fresh.size() == m_source->conversationCount();
    applyDifference(std::move(fresh));
    m_mirroring = !m_collector && complete;
    reportChanged();
}

void KIMUIKitConversationListModel::reportChanged() {
    // The set is emptied before the signals go out, so a change noted by a receiver is kept for
    // the next pass instead of altering the set being walked.
    const QSet<QString> changed = std::exchange(m_changedIDs, {});
    for (const QString& id : changed) {
        const int row = rowOfConversation(id);
        if (row < 0) continue;
        // The content signal comes first, so a receiver can drop what it keeps for the row before
        // the views ask for it again.
        Q_EMIT conversationContentChanged(id);
        Q_EMIT dataChanged(index(row), index(row));
    }
}

void KIMUIKitConversationListModel::applyDifference(QList<QString> fresh) {
    const qsizetype oldSize = m_ids.size();
    const qsizetype newSize = fresh.size();
    qsizetype prefix = 0;
    while (prefix < oldSize && prefix < newSize && m_ids.at(prefix) == fresh.at(prefix)) ++prefix;
    qsizetype suffix = 0;
    // The end may not reach into the matched beginning, or a row would count twice: from A A to A
    // the beginning takes 1 and the end 0, which leaves row 1 to be removed.
    while (suffix < oldSize - prefix && suffix < newSize - prefix &&
           m_ids.at(oldSize - 1 - suffix) == fresh.at(newSize - 1 - suffix)) {
        ++suffix;
    }
    const qsizetype oldMid = oldSize - prefix - suffix;
    const qsizetype newMid = newSize - prefix - suffix;
    // What remains is the window that differs. From A B C D to A D B C it covers B C D against D B
    // C, beginning at row 1.
    if (oldMid == 0 && newMid == 0) return;
    const int first = static_cast<int>(prefix);

    if (oldMid == 0) {
        beginInsertRows({}, first, first + static_cast<int>(newMid) - 1);
        m_ids = std::move(fresh);
        endInsertRows();
        return;
    }
    if (newMid == 0) {
        beginRemoveRows({}, first, first + static_cast<int>(oldMid) - 1);
        m_ids = std::move(fresh);
        endRemoveRows();
        return;
    }
    // A window of one row means one ID was replaced by another, which is no move and ends in the
    // reset below. Swapping two neighbours is caught by the upward check.
    if (oldMid == newMid && oldMid >= 2) {
        const int last = first + static_cast<int>(oldMid) - 1;
        // One row moved up to the front of the window (a conversation with a new message).
        bool up = fresh.at(first) == m_ids.at(last);
        for (int i = first + 1; up && i <= last; ++i) up = fresh.at(i) == m_ids.at(i - 1);
        if (up) {
            beginMoveRows({}, last, last, {}, first);
            m_ids = std::move(fresh);
            endMoveRows();
            return;
        }
        // One row moved down to the end of the window.
        bool down = fresh.at(last) == m_ids.at(first);
        for (int i = first; down && i < last; ++i) down = fresh.at(i) == m_ids.at(i + 1);
        if (down) {
            // The target is one past the window because Qt counts it before the row is taken out.
            beginMoveRows({}, first, first, {}, last + 1);
            m_ids = std::move(fresh);
            endMoveRows();
            return;
        }
    }
    // All other differences, such as several moves at once, reset the model, which costs the views
    // their selection and current row. The cases above avoid that.
    beginResetModel();
    m_ids = std::move(fresh);
    endResetModel();
}

int KIMUIKitConversationListModel::rowCount(const QModelIndex& parent) const {
    // In a flat list only the invisible root has rows, so a valid parent has none.
    return parent.isValid() ? 0 : static_cast<int>(m_ids.size());
}

QVariant KIMUIKitConversationListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const QString& id = m_ids.at(index.row());
    // The ID is answered from the model's own list, so it is available even when the source no
    // longer has the record.
    if (role == ConversationIDRole) return id;
    if (!m_source) return {};
    const int sourceRow = m_source->rowOf(id);
    // The source may have dropped a record before the next pass removes its row; such a row gives
    // empty values.
    if (sourceRow < 0) return {};
    const ChatConversation& c = m_source->conversationAt(sourceRow);
    switch (role) {
        case Qt::DisplayRole:
            return c.showName;
        case PinnedRole:
            return c.isPinned;
        case UnreadCountRole:
            return c.unreadCount;
        default:
            return {};
    }
}

QHash<int, QByteArray> KIMUIKitConversationListModel::roleNames() const {
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(ConversationIDRole, "conversationID");
    names.insert(PinnedRole, "isPinned");
    names.insert(UnreadCountRole, "unreadCount");
    return names;
}
