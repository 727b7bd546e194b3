#pragma once

#include <QSizeF>
#include <QString>

#include <optional>

class QWidget;

// The two form factors of the client.
enum class DeviceType { Desktop, Mobile };

// "DeviceType." followed by the value's name.
QString deviceTypeText(DeviceType type);

// Decides once per process whether the client runs wide (desktop) or narrow (mobile) and picks
// the view variant for it. The first call that can decide fixes the answer for the rest of the
// process: resizing the window later never switches layouts.
class KUIKitScreenUtils {
public:
    // The stored form factor; otherwise decided from the window of `context` (Mobile without
    // one, and then nothing is stored).
    static DeviceType getFormFactor(const QWidget* context = nullptr);
    // The same rule for a window of the given logical size (none: no window to measure).
    static DeviceType getFormFactorForWindowSize(std::optional<QSizeF> windowSize);

    // The view for the form factor. When none is stored yet, the answer for `context` is stored
    // whatever it is (even the one for a very narrow window).
    template <class View>
    static View getDeviceWidget(const QWidget* context, View defaultWidget, View desktopWidget,
                                std::optional<View> mobileWidget = std::nullopt) {
        if (!storedFormFactor()) storeFormFactor(getFormFactor(context));
        if (*storedFormFactor() == DeviceType::Desktop) return desktopWidget;
        if (mobileWidget) return *mobileWidget;
        return defaultWidget;
    }

    static std::optional<DeviceType> storedFormFactor();

    // For tests only: forgets the stored form factor.
    static void resetForTests();

private:
    static void storeFormFactor(DeviceType type);
};
