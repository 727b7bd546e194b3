#pragma once

#include "business_logic/conv_type.h"
#include "records/chat_result.h"
#include "records/conversation_records.h"
#include "records/message_records.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ConversationListener;
class ConversationService;
class MessageService;
class KUIChatGlobalModel;
class KUIConversationListener;

// The signed-in user's conversation list, kept current from the chat client.
//
// The list is loaded page by page (a first page replaces it, later pages are appended) and the
// client's conversation events are merged into it. It holds at most one entry per conversation
// ID and is always kept in display order: by `orderKey`, larger (more recent) first; entries
// with equal keys keep the order in which they arrived. Pinning gives no precedence.
//
// Every change is announced with changed(). A list screen that mirrors the rows (an item model)
// follows the finer row signals instead: each "about to" signal comes before the list changes and
// its partner right after, so they map one to one onto QAbstractItemModel's begin/end calls. An
// event touching k of n conversations costs O(k log n) look-ups plus the row shifts; nothing walks
// the whole list.
class KUIConversationViewModel : public QObject {
    Q_OBJECT
public:
    static constexpr int kPageSize = 40;
    static constexpr int kRefreshPageSize = 100;
    // The cursor of a first page.
    static inline const QString kFirstPageSeq = QStringLiteral("0");

    // Fetches the conversation and message facades and the message store from the locator.
    explicit KUIConversationViewModel(QObject* parent = nullptr);
    ~KUIConversationViewModel() override;

    // ---- the list
    // --------------------------------------------------------------------------------

    // The stored conversations in display order (sorted, one per conversation ID). Built on
    // demand after a change (O(n)); a list screen reads rows through conversationAt() instead.
    const QList<ChatConversation>& conversationList() const;
    // Replaces the whole list (a repeated conversation ID keeps its first entry) and notifies.
    void setConversationList(QList<ChatConversation> list);
    int conversationCount() const { return static_cast<int>(m_rows.size()); }
    // The conversation at `row` of the display order (0 <= row < conversationCount()).
    const ChatConversation& conversationAt(int row) const { return *m_rows.at(row).conversation; }
    // The stored conversation with that ID, or nothing.
    std::optional<ChatConversation> getConversation(const QString& conversationID) const;
    // The row of that conversation in conversationList(), or -1.
    int rowOf(const QString& conversationID) const;

    // ---- loading
    // ---------------------------------------------------------------------------------

    // Loads the next page of `count` conversations (the first page while the cursor is "0").
    // At most one page is asked for at a time: a call while a page is on its way does nothing.
    QCoro::Task<> loadData(int count);
    // A page asked for has not arrived yet.
    bool isLoadingPage() const { return m_pageLoadInFlight; }
    QCoro::Task<> loadInitConversation();
    // clearData() then the first page (run after each login).
    QCoro::Task<> initConversation();
    // Back to the first page and loads 100 conversations without waiting.
    void refresh();
    // Empties the list, clears the selected conversation, resets the cursor and the more-data
    // flag, notifies. The total unread count stays.
    void clearData();

    const QString& nextSeq() const { return m_nextSeq; }
    bool haveMoreData() const { return m_haveMoreData; }
    qint64 totalUnreadCount() const { return m_totalUnreadCount; }

    // ---- operations
    // ------------------------------------------------------------------------------

    // Deletes on the service; on success also removes the local entry.
    QCoro::Task<ChatResult> deleteConversation(QString conversationID);
    // The list follows when the client reports the changed conversation.
    QCoro::Task<ChatResult> pinConversation(QString conversationID, bool isPinned);
    // Empties the message store's list under `id` (user ID or group ID), then clears the history
    // on the service: one-to-one when `type` is 1, group otherwise.
    QCoro::Task<ChatResult> clearHistoryMessage(QString id, int type);
    // A normal conversation's draft through the conversation facade; a community topic's draft
    // through the topic record. A topic whose record cannot be read yields a failed result.
    // A group the user just left or dismissed keeps none: nothing is sent for it.
    QCoro::Task<ChatResult> setConversationDraft(QString conversationID, QString draftText,
                                                 QString groupID = {}, bool isTopic = false);

    // The input boxes of open chats, each with how it saves its draft: signing out saves them all
    // first, while the service still takes them.
    using DraftSave = std::function<QCoro::Task<>()>;
    void addOpenDraft(const void* box, DraftSave save);
    void removeOpenDraft(const void* box);
    QCoro::Task<> saveOpenDrafts();

    // In-memory drafts of the web input; written only by clearWebDraft.
    void clearWebDraft(const QString& conversationID);
    const QHash<QString, QString>& webDraftMap() const { return m_webDraftMap; }

    // ---- screen requests
    // -------------------------------------------------------------------------

    const std::optional<ChatConversation>& scrollToConversation() const {
        return m_scrollToConversation;
    }
    // Stores a request for the list screen to scroll to `conversation`, notifies.
    void setScrollToConversation(std::optional<ChatConversation> conversation);
    // The list screen is done scrolling; no notification.
    void clearScrollToConversation() { m_scrollToConversation.reset(); }

    // The conversation highlighted in every conversation list (one for the process).
    const std::optional<ChatConversation>& selectedConversation() const {
        return m_selectedConversation;
    }
    // Stores the selection and notifies once.
    void setSelectedConversation(std::optional<ChatConversation> conversation);

    // ---- listener
    // --------------------------------------------------------------------------------

    // The model's listener on the chat client (owned by the model).
    ConversationListener* conversationListener();
    void setConversationListener();
    void removeConversationListener();

Q_SIGNALS:
    void changed();
    void totalUnreadCountChanged(qint64 count);
    void selectedConversationChanged();
    void scrollToConversationChanged();

    // Row signals, in pairs around each change of conversationList().
    void conversationsAboutToBeReset();
    void conversationsReset();
    void conversationAboutToBeInserted(int row);
    void conversationInserted(int row);
    void conversationAboutToBeRemoved(int row);
    void conversationRemoved(int row);
    // `to` is the row the conversation has after the move.
    void conversationAboutToBeMoved(int from, int to);
    void conversationMoved(int from, int to);
    // The record at `row` was replaced (after any move).
    void conversationChanged(int row);

private:
    friend class KUIConversationListener;

    // Display order: larger orderKey first, then earlier arrival first.
    struct SortKey {
        qint64 orderKey = 0;
        quint64 arrival = 0;
    };
    // The records sit behind pointers so that moving a row shifts pointers, not records.
    struct Row {
        SortKey key;
        std::unique_ptr<ChatConversation> conversation;
    };
    static bool before(const SortKey& a, const SortKey& b) {
        return a.orderKey != b.orderKey ? a.orderKey > b.orderKey : a.arrival < b.arrival;
    }

    // Listener reactions.
    // Peers' read receipts, handed on by the message store: the chat service reports no
    // conversation change for them, so an own last message a peer read is marked read here.
    void onC2CReadReceipts(const QList<MessageReceipt>& receipts);
    void onNewConversations(const QList<ChatConversation>& conversations);
    void onConversationsChanged(const QList<ChatConversation>& conversations);
    void onConversationsDeleted(const QList<QString>& conversationIDs);
    void onTotalUnreadChanged(qint64 count);
    void onSyncFinished();

    void resetList(QList<ChatConversation> list);
    // Inserts a conversation not stored yet at its place; returns its row.
    int insertNew(ChatConversation conversation);
    // Replaces the stored entry at `row`, moving it when its orderKey moved it.
    void replaceAt(int row, ChatConversation conversation);
    void removeAt(int row);
    // Appends conversations after the stored ones; already stored IDs keep their entries.
    void appendNew(const QList<ChatConversation>& conversations);
    int lowerBound(const SortKey& key) const;

    ConversationService* m_conversationService = nullptr;
    MessageService* m_messageService = nullptr;
    KUIChatGlobalModel* m_messageStore = nullptr;

    std::vector<Row> m_rows;  // display order
    QHash<QString, SortKey> m_index;
    mutable QList<ChatConversation> m_listCache;
    mutable bool m_listCacheValid = true;
    quint64 m_nextArrival = 0;

    QString m_nextSeq = kFirstPageSeq;
    bool m_haveMoreData = true;
    bool m_pageLoadInFlight = false;
    // Bumped when the list starts over, so that a page asked for before is dropped on arrival.
    quint64 m_loadGeneration = 0;
    qint64 m_totalUnreadCount = 0;
    std::optional<ChatConversation> m_scrollToConversation;
    std::optional<ChatConversation> m_selectedConversation;
    QHash<QString, QString> m_webDraftMap;
    QHash<const void*, DraftSave> m_openDrafts;
    std::unique_ptr<KUIConversationListener> m_conversationListener;
};
