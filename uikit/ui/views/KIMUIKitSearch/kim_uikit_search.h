#pragma once

#include "base_widgets/kim_uikit_state.h"
#include "records/chat_message.h"
#include "records/conversation_records.h"
#include "ui/views/KIMUIKitSearch/pureUI/search_type.h"

#include <QLineEdit>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class ClockTimer;
class KIMUIKitSearchFriend;
class KIMUIKitSearchGroup;
class KIMUIKitSearchIndicator;
class KIMUIKitSearchMsg;
class KIMUIKitSearchResultModel;
class KIMUIKitSearchResultView;
class KUISearchViewModel;

// The kit's local search over friends, groups and chat history. The caller owns the search
// field; the screen listens to it, searches 300 ms after the trimmed keyword last changed and
// shows what it finds in the folders "联系人", "群聊" and "聊天记录", each limited to what the user
// has a conversation with. When no shown category has results a selector offers the categories.
class KIMUIKitSearch : public KIMUIKitState {
    Q_OBJECT
public:
    static constexpr int kMaxKeywordLength = 50;
    static constexpr int kDebounceMs = 300;
    static constexpr int kTapDelayMs = 100;

    struct Options {
        // Opens a conversation (this screen never passes a message).
        std::function<void(const ChatConversation&, const std::optional<ChatMessage>&)>
            onTapConversation;
        // Opens the search inside one conversation with the keyword.
        std::function<void(const ChatConversation&, const QString&)> onEnterSearchInConversation;
        // A tap on the result area outside the rows (ignored when embedded).
        std::function<void()> onTapResultArea;
        bool isEmbedded = false;
    };

    // `searchField` is the caller's text controller and focus node; the screen never deletes it.
    KIMUIKitSearch(QLineEdit* searchField, Options options, QWidget* parent = nullptr);
    ~KIMUIKitSearch() override;

    // The text cut to at most `limit` UTF-16 code units without splitting a character: the cut
    // falls on the last grapheme boundary at or before the limit.
    static QString limitKeyword(const QString& text, int limit = kMaxKeywordLength);

    const SearchTypeList& searchTypes() const { return m_searchTypes; }
    const QString& lastSearchedKeyword() const { return m_lastKeyword; }
    bool hasPendingSearch() const;
    KIMUIKitSearchResultModel* resultModel() const { return m_rows; }
    KIMUIKitSearchResultView* resultView() const { return m_list; }
    KIMUIKitSearchIndicator* indicator() const { return m_indicator; }

protected:
    void kuiBuild(const KUIKitBuildValue& value) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void onKeywordChanged();
    void runSearch();
    void setSearchTypes(const SearchTypeList& types);
    void tapConversation(const ChatConversation& conversation);
    void unfocus();
    // Draws the result list again from the model.
    void render();

    QPointer<QLineEdit> m_field;
    Options m_options;
    QString m_lastKeyword;
    QString m_pendingKeyword;
    QPointer<KUISearchViewModel> m_model;
    SearchTypeList m_searchTypes{SearchType::group, SearchType::contact, SearchType::history};
    ClockTimer* m_debounce;
    std::unique_ptr<KIMUIKitSearchFriend> m_friendSection;
    std::unique_ptr<KIMUIKitSearchGroup> m_groupSection;
    std::unique_ptr<KIMUIKitSearchMsg> m_msgSection;
    KIMUIKitSearchIndicator* m_indicator;
    KIMUIKitSearchResultModel* m_rows;
    KIMUIKitSearchResultView* m_list;
    bool m_desktop;
};
