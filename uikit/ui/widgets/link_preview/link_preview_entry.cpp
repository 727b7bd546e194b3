/*
 * Looks up only the first address in a message's text; the return value just says whether a
 * preview was found, while its content goes to storage and `onUpdated`.
 */
#include "ui/widgets/link_preview/link_preview_entry.h"

QCoro::Task<std::optional<LinkPreviewContent>> LinkPreviewEntry::getFirstLinkPreviewContent(
    ChatMessage message, LinkUtils::UpdatedCallback onUpdated) {
    if (!message.textElem) co_return std::nullopt;
    const QStringList matches = LinkUtils::getURLMatches(message.textElem->text);
    if (matches.isEmpty()) co_return std::nullopt;
    // A text with three addresses still costs one lookup.
    const QStringList first{matches.first()};
    const QList<LocalCustomDataModel> previews = co_await LinkUtils::getURLPreview(first);
    if (previews.isEmpty()) co_return std::nullopt;
    // Started, not awaited: the card shows at once, storing follows.
    LinkUtils::saveToLocalAndUpdate(message, previews.first(), std::move(onUpdated));
    co_return LinkPreviewContent{};
}
