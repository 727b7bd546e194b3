/*
 * Joins found groups with the user's conversations and lays the pairs out as one folder: header,
 * group rows, an optional show-all row and an end row. The rows call back into this object when
 * clicked. Expanding only sets a flag and notifies the owner; the longer list appears when rows is
 * called again.
 */
#include "ui/views/KIMUIKitSearch/kim_uikit_search_group.h"

#include <algorithm>

KIMUIKitSearchGroup::KIMUIKitSearchGroup(std::function<void(const ChatConversation&)> onTap,
                                         std::function<void()> onExpand)
    : m_onTap(std::move(onTap)), m_onExpand(std::move(onExpand)) {}

QList<KIMUIKitSearchRow> KIMUIKitSearchGroup::rows(const QList<GroupInfo>& results,
                                                   const QList<ChatConversation>& conversations) {
    QList<KIMUIKitSearchRow> rows;
    QList<std::pair<GroupInfo, ChatConversation>> kept;
    for (const GroupInfo& group : results) {
        const auto conversation = std::find_if(
            conversations.cbegin(), conversations.cend(), [&group](const ChatConversation& c) {
                // The empty check stops a group without an ID from pairing with a conversation
                // that has no group ID.
                return !group.groupID.isEmpty() && c.groupID.value_or(QString()) == group.groupID;
            });
        if (conversation != conversations.cend()) kept.append({group, *conversation});
    }
    // Leaving before the header is added means no empty folder is drawn.
    if (kept.isEmpty()) return rows;

    rows.append(KIMUIKitSearchRow::folderHeader(QStringLiteral("group"), kFolderName));
    // Counts pairs, not results: 6 found groups of which 3 have conversations give 3 rows and no
    // show-all row.
    const qsizetype shown =
        m_expanded ? kept.size() : qMin<qsizetype>(kCollapsedCount, kept.size());
    for (qsizetype i = 0; i < shown; ++i) {
        const GroupInfo& group = kept.at(i).first;
        const ChatConversation conversation = kept.at(i).second;
        KIMUIKitSearchRow row;
        row.key = QStringLiteral("group:") + group.groupID;
        // The conversation's own picture and name win; the group record only fills in where they
        // are empty, and the group ID is the last resort for the title.
        row.item.faceUrl = !conversation.faceUrl.isEmpty() ? conversation.faceUrl
                                                           : group.faceUrl.value_or(QString());
        row.item.avatarType = 2;
        QString title = conversation.showName;
        if (title.isEmpty()) title = group.groupName.value_or(QString());
        if (title.isEmpty()) title = conversation.groupID.value_or(QString());
        row.item.lineOne = title;
        row.onClick = [this, conversation]() {
            if (m_onTap) m_onTap(conversation);
        };
        rows.append(row);
    }
    if (!m_expanded && kept.size() > kCollapsedCount) {
        rows.append(KIMUIKitSearchRow::showAll(QStringLiteral("group:all"), kShowAllText, [this]() {
            m_expanded = true;
            if (m_onExpand) m_onExpand();
        }));
    }
    rows.append(KIMUIKitSearchRow::folderEnd(QStringLiteral("group")));
    return rows;
}
