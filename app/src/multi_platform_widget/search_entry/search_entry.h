#pragma once

#include "records/conversation_records.h"

#include <QString>
#include <QWidget>

#include <functional>

class KIMUIKitConversationController;
class QLineEdit;

// What the "+" menu of the desktop search entry offers.
enum class PlusType { add, create };

// The search field or search button above the conversation and contact lists: the wide form
// with its "+" menu on the desktop, the narrow form elsewhere.
class SearchEntry : public QWidget {
    Q_OBJECT
public:
    struct Options {
        KIMUIKitConversationController* controller = nullptr;
        PlusType plusType = PlusType::add;
        std::function<void()> onClickSearch;
        std::function<void(const ChatConversation&)> onNavigateToChat;
        // Narrow form: a real text field instead of a search button.
        bool isShowSearchField = false;
        std::function<void(const QString&)> onSearchChanged;
    };

    explicit SearchEntry(Options options, QWidget* parent = nullptr);

    const Options& options() const { return m_options; }
    // The narrow form's text field; null when the entry shows none.
    QLineEdit* searchField() const { return m_searchField; }

private:
    Options m_options;
    QLineEdit* m_searchField = nullptr;
};
