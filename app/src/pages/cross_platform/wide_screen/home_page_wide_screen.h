#pragma once

#include "records/conversation_records.h"

#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <optional>

class ChatClient;
class ContactsAndProfile;
class ConversationAndChat;
class LeftBar;
class QStackedWidget;

// The desktop home screen: the 64 px left bar and one of the panes (messages; contacts, which
// turns into the me pane on the me tab). Both panes stay alive while hidden. Other pages reach
// the messages pane through current().
class HomePageWideScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLeftBarWidth = 64;
    static constexpr QRgb kLeftBarColour = 0xFF2E2E2E;

    explicit HomePageWideScreen(QWidget* parent = nullptr);
    ~HomePageWideScreen() override;

    // The live desktop home, or null.
    static HomePageWideScreen* current();

    // Switches to the messages tab with that conversation open. A record without an ID is
    // treated as none: nothing changes.
    void navigateToChat(const ChatConversation& conversation);
    void navigateToChat(const std::optional<ChatConversation>& conversation);

    // 0 messages, 1 contacts, 2 me.
    int tabIndex() const { return m_tabIndex; }
    void setTabIndex(int index);
    const std::optional<ChatConversation>& selectedConversation() const {
        return m_selectedConversation;
    }

    LeftBar* leftBar() const { return m_leftBar; }
    ConversationAndChat* conversationAndChat() const { return m_conversationAndChat; }
    ContactsAndProfile* contactsAndProfile() const { return m_contactsAndProfile; }
    // The pane shown now.
    QWidget* currentPane() const;

    // Hands the signed-in user's profile to LoginUserInfo; silent on any refused step.
    static QCoro::Task<> getLoginUserInfo(ChatClient* client);

protected:
    void showEvent(QShowEvent* event) override;

private:
    static QPointer<HomePageWideScreen> s_current;

    ChatClient* m_client = nullptr;
    int m_tabIndex = 0;
    std::optional<ChatConversation> m_selectedConversation;
    LeftBar* m_leftBar;
    QStackedWidget* m_panes;
    ConversationAndChat* m_conversationAndChat;
    ContactsAndProfile* m_contactsAndProfile;
};
