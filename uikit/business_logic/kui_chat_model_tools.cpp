#include "business_logic/kui_chat_model_tools.h"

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
    message.timestamp = nowMs / 1000 + (nowMs % 1000 > 0 ? 1 : 0);
    message.isSelf = true;
    message.id = id;
    return message;
}

PushInfo KUIChatModelTools::buildMessagePushInfo(const ChatMessage& message,
                                                 const QString& receiverID,
                                                 ConversationType conversationType) {
    PushInfo info;
    switch (message.elemType) {
        case toInt(ElemType::kText):
            info.desc = message.textElem ? message.textElem->text : QString();
            break;
        case toInt(ElemType::kCustom):
            info.desc = QStringLiteral("自定义消息");
            break;
        case toInt(ElemType::kImage):
            info.desc = QStringLiteral("图片消息");
            break;
        case toInt(ElemType::kSound):
            info.desc = QStringLiteral("语音消息");
            break;
        case toInt(ElemType::kVideo):
            info.desc = QStringLiteral("视频消息");
            break;
        case toInt(ElemType::kFile):
            info.desc = QStringLiteral("文件消息");
            break;
        case toInt(ElemType::kLocation):
            info.desc = QStringLiteral("位置消息");
            break;
        case toInt(ElemType::kFace):
            info.desc = QStringLiteral("表情消息");
            break;
        case toInt(ElemType::kGroupTips):
            info.desc = QStringLiteral("群提示消息");
            break;
        case toInt(ElemType::kMerger):
            info.desc = QStringLiteral("合并转发消息");
            break;
        default:
            break;
    }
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
    switch (message.elemType) {
        case toInt(ElemType::kNone):
            return QStringLiteral("[没有元素]");
        case toInt(ElemType::kText):
            return message.textElem ? message.textElem->text : QStringLiteral("[文本消息]");
        case toInt(ElemType::kCustom):
            return QStringLiteral("[自定义消息]");
        case toInt(ElemType::kImage):
            return QStringLiteral("[图片消息]");
        case toInt(ElemType::kSound):
            return QStringLiteral("[语音消息]");
        case toInt(ElemType::kVideo):
            return QStringLiteral("[视频消息]");
        case toInt(ElemType::kFile):
            return QStringLiteral("[文件消息]");
        case toInt(ElemType::kLocation):
            return QStringLiteral("[位置消息]");
        case toInt(ElemType::kFace):
            return QStringLiteral("[表情消息]");
        case toInt(ElemType::kGroupTips):
            return QStringLiteral("[群消息]");
        case toInt(ElemType::kMerger):
            return QStringLiteral("[合并消息]");
        default:
            return {};
    }
}

QString KUIChatModelTools::getMessageAbstract(const ChatMessage& message) {
    RepliedMessageAbstract abstract;
    abstract.summary = getMessageSummary(message);
    abstract.elemType = message.elemType;
    if (!message.msgID.isEmpty()) abstract.msgID = message.msgID;
    abstract.timestamp = message.timestamp;
    if (!message.seq.isEmpty()) abstract.seq = message.seq;
    return abstract.toJsonText();
}

QCoro::Task<bool> KUIChatModelTools::hasZeroSize(QString path) {
    const QFileInfo info(path);
    co_return info.isFile() && info.isReadable() && info.size() == 0;
}
