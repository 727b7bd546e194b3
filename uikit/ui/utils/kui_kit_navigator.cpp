#include "ui/utils/kui_kit_navigator.h"

#include <QWidget>

namespace {

KUIKitNavigator::Host& navigatorHost() {
    static KUIKitNavigator::Host host;
    return host;
}

}  // namespace

void KUIKitNavigator::setHost(Host host) {
    navigatorHost() = std::move(host);
}

void KUIKitNavigator::resetForTests() {
    navigatorHost() = Host{};
}

bool KUIKitNavigator::push(QWidget* context, QWidget* page) {
    const Host& host = navigatorHost();
    if (!page || !host.push) return false;
    return host.push(context, page);
}

bool KUIKitNavigator::pop(QWidget* context) {
    const Host& host = navigatorHost();
    if (!context || !host.pop) return false;
    return host.pop(context);
}
