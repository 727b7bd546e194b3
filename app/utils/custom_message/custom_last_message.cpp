#include "utils/custom_message/custom_last_message.h"

RenderCustomMessage& RenderCustomMessage::instance() {
    static RenderCustomMessage service;
    return service;
}

QString RenderCustomMessage::summaryFor(const ChatMessage& lastMessage) {
    Q_UNUSED(lastMessage);
    return kPending;
}
