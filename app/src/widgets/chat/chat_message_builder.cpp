#include "src/widgets/chat/chat_message_builder.h"

MessageItemBuilder ChatMessageBuilder::build(ChatMessageBuilderParams params) {
    Q_UNUSED(params);
    return {};
}
