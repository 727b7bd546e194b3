/*
 * Creates, sends, changes and reads chat messages for the signed-in user, with ChatEngine carrying
 * requests to the service and DeviceStore keeping what must outlive a call. A create method parks
 * a draft in the store under a fresh id; sendMessage takes it out and hands it to deliver, which
 * uploads media, sends the message and keeps either the service's record or a failed one for
 * resendMessage. Service calls are coroutines, so the session generation read before a co_await is
 * compared afterwards to tell whether a reply still belongs to the current session. Pushed events
 * and download progress run the other way, through handleEvent and the downloader's callback to
 * one shared listener list.
 */
#include "message_manager.h"

#include "chat_connection.h"
#include "chat_engine.h"
#include "device_store.h"
#include "event_data.h"
#include "file_names.h"
#include "media_downloader.h"
#include "protocol/chat_protocol.h"
#include "request_args.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImageIOHandler>
#include <QImageReader>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QRandomGenerator>
#include <QSet>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <limits>

Q_LOGGING_CATEGORY(lcMessageManager, "lumora.chat.message")

namespace Op = ChatProtocol::Op;
namespace Event = ChatProtocol::Event;

namespace {

// Used twice with the same spelling: createMergerMessage writes the IDs under it into the draft's
// extras, and sendMessage copies them from there into the request.
constexpr char kMergerMsgIDList[] = "mergerMsgIDList";
// The service copies a message's element for forwarding (the copy keeps media URLs).
constexpr char kCreateForwardMessageOp[] = "message.createForwardMessage";
// Sent along with kInvalidArgument by downloadMessage; the text is what tells a download already
// under way from a bad argument.
constexpr char kMessageIsDownloading[] = "message is downloading";

// T appears in no parameter, so it cannot be deduced and callers name it, as in refused<R>(code).
template <class T>
ChatValueResult<T> refused(int code, QString desc = {}) {
    return ChatValueResult<T>::failure(code, std::move(desc));
}

// A file a message is made from must be there, readable and not empty.
bool usableFile(const QString& path) {
    if (path.isEmpty()) return false;
    const QFileInfo info(path);
    // A directory passes exists() but not isFile(), and a file of 0 bytes is refused here because
    // upload would reject it later anyway.
    if (!info.exists() || !info.isFile() || !info.isReadable() || info.size() <= 0) return false;
    // Opening is the real test, since permission bits can promise more than the system grants. The
    // handle closes on return, so upload opens the path again and must cope with a file that has
    // vanished by then.
    QFile file(path);
    return file.open(QIODevice::ReadOnly);
}

// Accepts absolute http and https URLs. A plain path such as /tmp/a.png parses as a valid relative
// URL, so validity alone is not enough: it fails here for want of a host and a scheme.
bool isWebUrl(const QString& text) {
    const QUrl url(text);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("https") || scheme == QLatin1String("http"));
}

// A request whose success the device store then follows (`apply`), only while the session it
// was asked in still holds.
QCoro::Task<ChatResult> callAndApply(ChatEngine& engine, QString op, ordered_json args,
                                     std::function<void()> apply) {
    // Read before the co_await: the session may change while the coroutine is suspended, and a
    // value read after resuming would match every time.
    const quint64 session = engine.sessionGeneration();
    const ChatResult result = co_await engine.callForResult(std::move(op), std::move(args));
    // The store is left alone when the session has changed, yet the caller still gets the
    // service's answer unchanged.
    if (result.ok() && engine.isSession(session)) apply();
    co_return result;
}

// Clears one conversation's history on the service (`key` names the peer or group ID), then on
// the device.
QCoro::Task<ChatResult> clearHistoryOf(ChatEngine& engine, QString op, const char* key, QString id,
                                       QString conversationID) {
    // GCC 12: named locals before co_await (see README, Contributing)
    ordered_json args = RequestArgs().add(key, id).json();
    // Runs inside callAndApply after the reply has come, so the ID is captured by value. The
    // engine is captured by reference and has to outlive the request.
    auto apply = [&engine, conversationID]() {
        engine.store().removeConversationMessages(conversationID);
    };
    const ChatResult result =
        co_await callAndApply(engine, std::move(op), std::move(args), std::move(apply));
    co_return result;
}

// A request for a list of messages, which the device keeps (as the session's own only while
// the session it was asked in still holds).
QCoro::Task<ChatValueResult<QList<ChatMessage>>> callAndIngest(ChatEngine& engine, QString op,
                                                               ordered_json args) {
    const quint64 session = engine.sessionGeneration();
    auto result = co_await engine.callFor<QList<ChatMessage>>(std::move(op), std::move(args));
    // Tests for data, not for ok(), so a list that comes with a failure code is ingested too. The
    // second argument says whether the session still holds.
    if (result.data) engine.ingest(*result.data, engine.isSession(session));
    co_return result;
}

// Without braces this is 36 characters of hex digits and hyphens. It serves as the draft id and,
// behind "local-", as the provisional msgID of a failed send.
QString uuidText() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// bounded() excludes its upper limit, so the result lies between 1 and 2147483646: never 0, and
// always within int, which keeps the cast exact.
int nonZeroRandom() {
    return int(QRandomGenerator::global()->bounded(1u, quint32(std::numeric_limits<int>::max())));
}

// The fields a sent copy keeps from the sender's own files.
void copySenderPaths(const ChatMessage& from, ChatMessage& to) {
    // Both sides are tested because `to` is decoded from the service's reply and might lack the
    // element that was sent; dereferencing a missing one would be undefined.
    if (from.imageElem && to.imageElem) to.imageElem->path = from.imageElem->path;
    if (from.soundElem && to.soundElem) to.soundElem->path = from.soundElem->path;
    if (from.videoElem && to.videoElem) {
        to.videoElem->videoPath = from.videoElem->videoPath;
        to.videoElem->snapshotPath = from.videoElem->snapshotPath;
    }
    if (from.fileElem && to.fileElem) to.fileElem->path = from.fileElem->path;
}

}  // namespace

MessageManager::MessageManager(ChatEngine& engine) : m_engine(engine) {
    // The downloader holds a single progress callback, so a second manager on the same engine
    // would take over the events of the first. The callback keeps `this`, which therefore must
    // stay alive as long as downloads can report.
    m_engine.downloader().setProgressCallback([this](const MediaDownloadProgress& progress) {
        m_listeners.forEach([&](MessageListener* l) { l->onDownloadProgress(progress); });
    });
}

// Goes straight to the store, which is also where searchLocalMessages sends its queries.
void MessageManager::setSearchTextTransform(std::function<QString(const QString&)> transform) {
    m_engine.store().setSearchTextTransform(std::move(transform));
}

// Maps provisional IDs of failed sends to the service's IDs once a resend has added the alias.
// Order, length and duplicates are kept, so entry i of the result belongs to entry i of the input;
// findMessages relies on this to answer in the caller's order.
QList<QString> MessageManager::resolved(const QList<QString>& msgIDs) const {
    QList<QString> result;
    result.reserve(msgIDs.size());
    for (const QString& msgID : msgIDs) result.append(m_engine.store().resolveMsgID(msgID));
    return result;
}

// ---- creating -----------------------------------------------------------------------------------

ChatValueResult<MessageCreateResult> MessageManager::finishCreate(ChatMessage message) {
    // An empty object means no extras; merged messages use the other overload to carry their ID
    // list.
    return finishCreate(std::move(message), ordered_json::object());
}

// Last step of every create method: gives the message a local identity and the current user as
// sender, parks it in the store and returns the id that sendMessage expects. Values already set in
// these fields are overwritten, so callers fill in just the content.
ChatValueResult<MessageCreateResult> MessageManager::finishCreate(ChatMessage message,
                                                                  ordered_json extras) {
    message.id = uuidText();
    message.random = nonZeroRandom();
    // msgID and seq stay empty in a draft. The service assigns them on a successful send, or
    // keepFailed sets a provisional msgID.
    message.msgID.clear();
    message.seq.clear();
    message.status.reset();
    message.isSelf = true;
    message.timestamp = QDateTime::currentSecsSinceEpoch();
    message.sender = m_engine.userID();
    // The profile may not be there yet, and each of its fields may be unset; the message then
    // simply goes without that name or picture.
    if (const auto& profile = m_engine.selfProfile()) {
        if (profile->nickName) message.nickName = profile->nickName;
        if (profile->faceUrl) message.faceUrl = profile->faceUrl;
    }
    // Has to come before the move below, which leaves `message` without its content.
    m_engine.store().putCreated(message, extras);
    MessageCreateResult created;
    // Copied first, because the next line moves the message away together with its id.
    created.id = *message.id;
    created.messageInfo = std::move(message);
    return ChatValueResult<MessageCreateResult>::success(std::move(created));
}

// The create methods test in the same order, sign-in first and arguments second, so a signed-out
// caller gets kNotLoggedIn even when the arguments are bad too.
QCoro::Task<ChatValueResult<MessageCreateResult>> MessageManager::createTextMessage(QString text) {
    using R = MessageCreateResult;
    if (!m_engine.isSignedIn()) co_return refused<R>(ChatCode::kNotLoggedIn);
    // Just the empty string is refused; a text of one space passes.
    if (text.isEmpty()) co_return refused<R>(ChatCode::kInvalidArgument);
    ChatMessage message;
    message.elemType = toInt(ElemType::kText);
    message.textElem = TextContent{text};
    co_return finishCreate(std::move(message));
}

QCoro::Task<ChatValueResult<MessageCreateResult>> MessageManager::createTextAtMessage(
    QList<QString> atUserList, QString text) {
    using R = MessageCreateResult;
    if (!m_engine.isSignedIn()) co_return refused<R>(ChatCode::kNotLoggedIn);
    if (text.isEmpty()) co_return refused<R>(ChatCode::kInvalidArgument);
    ChatMessage message;
    message.elemType = toInt(ElemType::kText);
    message.textElem = TextContent{text};
    // The element type stays plain text, and this list is all that sets the message apart from one
    // made by createTextMessage. An empty list is accepted.
    message.groupAtUserList = atUserList;
    co_return finishCreate(std::move(message));
}

QCoro::Task<ChatValueResult<MessageCreateResult>> MessageManager::createImageMessage(
    QString imagePath) {
    using R = MessageCreateResult;
    if (!m_engine.isSignedIn()) co_return refused<R>(ChatCode::kNotLoggedIn);
    if (!usableFile(imagePath)) co_return refused<R>(ChatCode::kFileFailed);
    ChatMessage message;
    message.elemType = toInt(ElemType::kImage);
    ImageContent image;
    // Only the path is kept, not the picture. The file is read when the message is sent, so it has
    // to stay in place until then; the empty imageList is what makes uploadMedia fetch it.
    image.path = imagePath;
    message.imageElem = image;
    co_return finishCreate(std::move(message));
}

QCoro::Task<ChatValueResult<MessageCreateResult>> MessageManager::createSoundMessage(
    int duration, QString soundPath) {
    using R = MessageCreateResult;
    if (!m_engine.isSignedIn()) co_return refused<R>(ChatCode::kNotLoggedIn);
    // Zero is allowed. The test comes before usableFile, so a negative duration is reported as a
    // bad argument without touching the disk.
    if (duration < 0) co_return refused<R>(ChatCode::kInvalidArgument);
    if (!usableFile(soundPath)) co_return refused<R>(ChatCode::kFileFailed);
    ChatMessage message;
    message.elemType = toInt(ElemType::kSound);
    SoundContent sound;
    sound.path = soundPath;
    sound.duration = duration;
    // Preliminary: uploadMedia replaces it with the size the service reports.
    sound.dataSize = QFileInfo(soundPath).size();
    message.soundElem = sound;
    co_return finishCreate(std::move(message));
}

QCoro::Task<ChatValueResult<MessageCreateResult>> MessageManager::createVideoMessage(
    int duration, QString snapshotPath, QString videoPath) {
    using R = MessageCreateResult;
    if (!m_engine.isSignedIn()) co_return refused<R>(ChatCode::kNotLoggedIn);
    if (duration < 0) co_return refused<R>(ChatCode::kInvalidArgument);
    if (!usableFile(videoPath)) co_return refused<R>(ChatCode::kFileFailed);
    // The snapshot is optional, so an empty path is fine. A path that is given but unusable
    // refuses the whole message instead of dropping the snapshot.
    if (!snapshotPath.isEmpty() && !usableFile(snapshotPath)) {
        co_return refused<R>(ChatCode::kFileFailed);
    }
    ChatMessage message;
    message.elemType = toInt(ElemType::kVideo);
    VideoContent video;
    video.videoPath = videoPath;
    video.duration = duration;
    video.videoSize = QFileInfo(videoPath).size();
    // suffix() takes what follows the last dot, so "Clip.MOV" gives "mov", while a name without a
    // dot gives nothing and falls back to "mp4" below.
    video.videoType = QFileInfo(videoPath).suffix().toLower();
    if (video.videoType.isEmpty()) video.videoType = QStringLiteral("mp4");
    video.snapshotPath = snapshotPath;
    if (!snapshotPath.isEmpty()) {
        QImageReader reader(snapshotPath);
        reader.setAutoTransform(true);
        // size() gives the stored dimensions without applying the orientation tag, even with
        // auto-transform on, hence the swap below. The 90-degree bit is also part of the
        // 270-degree and mirrored quarter-turn values, so one test covers them: a 4000x3000 photo
        // to be shown upright becomes 3000x4000.
        QSize size = reader.size();
        if (reader.transformation() & QImageIOHandler::TransformationRotate90) size.transpose();
        // Qt returns an invalid size when it cannot tell the dimensions. Width and height then
        // keep their defaults, and the message is created all the same.
        if (size.isValid()) {
            video.snapshotWidth = size.width();
            video.snapshotHeight = size.height();
        }
        video.snapshotSize = QFileInfo(snapshotPath).size();
    }
    message.videoElem = video;
    co_return finishCreate(std::move(message));
}

QCoro::Task<ChatValueResult<MessageCreateResult>> MessageManager::createFileMessage(
    QString filePath, QString fileName) {
    using R = MessageCreateResult;
    if (!m_engine.isSignedIn()) co_return refused<R>(ChatCode::kNotLoggedIn);
    if (!usableFile(filePath)) co_return refused<R>(ChatCode::kFileFailed);
    ChatMessage message;
    message.elemType = toInt(ElemType::kFile);
    FileContent file;
    file.path = filePath;
    // Kept as given, even when empty. The upload itself uses the name taken from the path, so the
    // two may differ.
    file.fileName = fileName;
    file.fileSize = QFileInfo(filePath).size();
    message.fileElem = file;
    co_return finishCreate(std::move(message));
}

QCoro::Task<ChatValueResult<MessageCreateResult>> MessageManager::createFaceMessage(QString data,
                                                                                    int index) {
    using R = MessageCreateResult;
    if (!m_engine.isSignedIn()) co_return refused<R>(ChatCode::kNotLoggedIn);
    ChatMessage message;
    message.elemType = toInt(ElemType::kFace);
    // Neither value is checked here; index and data go into the element as given.
    message.faceElem = FaceContent{index, data};
    co_return finishCreate(std::move(message));
}

QCoro::Task<ChatValueResult<MessageCreateResult>> MessageManager::createCustomMessage(
    QString data, QString desc, QString extension) {
    using R = MessageCreateResult;
    if (!m_engine.isSignedIn()) co_return refused<R>(ChatCode::kNotLoggedIn);
    // One non-empty part is enough, so a message with just a description is valid.
    if (data.isEmpty() && desc.isEmpty() && extension.isEmpty()) {
        co_return refused<R>(ChatCode::kInvalidArgument);
    }
    ChatMessage message;
    message.elemType = toInt(ElemType::kCustom);
    message.customElem = CustomContent{data, desc, extension};
    co_return finishCreate(std::move(message));
}

// Asks the service for a copy of the message and turns it into a new draft. The caller still has
// to pass the returned id to sendMessage, as for a message written from scratch.
QCoro::Task<ChatValueResult<MessageCreateResult>> MessageManager::createForwardMessage(
    QString msgID) {
    using R = MessageCreateResult;
    if (!m_engine.isSignedIn()) co_return refused<R>(ChatCode::kNotLoggedIn);
    if (msgID.isEmpty()) co_return refused<R>(ChatCode::kInvalidArgument);
    const quint64 session = m_engine.sessionGeneration();
    const ServiceReply reply = co_await m_engine.call(
        kCreateForwardMessageOp,
        RequestArgs().add("msgID", m_engine.store().resolveMsgID(msgID)).json());
    // Tested before the reply is looked at, because finishCreate signs the draft with the current
    // user ID: a copy fetched in an earlier session would otherwise go out under the next user's
    // name.
    if (!m_engine.isSession(session)) co_return refused<R>(ChatCode::kNotLoggedIn);
    auto copy = toValueResult<ChatMessage>(reply);
    if (!copy.ok()) co_return refused<R>(copy.code, copy.desc);
    ChatMessage source = std::move(*copy.data);
    ChatProtocol::stripDeviceOnlyFields(source);
    // Group tips and messages without an element have no content to send on, so they are refused.
    if (source.elemType == toInt(ElemType::kGroupTips) ||
        source.elemType == toInt(ElemType::kNone)) {
        co_return refused<R>(ChatCode::kInvalidArgument);
    }
    // Only the element travels on: who, where and the cloud custom data belong to the new send.
    ChatMessage message;
    // Elements are copied one by one, so a new kind of element has to be added here or forwarding
    // loses it. Media elements that come with URLs are skipped by uploadMedia later, which means
    // forwarding needs no local file.
    message.elemType = source.elemType;
    message.textElem = source.textElem;
    message.customElem = source.customElem;
    message.imageElem = source.imageElem;
    message.soundElem = source.soundElem;
    message.videoElem = source.videoElem;
    message.fileElem = source.fileElem;
    message.locationElem = source.locationElem;
    message.faceElem = source.faceElem;
    message.mergerElem = source.mergerElem;
    // Lies outside the text element, so it needs its own line to travel with the text.
    message.groupAtUserList = source.groupAtUserList;
    co_return finishCreate(std::move(message));
}

// Makes a message that refers to others by ID. All of them must be found first; if a single one is
// missing, no draft is made.
QCoro::Task<ChatValueResult<MessageCreateResult>> MessageManager::createMergerMessage(
    QList<QString> abstractList, QString compatibleText, QList<QString> msgIDList, QString title) {
    using R = MessageCreateResult;
    if (!m_engine.isSignedIn()) co_return refused<R>(ChatCode::kNotLoggedIn);
    if (msgIDList.isEmpty()) co_return refused<R>(ChatCode::kInvalidArgument);
    for (const QString& msgID : msgIDList) {
        // One empty ID refuses the whole list before a request goes out.
        if (msgID.isEmpty()) co_return refused<R>(ChatCode::kInvalidArgument);
    }
    const quint64 session = m_engine.sessionGeneration();
    // The resolved IDs are used for the check and for the request alike, so a message that was
    // resent can be listed by its provisional ID.
    const QList<QString> ids = resolved(msgIDList);
    // Every listed message must be one the user can see.
    const auto found = co_await findMessages(ids);
    if (!m_engine.isSession(session)) co_return refused<R>(ChatCode::kNotLoggedIn);
    if (!found.ok()) co_return refused<R>(found.code, found.desc);
    QSet<QString> seen;
    for (const ChatMessage& message : *found.data) seen.insert(message.msgID);
    // findMessages leaves out what it cannot find and still succeeds, so the gaps have to be
    // looked for here. With ids [a, b, a] and only a found, b yields kNotFound; the repeated a
    // does no harm.
    for (const QString& msgID : ids) {
        if (!seen.contains(msgID)) co_return refused<R>(ChatCode::kNotFound);
    }
    ChatMessage message;
    message.elemType = toInt(ElemType::kMerger);
    // The element holds the title, the summary lines and the fallback text. The list of messages
    // goes separately, in the extras.
    message.mergerElem = MergerContent{title, abstractList, compatibleText};
    ordered_json extras = ordered_json::object();
    writeKey(extras, kMergerMsgIDList, ids);
    co_return finishCreate(std::move(message), std::move(extras));
}

// ---- sending ------------------------------------------------------------------------------------

QCoro::Task<ChatValueResult<ChatMessage>> MessageManager::sendMessage(
    QString id, QString receiver, QString groupID, MessagePriority priority, bool onlineUserOnly,
    bool isExcludedFromUnreadCount, bool needReadReceipt, std::optional<PushInfo> offlinePushInfo,
    QString cloudCustomData, bool isExcludedFromLastMessage) {
    using R = ChatMessage;
    if (!m_engine.isSignedIn()) co_return refused<R>(ChatCode::kNotLoggedIn);
    // These tests precede takeCreated on purpose: a call refused here has not touched the draft,
    // so it can be repeated with the same id.
    if (receiver.isEmpty() && groupID.isEmpty()) co_return refused<R>(ChatCode::kInvalidArgument);
    auto created = m_engine.store().takeCreated(id);
    if (!created) co_return refused<R>(ChatCode::kNotFound);

    RequestArgs args;
    // The group wins when both are given: receiver "u1" with group "g1" is sent with an empty
    // receiver, so the request names one destination.
    args.add("receiver", groupID.isEmpty() ? receiver : QString())
        .add("groupID", groupID)
        .add("priority", priority)
        .add("onlineUserOnly", onlineUserOnly)
        .add("isExcludedFromUnreadCount", isExcludedFromUnreadCount)
        .add("needReadReceipt", needReadReceipt)
        .add("offlinePushInfo", offlinePushInfo)
        .add("cloudCustomData", cloudCustomData)
        .add("isExcludedFromLastMessage", isExcludedFromLastMessage);
    ordered_json sendArgs = std::move(args).json();
    // Present in merged messages only. Copying it into sendArgs also keeps it in the failed
    // record, so a resend still knows which messages were meant.
    const auto merged = created->extras.find(kMergerMsgIDList);
    if (merged != created->extras.end()) sendArgs[kMergerMsgIDList] = *merged;

    // The empty last argument marks a first attempt; if it fails, keepFailed makes up a new
    // provisional ID.
    auto result = co_await deliver(std::move(created->message), std::move(sendArgs), QString());
    co_return result;
}

// Repeats a failed send from its stored message and arguments. Receiver, priority, push
// information and the rest stay as in the first attempt; onlineUserOnly alone is taken from this
// call.
QCoro::Task<ChatValueResult<ChatMessage>> MessageManager::resendMessage(QString msgID,
                                                                        bool onlineUserOnly) {
    using R = ChatMessage;
    if (!m_engine.isSignedIn()) co_return refused<R>(ChatCode::kNotLoggedIn);
    auto failed = m_engine.store().failed(msgID);
    if (!failed) co_return refused<R>(ChatCode::kNotFound);
    ordered_json sendArgs = failed->sendArgs;
    sendArgs["onlineUserOnly"] = onlineUserOnly;
    ChatMessage message = std::move(failed->message);
    // The stored message still carries kSendFail, which no longer holds once a new attempt begins.
    message.status.reset();
    // Passing msgID as the provisional ID means that another failure is kept under the same ID the
    // caller already has, and a success turns it into an alias.
    auto result = co_await deliver(std::move(message), std::move(sendArgs), msgID);
    // Callers hold the provisional ID; the service's one is reachable through it.
    if (result.ok() && result.data) result.data->msgID = msgID;
    co_return result;
}

// Keeps a message that could not be sent, with its arguments, for resendMessage. The failure it
// returns also carries the message, which is how the caller learns the provisional msgID.
ChatValueResult<ChatMessage> MessageManager::keepFailed(ChatMessage message,
                                                        const ordered_json& sendArgs,
                                                        const QString& provisionalID, int code,
                                                        const QString& desc) {
    message.status = toInt(MessageStatus::kSendFail);
    // A first failure gets a new "local-" ID; a failed resend keeps its old one.
    message.msgID = provisionalID.isEmpty() ? QStringLiteral("local-") + uuidText() : provisionalID;
    message.seq.clear();
    // Stored before decorate runs, so the record is handed to the store as it was sent and the
    // decoration goes to the copy returned to the caller.
    m_engine.store().putFailed(message, sendArgs);
    m_engine.store().decorate(message);
    return ChatValueResult<ChatMessage>::failure(code, desc, std::move(message));
}

// Common path of first sends and resends: applies the arguments to the message, uploads its media,
// sends it and records the outcome. A failed upload or request leaves a failed record, whereas bad
// arguments or an ended session leave none.
QCoro::Task<ChatValueResult<ChatMessage>> MessageManager::deliver(ChatMessage message,
                                                                  ordered_json sendArgs,
                                                                  QString provisionalID) {
    const quint64 session = m_engine.sessionGeneration();
    // The arguments may come back from the device store, so they are read defensively.
    try {
        const QString groupID = readKeyOr<QString>(sendArgs, "groupID");
        const QString receiver = readKeyOr<QString>(sendArgs, "receiver");
        if (groupID.isEmpty() && receiver.isEmpty()) {
            co_return ChatValueResult<ChatMessage>::failure(ChatCode::kInvalidArgument);
        }
        // Exactly one of groupID and userID stays set, so a resent message cannot keep a leftover
        // of the other kind.
        if (!groupID.isEmpty()) {
            message.groupID = groupID;
            message.userID.reset();
        } else {
            message.userID = receiver;
            message.groupID.reset();
        }
        // A missing key falls back to a default, here normal priority, while a value of the wrong
        // type throws and ends in the catch below as kInvalidArgument.
        message.priority =
            readKeyOr<MessagePriority>(sendArgs, "priority", MessagePriority::kNormal);
        message.needReadReceipt = readKeyOr<bool>(sendArgs, "needReadReceipt");
        message.isExcludedFromUnreadCount = readKeyOr<bool>(sendArgs, "isExcludedFromUnreadCount");
        message.isExcludedFromLastMessage = readKeyOr<bool>(sendArgs, "isExcludedFromLastMessage");
        message.cloudCustomData = readKeyOr<QString>(sendArgs, "cloudCustomData");
        message.offlinePushInfo = readKeyOr<std::optional<PushInfo>>(sendArgs, "offlinePushInfo");
    } catch (const nlohmann::json::exception&) {
        co_return ChatValueResult<ChatMessage>::failure(ChatCode::kInvalidArgument);
    }

    // Writes the URLs into `message` itself, so progress survives a failure. If a video uploads
    // and its snapshot does not, the failed record has the video's URL and a resend uploads the
    // snapshot alone.
    const ChatResult uploaded = co_await uploadMedia(&message);
    // The store may belong to another session by now, so no failed record is written, even if the
    // upload failed.
    if (!m_engine.isSession(session)) {
        co_return ChatValueResult<ChatMessage>::failure(ChatCode::kNotLoggedIn);
    }
    if (!uploaded.ok()) {
        co_return keepFailed(std::move(message), sendArgs, provisionalID, uploaded.code,
                             uploaded.desc);
    }

    // A copy is stripped for the service; the original keeps its local paths, which keepFailed and
    // copySenderPaths still need.
    ChatMessage wire = message;
    ChatProtocol::stripDeviceOnlyFields(wire);
    wire.msgID.clear();
    wire.status.reset();
    // Another copy, so that "message" does not end up in sendArgs: keepFailed stores the message
    // separately and a resend encodes it anew.
    ordered_json requestArgs = sendArgs;
    requestArgs["message"] = encodeJson(wire);
    const ServiceReply reply = co_await m_engine.call(Op::kSendMessage, std::move(requestArgs));
    if (!m_engine.isSession(session)) {
        // The service may have accepted the message, but its record can no longer be stored for
        // this session; a successful reply is therefore reported as kNotLoggedIn and a failed one
        // with its own code.
        co_return ChatValueResult<ChatMessage>::failure(reply.ok() ? ChatCode::kNotLoggedIn
                                                                   : reply.code);
    }
    if (!reply.ok()) {
        co_return keepFailed(std::move(message), sendArgs, provisionalID, reply.code, reply.desc);
    }
    auto stored = decodeJson<ChatMessage>(reply.data);
    // A success without a readable record and msgID counts as a failed send, because nothing could
    // be cached or aliased without the ID.
    if (!stored || stored->msgID.isEmpty()) {
        co_return keepFailed(std::move(message), sendArgs, provisionalID, ChatCode::kNetwork,
                             kBadReplyDesc);
    }
    ChatMessage sent = std::move(*stored);
    ChatProtocol::stripDeviceOnlyFields(sent);
    // The local values replace whatever the reply holds, so the caller can match the sent message
    // to its draft.
    sent.random = message.random;
    sent.id = message.id;
    // The reply was successful, so a record without a status is taken as sent.
    if (!sent.status) sent.status = toInt(MessageStatus::kSendSuccess);
    // Must run before rememberSenderPaths, which reads the paths from `sent`, where the service's
    // record has none of this device's own.
    copySenderPaths(message, sent);
    DeviceStore& store = m_engine.store();
    store.rememberSenderPaths(sent);
    // For a resend, the failed record goes and the alias takes its place, so calls that still use
    // the old ID reach the service's message.
    if (!provisionalID.isEmpty()) {
        store.removeFailed(provisionalID);
        store.addAlias(provisionalID, sent.msgID);
    }
    // ingest works on this copy, and the caller receives the copy as ingest left it.
    ChatMessage cached = sent;
    m_engine.ingest(cached);
    co_return ChatValueResult<ChatMessage>::success(std::move(cached));
}

// Sends one file to the service in a single request and returns the reply's JSON object, whose
// fields uploadMedia checks. The whole file is held in memory, once raw and once as base64 text.
QCoro::Task<ChatValueResult<ordered_json>> MessageManager::upload(const char* kind, QString path) {
    using R = ordered_json;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) co_return refused<R>(ChatCode::kFileFailed);
    // Tested before reading, so an oversized file is never loaded. The same test follows on the
    // bytes read, because the file can grow in between.
    if (file.size() > ChatProtocol::kMaxUploadBytes) co_return refused<R>(ChatCode::kTooLarge);
    const QByteArray bytes = file.readAll();
    // readAll() also returns an empty array on a read error, so this covers both a failed read and
    // a file emptied since the draft was made.
    if (bytes.isEmpty()) co_return refused<R>(ChatCode::kFileFailed);
    if (bytes.size() > ChatProtocol::kMaxUploadBytes) co_return refused<R>(ChatCode::kTooLarge);
    file.close();

    ordered_json args = ordered_json::object();
    args[ChatProtocol::Field::kKind] = kind;
    writeKey(args, ChatProtocol::Field::kFileName, QFileInfo(path).fileName());
    // JSON cannot hold raw bytes. Base64 turns 3 bytes into 4 characters, so a file of 3 MiB
    // becomes 4 MiB of text.
    args[ChatProtocol::Field::kUploadData] = bytes.toBase64().toStdString();
    // Big files need longer than an ordinary request: allow a second per MiB on top.
    const int timeoutMs =
        m_engine.connection().requestTimeoutMs() + int(bytes.size() / (1024 * 1024)) * 1000;
    // The division drops fractions: 5.5 MiB adds 5000 ms to the ordinary timeout, and a file below
    // 1 MiB adds nothing.
    const ServiceReply reply = co_await m_engine.call(Op::kMediaUpload, std::move(args), timeoutMs);
    if (!reply.ok()) co_return refused<R>(reply.code, reply.desc);
    if (!reply.data.is_object()) co_return refused<R>(ChatCode::kFileFailed);
    co_return ChatValueResult<ordered_json>::success(reply.data);
}

// Uploads whatever media still lacks a URL and fills in the message in place; a message without
// media succeeds with no request. Parts that have URLs, from a forward or an earlier attempt, are
// skipped. The message has to stay alive while this is suspended, which deliver ensures by
// awaiting it. The first failure ends the run, but parts finished before it keep their URLs.
QCoro::Task<ChatResult> MessageManager::uploadMedia(ChatMessage* message) {
    namespace Field = ChatProtocol::Field;
    namespace Kind = ChatProtocol::MediaKind;
    // Carries code and description from a result with a value over to the plain result type
    // returned here.
    const auto failedUpload = [](const ChatValueResult<ordered_json>& r) {
        return makeResult(r.code, r.desc);
    };
    // The reply of the non-image kinds; anything else than an http(s) URL is refused.
    struct Stored {
        QString uuid;
        QString url;
        qint64 size = 0;
        int width = 0;
        int height = 0;
    };
    // Just the URL is required. A missing uuid, size or dimension reads as its default, while a
    // field of the wrong type makes the whole reply unusable.
    const auto readStored = [](const ordered_json& data) -> std::optional<Stored> {
        try {
            Stored stored;
            stored.uuid = readKeyOr<QString>(data, Field::kUuid);
            stored.url = readKeyOr<QString>(data, Field::kUrl);
            stored.size = readKeyOr<qint64>(data, Field::kSize);
            stored.width = readKeyOr<int>(data, Field::kWidth);
            stored.height = readKeyOr<int>(data, Field::kHeight);
            if (!isWebUrl(stored.url)) return std::nullopt;
            return stored;
        } catch (const nlohmann::json::exception&) {
            return std::nullopt;
        }
    };

    // Images differ from the other kinds: the reply holds a list of variants, each with its own
    // URL, instead of one stored file.
    if (message->imageElem && message->imageElem->imageList.isEmpty()) {
        const auto result = co_await upload(Kind::kImage, message->imageElem->path);
        if (!result.ok()) co_return failedUpload(result);
        // A reply without the list is decoded from a null value and so ends in kFileFailed below,
        // like an empty list.
        const auto variants = decodeJson<QList<ImageVariant>>(
            result.data->is_object() && result.data->contains(Field::kImageList)
                ? result.data->at(Field::kImageList)
                : ordered_json());
        if (!variants || variants->isEmpty()) co_return makeResult(ChatCode::kFileFailed);
        // The URLs are checked before anything is assigned. One bad entry refuses the whole list
        // and leaves imageList empty, so a resend uploads the image again.
        for (const ImageVariant& variant : *variants) {
            if (!isWebUrl(variant.url)) co_return makeResult(ChatCode::kFileFailed);
        }
        message->imageElem->imageList = *variants;
        // localUrl describes a file on this device, so no value from a reply may stand in it.
        for (ImageVariant& variant : message->imageElem->imageList) variant.localUrl.reset();
    }
    if (message->soundElem && message->soundElem->url.isEmpty()) {
        const auto result = co_await upload(Kind::kSound, message->soundElem->path);
        if (!result.ok()) co_return failedUpload(result);
        const auto stored = readStored(*result.data);
        if (!stored) co_return makeResult(ChatCode::kFileFailed);
        message->soundElem->url = stored->url;
        message->soundElem->uuid = stored->uuid;
        message->soundElem->dataSize = stored->size;
    }
    if (message->videoElem && message->videoElem->videoUrl.isEmpty()) {
        const auto result = co_await upload(Kind::kVideo, message->videoElem->videoPath);
        if (!result.ok()) co_return failedUpload(result);
        const auto stored = readStored(*result.data);
        if (!stored) co_return makeResult(ChatCode::kFileFailed);
        message->videoElem->videoUrl = stored->url;
        message->videoElem->uuid = stored->uuid;
        message->videoElem->videoSize = stored->size;
    }
    // Tested apart from the video, so that a resend can upload a missing snapshot without sending
    // the video again. No snapshot path means there is nothing to do.
    if (message->videoElem && !message->videoElem->snapshotPath.isEmpty() &&
        message->videoElem->snapshotUrl.isEmpty()) {
        const auto result = co_await upload(Kind::kSnapshot, message->videoElem->snapshotPath);
        if (!result.ok()) co_return failedUpload(result);
        const auto stored = readStored(*result.data);
        if (!stored) co_return makeResult(ChatCode::kFileFailed);
        message->videoElem->snapshotUrl = stored->url;
        message->videoElem->snapshotSize = stored->size;
        // The service's dimensions count only as a pair. If either is 0 or missing, the ones
        // measured by createVideoMessage stay.
        if (stored->width > 0 && stored->height > 0) {
            message->videoElem->snapshotWidth = stored->width;
            message->videoElem->snapshotHeight = stored->height;
        }
    }
    if (message->fileElem && message->fileElem->url.isEmpty()) {
        const auto result = co_await upload(Kind::kFile, message->fileElem->path);
        if (!result.ok()) co_return failedUpload(result);
        const auto stored = readStored(*result.data);
        if (!stored) co_return makeResult(ChatCode::kFileFailed);
        message->fileElem->url = stored->url;
        message->fileElem->uuid = stored->uuid;
        message->fileElem->fileSize = stored->size;
    }
    co_return ChatResult{};
}

// ---- changing -----------------------------------------------------------------------------------

QCoro::Task<ChatResult> MessageManager::recallMessage(QString msgID) {
    if (!m_engine.isSignedIn()) co_return makeResult(ChatCode::kNotLoggedIn);
    const QString id = m_engine.store().resolveMsgID(msgID);
    // GCC 12: named locals before co_await (see README, Contributing)
    ordered_json args = RequestArgs().add("msgID", id).json();
    // Runs after the service agreed, so a refused recall leaves the local copy as it was.
    // Listeners are not told from here; onMessageRecalled comes from a pushed event in
    // handleEvent.
    auto apply = [this, id]() { m_engine.store().markRecalled(id); };
    const ChatResult result =
        co_await callAndApply(m_engine, Op::kRecallMessage, std::move(args), std::move(apply));
    co_return result;
}

// Sends the changed message and caches the version that comes back, which need not equal the one
// passed in.
QCoro::Task<ChatValueResult<MessageChangeInfo>> MessageManager::modifyMessage(ChatMessage message) {
    if (!m_engine.isSignedIn()) co_return refused<MessageChangeInfo>(ChatCode::kNotLoggedIn);
    if (message.msgID.isEmpty()) co_return refused<MessageChangeInfo>(ChatCode::kInvalidArgument);
    message.msgID = m_engine.store().resolveMsgID(message.msgID);
    // Removes the device's own fields before the message is put into the request.
    ChatProtocol::stripDeviceOnlyFields(message);
    const quint64 session = m_engine.sessionGeneration();
    auto result = co_await m_engine.callFor<MessageChangeInfo>(
        Op::kModifyMessage, RequestArgs().add("message", message).json());
    if (result.data && m_engine.isSession(session)) {
        if (result.data->message.msgID.isEmpty()) {
            // Nothing worth caching came back; still hand back a record without device fields.
            ChatProtocol::stripDeviceOnlyFields(result.data->message);
        } else {
            // Data can come beside a failure code, so the message is ingested either way, with the
            // outcome passed on as the second argument.
            m_engine.ingest(result.data->message, result.ok());
        }
    }
    co_return result;
}

QCoro::Task<ChatResult> MessageManager::deleteMessages(QList<QString> msgIDs) {
    if (!m_engine.isSignedIn()) co_return makeResult(ChatCode::kNotLoggedIn);
    const QList<QString> ids = resolved(msgIDs);
    // GCC 12: named locals before co_await (see README, Contributing)
    ordered_json args = RequestArgs().add("msgIDs", ids).json();
    // Uses the same resolved IDs as the request and runs only if the service deleted them, so
    // device and service stay in step.
    auto apply = [this, ids]() { m_engine.store().removeMessages(ids); };
    const ChatResult result =
        co_await callAndApply(m_engine, Op::kDeleteMessages, std::move(args), std::move(apply));
    co_return result;
}

QCoro::Task<ChatResult> MessageManager::clearPeerHistory(QString userID) {
    if (!m_engine.isSignedIn()) co_return makeResult(ChatCode::kNotLoggedIn);
    // GCC 12: named locals before co_await (see README, Contributing)
    const QString conversationID = QStringLiteral("c2c_") + userID;
    // The service wants the bare user ID and the store the prefixed conversation ID: for peer "u1"
    // these are "u1" and "c2c_u1".
    const ChatResult result =
        co_await clearHistoryOf(m_engine, Op::kClearPeerHistory, "userID", userID, conversationID);
    co_return result;
}

QCoro::Task<ChatResult> MessageManager::clearGroupHistory(QString groupID) {
    if (!m_engine.isSignedIn()) co_return makeResult(ChatCode::kNotLoggedIn);
    // GCC 12: named locals before co_await (see README, Contributing)
    const QString conversationID = QStringLiteral("group_") + groupID;
    // As for peers, but group "g1" is stored under "group_g1".
    const ChatResult result = co_await clearHistoryOf(m_engine, Op::kClearGroupHistory, "groupID",
                                                      groupID, conversationID);
    co_return result;
}

// Finds one message by an ID the caller has already resolved, first on the device and then on the
// service. Every failure ends as nullopt, so a caller that must tell an ended session from an
// unknown message has to test the session itself.
QCoro::Task<std::optional<ChatMessage>> MessageManager::lookUpMessage(QString msgID) {
    if (auto known = m_engine.store().knownMessage(msgID)) co_return known;
    // Without a connection the answer is given at once instead of waiting for a request to fail.
    if (!m_engine.connection().isConnected()) co_return std::nullopt;
    const quint64 session = m_engine.sessionGeneration();
    // GCC 12: named locals before co_await (see README, Contributing)
    QList<QString> ids;
    ids.append(msgID);
    auto found = co_await m_engine.callFor<QList<ChatMessage>>(
        Op::kFindMessages, RequestArgs().add("msgIDs", ids).json());
    if (!found.ok() || !m_engine.isSession(session)) co_return std::nullopt;
    for (ChatMessage& message : *found.data) {
        // Takes the message whose ID was asked for and ignores anything else in the reply.
        if (message.msgID != msgID) continue;
        // Stripped before caching, so the cache takes over no device-only field from the service.
        ChatProtocol::stripDeviceOnlyFields(message);
        m_engine.store().cacheMessage(message);
        co_return message;
    }
    co_return std::nullopt;
}

QCoro::Task<ChatResult> MessageManager::setLocalCustomInt(QString msgID, int value) {
    if (!m_engine.isSignedIn()) co_return makeResult(ChatCode::kNotLoggedIn);
    if (msgID.isEmpty()) co_return makeResult(ChatCode::kInvalidArgument);
    const QString id = m_engine.store().resolveMsgID(msgID);
    const quint64 session = m_engine.sessionGeneration();
    const auto message = co_await lookUpMessage(id);
    // Comes before the test for a missing message, because lookUpMessage also returns nullopt when
    // the session ended during its request; the other order would report that as kNotFound.
    if (!m_engine.isSession(session)) co_return makeResult(ChatCode::kNotLoggedIn);
    if (!message) co_return makeResult(ChatCode::kNotFound);
    m_engine.store().setLocalCustomInt(id, value);
    co_return ChatResult{};
}

// Unlike setLocalCustomInt, this does not look the message up first, so it works without a
// connection and never suspends. What can go wrong is the write itself, reported as kFileFailed.
QCoro::Task<ChatResult> MessageManager::setLocalCustomData(QString msgID, QString data) {
    if (!m_engine.isSignedIn()) co_return makeResult(ChatCode::kNotLoggedIn);
    if (msgID.isEmpty()) co_return makeResult(ChatCode::kInvalidArgument);
    if (!m_engine.store().setLocalCustomData(m_engine.store().resolveMsgID(msgID), data)) {
        co_return makeResult(ChatCode::kFileFailed, QStringLiteral("本地数据写入失败"));
    }
    co_return ChatResult{};
}

// Like setGroupReceiveOption, passes its arguments on and returns the service's answer; nothing in
// the device store changes.
QCoro::Task<ChatResult> MessageManager::setPeerReceiveOption(ReceiveOption option,
                                                             QList<QString> userIDs) {
    const ChatResult result = co_await m_engine.callForResult(
        Op::kSetPeerReceiveOption,
        RequestArgs().add("option", option).add("userIDs", userIDs).json());
    co_return result;
}

QCoro::Task<ChatResult> MessageManager::setGroupReceiveOption(QString groupID,
                                                              ReceiveOption option) {
    const ChatResult result = co_await m_engine.callForResult(
        Op::kSetGroupReceiveOption,
        RequestArgs().add("groupID", groupID).add("option", option).json());
    co_return result;
}

// ---- reading ------------------------------------------------------------------------------------

QCoro::Task<ChatValueResult<MessageListResult>> MessageManager::getHistoryMessageList(
    int count, HistoryFetchType type, std::optional<QString> groupID, qint64 lastMsgSeq,
    std::optional<QString> userID, std::optional<QString> lastMsgID) {
    using R = MessageListResult;
    if (!m_engine.isSignedIn()) co_return refused<R>(ChatCode::kNotLoggedIn);
    // An absent ID and an empty one count the same; at least one of the two must name a
    // conversation.
    if (groupID.value_or(QString()).isEmpty() && userID.value_or(QString()).isEmpty()) {
        co_return refused<R>(ChatCode::kInvalidArgument);
    }
    if (count <= 0) co_return refused<R>(ChatCode::kInvalidArgument);
    // Resolved only when set, so that a first page, asked for without a last message, stays
    // without one.
    if (lastMsgID && !lastMsgID->isEmpty()) lastMsgID = m_engine.store().resolveMsgID(*lastMsgID);
    const quint64 session = m_engine.sessionGeneration();
    auto result = co_await m_engine.callFor<MessageListResult>(Op::kGetHistoryMessageList,
                                                               RequestArgs()
                                                                   .add("count", count)
                                                                   .add("type", type)
                                                                   .add("groupID", groupID)
                                                                   .add("lastMsgSeq", lastMsgSeq)
                                                                   .add("userID", userID)
                                                                   .add("lastMsgID", lastMsgID)
                                                                   .json());
    // Data is ingested even if a failure code comes with it; the flag tells the engine whether the
    // messages still belong to its current session.
    if (result.data) {
        m_engine.ingest(result.data->messageList, m_engine.isSession(session));
    }
    co_return result;
}

QCoro::Task<ChatValueResult<QList<ChatMessage>>> MessageManager::getGroupHistoryMessages(
    QString groupID, int count) {
    // GCC 12: named locals before co_await (see README, Contributing)
    ordered_json args = RequestArgs().add("groupID", groupID).add("count", count).json();
    auto result = co_await callAndIngest(m_engine, Op::kGetGroupHistoryMessages, std::move(args));
    co_return result;
}

QCoro::Task<ChatValueResult<QList<ChatMessage>>> MessageManager::getPeerHistoryMessages(
    QString userID, int count) {
    // GCC 12: named locals before co_await (see README, Contributing)
    ordered_json args = RequestArgs().add("userID", userID).add("count", count).json();
    auto result = co_await callAndIngest(m_engine, Op::kGetPeerHistoryMessages, std::move(args));
    co_return result;
}

// Asks the service first and fills the gaps from the device. Messages that cannot be found are
// left out without an error, so the result may be shorter than the request and callers must match
// by msgID, not by position.
QCoro::Task<ChatValueResult<QList<ChatMessage>>> MessageManager::findMessages(
    QList<QString> msgIDs) {
    using R = QList<ChatMessage>;
    if (!m_engine.isSignedIn()) co_return refused<R>(ChatCode::kNotLoggedIn);
    const QList<QString> ids = resolved(msgIDs);
    QList<QString> unique;
    for (const QString& id : ids) {
        // Each ID is asked for once, and empty ones are dropped. The list with duplicates is kept
        // for building the answer at the end.
        if (!id.isEmpty() && !unique.contains(id)) unique.append(id);
    }
    QHash<QString, ChatMessage> found;
    const quint64 session = m_engine.sessionGeneration();
    if (!unique.isEmpty() && m_engine.connection().isConnected()) {
        auto reply = co_await m_engine.callFor<QList<ChatMessage>>(
            Op::kFindMessages, RequestArgs().add("msgIDs", unique).json());
        if (!m_engine.isSession(session)) co_return refused<R>(ChatCode::kNotLoggedIn);
        if (reply.ok()) {
            // Ingested before copying, so the map holds the messages as the engine left them.
            m_engine.ingest(*reply.data);
            for (const ChatMessage& message : *reply.data) found.insert(message.msgID, message);
        } else if (reply.code != ChatCode::kNetwork) {
            // A network failure falls through to the device's copies. Any other code is a real
            // answer from the service and ends the call.
            co_return refused<R>(reply.code, reply.desc);
        }
    }
    // What the service did not answer (out of reach, failed sends, inner messages of merged
    // records) comes from the device.
    for (const QString& id : unique) {
        if (found.contains(id)) continue;
        if (auto known = m_engine.store().knownMessage(id)) {
            // Service messages went through ingest above; those from the device get their
            // decoration here.
            m_engine.store().decorate(*known);
            found.insert(id, *known);
        }
    }
    QList<ChatMessage> messages;
    // Walks the caller's list, not the unique one: for [a, b, a] with b unknown the answer is [a,
    // a].
    for (int i = 0; i < ids.size(); ++i) {
        const auto it = found.constFind(ids.at(i));
        if (it == found.constEnd()) continue;
        messages.append(*it);
    }
    co_return ChatValueResult<R>::success(std::move(messages));
}

// Fetches the messages inside a merged one. They go into the store through putInnerMessages, not
// ingest, which lets findMessages find them by ID afterwards.
QCoro::Task<ChatValueResult<QList<ChatMessage>>> MessageManager::downloadMergedMessages(
    QString msgID) {
    using R = QList<ChatMessage>;
    if (!m_engine.isSignedIn()) co_return refused<R>(ChatCode::kNotLoggedIn);
    const quint64 session = m_engine.sessionGeneration();
    auto result = co_await m_engine.callFor<R>(
        Op::kDownloadMergedMessages,
        RequestArgs().add("msgID", m_engine.store().resolveMsgID(msgID)).json());
    if (result.data) {
        for (ChatMessage& message : *result.data) ChatProtocol::stripDeviceOnlyFields(message);
        // Only the write depends on the session; the caller gets a decorated list in either case.
        if (m_engine.isSession(session)) m_engine.store().putInnerMessages(*result.data);
        m_engine.store().decorate(*result.data);
    }
    co_return result;
}

QCoro::Task<ChatValueResult<MessageOnlineUrl>> MessageManager::getMessageOnlineUrl(QString msgID) {
    if (!m_engine.isSignedIn()) co_return refused<MessageOnlineUrl>(ChatCode::kNotLoggedIn);
    auto result = co_await m_engine.callFor<MessageOnlineUrl>(
        Op::kGetMessageOnlineUrl,
        RequestArgs().add("msgID", m_engine.store().resolveMsgID(msgID)).json());
    // After this test result.data can be dereferenced. The failure is built anew, so it carries
    // code and description but no data.
    if (!result.ok()) co_return refused<MessageOnlineUrl>(result.code, result.desc);
    ChatProtocol::stripDeviceOnlyFields(*result.data);
    co_return result;
}

QString MessageManager::downloadFolder() const {
    return m_engine.mediaFolder();
}

// Starts a download and returns; success means it was accepted, not that the file is there.
// Progress and outcome follow as onDownloadProgress events, while a refusal by return code
// produces none.
QCoro::Task<ChatResult> MessageManager::downloadMessage(int imageType, bool isSnapshot,
                                                        QString msgID) {
    if (!m_engine.isSignedIn()) co_return makeResult(ChatCode::kNotLoggedIn);
    if (msgID.isEmpty()) co_return makeResult(ChatCode::kInvalidArgument);
    const QString id = m_engine.store().resolveMsgID(msgID);
    const quint64 session = m_engine.sessionGeneration();
    const auto message = co_await lookUpMessage(id);
    // As in setLocalCustomInt, the session is tested first, since an ended one also makes the
    // lookup come back empty.
    if (!m_engine.isSession(session)) co_return makeResult(ChatCode::kNotLoggedIn);
    if (!message) co_return makeResult(ChatCode::kNotFound);

    using Slot = DeviceStore::FileSlot;
    QString url;
    QString name;
    Slot slot = Slot::kFile;
    if (message->imageElem) {
        for (const ImageVariant& variant : message->imageElem->imageList) {
            // The loop does not stop at a match, so the last variant of the wanted type wins. With
            // no match, url stays empty and the call is refused further down.
            if (variant.type != imageType) continue;
            url = variant.url;
            name = QUrl(variant.url).fileName();
            // A URL ending in a slash has no file name, so the uuid stands in; "image" is the last
            // resort below.
            if (name.isEmpty()) name = variant.uuid;
        }
        static const char* const kPrefixes[] = {"", "big_", "small_"};
        // Guards the array access below: the prefixes cover types 0 to 2.
        if (imageType < 0 || imageType > 2) co_return makeResult(ChatCode::kInvalidArgument);
        slot = imageType == 0 ? Slot::kImageOriginal
                              : (imageType == 1 ? Slot::kImageBig : Slot::kImageSmall);
        // The prefix keeps the sizes of one image apart in the message's folder, as in a.jpg,
        // big_a.jpg and small_a.jpg, even if their URLs end in the same name.
        name = QLatin1String(kPrefixes[imageType]) +
               FileNames::sanitizedBaseName(name, QStringLiteral("image"));
    } else if (message->videoElem) {
        // Videos, sounds and files choose their URL without imageType, though it still goes into
        // the key and the events.
        if (isSnapshot) {
            url = message->videoElem->snapshotUrl;
            slot = Slot::kSnapshot;
            name = QStringLiteral("snapshot_") +
                   FileNames::sanitizedBaseName(QUrl(url).fileName(), QStringLiteral("snapshot"));
        } else {
            url = message->videoElem->videoUrl;
            slot = Slot::kVideo;
            name = FileNames::sanitizedBaseName(QUrl(url).fileName(), QStringLiteral("video"));
        }
    } else if (message->soundElem) {
        url = message->soundElem->url;
        slot = Slot::kSound;
        name = FileNames::sanitizedBaseName(QUrl(url).fileName(), QStringLiteral("sound"));
    } else if (message->fileElem) {
        url = message->fileElem->url;
        slot = Slot::kFile;
        // The sender's file name is preferred, and the name from the URL is passed as the
        // alternative. Both are sanitized, because they come from outside and become part of a
        // local path.
        const QString fromUrl = FileNames::sanitizedBaseName(QUrl(url).fileName());
        name = FileNames::sanitizedBaseName(message->fileElem->fileName, fromUrl);
    }
    // Nothing to fetch (no media, no such variant) or nothing we may fetch: no events at all.
    if (url.isEmpty() || !isWebUrl(url)) co_return makeResult(ChatCode::kInvalidArgument);

    // Large image, message m1: "m1|1|0". Built from the resolved ID, so asking by the provisional
    // and by the service's ID leads to the same running download.
    const QString key = QStringLiteral("%1|%2|%3").arg(id).arg(imageType).arg(isSnapshot ? 1 : 0);
    MediaDownloader& downloader = m_engine.downloader();
    // No co_await lies between this test and start(), so another coroutine on the same thread
    // cannot start the same key in between.
    if (downloader.isRunning(key)) {
        co_return makeResult(ChatCode::kInvalidArgument,
                             QString::fromLatin1(kMessageIsDownloading));
    }

    MediaDownloadProgress base;
    // Events carry the ID the caller used, not the resolved one, so listeners can match them to
    // the request.
    base.msgID = msgID;
    base.type = imageType;
    base.isSnapshot = isSnapshot;

    const QString existing = m_engine.store().localFile(id, slot);
    // A file deleted since its last download fails the isFile() test and is fetched again.
    if (!existing.isEmpty() && QFileInfo(existing).isFile()) {
        MediaDownloadProgress done = base;
        done.isFinish = true;
        // Equal sizes make the event read as complete for listeners that compute a percentage.
        done.currentSize = done.totalSize = QFileInfo(existing).size();
        done.path = existing;
        // Like a real download, the event follows the call's answer.
        QMetaObject::invokeMethod(
            &downloader,
            [this, done, session] {
                // Tested again when the queued call runs, since the user may have signed out after
                // it was posted. The event and session number are captured by value because the
                // coroutine may be gone by then.
                if (!m_engine.isSession(session)) return;
                m_listeners.forEach([&](MessageListener* l) { l->onDownloadProgress(done); });
            },
            Qt::QueuedConnection);
        co_return ChatResult{};
    }

    MediaDownloader::Job job;
    job.key = key;
    job.url = QUrl(url);
    // Each message gets its own folder, so equal file names from different messages do not
    // collide.
    job.targetPath = m_engine.mediaFolder() + QLatin1Char('/') + FileNames::folderNameFor(id) +
                     QLatin1Char('/') + name;
    job.progress = base;
    DeviceStore* store = &m_engine.store();
    // The callback records the path in the store, which lets the next call for this slot take the
    // shortcut above. It runs before the finished event and holds a raw pointer, so the store must
    // outlive the download.
    downloader.start(
        job, [store, id, slot](const QString& path) { store->setLocalFile(id, slot, path); });
    co_return ChatResult{};
}

QCoro::Task<ChatValueResult<MessageSearchResult>> MessageManager::searchLocalMessages(
    MessageSearchParam param) {
    if (!m_engine.isSignedIn()) co_return refused<MessageSearchResult>(ChatCode::kNotLoggedIn);
    // Answers from the store without a request, so it also works offline. The current time is
    // passed in from the engine rather than taken from the device clock.
    co_return m_engine.store().search(param, m_engine.serverTimeSecs());
}

// The service gets resolved IDs, and its receipts are returned as they come; a caller holding a
// provisional ID must not expect to find it in them.
QCoro::Task<ChatValueResult<QList<MessageReceipt>>> MessageManager::getReadReceipts(
    QList<QString> msgIDs) {
    auto result = co_await m_engine.callFor<QList<MessageReceipt>>(
        Op::kGetReadReceipts, RequestArgs().add("msgIDs", resolved(msgIDs)).json());
    co_return result;
}

// Changes nothing on the device: the result is the service's answer alone.
QCoro::Task<ChatResult> MessageManager::sendReadReceipts(QList<QString> msgIDs) {
    const ChatResult result = co_await m_engine.callForResult(
        Op::kSendReadReceipts, RequestArgs().add("msgIDs", resolved(msgIDs)).json());
    co_return result;
}

QCoro::Task<ChatValueResult<OrderedMap<QString, QString>>> MessageManager::translateText(
    QString targetLanguage, QList<QString> texts) {
    auto result = co_await m_engine.callFor<OrderedMap<QString, QString>>(
        Op::kTranslateText,
        RequestArgs().add("targetLanguage", targetLanguage).add("texts", texts).json());
    co_return result;
}

// ---- events -------------------------------------------------------------------------------------

void MessageManager::handleEvent(const QString& event, const ordered_json& data) {
    // Converted once, so that each comparison with the event constants is by content and not by
    // pointer.
    const QByteArray name = event.toUtf8();
    if (name == Event::kNewMessage || name == Event::kMessageModified) {
        auto message = eventField<ChatMessage>(data, "message");
        // An event whose field is missing or unreadable is dropped here: no store change and no
        // call to listeners.
        if (!message) return;
        // Ingested before listeners are called, so one that asks the store about this message
        // already finds it, and all of them see the same processed copy.
        m_engine.ingest(*message);
        if (name == Event::kNewMessage) {
            m_listeners.forEach([&](MessageListener* l) { l->onNewMessage(*message); });
        } else {
            m_listeners.forEach([&](MessageListener* l) { l->onMessageModified(*message); });
        }
    } else if (name == Event::kMessageRecalled) {
        const auto msgID = eventField<QString>(data, "msgID");
        if (!msgID) return;
        // Same order as above: the store knows of the recall before a listener reacts to it.
        m_engine.store().markRecalled(*msgID);
        m_listeners.forEach([&](MessageListener* l) { l->onMessageRecalled(*msgID); });
    } else if (name == Event::kC2CReadReceipts || name == Event::kGroupReadReceipts) {
        const auto receipts = eventField<QList<MessageReceipt>>(data, "receipts");
        if (!receipts) return;
        // Receipts are not stored here; they reach listeners as received, and the event name
        // decides between the two callbacks.
        if (name == Event::kC2CReadReceipts) {
            m_listeners.forEach([&](MessageListener* l) { l->onC2CReadReceipts(*receipts); });
        } else {
            m_listeners.forEach([&](MessageListener* l) { l->onGroupReadReceipts(*receipts); });
        }
    } else {
        // Unknown names are just logged at debug level, so an event this client does not handle
        // does no harm.
        qCDebug(lcMessageManager) << "unhandled event" << event;
    }
}
