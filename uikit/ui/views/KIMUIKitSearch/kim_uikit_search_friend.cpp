/*
 * Pairs each found friend with a conversation, then builds one folder of rows from the pairs.
 * Pairing comes first so that the folder's presence and the show-all row depend only on friends
 * that can be opened. Click handlers capture this object, and the show-all handler changes the
 * flag that the next call of rows reads.
 */
#include "ui/views/KIMUIKitSearch/kim_uikit_search_friend.h"

#include <algorithm>

KIMUIKitSearchFriend::KIMUIKitSearchFriend(std::function<void(const ChatConversation&)> onTap,
                                           std::function<void()> onExpand)
    : m_onTap(std::move(onTap)), m_onExpand(std::move(onExpand)) {}

QList<KIMUIKitSearchRow> KIMUIKitSearchFriend::rows(
    const std::optional<QList<FriendInfoResult>>& results,
    const QList<ChatConversation>& conversations) {
    QList<KIMUIKitSearchRow> rows;
    if (!results) return rows;
    // Friends the user actually talks with, each with that conversation.
    QList<std::pair<FriendInfoResult, ChatConversation>> kept;
    for (const FriendInfoResult& result : *results) {
        const QString& userID = result.friendInfo.userID;
        const auto conversation = std::find_if(
            conversations.cbegin(), conversations.cend(), [&userID](const ChatConversation& c) {
                // A conversation without a user ID reads as an empty string here, so an empty
                // friend ID must be kept from matching it.
                return c.userID.value_or(QString()) == userID && !userID.isEmpty();
            });
        if (conversation != conversations.cend()) kept.append({result, *conversation});
    }
    if (kept.isEmpty()) return rows;

    rows.append(KIMUIKitSearchRow::folderHeader(QStringLiteral("contact"), kFolderName));
    // With 5 pairs this gives 3 rows plus the show-all row; with exactly 3 there is nothing more
    // to reveal.
    const qsizetype shown =
        m_expanded ? kept.size() : qMin<qsizetype>(kCollapsedCount, kept.size());
    for (qsizetype i = 0; i < shown; ++i) {
        const FriendInfo& info = kept.at(i).first.friendInfo;
        const ChatConversation conversation = kept.at(i).second;
        QString name = info.friendRemark;
        if (name.isEmpty()) name = info.userProfile.nickName.value_or(QString());
        if (name.isEmpty()) name = info.userID;
        KIMUIKitSearchRow row;
        row.key = QStringLiteral("contact:") + info.userID;
        row.item.faceUrl = info.userProfile.faceUrl.value_or(QString());
        row.item.lineOne = conversation.userID.value_or(QString());
        row.item.lineTwo = QStringLiteral("昵称") + QStringLiteral(":") + name;
        // The handler holds its own copy of the conversation because the list of pairs is gone
        // when rows returns.
        row.onClick = [this, conversation]() {
            if (m_onTap) m_onTap(conversation);
        };
        rows.append(row);
    }
    if (!m_expanded && kept.size() > kCollapsedCount) {
        rows.append(
            KIMUIKitSearchRow::showAll(QStringLiteral("contact:all"), kShowAllText, [this]() {
                // Set before the callback, so a redraw made inside it already lists everyone.
                m_expanded = true;
                if (m_onExpand) m_onExpand();
            }));
    }
    rows.append(KIMUIKitSearchRow::folderEnd(QStringLiteral("contact")));
    return rows;
}
