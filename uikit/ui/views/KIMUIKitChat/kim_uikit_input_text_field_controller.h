#pragma once

#include <QObject>
#include <QString>

#include <optional>

// The kinds of request the input text-field controller passes to its input box.
enum class ActionType {
    setTextField,
    requestFocus,
    hideAllPanel,
    handleAtMember,
    longPressToAt,
};

// The handle through which code outside the input box drives it: the box listens to changed()
// and carries out the stored request.
class KIMUIKitInputTextFieldController : public QObject {
    Q_OBJECT
public:
    explicit KIMUIKitInputTextFieldController(QObject* parent = nullptr);

    // Asks the box to replace its whole text with `text`, put the caret at its end and take the
    // keyboard focus. Notifies.
    void setTextField(const QString& text);

    // The last request and its text (none before the first request).
    std::optional<ActionType> actionType() const { return m_actionType; }
    const QString& textFieldValue() const { return m_textFieldValue; }

Q_SIGNALS:
    void changed();

private:
    std::optional<ActionType> m_actionType;
    QString m_textFieldValue;
};
