#pragma once

#include "chat/chat_readers.h"
#include "chat/op_call.h"
#include "protocol/chat_protocol.h"
#include "records/chat_records.h"

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QSslSocket;
class QTimer;
class QWebSocketServer;

namespace lumora::server {

class ServerClock;
class TlsListener;

class ChatContext;
class ChatSession;
class ChatStore;
class ClientOps;
class ConversationOps;
class FriendshipOps;
class GroupOps;
class MediaOps;
class MediaStore;
class MessageOps;
struct PreparedUpload;
class ServerDatabase;
struct ServerConfig;

// The chat service: one TLS WebSocket per client, JSON frames in and out (request, reply, push),
// everything kept in the server database. Also the administration entry points used by the
// REST endpoints, the demo seed and the tests; they go through the same code as the wire
// operations, so they raise the same events.
class ChatService : public QObject {
    Q_OBJECT

public:
    // clock: the server's clock, for the connection time-outs.
    ChatService(ServerDatabase& db, const ServerConfig& config, MediaStore& media,
                const ServerClock& clock, QObject* parent = nullptr);
    ~ChatService() override;

    bool listen(const QHostAddress& address, quint16 port, const QSslConfiguration& tls,
                QString* error = nullptr);  // port 0: ephemeral
    quint16 port() const;

    // Looks every connection over on the server clock: pings one that has been silent, ends
    // one that did not answer its ping in time. Run by the server's sweep timer.
    void sweep();
    // Frames run since the last call; the server releases memory once traffic has calmed.
    qint64 takeFramesRun() { return std::exchange(m_framesRun, 0); }
    int connectionCount() const;
    // Connections not read for now because their client leaves their output unread, and the
    // largest output any connection has queued.
    int pausedConnectionCount() const;
    qint64 largestQueuedOutput() const;
    // Whether heavy reads run on reader threads (a database file; never for :memory:).
    bool readsElsewhere() const { return m_readers != nullptr; }
    // Tests: while held, reads handed to the reader threads wait (in order) for a release.
    void holdReads(bool held);

    // ---- administration: REST endpoints, demo seeding, test API ----
    void ensureUser(const QString& userID, const QString& nickName, const QString& faceUrl = {});
    bool userExists(const QString& userID) const;
    void setUserProfile(const UserInfo& partial);  // fields that are set
    void makeFriends(const QString& a, const QString& b);
    ChatValueResult<QString> createGroupAs(const QString& ownerID, const QString& groupType,
                                           const QString& groupName,
                                           const QList<NewGroupMember>& members,
                                           const QString& faceUrl = {},
                                           const QString& groupID = {});
    ChatResult addMembersAs(const QString& inviterID, const QString& groupID,
                            const QStringList& userIDs);
    // The owner's dismissal, as client.dismissGroup does it.
    ChatResult dismissGroupAs(const QString& ownerID, const QString& groupID);
    // Seeding history; the same path as a real send.
    ChatValueResult<ChatMessage> sendTextAs(const QString& senderID, const QString& receiverUserID,
                                            const QString& groupID, const QString& text);
    // Seeding much history at once: `count` texts through the same path in one transaction,
    // message i by senders[i % senders.size()] with the text textOf(i). Without a group the
    // conversation is the one-to-one chat of exactly two senders. Events go out once all is
    // stored. Stops at the first refused message and returns its result.
    ChatResult seedMessages(const QString& groupID, const QStringList& senders, int count,
                            const std::function<QString(int)>& textOf);
    // `count` texts by one sender through the same path in one transaction, to the receiver or
    // (without one) into the group; events go out once all is stored.
    ChatResult sendTextsAs(const QString& senderID, const QString& receiverUserID,
                           const QString& groupID, int count,
                           const std::function<QString(int)>& textOf);
    // A dismissed group is gone for these two, as for every chat operation (10015): it has no
    // members and no record.
    std::optional<int> memberRole(const QString& groupID, const QString& userID) const;
    std::optional<GroupInfo> groupInfo(const QString& groupID) const;
    // Whether the ID was ever given to a group, a dismissed one included (IDs are not reused).
    bool groupIDTaken(const QString& groupID) const;
    // The next call of `op` (e.g. "message.sendMessage"), by any user, answers this unexecuted.
    void failNext(const QString& op, int code, const QString& desc);
    void setAllowMultipleSessions(bool allow);  // default false: a new sign-in kicks the older one
    void setMemberPageSize(int size);           // default 100
    // Where a group's member limit is kept (the application server's record of it); groups it
    // does not know hold the configured cap.
    void setMemberLimitLookup(std::function<std::optional<int>(const QString& groupID)> lookup);
    void advanceClock(qint64 seconds);  // service clock offset (mute, recall limit, expiry)
    qint64 now() const;                 // service time, seconds
    int onlineSessionCount(const QString& userID) const;
    void dropAllConnections();  // tests: simulate a lost connection

private:
    struct Failure {
        int code = 0;
        QString desc;
    };

    struct Incoming {
        QPointer<ChatSession> session;
        QString text;
        // A picture upload prepared on a worker thread: only its storing is left.
        qint64 id = 0;
        std::shared_ptr<PreparedUpload> prepared;
    };

    // `count` sends in one transaction, events once all is stored; stops at the first refused.
    ChatResult sendInOneBatch(int count,
                              const std::function<ChatValueResult<ChatMessage>(int)>& sendOne);
    void acceptConnections();
    // Frames wait in their session and run once the event loop comes round: what arrived
    // meanwhile shares one transaction, and the replies and events go out once it is committed
    // (a reply never acknowledges what is not stored yet). Each round takes a bounded number of
    // frames from every session in turn, so that one client's flood delays the others by no
    // more than a round; a session whose client leaves its output unread sits rounds out.
    void handleFrames(ChatSession* session);
    void queueRound();
    void runInbox();
    void runBatch(const QList<Incoming>& batch);
    // Paused sessions: read again once their client has caught up, ended once over the bound
    // for too long.
    void watchFlow();
    void runFrame(ChatSession* session, const QString& text);
    // Picture uploads are decoded and scaled on a worker thread, never on the one serving
    // everyone; the connection's later frames wait for it.
    void startPreparation(ChatSession* session, qint64 id, const ordered_json& args);
    void runPrepared(ChatSession* session, qint64 id, const PreparedUpload& upload);
    // Heavy reads go to the reader threads once the batch that took them is committed (so they
    // see what the connection sent before them); the connection's later frames wait for the
    // reply, as behind a picture upload.
    void startReads();
    void handleClosed(ChatSession* session);
    OpReply dispatch(ChatSession* session, const QString& op, const ordered_json& args);

    ServerDatabase& m_db;
    const ServerConfig& m_config;
    ChatProtocol::FrameLimits m_frameLimits;
    std::unique_ptr<ChatStore> m_store;
    std::unique_ptr<ChatContext> m_context;
    std::unique_ptr<ClientOps> m_clientOps;
    std::unique_ptr<MessageOps> m_messageOps;
    std::unique_ptr<ConversationOps> m_conversationOps;
    std::unique_ptr<FriendshipOps> m_friendshipOps;
    std::unique_ptr<GroupOps> m_groupOps;
    std::unique_ptr<MediaOps> m_mediaOps;
    OpTable m_ops;
    QHash<QString, QList<Failure>> m_failures;
    const ServerClock& m_clock;
    QList<QPointer<ChatSession>> m_ready;
    QSet<ChatSession*> m_readySet;
    bool m_inboxQueued = false;
    QList<QPointer<ChatSession>> m_paused;
    QTimer* m_flowTimer = nullptr;
    qint64 m_framesRun = 0;
    // TLS sockets handed to the WebSocket server, by peer, until their upgrade is done.
    QHash<QPair<QHostAddress, quint16>, QPointer<QSslSocket>> m_transports;
    QList<Incoming> m_prepared;
    struct PendingRead {
        QPointer<ChatSession> session;
        ReadRequest request;
    };
    QList<PendingRead> m_reads;
    // TLS and the caps on connections getting going are ours; the WebSocket upgrade is Qt's.
    TlsListener* m_listener = nullptr;
    QWebSocketServer* m_server = nullptr;
    quint64 m_nextSerial = 1;
    std::unique_ptr<ChatReaders> m_readers;
};

}  // namespace lumora::server
