#pragma once

#include "records/conversation_records.h"
#include "records/user_records.h"
#include "ui/views/KIMUIKitSearch/kim_uikit_search_row.h"

#include <QList>

#include <functional>
#include <optional>

// The contact section of the local search: the found friends the user has a conversation with,
// three at first and all after "全部联系人", in the folder "联系人". It keeps whether it is
// expanded for as long as the screen shows it.
class KIMUIKitSearchFriend {
public:
    static inline const QString kFolderName = QStringLiteral("联系人");
    static inline const QString kShowAllText = QStringLiteral("全部联系人");
    static constexpr int kCollapsedCount = 3;

    // `onTap` gets the friend's conversation; `onExpand` asks the screen to draw again.
    KIMUIKitSearchFriend(std::function<void(const ChatConversation&)> onTap,
                         std::function<void()> onExpand);

    bool isExpanded() const { return m_expanded; }

    // Rows act on this section: the screen replaces them whenever it drops the section.
    // Nothing when no found friend has a conversation among `conversations`.
    QList<KIMUIKitSearchRow> rows(const std::optional<QList<FriendInfoResult>>& results,
                                  const QList<ChatConversation>& conversations);

private:
    std::function<void(const ChatConversation&)> m_onTap;
    std::function<void()> m_onExpand;
    bool m_expanded = false;
};
