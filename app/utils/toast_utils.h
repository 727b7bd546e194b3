#pragma once

#include <QObject>
#include <QString>
#include <QWidget>

// The icon shown above a toast's text.
enum class ToastIcon { cancel, checkCircle, errorOutline, none };

// Emits every toast that passed the filters and the repeat guard (tests listen here).
class ToastNotifier : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void shown(const QString& text);
};

// Short messages of the application. Drops the chat service's download noise, translates two
// server texts, and drops a text equal to the last one when it comes within 1,500 ms.
class ToastUtils {
public:
    static constexpr qint64 kRepeatGuardMs = 1500;
    static constexpr int kShowMs = 2000;
    static constexpr int kFadeMs = 350;

    // Binds the toast overlay to `host` (its window); later calls rebind it.
    static void init(QWidget* host);
    static void toast(const QString& text, ToastIcon icon = ToastIcon::cancel);
    static void toastSuccess(const QString& text);
    // `text`, " (", the code and ")".
    static void toastError(int code, const QString& text);
    // Three console lines: 35 "=", "IM_DEMO_PRINT:" + text, 35 "=".
    static void log(const QString& text);
    // While held (the app lock is up) toasts are dropped: they would tell of the session.
    static void setHeld(bool held);
    static bool isHeld();

    // What the filters make of a text: the translated text, or an empty text when it is dropped
    // as noise.
    static QString filterAndTranslate(const QString& text);

    // Test hooks.
    static QString lastShownText();
    static ToastNotifier* notifier();
    // The overlay host in use (nullptr before init()).
    static QWidget* host();
    // The text the bound overlay shows now (empty when it shows none), and how opaque its card
    // is (0 when none shows).
    static QString currentOverlayText();
    static double currentOverlayOpacity();
    static void resetForTests();
};
