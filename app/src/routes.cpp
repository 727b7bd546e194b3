/*
 * Emits the signal before looking for the root navigator, so listeners hear of the move even when
 * no navigator exists.
 */
#include "routes.h"

#include "init_step.h"
#include "navigator.h"

Routes& Routes::instance() {
    static Routes routes;
    return routes;
}

void Routes::directToLoginPage() {
    Q_EMIT changed();
    if (Navigator* root = navigatorKey()) InitStep::directToLogin(root);
}

void Routes::directToHomePage() {
    Q_EMIT changed();
    if (Navigator* root = navigatorKey()) InitStep::directToHomePage(root);
}
