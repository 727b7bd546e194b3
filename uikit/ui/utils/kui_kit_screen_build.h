#pragma once

#include <functional>

class QWidget;

// How the kit builds content it did not make itself (a popup's content, a menu a hook gives):
// the application decides what shows in place of content that fails to build, and hands the kit
// that build once, as it hands it its page stack.
class KUIKitScreenBuild {
public:
    using Builder = std::function<QWidget*()>;
    // Builds with `build`; gives the built widget, or what the application shows in its place
    // when the build throws or gives none.
    using Host = std::function<QWidget*(const Builder& build)>;

    static void setHost(Host host);
    static void resetForTests();

    // The content `build` makes, or the host's stand-in when it fails. Without a host the build
    // runs as it is: a throw reaches the caller.
    static QWidget* build(const Builder& build);
    // For hooks where giving none is a choice (no menu): none stays none; only a throw gets the
    // host's stand-in.
    static QWidget* buildOptional(const Builder& build);
};
