#pragma once

#include "records/chat_records.h"

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

class MessageListener;

// The kit's one door to the chat client's message operations (locator key; implemented by
// MessageServiceImpl). Every refused call sends one API_ERROR notice, delivered 500 ms later.
// Value operations yield the value on success and nullopt otherwise; result operations yield the
// client's result unchanged.
class MessageService {
public:
    virtual ~MessageService() = default;

    virtual void addAdvancedMsgListener(MessageListener* listener) = 0;
    virtual void removeAdvancedMsgListener(MessageListener* listener) = 0;

    // Creating messages (value operations; pass the creation id on to sendMessage).
    virtual QCoro::Task<std::optional<MessageCreateResult>> createTextMessage(QString text) = 0;
    virtual QCoro::Task<std::optional<MessageCreateResult>> createTextAtMessage(
        QList<QString> atUserList, QString text) = 0;
    virtual QCoro::Task<std::optional<MessageCreateResult>> createImageMessage(
        std::optional<QString> imagePath) = 0;
    virtual QCoro::Task<std::optional<MessageCreateResult>> createSoundMessage(
        int duration, QString soundPath) = 0;
    // `videoType` is accepted for callers' sake; the client derives the type itself.
    virtual QCoro::Task<std::optional<MessageCreateResult>> createVideoMessage(
        std::optional<int> duration, std::optional<QString> snapshotPath, QString videoType,
        std::optional<QString> videoFilePath) = 0;
    virtual QCoro::Task<std::optional<MessageCreateResult>> createFileMessage(QString filePath,
                                                                              QString fileName) = 0;
    virtual QCoro::Task<std::optional<MessageCreateResult>> createFaceMessage(QString data,
                                                                              int index) = 0;
    virtual QCoro::Task<std::optional<MessageCreateResult>> createCustomMessage(QString data) = 0;
    virtual QCoro::Task<std::optional<MessageCreateResult>> createForwardMessage(QString msgID) = 0;
    virtual QCoro::Task<std::optional<MessageCreateResult>> createMergerMessage(
        QList<QString> abstractList, QString compatibleText, QList<QString> msgIDList,
        QString title) = 0;

    // Sending and changing messages (result operations). sendMessage and reSendMessage also put
    // the converter's Chinese text into their notice.
    virtual QCoro::Task<ChatValueResult<ChatMessage>> sendMessage(
        QString id, QString receiver, QString groupID,
        MessagePriority priority = MessagePriority::kNormal, bool onlineUserOnly = false,
        bool isExcludedFromUnreadCount = false, bool needReadReceipt = false,
        std::optional<PushInfo> offlinePushInfo = std::nullopt, QString cloudCustomData = {}) = 0;
    virtual QCoro::Task<ChatValueResult<ChatMessage>> reSendMessage(QString msgID,
                                                                    bool onlineUserOnly) = 0;
    virtual QCoro::Task<ChatResult> revokeMessage(QString msgID) = 0;
    virtual QCoro::Task<ChatValueResult<MessageChangeInfo>> modifyMessage(ChatMessage message) = 0;
    virtual QCoro::Task<ChatResult> deleteMessages(QList<QString> msgIDs) = 0;
    virtual QCoro::Task<ChatResult> clearC2CHistoryMessage(QString userID) = 0;
    virtual QCoro::Task<ChatResult> clearGroupHistoryMessage(QString groupID) = 0;
    virtual QCoro::Task<ChatResult> setLocalCustomInt(int value, QString msgID) = 0;
    virtual QCoro::Task<ChatResult> setC2CReceiveMessageOpt(ReceiveOption option,
                                                            QList<QString> userIDs) = 0;
    virtual QCoro::Task<ChatResult> setGroupReceiveMessageOpt(QString groupID,
                                                              ReceiveOption option) = 0;

    // Reading. The history page is handed back also when the code is not 0 (a partial page).
    virtual QCoro::Task<std::optional<MessageListResult>> getHistoryMessageListWithComplete(
        int count, HistoryFetchType type, std::optional<QString> groupID, qint64 lastMsgSeq,
        std::optional<QString> userID, std::optional<QString> lastMsgID = std::nullopt) = 0;
    virtual QCoro::Task<std::optional<QList<ChatMessage>>> findMessages(QList<QString> msgIDs) = 0;
    virtual QCoro::Task<std::optional<QList<ChatMessage>>> downloadMergerMessage(QString msgID) = 0;
    virtual QCoro::Task<ChatResult> downloadMessage(int imageType, bool isSnapshot,
                                                    QString msgID) = 0;
    virtual QCoro::Task<ChatValueResult<MessageOnlineUrl>> getMessageOnlineUrl(QString msgID) = 0;
    virtual QCoro::Task<ChatValueResult<MessageSearchResult>> searchLocalMessages(
        MessageSearchParam param) = 0;
    virtual QCoro::Task<ChatValueResult<QList<MessageReceipt>>> getMessageReadReceipts(
        QList<QString> msgIDs) = 0;
    // The translation of `text`, or the empty text when none came back.
    virtual QCoro::Task<QString> translateText(QString text, QString targetLanguage) = 0;

    // Read marking and receipts: up to 3 tries 500 ms apart; one notice after the last failure.
    virtual QCoro::Task<ChatResult> sendMessageReadReceipts(QList<QString> msgIDs) = 0;
    // `upToSeq`: the newest message the chat showed (absent: all of it); later ones stay unread.
    virtual QCoro::Task<ChatResult> markC2CMessageAsRead(QString userID,
                                                         std::optional<qint64> upToSeq) = 0;
    virtual QCoro::Task<ChatResult> markGroupMessageAsRead(QString groupID,
                                                           std::optional<qint64> upToSeq) = 0;
};
