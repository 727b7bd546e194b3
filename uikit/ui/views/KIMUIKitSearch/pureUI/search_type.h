#pragma once

#include <QList>
#include <QString>

// The result categories of the local search, in the order the screen draws them.
enum class SearchType { contact, group, history };

using SearchTypeList = QList<SearchType>;

// The label of a category under its toggle: "联系人", "群聊", "聊天记录".
inline QString searchTypeLabel(SearchType type) {
    switch (type) {
        case SearchType::contact:
            return QStringLiteral("联系人");
        case SearchType::group:
            return QStringLiteral("群聊");
        case SearchType::history:
            return QStringLiteral("聊天记录");
    }
    return {};
}
