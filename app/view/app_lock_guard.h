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
    // Stops filtering. With `restore` what was hidden shows again as it was; without, the page
    // stack shows and the layers end for good (the session they belonged to has ended): each is
    // closed and deleted, a sheet or popup completes with nothing. The window's own layers (marked
    // with keepAcrossSignIns) stay hidden until they are next needed.
    void release(bool restore);
    bool isEngaged() const { return m_engaged; }

    // Marks `layer`, a child of the window, as the window's own (the toast and loading overlays),
    // not a sign-in's: the wipe keeps it.
    static void keepAcrossSignIns(QWidget* layer);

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
