// Link cards and web-link cards in a custom message's data and extension, as the chat bubble
// and the conversation list read them.
#include "utils/custom_message/custom_message_classifier.h"
#include "utils/custom_message/link_message.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    // The extension is what follows the first line break, so that both can be read together.
    const qsizetype cut = text.indexOf(u'\n');
    CustomContent element;
    element.data = cut < 0 ? text : text.left(cut);
    element.extension = cut < 0 ? text : text.mid(cut + 1);
    (void)getLinkMessage(element);
    (void)getWebLinkMessage(element);
    (void)readBusinessCard(element.data, true);

    ChatMessage message;
    message.elemType = int(ElemType::kCustom);
    message.customElem = element;
    message.sender = QStringLiteral("them");
    (void)classifyCustomMessage(message, QStringLiteral("me"));
    (void)customMessageLineText(message, std::nullopt, QStringLiteral("me"));
    return 0;
}
