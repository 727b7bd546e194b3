#pragma once

#include "chat_client_config.h"
#include "chat_sdk_listener.h"
#include "conversation_manager.h"
#include "friendship_manager.h"
#include "group_listener.h"
#include "group_manager.h"
#include "listener_list.h"
#include "message_manager.h"
#include "offline_push_manager.h"
#include "protocol/json_fwd.h"
#include "records/chat_records.h"

#include <QCoroTask>
#include <QFile>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class ChatEngine;

// One client of the chat service: its own connection, data folder, log file, managers and
// listeners. Several may live in one process (tests use a second one as the peer). Every
// operation completes, and every listener is called, on the thread that owns the client.
class ChatClient : public QObject {
    Q_OBJECT

public:
    // The reserved member ID meaning "everybody" in @ lists.
    static inline const QString& kAtAllUserID = kAtAllUserIDValue;

    explicit ChatClient(QObject* parent = nullptr);
    ~ChatClient() override;

    // Before initialize(); defaults come from ChatClientConfig::fromEnvironment().
    void setConfig(const ChatClientConfig& config);
    ChatClientConfig config() const;

    // Starts the client without connecting: nobody signed in has nothing to say to the service,
    // which would end an idle connection that has not signed in.
    QCoro::Task<ChatResult> initialize(int sdkAppID, ChatSdkListener* listener,
                                       std::optional<QString> dataFolder = std::nullopt,
                                       std::optional<QString> logFilePath = std::nullopt);
    // Connects (onConnecting, then onConnectSuccess or onConnectFailed) and signs in; the
    // connection lives as long as the session, reconnecting by itself with back-off.
    QCoro::Task<ChatResult> login(QString userID, QString userSig);
    // Ends the session and closes the connection.
    QCoro::Task<ChatResult> logout();
    QCoro::Task<ChatValueResult<QString>> getLoginUser();
    QCoro::Task<ChatValueResult<qint64>> getServerTime();
    QCoro::Task<ChatValueResult<QList<UserInfo>>> getUsersInfo(QList<QString> userIDs);
    QCoro::Task<ChatResult> setSelfInfo(UserInfo info);
    QCoro::Task<ChatValueResult<QList<UserStatus>>> getUserStatus(QList<QString> userIDs);

    void addGroupListener(GroupListener* listener) { m_groupListeners.add(listener); }
    void removeGroupListener(GroupListener* listener) { m_groupListeners.remove(listener); }
    QCoro::Task<ChatResult> joinGroup(QString groupID, QString message);
    QCoro::Task<ChatResult> quitGroup(QString groupID);
    QCoro::Task<ChatResult> dismissGroup(QString groupID);

    // One time-stamped line in the log file given to initialize(); never fails.
    void trace(const QString& line);

    MessageManager& messageManager() { return *m_messageManager; }
    ConversationManager& conversationManager() { return *m_conversationManager; }
    FriendshipManager& friendshipManager() { return *m_friendshipManager; }
    GroupManager& groupManager() { return *m_groupManager; }
    OfflinePushManager& offlinePushManager() { return *m_offlinePushManager; }

    static constexpr int kMaxUserStatusIDs = 500;

private:
    void onConnecting();
    void onConnected();
    void onConnectFailed(int code, const QString& desc);
    void onPush(const QString& event, const ordered_json& data);
    void handleSdkEvent(const QString& event, const ordered_json& data);
    void handleGroupEvent(const QString& event, const ordered_json& data);
    void endSessionWith(void (ChatSdkListener::*notify)());
    QCoro::Task<ChatResult> signIn(QString userID, QString userSig);
    QCoro::Task<void> resumeSession();
    QCoro::Task<void> refreshSelfProfile(quint64 session);
    ordered_json loginArgs(const QString& userID, const QString& userSig) const;

    ChatEngine* m_engine;
    std::unique_ptr<MessageManager> m_messageManager;
    std::unique_ptr<ConversationManager> m_conversationManager;
    std::unique_ptr<FriendshipManager> m_friendshipManager;
    std::unique_ptr<GroupManager> m_groupManager;
    std::unique_ptr<OfflinePushManager> m_offlinePushManager;
    ChatSdkListener* m_sdkListener = nullptr;
    ListenerList<GroupListener> m_groupListeners;
    QFile m_logFile;
};
