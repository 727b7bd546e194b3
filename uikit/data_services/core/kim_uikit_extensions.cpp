#include "data_services/core/kim_uikit_extensions.h"

QHash<QString, KIMUIKitExtensions::Provider>& KIMUIKitExtensions::providers() {
    static QHash<QString, Provider> registered;
    return registered;
}

void KIMUIKitExtensions::setProvider(const QString& extensionID, Provider provider) {
    if (provider) {
        providers().insert(extensionID, std::move(provider));
    } else {
        providers().remove(extensionID);
    }
}

QCoro::Task<QWidget*> KIMUIKitExtensions::getExtension(QString extensionID, QVariantMap parameters,
                                                       QWidget* parent) {
    // A copy: a provider that changes the registry while it runs does not pull itself away.
    const Provider provider = providers().value(extensionID);
    if (!provider) co_return nullptr;
    QWidget* widget = co_await provider(std::move(parameters), parent);
    co_return widget;
}
