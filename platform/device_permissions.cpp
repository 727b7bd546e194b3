#include "device_permissions.h"

namespace {

DevicePermissions* g_installed = nullptr;

DevicePermissions& systemPermissions() {
    static SystemDevicePermissions permissions;
    return permissions;
}

}  // namespace

DevicePermissions& DevicePermissions::instance() {
    return g_installed != nullptr ? *g_installed : systemPermissions();
}

void DevicePermissions::install(DevicePermissions* permissions) {
    g_installed = permissions;
}

PermissionStatus SystemDevicePermissions::status(int permission) {
    Q_UNUSED(permission);
    return PermissionStatus::granted;
}

QCoro::Task<PermissionStatus> SystemDevicePermissions::request(int permission) {
    co_return status(permission);
}

bool SystemDevicePermissions::openAppSettings() {
    return false;
}
