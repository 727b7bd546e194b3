#pragma once

#include "records/conversation_records.h"
#include "records/user_records.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class ContactList;
class QLineEdit;
class QPushButton;

// Starts a conversation or creates a group through the chat service.
class CreateGroup : public QWidget {
    Q_OBJECT
public:
    struct Options {
        // "single": a one-to-one conversation with one chosen friend; otherwise the group kind.
        QString groupType;
        std::function<void(const ChatConversation&)> onResult;
    };

    static inline const QString kSingle = QStringLiteral("single");
    static inline const QString kSingleTitle = QStringLiteral("选择好友");
    static inline const QString kGroupTitle = QStringLiteral("创建群聊");
    static inline const QString kNameHint = QStringLiteral("群名称（选填）");
    static inline const QString kConfirmText = QStringLiteral("确定");

    explicit CreateGroup(Options options, QWidget* parent = nullptr);

    const Options& options() const { return m_options; }
    bool isSingle() const { return m_options.groupType == kSingle; }
    ContactList* picker() const { return m_picker; }

    // Makes the conversation of the chosen friends: the one-to-one one, or a new group with
    // them, into which the group-created notice goes first. False when nothing was chosen, the
    // chat service refused the group or its conversation could not be looked up.
    QCoro::Task<bool> confirm();

    // The name of a group of `friends` (in choice order) when the user gave none: all their
    // names, else the first name with the count, else the first name with the count plus one,
    // else "新群聊"; the first that fits the chat service's limit.
    static QString generateGroupName(const QList<FriendInfo>& friends);
    // Shorter than 31 bytes in UTF-8.
    static bool isValidGroupName(const QString& name);
    // The data of the custom message that tells the members who created the group.
    static QString groupCreatedNotice(const QString& groupType, const QString& opUser);
    // The creator as the notice names them: the own profile's nickname when it has one (an
    // empty one included), else the user ID.
    static QString noticeOpUser();

private:
    void openResult(const ChatConversation& conversation);
    static QCoro::Task<> sendMessageToNewlyCreatedGroup(QString groupType, QString groupID);

    Options m_options;
    ContactList* m_picker;
    QLineEdit* m_name = nullptr;
    QPushButton* m_confirm;
    bool m_creating = false;
};
