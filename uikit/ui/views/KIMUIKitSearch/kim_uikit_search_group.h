#pragma once

#include "records/conversation_records.h"
#include "records/group_records.h"
#include "ui/views/KIMUIKitSearch/kim_uikit_search_row.h"

#include <QList>

#include <functional>

// The group section of the local search: the found groups the user has a conversation with,
// three at first and all after "全部群聊", in the folder "群聊".
class KIMUIKitSearchGroup {
public:
    static inline const QString kFolderName = QStringLiteral("群聊");
    static inline const QString kShowAllText = QStringLiteral("全部群聊");
    static constexpr int kCollapsedCount = 3;

    KIMUIKitSearchGroup(std::function<void(const ChatConversation&)> onTap,
                        std::function<void()> onExpand);

    bool isExpanded() const { return m_expanded; }

    // Rows act on this section: the screen replaces them whenever it drops the section.
    // Nothing when no found group has a conversation among `conversations`.
    QList<KIMUIKitSearchRow> rows(const QList<GroupInfo>& results,
                                  const QList<ChatConversation>& conversations);

private:
    std::function<void(const ChatConversation&)> m_onTap;
    std::function<void()> m_onExpand;
    bool m_expanded = false;
};
