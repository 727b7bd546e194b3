/*
 * Presents a conversation's messages as list rows, newest at row 0, and handles paging, jumps and
 * the holding back of arrivals while the user reads older history. A change signal runs through
 * refresh() and applyList(), which moves the anchor, to rebuildShown(), which cuts the full list
 * at the anchor and picks the cheapest row update that fits. m_shown, m_keys and m_rowOfKey
 * describe the same rows and must change together. A jump whose target isn't loaded fetches an
 * older page and runs again once it is in. The member coroutines check that the model still exists
 * after each wait.
 */
#include "ui/views/KIMUIKitChat/KIMUIKItMessageList/kim_uikit_history_message_list_model.h"

#include "business_logic/kui_chat_global_model.h"
#include "business_logic/kui_chat_separate_view_model.h"
#include "clock.h"
#include "part_timer.h"

#include <QSet>

#include <utility>

namespace {

bool isDivider(const ChatMessage& message) {
    return message.elemType == static_cast<int>(ElemType::kTimeDivider) ||
           message.elemType == static_cast<int>(ElemType::kUnreadDivider);
}

// Whether two rows get the same key from messageIdentifier() (position-keyed rows never do).
bool sameRowIdentity(const ChatMessage& a, const ChatMessage& b) {
    const bool divider = isDivider(a);
    if (divider != isDivider(b)) return false;
    if (divider) return a.elemType == b.elemType && a.msgID == b.msgID;
    // The tests follow the order of messageIdentifier(). Equal non-zero random values therefore
    // match even if only one of the two rows has its msgID yet.
    if (a.random != b.random) return false;
    if (a.random != 0) return true;
    if (a.msgID != b.msgID) return false;
    if (!a.msgID.isEmpty()) return true;
    const bool aHasID = a.id && !a.id->isEmpty();
    const bool bHasID = b.id && !b.id->isEmpty();
    if (aHasID != bHasID) return false;
    if (aHasID) return *a.id == *b.id;
    // With no other identity left, two rows match only on a known, equal timestamp; two missing
    // timestamps don't match.
    return a.timestamp.has_value() && a.timestamp == b.timestamp;
}

// Empty, non-numeric and out-of-range text all give nullopt, so callers needn't tell them apart.
std::optional<qint64> seqNumber(const QString& text) {
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok) return std::nullopt;
    return value;
}

}  // namespace

KIMUIKitHistoryMessageListModel::KIMUIKitHistoryMessageListModel(KUIChatGlobalModel* globalModel,
                                                                 KUIChatSeparateViewModel* model,
                                                                 QObject* parent)
    : QAbstractListModel(parent), m_global(globalModel), m_model(model) {
    // The loader holds a QPointer, so a page requested after the view model is gone ends as false
    // in requestForData() instead of reaching a dead object.
    m_loadHistoryPage = [model = QPointer<KUIChatSeparateViewModel>(model)](
                            std::optional<QString> anchor, LoadDirection direction,
                            std::optional<int> count, std::optional<qint64> seq) {
        return requestForData(model, std::move(anchor), direction, count, seq);
    };
    if (m_global) {
        connect(m_global, &KUIChatGlobalModel::messageListChanged, this,
                [this](const QString& key) {
                    // The signal is shared by all conversations of the global model; changes to
                    // others must not rebuild these rows.
                    if (key == conversationID()) refresh();
                });
    }
    refresh();
}

KIMUIKitHistoryMessageListModel::~KIMUIKitHistoryMessageListModel() = default;

QString KIMUIKitHistoryMessageListModel::conversationID() const {
    return m_model ? m_model->conversationID() : QString();
}

// Translates a page request into the view model's terms and returns its answer, which the jumps
// read as "more pages may follow". The count is used for the latest direction only; older pages
// have kOlderPageCount messages whatever the caller passes. A missing seq is handed on as -1.
QCoro::Task<bool> KIMUIKitHistoryMessageListModel::requestForData(
    QPointer<KUIChatSeparateViewModel> model, std::optional<QString> anchorMsgID,
    LoadDirection direction, std::optional<int> count, std::optional<qint64> seq) {
    if (!model) co_return false;
    if (direction == LoadDirection::latest && !model->haveMoreLatestData()) co_return false;
    const int pageCount =
        direction == LoadDirection::previous ? kOlderPageCount : count.value_or(kNewerPageCount);
    const auto vmDirection = direction == LoadDirection::previous
                                 ? KUIChatSeparateViewModel::LoadDirection::previous
                                 : KUIChatSeparateViewModel::LoadDirection::latest;
    // GCC 12: named locals before co_await (see README, Contributing)
    QCoro::Task<bool> pending =
        model->loadChatRecord(pageCount, vmDirection, std::move(anchorMsgID), seq.value_or(-1));
    const bool result = co_await std::move(pending);
    co_return result;
}

// ---- rows ----------------------------------------------------------------------------------

int KIMUIKitHistoryMessageListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_shown.size());
}

QVariant KIMUIKitHistoryMessageListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const ChatMessage& message = m_shown.at(index.row());
    switch (role) {
        case Qt::DisplayRole:
            // Messages without a text element give an empty string rather than an invalid value.
            return message.textElem ? message.textElem->text : QString();
        case MessageRole:
            return message.msgID;
        case KeyRole:
            // The stored key is returned, not a fresh one, because it may carry a position suffix
            // that messageIdentifier() alone doesn't produce.
            return m_keys.at(index.row());
        case ElemTypeRole:
            return message.elemType;
        default:
            return {};
    }
}

QHash<int, QByteArray> KIMUIKitHistoryMessageListModel::roleNames() const {
    return {{Qt::DisplayRole, "display"},
            {MessageRole, "msgID"},
            {KeyRole, "key"},
            {ElemTypeRole, "elemType"}};
}

// Builds a row's key from the strongest identity present. The prefixes keep the sources apart:
// random 5 gives "rnd_5" and msgID "5" gives "msg_5". Any change to the order here must also be
// made in sameRowIdentity(), or extendKeys() would keep old keys for rows that a full pass keys
// differently.
QString KIMUIKitHistoryMessageListModel::messageIdentifier(const ChatMessage& message,
                                                           int position) {
    if (isDivider(message)) {
        return QStringLiteral("div_%1_%2").arg(message.elemType).arg(message.msgID);
    }
    // Random comes before msgID, so a row with a random value keeps its key when its msgID is
    // filled in later.
    if (message.random != 0) return QStringLiteral("rnd_") + QString::number(message.random);
    if (!message.msgID.isEmpty()) return QStringLiteral("msg_") + message.msgID;
    if (message.id && !message.id->isEmpty()) return QStringLiteral("id_") + *message.id;
    if (message.timestamp) return QStringLiteral("ts_") + QString::number(*message.timestamp);
    // The last resort isn't stable: the key changes as soon as rows are inserted in front.
    return QStringLiteral("pos_") + QString::number(position);
}

// Like messageIdentifier(), but never dependent on the position. The 0 passed below is not used in
// the result, since one of the identities is present; a message without any of them or a timestamp
// gives "ts_0".
QString KIMUIKitHistoryMessageListModel::stableId(const ChatMessage& message) {
    if (message.random != 0 || !message.msgID.isEmpty() || (message.id && !message.id->isEmpty()))
        return messageIdentifier(message, 0);
    return QStringLiteral("ts_") + QString::number(message.timestamp.value_or(0));
}

// Steps over time dividers towards newer rows until a message is met. For the rows m1, m2,
// divider, index 2 gives the ID of m2. Only time dividers are skipped, and row 0 is taken whatever
// it is.
QString KIMUIKitHistoryMessageListModel::getMessageIDWithinIndex(const QList<ChatMessage>& list,
                                                                 int index) {
    if (index < 0 || index >= list.size()) return {};
    while (index > 0 && list.at(index).elemType == static_cast<int>(ElemType::kTimeDivider))
        --index;
    return list.at(index).msgID;
}

// The same walk over a display list. Callers pass size() - 1 for the oldest row, so an empty list
// arrives as -1 and gives an empty string.
QString KIMUIKitHistoryMessageListModel::getMessageIDWithinIndex(const KUIChatDisplayList& list,
                                                                 int index) {
    if (index < 0 || index >= list.size()) return {};
    while (index > 0 && list.at(index).elemType == static_cast<int>(ElemType::kTimeDivider))
        --index;
    return list.at(index).msgID;
}

void KIMUIKitHistoryMessageListModel::refresh() {
    if (!m_global) return;
    const QString key = conversationID();
    // Without a conversation an empty list is applied, which clears the rows and the anchor.
    applyList(key.isEmpty() ? KUIChatDisplayList{} : m_global->displayList(key));
}

// Takes over a new build of the full list, decides how far the anchor moves, and only then
// rebuilds the rows. The previous list is kept until the differences have been taken from it.
void KIMUIKitHistoryMessageListModel::applyList(KUIChatDisplayList full) {
    const part_timer::Scope timed(part_timer::Part::rows);
    if (full.isSameBuild(m_full)) {
        // Nothing of the rows changed (a filter left an arrival out, a write outside them).
        continuePendingJump();
        return;
    }
    const KUIChatDisplayList old = m_full;
    const bool grew = full.size() > old.size();
    const QString oldNewest = old.isEmpty() ? QString() : old.constFirst().msgID;
    const QString newNewest = full.isEmpty() ? QString() : full.constFirst().msgID;
    m_full = std::move(full);
    m_fullIsNew = true;
    // These differences let rebuildShown() skip the full pass. They hold only between this list
    // and the one before it, and a negative count or missing row list rules out the matching
    // shortcut.
    m_rowsSharedWithOld = m_full.sharedLeadingRows(old);
    m_rowsAddedOnTop = m_full.addedAtNewestEnd(old);
    const QList<qsizetype>* replaced = m_full.replacedRows(old);
    m_replacedRows =
        replaced != nullptr ? std::optional<QList<qsizetype>>(*replaced) : std::nullopt;

    if (m_full.isEmpty()) {
        // Forgetting the anchor makes the next non-empty list start at its own newest message,
        // with nothing held back.
        m_anchorMsgID.clear();
        m_anchorSet = false;
    } else if (!m_anchorSet) {
        m_anchorMsgID = newNewest;
        m_anchorSet = true;
    } else if (grew && newNewest != oldNewest) {
        // Arrivals at the newest end: messages of others stay out of sight while the user reads
        // older history (or something is held back already); an own message shows everything.
        const bool fromOthers = !m_full.constFirst().isSelf.value_or(false);
        // An anchor that wasn't at the old newest row means earlier arrivals are already out of
        // sight, and later ones must join them.
        const bool alreadyHolding = !old.isEmpty() && m_anchorMsgID != oldNewest;
        if (fromOthers && (alreadyHolding || m_offset >= kReleaseOffset || m_isScrolling)) {
            // With m5 newest and the user scrolled up, m6 from someone else sets the anchor to m5.
            // When m7 follows, the anchor stays at m5, so both are held back.
            if (!alreadyHolding) m_anchorMsgID = oldNewest;
        } else {
            m_anchorMsgID = newNewest;
            // The glide is asked for only when the view is slightly off the bottom and at rest.
            // The signal goes out before rebuildShown() inserts the new rows.
            if (!m_isScrolling && m_offset > 1 && m_offset < kGlideMaxOffset)
                Q_EMIT glideToBottomRequested();
        }
    }
    rebuildShown();
    continuePendingJump();
}

bool KIMUIKitHistoryMessageListModel::isHoldingBack() const {
    // The anchor alone isn't enough: rows count as held back only once rebuildShown() has really
    // cut the list.
    return !m_full.isEmpty() && m_anchorSet && m_anchorMsgID != m_full.constFirst().msgID &&
           m_shown.size() < m_full.size();
}

// Tries the updates from cheap to costly: append older rows, insert newer ones, replace single
// rows, extend the keys, and last a full pass that ends in inserts or a reset. A helper that
// returns false must have left the model untouched, since the next one starts from the same old
// rows. With resetAll each incremental path is skipped.
void KIMUIKitHistoryMessageListModel::rebuildShown(bool resetAll) {
    // The shown list: the full list from the anchor on.
    qsizetype from = 0;
    if (m_anchorSet && !m_full.isEmpty() && m_anchorMsgID != m_full.constFirst().msgID) {
        from = -1;
        for (qsizetype i = 0; i < m_full.size(); ++i) {
            if (m_full.at(i).msgID == m_anchorMsgID) {
                from = i;
                break;
            }
        }
        if (from < 0) {
            // The anchor message is gone from the list, so nothing tells where to cut; everything
            // is shown.
            m_anchorMsgID = m_full.constFirst().msgID;
            from = 0;
        }
    }
    KUIChatDisplayList shown = from == 0 ? m_full : m_full.mid(from);
    // The differences are taken out as they are read. A later call without a new list, as from
    // releaseHeldBack(), must not apply them again.
    const qsizetype sharedRows = std::exchange(m_rowsSharedWithOld, -1);
    const qsizetype addedOnTop = std::exchange(m_rowsAddedOnTop, -1);
    const std::optional<QList<qsizetype>> replacedRows =
        std::exchange(m_replacedRows, std::nullopt);
    const bool sameFull = std::exchange(m_fullIsNew, false) == false;
    // The old cut turns counts of the full list into counts of shown rows. If 2 messages arrive
    // and nothing was held back, a cut still at 0 inserts 2 rows, while a cut moved to 2 inserts 0
    // + 2 - 2 = 0... the sum being added + old cut - new cut.
    const qsizetype oldFrom = std::exchange(m_shownFrom, from);
    // Rows keep their positions only if the cut didn't move. With 49 shared rows in the full list
    // and a cut at 3, the first 46 shown rows stand.
    if (!resetAll && sharedRows >= 0 && from == oldFrom &&
        appendOlderRows(shown, static_cast<int>(sharedRows - from)))
        return;
    // Rows came on top (arrivals), or held-back ones are let in: the old rows follow them.
    if (!resetAll && addedOnTop >= 0 &&
        insertNewerRows(shown, static_cast<int>(addedOnTop + oldFrom - from)))
        return;
    // The list is the same and only the cut moved towards the newest row: from 4 to 0 lets in 4
    // rows.
    if (!resetAll && sameFull && from <= oldFrom &&
        insertNewerRows(shown, static_cast<int>(oldFrom - from)))
        return;
    if (!resetAll && replacedRows && from == oldFrom &&
        replaceRows(shown, *replacedRows, static_cast<int>(from)))
        return;
    const int oldCount = static_cast<int>(m_keys.size());
    // The old rows are needed after m_shown has been replaced, to find those whose content
    // changed.
    const KUIChatDisplayList oldShown = m_shown;

    QList<QString> keys;
    int start = -1;
    bool droppedLast = false;
    if (!resetAll && extendKeys(shown, keys, start, droppedLast)) {
        // Only the rows around the old ones are new: the keys of the old rows and the row map
        // are kept (a page put on top of 10,000 rows costs the page).
        const int kept = droppedLast ? oldCount - 1 : oldCount;
        const int newCount = static_cast<int>(shown.size());
        // For 10 old rows with the last one dropped, 2 new in front and 30 in total, 9 are kept
        // and 30 - (2 + 9) = 19 follow behind.
        const int tail = newCount - (start + kept);
        if (droppedLast) {
            // The oldest row was the divider above the oldest message, which now has an older
            // neighbour.
            beginRemoveRows({}, oldCount - 1, oldCount - 1);
            m_shown = m_shown.mid(0, kept);
            // The key must leave the map before it is removed from the list it is read from.
            m_rowOfKey.remove(m_keys.constLast());
            m_keys.removeLast();
            endRemoveRows();
        }
        if (start > 0) {
            beginInsertRows({}, 0, start - 1);
            // The list holds just the rows announced so far; the older rows behind get their own
            // insert, and rowCount() has to agree with each step.
            m_shown = shown.mid(0, start + kept);
            m_keys = keys.mid(0, start + kept);
            // The map stores row + base. Three rows in front take the base from 0 to -3 and are
            // stored as -3 to -1, while the old first row, stored as 0, now reads as 0 - (-3) = 3
            // without being touched.
            m_rowBase -= start;
            for (int i = 0; i < start; ++i) m_rowOfKey.insert(m_keys.at(i), i + m_rowBase);
            endInsertRows();
            Q_EMIT rowsArrived(start);
        }
        if (tail > 0) {
            beginInsertRows({}, start + kept, newCount - 1);
            m_shown = shown;
            m_keys = keys;
            for (int i = start + kept; i < newCount; ++i)
                m_rowOfKey.insert(m_keys.at(i), i + m_rowBase);
            endInsertRows();
        }
        // Also needed when no row was added: the rows may be the same while their content is new.
        m_shown = std::move(shown);
        m_keys = std::move(keys);
        // Rows whose content changed (status, reactions, a translation); rows still sharing
        // their stored message are unchanged.
        int firstChanged = -1;
        int lastChanged = -1;
        for (int i = 0; i < kept; ++i) {
            // Comparing whole messages is the costly part, so rows that share their storage are
            // passed over first.
            if (oldShown.sharesRow(i, m_shown, start + i)) continue;
            if (!(oldShown.at(i) == m_shown.at(start + i))) {
                if (firstChanged < 0) firstChanged = start + i;
                lastChanged = start + i;
            }
        }
        // One range spans the first to the last changed row, so unchanged rows between them are
        // reported too: changes in 2 and 9 report 2 to 9.
        if (firstChanged >= 0) Q_EMIT dataChanged(index(firstChanged), index(lastChanged));
        return;
    }

    // extendKeys() may have filled part of the list before it gave up.
    keys.clear();
    keys.reserve(shown.size());
    QHash<QString, int> rowOfKey;
    rowOfKey.reserve(shown.size());
    int suffixed = 0;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        QString key = messageIdentifier(shown.at(i), static_cast<int>(i));
        // A repeated key (two records of one message) gets its position: rows stay distinct.
        if (rowOfKey.contains(key)) {
            // A second "msg_a" at row 5 becomes "msg_a#5". The count of such keys keeps
            // extendKeys() from reusing them later, when their positions may be out of date.
            key += QStringLiteral("#") + QString::number(i);
            ++suffixed;
        }
        rowOfKey.insert(key, static_cast<int>(i));
        keys.append(std::move(key));
    }
    m_suffixedKeys = suffixed;

    // Old rows must appear in the new list as one run, in order: then only the newer rows in
    // front and the older rows behind are inserted and the rest are updated in place.
    start = -1;
    bool contiguous = !resetAll && oldCount > 0;
    if (contiguous) {
        start = rowOfKey.value(m_keys.constFirst(), -1);
        // The length check comes first so that the comparison below can't read past the new keys.
        // Old rows b, c within a, b, c, d give start 1.
        contiguous = start >= 0 && start + oldCount <= keys.size();
        for (int i = 0; contiguous && i < oldCount; ++i)
            contiguous = keys.at(start + i) == m_keys.at(i);
    }
    // The first fill is announced as an insert, not as a reset.
    if (oldCount == 0 && !shown.isEmpty() && !resetAll) {
        beginInsertRows({}, 0, static_cast<int>(shown.size()) - 1);
        m_shown = std::move(shown);
        m_keys = std::move(keys);
        m_rowOfKey = std::move(rowOfKey);
        m_rowBase = 0;
        endInsertRows();
        return;
    }
    // An old row vanished, moved or changed its key, or a reset was asked for. Inserts can't
    // express that, and a reset invalidates the persistent indexes of views.
    if (!contiguous) {
        if (oldCount == 0 && shown.isEmpty()) return;
        beginResetModel();
        m_shown = std::move(shown);
        m_keys = std::move(keys);
        m_rowOfKey = std::move(rowOfKey);
        m_rowBase = 0;
        endResetModel();
        return;
    }
    const int newCount = static_cast<int>(shown.size());
    const int tail = newCount - (start + oldCount);
    // Newer rows in front.
    if (start > 0) {
        beginInsertRows({}, 0, start - 1);
        m_shown = shown.mid(0, start + oldCount);
        m_keys = keys.mid(0, start + oldCount);
        m_rowOfKey = rowOfKey;  // valid for the rows present after this step and the next
        m_rowBase = 0;
        endInsertRows();
        Q_EMIT rowsArrived(start);
    }
    // Older rows behind.
    if (tail > 0) {
        beginInsertRows({}, start + oldCount, newCount - 1);
        m_shown = shown;
        m_keys = keys;
        m_rowOfKey = rowOfKey;
        m_rowBase = 0;
        endInsertRows();
    }
    m_shown = std::move(shown);
    m_keys = std::move(keys);
    m_rowOfKey = std::move(rowOfKey);
    m_rowBase = 0;
    // Rows whose content changed (status, reactions, a translation).
    int firstChanged = -1;
    int lastChanged = -1;
    // Both inserts are done at this point, so each old row i is found at start + i.
    for (int i = 0; i < oldCount; ++i) {
        if (oldShown.sharesRow(i, m_shown, start + i)) continue;
        if (!(oldShown.at(i) == m_shown.at(start + i))) {
            if (firstChanged < 0) firstChanged = start + i;
            lastChanged = start + i;
        }
    }
    if (firstChanged >= 0) Q_EMIT dataChanged(index(firstChanged), index(lastChanged));
}

// Keeps the first `kept` rows, drops the rest and appends what the new list has after them. For 50
// old rows, 49 kept and 70 new ones, row 49 is removed and rows 49 to 69 are inserted. The checks
// come before any change, so false leaves the model as it was.
bool KIMUIKitHistoryMessageListModel::appendOlderRows(KUIChatDisplayList shown, int kept) {
    const int oldCount = static_cast<int>(m_keys.size());
    const int newCount = static_cast<int>(shown.size());
    if (kept < 0 || kept > oldCount || kept > newCount || oldCount == 0) return false;
    // The rows after `kept` (the divider above the old oldest message) go; rows before it are
    // the same objects as before, so their keys, positions and content stand.
    if (kept < oldCount) {
        // Removal is announced separately from the insert below, because the divider's replacement
        // may have another key.
        beginRemoveRows({}, kept, oldCount - 1);
        m_shown = m_shown.mid(0, kept);
        // (m_suffixedKeys may now count a key too many: that only costs a full pass later)
        for (int i = kept; i < oldCount; ++i) m_rowOfKey.remove(m_keys.at(i));
        m_keys.resize(kept);
        endRemoveRows();
    }
    if (newCount > kept) {
        // Keyed as a full pass keys them: a key met before takes the row's position.
        QList<QString> keys;
        keys.reserve(newCount - kept);
        for (int i = kept; i < newCount; ++i) {
            QString key = messageIdentifier(shown.at(i), i);
            if (m_rowOfKey.contains(key)) {
                key += QStringLiteral("#") + QString::number(i);
                ++m_suffixedKeys;
            }
            m_rowOfKey.insert(key, i + m_rowBase);
            keys.append(std::move(key));
        }
        beginInsertRows({}, kept, newCount - 1);
        m_shown = std::move(shown);
        m_keys.append(std::move(keys));
        endInsertRows();
    } else {
        // No row is added, but the new list is still taken over so that later comparisons run
        // against it.
        m_shown = std::move(shown);
    }
    return true;
}

// Puts `added` rows in front of the old ones, which are taken to be unchanged: no dataChanged is
// sent for them. The sizes must add up exactly, or the caller has to find another way.
bool KIMUIKitHistoryMessageListModel::insertNewerRows(KUIChatDisplayList shown, int added) {
    const int oldCount = static_cast<int>(m_keys.size());
    if (added < 0 || shown.size() != added + oldCount) return false;
    if (added == 0) {
        // Held back: the shown rows stay as they are.
        m_shown = std::move(shown);
        return true;
    }
    // A first fill is left to the full pass, which also handles repeated keys.
    if (oldCount == 0) return false;
    QList<QString> keys;
    keys.reserve(added);
    QSet<QString> seen;
    for (int i = 0; i < added; ++i) {
        // All keys are checked before the insert begins, because returning false after
        // beginInsertRows() would leave views waiting for its end.
        QString key = messageIdentifier(shown.at(i), i);
        // A key met before would take a position suffix in a full pass.
        if (m_rowOfKey.contains(key) || seen.contains(key)) return false;
        seen.insert(key);
        keys.append(std::move(key));
    }
    beginInsertRows({}, 0, added - 1);
    m_shown = std::move(shown);
    // Rows are kept in the key map relative to a base, so the old rows' entries stand.
    m_rowBase -= added;
    // Runs backwards so that prepending ends in order: for 3 rows, keys 2, 1 and 0 go in front one
    // after another. The map takes its copy before the key is moved away.
    for (int i = added - 1; i >= 0; --i) {
        m_rowOfKey.insert(keys.at(i), i + m_rowBase);
        m_keys.prepend(std::move(keys[i]));
    }
    endInsertRows();
    Q_EMIT rowsArrived(added);
    return true;
}

// Updates single rows in place. `fullRows` counts in the full list and `from` is the cut, so full
// row 7 with a cut at 3 is shown row 4. Keys are worked out and checked first, so a refusal
// changes nothing.
bool KIMUIKitHistoryMessageListModel::replaceRows(KUIChatDisplayList shown,
                                                  const QList<qsizetype>& fullRows, int from) {
    if (shown.size() != m_shown.size()) return false;
    QList<int> rows;
    QList<QString> keys;
    for (const qsizetype fullRow : fullRows) {
        const int row = static_cast<int>(fullRow) - from;
        if (row < 0) continue;  // held back: not shown
        QString key = messageIdentifier(shown.at(row), row);
        // The new key already belongs to a row; giving it out twice would leave one of the two
        // unreachable in the map.
        if (key != m_keys.at(row) && m_rowOfKey.contains(key)) return false;
        rows.append(row);
        keys.append(std::move(key));
    }
    m_shown = std::move(shown);
    for (qsizetype k = 0; k < rows.size(); ++k) {
        const int row = rows.at(k);
        if (keys.at(k) == m_keys.at(row)) continue;
        // A divider of another time, a message that got its ID: the row's key follows it.
        m_rowOfKey.remove(m_keys.at(row));
        m_rowOfKey.insert(keys.at(k), row + m_rowBase);
        m_keys[row] = keys.at(k);
    }
    // Sent only after all keys are in place, so a view that reads KeyRole in response gets the new
    // ones.
    for (const int row : std::as_const(rows)) Q_EMIT dataChanged(index(row), index(row));
    return true;
}

// Checks that the old rows still stand as one run in the new list and builds the new key list
// around them. The model itself isn't changed. After false the output arguments may be half filled
// and mean nothing.
bool KIMUIKitHistoryMessageListModel::extendKeys(const KUIChatDisplayList& shown,
                                                 QList<QString>& keys, int& start,
                                                 bool& droppedLast) {
    const int oldCount = static_cast<int>(m_keys.size());
    // Position-suffixed keys may move with the rows: only a full pass gives them right.
    if (oldCount == 0 || m_suffixedKeys > 0 || shown.isEmpty()) return false;
    const int n = static_cast<int>(shown.size());
    start = -1;
    for (int i = 0; i < n; ++i) {
        if (sameRowIdentity(shown.at(i), m_shown.at(0))) {
            start = i;
            break;
        }
    }
    if (start < 0) return false;
    int kept = oldCount;
    droppedLast = false;
    for (int i = 0; i < oldCount; ++i) {
        const int j = start + i;
        // A row past the end of the new list counts as a mismatch as well.
        if (j < n && sameRowIdentity(shown.at(j), m_shown.at(i))) continue;
        // Only the oldest old row may be missing, only if it is a divider, and not if it is the
        // sole row; any other gap needs the full pass.
        if (i > 0 && i == oldCount - 1 && isDivider(m_shown.at(i))) {
            droppedLast = true;
            kept = oldCount - 1;
            break;
        }
        return false;
    }
    keys.clear();
    keys.reserve(n);
    QSet<QString> added;
    const auto addNew = [&](int row) {
        QString key = messageIdentifier(shown.at(row), row);
        // A key met before would take a position suffix in a full pass.
        if (m_rowOfKey.contains(key) || added.contains(key)) return false;
        added.insert(key);
        keys.append(std::move(key));
        return true;
    };
    for (int i = 0; i < start; ++i) {
        if (!addNew(i)) return false;
    }
    // The kept rows reuse their old keys, which saves building them again.
    keys.append(m_keys.mid(0, kept));
    for (int i = start + kept; i < n; ++i) {
        if (!addNew(i)) return false;
    }
    return true;
}

// The offset and scrolling state are stored first, because applyList() uses them to decide about
// the next arrivals. Coming closer to the bottom than kReleaseOffset then lets the held-back rows
// in.
void KIMUIKitHistoryMessageListModel::setViewState(double offsetFromBottom, bool isScrolling) {
    m_offset = offsetFromBottom;
    m_isScrolling = isScrolling;
    if (isHoldingBack() && m_offset < kReleaseOffset) releaseHeldBack();
}

void KIMUIKitHistoryMessageListModel::releaseHeldBack() {
    if (m_full.isEmpty() || m_anchorMsgID == m_full.constFirst().msgID) return;
    // With the anchor at the newest message and the full list unchanged, rebuildShown() inserts
    // just the rows that were held back.
    m_anchorMsgID = m_full.constFirst().msgID;
    rebuildShown();
}

// ---- paging --------------------------------------------------------------------------------

void KIMUIKitHistoryMessageListModel::requestPage(std::optional<QString> anchor,
                                                  LoadDirection direction, int delayMs) {
    // Each direction has its own flag, so an older and a newer page may be on their way at once,
    // but not two of the same kind.
    bool& pending = direction == LoadDirection::previous ? m_olderPending : m_newerPending;
    if (pending) return;
    // Set before the delay starts, so requests made during the delay are dropped too.
    pending = true;
    Clock::singleShot(delayMs, this,
                      [this, anchor, direction]() { loadRequestedPage(anchor, direction); });
}

QCoro::Task<> KIMUIKitHistoryMessageListModel::loadRequestedPage(std::optional<QString> anchor,
                                                                 LoadDirection direction) {
    // Pending until the page is in: the oldest row shows again at every wheel step while the page
    // is on its way, and a second request from the same anchor would bring the same messages
    // twice.
    QPointer<KIMUIKitHistoryMessageListModel> self(this);
    if (m_loadHistoryPage) {
        QCoro::Task<bool> page = m_loadHistoryPage(anchor, direction, std::nullopt, std::nullopt);
        co_await std::move(page);
        // The flag cleared below belongs to the model, which may have been destroyed during the
        // wait.
        if (!self) co_return;
    }
    (direction == LoadDirection::previous ? m_olderPending : m_newerPending) = false;
}

// Chooses the key for finding the oldest stored message: the first non-empty one of group, user
// and conversation ID. If all are empty, pagingKey() falls back to the view model's conversation.
void KIMUIKitHistoryMessageListModel::setConversation(const ChatConversation& conversation) {
    for (const std::optional<QString>& key :
         {conversation.groupID, conversation.userID, std::optional(conversation.conversationID)}) {
        if (key && !key->isEmpty()) {
            m_pagingKey = *key;
            return;
        }
    }
    m_pagingKey.reset();
}

QString KIMUIKitHistoryMessageListModel::pagingKey() const {
    return m_pagingKey.value_or(conversationID());
}

void KIMUIKitHistoryMessageListModel::onOldestRowShown() {
    if (!m_model || !m_model->haveMoreData() || !m_global) return;
    // The oldest stored message (the display list's own oldest entry is a divider).
    if (const ChatMessage* oldest = m_global->oldestStoredMessage(pagingKey())) {
        requestPage(oldest->msgID, LoadDirection::previous);
    } else {
        // With no stored message, the anchor is the oldest shown row that isn't a time divider,
        // and the request is delayed by kPositionalThrottleMs.
        requestPage(getMessageIDWithinIndex(m_shown, static_cast<int>(m_shown.size()) - 1),
                    LoadDirection::previous, kPositionalThrottleMs);
    }
}

void KIMUIKitHistoryMessageListModel::onNewestRowShown() {
    // An empty list has no row to serve as the anchor, so nothing is requested.
    if (!m_model || !m_model->haveMoreLatestData() || m_shown.isEmpty()) return;
    requestPage(m_shown.constFirst().msgID, LoadDirection::latest);
}

// ---- jumps ---------------------------------------------------------------------------------

void KIMUIKitHistoryMessageListModel::setLoadingPlace(LoadingPlace place) {
    // A jump sets the place again each time it resumes after a page; only real changes are
    // signalled.
    if (m_loadingPlace == place) return;
    m_loadingPlace = place;
    Q_EMIT loadingPlaceChanged();
}

void KIMUIKitHistoryMessageListModel::showCantFindMsg() {
    // Both targets are dropped before anything is signalled, so a list change caused by the notice
    // can't resume the failed jump.
    m_pendingTarget.reset();
    m_pendingSeq.clear();
    setLoadingPlace(LoadingPlace::none);
    KIMCallback notice;
    notice.type = KIMCallbackType::INFO;
    notice.infoText = kCantFindText;
    Q_EMIT kimCallback(notice);
}

// The last shown row is the oldest. An empty list or a row without a time gives 0.
qint64 KIMUIKitHistoryMessageListModel::oldestLoadedTimestamp() const {
    if (m_shown.isEmpty()) return 0;
    return m_shown.constLast().timestamp.value_or(0);
}

// Searches from the oldest row, so if a message is in the list twice the older row is found.
// Timestamp and msgID must both match.
int KIMUIKitHistoryMessageListModel::findTargetRow(const ChatMessage& target) const {
    for (int i = static_cast<int>(m_shown.size()) - 1; i >= 0; --i) {
        const ChatMessage& message = m_shown.at(i);
        if (isDivider(message)) continue;
        if (message.timestamp == target.timestamp && message.msgID == target.msgID) return i;
    }
    return -1;
}

void KIMUIKitHistoryMessageListModel::scrollToIndex(const ChatMessage& target) {
    // A new jump may load older pages again, whatever an earlier jump's last page said.
    m_canLoadOlderForJump = true;
    // At most one kind of jump may be pending; a leftover sequence number could otherwise be
    // resumed after this jump has ended.
    m_pendingSeq.clear();
    // The task isn't awaited: QCoro tasks start at once and run on by themselves after a wait.
    runJumpToMessage(target);
}

void KIMUIKitHistoryMessageListModel::scrollToIndexBySeq(const QString& seq) {
    m_canLoadOlderForJump = true;
    m_pendingTarget.reset();
    runJumpToSeq(seq);
}

// Works on the loaded rows only. A target that is older or not found is passed over without
// loading a page or showing a notice.
void KIMUIKitHistoryMessageListModel::scrollToIndexBegin(const ChatMessage& target) {
    if (target.timestamp.value_or(0) < oldestLoadedTimestamp()) return;
    const int row = findTargetRow(target);
    if (row >= 0) Q_EMIT scrollRequested(row, ScrollType::toIndexBegin);
}

void KIMUIKitHistoryMessageListModel::continuePendingJump() {
    // A page on its way changes the list and so leads here through applyList(). Without this
    // check, each such change would request another page for the same jump.
    if (m_jumpRunning) return;
    if (m_pendingTarget) {
        runJumpToMessage(*m_pendingTarget);
    } else if (!m_pendingSeq.isEmpty()) {
        runJumpToSeq(m_pendingSeq);
    }
}

// Scrolls to the target if it is loaded, or else loads an older page and tries again. The target
// is taken by value because continuePendingJump() passes *m_pendingTarget, which is reset below
// while the target is still needed.
QCoro::Task<> KIMUIKitHistoryMessageListModel::runJumpToMessage(ChatMessage target) {
    QPointer<KIMUIKitHistoryMessageListModel> self(this);
    setLoadingPlace(LoadingPlace::top);
    // Not loaded yet and not newer than the oldest loaded message (messages of one second
    // share their timestamp): an older page may hold it.
    const int found = findTargetRow(target);
    // If the oldest loaded time is 500, a missing target of 500 or less may be on an older page. A
    // missing target of 600 lies in the loaded range and ends in the notice.
    if (found < 0 &&
        (target.timestamp.value_or(0) <= oldestLoadedTimestamp() || m_shown.isEmpty())) {
        if (!m_canLoadOlderForJump || !m_loadHistoryPage) {
            showCantFindMsg();
            co_return;
        }
        m_pendingTarget = target;
        // Set before the page is requested, since the list may change while the request is still
        // running.
        m_jumpRunning = true;
        // The full list is counted, not the shown one, as held-back rows would blur whether the
        // page brought anything.
        const int before = static_cast<int>(m_full.size());
        const QString anchor =
            getMessageIDWithinIndex(m_shown, static_cast<int>(m_shown.size()) - 1);
        // GCC 12: named locals before co_await (see README, Contributing)
        QCoro::Task<bool> page =
            m_loadHistoryPage(anchor, LoadDirection::previous, kOlderPageCount, std::nullopt);
        const bool more = co_await std::move(page);
        if (!self) co_return;
        m_jumpRunning = false;
        // Remembered for the next round: a last page that did bring messages is still searched,
        // but no further one is requested.
        m_canLoadOlderForJump = more;
        if (!m_pendingTarget) co_return;  // cancelled meanwhile
        // Nothing new arrived and no more pages: the target cannot be reached.
        if (m_full.size() == before && !more) {
            showCantFindMsg();
            co_return;
        }
        // The flag is clear again, so this starts a new round with the grown list.
        continuePendingJump();
        co_return;
    }
    const int row = found;
    if (row < 0) {
        showCantFindMsg();
        co_return;
    }
    // Cleared before the scroll signal, so a list change in a connected slot doesn't start the
    // same jump again.
    m_pendingTarget.reset();
    Q_EMIT scrollRequested(row, ScrollType::toIndex);
    if (m_model) m_model->setJumpMsgID(target.msgID);
    setLoadingPlace(LoadingPlace::none);
}

// Same course as runJumpToMessage(), but the loaded range is judged by sequence number instead of
// time.
QCoro::Task<> KIMUIKitHistoryMessageListModel::runJumpToSeq(QString seq) {
    QPointer<KIMUIKitHistoryMessageListModel> self(this);
    setLoadingPlace(LoadingPlace::top);
    const std::optional<qint64> wanted = seqNumber(seq);
    if (!wanted) {
        showCantFindMsg();
        co_return;
    }
    std::optional<qint64> oldest;
    // Rows without a sequence number are passed over. The search stops at the first row that has
    // one, even if it can't be read as a number; `oldest` then stays empty.
    for (int i = static_cast<int>(m_shown.size()) - 1; i >= 0; --i) {
        if (!m_shown.at(i).seq.isEmpty()) {
            oldest = seqNumber(m_shown.at(i).seq);
            break;
        }
    }
    // No readable sequence number loaded: only an older page can tell.
    const bool needOlder = !oldest || *wanted < *oldest;
    if (needOlder) {
        if (!m_canLoadOlderForJump || !m_loadHistoryPage || m_shown.isEmpty()) {
            showCantFindMsg();
            co_return;
        }
        m_pendingSeq = seq;
        m_jumpRunning = true;
        const int before = static_cast<int>(m_full.size());
        const QString anchor =
            getMessageIDWithinIndex(m_shown, static_cast<int>(m_shown.size()) - 1);
        // The distance to the target: with 120 as the oldest loaded and 100 wanted, the count is
        // 20. It is positive, as this branch needs the wanted number to be smaller.
        const std::optional<int> count =
            oldest ? std::optional<int>(static_cast<int>(*oldest - *wanted)) : std::nullopt;
        // GCC 12: named locals before co_await (see README, Contributing)
        QCoro::Task<bool> page = m_loadHistoryPage(anchor, LoadDirection::previous, count, oldest);
        const bool more = co_await std::move(page);
        if (!self) co_return;
        m_jumpRunning = false;
        m_canLoadOlderForJump = more;
        // Empty means that another jump or the notice replaced this one during the wait.
        if (m_pendingSeq.isEmpty()) co_return;
        if (m_full.size() == before && !more) {
            showCantFindMsg();
            co_return;
        }
        continuePendingJump();
        co_return;
    }
    for (int i = static_cast<int>(m_shown.size()) - 1; i >= 0; --i) {
        const ChatMessage& message = m_shown.at(i);
        // Compared as text, so "007" passes the number check above but doesn't match a row with
        // "7".
        if (message.seq == seq && !isDivider(message)) {
            m_pendingSeq.clear();
            Q_EMIT scrollRequested(i, ScrollType::toIndex);
            // The scroll works without a msgID, but the view model is told only about a message
            // that has one.
            if (m_model && !message.msgID.isEmpty()) m_model->setJumpMsgID(message.msgID);
            setLoadingPlace(LoadingPlace::none);
            co_return;
        }
    }
    // The number lies within the loaded range but no message row has it, so older pages wouldn't
    // help.
    showCantFindMsg();
}

// Loads a page without an anchor first, so that the jump has rows to search and to page on from.
// The page's result isn't needed: scrollToIndex() allows loading again and checks the rows itself.
QCoro::Task<> KIMUIKitHistoryMessageListModel::initFinding(ChatMessage message) {
    QPointer<KIMUIKitHistoryMessageListModel> self(this);
    if (m_loadHistoryPage) {
        // GCC 12: named locals before co_await (see README, Contributing)
        QCoro::Task<bool> page =
            m_loadHistoryPage(std::nullopt, LoadDirection::previous, std::nullopt, std::nullopt);
        co_await std::move(page);
    }
    if (!self) co_return;
    scrollToIndex(message);
}
