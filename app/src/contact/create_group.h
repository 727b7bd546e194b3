#pragma once

#include "records/conversation_records.h"
#include "records/user_records.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class ContactList;
class Navigator;

// What the confirm button of the friend picker makes, in declaration order (the index decides).
// `public` is a keyword here, so that value carries an underscore; its text form has none.
enum class GroupTypeForUIKit { single, work, chatRoom, meeting, public_, community };

// "GroupTypeForUIKit." followed by the value's name.
QString groupTypeForUIKitText(GroupTypeForUIKit type);

// Picks friends and then opens a one-to-one chat with the chosen one, or creates a group of the
// opener's kind through the chat service, writes the group-created notice into it and opens it.
class CreateGroup : public QWidget {
    Q_OBJECT
public:
    struct Options {
        GroupTypeForUIKit convType = GroupTypeForUIKit::single;
        // The conversation to open; without it the page navigates itself.
        std::function<void(const ChatConversation&)> onCreated;
    };

    static inline const QString kTitle = QStringLiteral("选择联系人");
    static inline const QString kConfirmText = QStringLiteral("确定");

    explicit CreateGroup(Options options, QWidget* parent = nullptr);

    const Options& options() const { return m_options; }
    ContactList* picker() const { return m_picker; }
    const QList<FriendInfo>& friends() const { return m_friends; }
    const QList<FriendInfo>& chosenFriends() const { return m_chosen; }

    // "确定": by the kind, the one-to-one chat or a new group; nothing while nobody is chosen.
    // Chat service failures end silently.
    QCoro::Task<> onSubmit();
    // A group of `groupType` ("Work", "Public" ...) with the chosen friends.
    QCoro::Task<> createGroup(QString groupType);

    // The name of a group of `friends` (in choice order): all their shown names, else the first
    // with the count, else the first with the count plus one, else "新群聊"; the first that is
    // valid.
    static QString generateGroupName(const QList<FriendInfo>& friends);
    // Shorter than 31 bytes in UTF-8.
    static bool isValidGroupName(const QString& name);
    // The data of the custom message that tells the members who created the group.
    static QString groupCreatedNotice(const QString& groupType, const QString& opUser);
    // The creator as the notice names them: the own profile's nickname when it has one (an
    // empty one included), else the user ID.
    static QString noticeOpUser();

Q_SIGNALS:
    void friendsLoaded();

private:
    QCoro::Task<> getConversationList();
    QCoro::Task<> createSingleConversation();
    // The client's record of the new chat, else `made`; nothing when the client refuses the
    // look-up.
    static QCoro::Task<std::optional<ChatConversation>> conversationOf(ChatConversation made);
    // Gives the conversation to the opener's callback (nullptr back), else the navigator on
    // which the page opens the chat itself (nullptr when there is none).
    Navigator* handToOpener(const ChatConversation& conversation);
    static QCoro::Task<> sendMessageToNewlyCreatedGroup(QString groupType, QString groupID);

    Options m_options;
    QList<FriendInfo> m_friends;
    QList<FriendInfo> m_chosen;
    ContactList* m_picker;
    // Taps while a creation is on its way are dropped: each would make a group of its own.
    bool m_submitting = false;
};
