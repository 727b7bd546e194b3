#pragma once

// The kit-wide switches, stored by CoreServicesImpl::init with every switch on.
struct KIMUIKitConfig {
    bool isShowOnlineStatus = true;
    bool isCheckDiskStorageSpace = true;
    bool isSupportMarkdown = true;

    bool operator==(const KIMUIKitConfig&) const = default;
};
