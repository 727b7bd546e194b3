/*
 * Relays the chat client's message callbacks to the message store, holding nothing but the store
 * pointer. Send progress is the exception and ends here.
 */
#include "kui_chat_global_message_listener.h"

#include "kui_chat_global_model.h"

KUIChatGlobalMessageListener::KUIChatGlobalMessageListener(KUIChatGlobalModel* model)
    : m_model(model) {}

void KUIChatGlobalMessageListener::onNewMessage(const ChatMessage& message) {
    // The returned task is dropped on purpose of the call being void: a QCoro task starts at once
    // and runs on unawaited, with its own copy of the message.
    m_model->onReceiveNewMsg(message);
}

void KUIChatGlobalMessageListener::onMessageRecalled(const QString& msgID) {
    m_model->onMessageRevoked(msgID);
}

void KUIChatGlobalMessageListener::onMessageModified(const ChatMessage& message) {
    m_model->onMessageModified(message);
}

void KUIChatGlobalMessageListener::onC2CReadReceipts(const QList<MessageReceipt>& receipts) {
    m_model->onReceiveC2CReadReceipt(receipts);
}

void KUIChatGlobalMessageListener::onGroupReadReceipts(const QList<MessageReceipt>& receipts) {
    m_model->onReceiveMessageReadReceipts(receipts);
}

void KUIChatGlobalMessageListener::onDownloadProgress(const MediaDownloadProgress& progress) {
    m_model->onMessageDownloadProgressCallback(progress);
}

void KUIChatGlobalMessageListener::onSendProgress(const QString& msgID, int percent) {
    Q_UNUSED(msgID);
    Q_UNUSED(percent);
}
