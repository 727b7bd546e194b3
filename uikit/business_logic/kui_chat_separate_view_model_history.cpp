// History pages and read receipts of the per-chat view model.
#include "business_logic/korvane_cloud_chat_log.h"
#include "business_logic/kui_chat_global_model.h"
#include "data_services/services/message_service.h"
#include "kui_chat_separate_view_model.h"
#include "ui/utils/message_encryption.h"

#include <QStringList>

#include <algorithm>
#include <exception>

QCoro::Task<QList<ChatMessage>> KUIChatSeparateViewModel::applyHistoryHook(
    QList<ChatMessage> list) {
    if (!m_lifeCycle.has_value() || !m_lifeCycle->historyPageHook) co_return list;
    // A copy: the hook may outlive a change of m_lifeCycle while it runs.
    const auto hook = m_lifeCycle->historyPageHook;
    co_return co_await hook(std::move(list));
}

bool KUIChatSeparateViewModel::historyHookKeepsLists() const {
    if (!m_lifeCycle.has_value() || !m_lifeCycle->historyPageHook) return true;
    using Hook = QCoro::Task<QList<ChatMessage>> (*)(QList<ChatMessage>);
    const Hook* hook = m_lifeCycle->historyPageHook.target<Hook>();
    return hook != nullptr && *hook == &DefaultLifeCycle::defaultMessageListSolution;
}

QCoro::Task<QList<ChatMessage>> KUIChatSeparateViewModel::decryptMessageList(
    QList<ChatMessage> list) {
    co_return co_await decryptMessageList(std::move(list), std::nullopt);
}

QCoro::Task<QList<ChatMessage>> KUIChatSeparateViewModel::decryptMessageList(
    QList<ChatMessage> list, std::optional<QSet<QString>> onlyMsgIDs) {
    QStringList texts;
    QList<qsizetype> positions;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const ChatMessage& message = list.at(i);
        if (message.elemType != toInt(ElemType::kText) || !message.textElem.has_value()) continue;
        if (message.textElem->text.isEmpty()) continue;
        // Stored messages were decrypted when their page came; only the new page goes again.
        if (onlyMsgIDs.has_value() && !onlyMsgIDs->contains(message.msgID)) continue;
        texts.append(message.textElem->text);
        positions.append(i);
    }
    if (texts.isEmpty()) co_return list;
    // One worker job per page keeps long histories off the UI thread.
    const QStringList plain = co_await MessageEncryption::batchDecryptAsync(std::move(texts));
    const qsizetype n = std::min(plain.size(), positions.size());
    for (qsizetype i = 0; i < n; ++i) list[positions.at(i)].textElem->text = plain.at(i);
    co_return list;
}

QCoro::Task<bool> KUIChatSeparateViewModel::loadChatRecord(int count, LoadDirection direction,
                                                           std::optional<QString> lastMsgID,
                                                           qint64 lastMsgSeq) {
    QPointer<KUIChatSeparateViewModel> self(this);
    try {
        if (m_messageService == nullptr) co_return false;
        const bool latest = direction == LoadDirection::latest;
        if (latest) m_haveMoreLatestData = false;
        const QString key = m_conversationID;
        const bool group = m_conversationType == ConvType::group;
        // What the list holds before the page is asked for: a first page replaces it, but what
        // joins meanwhile (an own send, an arrival) is newer than the page and must stay.
        QSet<QString> heldBefore;
        if (!lastMsgID.has_value()) {
            listOf(key).parts().forEach(
                [&](const ChatMessage& message) { heldBefore.insert(message.msgID); });
        }

        // GCC 12 destroys a value made in a branch of ?: inside an awaited call twice (here the
        // conversation's ID, released once too often): the IDs are named first.
        const std::optional<QString> groupKey = group ? std::optional<QString>(key) : std::nullopt;
        const std::optional<QString> userKey = group ? std::nullopt : std::optional<QString>(key);
        const HistoryFetchType fetchType =
            latest ? HistoryFetchType::kCloudNewer : HistoryFetchType::kCloudOlder;
        const std::optional<MessageListResult> page =
            co_await m_messageService->getHistoryMessageListWithComplete(
                count, fetchType, groupKey, lastMsgSeq, userKey, lastMsgID);
        if (!self) co_return false;
        if (!page.has_value()) co_return false;

        bool result = false;
        if (latest) {
            m_haveMoreLatestData = !page->isFinished;
        } else {
            result = !page->isFinished;
        }
        notify();

        KUIChatGlobalModel* s = store();
        if (s == nullptr) co_return false;
        const bool anchored = lastMsgID.has_value() && s->hasStoredMessageList(key);
        if (anchored && historyHookKeepsLists()) {
            // The hook would hand the combined list back as it is: the page alone is decrypted,
            // then joins the list as it stands when the page is ready, so nothing that arrived
            // during the decryption is lost.
            QList<ChatMessage> decrypted = co_await decryptMessageList(page->messageList);
            if (!self || store() == nullptr) co_return false;
            if (latest) {
                // Newest first on top of the list, which is not copied. Only the messages that
                // joined are new: a jump may already hold some of the page.
                QList<ChatMessage> newestFirst;
                newestFirst.reserve(decrypted.size());
                for (auto it = decrypted.crbegin(); it != decrypted.crend(); ++it) {
                    newestFirst.append(*it);
                }
                KUIChatGlobalModel* target = store();
                const qsizetype joined = target->addNewerPage(key, std::move(newestFirst));
                target->setReceivedNewMessageCount(target->receivedNewMessageCount() + int(joined));
            } else {
                store()->addOlderPage(key, std::move(decrypted));
            }
            finishPageLoad(key, page->messageList, latest, result);
            if (latest) markShownRead();
            co_return result;
        }
        QList<ChatMessage> combined;
        if (!anchored) {
            combined = page->messageList;
        } else {
            // Combined with the list as it stands now that the page is here, not as it stood
            // when the load started.
            const QList<ChatMessage> stored = listOf(key).messages();
            if (latest) {
                s->setReceivedNewMessageCount(s->receivedNewMessageCount() +
                                              int(page->messageList.size()));
                combined.reserve(stored.size() + page->messageList.size());
                for (auto it = page->messageList.crbegin(); it != page->messageList.crend(); ++it) {
                    combined.append(*it);
                }
                combined.append(stored);
            } else {
                combined = stored;
                combined.append(page->messageList);
            }
        }
        QList<ChatMessage> hooked = co_await applyHistoryHook(std::move(combined));
        if (!self) co_return false;
        std::optional<QSet<QString>> pageIDs;
        if (anchored) {
            pageIDs.emplace();
            for (const ChatMessage& message : page->messageList) pageIDs->insert(message.msgID);
        }
        QList<ChatMessage> decrypted =
            co_await decryptMessageList(std::move(hooked), std::move(pageIDs));
        if (!self || store() == nullptr) co_return false;
        if (!anchored) keepJoinedMeanwhile(decrypted, listOf(key).parts(), heldBefore);
        store()->setMessageList(key, std::move(decrypted), false, false);
        finishPageLoad(key, page->messageList, latest, result);
        if (latest || !anchored) markShownRead();
        co_return result;
    } catch (const std::exception& e) {
        KorvaneCloudChatLog::i(QStringLiteral("loadChatRecord error: ") +
                               QString::fromUtf8(e.what()));
    } catch (...) {
        KorvaneCloudChatLog::i(QStringLiteral("loadChatRecord error: unknown"));
    }
    co_return false;
}

void KUIChatSeparateViewModel::keepJoinedMeanwhile(QList<ChatMessage>& page,
                                                   const KUIChatMessageParts& current,
                                                   const QSet<QString>& heldBefore) {
    QSet<QString> inPage;
    for (const ChatMessage& message : page) inPage.insert(message.msgID);
    QList<ChatMessage> joined = current.copiesWhere([&](const ChatMessage& message) {
        return !message.msgID.isEmpty() && !heldBefore.contains(message.msgID) &&
               !inPage.contains(message.msgID);
    });
    if (joined.isEmpty()) return;
    // Newest first: what joined meanwhile goes on top of the page, in the order it stood.
    joined.append(std::move(page));
    page = std::move(joined);
}

void KUIChatSeparateViewModel::markShownRead() {
    // A page of the newest messages is now shown: the read mark names them (the one made on
    // opening may have come before the page).
    if (!m_disposed) markMessageAsRead();
}

void KUIChatSeparateViewModel::finishPageLoad(const QString& key, const QList<ChatMessage>& page,
                                              bool latest, bool result) {
    if (m_chatConfig.enableReadReceipt && !page.isEmpty()) getMsgReadReceipt(page);
    if (latest && !m_haveMoreLatestData) {
        store()->setMessageListPosition(key, HistoryMessagePosition::inTwoScreen);
    }
    notify();
    // A newer page says nothing about older history: after a jump the history above the page
    // stays reachable.
    if (!latest) m_haveMoreData = result;
}

QCoro::Task<bool> KUIChatSeparateViewModel::loadListForSpecificMessage(qint64 seq) {
    QPointer<KUIChatSeparateViewModel> self(this);
    if (m_messageService == nullptr) co_return false;
    const QString key = m_conversationID;
    const bool group = m_conversationType == ConvType::group;
    // Named first, as in loadChatRecord (GCC 12 and ?: inside an awaited call).
    const std::optional<QString> groupKey = group ? std::optional<QString>(key) : std::nullopt;
    const std::optional<QString> userKey = group ? std::nullopt : std::optional<QString>(key);
    const qint64 fromSeq = std::max<qint64>(0, seq);
    const std::optional<MessageListResult> result =
        co_await m_messageService->getHistoryMessageListWithComplete(
            20, HistoryFetchType::kCloudOlder, groupKey, fromSeq, userKey, std::nullopt);
    if (!self) co_return false;
    const QList<ChatMessage> page = result ? result->messageList : QList<ChatMessage>{};
    const bool isFinished = result ? result->isFinished : false;

    m_haveMoreLatestData = true;
    if (KUIChatGlobalModel* s = store()) {
        s->setMessageListPosition(key, HistoryMessagePosition::notShowLatest);
    }
    QList<ChatMessage> hooked = co_await applyHistoryHook(page);
    if (!self) co_return false;
    QList<ChatMessage> list = co_await decryptMessageList(std::move(hooked));
    if (!self) co_return false;

    // An empty page has no message to take the divider's place from: it is stored without one.
    if (!list.isEmpty()) {
        ChatMessage divider;
        divider.elemType = kUnreadDividerElemType;
        divider.userID = QString();
        divider.isSelf = false;
        divider.msgID = list.first().msgID;
        divider.seq = list.first().seq;
        divider.timestamp = kUnreadDividerTimestamp;
        // The page's newest message is the first unread one: the divider goes right before it
        // in display order (oldest at the top), after the messages already read.
        list.insert(1, divider);
    }
    if (KUIChatGlobalModel* s = store()) s->setMessageList(key, list, false, false);
    if (m_chatConfig.enableReadReceipt) getMsgReadReceipt(list);
    m_haveMoreData = !isFinished;
    co_return m_haveMoreData;
}

// ---- read receipts -----------------------------------------------------------------------------

QCoro::Task<> KUIChatSeparateViewModel::getMsgReadReceipt(QList<ChatMessage> messages) {
    QList<QString> msgIDs;
    for (const ChatMessage& message : messages) {
        // An unknown sender counts as the user.
        if (!message.isSelf.value_or(true) || !message.needReadReceipt) continue;
        if (KUIChatGlobalModel::effectiveStatus(message) !=
            std::optional<int>(toInt(MessageStatus::kSendSuccess))) {
            continue;
        }
        msgIDs.append(message.msgID);
    }
    if (msgIDs.isEmpty()) co_return;
    QPointer<KUIChatSeparateViewModel> self(this);
    const ChatValueResult<QList<MessageReceipt>> result =
        co_await getMessageReadReceipts(std::move(msgIDs));
    if (!self) co_return;
    if (result.ok() && result.data.has_value()) {
        if (KUIChatGlobalModel* s = store()) {
            for (const MessageReceipt& receipt : *result.data) s->setMessageReadReceipt(receipt);
        }
    }
    notify();
}

QCoro::Task<ChatValueResult<QList<MessageReceipt>>>
KUIChatSeparateViewModel::getMessageReadReceipts(QList<QString> msgIDs) {
    if (m_messageService == nullptr) {
        co_return ChatValueResult<QList<MessageReceipt>>::failure(ChatCode::kNotLoggedIn);
    }
    co_return co_await m_messageService->getMessageReadReceipts(std::move(msgIDs));
}

QCoro::Task<ChatResult> KUIChatSeparateViewModel::sendMessageReadReceipts(QList<QString> msgIDs) {
    if (m_messageService == nullptr) co_return makeResult(ChatCode::kNotLoggedIn);
    co_return co_await m_messageService->sendMessageReadReceipts(std::move(msgIDs));
}

void KUIChatSeparateViewModel::addToMessageReadReceiptList(const ChatMessage& message) {
    if (!m_chatConfig.enableReadReceipt) return;
    m_readReceipts->add(message);
}
