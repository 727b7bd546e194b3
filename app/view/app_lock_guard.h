#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QWidget;

// Keeps a raised lock shield the only thing of its window that is seen or takes input. Engaged,
// it hides the window's page stack and every layer over it (the kit's overlays and popups, plain
// child layers such as viewers and panels, the toast overlay), remembering what was shown, and
// closes the window's dialogs, popup menus and tooltips. While engaged it hides again whatever
// opens, and swallows pointer, key, shortcut, drag and input-method events meant for anything of
// the window outside the shield. Windows that are not the main window's (the tray menu) are left
// alone.
class AppLockGuard : public QObject {
    Q_OBJECT
public:
    explicit AppLockGuard(QWidget* shield);
    ~AppLockGuard() override;

    void engage();
    // Stops filtering. With `restore` what was hidden shows again as it was; without, the overlay
    // layers are removed and the rest stays hidden (the session they belonged to has ended).
    void release(bool restore);
    bool isEngaged() const { return m_engaged; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool isOutsideShield(QObject* receiver) const;
    // Hides `widget`, a child of the window, and remembers to show it again.
    void hideChild(QWidget* widget);

    QPointer<QWidget> m_shield;
    QPointer<QWidget> m_window;
    QList<QPointer<QWidget>> m_hidden;
    bool m_engaged = false;
    bool m_forwarding = false;
};
