#pragma once

#include <functional>

class QWidget;

// How the kit's views open a page and leave the one they stand on. The page stack belongs to the
// application, which the kit never sees: the application hands its own to the kit once, and kit
// views ask for the page stack of the window they are in.
class KUIKitNavigator {
public:
    // Makes a page; the host calls it only where it has a page stack to show it on. The host
    // decides what shows when the build fails (throws or gives none).
    using PageBuilder = std::function<QWidget*()>;

    struct Host {
        // Builds a page with `build` and shows it as a new page over the one holding `context`;
        // gives the page shown (the built one or what the host shows in its place), or nullptr
        // when there is no page stack there (nothing is built then).
        std::function<QWidget*(QWidget* context, const PageBuilder& build)> push;
        // Closes the page that holds `context`, when it is a page of its own above another; false
        // when it is not (the page stays).
        std::function<bool(QWidget* context)> pop;
    };

    static void setHost(Host host);
    static void resetForTests();

    // A view with no page stack (no host, or the host has none there) keeps what it shows: the
    // window itself never goes.
    static QWidget* push(QWidget* context, const PageBuilder& build);
    static bool pop(QWidget* context);
};
