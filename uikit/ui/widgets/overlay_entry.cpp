/*
 * Keeps a child widget stretched over a top-level window. Window resizes arrive through an event
 * filter and set the layer's geometry, and the layer's own resize passes that size on to the
 * content. It ends through remove() or by destruction, and m_removed keeps removed() to one
 * emission across both.
 */
#include "ui/widgets/overlay_entry.h"

#include <QEvent>
#include <QResizeEvent>

KUIKitOverlayEntry* KUIKitOverlayEntry::insert(QWidget* context, QWidget* content) {
    if (!context) return nullptr;
    auto* entry = new KUIKitOverlayEntry(context->window());
    if (content) entry->setContent(content);
    entry->show();
    entry->raise();
    return entry;
}

KUIKitOverlayEntry::KUIKitOverlayEntry(QWidget* window) : QWidget(window) {
    setObjectName(QStringLiteral("kuiKitOverlayEntry"));
    setGeometry(window->rect());
    // The window's own resizes move the layer with it.
    window->installEventFilter(this);
}

KUIKitOverlayEntry::~KUIKitOverlayEntry() {
    // Reached when the window dies first. The content, a child, is still alive here, so its
    // handlers can react to removed().
    if (!m_removed) {
        m_removed = true;
        Q_EMIT removed();
    }
}

void KUIKitOverlayEntry::setContent(QWidget* content) {
    if (m_content == content) return;
    if (m_content) m_content->deleteLater();
    m_content = content;
    if (!content) return;
    content->setParent(this);
    content->setGeometry(rect());
    content->show();
}

void KUIKitOverlayEntry::remove() {
    if (m_removed) return;
    m_removed = true;
    if (parentWidget()) parentWidget()->removeEventFilter(this);
    hide();
    // Deferred deletion lets remove() be called from a handler of the content itself, and keeps
    // the layer alive while removed() is emitted below.
    deleteLater();
    Q_EMIT removed();
}

bool KUIKitOverlayEntry::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize && !m_removed) {
        setGeometry(parentWidget()->rect());
    }
    return QWidget::eventFilter(watched, event);
}

void KUIKitOverlayEntry::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_content) m_content->setGeometry(rect());
}
