#pragma once

#include "records/conversation_records.h"

#include <QWidget>

// The chat page of the one-to-one conversation with the customer-service account.
class OfficialCustomerService : public QWidget {
    Q_OBJECT
public:
    explicit OfficialCustomerService(ChatConversation conversation, QWidget* parent = nullptr);

    const ChatConversation& conversation() const { return m_conversation; }

private:
    ChatConversation m_conversation;
};
