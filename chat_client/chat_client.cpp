/*
 * Joins the chat engine, the managers and the application's listeners into one client. Requests go
 * out through the engine as coroutines, while pushed events enter at onPush(), which routes them
 * by name prefix to a manager or a listener. initialize() has to succeed before login(), which
 * opens the session that most other calls work in. Code that stores a profile after waiting first
 * checks the session generation, so a late reply cannot write into a newer session. When the
 * connection returns during a session, the client signs in again with the kept signature.
 */
#include "chat_client.h"

#include "chat_connection.h"
#include "chat_engine.h"
#include "event_data.h"
#include "media_downloader.h"
#include "protocol/chat_protocol.h"
#include "request_args.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcChatClient, "lumora.chat.client")

namespace Op = ChatProtocol::Op;
namespace Event = ChatProtocol::Event;

// Members are initialised in the order of their declaration, so m_engine has to be declared ahead
// of the managers, which are built from *m_engine.
ChatClient::ChatClient(QObject* parent)
    : QObject(parent),
      m_engine(new ChatEngine(this)),
      m_messageManager(std::make_unique<MessageManager>(*m_engine)),
      m_conversationManager(std::make_unique<ConversationManager>(*m_engine)),
      m_friendshipManager(std::make_unique<FriendshipManager>(*m_engine)),
      m_groupManager(std::make_unique<GroupManager>(*m_engine)),
      m_offlinePushManager(std::make_unique<OfflinePushManager>(*m_engine)) {
    ChatConnection& connection = m_engine->connection();
    connect(&connection, &ChatConnection::connecting, this, &ChatClient::onConnecting);
    connect(&connection, &ChatConnection::connected, this, &ChatClient::onConnected);
    connect(&connection, &ChatConnection::connectFailed, this, &ChatClient::onConnectFailed);
    // The handler captures this and is not a Qt connection, so disconnect() does not remove it;
    // the destructor clears it separately.
    connection.setPushHandler(
        [this](const QString& event, const ordered_json& data) { onPush(event, data); });
}

ChatClient::~ChatClient() {
    // Nothing may call back into the managers or listeners while they are being destroyed.
    m_engine->downloader().setProgressCallback({});
    // The handler and the signal connections go before stop() and endSession(), so nothing those
    // two set off can reach onPush() or the SDK listener.
    m_engine->connection().setPushHandler({});
    m_engine->connection().disconnect(this);
    m_engine->connection().stop();
    m_engine->endSession();
}

void ChatClient::setConfig(const ChatClientConfig& config) {
    m_engine->setConfig(config);
}

ChatClientConfig ChatClient::config() const {
    return m_engine->config();
}

// An app ID of 0 is refused before anything changes, so an earlier listener and log file stay in
// place. The listener is kept as a pointer for later events and has to stay valid as long as they
// can arrive. A log file that cannot be opened costs a warning, not the initialisation.
QCoro::Task<ChatResult> ChatClient::initialize(int sdkAppID, ChatSdkListener* listener,
                                               std::optional<QString> dataFolder,
                                               std::optional<QString> logFilePath) {
    if (sdkAppID == 0) co_return makeResult(ChatCode::kInvalidArgument);
    m_sdkListener = listener;
    // Calling again without a path therefore switches logging off, as trace() writes nothing while
    // the file is closed.
    if (m_logFile.isOpen()) m_logFile.close();
    if (logFilePath && !logFilePath->isEmpty()) {
        // Opening a file for writing creates the file but not its folders, so these are made
        // first.
        QDir().mkpath(QFileInfo(*logFilePath).absolutePath());
        m_logFile.setFileName(*logFilePath);
        if (!m_logFile.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
            qCWarning(lcChatClient) << "cannot open the log file" << *logFilePath;
        }
    }
    co_return m_engine->initialize(sdkAppID, dataFolder);
}

// Shared by signIn() and resumeSession(), so a resumed session presents the same fields as the
// first sign-in.
ordered_json ChatClient::loginArgs(const QString& userID, const QString& userSig) const {
    return RequestArgs()
        .add(ChatProtocol::Field::kSdkAppID, m_engine->sdkAppID())
        .add(ChatProtocol::Field::kUserID, userID)
        .add(ChatProtocol::Field::kUserSig, userSig)
        .json();
}

// The strings are taken by value because a coroutine's reference parameters could dangle once it
// suspends. Signing in again as the current user succeeds at once without a request, so a new
// signature passed that way is not taken up.
QCoro::Task<ChatResult> ChatClient::login(QString userID, QString userSig) {
    if (!m_engine->isInitialized()) co_return makeResult(ChatCode::kNotLoggedIn);
    if (userID.isEmpty() || userSig.isEmpty()) co_return makeResult(ChatCode::kInvalidArgument);
    if (m_engine->isSignedIn() && m_engine->userID() == userID) co_return ChatResult{};
    // The connection is made for this sign-in and kept for the session it opens; a refused or
    // failed sign-in leaves none behind.
    m_engine->holdConnection();
    // The work sits in its own coroutine so that each of its early returns comes back here and the
    // hold is released in one place.
    const ChatResult result = co_await signIn(std::move(userID), std::move(userSig));
    m_engine->unholdConnection();
    co_return result;
}

QCoro::Task<ChatResult> ChatClient::signIn(QString userID, QString userSig) {
    // login() has already answered for the same user, so a session open here belongs to someone
    // else. The result is ignored: the local session is over even if the service could not be
    // told.
    if (m_engine->isSignedIn()) co_await logout();
    m_engine->openConnection();
    const bool connected = co_await m_engine->connection().ensureConnected();
    if (!connected) co_return makeResult(ChatCode::kNetwork);
    const ServiceReply reply =
        co_await m_engine->connection().request(Op::kLogin, loginArgs(userID, userSig));
    if (!reply.ok()) co_return toResult(reply);
    // Events that follow the reply are handled after this point, so they find the session open.
    if (m_engine->isSignedIn() && m_engine->userID() != userID) m_engine->endSession();
    // A session for this same user may have opened during the request; it is kept, not begun a
    // second time.
    if (!m_engine->isSignedIn()) m_engine->beginSession(userID, userSig);
    const quint64 session = m_engine->sessionGeneration();
    // Waited for, so that a fetched profile is in place when login() returns. A failed fetch does
    // not fail the sign-in.
    co_await refreshSelfProfile(session);
    co_return ChatResult{};
}

// Without a session this succeeds and does nothing. Otherwise the caller is signed out locally
// even when the result is an error, such as kNetwork when there is no connection to send on.
QCoro::Task<ChatResult> ChatClient::logout() {
    if (!m_engine->isSignedIn()) co_return ChatResult{};
    // The local session ends at once, whatever the service answers.
    m_engine->endSession();
    if (!m_engine->connection().isConnected()) co_return makeResult(ChatCode::kNetwork);
    // The sign-out is sent on the connection, held before the release endSession() queued runs;
    // then, signed out, the client keeps none (unless a sign-in is under way).
    m_engine->holdConnection();
    const ServiceReply reply =
        co_await m_engine->connection().request(Op::kLogout, ordered_json::object());
    m_engine->unholdConnection();
    co_return toResult(reply);
}

QCoro::Task<ChatValueResult<QString>> ChatClient::getLoginUser() {
    co_return ChatValueResult<QString>::success(m_engine->userID());
}

QCoro::Task<ChatValueResult<qint64>> ChatClient::getServerTime() {
    co_return ChatValueResult<qint64>::success(m_engine->serverTimeSecs());
}

// Besides answering the caller, this refreshes the stored self profile when the signed-in user is
// among those returned.
QCoro::Task<ChatValueResult<QList<UserInfo>>> ChatClient::getUsersInfo(QList<QString> userIDs) {
    const quint64 session = m_engine->sessionGeneration();
    auto result = co_await m_engine->callFor<QList<UserInfo>>(
        Op::kGetUsersInfo, RequestArgs().add("userIDs", userIDs).json());
    // The generation was read before the wait. If the user signed out and another signed in
    // meanwhile, the caller still gets the answer but the stored profile is left alone.
    if (result.ok() && m_engine->isSession(session)) {
        for (const UserInfo& info : *result.data) {
            if (info.userID == m_engine->userID()) m_engine->setSelfProfile(info);
        }
    }
    co_return result;
}

QCoro::Task<ChatResult> ChatClient::setSelfInfo(UserInfo info) {
    // An absent value passes, since it is simply not being set. A present one has to be 0, 1 or 2,
    // so 3 or -1 is refused before any request is made.
    const auto inRange = [](const std::optional<int>& value) {
        return !value || (*value >= 0 && *value <= 2);
    };
    if (!m_engine->isSignedIn()) co_return makeResult(ChatCode::kNotLoggedIn);
    if (!inRange(info.allowType) || !inRange(info.gender)) {
        co_return makeResult(ChatCode::kInvalidArgument);
    }
    // The stored profile is not changed here; it follows with the self-info event in
    // handleSdkEvent().
    const ChatResult result =
        co_await m_engine->callForResult(Op::kSetSelfInfo, RequestArgs().add("info", info).json());
    co_return result;
}

QCoro::Task<ChatValueResult<QList<UserStatus>>> ChatClient::getUserStatus(QList<QString> userIDs) {
    // A list of exactly kMaxUserStatusIDs still goes out; one more is refused locally.
    if (userIDs.size() > kMaxUserStatusIDs) {
        co_return ChatValueResult<QList<UserStatus>>::failure(ChatCode::kInvalidArgument);
    }
    auto result = co_await m_engine->callFor<QList<UserStatus>>(
        Op::kGetUserStatus, RequestArgs().add("userIDs", userIDs).json());
    co_return result;
}

// Like quitGroup() and dismissGroup(), this hands back the service's answer and calls no listener;
// group listeners are called from handleGroupEvent().
QCoro::Task<ChatResult> ChatClient::joinGroup(QString groupID, QString message) {
    const ChatResult result = co_await m_engine->callForResult(
        Op::kJoinGroup, RequestArgs().add("groupID", groupID).add("message", message).json());
    co_return result;
}

QCoro::Task<ChatResult> ChatClient::quitGroup(QString groupID) {
    const ChatResult result = co_await m_engine->callForResult(
        Op::kQuitGroup, RequestArgs().add("groupID", groupID).json());
    co_return result;
}

QCoro::Task<ChatResult> ChatClient::dismissGroup(QString groupID) {
    const ChatResult result = co_await m_engine->callForResult(
        Op::kDismissGroup, RequestArgs().add("groupID", groupID).json());
    co_return result;
}

void ChatClient::trace(const QString& line) {
    if (!m_logFile.isOpen()) return;
    const QString stamped =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz ")) + line +
        QLatin1Char('\n');
    m_logFile.write(stamped.toUtf8());
    // Flushed line by line, so what was logged before a crash of the process is already in the
    // file.
    m_logFile.flush();
}

// ---- connection and session ---------------------------------------------------------------------

void ChatClient::onConnecting() {
    if (m_sdkListener) m_sdkListener->onConnecting();
}

// During a first sign-in no session is open yet, so this sends no second login beside the one in
// signIn(). The session is checked again after the callback because the listener may have signed
// out in it.
void ChatClient::onConnected() {
    // Requests made from inside onConnectSuccess already wait for the resumed session.
    if (m_engine->isSignedIn()) m_engine->setResuming(true);
    if (m_sdkListener) m_sdkListener->onConnectSuccess();
    if (m_engine->isSignedIn()) resumeSession();
}

void ChatClient::onConnectFailed(int code, const QString& desc) {
    if (m_sdkListener) m_sdkListener->onConnectFailed(code, desc);
}

// Signs in again on a new connection without ending the local session. onConnected() does not wait
// for it, so everything that follows from the reply is handled in here.
QCoro::Task<void> ChatClient::resumeSession() {
    const quint64 session = m_engine->sessionGeneration();
    const QString userID = m_engine->userID();
    // Sent on the connection itself, as in signIn(): requests that wait for the resumed session
    // could not be the one that resumes it.
    const ServiceReply reply =
        co_await m_engine->connection().request(Op::kLogin, loginArgs(userID, m_engine->userSig()));
    // If the session ended or was replaced during the request, this reply no longer concerns the
    // current one, whose state is left untouched.
    if (!m_engine->isSession(session)) co_return;
    // Cleared before the reply is looked at, so a failed attempt does not leave the flag set, and
    // the profile request below does not wait on it.
    m_engine->setResuming(false);
    if (reply.ok()) {
        refreshSelfProfile(session);
        co_return;
    }
    // A lost connection is retried at the next reconnect; any refusal means the kept signature
    // no longer opens a session.
    if (reply.code == ChatCode::kNetwork) co_return;
    qCInfo(lcChatClient) << "resuming the session was refused:" << reply.code;
    endSessionWith(&ChatSdkListener::onUserSigExpired);
}

// The caller passes the generation, so the profile is stored only if that session is still open
// when the reply comes. Failures are dropped quietly, leaving the previous profile.
QCoro::Task<void> ChatClient::refreshSelfProfile(quint64 session) {
    const QString userID = m_engine->userID();
    // GCC 12: named locals before co_await (see README, Contributing)
    QList<QString> ids;
    ids.append(userID);
    const ServiceReply reply =
        co_await m_engine->call(Op::kGetUsersInfo, RequestArgs().add("userIDs", ids).json());
    if (!reply.ok() || !m_engine->isSession(session)) co_return;
    const auto profiles = decodeJson<QList<UserInfo>>(reply.data);
    if (!profiles) co_return;
    for (const UserInfo& info : *profiles) {
        if (info.userID == userID) m_engine->setSelfProfile(info);
    }
}

// Ends the session before telling the listener, so a login() made inside the callback is not
// answered as already signed in. The first check means a second such event for an ended session
// notifies nobody. The member pointer lets the kicked-offline and expired-signature cases share
// this order.
void ChatClient::endSessionWith(void (ChatSdkListener::*notify)()) {
    if (!m_engine->isSignedIn()) return;
    m_engine->endSession();
    if (m_sdkListener) (m_sdkListener->*notify)();
}

// ---- events -------------------------------------------------------------------------------------

void ChatClient::onPush(const QString& event, const ordered_json& data) {
    // Handled ahead of the session check because the server clock is needed whether or not anyone
    // is signed in.
    if (event == QLatin1String(Event::kHello)) {
        try {
            const qint64 ms = readKeyOr<qint64>(data, ChatProtocol::Field::kServerTimeMs);
            const qint64 secs = readKeyOr<qint64>(data, ChatProtocol::Field::kServerTime);
            // Milliseconds win when present; otherwise seconds are scaled, so 1700000000 becomes
            // 1700000000000. If neither is above zero the clock stays as it was.
            if (ms > 0) {
                m_engine->setServerClockMs(ms);
            } else if (secs > 0) {
                m_engine->setServerClockMs(secs * 1000);
            }
        } catch (const nlohmann::json::exception&) {
            qCWarning(lcChatClient) << "ignoring a malformed hello";
        }
        return;
    }
    // Whatever arrives for a session that has ended is no longer anybody's business.
    if (!m_engine->isSignedIn()) return;
    if (event.startsWith(QLatin1String("sdk."))) {
        handleSdkEvent(event, data);
    } else if (event.startsWith(QLatin1String("message."))) {
        m_messageManager->handleEvent(event, data);
    } else if (event.startsWith(QLatin1String("conversation."))) {
        m_conversationManager->handleEvent(event, data);
    } else if (event.startsWith(QLatin1String("friendship."))) {
        m_friendshipManager->handleEvent(event, data);
    } else if (event.startsWith(QLatin1String("group."))) {
        // Unlike the three prefixes above, group events do not go to their manager: the group
        // listeners are held by this class.
        handleGroupEvent(event, data);
    } else {
        qCDebug(lcChatClient) << "unhandled event" << event;
    }
}

void ChatClient::handleSdkEvent(const QString& event, const ordered_json& data) {
    const QByteArray name = event.toUtf8();
    if (name == Event::kKickedOffline) {
        endSessionWith(&ChatSdkListener::onKickedOffline);
    } else if (name == Event::kUserSigExpired) {
        endSessionWith(&ChatSdkListener::onUserSigExpired);
    } else if (name == Event::kSelfInfoUpdated) {
        const auto info = eventField<UserInfo>(data, "info");
        if (!info) return;
        // Stored before the listener is called, so a listener that reads the profile back finds
        // the new one.
        m_engine->setSelfProfile(*info);
        if (m_sdkListener) m_sdkListener->onSelfInfoUpdated(*info);
    } else if (name == Event::kUserStatusChanged) {
        const auto statuses = eventField<QList<UserStatus>>(data, "statuses");
        if (statuses && m_sdkListener) m_sdkListener->onUserStatusChanged(*statuses);
    } else {
        qCDebug(lcChatClient) << "unhandled event" << event;
    }
}

// The group ID is required for every event here. Beyond that, an event lacking a field its
// callback needs is dropped without calling any listener.
void ChatClient::handleGroupEvent(const QString& event, const ordered_json& data) {
    using L = GroupListener;
    const QByteArray name = event.toUtf8();
    const auto groupID = eventField<QString>(data, "groupID");
    if (!groupID) return;
    if (name == Event::kGroupInfoChanged) {
        const auto changes = eventField<QList<GroupChangeInfo>>(data, "changes");
        if (changes)
            m_groupListeners.forEach([&](L* l) { l->onGroupInfoChanged(*groupID, *changes); });
    } else if (name == Event::kMemberInvited || name == Event::kMemberKicked) {
        // Invitations and removals carry the same two fields, so they are decoded once and differ
        // only in the callback.
        const auto opUser = eventField<GroupMemberInfo>(data, "opUser");
        const auto members = eventField<QList<GroupMemberInfo>>(data, "members");
        if (!opUser || !members) return;
        if (name == Event::kMemberInvited) {
            m_groupListeners.forEach(
                [&](L* l) { l->onMemberInvited(*groupID, *opUser, *members); });
        } else {
            m_groupListeners.forEach([&](L* l) { l->onMemberKicked(*groupID, *opUser, *members); });
        }
    } else if (name == Event::kMemberEnter) {
        const auto members = eventField<QList<GroupMemberInfo>>(data, "members");
        if (members) m_groupListeners.forEach([&](L* l) { l->onMemberEnter(*groupID, *members); });
    } else if (name == Event::kMemberLeave) {
        const auto member = eventField<GroupMemberInfo>(data, "member");
        if (member) m_groupListeners.forEach([&](L* l) { l->onMemberLeave(*groupID, *member); });
    } else if (name == Event::kMemberInfoChanged) {
        const auto changes = eventField<QList<GroupMemberChangeInfo>>(data, "changes");
        if (changes) {
            m_groupListeners.forEach([&](L* l) { l->onMemberInfoChanged(*groupID, *changes); });
        }
    } else if (name == Event::kGroupDismissed) {
        const auto opUser = eventField<GroupMemberInfo>(data, "opUser");
        if (opUser) m_groupListeners.forEach([&](L* l) { l->onGroupDismissed(*groupID, *opUser); });
    } else if (name == Event::kJoinApplication) {
        const auto applicant = eventField<GroupMemberInfo>(data, "applicant");
        const auto reason = eventField<QString>(data, "reason");
        if (applicant) {
            // The reason is optional: without one, listeners get an empty string, whereas a
            // missing applicant drops the event.
            const QString text = reason.value_or(QString());
            m_groupListeners.forEach(
                [&](L* l) { l->onJoinApplication(*groupID, *applicant, text); });
        }
    } else {
        qCDebug(lcChatClient) << "unhandled event" << event;
    }
}
