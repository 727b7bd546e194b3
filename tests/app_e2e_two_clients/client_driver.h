#pragma once

#include "records/chat_message.h"
#include "records/conversation_records.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class KIMUIKitChat;
class KIMUIKitConversation;
class KIMUIKitConversationTotalUnread;
class KIMUIKitHistoryMessageList;
class KUIKitDemoApp;
class MessagesPaneStandIn;

// One running client as a person uses it: the program's window, signed in through its login
// page, chats opened from the conversation list, texts typed into the input box and sent with
// Enter, attachments picked through the input's toolbar, messages recalled and forwarded
// through the message menu and the multi-select panel. Widgets are found by type and object
// name only. Every step answers "ok ..." or "fail <why>" (the line protocol's replies) and every
// wait has a deadline.
//
// Messages are named by a one-line summary: "text:<plain text>", "reply:<text>",
// "image:<width>x<height>", "file:<file name>", "merger:<title>", "card:<user ID>",
// "link:<address>", "custom", "recalled".
class ClientDriver : public QObject {
    Q_OBJECT
public:
    static constexpr int kWaitMs = 25000;

    ClientDriver();
    ~ClientDriver() override;

    // Loads the configuration named by the environment, shows the window and starts the
    // program up to its login page.
    QString start();
    QString signIn(const QString& phone, const QString& password);
    // Closes the window (the program's end).
    void stop();

    // The chat of `conversationID` ("c2c_..." or "group_...") open and showing its history,
    // reached through the conversation list as a click on its row.
    QString openChat(const QString& conversationID);

    QString sendText(const QString& conversationID, const QString& text);
    // Quotes the message (through its menu's "reply") and sends `text` as the answer.
    QString reply(const QString& conversationID, const QString& msgID, const QString& text);
    QString sendImage(const QString& conversationID, const QString& path);
    QString sendFile(const QString& conversationID, const QString& path);
    // A custom message with `data` as its payload (no control of the program sends one yet).
    QString sendCustom(const QString& conversationID, const QString& data);

    // "ok <msgID>" once the open chat shows a message with that summary, sent or received.
    QString waitMessage(const QString& conversationID, const QString& summary);
    // "ok <summary> <summary> ..." of the newest `count` messages, oldest first, encoded.
    QString lastMessages(const QString& conversationID, int count);
    // Recalls through the message menu's "撤回".
    QString recall(const QString& conversationID, const QString& msgID);
    QString waitRecalled(const QString& conversationID, const QString& msgID);
    // Multi-select from the first message's menu, the others ticked by clicks, "合并转发" to the
    // target conversation, confirmed.
    QString forwardMerged(const QString& conversationID, const QStringList& msgIDs,
                          const QString& targetConversationID);

    // The list's unread count of a conversation, the total badge, the top conversations.
    QString unread(const QString& conversationID);
    QString totalUnread();
    QString order(int count);
    // Waits until `check` of the list answers `expected` ("ok <value>" or the last value seen).
    QString waitUnread(const QString& conversationID, int expected);
    QString waitTotalUnread(int expected);
    QString waitTop(const QString& conversationID);
    // "ok <mark> <text>" (encoded) of a row as the list draws it: the read mark before its
    // second line ("tick" single, "ticks" double, "none") and the line's text.
    QString rowLine(const QString& conversationID);
    QString waitRowLine(const QString& conversationID, const QString& mark, const QString& text);

    // Waits until the message's bubble, scrolled into view, shows at least `minCount` pixels
    // within 40 of `colour` in each channel; "ok <count> <pixels of the bubble shown>".
    QString waitBubbleColour(const QString& conversationID, const QString& msgID,
                             const QString& colour, int minCount);
    // The search page (Ctrl+F) with `keyword` typed: "ok <n> <summary> ..." where n is the
    // history row's number of records in `conversationID` (0 without a row) and the summaries
    // are those of the in-conversation search opened from that row. The page closes after.
    QString searchMessages(const QString& keyword, const QString& conversationID);

    // Saves the window as a PNG.
    QString shot(const QString& path);

    // Runs one protocol line: a command and its percent-encoded arguments.
    QString execute(const QString& line);

    KUIKitDemoApp* window() const { return m_window.get(); }

    static QString summaryOf(const ChatMessage& message);
    static QString encode(const QStringList& parts);
    static QStringList decode(const QString& line);
    // Runs the event loop until `done` or `ms` passed; whether it was done.
    static bool waitUntil(const std::function<bool()>& done, int ms = kWaitMs);

private:
    KIMUIKitConversation* conversationList() const;
    KIMUIKitConversationTotalUnread* totalUnreadBadge() const;
    KIMUIKitChat* openedChat(const QString& conversationID) const;
    // The pane that stands in for the home's messages tab while the home has no conversation
    // list of its own.
    void ensureMessagesPane();
    QString clickRow(const QString& conversationID);
    QList<ChatMessage> shownMessages(KIMUIKitChat* chat) const;
    int rowOfMessage(KIMUIKitChat* chat, const QString& msgID) const;
    bool clickPageMenuRow(const QString& label);
    bool openMenu(KIMUIKitChat* chat, const QString& msgID);
    bool clickBubble(KIMUIKitChat* chat, const QString& msgID, Qt::MouseButton button);
    QString typeAndEnter(KIMUIKitChat* chat, const QString& text);
    QString pickAndSend(const QString& conversationID, const QString& path, const char* button);

    std::unique_ptr<KUIKitDemoApp> m_window;
    QPointer<MessagesPaneStandIn> m_pane;
};
