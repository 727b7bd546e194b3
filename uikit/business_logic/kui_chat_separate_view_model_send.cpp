// Sending from the per-chat view model: create, show at once as "sending", send, and hand the
// result to the store, which swaps the bubble for the sent or failed message.
#include "business_logic/kui_chat_global_model.h"
#include "business_logic/kui_chat_model_tools.h"
#include "business_logic/life_cycle/kim_callback.h"
#include "data_services/core/core_services_impl.h"
#include "data_services/service_locator.h"
#include "data_services/services/message_service.h"
#include "kui_chat_separate_view_model.h"
#include "ui/utils/message_encryption.h"
#include "ui/views/KIMUIKitChat/kim_uikit_cloud_custom_data.h"

#include <QImage>
#include <QImageReader>
#include <QMetaObject>

namespace {

// Whatever is not a group counts as one-to-one, ConvType::none included.
ConversationType clientTypeOf(ConvType type) {
    return type == ConvType::group ? ConversationType::kGroup : ConversationType::kC2C;
}

// Width / height of the picture's first frame; absent when it cannot be decoded or is empty.
std::optional<double> imageAspectRatio(const QString& path) {
    if (path.isEmpty()) return std::nullopt;
    QImageReader reader(path);
    const QImage image = reader.read();
    // The zero test also protects the division below.
    if (image.isNull() || image.width() == 0 || image.height() == 0) return std::nullopt;
    // Converted before dividing: a 3 by 4 picture gives 0.75, where whole numbers would give 0.
    return double(image.width()) / double(image.height());
}

ChatMessage readable(ChatMessage message) {
    return KUIChatStoredList::readable(std::move(message));
}

// Only the message inside is made readable. A result without one, as after some refusals, passes
// through with its code and description unchanged.
ChatValueResult<ChatMessage> readable(ChatValueResult<ChatMessage> result) {
    if (result.data.has_value()) result.data = readable(std::move(*result.data));
    return result;
}

void sendNotice(KIMCallbackType type, const QString& text) {
    // Without a registered core service there is nobody to tell, and the notice is dropped.
    if (auto* core = serviceLocator.get<CoreServicesImpl>()) {
        KIMCallback notice;
        notice.type = type;
        notice.infoText = text;
        core->callOnCallback(notice);
    }
}

}  // namespace

// Takes the text after the last dot: "clip.old.mov" gives "mov". A missing or empty path falls
// back to "mp4".
QString KUIChatSeparateViewModel::videoTypeOf(const std::optional<QString>& path) {
    if (!path.has_value() || path->isEmpty()) return QStringLiteral("mp4");
    const qsizetype dot = path->lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? *path : path->mid(dot + 1);
}

// Gives the ciphertext, or nothing after telling the user. Callers must stop on nothing and must
// not go on with the plain text.
std::optional<QString> KUIChatSeparateViewModel::encryptOrRefuse(const QString& text) {
    std::optional<QString> cipher = MessageEncryption::encrypt(text);
    if (cipher.has_value()) return cipher;
    // Never in the clear: the send is refused and the words go back into the input box. The
    // application shows failures (API_ERROR) and drops information notices, and the user must
    // learn why the text came back.
    sendNotice(KIMCallbackType::API_ERROR, kEncryptFailedNotice);
    // Puts the typed text back only if a handler is set.
    if (m_onSetInputText) m_onSetInputText(text);
    return std::nullopt;
}

// Common path of the create-then-send methods: fills in the sender, puts a "sending" bubble on the
// open list and passes the creation id to sendMessage(). type shapes the push info, while sendType
// decides whether the message goes to a group or to a user. imagePath is given for pictures only,
// and plainText for encrypted texts only.
QCoro::Task<KUIChatSeparateViewModel::SendResult> KUIChatSeparateViewModel::showAndSend(
    std::optional<MessageCreateResult> created, QString receiver, ConvType type, ConvType sendType,
    std::optional<QString> imagePath, std::optional<QString> plainText) {
    if (!created.has_value()) co_return std::nullopt;
    ChatMessage message = created->messageInfo;
    // The creation id ties the steps together: the service sends by it, and the store later finds
    // the bubble by it.
    const QString id = created->id;
    if (m_modelTools != nullptr) m_modelTools->setUserInfoForMessage(message, id);
    message.uiStatus = KUIChatGlobalModel::kSendingStatus;

    if (imagePath.has_value()) {
        QString path = message.imageElem ? message.imageElem->path : QString();
        // The path in the created message is preferred; the one the caller picked is used only
        // when that is empty.
        if (path.isEmpty()) path = *imagePath;
        const std::optional<double> ratio = imageAspectRatio(path);
        if (ratio.has_value() && *ratio != 0) {
            // The ratio is worked into the local data the message already has.
            message.localCustomData =
                LocalCustomDataModel::withImageAspectRatio(message.localCustomData, *ratio);
        }
    }

    // While the list is away from its newest messages, as after a jump to an old one, a bubble on
    // top would stand next to messages it does not follow. sendMessage() makes the same test
    // before it swaps the bubble.
    if (!listOf(m_conversationID).isNotShowLatest()) {
        ChatMessage shown = message;
        // The bubble shows the words as typed, on a copy: message itself keeps the ciphertext.
        if (plainText.has_value() && shown.textElem.has_value()) shown.textElem->text = *plainText;
        listOf(m_conversationID).putOnTop(shown);
        notify();
    }
    const PushInfo push =
        KUIChatModelTools::buildMessagePushInfo(message, receiver, clientTypeOf(type));
    // The message is not passed on, only its id, so what was changed on it here serves the bubble
    // and the push info.
    co_return co_await sendMessage(receiver, sendType, id, push);
}

// Sends an already created message and brings the outcome to the store. For the open group it also
// makes sure that the group info is loaded beforehand, and after a mute refusal it sets the
// refusal mark and has the mute state loaded again.
QCoro::Task<KUIChatSeparateViewModel::SendResult> KUIChatSeparateViewModel::sendMessage(
    QString receiver, ConvType type, QString id, PushInfo pushInfo, bool onlineUserOnly) {
    if (m_messageService == nullptr) co_return std::nullopt;
    QPointer<KUIChatSeparateViewModel> self(this);
    const bool group = type == ConvType::group;
    // A send into the open group uses its effective group ID (a topic's group); a forward to
    // another group goes to that group, and neither reads nor writes the open chat's group state.
    const bool intoOpenGroup =
        group && m_conversationType == ConvType::group &&
        (receiver == m_conversationID || (m_effectiveGroupID && receiver == *m_effectiveGroupID));
    // With "g1@TOPIC#7" open and "g1" as its effective group, both IDs as receiver lead to "g1",
    // while a forward to "g2" goes to "g2".
    const QString groupID =
        !group ? QString() : (intoOpenGroup && m_effectiveGroupID ? *m_effectiveGroupID : receiver);
    // Exactly one side is meant to be filled: a group send leaves the user empty, a one-to-one
    // send the group.
    const QString userID = group ? QString() : receiver;

    // Only a send that finds the receipt type unknown waits for this load. If the load fails, the
    // message is sent all the same and the next send tries again.
    if (intoOpenGroup && !m_receiptAllowType.has_value()) {
        co_await loadGroupInfo(groupID);
        if (!self) co_return std::nullopt;
    }
    // This field carries only the typing text here. sendReplyMessage() needs it for the reply
    // record and therefore calls the service itself.
    const QString cloudCustomData =
        m_isTypingFeatureOn ? CloudCustomData::typingFeatureText() : QString();
    MessageService* service = m_messageService;
    const ChatValueResult<ChatMessage> result = co_await service->sendMessage(
        id, userID, groupID, MessagePriority::kNormal, onlineUserOnly, false,
        m_chatConfig.enableReadReceipt, pushInfo, cloudCustomData);
    // The message may have been sent, so the caller gets the result even though the model is gone.
    if (!self) co_return result;

    if (intoOpenGroup && isForbiddenToSend(result)) {
        // The mark makes canSendMessage() refuse at once, before the reload below has brought the
        // real mute state.
        if (m_muteWatcher->markForbiddenByServer()) notify();
        // Queued and not awaited, so the failed bubble and the caller's result do not wait for two
        // more requests.
        QMetaObject::invokeMethod(
            m_lifeContext,
            [this, groupID]() -> void {
                // The model and the ID are parameters, not captures. A coroutine copies its
                // parameters into its own frame, while the captures would be gone with this
                // temporary lambda at the first suspension.
                [](QPointer<KUIChatSeparateViewModel> model, QString id) -> QCoro::Task<> {
                    if (!model) co_return;
                    // One after the other: each load may lift the refusal mark if it finds no
                    // mute, and the second one judges with the member record the first has just
                    // brought.
                    co_await model->loadSelfMemberInfo(id);
                    if (!model) co_return;
                    co_await model->loadGroupInfo(id);
                }(QPointer<KUIChatSeparateViewModel>(this), groupID);
            },
            Qt::QueuedConnection);
    }

    KUIChatGlobalModel* s = store();
    // Nothing was shown for a conversation without a stored list, so there is nothing to swap.
    if (s != nullptr && !listOf(m_conversationID).isNotShowLatest() &&
        (receiver == m_conversationID || s->hasStoredMessageList(receiver))) {
        // Goes to the receiver's list, which for a forward is not the open one. The id lets the
        // store find the bubble to replace.
        s->updateMessage(readable(result), receiver, id);
    }
    co_return result;
}

QCoro::Task<KUIChatSeparateViewModel::SendResult> KUIChatSeparateViewModel::sendTextMessage(
    QString receiver, ConvType type, QString text) {
    // An empty text ends here without a notice, before anything is encrypted.
    if (text.isEmpty() || m_messageService == nullptr) co_return std::nullopt;
    // Encrypted before the message is created, so the service is given only the ciphertext.
    const std::optional<QString> cipher = encryptOrRefuse(text);
    if (!cipher.has_value()) co_return std::nullopt;
    QPointer<KUIChatSeparateViewModel> self(this);
    std::optional<MessageCreateResult> created =
        co_await m_messageService->createTextMessage(*cipher);
    if (!self) co_return std::nullopt;
    // Both forms travel on: the created message holds the ciphertext, and text is what the bubble
    // shows.
    co_return co_await showAndSend(std::move(created), receiver, type, type, std::nullopt, text);
}

QCoro::Task<KUIChatSeparateViewModel::SendResult> KUIChatSeparateViewModel::sendTextAtMessage(
    QList<QString> atUserList, QString receiver, ConvType type, QString text) {
    if (text.isEmpty() || m_messageService == nullptr) co_return std::nullopt;
    const std::optional<QString> cipher = encryptOrRefuse(text);
    if (!cipher.has_value()) co_return std::nullopt;
    QPointer<KUIChatSeparateViewModel> self(this);
    if (type != ConvType::group) {
        // A one-to-one chat has no members to mention: the text goes to the peer as it is,
        // never as a group message to a group of the peer's name.
        std::optional<MessageCreateResult> created =
            co_await m_messageService->createTextMessage(*cipher);
        if (!self) co_return std::nullopt;
        co_return co_await showAndSend(std::move(created), receiver, ConvType::c2c, ConvType::c2c,
                                       std::nullopt, text);
    }
    std::optional<MessageCreateResult> created =
        co_await m_messageService->createTextAtMessage(atUserList, *cipher);
    if (!self) co_return std::nullopt;
    // Here the type is known to be a group, the other case having returned above.
    co_return co_await showAndSend(std::move(created), receiver, type, ConvType::group,
                                   std::nullopt, text);
}

// Like a text send, but the message also carries a record of the one it answers. It builds its
// bubble and calls the service itself, because showAndSend() has no way to pass that record along.
QCoro::Task<KUIChatSeparateViewModel::SendResult> KUIChatSeparateViewModel::sendReplyMessage(
    QList<QString> atUserList, QString receiver, ConvType type, QString text) {
    if (text.isEmpty() || !m_repliedMessage.has_value() || m_messageService == nullptr) {
        co_return std::nullopt;
    }
    const std::optional<QString> cipher = encryptOrRefuse(text);
    if (!cipher.has_value()) co_return std::nullopt;
    // Copied before the first wait, since the user may drop or change the quoted message while
    // this one is being created.
    const ChatMessage replied = *m_repliedMessage;
    const bool group = type == ConvType::group;
    QPointer<KUIChatSeparateViewModel> self(this);
    MessageService* service = m_messageService;
    // Mentions only exist in groups; a one-to-one reply is a plain text with the reply record.
    std::optional<MessageCreateResult> created;
    if (group && !atUserList.isEmpty()) {
        created = co_await service->createTextAtMessage(atUserList, *cipher);
    } else {
        created = co_await service->createTextMessage(*cipher);
    }
    // The quoted message is still set here, so after a failed creation the user can try the reply
    // again.
    if (!self || !created.has_value()) co_return std::nullopt;

    ChatMessage message = created->messageInfo;
    const QString id = created->id;
    if (m_modelTools != nullptr) m_modelTools->setUserInfoForMessage(message, id);
    message.uiStatus = KUIChatGlobalModel::kSendingStatus;
    // The record holds the quoted message and a short abstract of it, and goes out with the send
    // below.
    message.cloudCustomData =
        CloudCustomData::replyText(replied, KUIChatModelTools::getMessageAbstract(replied));

    // Two versions again: message keeps the ciphertext, and the copy on screen gets the typed
    // text.
    ChatMessage shown = message;
    if (shown.textElem.has_value()) shown.textElem->text = text;
    listOf(m_conversationID).putOnTop(shown);
    // Cleared once the bubble is up, so the next text is not sent as a reply to the same message.
    m_repliedMessage.reset();

    const PushInfo push =
        KUIChatModelTools::buildMessagePushInfo(message, receiver, clientTypeOf(type));
    // GCC 12 destroys a text made in a branch of ?: inside an awaited call twice: named first.
    const QString toUser = group ? QString() : receiver;
    const QString toGroup = group ? receiver : QString();
    const ChatValueResult<ChatMessage> result = co_await service->sendMessage(
        id, toUser, toGroup, MessagePriority::kNormal, false, false, m_chatConfig.enableReadReceipt,
        push, message.cloudCustomData);
    if (!self) co_return result;
    notify();
    // Replaces the bubble by its creation id, with the sent text made readable again.
    if (KUIChatGlobalModel* s = store()) s->updateMessage(readable(result), receiver, id);
    co_return result;
}

QCoro::Task<KUIChatSeparateViewModel::SendResult> KUIChatSeparateViewModel::sendFaceMessage(
    QString receiver, ConvType type, QString data, int index) {
    if (m_messageService == nullptr) co_return std::nullopt;
    QPointer<KUIChatSeparateViewModel> self(this);
    std::optional<MessageCreateResult> created =
        co_await m_messageService->createFaceMessage(data, index);
    if (!self) co_return std::nullopt;
    // No picture path and no plain text: the bubble is the created message as it is.
    co_return co_await showAndSend(std::move(created), receiver, type, type);
}

QCoro::Task<KUIChatSeparateViewModel::SendResult> KUIChatSeparateViewModel::sendImageMessage(
    QString receiver, ConvType type, QString imagePath) {
    if (m_messageService == nullptr) co_return std::nullopt;
    QPointer<KUIChatSeparateViewModel> self(this);
    std::optional<MessageCreateResult> created =
        co_await m_messageService->createImageMessage(imagePath);
    if (!self) co_return std::nullopt;
    // The path is passed so that showAndSend() can measure the picture and store its aspect ratio
    // for the bubble.
    co_return co_await showAndSend(std::move(created), receiver, type, type, imagePath);
}

QCoro::Task<KUIChatSeparateViewModel::SendResult> KUIChatSeparateViewModel::sendVideoMessage(
    QString receiver, ConvType type, QString videoPath, std::optional<int> duration,
    std::optional<QString> snapshotPath) {
    if (m_messageService == nullptr) co_return std::nullopt;
    QPointer<KUIChatSeparateViewModel> self(this);
    // The video type comes from the file's ending, see videoTypeOf().
    std::optional<MessageCreateResult> created = co_await m_messageService->createVideoMessage(
        duration, snapshotPath, videoTypeOf(videoPath), videoPath);
    if (!self) co_return std::nullopt;
    co_return co_await showAndSend(std::move(created), receiver, type, type);
}

QCoro::Task<KUIChatSeparateViewModel::SendResult> KUIChatSeparateViewModel::sendFileMessage(
    QString receiver, ConvType type, QString filePath, std::optional<QString> fileName,
    std::optional<qint64> size) {
    if (m_messageService == nullptr) co_return std::nullopt;
    QPointer<KUIChatSeparateViewModel> self(this);
    // Tested before a message is created, so an empty file leaves no bubble behind, only the
    // notice.
    if (co_await KUIChatModelTools::hasZeroSize(filePath)) {
        sendNotice(KIMCallbackType::INFO, kZeroSizeFileNotice);
        co_return std::nullopt;
    }
    if (!self) co_return std::nullopt;
    // "/tmp/a.txt" gives "a.txt". Without a slash lastIndexOf() is -1, so mid(0) keeps the whole
    // text.
    const QString name =
        fileName.value_or(filePath.mid(filePath.lastIndexOf(QLatin1Char('/')) + 1));
    std::optional<MessageCreateResult> created =
        co_await m_messageService->createFileMessage(filePath, name);
    if (!self) co_return std::nullopt;
    // A size the caller knows replaces the one in the created message, so the bubble shows it from
    // the start.
    if (created.has_value() && size.has_value() && created->messageInfo.fileElem.has_value()) {
        created->messageInfo.fileElem->fileSize = *size;
    }
    co_return co_await showAndSend(std::move(created), receiver, type, type);
}

QCoro::Task<KUIChatSeparateViewModel::SendResult> KUIChatSeparateViewModel::sendSoundMessage(
    QString receiver, ConvType type, int duration, QString soundPath) {
    if (m_messageService == nullptr) co_return std::nullopt;
    QPointer<KUIChatSeparateViewModel> self(this);
    std::optional<MessageCreateResult> created =
        co_await m_messageService->createSoundMessage(duration, soundPath);
    if (!self) co_return std::nullopt;
    // The duration was already handed over at creation, so nothing has to be added for the bubble.
    co_return co_await showAndSend(std::move(created), receiver, type, type);
}

QCoro::Task<KUIChatSeparateViewModel::SendResult>
KUIChatSeparateViewModel::sendMessageFromController(ChatMessage message) {
    // The message was created elsewhere, so its creation id is read from it. Without one the id is
    // empty.
    const QString id = message.id.value_or(QString());
    // Sender details are filled in only when missing; those the caller set are kept.
    if (message.sender.isEmpty() && m_modelTools != nullptr) {
        m_modelTools->setUserInfoForMessage(message, id);
    }
    message.uiStatus = KUIChatGlobalModel::kSendingStatus;
    KUIChatStoredList openList = listOf(m_conversationID);
    // The list gets a readable copy, and message itself stays as it came.
    if (!openList.isNotShowLatest()) openList.putOnTop(readable(message));
    // A conversation whose type is not set yet is sent to as a one-to-one chat.
    const ConvType type = m_conversationType == ConvType::none ? ConvType::c2c : m_conversationType;
    const PushInfo push =
        KUIChatModelTools::buildMessagePushInfo(message, m_conversationID, clientTypeOf(type));
    co_return co_await sendMessage(m_conversationID, type, id, push);
}

// Sends a failed message again: takes its old bubble out of the list, puts it back on top as
// "sending" and lets the store replace it when the result arrives.
QCoro::Task<KUIChatSeparateViewModel::SendResult> KUIChatSeparateViewModel::reSendFailMessage(
    QString conversationID, ChatMessage message) {
    if (m_messageService == nullptr) co_return std::nullopt;
    const KUIChatMessageParts held = listOf(m_conversationID).parts();
    if (held.isEmpty()) co_return std::nullopt;
    const QString msgID = message.msgID;
    // A send refused without a message left a bubble without msgID: it is known by its
    // creation id.
    const QString matchID = !msgID.isEmpty() ? msgID : message.id.value_or(QString());
    // With neither ID the old bubble could not be found, and the message would show twice.
    if (matchID.isEmpty()) co_return std::nullopt;
    // By creation id only bubbles without a msgID are matched, so a message the service has
    // already accepted is not removed.
    KUIChatMessageParts list = held.without([&](const ChatMessage& m) {
        return !msgID.isEmpty() ? m.msgID == msgID : m.msgID.isEmpty() && m.id == message.id;
    });
    message.uiStatus = KUIChatGlobalModel::kSendingStatus;
    // The failed copy carries the client's "failed"; the bubble must read "sending" until the
    // new result is in.
    message.status.reset();
    // The shortened list must be stored before the message goes on top, or the old and the new
    // bubble would both be there.
    if (KUIChatGlobalModel* s = store()) s->setMessageParts(conversationID, std::move(list));
    if (!listOf(m_conversationID).isNotShowLatest()) {
        listOf(m_conversationID).putOnTop(message);
        notify();
    }
    QPointer<KUIChatSeparateViewModel> self(this);
    const ChatValueResult<ChatMessage> result =
        co_await m_messageService->reSendMessage(msgID, false);
    if (!self) co_return result;
    if (!listOf(m_conversationID).isNotShowLatest()) {
        // matchID is the msgID if there is one, otherwise the creation id, so the store finds the
        // same bubble in both cases.
        if (KUIChatGlobalModel* s = store())
            s->updateMessage(readable(result), conversationID, matchID);
    }
    co_return result;
}
