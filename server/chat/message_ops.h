#pragma once

#include "chat/op_call.h"
#include "records/chat_records.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace lumora::server {

class ChatContext;
class ChatSession;
struct StoredMessage;

// The arguments of a send, as the client passes them.
struct SendRequest {
    ChatMessage message;
    QString receiver;
    QString groupID;
    int priority = 0;
    bool onlineUserOnly = false;
    bool isExcludedFromUnreadCount = false;
    bool needReadReceipt = false;
    std::optional<PushInfo> offlinePushInfo;
    QString cloudCustomData;
    bool isExcludedFromLastMessage = false;
    QList<QString> mergerMsgIDList;  // merged records: the messages copied in, oldest first
};

struct HistoryRequest {
    int count = 0;
    int type = 0;  // HistoryFetchType
    QString groupID;
    qint64 lastMsgSeq = -1;
    QString userID;
    QString lastMsgID;
};

// "message.*": sending, recall and modification, deletion, history, finding, receipts.
class MessageOps {
public:
    explicit MessageOps(ChatContext& context);

    void registerOps(OpTable& table);

    ChatValueResult<ChatMessage> sendMessage(const QString& sender, SendRequest request,
                                             const ChatSession* origin);
    ChatResult recallMessage(const QString& userID, const QString& msgID);
    ChatValueResult<MessageChangeInfo> modifyMessage(const QString& userID,
                                                     const ChatMessage& message);
    ChatResult deleteMessages(const QString& userID, const QList<QString>& msgIDs);
    ChatResult clearPeerHistory(const QString& userID, const QString& peer);
    ChatResult clearGroupHistory(const QString& userID, const QString& groupID);
    ChatResult setPeerReceiveOption(const QString& userID, int option, const QList<QString>& peers);
    ChatResult setGroupReceiveOption(const QString& userID, const QString& groupID, int option);
    ChatValueResult<MessageListResult> getHistoryMessageList(const QString& userID,
                                                             const HistoryRequest& request);
    ChatValueResult<QList<ChatMessage>> latestMessages(const QString& userID,
                                                       const QString& groupID, const QString& peer,
                                                       int count);
    QList<ChatMessage> findMessages(const QString& userID, const QList<QString>& msgIDs);
    ChatValueResult<QList<ChatMessage>> downloadMergedMessages(const QString& userID,
                                                               const QString& msgID);
    ChatValueResult<MessageOnlineUrl> getMessageOnlineUrl(const QString& userID,
                                                          const QString& msgID);
    QList<MessageReceipt> getReadReceipts(const QString& userID, const QList<QString>& msgIDs);
    ChatResult sendReadReceipts(const QString& userID, const QList<QString>& msgIDs);
    ChatValueResult<ChatMessage> createForwardMessage(const QString& userID, const QString& msgID);

private:
    // A stored message (never a merged-in copy) of a conversation the user takes part in.
    std::optional<StoredMessage> ownConversationMessage(const QString& userID,
                                                        const QString& msgID) const;
    ChatResult clearHistory(const QString& userID, const QString& convKey,
                            const QString& conversationID);

    ChatContext& m_ctx;
    // Forwarded merged records: (user, random of the copy) -> the source record, so that the
    // send of the copy takes the source's inner messages.
    QHash<QString, QString> m_forwardSources;
};

}  // namespace lumora::server
