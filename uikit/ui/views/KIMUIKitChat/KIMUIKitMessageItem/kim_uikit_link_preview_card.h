#pragma once

#include "records/chat_message.h"
#include "theme/kui_default_colors.h"
#include "ui/views/KIMUIKitChat/kim_uikit_chat_config.h"
#include "ui/views/KIMUIKitChat/kim_uikit_cloud_custom_data.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSet>
#include <QSize>
#include <QString>
#include <QTextLayout>

#include <functional>
#include <memory>
#include <optional>

class KUIChatSeparateViewModel;
class QPainter;

// The link preview card painted under the text of a text or reply bubble: the title (14 px,
// KUIColors::kDarkText, one line with an ellipsis), then a row of the page's picture (40 x 40, 8 px
// to its right) and the description (12 px, KUIColors::kWeakText, wrapped); with a title and no
// description the title takes the description's place too. Padding 8, fill 0x19696969, corners 6.
// The card is as wide as it is given (the description takes what the picture leaves).
class KIMUIKitLinkPreviewCard {
public:
    static constexpr int kPadding = 8;
    static constexpr int kImageSize = 40;
    static constexpr int kImageGap = 8;
    static constexpr int kRadius = 6;
    static constexpr int kTitlePixelSize = 14;
    static constexpr int kDescriptionPixelSize = 12;

    // The preview stored in a message's local custom data, when the chat shows cards and there is
    // one to show; none for empty, unreadable or non-object data and for empty previews.
    static std::optional<LocalCustomDataModel> storedPreview(const QString& localCustomData);
    static std::optional<LocalCustomDataModel> cardFor(const ChatMessage& message,
                                                       const KIMUIKitChatConfig* config);

    // Lays the card out at `width` (the card's full width). Kept by the renderer with its row.
    static KIMUIKitLinkPreviewCard layout(const LocalCustomDataModel& preview, int width);

    // Paints at `topLeft`. The picture is taken from the image cache; when it is not there yet it
    // is fetched (http/https only) and `repaint` runs once it arrived.
    void paint(QPainter* painter, const QPoint& topLeft,
               const std::function<void()>& repaint) const;

    // The address a click at a card-local point opens ("" when the preview has none).
    QString urlAt(const QPointF& pos) const;

    LocalCustomDataModel preview;
    QSize size;
    QString title;        // elided to one line
    QString description;  // the description, or the title in its place
    QRect titleRect;
    QRect imageRect;  // empty when the preview has no picture
    QRect descriptionRect;
    std::shared_ptr<QTextLayout> descriptionLayout;
};

// Starts the fetch of a text message's link preview when the chat shows cards and the message has
// none stored: once when a message is first laid out in an open chat, and once more when it
// receives its msgID (only messages with a msgID get their preview stored). A page that gave
// nothing is stored as an empty preview with its address and asked for again when the chat is
// opened anew (a later display), never again while it stays open: no fetch on every layout or
// scroll, and a page that was down once still gets its card later. The stored result reaches the
// list through the chat's updateMessageFromController.
class KIMUIKitLinkPreviewFetcher {
public:
    using Fetch = std::function<void(const ChatMessage& message,
                                     std::function<void(const ChatMessage&)> onUpdated)>;

    KIMUIKitLinkPreviewFetcher();

    // Whether the message's stored data asks for a fetch (no data, or an empty preview; data that
    // is not a JSON object asks for none).
    static bool needsFetch(const QString& localCustomData);

    // Fetches at most once per message and msgID state in one open chat (`model`); true when a
    // fetch was started.
    bool maybeFetch(const ChatMessage& message, const KIMUIKitChatConfig* config,
                    KUIChatSeparateViewModel* model);

    // Test seam: replaces the fetch (the kit's is LinkPreviewEntry::getFirstLinkPreviewContent).
    void setFetchForTests(Fetch fetch) { m_fetch = std::move(fetch); }

private:
    // The open chat a message was fetched in; a chat that is gone (or another one) lets the
    // message be fetched again while its stored preview is empty.
    struct Started {
        QPointer<KUIChatSeparateViewModel> model;
        bool hadModel = false;
    };
    Fetch m_fetch;
    QHash<QString, Started> m_started;
};
