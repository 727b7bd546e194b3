/*
 * Builds the one shared object on the first call.
 */
#include "business_logic/platform_utils.h"

PlatformUtils& PlatformUtils::instance() {
    static PlatformUtils utils;
    return utils;
}
