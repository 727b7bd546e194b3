/*
 * Holds the conversation list in sorted rows and keeps it in step with pages from the service,
 * client events and read receipts. m_rows carries the conversations in order, while m_index maps a
 * conversation ID to its sort key, from which the row is found by binary search. Loads and events
 * change rows through resetList(), insertNew(), replaceAt() and removeAt(), which update both,
 * drop the cached plain list and emit row signals; changed() then follows once per batch. Requests
 * are coroutines, so rows, the load generation and the object itself may have changed when one
 * resumes.
 */
#include "business_logic/kui_conversation_view_model.h"

#include "business_logic/kui_chat_global_model.h"
#include "business_logic/kui_conversation_listener.h"
#include "chat_client.h"
#include "data_services/kit_chat_client.h"
#include "data_services/service_locator.h"
#include "data_services/services/conversation_service.h"
#include "data_services/services/group_gone_notice.h"
#include "data_services/services/message_service.h"
#include "group_manager.h"

#include <QPointer>

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

namespace {

const QString kC2CPrefixConversationViewModel = QStringLiteral("c2c_");
const QString kGroupPrefixConversationViewModel = QStringLiteral("group_");

// The message store key of a conversation ID: the ID without its "c2c_" / "group_" prefix, or
// nothing for an ID with neither (or with nothing after it).
std::optional<QString> storeKeyOf(const QString& conversationID) {
    // The match ignores case, so "C2C_bob" gives "bob", while "group_" alone gives nothing.
    for (const QString& prefix :
         {kC2CPrefixConversationViewModel, kGroupPrefixConversationViewModel}) {
        if (conversationID.startsWith(prefix, Qt::CaseInsensitive)) {
            const QString key = conversationID.mid(prefix.size());
            if (key.isEmpty()) return std::nullopt;
            return key;
        }
    }
    return std::nullopt;
}

// Drops the stored messages of a deleted conversation. Uses the store's removal of a key where it
// has one; otherwise an empty list stands in, which is what the chat screen shows either way.
template <class Store>
void dropStoredMessages(Store& store, const QString& key) {
    // The test is made at compile time and the branch not taken is never instantiated, so this
    // builds with a store that lacks removeMessageList().
    if constexpr (requires { store.removeMessageList(key); }) {
        store.removeMessageList(key);
    } else {
        // Only a key the store already holds gets the empty list, so deleting a chat that was
        // never opened adds no entry.
        if (store.messageListMap().contains(key)) store.setMessageList(key, {});
    }
}

// Limits a 64-bit count to what an int can hold: -1 becomes 0 and 3000000000 becomes 2147483647,
// where a bare cast would give a wrong number.
int clampToInt(qint64 value) {
    return static_cast<int>(std::clamp<qint64>(value, 0, std::numeric_limits<int>::max()));
}

}  // namespace

KUIConversationViewModel::KUIConversationViewModel(QObject* parent)
    : QObject(parent),
      m_conversationService(serviceLocator.get<ConversationService>()),
      m_messageService(serviceLocator.get<MessageService>()),
      m_messageStore(serviceLocator.get<KUIChatGlobalModel>()),
      m_conversationListener(std::make_unique<KUIConversationListener>(*this)) {
    if (m_messageStore != nullptr) {
        connect(m_messageStore, &KUIChatGlobalModel::c2cReadReceiptsReceived, this,
                &KUIConversationViewModel::onC2CReadReceipts);
    }
}

KUIConversationViewModel::~KUIConversationViewModel() {
    // The client must not keep calling a listener that is about to go.
    if (m_conversationService != nullptr && hasKitChatClient()) removeConversationListener();
}

// ---- the list
// ------------------------------------------------------------------------------------

const QList<ChatConversation>& KUIConversationViewModel::conversationList() const {
    // Rebuilt on the first read after a change, so a run of row changes costs one copy of the
    // list. Code that alters a row must clear m_listCacheValid, or readers keep getting the old
    // data.
    if (!m_listCacheValid) {
        m_listCache.clear();
        m_listCache.reserve(static_cast<qsizetype>(m_rows.size()));
        for (const Row& row : m_rows) m_listCache.append(*row.conversation);
        m_listCacheValid = true;
    }
    return m_listCache;
}

void KUIConversationViewModel::setConversationList(QList<ChatConversation> list) {
    resetList(std::move(list));
    Q_EMIT changed();
}

std::optional<ChatConversation> KUIConversationViewModel::getConversation(
    const QString& conversationID) const {
    const int row = rowOf(conversationID);
    if (row < 0) return std::nullopt;
    return conversationAt(row);
}

// The index stores sort keys rather than row numbers, because an insert or removal would shift the
// numbers of the rows after it. The search works only while the key in m_index equals the one in
// m_rows.
int KUIConversationViewModel::rowOf(const QString& conversationID) const {
    const auto it = m_index.constFind(conversationID);
    if (it == m_index.constEnd()) return -1;
    const int row = lowerBound(*it);
    Q_ASSERT(row < conversationCount() && m_rows.at(row).key.arrival == it->arrival);
    return row;
}

// Gives the first row that does not sort before the key. When every row does, the result is the
// row count, which is fine for inserting but not for reading.
int KUIConversationViewModel::lowerBound(const SortKey& key) const {
    const auto it =
        std::lower_bound(m_rows.cbegin(), m_rows.cend(), key,
                         [](const Row& row, const SortKey& k) { return before(row.key, k); });
    return static_cast<int>(it - m_rows.cbegin());
}

void KUIConversationViewModel::resetList(QList<ChatConversation> list) {
    Q_EMIT conversationsAboutToBeReset();
    m_rows.clear();
    m_index.clear();
    m_listCacheValid = false;

    m_rows.reserve(static_cast<std::size_t>(list.size()));
    for (ChatConversation& conversation : list) {
        // The first entry of a conversation wins; later repeats are dropped.
        if (m_index.contains(conversation.conversationID)) continue;
        // The arrival number is unique and growing, so entries with equal order keys still have
        // distinct sort keys, which rowOf() needs to find the right one. ID and order key are read
        // before the conversation is moved into its row.
        const SortKey key{conversation.orderKey, m_nextArrival++};
        m_index.insert(conversation.conversationID, key);
        m_rows.push_back(Row{key, std::make_unique<ChatConversation>(std::move(conversation))});
    }
    std::sort(m_rows.begin(), m_rows.end(),
              [](const Row& a, const Row& b) { return before(a.key, b.key); });
    Q_EMIT conversationsReset();
}

// The caller must have checked that the ID is not in the list yet, as appendNew() and
// onConversationsChanged() do; a second row for one ID could not be reached through the index.
int KUIConversationViewModel::insertNew(ChatConversation conversation) {
    Q_ASSERT(!m_index.contains(conversation.conversationID));
    const SortKey key{conversation.orderKey, m_nextArrival++};
    const int row = lowerBound(key);
    // The row is worked out before this signal and used after it, so a handler must not change the
    // list from here.
    Q_EMIT conversationAboutToBeInserted(row);
    m_index.insert(conversation.conversationID, key);
    m_rows.insert(m_rows.begin() + row,
                  Row{key, std::make_unique<ChatConversation>(std::move(conversation))});
    m_listCacheValid = false;
    Q_EMIT conversationInserted(row);
    return row;
}

// The conversation must carry the ID of the row it replaces, since the index entry is written
// under the new one's ID.
void KUIConversationViewModel::replaceAt(int row, ChatConversation conversation) {
    // The entry keeps its arrival, so a conversation with an unchanged orderKey stays in place.
    const SortKey key{conversation.orderKey, m_rows.at(row).key.arrival};
    // The search still sees the entry under its old key. With rows A B C D, moving B between C and
    // D gives bound 3 for row 1, so target is 2 and the result is A C B D. Moving D before B gives
    // bound 1, which needs no correction.
    const int bound = lowerBound(key);
    // The entry itself is counted by lowerBound when it sorts before its new key.
    const int target = bound > row ? bound - 1 : bound;
    m_index.insert(conversation.conversationID, key);
    if (target != row) {
        // The target is the row's final position. A handler that passes the move on to
        // QAbstractItemModel::beginMoveRows() needs target + 1 for a downward move, as Qt counts
        // positions before the removal.
        Q_EMIT conversationAboutToBeMoved(row, target);
        const auto at = [this](int i) { return m_rows.begin() + i; };
        // Rotating shifts only the rows between the two positions and keeps the others' order. For
        // A B C D, row 3 to target 1 gives A D B C; row 1 to target 2 gives A C B D.
        if (target < row) {
            std::rotate(at(target), at(row), at(row + 1));
        } else {
            std::rotate(at(row), at(row + 1), at(target + 1));
        }
    }
    m_rows[target].key = key;
    *m_rows[target].conversation = std::move(conversation);
    m_listCacheValid = false;
    // The move is announced before the change, so conversationChanged() names a row that listeners
    // already know under its new number.
    if (target != row) Q_EMIT conversationMoved(row, target);
    Q_EMIT conversationChanged(target);
}

void KUIConversationViewModel::removeAt(int row) {
    Q_EMIT conversationAboutToBeRemoved(row);
    // The ID has to be read from the row before erase() destroys it.
    m_index.remove(m_rows.at(row).conversation->conversationID);
    m_rows.erase(m_rows.begin() + row);
    m_listCacheValid = false;
    Q_EMIT conversationRemoved(row);
}

void KUIConversationViewModel::appendNew(const QList<ChatConversation>& conversations) {
    for (const ChatConversation& conversation : conversations) {
        // A conversation already held keeps its data and place, so pages and events may overlap.
        // Despite the name, a new one goes where its sort key puts it, not to the end.
        if (m_index.contains(conversation.conversationID)) continue;
        insertNew(conversation);
    }
}

// ---- loading
// -------------------------------------------------------------------------------------

QCoro::Task<> KUIConversationViewModel::loadData(int count) {
    const QPointer<KUIConversationViewModel> self(this);
    ConversationService* service = m_conversationService;
    // A second request while one is out would ask with the same cursor and get the same page.
    if (m_pageLoadInFlight) co_return;
    m_haveMoreData = true;
    if (service == nullptr) co_return;
    // Cursor, page kind and generation are taken before the wait, because refresh() or clearData()
    // can change the members while the request is out.
    const bool firstPage = m_nextSeq == kFirstPageSeq;
    const QString cursor = m_nextSeq;
    const quint64 generation = m_loadGeneration;
    m_pageLoadInFlight = true;

    const std::optional<ConversationPage> page =
        co_await service->getConversationList(count, cursor);
    // The object must be checked first, as reading m_loadGeneration already needs it alive.
    if (!self) co_return;
    // The list started over while this page was on its way: the page belongs to the old cursor.
    if (generation != m_loadGeneration) co_return;
    // Cleared only after the generation check: whoever raised the generation has reset the flag
    // already, and it may now belong to a newer load.
    m_pageLoadInFlight = false;
    // A failed load leaves the list and the more-data flag alone but loses the cursor.
    m_nextSeq = page ? page->nextSeq : QString();
    if (page) {
        const QList<ChatConversation>& received = page->conversationList;
        // A short page marks the end: 13 entries for a count of 20 clear the flag, while a full 20
        // leave it set. The received size counts, including entries that appendNew() skips as
        // known.
        if (received.isEmpty() || received.size() < count) m_haveMoreData = false;
        if (firstPage) {
            resetList(received);
        } else {
            appendNew(received);
        }
        Q_EMIT changed();
    }

    // The total is asked for after a failed page as well, and the in-flight flag is already down,
    // so the next page can load meanwhile.
    const qint64 total = co_await service->getTotalUnreadCount();
    if (!self) co_return;
    m_totalUnreadCount = total;
    Q_EMIT totalUnreadCountChanged(m_totalUnreadCount);
    Q_EMIT changed();
}

QCoro::Task<> KUIConversationViewModel::loadInitConversation() {
    return loadData(kPageSize);
}

QCoro::Task<> KUIConversationViewModel::initConversation() {
    // Clearing has to come first: it puts the cursor back to the first page and lowers the
    // in-flight flag, without which loadData() could return at once.
    clearData();
    return loadInitConversation();
}

void KUIConversationViewModel::refresh() {
    // A page still on its way is dropped by the raised generation, and lowering the flag lets the
    // new load start. The old rows stay visible until the first page replaces them, unlike in
    // clearData().
    ++m_loadGeneration;
    m_pageLoadInFlight = false;
    m_nextSeq = kFirstPageSeq;
    m_haveMoreData = true;
    loadData(kRefreshPageSize);
}

void KUIConversationViewModel::clearData() {
    ++m_loadGeneration;
    m_pageLoadInFlight = false;
    resetList({});
    m_selectedConversation.reset();
    m_nextSeq = kFirstPageSeq;
    m_haveMoreData = true;
    Q_EMIT selectedConversationChanged();
    Q_EMIT changed();
}

// ---- operations
// ----------------------------------------------------------------------------------

QCoro::Task<ChatResult> KUIConversationViewModel::deleteConversation(QString conversationID) {
    const QPointer<KUIConversationViewModel> self(this);
    if (m_conversationService == nullptr) co_return makeResult(ChatCode::kNotLoggedIn);
    const ChatResult result = co_await m_conversationService->deleteConversation(conversationID);
    if (!self || !result.ok()) co_return result;
    // The row is looked up after the wait, since events may have shifted the rows or removed this
    // one meanwhile; it is then -1 and nothing is announced twice.
    const int row = rowOf(conversationID);
    if (row >= 0) {
        removeAt(row);
        Q_EMIT changed();
    }
    co_return result;
}

QCoro::Task<ChatResult> KUIConversationViewModel::pinConversation(QString conversationID,
                                                                  bool isPinned) {
    const QPointer<KUIConversationViewModel> self(this);
    if (m_conversationService == nullptr) co_return makeResult(ChatCode::kNotLoggedIn);
    const ChatResult result =
        co_await m_conversationService->pinConversation(conversationID, isPinned);
    if (!self || !result.ok()) co_return result;
    // Shown at once on success (the client's changed-conversation event confirms it later); a
    // refused pin never shows.
    const int row = rowOf(conversationID);
    if (row >= 0 && m_rows[row].conversation->isPinned != isPinned) {
        // Only the flag changes here. The sort key is untouched, so the row keeps its place until
        // an event brings a new order key.
        m_rows[row].conversation->isPinned = isPinned;
        m_listCacheValid = false;
        Q_EMIT conversationChanged(row);
        Q_EMIT changed();
    }
    co_return result;
}

QCoro::Task<ChatResult> KUIConversationViewModel::clearHistoryMessage(QString id, int type) {
    if (m_messageStore != nullptr) m_messageStore->setMessageList(id, {});
    MessageService* service = m_messageService;
    if (service == nullptr) co_return makeResult(ChatCode::kNotLoggedIn);
    // Any type other than one-to-one is handled as a group. The ID also serves as the store key,
    // so it comes without the "c2c_" or "group_" prefix.
    if (type == toInt(ConversationType::kC2C)) {
        co_return co_await service->clearC2CHistoryMessage(id);
    }
    co_return co_await service->clearGroupHistoryMessage(id);
}

QCoro::Task<ChatResult> KUIConversationViewModel::setConversationDraft(QString conversationID,
                                                                       QString draftText,
                                                                       QString groupID,
                                                                       bool isTopic) {
    const QString group = isTopic || !conversationID.startsWith(kGroupPrefixConversationViewModel)
                              ? groupID
                              : conversationID.mid(kGroupPrefixConversationViewModel.size());
    // Its chat closes after the group went: a draft would make the deleted row again.
    if (!group.isEmpty() && GroupGoneNotice::isLeft(group)) co_return ChatResult{};
    if (!isTopic) {
        if (m_conversationService == nullptr) co_return makeResult(ChatCode::kNotLoggedIn);
        co_return co_await m_conversationService->setConversationDraft(conversationID, draftText);
    }

    // A topic keeps its draft in its topic record, which has to be read first.
    const QPointer<ChatClient> client(&kitChatClient());
    const QList<QString> topicIDs{conversationID};
    const ChatValueResult<QList<TopicInfoResult>> topics =
        co_await client->groupManager().getTopicInfoList(groupID, topicIDs);
    if (!client) co_return makeResult(ChatCode::kNotLoggedIn);
    // Failure can show at several levels: the request as a whole, an empty answer, the topic's own
    // error code, or a missing record. Each needs its check before the record is read.
    if (!topics.ok()) co_return topics.result();
    if (!topics.data || topics.data->isEmpty()) co_return makeResult(ChatCode::kNotFound);
    const TopicInfoResult& first = topics.data->first();
    if (first.errorCode != ChatCode::kSuccess) {
        co_return makeResult(first.errorCode, first.errorMessage);
    }
    if (!first.topicInfo) co_return makeResult(ChatCode::kNotFound);
    // The whole record is sent back with only the draft replaced, so the other fields return as
    // they were read.
    TopicInfo topic = *first.topicInfo;
    topic.draftText = draftText;
    co_return co_await client->groupManager().setTopicInfo(groupID, topic);
}

void KUIConversationViewModel::addOpenDraft(const void* box, DraftSave save) {
    // The pointer serves only as a key and is not dereferenced. A second save function for the
    // same box replaces the first, and one that is not removed still runs in saveOpenDrafts().
    m_openDrafts.insert(box, std::move(save));
}

void KUIConversationViewModel::removeOpenDraft(const void* box) {
    m_openDrafts.remove(box);
}

QCoro::Task<> KUIConversationViewModel::saveOpenDrafts() {
    // All start at once; each is waited for.
    std::vector<QCoro::Task<>> saves;
    // QCoro tasks start when called, and the loop over the map ends before the first wait, so
    // boxes may come and go during the waits without disturbing it.
    for (const DraftSave& save : std::as_const(m_openDrafts)) saves.push_back(save());
    for (QCoro::Task<>& save : saves) co_await save;
}

void KUIConversationViewModel::clearWebDraft(const QString& conversationID) {
    m_webDraftMap.insert(conversationID, QString());
}

// ---- screen requests
// -----------------------------------------------------------------------------

void KUIConversationViewModel::setScrollToConversation(
    std::optional<ChatConversation> conversation) {
    m_scrollToConversation = std::move(conversation);
    Q_EMIT scrollToConversationChanged();
    Q_EMIT changed();
}

void KUIConversationViewModel::setSelectedConversation(
    std::optional<ChatConversation> conversation) {
    m_selectedConversation = std::move(conversation);
    Q_EMIT selectedConversationChanged();
    Q_EMIT changed();
}

// ---- listener
// ------------------------------------------------------------------------------------

ConversationListener* KUIConversationViewModel::conversationListener() {
    return m_conversationListener.get();
}

void KUIConversationViewModel::setConversationListener() {
    if (m_conversationService != nullptr) {
        m_conversationService->addConversationListener(m_conversationListener.get());
    }
}

void KUIConversationViewModel::removeConversationListener() {
    if (m_conversationService != nullptr) {
        m_conversationService->removeConversationListener(m_conversationListener.get());
    }
}

void KUIConversationViewModel::onSyncFinished() {
    // A first page only while the cursor is still "0"; otherwise the next page is appended.
    loadInitConversation();
}

void KUIConversationViewModel::onNewConversations(const QList<ChatConversation>& conversations) {
    appendNew(conversations);
    Q_EMIT changed();
}

void KUIConversationViewModel::onConversationsChanged(
    const QList<ChatConversation>& conversations) {
    for (const ChatConversation& conversation : conversations) {
        // Looked up anew for each entry, because the previous replacement or insertion may have
        // moved rows.
        const int row = rowOf(conversation.conversationID);
        if (row >= 0) {
            replaceAt(row, conversation);
        } else {
            insertNew(conversation);
        }
    }
    Q_EMIT changed();
}

// Marks the last message of one-to-one conversations as read by the peer. Receipts that carry a
// group ID or name no listed conversation are skipped.
void KUIConversationViewModel::onC2CReadReceipts(const QList<MessageReceipt>& receipts) {
    bool marked = false;
    for (const MessageReceipt& receipt : receipts) {
        if (receipt.userID.isEmpty() || (receipt.groupID && !receipt.groupID->isEmpty())) continue;
        const int row = rowOf(kC2CPrefixConversationViewModel + receipt.userID);
        if (row < 0) continue;
        const ChatConversation& stored = *m_rows.at(row).conversation;
        if (!stored.lastMessage) continue;
        const ChatMessage& last = *stored.lastMessage;
        // Only the user's own message that is not yet marked read qualifies; an unset isSelf
        // counts as not own.
        if (!last.isSelf.value_or(false) || last.isPeerRead.value_or(false)) continue;
        // A receipt names one message, or (without an ID) everything up to its time.
        const bool covered =
            receipt.msgID.isEmpty()
                ? receipt.timestamp == 0 || last.timestamp.value_or(0) <= receipt.timestamp
                : receipt.msgID == last.msgID;
        // With a last message at time 100, a receipt without an ID covers it at 120 but not at 90,
        // and time 0 covers it regardless. With an ID, only an exact match counts.
        if (!covered) continue;
        // Works on a copy because stored refers into the row that replaceAt() overwrites. The
        // order key is unchanged, so the row stays in place.
        ChatConversation updated = stored;
        updated.lastMessage->isPeerRead = true;
        replaceAt(row, std::move(updated));
        marked = true;
    }
    if (marked) Q_EMIT changed();
}

void KUIConversationViewModel::onConversationsDeleted(const QList<QString>& conversationIDs) {
    for (const QString& conversationID : conversationIDs) {
        const int row = rowOf(conversationID);
        if (row >= 0) removeAt(row);
    }
    Q_EMIT changed();
    if (m_messageStore == nullptr) return;
    // Messages are dropped for each ID with a usable key, even if it had no row, and only after
    // the rows are gone and announced.
    for (const QString& conversationID : conversationIDs) {
        if (const std::optional<QString> key = storeKeyOf(conversationID)) {
            dropStoredMessages(*m_messageStore, *key);
        }
    }
}

void KUIConversationViewModel::onTotalUnreadChanged(qint64 count) {
    m_totalUnreadCount = count;
    // The store gets the count limited to an int, while the model keeps and announces the full
    // 64-bit value.
    if (m_messageStore != nullptr) m_messageStore->setTotalUnReadCount(clampToInt(count));
    Q_EMIT totalUnreadCountChanged(m_totalUnreadCount);
    Q_EMIT changed();
}
