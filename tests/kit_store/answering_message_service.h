#pragma once

#include "data_services/service_locator.h"
#include "data_services/services/message_service_impl.h"
#include "records/chat_result.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

// A code the chat client answers for a refused change.
inline constexpr int kRefusedAnswering = 6017;

// The kit's message service with the chat client left out: deletions answered with `deleteCode`,
// modifications with `modifyCode`, texts created here, sends and resends refused without a
// message (as the chat client refuses a message it does not know); every call recorded.
class AnsweringMessageService : public MessageServiceImpl {
public:
    QCoro::Task<ChatResult> deleteMessages(QList<QString> msgIDs) override {
        deleted.append(msgIDs);
        co_return makeResult(deleteCode);
    }
    QCoro::Task<ChatValueResult<MessageChangeInfo>> modifyMessage(ChatMessage message) override {
        modified.append(message);
        if (modifyCode == 0) co_return ChatValueResult<MessageChangeInfo>::empty();
        co_return ChatValueResult<MessageChangeInfo>::failure(modifyCode);
    }
    QCoro::Task<std::optional<MessageCreateResult>> createTextMessage(QString text) override {
        MessageCreateResult created;
        created.id = QStringLiteral("created-%1").arg(++createdCount);
        created.messageInfo.id = created.id;
        created.messageInfo.elemType = toInt(ElemType::kText);
        created.messageInfo.textElem = TextContent{text};
        created.messageInfo.isSelf = true;
        created.messageInfo.random = 7000 + createdCount;
        co_return created;
    }
    QCoro::Task<ChatValueResult<ChatMessage>> sendMessage(QString id, QString, QString,
                                                          MessagePriority, bool, bool, bool,
                                                          std::optional<PushInfo>,
                                                          QString) override {
        sent.append(id);
        co_return ChatValueResult<ChatMessage>::failure(kRefusedAnswering);
    }
    QCoro::Task<ChatValueResult<ChatMessage>> reSendMessage(QString msgID, bool) override {
        resent.append(msgID);
        co_return ChatValueResult<ChatMessage>::failure(kRefusedAnswering);
    }

    int deleteCode = 0;
    int modifyCode = kRefusedAnswering;
    QList<QList<QString>> deleted;
    QList<ChatMessage> modified;
    QStringList resent;
    int createdCount = 0;
    QStringList sent;
};

// Sets the kit's services up with a new answering service as its message service (the locator
// owns it) and hands it back.
inline AnsweringMessageService* installAnsweringMessageService() {
    auto owned = std::make_unique<AnsweringMessageService>();
    AnsweringMessageService* service = owned.get();
    serviceLocator.registerSingleton<MessageService>(std::move(owned));
    setupServiceLocator();
    return service;
}
