#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

// The collections (favourites) model of the application, created as the innermost of the
// application-wide models. Starts on the category "all", page 1, nothing loaded.
class CollectionProvider : public QObject {
    Q_OBJECT
public:
    static inline const QString kCategoryAll = QStringLiteral("all");

    explicit CollectionProvider(QObject* parent = nullptr);
    static CollectionProvider& instance();

    QString category() const { return m_category; }
    bool isLoading() const { return m_isLoading; }
    int nextPage() const { return m_nextPage; }
    bool hasMore() const { return m_hasMore; }
    QString searchKeyword() const { return m_searchKeyword; }
    const QList<QVariantMap>& items() const { return m_items; }
    // Replaces the loaded collections (rows as the server sends them) and notifies.
    void setItems(QList<QVariantMap> items);

Q_SIGNALS:
    void changed();

private:
    QString m_category = kCategoryAll;
    bool m_isLoading = false;
    int m_nextPage = 1;
    bool m_hasMore = true;
    QString m_searchKeyword;
    QList<QVariantMap> m_items;
};
