#include "ui/widgets/keepalive_wrapper.h"

#include <QVBoxLayout>

KeepAliveWrapper::KeepAliveWrapper(bool keepAlive, QWidget* child, QWidget* parent)
    : QWidget(parent), m_keepAlive(keepAlive), m_child(child) {
    setObjectName(QStringLiteral("keepAliveWrapper"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Every widget repaints on its own in Qt: the row needs no repaint boundary of its own.
    if (child) layout->addWidget(child);
}

void KeepAliveWrapper::setKeepAlive(bool keepAlive) {
    if (keepAlive == m_keepAlive) return;
    m_keepAlive = keepAlive;
    Q_EMIT keepAliveChanged(keepAlive);
}

bool KeepAliveWrapper::mayRelease(const QWidget* row) {
    const auto* wrapper = qobject_cast<const KeepAliveWrapper*>(row);
    return !wrapper || !wrapper->keepAlive();
}
