#include "collection_provider.h"

CollectionProvider::CollectionProvider(QObject* parent) : QObject(parent) {}

CollectionProvider& CollectionProvider::instance() {
    static CollectionProvider provider;
    return provider;
}

void CollectionProvider::setItems(QList<QVariantMap> items) {
    m_items = std::move(items);
    Q_EMIT changed();
}
