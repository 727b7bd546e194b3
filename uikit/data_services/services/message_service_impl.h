/*
 * Declares the message service that forwards the kit's calls to the chat client. A typical path is
 * a create call, whose creation id then goes to sendMessage; this class does not remember the id
 * in between, so the caller carries it. Arguments are taken by value because the coroutines
 * outlive the calling expression when they suspend. Reading marks and receipts differ from the
 * rest in that they may repeat the call, governed by the two constants at the end.
 */
#pragma once

#include "data_services/services/message_service.h"

#include <QPointer>

// Declared only, since the constructors that fill the QPointer are defined in the .cpp, where the
// full class is included.
class CoreServicesImpl;

// One chat client call per operation (the read marking up to three); failures become notices
// through the core service. Holds no state but the core, so concurrent calls never interfere.
class MessageServiceImpl : public MessageService {
public:
    // Fetches the core service from the locator.
    MessageServiceImpl();
    // Explicit, so that a core pointer is not silently converted into a service.
    explicit MessageServiceImpl(CoreServicesImpl* core);

    void addAdvancedMsgListener(MessageListener* listener) override;
    void removeAdvancedMsgListener(MessageListener* listener) override;

    QCoro::Task<std::optional<MessageCreateResult>> createTextMessage(QString text) override;
    QCoro::Task<std::optional<MessageCreateResult>> createTextAtMessage(QList<QString> atUserList,
                                                                        QString text) override;
    QCoro::Task<std::optional<MessageCreateResult>> createImageMessage(
        std::optional<QString> imagePath) override;
    QCoro::Task<std::optional<MessageCreateResult>> createSoundMessage(int duration,
                                                                       QString soundPath) override;
    // An absent duration is sent as 1, and videoType has no effect on the result.
    QCoro::Task<std::optional<MessageCreateResult>> createVideoMessage(
        std::optional<int> duration, std::optional<QString> snapshotPath, QString videoType,
        std::optional<QString> videoFilePath) override;
    QCoro::Task<std::optional<MessageCreateResult>> createFileMessage(QString filePath,
                                                                      QString fileName) override;
    QCoro::Task<std::optional<MessageCreateResult>> createFaceMessage(QString data,
                                                                      int index) override;
    QCoro::Task<std::optional<MessageCreateResult>> createCustomMessage(QString data) override;
    QCoro::Task<std::optional<MessageCreateResult>> createForwardMessage(QString msgID) override;
    QCoro::Task<std::optional<MessageCreateResult>> createMergerMessage(QList<QString> abstractList,
                                                                        QString compatibleText,
                                                                        QList<QString> msgIDList,
                                                                        QString title) override;

    // Default arguments follow the static type of the caller's pointer, not the object. They must
    // therefore stay equal to those in MessageService, or the same call would act differently
    // through the base class and through this one.
    QCoro::Task<ChatValueResult<ChatMessage>> sendMessage(
        QString id, QString receiver, QString groupID,
        MessagePriority priority = MessagePriority::kNormal, bool onlineUserOnly = false,
        bool isExcludedFromUnreadCount = false, bool needReadReceipt = false,
        std::optional<PushInfo> offlinePushInfo = std::nullopt,
        QString cloudCustomData = {}) override;
    QCoro::Task<ChatValueResult<ChatMessage>> reSendMessage(QString msgID,
                                                            bool onlineUserOnly) override;
    QCoro::Task<ChatResult> revokeMessage(QString msgID) override;
    QCoro::Task<ChatValueResult<MessageChangeInfo>> modifyMessage(ChatMessage message) override;
    QCoro::Task<ChatResult> deleteMessages(QList<QString> msgIDs) override;
    QCoro::Task<ChatResult> clearC2CHistoryMessage(QString userID) override;
    QCoro::Task<ChatResult> clearGroupHistoryMessage(QString groupID) override;
    QCoro::Task<ChatResult> setLocalCustomInt(int value, QString msgID) override;
    QCoro::Task<ChatResult> setC2CReceiveMessageOpt(ReceiveOption option,
                                                    QList<QString> userIDs) override;
    QCoro::Task<ChatResult> setGroupReceiveMessageOpt(QString groupID,
                                                      ReceiveOption option) override;

    // A page can come back together with a failure notice, so a returned value does not prove that
    // the fetch was complete. The default for lastMsgID has to match the interface, as with
    // sendMessage.
    QCoro::Task<std::optional<MessageListResult>> getHistoryMessageListWithComplete(
        int count, HistoryFetchType type, std::optional<QString> groupID, qint64 lastMsgSeq,
        std::optional<QString> userID, std::optional<QString> lastMsgID = std::nullopt) override;
    QCoro::Task<std::optional<QList<ChatMessage>>> findMessages(QList<QString> msgIDs) override;
    QCoro::Task<std::optional<QList<ChatMessage>>> downloadMergerMessage(QString msgID) override;
    QCoro::Task<ChatResult> downloadMessage(int imageType, bool isSnapshot, QString msgID) override;
    QCoro::Task<ChatValueResult<MessageOnlineUrl>> getMessageOnlineUrl(QString msgID) override;
    QCoro::Task<ChatValueResult<MessageSearchResult>> searchLocalMessages(
        MessageSearchParam param) override;
    QCoro::Task<ChatValueResult<QList<MessageReceipt>>> getMessageReadReceipts(
        QList<QString> msgIDs) override;
    // An empty answer does not tell a failed call from a missing translation; only the failure
    // raises a notice.
    QCoro::Task<QString> translateText(QString text, QString targetLanguage) override;

    // A failure returned here has either used up its tries or met a finished sign-out, which ends
    // them early without a notice.
    QCoro::Task<ChatResult> sendMessageReadReceipts(QList<QString> msgIDs) override;
    // While reading is paused, this and the group variant return a default ChatResult without
    // calling the client, so callers should not take that result as proof that anything was
    // marked.
    QCoro::Task<ChatResult> markC2CMessageAsRead(QString userID,
                                                 std::optional<qint64> upToSeq) override;
    QCoro::Task<ChatResult> markGroupMessageAsRead(QString groupID,
                                                   std::optional<qint64> upToSeq) override;

    // Read marking: tries, and the wait after each failed try.
    static constexpr int kReadTries = 3;
    // In milliseconds. The wait also follows the last try, so three failures cost 3 x 500 = 1500
    // ms on top of the calls themselves.
    static constexpr int kReadRetryDelayMs = 500;

private:
    // Not owned; turns null when the core is deleted. Coroutines work on a copy, never on this
    // member after an await.
    QPointer<CoreServicesImpl> m_core;
};
