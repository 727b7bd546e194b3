/*
 * Runs local searches through the kit's services and keeps the latest results for screens to read
 * after changed(). Each search is a coroutine that notes the counter of its kind, waits for the
 * service and stores the answer only if the counter has not moved since. Clearing the results
 * bumps the same counters, so searches still running become stale without having to be stopped.
 * History and one-conversation searches also collect pages, and a further page keeps the number of
 * the search it continues. A QPointer guards each wait, because the model may be deleted
 * meanwhile.
 */
#include "business_logic/kui_search_view_model.h"

#include "chat_client.h"
#include "data_services/kit_chat_client.h"
#include "data_services/service_locator.h"
#include "data_services/services/conversation_service.h"
#include "data_services/services/friendship_services.h"
#include "data_services/services/group_services.h"
#include "data_services/services/message_service.h"

#include <QPointer>

#include <algorithm>
#include <utility>

namespace {

const QString kFirstConversationPage = QStringLiteral("0");
// Any of the keywords may match (there is only ever one).
constexpr int kAnyKeyword = 0;

}  // namespace

void KUISearchViewModel::setTextForIndex(TextForIndex textForIndex) {
    // Kept with the kit's chat client: the client may not exist yet, or be replaced later.
    setKitSearchTextTransform(std::move(textForIndex));
}

const KUISearchViewModel::TextForIndex& KUISearchViewModel::textForIndex() {
    return kitSearchTextTransform();
}

// The services are looked up once, here. Every method that uses one tests its pointer for null
// first and ends early without it.
KUISearchViewModel::KUISearchViewModel(QObject* parent)
    : QObject(parent),
      m_conversationService(serviceLocator.get<ConversationService>()),
      m_messageService(serviceLocator.get<MessageService>()),
      m_friendshipService(serviceLocator.get<FriendshipServices>()),
      m_groupService(serviceLocator.get<GroupServices>()) {}

KUISearchViewModel::~KUISearchViewModel() = default;

void KUISearchViewModel::initSearch() {
    // Bumped before the lists are emptied, so an answer still on its way no longer matches its
    // number and cannot refill them.
    ++m_friendSearch;
    ++m_groupSearch;
    ++m_historySearch;
    m_friendResultList = QList<FriendInfoResult>{};
    m_msgResultList.clear();
    m_groupResultList.clear();
    m_totalMsgCount = 0;
    Q_EMIT changed();
}

QCoro::Task<QList<ChatConversation>> KUISearchViewModel::initConversationMsg() {
    const QPointer<KUISearchViewModel> self(this);
    ConversationService* service = m_conversationService;
    if (service == nullptr) co_return QList<ChatConversation>{};
    const std::optional<ConversationPage> page =
        co_await service->getConversationList(kConversationPageSize, kFirstConversationPage);
    QList<ChatConversation> conversations =
        page ? page->conversationList : QList<ChatConversation>{};
    // The caller still gets the list if the model was deleted during the wait; only storing and
    // notifying are skipped.
    if (!self) co_return conversations;
    m_conversationList = conversations;
    Q_EMIT changed();
    co_return conversations;
}

void KUISearchViewModel::searchByKey(const QString& keyword) {
    if (keyword.isEmpty()) {
        ++m_friendSearch;
        ++m_groupSearch;
        ++m_historySearch;
        m_friendResultList = QList<FriendInfoResult>{};
        m_groupResultList.clear();
        m_msgResultList.clear();
        m_totalMsgCount = 0;
        Q_EMIT changed();
        return;
    }
    // Side by side; each stores its own answer when it arrives.
    searchFriendByKey(keyword);
    // The tasks are not awaited: each coroutine runs on by itself after its task object is
    // dropped, holding its own copy of the keyword.
    searchMsgByKey(keyword, true);
    searchGroupByKey(keyword);
}

QCoro::Task<> KUISearchViewModel::searchFriendByKey(QString keyword) {
    const QPointer<KUISearchViewModel> self(this);
    FriendshipServices* service = m_friendshipService;
    if (service == nullptr) co_return;
    const quint64 request = ++m_friendSearch;
    FriendSearchParam param;
    param.keywordList.append(keyword);
    param.isSearchUserID = true;
    param.isSearchNickName = true;
    param.isSearchRemark = true;
    std::optional<QList<FriendInfoResult>> result = co_await service->searchFriends(param);
    // The life check must come first, since m_friendSearch is a member of the model. For example,
    // two quick searches take numbers 1 and 2; when the answer to 1 arrives late, 1 differs from 2
    // and it is dropped.
    if (!self || request != m_friendSearch) co_return;
    m_friendResultList = std::move(result);
    Q_EMIT changed();
}

QCoro::Task<> KUISearchViewModel::searchGroupByKey(QString keyword) {
    const QPointer<KUISearchViewModel> self(this);
    GroupServices* service = m_groupService;
    if (service == nullptr) co_return;
    const quint64 request = ++m_groupSearch;
    GroupSearchParam param;
    param.keywordList.append(keyword);
    param.isSearchGroupID = true;
    param.isSearchGroupName = true;
    param.keywordListMatchType = kAnyKeyword;
    param.searchCount = kGroupSearchCount;
    param.searchCursor = QString();
    const ChatValueResult<GroupSearchResult> result = co_await service->searchGroups(param);
    if (!self || request != m_groupSearch) co_return;
    // A failed search ends as an empty list, so unlike the friend results it cannot be told from a
    // search without hits.
    m_groupResultList = result.ok() && result.data ? result.data->groupList : QList<GroupInfo>{};
    Q_EMIT changed();
}

QCoro::Task<> KUISearchViewModel::searchMsgByKey(QString keyword, bool isNewSearch) {
    const QPointer<KUISearchViewModel> self(this);
    // The old hits go before the wait and without a signal of their own; listeners hear of it
    // through the changed() that follows the answer.
    if (isNewSearch) {
        ++m_historySearch;
        m_msgPageIndex = 0;
        m_msgResultList.clear();
        m_totalMsgCount = 0;
    }
    MessageService* service = m_messageService;
    if (service == nullptr) co_return;
    // A further page belongs to the search it continues.
    const quint64 request = m_historySearch;
    MessageSearchParam param;
    param.keywordList.append(keyword);
    param.pageIndex = m_msgPageIndex;
    param.pageSize = kHistoryPageSize;
    param.keywordListMatchType = kAnyKeyword;
    const ChatValueResult<MessageSearchResult> result =
        co_await service->searchLocalMessages(param);
    if (!self || request != m_historySearch) co_return;
    if (result.ok() && result.data) {
        // The index moves only once a page is stored: a new search asks for page 0, the next call
        // for page 1. Callers therefore wait for one page before asking for the next.
        ++m_msgPageIndex;
        m_msgResultList.append(result.data->messageSearchResultItems);
        // Replaced, not added up, because every page reports the total anew, while the items above
        // are appended.
        m_totalMsgCount = result.data->totalCount;
    }
    Q_EMIT changed();
}

QCoro::Task<> KUISearchViewModel::getMsgForConversation(QString keyword, QString conversationID,
                                                        int pageIndex) {
    const QPointer<KUISearchViewModel> self(this);
    // Only page 0 or an empty keyword starts afresh, so a changed keyword must begin at page 0;
    // otherwise its hits join those of the old one. Page 0 raises the counter, say to 4; pages 1
    // and 2 also run under 4, and reopening page 0 makes it 5 and drops whatever is still pending.
    if (pageIndex == 0 || keyword.isEmpty()) {
        ++m_conversationSearch;
        m_conversationMsgList.clear();
        m_conversationMsgCount = 0;
    }
    if (keyword.isEmpty()) co_return;
    MessageService* service = m_messageService;
    if (service == nullptr) co_return;
    MessageSearchParam param;
    param.keywordList.append(keyword);
    param.pageIndex = pageIndex;
    param.pageSize = kConversationHitsPageSize;
    param.keywordListMatchType = kAnyKeyword;
    param.conversationID = conversationID;
    const quint64 request = m_conversationSearch;
    const ChatValueResult<MessageSearchResult> result =
        co_await service->searchLocalMessages(param);
    if (!self || request != m_conversationSearch) co_return;
    if (result.ok() && result.data) {
        const QList<MessageSearchResultItem>& items = result.data->messageSearchResultItems;
        // The answer is grouped by conversation, so the entry for the requested one is picked by
        // its ID.
        const auto item = std::find_if(items.cbegin(), items.cend(), [&](const auto& candidate) {
            return candidate.conversationID == conversationID;
        });
        if (item != items.cend()) {
            m_conversationMsgCount = item->messageCount;
            m_conversationMsgList.append(item->messageList);
        } else {
            // A successful answer without this conversation resets the count but leaves the hits
            // gathered so far. A failed one changes neither, though changed() is still emitted.
            m_conversationMsgCount = 0;
        }
    }
    Q_EMIT changed();
}
