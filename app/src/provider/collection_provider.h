#pragma once

#include "src/models/collection_model.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <optional>

class ClockTimer;
class CollectionRepository;
struct ChatMessage;

// The collections (favourites) of the signed-in user as far as they are loaded, with the
// category filter and the search word of the collections pages. One for the process, created
// with the application-wide models; it loads nothing by itself.
class CollectionProvider : public QObject {
    Q_OBJECT
public:
    static constexpr int kSearchPauseMs = 300;

    explicit CollectionProvider(CollectionRepository& repository, QObject* parent = nullptr);
    ~CollectionProvider() override;
    static CollectionProvider& instance();

    const QList<CollectionModel>& collections() const { return m_collections; }
    CollectionCategory currentCategory() const { return m_category; }
    bool isLoading() const { return m_isLoading; }
    int currentPage() const { return m_currentPage; }
    bool hasMore() const { return m_hasMore; }
    QString searchKeyword() const { return m_searchKeyword; }
    // The collections the pages show: the category and the search word applied.
    const QList<CollectionModel>& displayCollections();

    // The next page, or with `isRefresh` page 1 afresh; the replies of loads started before a
    // refresh are dropped.
    QCoro::Task<> loadCollections(bool isRefresh = false);
    // Stores a chat message as a collection and reloads; whether the server stored it.
    QCoro::Task<bool> addCollection(ChatMessage message);
    QCoro::Task<bool> deleteCollection(QString id);
    QCoro::Task<bool> batchDeleteCollections(QStringList ids);
    // Moves the collection at oldIndex to newIndex (counted before the move) and stores the
    // order; an order the server refused is reloaded. Positions outside the list do nothing.
    QCoro::Task<bool> reorderCollections(int oldIndex, int newIndex);
    void setCategory(CollectionCategory category);
    // Takes effect kSearchPauseMs after the last call.
    void search(const QString& text);

    // The collection a chat message would be stored as; nothing for kinds that are not kept.
    static std::optional<CollectionModel> collectionOf(const ChatMessage& message);

    // Test hook: back to the start state.
    void resetForTests();

Q_SIGNALS:
    void changed();

private:
    void dropCache() { m_displayCache.reset(); }

    CollectionRepository& m_repository;
    QList<CollectionModel> m_collections;
    CollectionCategory m_category = CollectionCategory::all;
    bool m_isLoading = false;
    int m_currentPage = 1;
    bool m_hasMore = true;
    QString m_searchKeyword;
    QString m_pendingKeyword;
    std::optional<QList<CollectionModel>> m_displayCache;
    ClockTimer* m_searchTimer;
    // Grows with every refresh; a load whose generation is behind it is dropped.
    quint64 m_generation = 0;
};
