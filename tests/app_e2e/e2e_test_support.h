#pragma once

#include "view/app_lock_shield.h"

#include <QChildEvent>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QWidget>

// Every lock shield that comes up over `window` while it lives (each counted once).
class LockShieldsSeen : public QObject {
public:
    explicit LockShieldsSeen(QWidget* window) : m_window(window) {
        window->installEventFilter(this);
    }
    ~LockShieldsSeen() override {
        if (m_window) m_window->removeEventFilter(this);
    }
    int count() const { return static_cast<int>(m_seen.size()); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Polished when it first shows, fully made by then.
        if (watched == m_window && event->type() == QEvent::ChildPolished) {
            QObject* child = static_cast<QChildEvent*>(event)->child();
            if (qobject_cast<AppLockShield*>(child)) m_seen.insert(child);
        }
        return false;
    }

private:
    QPointer<QWidget> m_window;
    QSet<QObject*> m_seen;
};
