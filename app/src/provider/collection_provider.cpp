/*
 * Holds the collected messages page by page as the repository delivers them, and offers a view
 * filtered by category and keyword. A refresh starts again at page 1 and raises m_generation, so
 * an older load still waiting finds its number outdated and drops its result. Methods that change
 * what is shown call dropCache() before emitting changed(), so a listener calling
 * displayCollections() gets a freshly filtered list.
 */
#include "src/provider/collection_provider.h"

#include "clock.h"
#include "records/chat_message.h"
#include "records/chat_records.h"
#include "src/repository/collection_repository.h"
#include "utils/custom_message/link_message.h"
#include "utils/log_utils.h"
#include "utils/toast_utils.h"

#include <algorithm>
#include <exception>

namespace {

// Prefers type 0, then 1, then 2, whatever the list order: with types 2 and 1 present it picks 1.
// Other types are used only as a last resort, through the first entry. The pointer leads into the
// image's own list, so it is valid only as long as that is; nullptr when the list is empty.
const ImageVariant* imageVariantCollectionProvider(const ImageContent& image) {
    for (const int type : {0, 1, 2}) {
        for (const ImageVariant& variant : image.imageList) {
            if (variant.type == type) return &variant;
        }
    }
    return image.imageList.isEmpty() ? nullptr : &image.imageList.first();
}

}  // namespace

CollectionProvider::CollectionProvider(CollectionRepository& repository, QObject* parent)
    : QObject(parent), m_repository(repository), m_searchTimer(new ClockTimer(this)) {
    m_searchTimer->setSingleShot(true);
    m_searchTimer->setInterval(kSearchPauseMs);
    // The typed text takes effect only here, after a pause of kSearchPauseMs without further
    // input.
    connect(m_searchTimer, &ClockTimer::timeout, this, [this]() {
        m_searchKeyword = m_pendingKeyword;
        dropCache();
        Q_EMIT changed();
    });
}

CollectionProvider::~CollectionProvider() {
    m_searchTimer->stop();
}

CollectionProvider& CollectionProvider::instance() {
    static CollectionProvider provider(CollectionRepository::instance());
    return provider;
}

void CollectionProvider::resetForTests() {
    m_searchTimer->stop();
    // Makes a load still in flight discard its rows instead of filling the emptied list.
    ++m_generation;
    m_collections.clear();
    m_category = CollectionCategory::all;
    m_isLoading = false;
    m_currentPage = 1;
    m_hasMore = true;
    m_searchKeyword.clear();
    m_pendingKeyword.clear();
    dropCache();
    Q_EMIT changed();
}

// Fetches the next page, or the first one after clearing the list when isRefresh is set. A plain
// call does nothing while another load runs or after the last page; a refresh goes ahead in both
// cases.
QCoro::Task<> CollectionProvider::loadCollections(bool isRefresh) {
    if (isRefresh) {
        ++m_generation;
        m_currentPage = 1;
        m_hasMore = true;
        m_collections.clear();
        dropCache();
        Q_EMIT changed();
    }
    if (!m_hasMore && !isRefresh) co_return;
    if (m_isLoading && !isRefresh) co_return;
    // Kept across the co_await to tell whether this load is still the current one.
    const quint64 generation = m_generation;
    m_isLoading = true;
    Q_EMIT changed();
    const int page = m_currentPage;
    QList<CollectionModel> rows;
    try {
        rows = co_await m_repository.getCollections(page);
    } catch (const std::exception& error) {
        // The repository has shown its message already.
        LogUtils::e(QStringLiteral("Load collections error: ") + QString::fromUtf8(error.what()));
    }
    // A refresh started meanwhile owns the list (and the loading flag) now.
    if (generation != m_generation) co_return;
    const qsizetype got = rows.size();
    if (got == 0) {
        // Also what every failed request gives: paging ends until the next refresh.
        m_hasMore = false;
    } else {
        if (isRefresh) {
            m_collections = std::move(rows);
        } else {
            m_collections.append(rows);
        }
        ++m_currentPage;
        // A page that is not full must be the last. When the rows fill two pages exactly, a third
        // request is needed, and its empty result ends the paging.
        if (got < CollectionRepository::kPageSize) m_hasMore = false;
    }
    // Sorts the whole list, since an added page may hold rows that belong earlier. Rows with equal
    // sort values keep the order they arrived in.
    std::stable_sort(
        m_collections.begin(), m_collections.end(),
        [](const CollectionModel& a, const CollectionModel& b) { return a.sort < b.sort; });
    dropCache();
    m_isLoading = false;
    Q_EMIT changed();
}

// Turns a message into a row that can be stored, or gives nullopt for kinds that cannot be
// collected. A custom message qualifies only when it holds a link.
std::optional<CollectionModel> CollectionProvider::collectionOf(const ChatMessage& message) {
    CollectionModel collection;
    switch (static_cast<ElemType>(message.elemType)) {
        case ElemType::kText:
            collection.type = CollectionModel::kText;
            collection.content = message.textElem ? message.textElem->text : QString();
            break;
        case ElemType::kImage: {
            collection.type = CollectionModel::kImage;
            collection.content = QStringLiteral("[图片]");
            if (message.imageElem) {
                if (const ImageVariant* variant =
                        imageVariantCollectionProvider(*message.imageElem)) {
                    collection.media_url = variant->url;
                }
            }
            break;
        }
        case ElemType::kSound: {
            collection.type = CollectionModel::kVoice;
            // A missing sound element or duration counts as 0; 7 seconds becomes "语音 7''".
            const int seconds = message.soundElem ? message.soundElem->duration.value_or(0) : 0;
            collection.content =
                QStringLiteral("语音 ") + QString::number(seconds) + QStringLiteral("''");
            collection.media_url = message.soundElem ? message.soundElem->url : QString();
            break;
        }
        case ElemType::kCustom: {
            const std::optional<LinkMessage> link = getLinkMessage(message.customElem);
            if (!link) return std::nullopt;
            collection.type = CollectionModel::kLink;
            const QString text = link->text.value_or(QString());
            collection.content = text.isEmpty() ? QStringLiteral("链接") : text;
            collection.media_url = link->link.value_or(QString());
            break;
        }
        default:
            return std::nullopt;
    }
    collection.source_msg_id = message.msgID;
    collection.source_type = message.groupID ? QStringLiteral("group") : QStringLiteral("private");
    return collection;
}

// Takes the message by value because it must outlive the suspension. The list is reloaded so that
// the new row appears as the server stored it. The result tells only whether the storing worked,
// not the reload.
QCoro::Task<bool> CollectionProvider::addCollection(ChatMessage message) {
    const std::optional<CollectionModel> collection = collectionOf(message);
    if (!collection) co_return false;
    const bool stored = co_await m_repository.addCollection(
        collection->content, collection->media_url, collection->source_msg_id,
        collection->source_type, collection->type);
    if (!stored) co_return false;
    co_await loadCollections(true);
    co_return true;
}

// The row leaves the list only after the server has agreed, so a failed deletion changes nothing
// on screen.
QCoro::Task<bool> CollectionProvider::deleteCollection(QString id) {
    const bool deleted = co_await m_repository.deleteCollection(id);
    if (!deleted) co_return false;
    m_collections.removeIf([&id](const CollectionModel& c) { return c.id == id; });
    dropCache();
    Q_EMIT changed();
    co_return true;
}

QCoro::Task<bool> CollectionProvider::batchDeleteCollections(QStringList ids) {
    const bool deleted = co_await m_repository.batchDeleteCollections(ids);
    if (!deleted) co_return false;
    m_collections.removeIf([&ids](const CollectionModel& c) { return ids.contains(c.id); });
    dropCache();
    Q_EMIT changed();
    co_return true;
}

// newIndex is a gap counted before the row is taken out, so count means the end. For A B C D,
// moving 0 to 3 means "before D": taking A out shifts the gap to 2, which gives B C A D. The list
// changes at once and is saved afterwards.
QCoro::Task<bool> CollectionProvider::reorderCollections(int oldIndex, int newIndex) {
    const int count = int(m_collections.size());
    if (oldIndex < 0 || oldIndex >= count) co_return false;
    newIndex = std::clamp(newIndex, 0, count);
    if (oldIndex < newIndex) --newIndex;
    m_collections.move(oldIndex, newIndex);
    dropCache();
    Q_EMIT changed();
    QList<std::pair<qint64, qint64>> updates;
    // Renumbers all rows from 0 before the first co_await, because the list may change during a
    // suspension.
    for (int i = 0; i < count; ++i) {
        m_collections[i].sort = i;
        // A row without a numeric id cannot be named to the server; it keeps its place here.
        if (const std::optional<qint64> id = CollectionModel::serverId(m_collections[i].id))
            updates.append({*id, i});
    }
    bool stored = true;
    // In calls the server takes, so a long list is not refused as a whole.
    for (qsizetype from = 0; from < updates.size() && stored;
         from += CollectionRepository::kMaxSortUpdates) {
        QList<std::pair<qint64, qint64>> part =
            updates.mid(from, CollectionRepository::kMaxSortUpdates);
        stored = co_await m_repository.batchUpdateSort(std::move(part));
    }
    if (!stored) {
        // Not left on screen as saved: the server's order comes back.
        ToastUtils::toast(CollectionRepository::kFailedText);
        co_await loadCollections(true);
    }
    co_return stored;
}

void CollectionProvider::setCategory(CollectionCategory category) {
    if (category == m_category) return;
    m_category = category;
    dropCache();
    Q_EMIT changed();
}

// Each call restarts the timer, so quick typing leads to one filtering with the last text.
void CollectionProvider::search(const QString& text) {
    m_pendingKeyword = text;
    m_searchTimer->start();
}

// Returns a reference to the full list when nothing filters, otherwise to the cached copy. Either
// can change or vanish with the next change to the provider, so callers should not hold it across
// one. The keyword matches anywhere in the content, ignoring case.
const QList<CollectionModel>& CollectionProvider::displayCollections() {
    if (m_searchKeyword.isEmpty() && m_category == CollectionCategory::all) return m_collections;
    if (m_displayCache) return *m_displayCache;
    QList<CollectionModel> shown;
    const QString keyword = m_searchKeyword.toLower();
    for (const CollectionModel& c : m_collections) {
        if (!CollectionModel::inCategory(m_category, c.type)) continue;
        if (!keyword.isEmpty() && !c.content.toLower().contains(keyword)) continue;
        shown.append(c);
    }
    m_displayCache = std::move(shown);
    return *m_displayCache;
}
