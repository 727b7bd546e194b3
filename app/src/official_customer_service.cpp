#include "official_customer_service.h"

#include "chat.h"

#include <QVBoxLayout>

OfficialCustomerService::OfficialCustomerService(ChatConversation conversation, QWidget* parent)
    : QWidget(parent), m_conversation(std::move(conversation)) {
    setObjectName(QStringLiteral("officialCustomerServicePage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new Chat(Chat::Options{m_conversation, std::nullopt, {}, {}}, this));
}
