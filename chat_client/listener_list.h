#pragma once

#include <QList>

// Listeners of one kind in registration order. Callbacks may add or remove listeners (themselves
// included) while an event is being delivered, so delivery walks a snapshot and skips the ones
// removed in the meantime; listeners added during delivery get the next event.
template <class Listener>
class ListenerList {
public:
    // A listener that is already registered stays where it is.
    void add(Listener* listener) {
        if (listener == nullptr || m_listeners.contains(listener)) return;
        m_listeners.append(listener);
    }

    void remove(Listener* listener) { m_listeners.removeAll(listener); }

    bool contains(Listener* listener) const { return m_listeners.contains(listener); }
    qsizetype size() const { return m_listeners.size(); }
    bool isEmpty() const { return m_listeners.isEmpty(); }
    void clear() { m_listeners.clear(); }

    template <class Callback>
    void forEach(Callback&& callback) const {
        const QList<Listener*> snapshot = m_listeners;
        for (Listener* listener : snapshot) {
            if (m_listeners.contains(listener)) callback(listener);
        }
    }

private:
    QList<Listener*> m_listeners;
};
