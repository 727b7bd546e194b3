#pragma once

#include "message_listener.h"

class KUIChatGlobalModel;

// The message store's one listener on the chat client: hands every callback to the store.
class KUIChatGlobalMessageListener final : public MessageListener {
public:
    explicit KUIChatGlobalMessageListener(KUIChatGlobalModel* model);

    void onNewMessage(const ChatMessage& message) override;
    void onMessageRecalled(const QString& msgID) override;
    void onMessageModified(const ChatMessage& message) override;
    void onC2CReadReceipts(const QList<MessageReceipt>& receipts) override;
    void onGroupReadReceipts(const QList<MessageReceipt>& receipts) override;
    void onDownloadProgress(const MediaDownloadProgress& progress) override;
    // Upload progress of sends is not shown anywhere.
    void onSendProgress(const QString& msgID, int percent) override;

private:
    KUIChatGlobalModel* m_model;  // owns this listener
};
