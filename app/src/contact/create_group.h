#pragma once

#include "records/conversation_records.h"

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
    // them. False when nothing was chosen or the chat service refused the group.
    QCoro::Task<bool> confirm();

private:
    void openResult(const ChatConversation& conversation);

    Options m_options;
    ContactList* m_picker;
    QLineEdit* m_name = nullptr;
    QPushButton* m_confirm;
    bool m_creating = false;
};
