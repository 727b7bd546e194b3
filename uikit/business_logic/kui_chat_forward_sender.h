#pragma once

#include "business_logic/conv_type.h"
#include "records/chat_message.h"
#include "records/conversation_records.h"
#include "records/push_info.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>

class KUIChatGlobalModel;
class KUIChatModelTools;
class MessageService;
struct MessageCreateResult;

// Forwards messages of an open chat to chosen conversations: one copy of each message per target,
// or one merged message per target. The copies leave through the chat's own send path; a copy
// for the open chat itself is shown there at once.
class KUIChatForwardSender : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kPauseMs = 100;
    static inline const QString kMergerCompatibleText = QStringLiteral("该版本不支持此消息");

    // Sends a created message by its creation id; not awaited, each result finds its bubble.
    using Send = std::function<void(const QString& targetID, ConvType targetType, const QString& id,
                                    const PushInfo& push)>;

    KUIChatForwardSender(MessageService* messages, KUIChatModelTools* tools,
                         KUIChatGlobalModel* store, Send send, std::function<void()> onShown,
                         QObject* parent = nullptr);

    // One copy of every message (oldest first) per target, leaving at least 100 ms apart.
    QCoro::Task<> forwardEach(QString openChatID, QList<ChatMessage> messages,
                              QList<ChatConversation> targets);
    // One merged message of the messages `msgIDs` per target.
    QCoro::Task<> forwardMerged(QString openChatID, QList<QString> abstractList,
                                QList<QString> msgIDs, QList<ChatConversation> targets,
                                QString title);

private:
    // The created copy as it is shown while it is sending.
    ChatMessage sendingCopy(const MessageCreateResult& created) const;
    void showInOpenChat(const QString& openChatID, const QString& targetID,
                        const ChatMessage& copy);
    void start(const QString& targetID, ConvType targetType, const ChatMessage& copy,
               const QString& id);

    MessageService* m_messages = nullptr;
    KUIChatModelTools* m_tools = nullptr;
    QPointer<KUIChatGlobalModel> m_store;
    Send m_send;
    std::function<void()> m_onShown;
};
