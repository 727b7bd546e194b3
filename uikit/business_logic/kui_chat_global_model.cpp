#include "kui_chat_global_model.h"

#include "business_logic/korvane_cloud_chat_log.h"
#include "data_services/service_locator.h"
#include "data_services/services/group_services.h"
#include "data_services/services/message_service.h"
#include "kui_chat_global_message_listener.h"
#include "kui_chat_stored_list.h"
#include "kui_chat_typing_status.h"
#include "kui_media_download_queue.h"
#include "part_timer.h"
#include "ui/utils/message_encryption.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <utility>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

MessageService* messageService() {
    return serviceLocator.get<MessageService>();
}

// Plain functions (no captures) so the download queue may keep them and run them as coroutines.
QCoro::Task<ChatResult> startQueueDownload(QString msgID) {
    MessageService* service = messageService();
    if (service == nullptr) co_return makeResult(ChatCode::kNotLoggedIn);
    co_return co_await service->downloadMessage(toInt(ImageVariantType::kOriginal), false, msgID);
}

QCoro::Task<std::optional<ChatMessage>> findOneMessage(QString msgID) {
    MessageService* service = messageService();
    if (service == nullptr) co_return std::nullopt;
    QList<QString> ids;
    ids.append(msgID);
    const std::optional<QList<ChatMessage>> found = co_await service->findMessages(ids);
    if (!found || found->isEmpty()) co_return std::nullopt;
    co_return found->first();
}

// The heap keeps the pages of what a burst allocated and freed (its temporaries sit among the
// messages that stay); the trim hands the free ones back.
void trimFreeHeapChatGlobalModel() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

bool isOwn(const ChatMessage& message) {
    return message.isSelf.value_or(true);
}

bool hasGroupIDChatGlobalModel(const ChatMessage& message) {
    return message.groupID.has_value() && !message.groupID->isEmpty();
}

void decryptText(ChatMessage& message) {
    if (message.elemType != toInt(ElemType::kText) || !message.textElem.has_value()) return;
    QString& text = message.textElem->text;
    if (!text.isEmpty()) text = MessageEncryption::decrypt(text);
}

// An image's ratio ("imgAR") lives in the stored copy's local custom data in memory only; the
// chat client's copies never hold it. A replacement image message whose local custom data is a
// JSON object (or empty) without it gets the stored value back; any other key of the
// replacement wins, and text it cannot read is left as it is.
void keepImageRatioChatGlobalModel(const ChatMessage& stored, ChatMessage& replacement) {
    if (replacement.elemType != toInt(ElemType::kImage) || stored.localCustomData.isEmpty() ||
        replacement.localCustomData == stored.localCustomData) {
        return;
    }
    using Json = nlohmann::ordered_json;
    const Json old = Json::parse(stored.localCustomData.toStdString(), nullptr, false);
    if (!old.is_object() || !old.contains("imgAR")) return;
    Json merged = replacement.localCustomData.isEmpty()
                      ? Json::object()
                      : Json::parse(replacement.localCustomData.toStdString(), nullptr, false);
    if (!merged.is_object() || merged.contains("imgAR")) return;
    merged["imgAR"] = old["imgAR"];
    replacement.localCustomData = QString::fromStdString(merged.dump());
}

// What a replacement copy of a message must keep from the copy it replaces: this device's own
// fields, which the chat client's copy may lack.
void carryOverLocalFields(const ChatMessage& stored, ChatMessage& replacement) {
    if (stored.id.has_value() && !stored.id->isEmpty()) replacement.id = stored.id;
    if (stored.random != 0) replacement.random = stored.random;
    if (!stored.localCustomData.isEmpty() && replacement.localCustomData.isEmpty()) {
        replacement.localCustomData = stored.localCustomData;
    } else {
        keepImageRatioChatGlobalModel(stored, replacement);
    }
    if (stored.isSelf != std::optional<bool>(true) || !stored.imageElem.has_value()) return;
    if (!replacement.imageElem.has_value()) {
        replacement.imageElem = stored.imageElem;
        return;
    }
    ImageContent& image = *replacement.imageElem;
    if (image.path.isEmpty()) image.path = stored.imageElem->path;
    for (ImageVariant& variant : image.imageList) {
        if (variant.localUrl.has_value() && !variant.localUrl->isEmpty()) continue;
        for (const ImageVariant& old : stored.imageElem->imageList) {
            if (old.type != variant.type) continue;
            if (old.localUrl.has_value() && !old.localUrl->isEmpty())
                variant.localUrl = old.localUrl;
            break;
        }
    }
}

// How far a message has come: sending, failed, sent, recalled (locally or by the sender).
int statusStepChatGlobalModel(const ChatMessage& message) {
    const std::optional<int> status = KUIChatGlobalModel::effectiveStatus(message);
    if (status == std::optional<int>(toInt(MessageStatus::kRecalled))) return 3;
    if (status == std::optional<int>(toInt(MessageStatus::kSendSuccess))) return 2;
    if (status == std::optional<int>(toInt(MessageStatus::kSendFail))) return 1;
    return 0;
}

// Picks the copies of one message: dividers carry the msgID of the message they stand by, but
// are not that message.
std::function<bool(const ChatMessage&)> copyOfChatGlobalModel(const QString& msgID) {
    return [msgID](const ChatMessage& m) { return KUIChatMessageIndex::isCopyOf(m, msgID); };
}

ChatMessage makeTimeDivider(const ChatMessage& next) {
    ChatMessage divider;
    divider.elemType = KUIChatGlobalModel::kTimeDividerElemType;
    divider.userID = QString();
    divider.isSelf = false;
    divider.timestamp = next.timestamp;
    divider.msgID = QStringLiteral("time-divider-") + QString::number(next.timestamp.value_or(0));
    return divider;
}

// A divider goes before the oldest message and before every message more than 300 s after the
// one before it (exactly 300 s gives none).
bool needsDivider(const ChatMessage* older, const ChatMessage& message) {
    if (older == nullptr) return true;
    if (!older->timestamp.has_value() || !message.timestamp.has_value()) return false;
    return *message.timestamp - *older->timestamp > KUIChatGlobalModel::kTimeDividerGapSecs;
}

// Two builds with the same rows: the same objects, or dividers of the same time.
bool sameRowsChatGlobalModel(const KUIChatDisplayList& a, const KUIChatDisplayList& b) {
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a.sharesRow(i, b, i)) continue;
        if (!a.isDividerRow(i) || !b.isDividerRow(i) || a.at(i).msgID != b.at(i).msgID ||
            a.at(i).timestamp != b.at(i).timestamp) {
            return false;
        }
    }
    return true;
}

// More joins than this and a display list is built afresh over the stored list, so that its
// messages are not spread over too many parts; a stored list in more parts than this is made
// one list again.
constexpr qsizetype kMaxPartsChatGlobalModel = 512;
// More messages changed at once than this and the display list is built afresh.
constexpr qsizetype kMaxReplacedInPlaceChatGlobalModel = 32;

}  // namespace

KUIChatGlobalModel::KUIChatGlobalModel(QObject* parent)
    : QObject(parent),
      m_messageListener(std::make_unique<KUIChatGlobalMessageListener>(this)),
      m_typingStatus(new KUIChatTypingStatus(this)),
      m_flushTimer(new ClockTimer(this)),
      m_releaseTimer(new ClockTimer(this)),
      m_releaseFreeMemory(&trimFreeHeapChatGlobalModel),
      m_sessionContext(new QObject(this)) {
    KUIMediaDownloadQueue::Backend backend;
    backend.startDownload = &startQueueDownload;
    backend.findMessage = &findOneMessage;
    backend.replaceStoredMessage = [this](const ChatMessage& message) {
        updateAsyncMessage(message, conversationKey(message));
    };
    backend.log = [](const QString& line) { KorvaneCloudChatLog::i(line); };
    m_downloadQueue = new KUIMediaDownloadQueue(std::move(backend), this);

    m_flushTimer->setSingleShot(true);
    connect(m_flushTimer, &ClockTimer::timeout, this, &KUIChatGlobalModel::flushBuffer);
    m_releaseTimer->setSingleShot(true);
    connect(m_releaseTimer, &ClockTimer::timeout, this, [this]() {
        // Arrivals still waiting: the burst is not shown yet.
        if (m_flushTimer->isActive()) {
            m_releaseTimer->start(kReleaseQuietMs);
            return;
        }
        if (m_joinedSinceRelease < kReleaseAfterArrivals) return;
        m_joinedSinceRelease = 0;
        if (m_releaseFreeMemory) m_releaseFreeMemory();
    });
    connect(m_typingStatus, &KUIChatTypingStatus::editStatusChanged, this,
            [this](const QString& userID) {
                Q_EMIT editStatusChanged(userID);
                Q_EMIT changed();
            });
    connect(m_downloadQueue, &KUIMediaDownloadQueue::messageProgressChanged, this,
            &KUIChatGlobalModel::messageProgressChanged);
    connect(m_downloadQueue, &KUIMediaDownloadQueue::fileMessageLocationChanged, this,
            &KUIChatGlobalModel::changed);
}

KUIChatGlobalModel::~KUIChatGlobalModel() = default;

// ---- listener and session
// ------------------------------------------------------------------------

MessageListener* KUIChatGlobalModel::messageListener() {
    return m_messageListener.get();
}

void KUIChatGlobalModel::addAdvancedMsgListener() {
    if (MessageService* service = messageService()) {
        service->addAdvancedMsgListener(m_messageListener.get());
    }
}

void KUIChatGlobalModel::removeAdvanceMsgListener() {
    if (MessageService* service = messageService()) {
        service->removeAdvancedMsgListener(m_messageListener.get());
    }
}

void KUIChatGlobalModel::clearData() {
    ++m_generation;
    m_flushTimer->stop();
    m_releaseTimer->stop();
    m_joinedSinceRelease = 0;
    // Read marks scheduled for the previous account must not run in the next one.
    delete m_sessionContext;
    m_sessionContext = new QObject(this);
    m_markReadPending.clear();

    m_stored.clear();
    m_plainStored.clear();
    m_messageIndex.clear();
    m_messageListPositionMap.clear();
    m_currentConversationList.clear();
    m_lifeCycle.reset();
    m_chatConfig = KIMUIKitChatConfig{};
    m_totalUnReadCount = 0;
    m_unreadCountForTongue = 0;
    m_receivedNewMessageCount = 0;
    m_newMessageList.clear();
    m_newMessageBuffer.clear();
    m_bufferOrder.clear();
    m_messageListCache.clear();
    m_plainListCache.clear();
    m_messageListCacheTime.clear();
    m_filterCaches.clear();
    m_groupApplicationList.reset();
    m_messageReadReceiptMap.clear();
    {
        const QSignalBlocker blocker(m_typingStatus);
        m_typingStatus->clear();
    }
    m_downloadQueue->clear();
    Q_EMIT changed();
}

// ---- open chat ---------------------------------------------------------------------------------

QString KUIChatGlobalModel::currentSelectedConv() const {
    return m_currentConversationList.isEmpty() ? QString()
                                               : m_currentConversationList.last().conversationID;
}

void KUIChatGlobalModel::setCurrentConversation(const CurrentConversation& conversation) {
    m_currentConversationList.append(conversation);
    Q_EMIT changed();
}

void KUIChatGlobalModel::clearCurrentConversation() {
    const QString key = currentSelectedConv();
    const auto it = m_stored.constFind(key);
    if (it != m_stored.constEnd()) {
        // n - 1, not n: the oldest kept message would otherwise hang alone below a gap.
        const qsizetype keep =
            std::max<qsizetype>(0, std::min<qsizetype>(kKeptMessagesOnLeave, it->size() - 1));
        // A plain copy of the few: a part of the left list would keep all of it alive.
        storeList(key, it->mid(0, keep).toList());
        // The filter cache would hold the whole left list alive; the kept few are soon asked.
        m_filterCaches.remove(key);
    }
    if (!m_currentConversationList.isEmpty()) m_currentConversationList.removeLast();
    m_newMessageList.clear();
}

void KUIChatGlobalModel::setLifeCycle(std::optional<ChatLifeCycle> lifeCycle) {
    m_lifeCycle = std::move(lifeCycle);
    // The filters shape every display list.
    m_filterCaches.clear();
    m_messageListCache.clear();
    m_plainListCache.clear();
    m_messageListCacheTime.clear();
}

void KUIChatGlobalModel::setChatConfig(const KIMUIKitChatConfig& config) {
    m_chatConfig = config;
}

HistoryMessagePosition KUIChatGlobalModel::getMessageListPosition(const QString& key) {
    auto it = m_messageListPositionMap.find(key);
    if (it == m_messageListPositionMap.end()) {
        it = m_messageListPositionMap.insert(key, HistoryMessagePosition::bottom);
    }
    return *it;
}

void KUIChatGlobalModel::setMessageListPosition(const QString& key,
                                                HistoryMessagePosition position) {
    m_messageListPositionMap.insert(key, position);
    Q_EMIT changed();
}

HistoryMessagePosition KUIChatGlobalModel::positionOf(const QString& key) const {
    return m_messageListPositionMap.value(key, HistoryMessagePosition::bottom);
}

// ---- counts ------------------------------------------------------------------------------------

void KUIChatGlobalModel::setTotalUnReadCount(int count) {
    if (count == m_totalUnReadCount) return;
    m_totalUnReadCount = count;
    Q_EMIT totalUnReadCountChanged(count);
}

void KUIChatGlobalModel::setUnreadCountForTongue(int count) {
    m_unreadCountForTongue = count;
    Q_EMIT changed();
}

QList<ChatMessage> KUIChatGlobalModel::bufferedMessages(const QString& key) const {
    return m_newMessageBuffer.value(key);
}

// ---- receive path ------------------------------------------------------------------------------

QCoro::Task<> KUIChatGlobalModel::onReceiveNewMsg(ChatMessage message) {
    const QString key = conversationKey(message);
    // Messages of chats that are not open are never stored: the conversation list learns of
    // them through its own listener.
    if (key.isEmpty() || key != currentSelectedConv()) co_return;

    decryptText(message);

    if (m_lifeCycle.has_value() && m_lifeCycle->incomingMessageHook) {
        // A copy keeps the hook alive across the await even if the open chat changes meanwhile.
        const auto hook = m_lifeCycle->incomingMessageHook;
        const ChatMessage received = message;
        QPointer<KUIChatGlobalModel> self(this);
        const quint64 generation = m_generation;
        std::optional<ChatMessage> kept = co_await hook(std::move(message));
        if (!self || generation != m_generation || !kept.has_value()) co_return;
        // Typing notices are recognised on the message as it came, not as the hook left it.
        if (m_typingStatus->editStatusCheck(received)) co_return;
        m_typingStatus->checkFromUserIsActive(received);
        message = std::move(*kept);
    } else {
        if (m_typingStatus->editStatusCheck(message)) co_return;
        m_typingStatus->checkFromUserIsActive(message);
    }

    const ConversationType type =
        hasGroupIDChatGlobalModel(message) ? ConversationType::kGroup : ConversationType::kC2C;

    if (key != currentSelectedConv()) {
        // The open chat changed while the hook ran: the message waits in its own key's buffer.
        bufferMessage(key, std::move(message));
        if (!m_flushTimer->isActive()) m_flushTimer->start(kFlushDelayMs);
        co_return;
    }

    scheduleMarkRead(key, type);

    const auto buffered = m_newMessageBuffer.constFind(key);
    const bool bufferEmpty = buffered == m_newMessageBuffer.constEnd() || buffered->isEmpty();
    if (bufferEmpty && !m_flushTimer->isActive()) {
        // The first message of a burst shows at once; the rest of the burst is batched.
        handleNewMessageImmediately(std::move(message), key);
        m_flushTimer->start(kFlushDelayMs);
        co_return;
    }

    bufferMessage(key, std::move(message));
    if (m_newMessageBuffer.value(key).size() >= kFlushAtBufferedCount) {
        flushBuffer();
    } else if (!m_flushTimer->isActive()) {
        m_flushTimer->start(kFlushDelayMs);
    }
}

bool KUIChatGlobalModel::countArrivals(const QString& key, int count) {
    if (key != currentSelectedConv()) return false;
    if (positionOf(key) != HistoryMessagePosition::bottom || m_unreadCountForTongue != 0) {
        m_unreadCountForTongue += count;
        m_receivedNewMessageCount += count;
        return true;
    }
    m_unreadCountForTongue = 0;
    m_receivedNewMessageCount = 0;
    return false;
}

void KUIChatGlobalModel::handleNewMessageImmediately(ChatMessage message, const QString& key) {
    // A list showing an older window of history takes no new messages on top: that would leave
    // a gap (and duplicates once the newer pages load).
    if (positionOf(key) == HistoryMessagePosition::notShowLatest) return;
    // A push of a message the list holds already (a history page brought it, or the client
    // delivers it again after a reconnect) takes no second row.
    QList<ChatMessage> arrived{std::move(message)};
    dropHeldCopies(key, arrived);
    if (arrived.isEmpty()) {
        notifyListChanged(key);
        return;
    }
    if (countArrivals(key, 1)) m_newMessageList.append(arrived.constFirst());
    addNewerMessages(key, std::move(arrived));
}

void KUIChatGlobalModel::bufferMessage(const QString& key, ChatMessage message) {
    auto it = m_newMessageBuffer.find(key);
    if (it == m_newMessageBuffer.end()) {
        it = m_newMessageBuffer.insert(key, {});
        m_bufferOrder.append(key);
    }
    it->append(std::move(message));
}

void KUIChatGlobalModel::flushBuffer() {
    m_flushTimer->stop();
    const QList<QString> order = std::exchange(m_bufferOrder, {});
    QHash<QString, QList<ChatMessage>> buffer = std::exchange(m_newMessageBuffer, {});
    QList<QString> written;
    for (const QString& key : order) {
        auto arrived = buffer.find(key);
        if (arrived == buffer.end() || arrived->isEmpty()) continue;
        // The same rule as for the first message of a burst.
        if (positionOf(key) == HistoryMessagePosition::notShowLatest) continue;
        // Arrival order in, newest first on top.
        QList<ChatMessage> newestFirst;
        newestFirst.reserve(arrived->size());
        for (auto m = arrived->crbegin(); m != arrived->crend(); ++m) newestFirst.append(*m);
        // What the list took meanwhile (a history page, the same message pushed twice) stands
        // in it once; a held copy behind in status takes the arrival's copy in place.
        dropHeldCopies(key, newestFirst);
        written.append(key);
        if (newestFirst.isEmpty()) continue;
        QList<ChatMessage> counted;
        for (auto m = newestFirst.crbegin(); m != newestFirst.crend(); ++m) {
            // Recalled by its sender before it showed: the bubble does not count it, as a
            // recall of a counted message takes it off again.
            if (m->isSelf == std::optional<bool>(false) &&
                m->uiStatus == std::optional<int>(kRevokedStatus)) {
                continue;
            }
            counted.append(*m);
        }
        if (countArrivals(key, int(counted.size()))) m_newMessageList.append(counted);
        m_joinedSinceRelease += int(newestFirst.size());
        joinNewer(key, std::move(newestFirst));
    }
    // Once the arrivals pause after a burst, what it passed through is given back.
    if (m_joinedSinceRelease >= kReleaseAfterArrivals) m_releaseTimer->start(kReleaseQuietMs);
    if (written.isEmpty()) return;
    for (const QString& key : std::as_const(written)) Q_EMIT messageListChanged(key);
    Q_EMIT changed();
}

void KUIChatGlobalModel::scheduleMarkRead(const QString& key, ConversationType type) {
    // One read mark per chat and second covers every message that arrived before it runs.
    if (m_markReadPending.contains(key)) return;
    m_markReadPending.insert(key, true);
    Clock::singleShot(kMarkReadDelayMs, m_sessionContext, [this, key, type]() {
        m_markReadPending.remove(key);
        markMessageAsRead(key, type);
        // What is still buffered shows after this mark, which does not cover it: one more.
        if (key == currentSelectedConv() && !m_newMessageBuffer.value(key).isEmpty())
            scheduleMarkRead(key, type);
    });
}

// ---- lists -------------------------------------------------------------------------------------

const QHash<QString, QList<ChatMessage>>& KUIChatGlobalModel::messageListMap() const {
    for (auto it = m_stored.constBegin(); it != m_stored.constEnd(); ++it) {
        if (!m_plainStored.contains(it.key())) m_plainStored.insert(it.key(), it->toList());
    }
    return m_plainStored;
}

const QList<ChatMessage>* KUIChatGlobalModel::storedMessageList(const QString& key) const {
    const auto stored = m_stored.constFind(key);
    if (stored == m_stored.constEnd()) return nullptr;
    auto plain = m_plainStored.find(key);
    if (plain == m_plainStored.end()) plain = m_plainStored.insert(key, stored->toList());
    return &*plain;
}

KUIChatDisplayList KUIChatGlobalModel::displayList(const QString& key) {
    const qint64 now = Clock::instance().nowMs();
    const auto cached = m_messageListCache.constFind(key);
    if (cached != m_messageListCache.constEnd() &&
        now - m_messageListCacheTime.value(key) < kDisplayCacheMs) {
        return *cached;
    }
    const auto stored = m_stored.constFind(key);
    KUIChatDisplayList display;
    if (stored != m_stored.constEnd()) {
        // Built over the list's parts as they are held: nothing is copied.
        display = buildDisplay(*stored, m_lifeCycle.has_value() ? &*m_lifeCycle : nullptr,
                               filterCacheFor(key));
    }
    // A build that came out row for row as the cached one counts as a copy of it: whoever holds
    // the cached one may then go on following the changes derived from it.
    if (cached != m_messageListCache.constEnd() && sameRowsChatGlobalModel(*cached, display))
        display.takeSerialOf(*cached);
    m_messageListCache.insert(key, display);
    m_messageListCacheTime.insert(key, now);
    m_plainListCache.remove(key);
    return display;
}

QList<ChatMessage> KUIChatGlobalModel::getMessageList(const QString& key) {
    const KUIChatDisplayList display = displayList(key);
    auto plain = m_plainListCache.find(key);
    if (plain == m_plainListCache.end()) plain = m_plainListCache.insert(key, display.toList());
    return *plain;
}

QList<ChatMessage> KUIChatGlobalModel::buildDisplayList(const QList<ChatMessage>& stored,
                                                        const ChatLifeCycle* lifeCycle) {
    return buildDisplay(stored, lifeCycle).toList();
}

KUIChatDisplayList KUIChatGlobalModel::buildDisplay(const QList<ChatMessage>& stored,
                                                    const ChatLifeCycle* lifeCycle) {
    return buildDisplay(KUIChatMessageParts(stored), lifeCycle);
}

namespace {

// `kept`: indices into `messages`, newest first. Each message, then (on its older side) its
// divider. Row and divider numbering as KUIChatDisplayList takes them. `tail`: the message
// below the oldest of them (none: they end the list).
template <typename Messages>
void interleaveRowsChatGlobalModel(const Messages& messages, const std::vector<qint32>& kept,
                                   QList<qint32>& rows, QList<ChatMessage>& dividers,
                                   const ChatMessage* tail = nullptr) {
    const std::size_t n = kept.size();
    rows.reserve(qsizetype(n + n / 4 + 1));
    for (std::size_t i = 0; i < n; ++i) {
        const ChatMessage& message = messages.at(kept[i]);
        rows.append(kept[i]);
        const ChatMessage* older = i + 1 < n ? &messages.at(kept[i + 1]) : tail;
        if (needsDivider(older, message)) {
            dividers.append(makeTimeDivider(message));
            rows.append(-qint32(dividers.size()));
        }
    }
}

}  // namespace

KUIChatDisplayList KUIChatGlobalModel::buildDisplay(const KUIChatMessageParts& stored,
                                                    const ChatLifeCycle* lifeCycle,
                                                    KUIChatMessageFilterCache* cache) {
    const bool visibleFilter = lifeCycle != nullptr && bool(lifeCycle->messageVisibleFilter);
    const bool messageFilter = lifeCycle != nullptr && bool(lifeCycle->messageFilter);
    const bool listFilter = lifeCycle != nullptr && bool(lifeCycle->messageListFilter);

    const auto interleave = [](KUIChatMessageParts messages, const std::vector<qint32>& kept) {
        QList<qint32> rows;
        QList<ChatMessage> dividers;
        interleaveRowsChatGlobalModel(messages, kept, rows, dividers);
        return KUIChatDisplayList(std::move(messages), std::move(rows),
                                  KUIChatMessageParts(std::move(dividers)));
    };

    std::vector<qint32> kept;
    kept.reserve(std::size_t(stored.size()));
    if (!visibleFilter && !messageFilter && !listFilter) {
        for (qsizetype i = 0; i < stored.size(); ++i) kept.push_back(qint32(i));
        return interleave(stored, kept);
    }

    // The per-message filters, asked oldest first. Kept messages stay in the stored list; one
    // shown in place of another is `stored.size()` + its index in the cache's changed messages.
    KUIChatMessageFilterCache ownCache;
    if (messageFilter) {
        if (cache == nullptr) cache = &ownCache;
        cache->beginPass(stored);
    }
    const qint32 changedBase = qint32(stored.size());
    for (qsizetype i = stored.size() - 1; i >= 0; --i) {
        if (visibleFilter &&
            lifeCycle->messageVisibleFilter(stored.at(i)) == std::optional<bool>(false)) {
            continue;
        }
        if (messageFilter) {
            const qint32 answer = cache->answer(i, lifeCycle->messageFilter);
            if (answer == KUIChatMessageFilterCache::kDropped) continue;
            if (answer >= 0) {
                kept.push_back(changedBase + answer);
                continue;
            }
        }
        kept.push_back(qint32(i));
    }
    KUIChatMessageParts messages = stored;
    if (messageFilter) {
        cache->endPass();
        messages.append(cache->changed());
    }
    if (!listFilter) {
        std::reverse(kept.begin(), kept.end());
        return interleave(std::move(messages), kept);
    }

    QList<ChatMessage> oldestFirst;
    oldestFirst.reserve(qsizetype(kept.size()));
    for (const qint32 k : kept) oldestFirst.append(messages.at(k));
    if (std::optional<QList<ChatMessage>> filtered = lifeCycle->messageListFilter(oldestFirst)) {
        oldestFirst = std::move(*filtered);
    }
    kept.clear();
    kept.reserve(std::size_t(oldestFirst.size()));
    for (qsizetype i = oldestFirst.size() - 1; i >= 0; --i) kept.push_back(qint32(i));
    return interleave(KUIChatMessageParts(std::move(oldestFirst)), kept);
}

std::optional<KUIChatDisplayList> KUIChatGlobalModel::extendDisplay(
    const KUIChatDisplayList& display, const QList<ChatMessage>& page,
    const ChatLifeCycle* lifeCycle, KUIChatMessageFilterCache* cache) {
    // A list filter sees the whole list at once: only a full build gives its answer.
    if (lifeCycle != nullptr && lifeCycle->messageListFilter) return std::nullopt;
    // A built list that holds messages ends with the divider above its oldest message.
    if (display.size() < 2 || !display.isDividerRow(display.size() - 1)) return std::nullopt;
    const bool visibleFilter = lifeCycle != nullptr && bool(lifeCycle->messageVisibleFilter);
    const bool messageFilter = lifeCycle != nullptr && bool(lifeCycle->messageFilter);

    // Rows of the page: its index for a message shown as it is, page.size() + k for the k-th
    // message of this page shown in place of another.
    KUIChatMessageFilterCache ownCache;
    qsizetype pageBase = 0;
    qint32 changedBase = 0;
    if (messageFilter) {
        if (cache == nullptr) cache = &ownCache;
        pageBase = cache->source().size();
        cache->beginOlderPage(page);
        changedBase = qint32(cache->changed().size());
    }
    bool olderAnswer = false;
    std::vector<qint32> kept;
    kept.reserve(std::size_t(page.size()));
    for (qsizetype i = page.size() - 1; i >= 0; --i) {
        if (visibleFilter &&
            lifeCycle->messageVisibleFilter(page.at(i)) == std::optional<bool>(false)) {
            continue;
        }
        if (messageFilter) {
            const qint32 answer = cache->answer(pageBase + i, lifeCycle->messageFilter);
            if (answer == KUIChatMessageFilterCache::kDropped) continue;
            if (answer >= 0) {
                // Page messages are new to the cache; an answer from before could not be drawn
                // from the page's own parts.
                if (answer < changedBase) olderAnswer = true;
                kept.push_back(qint32(page.size()) + answer - changedBase);
                continue;
            }
        }
        kept.push_back(qint32(i));
    }
    KUIChatMessageParts messages(page);
    if (messageFilter) {
        cache->endPass();
        messages.append(KUIChatMessageParts(cache->lastPassChanged()));
    }
    if (olderAnswer) return std::nullopt;
    if (kept.empty()) return display;
    std::reverse(kept.begin(), kept.end());

    // The old oldest message keeps its divider only when the gap to its new older neighbour
    // asks for one.
    const ChatMessage& oldOldest = display.at(display.size() - 2);
    const bool keepDivider = needsDivider(&messages.at(kept.front()), oldOldest);
    QList<qint32> rows;
    QList<ChatMessage> dividers;
    interleaveRowsChatGlobalModel(messages, kept, rows, dividers);
    return display.extendedAtOldestEnd(messages, rows, std::move(dividers), keepDivider ? 0 : 1);
}

std::optional<KUIChatDisplayList> KUIChatGlobalModel::extendDisplayAtNewestEnd(
    const KUIChatDisplayList& display, const KUIChatMessageParts& stored,
    const QList<ChatMessage>& newer, const ChatLifeCycle* lifeCycle,
    KUIChatMessageFilterCache* cache) {
    if (lifeCycle != nullptr && lifeCycle->messageListFilter) return std::nullopt;
    // Row 0 of a built list is its newest message, the older neighbour of the join.
    if (display.isEmpty() || display.isDividerRow(0)) return std::nullopt;
    if (newer.isEmpty()) return display;
    const bool visibleFilter = lifeCycle != nullptr && bool(lifeCycle->messageVisibleFilter);
    const bool messageFilter = lifeCycle != nullptr && bool(lifeCycle->messageFilter);
    const qsizetype k = newer.size();

    KUIChatMessageFilterCache ownCache;
    qint32 changedBase = 0;
    if (messageFilter) {
        if (cache == nullptr) cache = &ownCache;
        // The cache must hold the list as it was before these came.
        if (cache != &ownCache && cache->source().size() + k != stored.size()) return std::nullopt;
        cache->beginNewerPart(stored, k);
        changedBase = qint32(cache->changed().size());
    }
    // Rows of the new messages: the index in `newer` for one shown as it is, k + j for the j-th
    // message of this pass shown in place of another.
    std::vector<qint32> kept;
    kept.reserve(std::size_t(k));
    for (qsizetype i = k - 1; i >= 0; --i) {
        if (visibleFilter &&
            lifeCycle->messageVisibleFilter(newer.at(i)) == std::optional<bool>(false)) {
            continue;
        }
        if (messageFilter) {
            const qint32 answer = cache->answer(i, lifeCycle->messageFilter);
            if (answer == KUIChatMessageFilterCache::kDropped) continue;
            if (answer >= 0) {
                kept.push_back(qint32(k) + answer - changedBase);
                continue;
            }
        }
        kept.push_back(qint32(i));
    }
    KUIChatMessageParts messages(newer);
    if (messageFilter) {
        cache->endPass();
        messages.append(KUIChatMessageParts(cache->lastPassChanged()));
    }
    if (kept.empty()) return display;
    std::reverse(kept.begin(), kept.end());
    QList<qint32> rows;
    QList<ChatMessage> dividers;
    interleaveRowsChatGlobalModel(messages, kept, rows, dividers, &display.at(0));
    return display.extendedAtNewestEnd(messages, rows, std::move(dividers));
}

std::optional<KUIChatDisplayList> KUIChatGlobalModel::replaceInDisplay(
    const KUIChatDisplayList& display, const KUIChatMessageParts& before,
    const KUIChatMessageParts& after, const QList<qsizetype>& indices,
    const ChatLifeCycle* lifeCycle, KUIChatMessageFilterCache* cache) {
    if (lifeCycle != nullptr && lifeCycle->messageListFilter) return std::nullopt;
    if (indices.isEmpty()) return display;
    if (indices.size() > kMaxReplacedInPlaceChatGlobalModel) return std::nullopt;
    const bool visibleFilter = lifeCycle != nullptr && bool(lifeCycle->messageVisibleFilter);
    const bool messageFilter = lifeCycle != nullptr && bool(lifeCycle->messageFilter);
    const auto hidden = [&](const ChatMessage& m) {
        return visibleFilter && lifeCycle->messageVisibleFilter(m) == std::optional<bool>(false);
    };
    // Without the answers the list was built with, the old rows cannot be found.
    if (messageFilter && (cache == nullptr || cache->source().size() != before.size()))
        return std::nullopt;

    // The object each message was shown as, or none.
    QList<const ChatMessage*> oldShown;
    for (const qsizetype i : indices) {
        const ChatMessage* shown = hidden(before.at(i)) ? nullptr : &before.at(i);
        if (shown != nullptr && messageFilter) {
            const qint32 answer = cache->answers().value(i, KUIChatMessageFilterCache::kUnasked);
            if (answer == KUIChatMessageFilterCache::kUnasked) return std::nullopt;
            if (answer == KUIChatMessageFilterCache::kDropped) shown = nullptr;
            if (answer >= 0) shown = &cache->changed().at(answer);
        }
        oldShown.append(shown);
    }
    // The rows of the new copies: `after`'s own object, or k for the k-th message of this pass
    // shown in place of another (-1: not shown).
    QList<qint32> newAnswers;
    qint32 changedBase = 0;
    if (messageFilter) {
        cache->beginReplaced(after, indices);
        changedBase = qint32(cache->changed().size());
    }
    for (const qsizetype i : indices) {
        qint32 answer = KUIChatMessageFilterCache::kShown;
        if (hidden(after.at(i))) {
            answer = KUIChatMessageFilterCache::kDropped;
        } else if (messageFilter) {
            answer = cache->answer(i, lifeCycle->messageFilter);
            if (answer >= 0) answer -= changedBase;
        }
        newAnswers.append(answer);
    }
    KUIChatMessageParts passChanged;
    if (messageFilter) {
        cache->endPass();
        passChanged = KUIChatMessageParts(cache->lastPassChanged());
    }

    QList<qsizetype> messageRows;
    KUIChatMessageParts messages;
    QList<qsizetype> dividerRows;
    QList<ChatMessage> dividers;
    // A row's message, or the one that replaces it.
    const auto messageAt = [&](qsizetype row) -> const ChatMessage& {
        const qsizetype k = messageRows.indexOf(row);
        return k >= 0 ? messages.at(k) : display.at(row);
    };
    for (qsizetype k = 0; k < indices.size(); ++k) {
        const bool nowShown = newAnswers.at(k) != KUIChatMessageFilterCache::kDropped;
        if ((oldShown.at(k) != nullptr) != nowShown) return std::nullopt;  // a row comes or goes
        if (!nowShown) continue;
        qsizetype row = -1;
        for (qsizetype r = 0; r < display.size(); ++r) {
            if (&display.at(r) == oldShown.at(k)) {
                row = r;
                break;
            }
        }
        if (row < 0 || messageRows.contains(row)) return std::nullopt;
        messageRows.append(row);
        messages.append(newAnswers.at(k) >= 0 ? passChanged.mid(newAnswers.at(k), 1)
                                              : after.mid(indices.at(k), 1));
    }
    // Dividers belong to the message above them: the changed message's own, and that of the
    // message above it, which now has it as its older neighbour.
    for (const qsizetype row : std::as_const(messageRows)) {
        const ChatMessage& changed = messageAt(row);
        const bool hasOwn = row + 1 < display.size() && display.isDividerRow(row + 1);
        const qsizetype olderRow = hasOwn ? row + 2 : row + 1;
        const ChatMessage* older = olderRow < display.size() ? &messageAt(olderRow) : nullptr;
        if (needsDivider(older, changed) != hasOwn) return std::nullopt;
        if (hasOwn && display.at(row + 1).timestamp != changed.timestamp &&
            !dividerRows.contains(row + 1)) {
            dividerRows.append(row + 1);
            dividers.append(makeTimeDivider(changed));
        }
        if (row == 0) continue;
        const bool aboveHasOwn = display.isDividerRow(row - 1);
        const qsizetype aboveRow = aboveHasOwn ? row - 2 : row - 1;
        if (aboveRow < 0) continue;
        if (needsDivider(&changed, messageAt(aboveRow)) != aboveHasOwn) return std::nullopt;
    }
    if (messageRows.isEmpty() && dividerRows.isEmpty()) return display;
    QList<qsizetype> rows = messageRows;
    rows.append(dividerRows);
    return display.withRowsReplaced(rows, messages, std::move(dividers));
}

const KUIChatMessageFilterCache* KUIChatGlobalModel::messageFilterCache(const QString& key) const {
    const auto it = m_filterCaches.constFind(key);
    return it == m_filterCaches.constEnd() ? nullptr : &*it;
}

KUIChatMessageFilterCache* KUIChatGlobalModel::filterCacheFor(const QString& key) {
    if (!m_lifeCycle.has_value() || !m_lifeCycle->messageFilter) return nullptr;
    return &m_filterCaches[key];
}

void KUIChatGlobalModel::setMessageList(const QString& key, QList<ChatMessage> list,
                                        bool isDeleteMsg, bool needResetNewMessageCount) {
    const part_timer::Scope timed(part_timer::Part::store);
    storeList(key, std::move(list));
    finishWholeList(key, isDeleteMsg, needResetNewMessageCount);
}

void KUIChatGlobalModel::setMessageParts(const QString& key, KUIChatMessageParts list,
                                         bool isDeleteMsg, bool needResetNewMessageCount) {
    // Removals scattered over a long list leave many short runs; past the limit one list again.
    if (list.partCount() > kMaxPartsChatGlobalModel) list = KUIChatMessageParts(list.toList());
    m_plainStored.remove(key);
    m_messageIndex.remove(key);
    m_stored.insert(key, std::move(list));
    invalidateDisplayCache(key);
    finishWholeList(key, isDeleteMsg, needResetNewMessageCount);
}

void KUIChatGlobalModel::finishWholeList(const QString& key, bool isDeleteMsg,
                                         bool needResetNewMessageCount) {
    if (needResetNewMessageCount) m_receivedNewMessageCount = 0;
    if (isDeleteMsg && positionOf(key) == HistoryMessagePosition::awayTwoScreen) {
        m_messageListPositionMap.insert(key, HistoryMessagePosition::notShowLatest);
    }
    notifyListChanged(key);
}

qsizetype KUIChatGlobalModel::addOlderPage(const QString& key, QList<ChatMessage> page) {
    const part_timer::Scope timed(part_timer::Part::store);
    const auto stored = m_stored.find(key);
    if (stored == m_stored.end() || stored->isEmpty()) {
        dropHeldCopies(key, page);
        const qsizetype joined = page.size();
        setMessageList(key, std::move(page), false, false);
        return joined;
    }
    dropHeldCopies(key, page);
    if (page.isEmpty()) {
        notifyListChanged(key);
        return 0;
    }
    const qsizetype joined = page.size();
    // The display list as it stands grows by the page's rows; its rows and messages stay shared.
    std::optional<KUIChatDisplayList> extended;
    if (const KUIChatDisplayList* cached = derivableDisplay(key)) {
        extended = extendDisplay(*cached, page, m_lifeCycle.has_value() ? &*m_lifeCycle : nullptr,
                                 filterCacheFor(key));
    }
    const qsizetype from = stored->size();
    stored->append(std::move(page));
    if (const auto index = m_messageIndex.find(key); index != m_messageIndex.end())
        index->appended(*stored, from);
    keepDisplay(key, std::move(extended));
    notifyListChanged(key);
    return joined;
}

qsizetype KUIChatGlobalModel::addNewerPage(const QString& key, QList<ChatMessage> page) {
    const part_timer::Scope timed(part_timer::Part::store);
    dropHeldCopies(key, page);
    const qsizetype joined = page.size();
    joinNewer(key, std::move(page));
    notifyListChanged(key);
    return joined;
}

void KUIChatGlobalModel::dropHeldCopies(const QString& key, QList<ChatMessage>& page) {
    // The page's first copy of each msgID; repeats within the page go as well.
    QHash<QString, qsizetype> firstInPage;
    QList<bool> drop(page.size(), false);
    for (qsizetype j = 0; j < page.size(); ++j) {
        const QString& msgID = page.at(j).msgID;
        if (msgID.isEmpty()) continue;  // an own message still sending: nothing to match on
        if (firstInPage.contains(msgID)) {
            drop[j] = true;
        } else {
            firstInPage.insert(msgID, j);
        }
    }
    QList<qsizetype> indices;
    QList<ChatMessage> replacements;
    if (!firstInPage.isEmpty()) {
        if (const auto it = m_stored.constFind(key); it != m_stored.constEnd()) {
            // The held copies of the page's messages, in the list's order (stored position,
            // page position).
            QList<std::pair<qsizetype, qsizetype>> held;
            const auto findHeld = [&] {
                held.clear();
                const KUIChatMessageIndex& index = messageIndexFor(key, *it);
                bool current = true;
                for (auto first = firstInPage.cbegin(); first != firstInPage.cend(); ++first) {
                    index.forEachCopy(first.key(), [&](qsizetype i) {
                        current = current && i < it->size() &&
                                  KUIChatMessageIndex::isCopyOf(it->at(i), first.key());
                        held.append({i, first.value()});
                    });
                }
                return current;
            };
            // An index a write forgot to drop is a fault (tests stop on it); a user's store
            // builds the index afresh rather than read past its list.
            if (!findHeld()) {
                Q_ASSERT_X(false, "dropHeldCopies", "the message index no longer fits its list");
                m_messageIndex.remove(key);
                findHeld();
            }
            std::sort(held.begin(), held.end());
            for (const auto& [i, j] : std::as_const(held)) {
                drop[j] = true;
                if (statusStepChatGlobalModel(page.at(j)) <= statusStepChatGlobalModel(it->at(i))) {
                    continue;
                }
                ChatMessage replacement = page.at(j);
                carryOverLocalFields(it->at(i), replacement);
                indices.append(i);
                replacements.append(std::move(replacement));
            }
        }
    }
    replaceStored(key, indices, std::move(replacements));
    if (!drop.contains(true)) return;
    QList<ChatMessage> joining;
    joining.reserve(page.size());
    for (qsizetype j = 0; j < page.size(); ++j) {
        if (!drop.at(j)) joining.append(std::move(page[j]));
    }
    page = std::move(joining);
}

void KUIChatGlobalModel::addNewerMessages(const QString& key, QList<ChatMessage> messages,
                                          bool resetNewMessageCount) {
    joinNewer(key, std::move(messages));
    if (resetNewMessageCount) m_receivedNewMessageCount = 0;
    notifyListChanged(key);
}

void KUIChatGlobalModel::joinNewer(const QString& key, QList<ChatMessage> messages) {
    KUIChatMessageParts& stored = m_stored[key];
    if (messages.isEmpty()) return;
    const KUIChatDisplayList* cached = derivableDisplay(key);
    stored.prepend(messages);
    if (const auto index = m_messageIndex.find(key); index != m_messageIndex.end())
        index->prepended(stored, messages.size());
    std::optional<KUIChatDisplayList> extended;
    if (cached != nullptr) {
        extended = extendDisplayAtNewestEnd(*cached, stored, messages,
                                            m_lifeCycle.has_value() ? &*m_lifeCycle : nullptr,
                                            filterCacheFor(key));
    }
    keepDisplay(key, std::move(extended));
}

void KUIChatGlobalModel::removeMessageList(const QString& key) {
    m_filterCaches.remove(key);
    m_plainStored.remove(key);
    m_messageIndex.remove(key);
    const bool removed = m_stored.remove(key) > 0;
    invalidateDisplayCache(key);
    if (removed) notifyListChanged(key);
}

void KUIChatGlobalModel::updateMessage(const ChatValueResult<ChatMessage>& result,
                                       const QString& key, const QString& id) {
    if (!result.data.has_value()) {
        // Refused before the client had a message to hand back (not signed in, unknown
        // message ...): the bubble still sending becomes a failed one, which can be resent.
        if (!result.ok() && !id.isEmpty()) {
            const bool failed = replaceStoredWhere(
                key,
                [&id](const ChatMessage& m) {
                    const std::optional<int> status = effectiveStatus(m);
                    return isOwn(m) && (m.id == std::optional<QString>(id) || m.msgID == id) &&
                           (!status.has_value() || *status == kSendingStatus);
                },
                [](ChatMessage& copy) {
                    copy.status = toInt(MessageStatus::kSendFail);
                    copy.uiStatus.reset();
                    return true;
                });
            if (failed) notifyListChanged(key);
        }
        return;
    }
    ChatMessage message = *result.data;
    const KUIChatMessageParts& list = m_stored[key];

    qsizetype place = -1;
    if (!id.isEmpty()) {
        place =
            list.indexWhere([&](const ChatMessage& m) { return m.id.has_value() && *m.id == id; });
    }
    if (place < 0 && !message.msgID.isEmpty()) {
        place = list.indexWhere([&](const ChatMessage& m) { return m.msgID == message.msgID; });
    }
    if (place < 0 && message.random != 0) {
        place = list.indexWhere([&](const ChatMessage& m) {
            const std::optional<int> status = effectiveStatus(m);
            return m.random == message.random && isOwn(m) &&
                   (!status.has_value() || *status == kSendingStatus);
        });
    }

    if (m_chatConfig.enableReadReceipt && !message.msgID.isEmpty() &&
        !m_messageReadReceiptMap.contains(message.msgID)) {
        MessageReceipt placeholder;
        placeholder.msgID = message.msgID;
        m_messageReadReceiptMap.insert(message.msgID, placeholder);
    }
    if (place >= 0) {
        carryOverLocalFields(list.at(place), message);
        replaceStored(key, {place}, {std::move(message)});
    } else {
        const auto sameOwnCopy = [&](const ChatMessage& m) {
            return m.random == message.random && isOwn(m);
        };
        if (message.random != 0 && list.indexWhere(sameOwnCopy) >= 0) {
            // Other copies of the message go: rows leave the middle, the list is built afresh.
            QList<ChatMessage> plain = list.toList();
            plain.removeIf(sameOwnCopy);
            plain.prepend(std::move(message));
            storeList(key, std::move(plain));
        } else {
            joinNewer(key, QList<ChatMessage>{std::move(message)});
        }
    }
    notifyListChanged(key);
}

void KUIChatGlobalModel::updateAsyncMessage(const ChatMessage& message, const QString& key) {
    if (message.msgID.isEmpty()) return;
    const bool replaced =
        changeHeldCopies(key, copyOfChatGlobalModel(message.msgID), [&](ChatMessage& copy) {
            ChatMessage replacement = message;
            carryOverLocalFields(copy, replacement);
            decryptText(replacement);
            copy = std::move(replacement);
            return true;
        });
    if (replaced && key == currentSelectedConv()) notifyListChanged(key);
}

bool KUIChatGlobalModel::holdsMessages(const QString& key) const {
    const auto stored = m_stored.constFind(key);
    if (stored != m_stored.constEnd() && !stored->isEmpty()) return true;
    const auto buffered = m_newMessageBuffer.constFind(key);
    return buffered != m_newMessageBuffer.constEnd() && !buffered->isEmpty();
}

bool KUIChatGlobalModel::changeHeldCopies(const QString& key,
                                          const std::function<bool(const ChatMessage&)>& which,
                                          const std::function<bool(ChatMessage&)>& change) {
    bool changed = replaceStoredWhere(key, which, change);
    // Arrivals waiting for the flush: changed here, they join the list changed.
    if (const auto buffered = m_newMessageBuffer.find(key); buffered != m_newMessageBuffer.end()) {
        for (ChatMessage& message : *buffered) {
            if (which(message) && change(message)) changed = true;
        }
    }
    // The counted arrivals are copies of stored ones; they follow them.
    if (key == currentSelectedConv()) {
        for (ChatMessage& message : m_newMessageList) {
            if (which(message)) change(message);
        }
    }
    return changed;
}

void KUIChatGlobalModel::onMessageRevoked(const QString& msgID, const std::optional<QString>& key) {
    const QString listKey = key.value_or(currentSelectedConv());
    if (!m_stored.contains(listKey) && !m_newMessageBuffer.contains(listKey)) return;
    if (!msgID.isEmpty()) {
        const qsizetype counted =
            std::find_if(m_newMessageList.cbegin(), m_newMessageList.cend(),
                         [&](const ChatMessage& m) { return m.msgID == msgID; }) -
            m_newMessageList.cbegin();
        if (listKey == currentSelectedConv() && counted < m_newMessageList.size() &&
            m_newMessageList.at(counted).isSelf == std::optional<bool>(false) &&
            m_unreadCountForTongue > 0) {
            m_unreadCountForTongue = std::max(0, m_unreadCountForTongue - 1);
            m_receivedNewMessageCount = std::max(0, m_receivedNewMessageCount - 1);
            m_newMessageList.removeAt(counted);
        }
        changeHeldCopies(listKey, copyOfChatGlobalModel(msgID), [](ChatMessage& revoked) {
            if (revoked.uiStatus == std::optional<int>(kRevokedStatus)) return false;
            revoked.uiStatus = kRevokedStatus;
            return true;
        });
    }
    notifyListChanged(listKey);
}

QCoro::Task<> KUIChatGlobalModel::onMessageModified(ChatMessage message,
                                                    std::optional<QString> key) {
    const QString listKey = key.value_or(conversationKey(message));
    if (!holdsMessages(listKey)) co_return;

    // The stored copies hold plain text; the client's copy carries the cipher text.
    decryptText(message);
    if (m_lifeCycle.has_value() && m_lifeCycle->modifiedMessageHook) {
        const auto hook = m_lifeCycle->modifiedMessageHook;
        QPointer<KUIChatGlobalModel> self(this);
        const quint64 generation = m_generation;
        message = co_await hook(std::move(message));
        if (!self || generation != m_generation) co_return;
    }
    if (message.msgID.isEmpty()) co_return;

    // The list as it stands after the hook: messages may have come meanwhile.
    if (!holdsMessages(listKey)) co_return;
    changeHeldCopies(listKey, copyOfChatGlobalModel(message.msgID), [&](ChatMessage& copy) {
        ChatMessage replacement = message;
        keepImageRatioChatGlobalModel(copy, replacement);
        copy = std::move(replacement);
        return true;
    });
    notifyListChanged(listKey);
}

bool KUIChatGlobalModel::updateLocalMessageData(const QString& key, const QString& msgID,
                                                const std::function<bool(ChatMessage&)>& change) {
    if (msgID.isEmpty() || !change) return false;
    if (!changeHeldCopies(key, copyOfChatGlobalModel(msgID), change)) return false;
    if (key == currentSelectedConv()) notifyListChanged(key);
    return true;
}

void KUIChatGlobalModel::markMessageAsRead(const QString& key, ConversationType type) {
    MessageService* service = messageService();
    if (service == nullptr || key.isEmpty()) return;
    // Up to the newest message the chat shows: one still waiting in the buffer is not seen yet.
    const std::optional<qint64> shown = KUIChatStoredList(this, key).newestSeq().value_or(0);
    if (type == ConversationType::kGroup) {
        service->markGroupMessageAsRead(key, shown);
    } else {
        service->markC2CMessageAsRead(key, shown);
    }
}

QCoro::Task<bool> KUIChatGlobalModel::setLocalCustomInt(QString msgID, QString key) {
    MessageService* service = messageService();
    if (service == nullptr) co_return false;
    QPointer<KUIChatGlobalModel> self(this);
    const quint64 generation = m_generation;
    const ChatResult result = co_await service->setLocalCustomInt(1, msgID);
    if (!result.ok()) co_return false;
    if (!self || generation != m_generation) co_return true;
    if (!holdsMessages(key)) co_return true;
    changeHeldCopies(key, copyOfChatGlobalModel(msgID), [](ChatMessage& played) {
        played.localCustomInt = 1;
        return true;
    });
    notifyListChanged(key);
    co_return true;
}

void KUIChatGlobalModel::storeList(const QString& key, QList<ChatMessage> list) {
    m_messageIndex.remove(key);
    m_plainStored.insert(key, list);
    m_stored.insert(key, KUIChatMessageParts(std::move(list)));
    invalidateDisplayCache(key);
}

void KUIChatGlobalModel::replaceStored(const QString& key, const QList<qsizetype>& indices,
                                       QList<ChatMessage> replacements) {
    if (indices.isEmpty()) return;
    KUIChatMessageParts& stored = m_stored[key];
    if (indices.size() > kMaxReplacedInPlaceChatGlobalModel) {
        // Many at once (the peer read everything): one new list, built afresh.
        QList<ChatMessage> plain = stored.toList();
        for (qsizetype k = 0; k < indices.size(); ++k) plain[indices.at(k)] = replacements.at(k);
        storeList(key, std::move(plain));
        return;
    }
    const KUIChatMessageParts before = stored;
    for (qsizetype k = 0; k < indices.size(); ++k) {
        // A copy that now names another message (a sent one got its msgID) moves in the index.
        if (KUIChatMessageIndex::indexedAs(before.at(indices.at(k))) !=
            KUIChatMessageIndex::indexedAs(replacements.at(k))) {
            m_messageIndex.remove(key);
        }
        stored.replace(indices.at(k), std::move(replacements[k]));
    }
    std::optional<KUIChatDisplayList> replaced;
    if (const KUIChatDisplayList* cached = derivableDisplay(key)) {
        replaced = replaceInDisplay(*cached, before, stored, indices,
                                    m_lifeCycle.has_value() ? &*m_lifeCycle : nullptr,
                                    filterCacheFor(key));
    }
    keepDisplay(key, std::move(replaced));
}

bool KUIChatGlobalModel::replaceStoredWhere(const QString& key,
                                            const std::function<bool(const ChatMessage&)>& which,
                                            const std::function<bool(ChatMessage&)>& change) {
    const auto it = m_stored.constFind(key);
    if (it == m_stored.constEnd()) return false;
    QList<qsizetype> indices;
    QList<ChatMessage> replacements;
    for (qsizetype i = it->indexWhere(which); i >= 0; i = it->indexWhere(which, i + 1)) {
        ChatMessage copy = it->at(i);
        if (!change(copy)) continue;
        indices.append(i);
        replacements.append(std::move(copy));
    }
    if (indices.isEmpty()) return false;
    replaceStored(key, indices, std::move(replacements));
    return true;
}

void KUIChatGlobalModel::keepDisplay(const QString& key,
                                     std::optional<KUIChatDisplayList> display) {
    m_plainStored.remove(key);
    KUIChatMessageParts& stored = m_stored[key];
    // A display list built afresh lies in as many parts as the stored list, and one in too many
    // parts is not derived from: past that many the parts become one list again (rarely; the
    // display list is then built afresh once), or every later write would build it afresh.
    if (stored.partCount() > kMaxPartsChatGlobalModel) {
        stored = KUIChatMessageParts(stored.toList());
        display.reset();
    }
    invalidateDisplayCache(key);
    if (!display.has_value()) return;
    m_messageListCache.insert(key, std::move(*display));
    m_messageListCacheTime.insert(key, Clock::instance().nowMs());
}

const KUIChatDisplayList* KUIChatGlobalModel::derivableDisplay(const QString& key) const {
    const auto cached = m_messageListCache.constFind(key);
    if (cached == m_messageListCache.constEnd()) return nullptr;
    if (cached->messagePartCount() > kMaxPartsChatGlobalModel) return nullptr;
    return &*cached;
}

std::optional<ChatMessage> KUIChatGlobalModel::findStoredMessage(const QString& key,
                                                                 const QString& msgID) const {
    const auto it = m_stored.constFind(key);
    if (it == m_stored.constEnd()) return std::nullopt;
    const qsizetype i = it->indexWhere([&](const ChatMessage& m) { return m.msgID == msgID; });
    if (i < 0) return std::nullopt;
    return it->at(i);
}

KUIChatMessageParts KUIChatGlobalModel::storedParts(const QString& key) const {
    return m_stored.value(key);
}

QList<ChatMessage> KUIChatGlobalModel::storedMessagesWhere(
    const QString& key, const std::function<bool(const ChatMessage&)>& which) const {
    const auto it = m_stored.constFind(key);
    if (it == m_stored.constEnd() || !which) return {};
    return it->copiesWhere(which);
}

QList<ChatMessage> KUIChatGlobalModel::newestStoredMessages(const QString& key, qsizetype n) const {
    const auto it = m_stored.constFind(key);
    if (it == m_stored.constEnd() || n <= 0) return {};
    return it->mid(0, n).toList();
}

const ChatMessage* KUIChatGlobalModel::oldestStoredMessage(const QString& key) const {
    const auto it = m_stored.constFind(key);
    if (it == m_stored.constEnd() || it->isEmpty()) return nullptr;
    return &it->at(it->size() - 1);
}

void KUIChatGlobalModel::invalidateDisplayCache(const QString& key) {
    m_messageListCache.remove(key);
    m_plainListCache.remove(key);
    m_messageListCacheTime.remove(key);
}

const KUIChatMessageIndex& KUIChatGlobalModel::messageIndexFor(const QString& key,
                                                               const KUIChatMessageParts& stored) {
    auto index = m_messageIndex.find(key);
    if (index == m_messageIndex.end())
        index = m_messageIndex.insert(key, KUIChatMessageIndex(stored));
    return *index;
}

void KUIChatGlobalModel::notifyListChanged(const QString& key) {
    Q_EMIT messageListChanged(key);
    Q_EMIT changed();
}

// ---- group applications ------------------------------------------------------------------------

QCoro::Task<> KUIChatGlobalModel::refreshGroupApplicationList() {
    GroupServices* service = serviceLocator.get<GroupServices>();
    if (service == nullptr) co_return;
    QPointer<KUIChatGlobalModel> self(this);
    const quint64 generation = m_generation;
    const auto result = co_await service->getGroupApplicationList();
    if (!self || generation != m_generation) co_return;
    m_groupApplicationList =
        result.data.has_value() ? result.data->groupApplicationList : QList<GroupApplication>{};
    Q_EMIT changed();
}

QList<GroupApplication> KUIChatGlobalModel::groupApplicationList() const {
    return m_groupApplicationList.value_or(QList<GroupApplication>{});
}

// ---- typing notices ----------------------------------------------------------------------------

QCoro::Task<> KUIChatGlobalModel::sendEditStatusMessage(bool isTyping, QString userID) {
    if (!m_typingStatus->isActivePeer(userID)) co_return;
    MessageService* service = messageService();
    if (service == nullptr) co_return;
    QPointer<KUIChatGlobalModel> self(this);
    const quint64 generation = m_generation;
    const std::optional<MessageCreateResult> created =
        co_await service->createCustomMessage(KUIChatTypingStatus::typingNoticeData(isTyping));
    if (!created.has_value() || !self || generation != m_generation) co_return;
    // Fire and forget: a notice that does not arrive is harmless.
    service->sendMessage(created->id, userID, QString(), MessagePriority::kNormal,
                         /*onlineUserOnly=*/true, /*isExcludedFromUnreadCount=*/false,
                         m_chatConfig.enableReadReceipt, std::nullopt,
                         KUIChatTypingStatus::typingMarker());
}

int KUIChatGlobalModel::getC2cMessageEditStatus(const QString& userID) const {
    return m_typingStatus->getC2cMessageEditStatus(userID);
}

void KUIChatGlobalModel::setC2cMessageEditStatus(const QString& userID, int status) {
    m_typingStatus->setC2cMessageEditStatus(userID, status);
}

bool KUIChatGlobalModel::isActivePeer(const QString& userID) const {
    return m_typingStatus->isActivePeer(userID);
}

// ---- read receipts -----------------------------------------------------------------------------

std::optional<MessageReceipt> KUIChatGlobalModel::getMessageReadReceipt(
    const QString& msgID) const {
    const auto it = m_messageReadReceiptMap.constFind(msgID);
    if (it == m_messageReadReceiptMap.constEnd()) return std::nullopt;
    return *it;
}

void KUIChatGlobalModel::setMessageReadReceipt(const MessageReceipt& receipt) {
    if (receipt.msgID.isEmpty()) return;
    m_messageReadReceiptMap.insert(receipt.msgID, receipt);
}

void KUIChatGlobalModel::onReceiveC2CReadReceipt(const QList<MessageReceipt>& receipts) {
    QList<QString> written;
    for (const MessageReceipt& receipt : receipts) {
        const bool read = changeHeldCopies(
            receipt.userID,
            [](const ChatMessage& m) { return isOwn(m) && !m.isPeerRead.value_or(false); },
            [](ChatMessage& message) {
                message.isPeerRead = true;
                return true;
            });
        if (read && !written.contains(receipt.userID)) written.append(receipt.userID);
    }
    for (const QString& key : std::as_const(written)) Q_EMIT messageListChanged(key);
    Q_EMIT c2cReadReceiptsReceived(receipts);
    Q_EMIT changed();
}

void KUIChatGlobalModel::onReceiveMessageReadReceipts(const QList<MessageReceipt>& receipts) {
    for (const MessageReceipt& receipt : receipts) setMessageReadReceipt(receipt);
    Q_EMIT changed();
}

// ---- media downloads ---------------------------------------------------------------------------

void KUIChatGlobalModel::addWaitingList(const QString& msgID) {
    m_downloadQueue->addWaitingList(msgID);
}

bool KUIChatGlobalModel::isWaiting(const QString& msgID) const {
    return m_downloadQueue->isWaiting(msgID);
}

const QList<QString>& KUIChatGlobalModel::downloadWaitingList() const {
    return m_downloadQueue->downloadWaitingList();
}

bool KUIChatGlobalModel::isDownloading() const {
    return m_downloadQueue->isDownloading();
}

QCoro::Task<> KUIChatGlobalModel::downloadFile() {
    return m_downloadQueue->downloadFile();
}

int KUIChatGlobalModel::getMessageProgress(const QString& msgID) const {
    return m_downloadQueue->getMessageProgress(msgID);
}

void KUIChatGlobalModel::setMessageProgress(const QString& msgID, int percent) {
    m_downloadQueue->setMessageProgress(msgID, percent);
}

void KUIChatGlobalModel::setFileMessageLocation(const QString& msgID, const QString& path) {
    m_downloadQueue->setFileMessageLocation(msgID, path);
}

QString KUIChatGlobalModel::getFileMessageLocation(const QString& msgID) const {
    return m_downloadQueue->getFileMessageLocation(msgID);
}

void KUIChatGlobalModel::onMessageDownloadProgressCallback(const MediaDownloadProgress& progress) {
    m_downloadQueue->onMessageDownloadProgressCallback(progress);
}

// ---- helpers -----------------------------------------------------------------------------------

QString KUIChatGlobalModel::conversationKey(const ChatMessage& message) {
    if (message.userID.has_value() && !message.userID->isEmpty()) return *message.userID;
    return message.groupID.value_or(QString());
}

std::optional<int> KUIChatGlobalModel::effectiveStatus(const ChatMessage& message) {
    if (!message.status.has_value() || message.uiStatus == std::optional<int>(kRevokedStatus)) {
        return message.uiStatus;
    }
    return message.status;
}
