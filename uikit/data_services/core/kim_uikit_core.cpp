/*
 * Runs the locator's set-up before each look-up, so the core is registered by then.
 */
#include "data_services/core/kim_uikit_core.h"

#include "data_services/core/core_services_impl.h"
#include "data_services/service_locator.h"

CoreServicesImpl* KIMUIKitCore::getInstance() {
    setupServiceLocator();
    return serviceLocator.get<CoreServicesImpl>();
}
