#include "collection_provider.h"

CollectionProvider::CollectionProvider(QObject* parent) : QObject(parent) {}

CollectionProvider& CollectionProvider::instance() {
    static CollectionProvider provider;
    return provider;
}
