/*
 * Builds the chat history folder from search hits that are already grouped by conversation. Each
 * hit is looked up among the given conversations for its name and picture, and a click passes on
 * that conversation with the keyword. The object keeps no search state: keyword, results and total
 * come in with each call.
 */
#include "ui/views/KIMUIKitSearch/kim_uikit_search_msg.h"

#include <algorithm>

KIMUIKitSearchMsg::KIMUIKitSearchMsg(
    std::function<void(const ChatConversation&, const QString&)> onEnter,
    std::function<void(const QString&)> onMore)
    : m_onEnter(std::move(onEnter)), m_onMore(std::move(onMore)) {}

QList<KIMUIKitSearchRow> KIMUIKitSearchMsg::rows(const QString& keyword,
                                                 const QList<MessageSearchResultItem>& results,
                                                 int totalCount,
                                                 const QList<ChatConversation>& conversations) {
    QList<KIMUIKitSearchRow> rows;
    if (results.isEmpty()) return rows;
    rows.append(KIMUIKitSearchRow::folderHeader(QStringLiteral("history"), kFolderName));
    for (const MessageSearchResultItem& item : results) {
        const auto found = std::find_if(
            conversations.cbegin(), conversations.cend(),
            [&item](const ChatConversation& c) { return c.conversationID == item.conversationID; });
        // Hits of a conversation that is not loaded get no row (they still count below).
        if (found == conversations.cend()) continue;
        const ChatConversation conversation = *found;
        KIMUIKitSearchRow row;
        row.key = QStringLiteral("history:") + item.conversationID;
        row.item.faceUrl = conversation.faceUrl;
        // Type 2 keeps avatar type 2; every other conversation type is drawn as 1.
        row.item.avatarType = conversation.type == 2 ? 2 : 1;
        row.item.lineOne = conversation.showName;
        // A messageCount of 3 reads "3条相关聊天记录".
        row.item.lineTwo = QString::number(item.messageCount) + kCountSuffix;
        // The keyword is copied, so a click searches for the text these rows were built from, even
        // if the field has changed since.
        row.onClick = [this, conversation, keyword]() {
            if (m_onEnter) m_onEnter(conversation, keyword);
        };
        rows.append(row);
    }
    // Compares the results received, not the rows made: with 10 results, 2 of them skipped, and a
    // total of 10, no further page is offered; a total of 12 offers one.
    if (results.size() < totalCount) {
        rows.append(KIMUIKitSearchRow::showAll(QStringLiteral("history:more"), kMoreText,
                                               [this, keyword]() {
                                                   if (m_onMore) m_onMore(keyword);
                                               }));
    }
    rows.append(KIMUIKitSearchRow::folderEnd(QStringLiteral("history")));
    return rows;
}
