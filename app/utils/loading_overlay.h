#pragma once

#include <QString>
#include <QWidget>

// The one loading overlay of the application: a dark rounded box with a turning indicator and an
// optional status text over the root window. The screen under it stays usable and a click does
// not dismiss it. Without a host it only records its state (tests, early start-up).
class LoadingOverlay {
public:
    struct Settings {
        int displayMs = 2000;  // short notices
        int indicatorSize = 45;
        int radius = 10;
        bool dark = true;
        bool userInteractions = true;
        bool dismissOnTap = false;
    };

    // Applies the process-wide settings and binds the overlay to `host` (may be nullptr).
    static void configure(QWidget* host, const Settings& settings);
    static void configure(QWidget* host = nullptr);
    static void setHost(QWidget* host);
    static Settings settings();

    static void show(const QString& status = {});
    static void dismiss();
    static bool isShowing();
    static QString status();

    // A short notice in place of the indicator: a tick (success) or a cross (error) over the
    // text, gone after the settings' display time. It replaces what the overlay showed.
    static void showSuccess(const QString& text);
    static void showError(const QString& text);
    // The notice shown now (empty when none) and whether it is a success.
    static QString notice();
    static bool noticeIsSuccess();
};
