#include "ui/views/KIMUIKitConversation/kim_uikit_conversation_menu_layer.h"

#include <QMouseEvent>

KIMUIKitConversationMenuLayer::KIMUIKitConversationMenuLayer(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("conversationMenuLayer"));
    setAttribute(Qt::WA_TranslucentBackground);
}

void KIMUIKitConversationMenuLayer::setMenu(QWidget* menu, const QPoint& anchor) {
    if (m_menu) m_menu->deleteLater();
    m_menu = menu;
    if (!menu) return;
    menu->setParent(this);
    menu->adjustSize();
    menu->move(anchor);
    menu->show();
    menu->raise();
}

void KIMUIKitConversationMenuLayer::mousePressEvent(QMouseEvent* event) {
    // Presses on the menu go to the menu; whatever reaches the layer is outside it.
    event->accept();
    Q_EMIT outsideTapped();
}
