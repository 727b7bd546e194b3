#pragma once

#include "chat_client_config.h"
#include "deferred.h"
#include "protocol/records_json.h"
#include "records/chat_result.h"
#include "records/conversation_records.h"
#include "records/user_records.h"
#include "service_reply.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QSslConfiguration>
#include <QString>

#include <memory>
#include <optional>

class ChatConnection;
class DeviceStore;
class MediaDownloader;
class QTemporaryDir;

// The state one ChatClient shares with its managers: configuration, the connection, the signed-in
// session, the device store, the service clock and downloads. Internal to the library.
class ChatEngine : public QObject {
    Q_OBJECT

public:
    explicit ChatEngine(QObject* parent = nullptr);
    ~ChatEngine() override;

    void setConfig(const ChatClientConfig& config) { m_config = config; }
    const ChatClientConfig& config() const { return m_config; }
    QSslConfiguration tlsConfiguration() const;

    // Prepares the data folder. The connection is made for a sign-in, not here: the service ends
    // a connection that has not signed in within its bound, so one made at start would only be
    // dropped and made again for as long as nobody signs in. A signed-in user's connection is
    // started again.
    ChatResult initialize(int sdkAppID, const std::optional<QString>& dataFolder);
    bool isInitialized() const { return m_sdkAppID != 0; }
    int sdkAppID() const { return m_sdkAppID; }

    ChatConnection& connection() { return *m_connection; }
    // The connection is wanted while a session is open or a sign-in is under way. A sign-in
    // holds it from its start to its end; openConnection() starts it unless it is up or being
    // made; releaseConnection() closes it, a turn of the event loop later, once nothing holds it.
    void holdConnection() { ++m_connectionHolds; }
    void unholdConnection();
    void openConnection();
    void releaseConnection();
    DeviceStore& store() { return *m_store; }
    const DeviceStore& store() const { return *m_store; }
    MediaDownloader& downloader() { return *m_downloader; }

    // ---- session ----
    bool isSignedIn() const { return !m_userID.isEmpty(); }
    const QString& userID() const { return m_userID; }
    const QString& userSig() const { return m_userSig; }
    // Changes with every sign-in and sign-out: work begun in one session never lands in another.
    quint64 sessionGeneration() const { return m_generation; }
    bool isSession(quint64 generation) const { return isSignedIn() && generation == m_generation; }
    void beginSession(const QString& userID, const QString& userSig);
    // Releases the connection too: kept only while something holds it.
    void endSession();
    const std::optional<UserInfo>& selfProfile() const { return m_selfProfile; }
    void setSelfProfile(const UserInfo& info);

    // While a reconnected client signs in again, requests wait for it instead of being refused.
    void setResuming(bool resuming);
    bool isResuming() const { return m_resuming; }

    // A request on behalf of the signed-in user; the library's own failures when it cannot be
    // made.
    QCoro::Task<ServiceReply> call(QString op, ordered_json args, int timeoutMs = 0);

    template <class T>
    QCoro::Task<ChatValueResult<T>> callFor(QString op, ordered_json args,
                                            bool absentAllowed = false) {
        const ServiceReply reply = co_await call(std::move(op), std::move(args));
        co_return toValueResult<T>(reply, absentAllowed);
    }

    QCoro::Task<ChatResult> callForResult(QString op, ordered_json args) {
        const ServiceReply reply = co_await call(std::move(op), std::move(args));
        co_return toResult(reply);
    }

    // ---- service clock ----
    void setServerClockMs(qint64 serverMs);
    qint64 serverTimeSecs() const;

    // ---- records read off the wire: device-only fields stripped, then filled from the store ----
    void ingest(ChatMessage& message, bool cache = true);
    void ingest(QList<ChatMessage>& messages, bool cache = true);
    void ingest(ChatConversation& conversation);
    void ingest(QList<ChatConversation>& conversations);

    // The signed-in user's folder (inside the data folder, or a private temporary one).
    QString userFolder() const;
    QString mediaFolder() const;

private:
    QCoro::Task<bool> waitForResume();

    ChatClientConfig m_config = ChatClientConfig::fromEnvironment();
    ChatConnection* m_connection;
    MediaDownloader* m_downloader;
    std::unique_ptr<DeviceStore> m_store;
    std::unique_ptr<QTemporaryDir> m_scratch;
    int m_sdkAppID = 0;
    std::optional<QString> m_dataFolder;
    QString m_userID;
    QString m_userSig;
    quint64 m_generation = 0;
    std::optional<UserInfo> m_selfProfile;
    bool m_resuming = false;
    int m_connectionHolds = 0;
    QList<Deferred<bool>> m_resumeWaiters;
    bool m_hasServerClock = false;
    qint64 m_clockOffsetMs = 0;
};
