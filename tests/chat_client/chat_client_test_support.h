/*
 * Ties one chat client to four recording listeners, so that a test can act through the client and
 * then compare what came back. The recorders append what they are told to public fields in order
 * of arrival, and tests read or clear those fields directly. TestClient registers the message,
 * conversation and group recorders in its constructor and passes the SDK recorder in start(),
 * which comes before login(). start() and login() block through await(); pushed events arrive on
 * their own and have to be waited for.
 */
#pragma once

#include "chat_client.h"
#include "test_await.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

// Remembers every callback it gets, in order, as a short text ("onConnecting", "onKickedOffline"),
// so that tests can compare sequences.
class RecordingSdkListener : public ChatSdkListener {
public:
    QStringList events;
    QList<UserInfo> selfInfos;
    QList<QList<UserStatus>> statuses;
    // Runs inside onKickedOffline(), after the event is recorded, so a test can react from within
    // the callback. Left empty, it is skipped.
    std::function<void()> onKicked;

    int count(const QString& name) const { return int(events.count(name)); }

    void onConnecting() override { events << QStringLiteral("onConnecting"); }
    void onConnectSuccess() override { events << QStringLiteral("onConnectSuccess"); }
    void onConnectFailed(int code, const QString&) override {
        events << QStringLiteral("onConnectFailed");
        // One code per "onConnectFailed" in events, so the nth code belongs to the nth failure.
        // The description is dropped.
        failCodes << code;
    }
    void onKickedOffline() override {
        events << QStringLiteral("onKickedOffline");
        if (onKicked) onKicked();
    }
    void onUserSigExpired() override { events << QStringLiteral("onUserSigExpired"); }
    void onSelfInfoUpdated(const UserInfo& info) override {
        events << QStringLiteral("onSelfInfoUpdated");
        selfInfos << info;
    }
    void onUserStatusChanged(const QList<UserStatus>& list) override {
        events << QStringLiteral("onUserStatusChanged");
        // Appends the list as one element, which keeps the batches apart: callbacks with 3 and 1
        // entries give two lists, not four entries.
        statuses << list;
    }
    QList<int> failCodes;
};

class RecordingMessageListener : public MessageListener {
public:
    QList<ChatMessage> newMessages;
    QStringList recalled;
    QList<ChatMessage> modified;
    QList<MessageReceipt> c2cReceipts;
    QList<MessageReceipt> groupReceipts;
    QList<MediaDownloadProgress> progress;
    // Called when the message is already in newMessages, so the hook sees a list that includes it.
    std::function<void(const ChatMessage&)> whenNew;

    void onNewMessage(const ChatMessage& message) override {
        newMessages << message;
        if (whenNew) whenNew(message);
    }
    void onMessageRecalled(const QString& msgID) override { recalled << msgID; }
    void onMessageModified(const ChatMessage& message) override { modified << message; }
    void onC2CReadReceipts(const QList<MessageReceipt>& receipts) override {
        // Appending a list to a list of the same type adds its elements, so receipts from several
        // callbacks form one flat list and the batch borders are lost.
        c2cReceipts << receipts;
    }
    void onGroupReadReceipts(const QList<MessageReceipt>& receipts) override {
        groupReceipts << receipts;
    }
    void onDownloadProgress(const MediaDownloadProgress& p) override { progress << p; }

    // The first received message whose text is `text`, or null.
    const ChatMessage* withText(const QString& text) const {
        // Messages without a text element are passed over. The result points into newMessages, so
        // it holds until that list next changes; copy the message before waiting for more.
        for (const ChatMessage& m : newMessages) {
            if (m.textElem && m.textElem->text == text) return &m;
        }
        return nullptr;
    }
};

class RecordingConversationListener : public ConversationListener {
public:
    int syncFinished = 0;
    QList<ChatConversation> changed;
    QList<ChatConversation> added;
    QList<qint64> totals;

    void onSyncFinished() override { ++syncFinished; }
    void onNewConversations(const QList<ChatConversation>& c) override { added << c; }
    void onConversationsChanged(const QList<ChatConversation>& c) override { changed << c; }
    void onTotalUnreadChanged(qint64 total) override { totals << total; }
};

class RecordingGroupListener : public GroupListener {
public:
    // An entry is the callback name, a colon and the group ID, so a test can wait for the event of
    // one particular group. Members and changes are dropped.
    QStringList events;
    void onMemberInvited(const QString& groupID, const GroupMemberInfo&,
                         const QList<GroupMemberInfo>&) override {
        events << QStringLiteral("onMemberInvited:") + groupID;
    }
    void onGroupInfoChanged(const QString& groupID, const QList<GroupChangeInfo>&) override {
        events << QStringLiteral("onGroupInfoChanged:") + groupID;
    }
};

// One client with its own data folder and listeners, started against a service.
struct TestClient {
    // Registers the addresses of its own members, so the object has to stay where it was built.
    // signedInClient() hands it out behind a unique_ptr, which keeps those addresses fixed.
    explicit TestClient(const QUrl& url, const QString& caFile, int requestTimeoutMs = 5000) {
        ChatClientConfig config;
        config.serviceUrl = url;
        config.caFile = caFile;
        config.requestTimeoutMs = requestTimeoutMs;
        client->setConfig(config);
        client->messageManager().addListener(&messages);
        client->conversationManager().addListener(&conversations);
        client->addGroupListener(&groups);
    }

    ~TestClient() {
        client.reset();  // before the listeners it points at
    }

    // Starts the client; it connects at its first sign-in.
    bool start(int sdkAppID) {
        const ChatResult r = await(client->initialize(sdkAppID, &sdk, dataDir.path()));
        return r.ok();
    }

    ChatResult login(const QString& userID, const QString& sig) {
        return await(client->login(userID, sig));
    }

    QTemporaryDir dataDir;
    RecordingSdkListener sdk;
    RecordingMessageListener messages;
    RecordingConversationListener conversations;
    RecordingGroupListener groups;
    // Declared last, so it is built after the folder and the recorders whose addresses the
    // constructor passes on.
    std::unique_ptr<ChatClient> client = std::make_unique<ChatClient>();
};
