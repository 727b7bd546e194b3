/*
 * Receives message events through virtual methods with empty default bodies, so a subclass
 * overrides just those it needs. MessageManager calls them while walking its listener list; the
 * const references belong to the caller, so copy whatever must outlive the call.
 */
#pragma once

#include "records/chat_message.h"
#include "records/message_records.h"

#include <QList>
#include <QString>

class MessageListener {
public:
    virtual ~MessageListener() = default;

    virtual void onNewMessage(const ChatMessage& message) { Q_UNUSED(message); }
    virtual void onMessageRecalled(const QString& msgID) { Q_UNUSED(msgID); }
    virtual void onMessageModified(const ChatMessage& message) { Q_UNUSED(message); }
    virtual void onC2CReadReceipts(const QList<MessageReceipt>& receipts) { Q_UNUSED(receipts); }
    virtual void onGroupReadReceipts(const QList<MessageReceipt>& receipts) { Q_UNUSED(receipts); }
    virtual void onDownloadProgress(const MediaDownloadProgress& progress) { Q_UNUSED(progress); }
    virtual void onSendProgress(const QString& msgID, int percent) {
        Q_UNUSED(msgID);
        Q_UNUSED(percent);
    }
};
