#pragma once

#include "base_widgets/kim_uikit_state.h"
#include "records/chat_message.h"
#include "records/conversation_records.h"
#include "src/page_theme_override.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class ConversationService;
class KIMUIKitSearch;
class KIMUIKitSearchMsgDetail;
class QLabel;
class QLineEdit;
class QToolButton;
class SearchFieldBox;

// The application's search page. Without a conversation: the application's search bar over the
// kit's local search of friends, groups and chat history; with one: the kit's search inside that
// conversation. A chosen result reaches the caller with its conversation record completed.
class Search : public KIMUIKitState {
    Q_OBJECT
public:
    using ResultCallback = std::function<void(const ChatConversation& conversation,
                                              const std::optional<ChatMessage>& message)>;

    struct Options {
        std::optional<ChatConversation> conversation;
        ResultCallback onTapConversation;
        QString initKeyword;
        // Given: "取消" and taps on the empty result area call it instead of closing the page.
        std::function<void()> onClose;
        bool autoFocus = true;
    };

    static inline const QString kCancelText = QStringLiteral("取消");
    static inline const QString kDefaultTitle = QStringLiteral("相关聊天记录");
    static constexpr int kBarPaddingH = 16;
    static constexpr int kBarPaddingV = 8;
    static constexpr int kCancelGap = 12;
    static constexpr int kTitleSize = 17;

    explicit Search(Options options, QWidget* parent = nullptr);
    ~Search() override;

    // Fills a result's missing user or group ID from its conversation ID, and asks the chat
    // service for the record only when the ID cannot tell. The fetch giving nothing keeps the
    // record as completed so far. `service`: the locator's when none.
    static QCoro::Task<ChatConversation> ensureConversationComplete(
        ChatConversation conversation, ConversationService* service = nullptr);

    const Options& options() const { return m_options; }
    // The result handler: completes the conversation, then hands it and the message to the
    // page's callback (unless the page is gone by then).
    void choose(const ChatConversation& conversation, const std::optional<ChatMessage>& message);
    // Opens the search inside one conversation: a popup half the window wide and as high on the
    // desktop, a pushed page elsewhere.
    void enterSearchInConversation(const ChatConversation& conversation, const QString& keyword);

    // The colours the page lays over what it holds: its background as the scaffold, white
    // canvas and cards, and a dark scheme when the app-bar text is white.
    static PageThemeOverride themeOverride(const KUITheme& theme);

    // The page's own search field; null inside a conversation.
    QLineEdit* searchField() const;
    QToolButton* clearButton() const;
    QLabel* cancelButton() const { return m_cancel; }
    KIMUIKitSearch* localSearch() const { return m_localSearch; }
    KIMUIKitSearchMsgDetail* msgDetail() const { return m_msgDetail; }

protected:
    void kuiBuild(const KUIKitBuildValue& value) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QCoro::Task<> handleResult(ChatConversation conversation, std::optional<ChatMessage> message);
    void buildBar();
    void buildConversationForm();
    void cancel();
    // Removes this page from its navigator.
    void closePage();
    static void resetPopups(const char* when);

    Options m_options;
    bool m_desktop;
    bool m_focusGiven = false;
    QWidget* m_bar = nullptr;
    SearchFieldBox* m_fieldBox = nullptr;
    QLabel* m_cancel = nullptr;
    QWidget* m_appBar = nullptr;
    QLabel* m_title = nullptr;
    QToolButton* m_back = nullptr;
    KIMUIKitSearch* m_localSearch = nullptr;
    KIMUIKitSearchMsgDetail* m_msgDetail = nullptr;
};
