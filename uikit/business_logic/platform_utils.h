#pragma once

// The kit's platform test. The kit runs on the desktop only, so every test answers for it; the
// class exists so that code keeps asking instead of assuming.
class PlatformUtils {
public:
    static PlatformUtils& instance();

    bool isDesktop() const { return true; }
    bool isMobile() const { return false; }
    bool isWeb() const { return false; }
};
