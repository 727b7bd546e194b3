#pragma once

#include "records/conversation_records.h"

#include <functional>

class QVBoxLayout;
class QWidget;
class Search;

// What the desktop's split pages (conversations beside the chat, contacts beside the profile)
// share for their left column.

// Takes a part off the screen at once and deletes it once the events under way are done.
void retireSplitPart(QWidget* widget);

// The search page in the list column `column` (filling it below what it holds), focused:
// tapping a found conversation hands it to `choose`, closing the search calls `close`.
Search* openColumnSearch(QWidget* column, std::function<void(const ChatConversation&)> choose,
                         std::function<void()> close);
