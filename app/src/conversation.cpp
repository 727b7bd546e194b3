#include "conversation.h"

#include <QLabel>
#include <QVBoxLayout>

Conversation::Conversation(Options options, QWidget* parent)
    : QWidget(parent), m_options(std::move(options)) {
    setObjectName(QStringLiteral("conversationPage"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("会话"), this));
    layout->addStretch(1);
}

void Conversation::setSelectedConversation(const std::optional<ChatConversation>& conversation) {
    m_options.selectedConversation = conversation;
}

void Conversation::scrollToNextUnreadConversation() {}
