/*
 * Gives callers one process-wide permission service, the system's unless another is installed. The
 * system service grants every request without asking anyone.
 */
#include "device_permissions.h"

namespace {

DevicePermissions* g_installedPermissions = nullptr;

DevicePermissions& systemPermissions() {
    static SystemDevicePermissions permissions;
    return permissions;
}

}  // namespace

DevicePermissions& DevicePermissions::instance() {
    return g_installedPermissions != nullptr ? *g_installedPermissions : systemPermissions();
}

// Replaces the pointer only, so the caller must keep the object alive while it is installed.
void DevicePermissions::install(DevicePermissions* permissions) {
    g_installedPermissions = permissions;
}

PermissionStatus SystemDevicePermissions::status(int permission) {
    Q_UNUSED(permission);
    return PermissionStatus::granted;
}

// Asks the virtual status(), so a subclass that overrides it changes this answer too.
QCoro::Task<PermissionStatus> SystemDevicePermissions::request(int permission) {
    co_return status(permission);
}

bool SystemDevicePermissions::openAppSettings() {
    return false;
}
