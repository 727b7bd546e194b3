#pragma once

#include <qcoro/qcorotask.h>

// The answer of the platform's permission service for one device permission.
enum class PermissionStatus {
    denied,
    granted,
    restricted,
    limited,
    permanentlyDenied,
    provisional
};

// Device permissions (camera, microphone, photos ...), numbered 0 to 39 as the platform's
// permission service numbers them.
class DevicePermissions {
public:
    virtual ~DevicePermissions() = default;

    virtual PermissionStatus status(int permission) = 0;
    // Asks the user where the platform does so.
    virtual QCoro::Task<PermissionStatus> request(int permission) = 0;
    // Opens the application's page in the system settings; false when there is none.
    virtual bool openAppSettings() = 0;

    // The layer in force (the system's unless a test installed another).
    static DevicePermissions& instance();
    // Installs `permissions` (not owned); nullptr restores the system layer.
    static void install(DevicePermissions* permissions);
};

// The desktop Linux layer: a desktop session gives applications its devices without asking,
// so every permission is reported as granted and there is no settings page to open.
class SystemDevicePermissions : public DevicePermissions {
public:
    PermissionStatus status(int permission) override;
    QCoro::Task<PermissionStatus> request(int permission) override;
    bool openAppSettings() override;
};
