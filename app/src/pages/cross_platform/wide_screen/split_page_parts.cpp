/*
 * Helpers for swapping the contents of a list column: one removes a part, the other adds a search
 * page.
 */
#include "split_page_parts.h"

#include "src/search.h"

#include <QVBoxLayout>

void retireSplitPart(QWidget* widget) {
    // Null is accepted, so callers can pass a part that was never built.
    if (!widget) return;
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

Search* openColumnSearch(QWidget* column, std::function<void(const ChatConversation&)> choose,
                         std::function<void()> close) {
    Search::Options options;
    options.autoFocus = true;
    options.onTapConversation = [choose = std::move(choose)](const ChatConversation& conversation,
                                                             const std::optional<ChatMessage>&) {
        choose(conversation);
    };
    options.onClose = std::move(close);
    auto* search = new Search(std::move(options), column);
    // The column must already have a QVBoxLayout: the cast is unchecked.
    static_cast<QVBoxLayout*>(column->layout())->addWidget(search, 1);
    search->show();
    return search;
}
