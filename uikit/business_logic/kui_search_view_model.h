#pragma once

#include "records/chat_message.h"
#include "records/conversation_records.h"
#include "records/group_records.h"
#include "records/message_records.h"
#include "records/user_records.h"

#include <QList>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class ConversationService;
class FriendshipServices;
class GroupServices;
class MessageService;

// Results of the kit's local search over the chat client's own data: friends, joined groups and
// chat history matching a keyword, and the hits inside one conversation.
//
// Each kind of search stores only the answer to its latest request: an answer that comes back
// after a newer search of its kind started, or after the results were cleared, is dropped, so a
// cleared search box never fills up again with the hits of the keyword it held before.
class KUISearchViewModel : public QObject {
    Q_OBJECT
public:
    static constexpr int kConversationPageSize = 500;
    static constexpr int kGroupSearchCount = 20;
    static constexpr int kHistoryPageSize = 5;
    static constexpr int kConversationHitsPageSize = 30;

    // Maps a stored message text to the text the chat client's local index keeps for it.
    using TextForIndex = std::function<QString(const QString&)>;

    // The application's hook for local search over encrypted texts: the kit cannot read them,
    // so the application hands over a function giving the plain text (the text unchanged when it
    // is not encrypted). It goes to the kit's chat client, which indexes with it every text that
    // arrives or is loaded and indexes the texts it holds already again. None indexes texts as
    // stored.
    static void setTextForIndex(TextForIndex textForIndex);
    static const TextForIndex& textForIndex();

    // Fetches the four facades from the locator.
    explicit KUISearchViewModel(QObject* parent = nullptr);
    ~KUISearchViewModel() override;

    // Nothing after a failed friend search.
    const std::optional<QList<FriendInfoResult>>& friendResultList() const {
        return m_friendResultList;
    }
    const QList<MessageSearchResultItem>& msgResultList() const { return m_msgResultList; }
    int msgPageIndex() const { return m_msgPageIndex; }
    int totalMsgCount() const { return m_totalMsgCount; }
    int conversationMsgCount() const { return m_conversationMsgCount; }
    const QList<ChatMessage>& conversationMsgList() const { return m_conversationMsgList; }
    const QList<GroupInfo>& groupResultList() const { return m_groupResultList; }
    const QList<ChatConversation>& conversationList() const { return m_conversationList; }

    // Empties the friend, history and group results (the one-conversation hits stay), notifies.
    void initSearch();
    // The first page of up to 500 conversations: stored (empty when the load failed), notified
    // and returned.
    QCoro::Task<QList<ChatConversation>> initConversationMsg();

    // A non-empty keyword starts the friend, history (new search) and group searches together;
    // an empty one clears those results and notifies.
    void searchByKey(const QString& keyword);
    QCoro::Task<> searchFriendByKey(QString keyword);
    QCoro::Task<> searchGroupByKey(QString keyword);
    // The next history page of 5 conversations with hits (the first when isNewSearch). A failed
    // page changes nothing, so the next call asks for the same page again.
    QCoro::Task<> searchMsgByKey(QString keyword, bool isNewSearch);
    // Page `pageIndex` of 30 hits inside one conversation ("c2c_" or "group_" form); page 0
    // starts afresh. An empty keyword only clears and does not notify.
    QCoro::Task<> getMsgForConversation(QString keyword, QString conversationID, int pageIndex);

Q_SIGNALS:
    void changed();

private:
    ConversationService* m_conversationService = nullptr;
    MessageService* m_messageService = nullptr;
    FriendshipServices* m_friendshipService = nullptr;
    GroupServices* m_groupService = nullptr;

    std::optional<QList<FriendInfoResult>> m_friendResultList = QList<FriendInfoResult>{};
    QList<MessageSearchResultItem> m_msgResultList;
    int m_msgPageIndex = 0;
    int m_totalMsgCount = 0;
    int m_conversationMsgCount = 0;
    QList<ChatMessage> m_conversationMsgList;
    QList<GroupInfo> m_groupResultList;
    QList<ChatConversation> m_conversationList;

    // Bumped by every request that makes older answers of its kind stale.
    quint64 m_friendSearch = 0;
    quint64 m_groupSearch = 0;
    quint64 m_historySearch = 0;
    quint64 m_conversationSearch = 0;
};
