#include "ui/views/KIMUIKitChat/kim_uikit_input_text_field_controller.h"

KIMUIKitInputTextFieldController::KIMUIKitInputTextFieldController(QObject* parent)
    : QObject(parent) {}

void KIMUIKitInputTextFieldController::setTextField(const QString& text) {
    m_textFieldValue = text;
    m_actionType = ActionType::setTextField;
    Q_EMIT changed();
}
