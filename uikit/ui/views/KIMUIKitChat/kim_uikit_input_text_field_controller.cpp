/*
 * Each call first stores its arguments and action and then emits changed(), as listeners read the
 * request back through the getters and the signal carries nothing; arguments of earlier requests
 * stay stored, so only those of the current action count.
 */
#include "ui/views/KIMUIKitChat/kim_uikit_input_text_field_controller.h"

#include <QTextDocument>

// The document is a child of the controller and is destroyed with it.
KIMUIKitInputTextFieldController::KIMUIKitInputTextFieldController(QObject* parent)
    : QObject(parent), m_document(new QTextDocument(this)) {}

void KIMUIKitInputTextFieldController::setTextField(const QString& text) {
    m_textFieldValue = text;
    m_actionType = ActionType::setTextField;
    Q_EMIT changed();
}

void KIMUIKitInputTextFieldController::requestFocus() {
    m_actionType = ActionType::requestFocus;
    Q_EMIT changed();
}

void KIMUIKitInputTextFieldController::hideAllPanel() {
    m_actionType = ActionType::hideAllPanel;
    Q_EMIT changed();
}

void KIMUIKitInputTextFieldController::handleAtMember(const GroupMemberInfo& member) {
    m_atMember = member;
    m_actionType = ActionType::handleAtMember;
    Q_EMIT changed();
}

void KIMUIKitInputTextFieldController::longPressToAt(const QString& name, const QString& userID) {
    m_atUserName = name;
    m_atUserID = userID;
    m_actionType = ActionType::longPressToAt;
    Q_EMIT changed();
}
