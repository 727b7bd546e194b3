// Link cards and web-link cards in a custom message's data and extension, as the chat bubble
// reads them: the data is the input up to its first line break, the extension the rest.
#include "utils/custom_message/link_message.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype cut = text.indexOf(u'\n');
    CustomContent element;
    element.data = cut < 0 ? text : text.left(cut);
    element.extension = cut < 0 ? QString() : text.mid(cut + 1);
    const std::optional<LinkMessage> link = getLinkMessage(element);
    const std::optional<WebLinkMessage> webLink = getWebLinkMessage(element);
    (void)getLinkMessage(std::nullopt);
    if (webLink && webLink->hyperlinksText && !webLink->hyperlinksText->is_object()) std::abort();
    (void)link;
    return 0;
}
