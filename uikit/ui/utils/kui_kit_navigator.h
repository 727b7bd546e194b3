#pragma once

#include <functional>

class QWidget;

// How the kit's views open a page and leave the one they stand on. The page stack belongs to the
// application, which the kit never sees: the application hands its own to the kit once, and kit
// views ask for the page stack of the window they are in.
class KUIKitNavigator {
public:
    struct Host {
        // Shows `page` (taken over) as a new page over the one holding `context`; false when
        // there is no page stack there (the page is then not taken).
        std::function<bool(QWidget* context, QWidget* page)> push;
        // Closes the page that holds `context`, when it is a page of its own above another; false
        // when it is not (the page stays).
        std::function<bool(QWidget* context)> pop;
    };

    static void setHost(Host host);
    static void resetForTests();

    // A view with no page stack (no host, or the host has none there) keeps what it shows: the
    // window itself never goes.
    static bool push(QWidget* context, QWidget* page);
    static bool pop(QWidget* context);
};
