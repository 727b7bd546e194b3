/*
 * Declares the coroutine interface through which callers build, send, change and read chat
 * messages over one shared engine. Creating and sending are separate steps: the create methods
 * yield a MessageCreateResult, and sendMessage is then given an id instead of a message. An
 * awaiting caller gets a ChatResult, or a ChatValueResult when there is data to return. Events
 * enter by a private method that ChatClient reaches as a friend.
 */
#pragma once

#include "listener_list.h"
#include "message_listener.h"
#include "protocol/json_fwd.h"
#include "records/chat_enums.h"
#include "records/chat_message.h"
#include "records/chat_result.h"
#include "records/message_records.h"
#include "records/ordered_map.h"
#include "records/push_info.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// A forward declaration is enough here because the class only takes and holds references; code
// that calls into the engine must include its header.
class ChatEngine;

// Messages of the signed-in user: creating (locally), sending with media upload, reading history,
// finding, downloading media, local search, receipts, and the message events.
class MessageManager {
public:
    explicit MessageManager(ChatEngine& engine);
    // A copy would refer to the same engine while holding its own listener list, so copying is
    // barred.
    MessageManager(const MessageManager&) = delete;
    MessageManager& operator=(const MessageManager&) = delete;

    void addListener(MessageListener* listener) { m_listeners.add(listener); }
    void removeListener(MessageListener* listener) { m_listeners.remove(listener); }

    // ---- creating (nothing is sent) ----
    QCoro::Task<ChatValueResult<MessageCreateResult>> createTextMessage(QString text);
    // Public coroutines take their arguments by value, which keeps them in the coroutine frame; a
    // reference to a caller's temporary could dangle after the first suspension.
    QCoro::Task<ChatValueResult<MessageCreateResult>> createTextAtMessage(QList<QString> atUserList,
                                                                          QString text);
    QCoro::Task<ChatValueResult<MessageCreateResult>> createImageMessage(QString imagePath);
    QCoro::Task<ChatValueResult<MessageCreateResult>> createSoundMessage(int duration,
                                                                         QString soundPath);
    // The snapshot comes before the video; both are QString, so swapped arguments would still
    // compile.
    QCoro::Task<ChatValueResult<MessageCreateResult>> createVideoMessage(int duration,
                                                                         QString snapshotPath,
                                                                         QString videoPath);
    QCoro::Task<ChatValueResult<MessageCreateResult>> createFileMessage(QString filePath,
                                                                        QString fileName);
    QCoro::Task<ChatValueResult<MessageCreateResult>> createFaceMessage(QString data, int index);
    QCoro::Task<ChatValueResult<MessageCreateResult>> createCustomMessage(QString data,
                                                                          QString desc = {},
                                                                          QString extension = {});
    QCoro::Task<ChatValueResult<MessageCreateResult>> createForwardMessage(QString msgID);
    QCoro::Task<ChatValueResult<MessageCreateResult>> createMergerMessage(
        QList<QString> abstractList, QString compatibleText, QList<QString> msgIDList,
        QString title);

    // ---- sending and changing ----
    QCoro::Task<ChatValueResult<ChatMessage>> sendMessage(
        QString id, QString receiver, QString groupID, MessagePriority priority,
        bool onlineUserOnly, bool isExcludedFromUnreadCount, bool needReadReceipt,
        std::optional<PushInfo> offlinePushInfo, QString cloudCustomData,
        bool isExcludedFromLastMessage = false);
    // The caller passes no receiver, priority or push info again, only the id and this one flag.
    QCoro::Task<ChatValueResult<ChatMessage>> resendMessage(QString msgID, bool onlineUserOnly);
    QCoro::Task<ChatResult> recallMessage(QString msgID);
    QCoro::Task<ChatValueResult<MessageChangeInfo>> modifyMessage(ChatMessage message);
    // One result covers the whole list, so there is no separate code for each id.
    QCoro::Task<ChatResult> deleteMessages(QList<QString> msgIDs);
    QCoro::Task<ChatResult> clearPeerHistory(QString userID);
    QCoro::Task<ChatResult> clearGroupHistory(QString groupID);
    QCoro::Task<ChatResult> setLocalCustomInt(QString msgID, int value);
    QCoro::Task<ChatResult> setLocalCustomData(QString msgID, QString data);
    // The argument order differs from setGroupReceiveOption: here the option comes first and
    // applies to a list of users, there the single group comes first.
    QCoro::Task<ChatResult> setPeerReceiveOption(ReceiveOption option, QList<QString> userIDs);
    QCoro::Task<ChatResult> setGroupReceiveOption(QString groupID, ReceiveOption option);

    // ---- reading, finding, downloading, searching ----
    QCoro::Task<ChatValueResult<MessageListResult>> getHistoryMessageList(
        int count, HistoryFetchType type, std::optional<QString> groupID, qint64 lastMsgSeq,
        std::optional<QString> userID, std::optional<QString> lastMsgID);
    QCoro::Task<ChatValueResult<QList<ChatMessage>>> getGroupHistoryMessages(QString groupID,
                                                                             int count = 10);
    QCoro::Task<ChatValueResult<QList<ChatMessage>>> getPeerHistoryMessages(QString userID,
                                                                            int count = 10);
    QCoro::Task<ChatValueResult<QList<ChatMessage>>> findMessages(QList<QString> msgIDs);
    QCoro::Task<ChatValueResult<QList<ChatMessage>>> downloadMergedMessages(QString msgID);
    QCoro::Task<ChatValueResult<MessageOnlineUrl>> getMessageOnlineUrl(QString msgID);
    // Success carries no path; downloadFolder() gives the place to look.
    QCoro::Task<ChatResult> downloadMessage(int imageType, bool isSnapshot, QString msgID);
    // The folder downloads land in (one sub-folder per message); "" when signed out.
    QString downloadFolder() const;
    QCoro::Task<ChatValueResult<MessageSearchResult>> searchLocalMessages(MessageSearchParam param);
    QCoro::Task<ChatValueResult<QList<MessageReceipt>>> getReadReceipts(QList<QString> msgIDs);
    QCoro::Task<ChatResult> sendReadReceipts(QList<QString> msgIDs);
    QCoro::Task<ChatValueResult<OrderedMap<QString, QString>>> translateText(QString targetLanguage,
                                                                             QList<QString> texts);

    // Applied to the text of text messages when they are indexed and matched by local search
    // (the kit installs its decryption here); null restores plain matching.
    void setSearchTextTransform(std::function<QString(const QString&)> transform);

private:
    // Needed for handleEvent, but friendship opens the other private members to ChatClient too.
    friend class ChatClient;

    void handleEvent(const QString& event, const ordered_json& data);

    ChatValueResult<MessageCreateResult> finishCreate(ChatMessage message);
    ChatValueResult<MessageCreateResult> finishCreate(ChatMessage message, ordered_json extras);
    QCoro::Task<ChatValueResult<ChatMessage>> deliver(ChatMessage message, ordered_json sendArgs,
                                                      QString provisionalID);
    // An ordinary function, so its reference parameters need to last only for the call. A
    // ChatValueResult can hold data beside an error code, so callers should test the code, not the
    // presence of data.
    ChatValueResult<ChatMessage> keepFailed(ChatMessage message, const ordered_json& sendArgs,
                                            const QString& provisionalID, int code,
                                            const QString& desc);
    // The message is passed by pointer, so it must stay alive and in place until the task has
    // finished, across every suspension.
    QCoro::Task<ChatResult> uploadMedia(ChatMessage* message);
    // Only the pointer in kind is copied into the coroutine frame, not its characters; a string
    // literal meets that lifetime.
    QCoro::Task<ChatValueResult<ordered_json>> upload(const char* kind, QString path);
    // An empty optional carries no code or reason, so a caller that needs an error has to supply
    // its own.
    QCoro::Task<std::optional<ChatMessage>> lookUpMessage(QString msgID);
    QList<QString> resolved(const QList<QString>& msgIDs) const;

    // Held by reference, so the engine must outlive this object and any of its coroutines still
    // suspended.
    ChatEngine& m_engine;
    ListenerList<MessageListener> m_listeners;
};
