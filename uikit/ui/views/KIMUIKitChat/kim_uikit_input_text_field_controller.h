#pragma once

#include "records/group_records.h"

#include <QObject>
#include <QString>

#include <optional>

class QTextDocument;

// The kinds of request the input text-field controller passes to its input box.
enum class ActionType {
    setTextField,
    requestFocus,
    hideAllPanel,
    handleAtMember,
    longPressToAt,
};

// The handle through which code outside the input box drives it: a request stores its arguments
// and an action, then notifies; the box and its layout look at the current action each time
// they are notified (the action is never reset). It also owns the document the box edits, so
// whoever holds the controller reaches the text.
class KIMUIKitInputTextFieldController : public QObject {
    Q_OBJECT
public:
    explicit KIMUIKitInputTextFieldController(QObject* parent = nullptr);

    // Asks the box to replace its whole text with `text`, put the caret at its end and take the
    // keyboard focus. Notifies.
    void setTextField(const QString& text);
    // Asks the box to take the keyboard focus. Notifies.
    void requestFocus();
    // Asks the layouts to drop the focus and close their panels. Notifies.
    void hideAllPanel();
    // Asks the box to insert a mention of `member` in place of the "@" being typed. Notifies.
    void handleAtMember(const GroupMemberInfo& member);
    // Asks the box to append a mention of the user (an avatar was long-pressed). Notifies.
    void longPressToAt(const QString& name, const QString& userID);

    // The last request and its arguments (none before the first request).
    std::optional<ActionType> actionType() const { return m_actionType; }
    const QString& textFieldValue() const { return m_textFieldValue; }
    const QString& atUserName() const { return m_atUserName; }
    const QString& atUserID() const { return m_atUserID; }
    const std::optional<GroupMemberInfo>& atMember() const { return m_atMember; }

    // The document the input box edits (sticker pictures stand in it for their tokens).
    QTextDocument* textDocument() const { return m_document; }

Q_SIGNALS:
    void changed();

private:
    std::optional<ActionType> m_actionType;
    QString m_textFieldValue;
    QString m_atUserName;
    QString m_atUserID;
    std::optional<GroupMemberInfo> m_atMember;
    QTextDocument* m_document = nullptr;
};
