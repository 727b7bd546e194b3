#pragma once

#include "records/conversation_records.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class Chat;
class Conversation;
class EmptyWidget;
class KIMUIKitConversationController;
class QStackedWidget;
class QVariantAnimation;
class Search;

// The desktop messages pane: the conversation list (or the search page in its place) in a
// resizable column, the chat of the current conversation and, over the chat's right edge, the
// profile side panel. Without a current conversation the chat area shows the empty placeholder.
class ConversationAndChat : public QWidget {
    Q_OBJECT
public:
    static constexpr double kStartListWidth = 280;
    static constexpr double kMinListWidth = 200;
    static constexpr double kMaxListWidth = 500;
    static constexpr int kHandleWidth = 4;
    static constexpr int kSidePanelWidth = 350;
    // Where the side panel's right edge sits while it is closed.
    static constexpr int kSidePanelHiddenRight = -360;
    static constexpr int kSlideMs = 200;
    static constexpr int kProfilePopupWidth = 350;
    static constexpr int kProfilePopupHeight = 460;

    explicit ConversationAndChat(std::optional<ChatConversation> conversation = std::nullopt,
                                 QWidget* parent = nullptr);
    ~ConversationAndChat() override;

    // The home handed the pane another conversation record (a new selection, even of the same
    // conversation): it becomes current; a different conversation also closes the search and
    // the side panel.
    void setConversation(const std::optional<ChatConversation>& conversation);

    // The conversation the pane shows (the home's selection or one picked in the pane).
    const std::optional<ChatConversation>& currentConversation() const { return m_current; }
    bool isShowSearch() const { return m_isShowSearch; }
    bool isShowProfile() const { return m_isShowProfile; }
    // The column's width at the default text size (the shown one grows with larger text).
    double listWidth() const { return m_listWidth; }
    // A horizontal drag of the handle by `delta` pixels.
    void dragListBy(double delta);
    // `width` kept within 200..500.
    static double clampListWidth(double width);

    KIMUIKitConversationController* controller() const { return m_controller; }
    // What the list column shows: the conversation page, or the search page while searching.
    Conversation* conversationPage() const;
    Search* searchPage() const;
    Chat* chat() const;
    // What the chat area shows: the chat, or the error screen when it could not be built.
    QWidget* chatPart() const { return m_chatPart; }
    // Makes the pane's part for `conversation` in place of its chat (none: the chat); tests hand
    // in one that fails.
    using ChatBuilder =
        std::function<QWidget*(const ChatConversation& conversation, QWidget* parent)>;
    static void setChatBuilderForTests(ChatBuilder builder);
    // The same for the side panel's profile.
    static void setSideContentBuilderForTests(ChatBuilder builder);
    EmptyWidget* emptyWidget() const { return m_empty; }
    QWidget* listColumn() const { return m_listColumn; }
    QWidget* resizeHandle() const { return m_handle; }
    QWidget* sidePanel() const { return m_sidePanel; }
    // The side panel's content (a user or group profile) once it was opened, else null.
    QWidget* sidePanelContent() const { return m_sideContent; }
    // The side panel's right edge now, and where it is heading (0 open, -360 closed).
    int sidePanelRight() const;
    int sidePanelTargetRight() const { return m_isShowProfile ? 0 : kSidePanelHiddenRight; }

    // The chat page's two desktop callbacks, as the pane gives them.
    void openProfile(const QString& userID);
    void switchConversation(const ChatConversation& conversation);
    // The conversation page's callbacks.
    void tapItem(const ChatConversation& conversation);
    void clickSearch();
    // The search page's callbacks.
    void chooseSearchResult(const ChatConversation& conversation);
    void closeSearch();

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Sets the column's shown width: the chosen one at the current text scale.
    void applyListWidth();
    class ChatArea;

    void makeCurrent(std::optional<ChatConversation> conversation);
    void setShowSearch(bool show);
    void setShowProfile(bool show);
    void rebuildListColumn();
    void rebuildChat();
    void updateSidePanel();
    void placeSidePanel();
    void buildSideContent();
    void applyTheme();

    KIMUIKitConversationController* m_controller;
    std::optional<ChatConversation> m_viewConversation;
    std::optional<ChatConversation> m_current;
    bool m_isShowSearch = false;
    bool m_isShowProfile = false;
    double m_listWidth = kStartListWidth;

    QWidget* m_listColumn;
    QPointer<Conversation> m_conversationPage;
    QPointer<Search> m_searchPage;
    QWidget* m_handle;
    QStackedWidget* m_right;
    EmptyWidget* m_empty;
    ChatArea* m_chatArea;
    QPointer<QWidget> m_chatPart;
    QWidget* m_sidePanel;
    QPointer<QWidget> m_sideContent;
    QString m_sideContentKey;
    double m_panelRight = kSidePanelHiddenRight;
    QVariantAnimation* m_slide;
};
