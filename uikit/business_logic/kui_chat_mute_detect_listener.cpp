#include "kui_chat_mute_detect_listener.h"

#include "kui_chat_separate_view_model.h"

#include <utility>

KUIChatMuteDetectListener::KUIChatMuteDetectListener(KUIChatSeparateViewModel& model,
                                                     QString groupID)
    : m_model(model), m_groupID(std::move(groupID)) {}

void KUIChatMuteDetectListener::onNewMessage(const ChatMessage& message) {
    m_model.onMuteDetectMessage(message, m_groupID);
}
