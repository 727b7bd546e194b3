#include "app_lock_guard.h"

#include "ui/widgets/kui_kit_wide_popup.h"
#include "ui/widgets/modal_route.h"
#include "ui/widgets/overlay_entry.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWidget>

namespace {

bool isInputEvent(QEvent::Type type) {
    switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Shortcut:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletMove:
        case QEvent::TabletRelease:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
        case QEvent::InputMethod:
        case QEvent::Gesture:
            return true;
        default:
            return false;
    }
}

// The tray icon's menu is how a locked client is ended; it is never closed or refused.
bool isTrayMenu(const QWidget* widget, const QWidget* window) {
    const auto* menu = qobject_cast<const QMenu*>(widget);
    if (!menu || !window) return false;
    for (const QSystemTrayIcon* tray : window->findChildren<QSystemTrayIcon*>()) {
        if (tray->contextMenu() == menu) return true;
    }
    return false;
}

// A dialog or popup window that `window` owns (its parent chain leads there), open (or opening)
// over it.
bool isOwnedWindow(const QWidget* widget, const QWidget* window) {
    if (!widget->isWindow() || widget == window) return false;
    if (isTrayMenu(widget, window)) return false;
    if (!qobject_cast<const QDialog*>(widget) && widget->windowType() != Qt::Popup) return false;
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (w == window) return true;
    }
    return false;
}

void closeOwnedWindow(QWidget* widget) {
    if (auto* dialog = qobject_cast<QDialog*>(widget)) {
        dialog->reject();
    } else {
        widget->close();
    }
}

void removeLayer(KUIKitOverlayEntry* entry) {
    if (entry->isRemoved()) return;
    // A modal sheet completes its waiter with nothing, as a dismissal does.
    if (auto* route = qobject_cast<KUIKitModalRoute*>(entry->content())) {
        route->close();
    }
    entry->remove();
}

void closeLayer(KUIKitOverlayEntry* entry) {
    // The kit's own popup keeps its bookkeeping when it is closed its own way.
    KUIKitWidePopup::closeWidePopup();
    removeLayer(entry);
}

}  // namespace

AppLockGuard::AppLockGuard(QWidget* lockScreen) : QObject(lockScreen), m_lock(lockScreen) {}

AppLockGuard::~AppLockGuard() {
    release();
}

void AppLockGuard::closeLayersAbove(QWidget* window) {
    if (!window) return;
    // The kit's own popup keeps its bookkeeping when it is closed its own way.
    KUIKitWidePopup::closeWidePopup();
    for (KUIKitOverlayEntry* entry :
         window->findChildren<KUIKitOverlayEntry*>(Qt::FindDirectChildrenOnly)) {
        removeLayer(entry);
    }
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->isVisible() && isOwnedWindow(top, window)) closeOwnedWindow(top);
    }
}

void AppLockGuard::engage() {
    if (!m_lock) return;
    m_window = m_lock->window();
    closeLayersAbove(m_window);
    if (!m_engaged) {
        m_engaged = true;
        qApp->installEventFilter(this);
    }
    m_lock->setFocus(Qt::OtherFocusReason);
}

void AppLockGuard::release() {
    if (!m_engaged) return;
    m_engaged = false;
    qApp->removeEventFilter(this);
}

bool AppLockGuard::isOutsideLock(QObject* receiver) const {
    if (!m_lock || !m_window) return false;
    // Pointer and key input comes to a window first, which hands it on to the widget under the
    // pointer or with the focus: it is judged there.
    if (receiver->isWindowType()) return false;
    QWidget* widget = qobject_cast<QWidget*>(receiver);
    // A shortcut or action counts as the widget it sits on; one on none is application-wide.
    for (QObject* o = receiver; !widget && o; o = o->parent()) widget = qobject_cast<QWidget*>(o);
    if (!widget) return true;
    if (widget->window() != m_window) return false;
    return widget != m_lock && !m_lock->isAncestorOf(widget);
}

bool AppLockGuard::eventFilter(QObject* watched, QEvent* event) {
    if (!m_engaged || !m_lock || !m_window) return false;
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        // What opens over the lock while it shows is closed again, right after it got going.
        if (auto* entry = qobject_cast<KUIKitOverlayEntry*>(widget)) {
            if (entry->parentWidget() == m_window) {
                QPointer<KUIKitOverlayEntry> guarded(entry);
                QMetaObject::invokeMethod(
                    this,
                    [guarded]() {
                        if (guarded && !guarded->isRemoved()) closeLayer(guarded);
                    },
                    Qt::QueuedConnection);
            }
        } else if (isOwnedWindow(widget, m_window)) {
            QPointer<QWidget> guarded(widget);
            QMetaObject::invokeMethod(
                this,
                [guarded]() {
                    if (guarded && guarded->isVisible()) closeOwnedWindow(guarded);
                },
                Qt::QueuedConnection);
        }
        return false;
    }
    if (!isInputEvent(event->type()) || !isOutsideLock(watched)) return false;
    // A key typed while the focus was elsewhere is the lock screen's, and so are the next ones.
    // Once only: a key the lock screen ignores travels up to its parents, outside the lock.
    if (event->type() == QEvent::KeyPress && !m_forwarding) {
        m_lock->setFocus(Qt::OtherFocusReason);
        m_forwarding = true;
        QCoreApplication::sendEvent(m_lock, event);
        m_forwarding = false;
    }
    return true;
}
