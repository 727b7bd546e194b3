#include "app_lock_guard.h"

#include "src/navigator.h"
#include "ui/widgets/modal_route.h"
#include "ui/widgets/overlay_entry.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QMenu>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QToolTip>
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
        case QEvent::ToolTip:
        case QEvent::WhatsThis:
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
        case QEvent::InputMethodQuery:
        case QEvent::Gesture:
        case QEvent::NativeGesture:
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

// A window of its own that `window` owns (its parent chain leads there): a dialog, a popup menu.
bool isOwnedWindow(const QWidget* widget, const QWidget* window) {
    if (!widget->isWindow() || widget == window) return false;
    if (isTrayMenu(widget, window)) return false;
    for (const QWidget* w = widget->parentWidget(); w; w = w->parentWidget()) {
        if (w == window) return true;
    }
    return false;
}

// A dialog ends as dismissed and a popup menu closes: both wait on the user, who is not there.
void closeOwnedWindow(QWidget* widget) {
    if (auto* dialog = qobject_cast<QDialog*>(widget)) {
        dialog->reject();
    } else {
        widget->close();
    }
}

constexpr char kKeptAcrossSignIns[] = "keptAcrossSignIns";

void removeOverlay(KUIKitOverlayEntry* entry) {
    if (entry->isRemoved()) return;
    // A modal sheet completes its waiter with nothing, as a dismissal does.
    if (auto* route = qobject_cast<KUIKitModalRoute*>(entry->content())) route->close();
    entry->remove();
}

// The window's page stack: its navigator or what holds it (the stack itself when the window is
// the navigator).
bool isPageStack(const QWidget* child, const QWidget* window) {
    if (qobject_cast<const Navigator*>(child) || child->findChild<Navigator*>()) return true;
    return qobject_cast<const Navigator*>(window) && qobject_cast<const QStackedWidget*>(child);
}

}  // namespace

AppLockGuard::AppLockGuard(QWidget* shield) : QObject(shield), m_shield(shield) {}

void AppLockGuard::keepAcrossSignIns(QWidget* layer) {
    layer->setProperty(kKeptAcrossSignIns, true);
}

AppLockGuard::~AppLockGuard() {
    if (m_engaged) qApp->removeEventFilter(this);
}

void AppLockGuard::hideChild(QWidget* widget) {
    if (!widget->isVisible() && widget->isHidden()) return;
    if (!m_hidden.contains(widget)) m_hidden.append(widget);
    widget->hide();
}

void AppLockGuard::engage() {
    if (!m_shield || m_engaged) return;
    m_window = m_shield->parentWidget();
    if (!m_window) return;
    m_engaged = true;
    // Before anything is hidden, so that what a hide sets off is judged already.
    qApp->installEventFilter(this);
    QToolTip::hideText();
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->isVisible() && isOwnedWindow(top, m_window)) closeOwnedWindow(top);
    }
    for (QWidget* child : m_window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child == m_shield || child->isWindow() || child->isHidden()) continue;
        hideChild(child);
    }
    m_shield->raise();
    m_shield->setFocus(Qt::OtherFocusReason);
}

void AppLockGuard::release(bool restore) {
    if (!m_engaged) return;
    m_engaged = false;
    qApp->removeEventFilter(this);
    const QList<QPointer<QWidget>> hidden = std::exchange(m_hidden, {});
    for (const QPointer<QWidget>& widget : hidden) {
        if (!widget) continue;
        // The page stack shows in any case: it holds what comes after the lock (the session, or
        // the login page after a wipe).
        if (restore || isPageStack(widget, m_window)) {
            widget->show();
        } else if (auto* entry = qobject_cast<KUIKitOverlayEntry*>(widget.data())) {
            removeOverlay(entry);
        } else if (!widget->property(kKeptAcrossSignIns).toBool()) {
            // Its own close first (a viewer tells it is gone), then away: hidden, it would linger
            // for the whole next sign-in.
            widget->close();
            if (widget) widget->deleteLater();
        }
    }
}

bool AppLockGuard::isOutsideShield(QObject* receiver) const {
    if (!m_shield || !m_window) return false;
    // Pointer and key input comes to a window first, which hands it on to the widget under the
    // pointer or with the focus: it is judged there.
    if (receiver->isWindowType()) return false;
    QWidget* widget = qobject_cast<QWidget*>(receiver);
    // A shortcut or action counts as the widget it sits on; one on none is application-wide.
    for (QObject* o = receiver; !widget && o; o = o->parent()) widget = qobject_cast<QWidget*>(o);
    if (!widget) return true;
    if (widget->window() != m_window) return isOwnedWindow(widget->window(), m_window);
    return widget != m_shield && !m_shield->isAncestorOf(widget);
}

bool AppLockGuard::eventFilter(QObject* watched, QEvent* event) {
    if (!m_engaged || !m_shield || !m_window) return false;
    const QEvent::Type type = event->type();
    if ((type == QEvent::Show || type == QEvent::ZOrderChange) && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (widget == m_shield) return false;
        if (widget->parentWidget() == m_window && !widget->isWindow()) {
            // Whatever comes up in the window while locked stays under the shield at once and is
            // hidden right after its show has finished; it shows again after the unlock.
            m_shield->raise();
            if (type == QEvent::Show) {
                if (!m_hidden.contains(widget)) m_hidden.append(widget);
                QPointer<QWidget> guarded(widget);
                QMetaObject::invokeMethod(
                    this,
                    [this, guarded]() {
                        if (guarded && m_engaged) guarded->hide();
                    },
                    Qt::QueuedConnection);
            }
        } else if (type == QEvent::Show && isOwnedWindow(widget, m_window)) {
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
    if (!isInputEvent(type) || !isOutsideShield(watched)) return false;
    // A key typed while the focus was elsewhere is the shield's, and so are the next ones. Once
    // only: a key the lock screen ignores travels up to its parents, outside the shield.
    if (type == QEvent::KeyPress && !m_forwarding) {
        QWidget* target = m_shield->focusWidget();
        if (!target || !m_shield->isAncestorOf(target)) target = m_shield;
        target->setFocus(Qt::OtherFocusReason);
        m_forwarding = true;
        QCoreApplication::sendEvent(target, event);
        m_forwarding = false;
    }
    return true;
}
