/*
 * Builds the shared provider on first use; the guide check finishes without suspending.
 */
#include "user_guide_provider.h"

UserGuideProvider::UserGuideProvider(QObject* parent) : QObject(parent) {}

UserGuideProvider& UserGuideProvider::instance() {
    static UserGuideProvider provider;
    return provider;
}

QCoro::Task<> judgeGuide() {
    co_return;
}
