#pragma once

#include "records/conversation_records.h"
#include "records/message_records.h"
#include "ui/views/KIMUIKitSearch/kim_uikit_search_row.h"

#include <QList>

#include <functional>

// The history section of the local search: one row per conversation with hits ("N条相关聊天记录"),
// for the conversations the screen has loaded, and "更多聊天记录" while fewer conversations are
// listed than were found, in the folder "聊天记录".
class KIMUIKitSearchMsg {
public:
    static inline const QString kFolderName = QStringLiteral("聊天记录");
    static inline const QString kMoreText = QStringLiteral("更多聊天记录");
    static inline const QString kCountSuffix = QStringLiteral("条相关聊天记录");

    // `onEnter` opens the search inside one conversation with the keyword; `onMore` asks for
    // the next page of conversations with the keyword.
    KIMUIKitSearchMsg(std::function<void(const ChatConversation&, const QString&)> onEnter,
                      std::function<void(const QString&)> onMore);

    QList<KIMUIKitSearchRow> rows(const QString& keyword,
                                  const QList<MessageSearchResultItem>& results, int totalCount,
                                  const QList<ChatConversation>& conversations);

private:
    std::function<void(const ChatConversation&, const QString&)> m_onEnter;
    std::function<void(const QString&)> m_onMore;
};
