/*
 * Runs the kit's message operations on the chat client. Most coroutines copy the weak core pointer
 * into a local, await one manager call, then let valueOrReport or reported turn a failure into a
 * notice and shape the return value. History and translation report by hand, since they handle the
 * data apart from the code. Read receipts and read marks go through retryMarkMessageAsRead, which
 * repeats a failing call and reports at most once. No member is touched after an await, so a
 * pending call does not need this object to stay alive.
 */
#include "data_services/services/message_service_impl.h"

#include "business_logic/kui_reading_pause.h"
#include "chat_client.h"
#include "clock.h"
#include "data_services/core/core_services_impl.h"
#include "data_services/kit_chat_client.h"
#include "data_services/service_locator.h"
#include "data_services/services/facade_notice.h"
#include "data_services/services/group_gone_notice.h"
#include "records/chat_codes.h"

#include <functional>

namespace {

// Serves the message calls and the read receipts; the two read marks ask the conversation manager
// instead.
MessageManager& messages() {
    return kitChatClient().messageManager();
}

using Text = FacadeNotice::Text;

// Read marking and receipts are background work that often meets a passing network hiccup, so
// they get three tries; the user hears about it only once, after the last one.
// A group that is gone or that the user has left has nothing to mark: its answer ends the tries
// quietly. Marks follow arrivals and closing chats (the tips of the user's own dismissal, the
// chat closing after the user's own quit, which the service answers "not a member"), so they are
// no news for the user; the open chat's loads tell that the group is gone (GroupGoneNotice).
QCoro::Task<ChatResult> retryMarkMessageAsRead(QPointer<CoreServicesImpl> core,
                                               std::function<QCoro::Task<ChatResult>()> call,
                                               bool group = false) {
    // Carries the latest answer out of the loop. As kReadTries is above 0, a real answer has
    // replaced this empty one before it is reported.
    ChatResult last;
    // If all tries fail, the loop makes three calls with a 500 ms wait after each, the last
    // included, so the notice is raised no sooner than 1500 ms after the start. A success on the
    // second try returns after one wait and raises no notice.
    for (int attempt = 0; attempt < MessageServiceImpl::kReadTries; ++attempt) {
        // The function must start a new operation on each run, since awaiting a finished task
        // again would not repeat the request. It is held by value in this coroutine's frame, so
        // what the lambda captured stays alive through the awaits and waits.
        last = co_await call();
        if (last.code == 0) co_return last;
        // Only callers that pass group as true leave here. With the default false the same codes
        // use up their tries and end in a notice.
        if (group && (ChatCode::isGroupGone(last.code) || last.code == ChatCode::kPermissionDenied))
            co_return last;
        // The user signed out meanwhile (a chat closing after the sign-out): nothing to mark.
        if (last.code == ChatCode::kNotLoggedIn && core && !core->isLoginDone()) co_return last;
        // Reached after a failure that none of the exits above took. Once the core is deleted,
        // kNotLoggedIn gets here as well, because the sign-in state can no longer be asked.
        co_await Clock::sleep(MessageServiceImpl::kReadRetryDelayMs);
    }
    // Only the last answer is reported; the codes of the earlier tries are dropped, even if they
    // differed.
    FacadeNotice::reportFailure(core, last.code, last.desc);
    co_return last;
}

}  // namespace

// The core is looked up once, here. One registered later is not picked up, so the core has to be
// in the locator before this service is built.
MessageServiceImpl::MessageServiceImpl() : m_core(serviceLocator.get<CoreServicesImpl>()) {}

// For callers that already hold the core; it is kept weakly and not owned.
MessageServiceImpl::MessageServiceImpl(CoreServicesImpl* core) : m_core(core) {}

// Passed on to the manager with no list kept here, so destroying this service takes no listener
// off.
void MessageServiceImpl::addAdvancedMsgListener(MessageListener* listener) {
    messages().addListener(listener);
}

void MessageServiceImpl::removeAdvancedMsgListener(MessageListener* listener) {
    messages().removeListener(listener);
}

QCoro::Task<std::optional<MessageCreateResult>> MessageServiceImpl::createTextMessage(
    QString text) {
    // Copied before the await because m_core goes away with this object, while the copy lives in
    // the coroutine's frame. It stays a weak pointer, so a core deleted during the await shows as
    // null and not as a dangling pointer. The coroutines below repeat this step for the same
    // reason.
    const QPointer<CoreServicesImpl> core = m_core;
    // Failure yields nullopt, so a caller must test the optional before it reads the creation id
    // for sendMessage.
    co_return valueOrReport(core, co_await messages().createTextMessage(text));
}

QCoro::Task<std::optional<MessageCreateResult>> MessageServiceImpl::createTextAtMessage(
    QList<QString> atUserList, QString text) {
    const QPointer<CoreServicesImpl> core = m_core;
    co_return valueOrReport(core, co_await messages().createTextAtMessage(atUserList, text));
}

QCoro::Task<std::optional<MessageCreateResult>> MessageServiceImpl::createImageMessage(
    std::optional<QString> imagePath) {
    const QPointer<CoreServicesImpl> core = m_core;
    // The client's call takes a plain string, so an absent path goes out as an empty one and it is
    // left to the client to judge it.
    co_return valueOrReport(core,
                            co_await messages().createImageMessage(imagePath.value_or(QString())));
}

QCoro::Task<std::optional<MessageCreateResult>> MessageServiceImpl::createSoundMessage(
    int duration, QString soundPath) {
    const QPointer<CoreServicesImpl> core = m_core;
    co_return valueOrReport(core, co_await messages().createSoundMessage(duration, soundPath));
}

QCoro::Task<std::optional<MessageCreateResult>> MessageServiceImpl::createVideoMessage(
    std::optional<int> duration, std::optional<QString> snapshotPath, QString videoType,
    std::optional<QString> videoFilePath) {
    Q_UNUSED(videoType);  // the client derives the type from the file
    const QPointer<CoreServicesImpl> core = m_core;
    co_return valueOrReport(core, co_await messages().createVideoMessage(
                                      duration.value_or(1), snapshotPath.value_or(QString()),
                                      videoFilePath.value_or(QString())));
}

QCoro::Task<std::optional<MessageCreateResult>> MessageServiceImpl::createFileMessage(
    QString filePath, QString fileName) {
    const QPointer<CoreServicesImpl> core = m_core;
    co_return valueOrReport(core, co_await messages().createFileMessage(filePath, fileName));
}

QCoro::Task<std::optional<MessageCreateResult>> MessageServiceImpl::createFaceMessage(QString data,
                                                                                      int index) {
    const QPointer<CoreServicesImpl> core = m_core;
    co_return valueOrReport(core, co_await messages().createFaceMessage(data, index));
}

QCoro::Task<std::optional<MessageCreateResult>> MessageServiceImpl::createCustomMessage(
    QString data) {
    const QPointer<CoreServicesImpl> core = m_core;
    co_return valueOrReport(core, co_await messages().createCustomMessage(data));
}

QCoro::Task<std::optional<MessageCreateResult>> MessageServiceImpl::createForwardMessage(
    QString msgID) {
    const QPointer<CoreServicesImpl> core = m_core;
    co_return valueOrReport(core, co_await messages().createForwardMessage(msgID));
}

QCoro::Task<std::optional<MessageCreateResult>> MessageServiceImpl::createMergerMessage(
    QList<QString> abstractList, QString compatibleText, QList<QString> msgIDList, QString title) {
    const QPointer<CoreServicesImpl> core = m_core;
    co_return valueOrReport(core, co_await messages().createMergerMessage(
                                      abstractList, compatibleText, msgIDList, title));
}

QCoro::Task<ChatValueResult<ChatMessage>> MessageServiceImpl::sendMessage(
    QString id, QString receiver, QString groupID, MessagePriority priority, bool onlineUserOnly,
    bool isExcludedFromUnreadCount, bool needReadReceipt, std::optional<PushInfo> offlinePushInfo,
    QString cloudCustomData) {
    const QPointer<CoreServicesImpl> core = m_core;
    // The answer is returned whole after the notice, so the caller can still read code and desc,
    // for instance to mark the message as failed.
    co_return reported(
        core,
        co_await messages().sendMessage(id, receiver, groupID, priority, onlineUserOnly,
                                        isExcludedFromUnreadCount, needReadReceipt, offlinePushInfo,
                                        cloudCustomData),
        Text::converted);
}

QCoro::Task<ChatValueResult<ChatMessage>> MessageServiceImpl::reSendMessage(QString msgID,
                                                                            bool onlineUserOnly) {
    const QPointer<CoreServicesImpl> core = m_core;
    // Takes the ID of an existing message, where sendMessage takes a creation id; the notice is
    // built the same way.
    co_return reported(core, co_await messages().resendMessage(msgID, onlineUserOnly),
                       Text::converted);
}

QCoro::Task<ChatResult> MessageServiceImpl::revokeMessage(QString msgID) {
    const QPointer<CoreServicesImpl> core = m_core;
    co_return reported(core, co_await messages().recallMessage(msgID));
}

QCoro::Task<ChatValueResult<MessageChangeInfo>> MessageServiceImpl::modifyMessage(
    ChatMessage message) {
    const QPointer<CoreServicesImpl> core = m_core;
    co_return reported(core, co_await messages().modifyMessage(message));
}

QCoro::Task<ChatResult> MessageServiceImpl::deleteMessages(QList<QString> msgIDs) {
    const QPointer<CoreServicesImpl> core = m_core;
    co_return reported(core, co_await messages().deleteMessages(msgIDs));
}

QCoro::Task<ChatResult> MessageServiceImpl::clearC2CHistoryMessage(QString userID) {
    const QPointer<CoreServicesImpl> core = m_core;
    co_return reported(core, co_await messages().clearPeerHistory(userID));
}

QCoro::Task<ChatResult> MessageServiceImpl::clearGroupHistoryMessage(QString groupID) {
    const QPointer<CoreServicesImpl> core = m_core;
    co_return reported(core, co_await messages().clearGroupHistory(groupID));
}

QCoro::Task<ChatResult> MessageServiceImpl::setLocalCustomInt(int value, QString msgID) {
    const QPointer<CoreServicesImpl> core = m_core;
    // The arguments change places: the client takes the message ID first.
    co_return reported(core, co_await messages().setLocalCustomInt(msgID, value));
}

QCoro::Task<ChatResult> MessageServiceImpl::setC2CReceiveMessageOpt(ReceiveOption option,
                                                                    QList<QString> userIDs) {
    const QPointer<CoreServicesImpl> core = m_core;
    // The option comes first and the users follow as a list; the group variant below takes the
    // group ID first and one group per call.
    co_return reported(core, co_await messages().setPeerReceiveOption(option, userIDs));
}

QCoro::Task<ChatResult> MessageServiceImpl::setGroupReceiveMessageOpt(QString groupID,
                                                                      ReceiveOption option) {
    const QPointer<CoreServicesImpl> core = m_core;
    co_return reported(core, co_await messages().setGroupReceiveOption(groupID, option));
}

QCoro::Task<std::optional<MessageListResult>> MessageServiceImpl::getHistoryMessageListWithComplete(
    int count, HistoryFetchType type, std::optional<QString> groupID, qint64 lastMsgSeq,
    std::optional<QString> userID, std::optional<QString> lastMsgID) {
    const QPointer<CoreServicesImpl> core = m_core;
    // The whole answer is kept in a local because code and data are both needed. valueOrReport
    // would drop a page that came with a failure code.
    const ChatValueResult<MessageListResult> result = co_await messages().getHistoryMessageList(
        count, type, groupID, lastMsgSeq, userID, lastMsgID);
    // A partial page comes with a failure code; the caller still shows what arrived. A group
    // that went meanwhile (dismissed while the chat opened) is told once per opening.
    if (groupID) {
        // The test is on presence, not content: a groupID holding an empty string still takes this
        // branch, and so does a call that sets userID as well.
        GroupGoneNotice::report(core, *groupID, result.code, result.desc);
    } else {
        // Called without looking at the code, so successful answers pass through here too.
        FacadeNotice::reportFailure(core, result.code, result.desc);
    }
    // Returned as the client filled it: nullopt means that no page came, not merely that the code
    // was nonzero.
    co_return result.data;
}

QCoro::Task<std::optional<QList<ChatMessage>>> MessageServiceImpl::findMessages(
    QList<QString> msgIDs) {
    const QPointer<CoreServicesImpl> core = m_core;
    co_return valueOrReport(core, co_await messages().findMessages(msgIDs));
}

QCoro::Task<std::optional<QList<ChatMessage>>> MessageServiceImpl::downloadMergerMessage(
    QString msgID) {
    const QPointer<CoreServicesImpl> core = m_core;
    co_return valueOrReport(core, co_await messages().downloadMergedMessages(msgID));
}

QCoro::Task<ChatResult> MessageServiceImpl::downloadMessage(int imageType, bool isSnapshot,
                                                            QString msgID) {
    const QPointer<CoreServicesImpl> core = m_core;
    co_return reported(core, co_await messages().downloadMessage(imageType, isSnapshot, msgID));
}

QCoro::Task<ChatValueResult<MessageOnlineUrl>> MessageServiceImpl::getMessageOnlineUrl(
    QString msgID) {
    const QPointer<CoreServicesImpl> core = m_core;
    co_return reported(core, co_await messages().getMessageOnlineUrl(msgID));
}

QCoro::Task<ChatValueResult<MessageSearchResult>> MessageServiceImpl::searchLocalMessages(
    MessageSearchParam param) {
    const QPointer<CoreServicesImpl> core = m_core;
    co_return reported(core, co_await messages().searchLocalMessages(param));
}

QCoro::Task<ChatValueResult<QList<MessageReceipt>>> MessageServiceImpl::getMessageReadReceipts(
    QList<QString> msgIDs) {
    const QPointer<CoreServicesImpl> core = m_core;
    co_return reported(core, co_await messages().getReadReceipts(msgIDs));
}

QCoro::Task<QString> MessageServiceImpl::translateText(QString text, QString targetLanguage) {
    const QPointer<CoreServicesImpl> core = m_core;
    // GCC 12: named locals before co_await (see README, Contributing)
    const QList<QString> texts{text};
    // The client takes the language first and a list of texts, so the single text goes out as a
    // list of one.
    const auto result = co_await messages().translateText(targetLanguage, texts);
    FacadeNotice::reportFailure(core, result.code, result.desc);
    // Reported first, then tested: the lookup below would dereference an empty optional if no data
    // came.
    if (!result.data) co_return QString();
    // Translations are looked up by source text, so the key must be exactly the text that was
    // sent: for Hallo, the entry under Hallo.
    co_return result.data->value(text);
}

QCoro::Task<ChatResult> MessageServiceImpl::sendMessageReadReceipts(QList<QString> msgIDs) {
    // Captures a copy of the IDs so that each try can send the same list again. The lambda awaits
    // nothing itself; it only hands back the manager's task.
    std::function<QCoro::Task<ChatResult>()> call = [msgIDs]() {
        return messages().sendReadReceipts(msgIDs);
    };
    // No local copy of the core is needed, as m_core is copied into the helper's by-value
    // parameter at the call. The group flag stays false, so a group that is gone is not treated
    // apart here.
    co_return co_await retryMarkMessageAsRead(m_core, std::move(call));
}

QCoro::Task<ChatResult> MessageServiceImpl::markC2CMessageAsRead(QString userID,
                                                                 std::optional<qint64> upToSeq) {
    // Nothing is marked read while the user cannot see the chats; the open chat marks what it
    // shows once they can (KUIChatSeparateViewModel).
    if (KUIReadingPause::isPaused()) co_return ChatResult{};
    // The pause was checked once, above; a pause that begins between two tries does not stop the
    // remaining ones.
    std::function<QCoro::Task<ChatResult>()> call = [userID, upToSeq]() {
        // The conversation is named by a prefix and the ID, so user 42 gives c2c_42. upToSeq is
        // passed on unchanged, absent or not.
        return kitChatClient().conversationManager().clearUnreadCount(
            QStringLiteral("c2c_") + userID, upToSeq);
    };
    co_return co_await retryMarkMessageAsRead(m_core, std::move(call));
}

QCoro::Task<ChatResult> MessageServiceImpl::markGroupMessageAsRead(QString groupID,
                                                                   std::optional<qint64> upToSeq) {
    // Nothing is marked read while the user cannot see the chats; the open chat marks what it
    // shows once they can (KUIChatSeparateViewModel).
    if (KUIReadingPause::isPaused()) co_return ChatResult{};
    std::function<QCoro::Task<ChatResult>()> call = [groupID, upToSeq]() {
        // Group 7 becomes group_7. The prefix must fit the kind of chat, since clearUnreadCount is
        // given nothing else that tells a group from a user.
        return kitChatClient().conversationManager().clearUnreadCount(
            QStringLiteral("group_") + groupID, upToSeq);
    };
    // The true switches on the quiet exit for a group that is gone or was left.
    co_return co_await retryMarkMessageAsRead(m_core, std::move(call), true);
}
