#pragma once

#include "records/chat_message.h"
#include "records/conversation_records.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class KIMUIKitConversationController;
class Navigator;
class QLineEdit;
class SearchEntryNarrow;
class SearchEntryWide;

// What the "+" menu of the desktop search entry offers.
enum class PlusType {
    add,    // adding friends and groups
    create  // starting conversations and creating groups
};

// The search field or search button above the conversation and contact lists: the wide form
// with its "+" menu on the desktop, the narrow form elsewhere.
class SearchEntry : public QWidget {
    Q_OBJECT
public:
    // The preference listing the pages whose guide has been shown (read only).
    static inline const QString kGuidedPageKey = QStringLiteral("guidedPage");
    static inline const QString kSearchPageName = QStringLiteral("search");

    struct Options {
        KIMUIKitConversationController* controller = nullptr;
        PlusType plusType = PlusType::add;
        // Given: the search button calls it instead of opening the search page.
        std::function<void()> onClickSearch;
        std::function<void(const ChatConversation&)> onNavigateToChat;
        // Narrow form: a real text field instead of a search button.
        bool isShowSearchField = false;
        // Narrow form: the caller's field (it stays the caller's); none: one of the entry's own.
        QLineEdit* searchController = nullptr;
        // Narrow form: the field's text without surrounding blanks, after every edit.
        std::function<void(const QString&)> onSearchChanged;
    };

    explicit SearchEntry(Options options, QWidget* parent = nullptr);

    const Options& options() const { return m_options; }
    // The narrow form's text field; null when the entry shows none.
    QLineEdit* searchField() const;
    SearchEntryWide* wide() const { return m_wide; }
    SearchEntryNarrow* narrow() const { return m_narrow; }

    // The search action of both forms: `onClickSearch` when given, else the search page pushed
    // from `from`, focused when the search guide has been shown; a result opens its chat.
    static void runSearchAction(QWidget* from, KIMUIKitConversationController* controller,
                                const std::function<void()>& onClickSearch);
    // Whether "guidedPage" names the search page (an absent list names nothing).
    static bool isSearchGuided();
    // Pushes the chat of a search result (at the message when given), waits until it is closed
    // and then reloads the conversation list.
    static QCoro::Task<> handleOnConvItemTapedWithPlace(
        QPointer<Navigator> navigator, QPointer<KIMUIKitConversationController> controller,
        ChatConversation conversation, std::optional<ChatMessage> message);

private:
    Options m_options;
    SearchEntryWide* m_wide = nullptr;
    SearchEntryNarrow* m_narrow = nullptr;
};
