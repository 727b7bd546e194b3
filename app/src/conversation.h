#pragma once

#include "base_widgets/kim_uikit_state.h"
#include "records/conversation_records.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class ConversationState;
class KIMUIKitConversation;
class KIMUIKitConversationController;
class KIMUIKitSearch;
class QLabel;
class QStackedWidget;
class QToolButton;
class SearchEntry;

// The row above the list that leads to the folded group chats.
class ConversationFoldedRow : public QWidget {
    Q_OBJECT
public:
    static inline const QString kTitle = QStringLiteral("折叠的群聊");

    explicit ConversationFoldedRow(QWidget* parent = nullptr);
    void setTheme(const KUITheme& theme);
    QSize sizeHint() const override;

Q_SIGNALS:
    void tapped();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QColor m_primary;
    QColor m_text;
    QColor m_weakText;
    QColor m_boxColor;
};

// The application's conversation tab: the kit's conversation list with the application's
// filter, second line, VIP titles, folded groups, menus and row taps, under the search entry.
class Conversation : public KIMUIKitState {
    Q_OBJECT
public:
    struct Options {
        KIMUIKitConversationController* conversationController = nullptr;  // always given
        std::function<void(const ChatConversation&)> onTapItem;            // desktop pane
        std::function<void()> onClickSearch;                               // desktop pane
        std::optional<ChatConversation> selectedConversation;              // desktop pane
    };

    static inline const QString kEmptyText = QStringLiteral("暂无会话");
    static constexpr int kEmptyImageSize = 120;
    static constexpr int kFoldedHeaderHeight = 56;

    explicit Conversation(Options options, QWidget* parent = nullptr);
    ~Conversation() override;

    const Options& options() const { return m_options; }
    // The desktop pane opened another chat: the list marks it.
    void setSelectedConversation(const std::optional<ChatConversation>& conversation);
    // Phone home: a second quick tap on the messages tab.
    void scrollToNextUnreadConversation();

    ConversationState* state() const { return m_state; }
    KIMUIKitConversation* list() const { return m_list; }
    SearchEntry* searchEntry() const { return m_searchEntry; }
    // The embedded phone search (null on the desktop).
    KIMUIKitSearch* search() const { return m_search; }
    ConversationFoldedRow* foldedRow() const { return m_foldedRow; }
    QWidget* foldedHeader() const { return m_foldedHeader; }
    // The body shows the embedded search instead of the list.
    bool isShowingSearch() const;
    // The search field loses the focus and is emptied, and the keyword with it.
    void clearSearch();

protected:
    void kuiBuild(const KUIKitBuildValue& value) override;

private:
    void render();
    QWidget* buildEmptyView() const;
    QWidget* buildFoldedHeader();
    void onSearchEntryConversation(const ChatConversation& conversation);

    Options m_options;
    ConversationState* m_state;
    QWidget* m_foldedHeader = nullptr;
    QToolButton* m_backButton = nullptr;
    QLabel* m_foldedTitle = nullptr;
    SearchEntry* m_searchEntry = nullptr;
    ConversationFoldedRow* m_foldedRow = nullptr;
    QStackedWidget* m_body = nullptr;
    KIMUIKitConversation* m_list = nullptr;
    KIMUIKitSearch* m_search = nullptr;
};
