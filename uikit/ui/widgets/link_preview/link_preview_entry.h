#pragma once

#include "records/chat_message.h"
#include "ui/widgets/link_preview/common/link_utils.h"
#include "ui/widgets/link_preview/models/link_preview_content.h"

#include <qcoro/qcorotask.h>

#include <optional>

// Finds, fetches and stores the preview of a text message's first address.
class LinkPreviewEntry {
public:
    // Nothing when the message has no text or no address, or the fetch gave nothing; otherwise
    // the preview is merged into (a copy of) the message and stored without waiting, and
    // `onUpdated` runs with the updated message once the chat client stored it.
    static QCoro::Task<std::optional<LinkPreviewContent>> getFirstLinkPreviewContent(
        ChatMessage message, LinkUtils::UpdatedCallback onUpdated);
};
