#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

// Keeps a showing lock screen the only thing of its window that takes input. When the lock screen
// comes up it closes what is open above the pages (the kit's popups, menus and modal sheets, the
// window's dialogs and popup menus), and while it is up it closes any that open, and swallows
// pointer, key and shortcut input meant for anything of the window outside the lock screen.
// Windows that are not the main window's (the tray menu) are left alone.
class AppLockGuard : public QObject {
    Q_OBJECT
public:
    explicit AppLockGuard(QWidget* lockScreen);
    ~AppLockGuard() override;

    // Starts guarding the lock screen's window: closes the layers and dialogs, then filters.
    void engage();
    // Stops filtering (the lock screen went).
    void release();
    bool isEngaged() const { return m_engaged; }

    // Closes every layer over the pages of `window` and every dialog or popup window it owns.
    static void closeLayersAbove(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool isOutsideLock(QObject* receiver) const;

    QPointer<QWidget> m_lock;
    QPointer<QWidget> m_window;
    bool m_engaged = false;
    bool m_forwarding = false;
};
