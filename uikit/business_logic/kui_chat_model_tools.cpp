/*
 * Stamps a created message with the user's profile and the clock, and derives the texts that go
 * with it: push record, summary and reply abstract. For a one-to-one chat the sender must be set
 * before the push record is built, because the conversation ID is read from it. The profile is
 * asked for at each stamping, so one that arrives late is used from the next message on.
 */
#include "business_logic/kui_chat_model_tools.h"

#include "business_logic/message_kind_text.h"
#include "clock.h"
#include "data_services/core/core_services_impl.h"
#include "data_services/service_locator.h"
#include "protocol/records_json.h"
#include "ui/utils/replied_message_abstract.h"

#include <QFileInfo>
#include <QPointer>

KUIChatModelTools::KUIChatModelTools() {
    // Registered after the core service, which outlives it; the guard is for tests that build
    // the tools without a kit.
    QPointer<CoreServicesImpl> core = serviceLocator.get<CoreServicesImpl>();
    // The lambda holds a QPointer, which turns null once the service is destroyed, so a late call
    // yields no profile instead of reaching a dead object.
    m_selfInfo = [core]() -> std::optional<UserInfo> {
        return core ? core->selfInfo() : std::nullopt;
    };
}

KUIChatModelTools::KUIChatModelTools(SelfInfoSource selfInfo) : m_selfInfo(std::move(selfInfo)) {}

ChatMessage& KUIChatModelTools::setUserInfoForMessage(ChatMessage& message,
                                                      const QString& id) const {
    if (m_selfInfo) {
        if (const std::optional<UserInfo> self = m_selfInfo()) {
            message.faceUrl = self->faceUrl;
            message.nickName = self->nickName;
            message.sender = self->userID;
        }
    }
    const qint64 nowMs = Clock::instance().nowMs();
    // A started second counts as a whole one: 1700000000001 ms gives 1700000001, while
    // 1700000000000 ms stays 1700000000.
    message.timestamp = nowMs / 1000 + (nowMs % 1000 > 0 ? 1 : 0);
    message.isSelf = true;
    message.id = id;
    return message;
}

PushInfo KUIChatModelTools::buildMessagePushInfo(const ChatMessage& message,
                                                 const QString& receiverID,
                                                 ConversationType conversationType) {
    PushInfo info;
    if (message.elemType == toInt(ElemType::kText))
        info.desc = message.textElem ? message.textElem->text : QString();
    else
        info.desc = messageKindText(message.elemType, MessageKindPlace::kPushDescription);
    // The receiver names a one-to-one chat after its sender, so the ID is the sender's own.
    const QString conversationID = conversationType == ConversationType::kC2C
                                       ? QStringLiteral("c2c_") + message.sender
                                       : QStringLiteral("group_") + receiverID;
    // Exactly one blank after the colon; the ID itself is escaped so that an odd character
    // cannot break the JSON.
    info.ext =
        QStringLiteral("{\"conversationID\": ") +
        QString::fromUtf8(dumpCompact(nlohmann::ordered_json(conversationID.toStdString()))) + u'}';
    info.vendorClassification = 1;
    return info;
}

QString KUIChatModelTools::getMessageSummary(const ChatMessage& message) {
    // A text message without its textElem falls through to the kind text here, whereas the push
    // description is left empty in that case.
    if (message.elemType == toInt(ElemType::kText) && message.textElem)
        return message.textElem->text;
    return messageKindText(message.elemType, MessageKindPlace::kRepliedSummary);
}

QString KUIChatModelTools::getMessageAbstract(const ChatMessage& message) {
    RepliedMessageAbstract abstract;
    abstract.summary = getMessageSummary(message);
    abstract.elemType = message.elemType;
    // An empty msgID or seq is not assigned, so the abstract keeps its own default for that field.
    if (!message.msgID.isEmpty()) abstract.msgID = message.msgID;
    abstract.timestamp = message.timestamp;
    if (!message.seq.isEmpty()) abstract.seq = message.seq;
    return abstract.toJsonText();
}

QCoro::Task<bool> KUIChatModelTools::hasZeroSize(QString path) {
    // The isFile() test matters because QFileInfo also reports size 0 for a path that does not
    // exist.
    const QFileInfo info(path);
    co_return info.isFile() && info.isReadable() && info.size() == 0;
}
