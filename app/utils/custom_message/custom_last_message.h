#pragma once

#include "records/chat_message.h"
#include "utils/lru_cache.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// The one-line summary of a conversation whose last message is a custom message. Working it out
// may need the conversation's recent history, so the answer comes in two steps: summaryFor()
// gives what is known now ("[自定义]" at first) and starts the work once per message;
// summaryChanged tells the list to draw that row again.
class RenderCustomMessage : public QObject {
    Q_OBJECT
public:
    static inline const QString kPending = QStringLiteral("[自定义]");
    static constexpr int kHistoryCount = 10;
    static constexpr int kCachedSummaries = 500;

    static RenderCustomMessage& instance();

    QString summaryFor(const ChatMessage& lastMessage);

    // A message counts as changed when its msgID, creation id or effective status changes.
    static QString messageKeyOf(const ChatMessage& message);

    // The recent history of a group (groupID set) or a one-to-one chat (userID), newest first;
    // nullopt when the chat client answered with a failure.
    using HistoryFetcher = std::function<QCoro::Task<std::optional<QList<ChatMessage>>>(
        QString groupID, QString userID, int count)>;
    // Replaces the chat client's history calls (tests); an empty function restores them.
    void setHistoryFetcher(HistoryFetcher fetcher);
    // Forgets every computed summary (tests; a new sign-in).
    void clear();
    // Some summary is being worked out.
    bool isComputing() const { return !m_running.isEmpty(); }

Q_SIGNALS:
    void summaryChanged(const QString& msgID);

private:
    RenderCustomMessage() = default;

    QCoro::Task<> computeFromHistory(ChatMessage message, QString key, QString owner,
                                     QString groupID, QString peer);
    void store(const QString& key, const QString& owner, const QString& text);

    HistoryFetcher m_fetcher;
    LRUCache<QString, QString> m_summaries{kCachedSummaries};
    QSet<QString> m_running;
    // The last text shown for each conversation: a changed last message keeps showing it until
    // its own summary is known (and for good when the history cannot be had).
    QHash<QString, QString> m_lastByOwner;
};
