/*
 * Turns a message's stored link preview into a painted card, and starts the fetch when nothing
 * usable is stored. The layout step fixes all rectangles and the wrapped description in card-local
 * coordinates; painting and the click lookup then work from those values without measuring again.
 * A picture missing from the image cache is loaded in the background and followed by a repaint.
 * The fetcher remembers what it started per message and chat, and passes the updated message to
 * that chat's model if it still exists.
 */
#include "kim_uikit_link_preview_card.h"

#include "business_logic/kui_chat_separate_view_model.h"
#include "kim_uikit_element_painter.h"
#include "kim_uikit_media_files.h"
#include "theme/kui_default_colors.h"
#include "ui/widgets/image_cache.h"
#include "ui/widgets/link_preview/link_preview_entry.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

const QColor kCardFillLinkCard = QColor::fromRgba(0x19696969);
const QColor kTitleColorLinkCard = QColor::fromRgba(KUIColors::kDarkText);
const QColor kDescriptionColorLinkCard = QColor::fromRgba(KUIColors::kWeakText);

// Pictures are small on the card; decode them small (twice the size for sharp screens).
constexpr int kDecodeWidthLinkCard = 2 * KIMUIKitLinkPreviewCard::kImageSize;

// Image loads need a QObject as context, and a card is a plain value that may be gone before its
// picture arrives. This one lives as long as the program, so the repaint callback must remain
// valid to call after the card is gone.
QObject& loadContextLinkCard() {
    static QObject context;
    return context;
}

void defaultFetchLinkCard(const ChatMessage& message,
                          std::function<void(const ChatMessage&)> onUpdated) {
    LinkPreviewEntry::getFirstLinkPreviewContent(message, std::move(onUpdated));
}

}  // namespace

std::optional<LocalCustomDataModel> KIMUIKitLinkPreviewCard::storedPreview(
    const QString& localCustomData) {
    if (localCustomData.isEmpty()) return std::nullopt;
    const auto model = LocalCustomDataModel::fromText(localCustomData);
    if (!model || model->isLinkPreviewEmpty()) return std::nullopt;
    return model;
}

std::optional<LocalCustomDataModel> KIMUIKitLinkPreviewCard::cardFor(
    const ChatMessage& message, const KIMUIKitChatConfig* config) {
    // A chat without a configuration shows no cards.
    if (!config || config->urlPreviewType != UrlPreviewType::previewCardAndHyperlink)
        return std::nullopt;
    return storedPreview(message.localCustomData);
}

KIMUIKitLinkPreviewCard KIMUIKitLinkPreviewCard::layout(const LocalCustomDataModel& preview,
                                                        int width) {
    KIMUIKitLinkPreviewCard card;
    card.preview = preview;
    // The floor of 40 + 8 + 20 = 68 leaves the description at least 20 px beside the picture. A
    // width of 300 gives 284, while a width of 50 gives 68 and so a card 84 wide, wider than
    // asked.
    const int inner = std::max(kImageSize + kImageGap + 20, width - 2 * kPadding);
    const QString title = preview.title.value_or(QString());
    const QString description = preview.description.value_or(QString());
    const bool hasImage = !preview.image.value_or(QString()).isEmpty();
    int y = kPadding;
    if (!title.isEmpty()) {
        const QFont font = KIMUIKitElementStyle::font(kTitlePixelSize);
        const QFontMetrics fm(font);
        card.title = fm.elidedText(title, Qt::ElideRight, inner);
        card.titleRect = QRect(kPadding, y, inner, fm.height());
        y += fm.height();
    }
    // The fallback is the full title, not the elided one, so a long title can be read whole in the
    // wrapped text below.
    card.description = !description.isEmpty() ? description : title;
    int rowHeight = 0;
    int x = kPadding;
    if (hasImage) {
        card.imageRect = QRect(x, y, kImageSize, kImageSize);
        x += kImageSize + kImageGap;
        rowHeight = kImageSize;
    }
    if (!card.description.isEmpty()) {
        // What remains to the right of x: with an inner width of 284 it is 236 beside a picture (x
        // = 56) and 284 without one (x = 8).
        const int descriptionWidth = kPadding + inner - x;
        QString shown = card.description;
        // QTextLayout does not break lines at a newline character, but it does at the Unicode line
        // separator.
        shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
        card.descriptionLayout =
            std::make_shared<QTextLayout>(shown, KIMUIKitElementStyle::font(kDescriptionPixelSize));
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        card.descriptionLayout->setTextOption(option);
        card.descriptionLayout->beginLayout();
        qreal height = 0;
        for (;;) {
            QTextLine line = card.descriptionLayout->createLine();
            if (!line.isValid()) break;
            line.setLineWidth(descriptionWidth);
            line.setPosition(QPointF(0, height));
            height += line.height();
        }
        card.descriptionLayout->endLayout();
        card.descriptionRect = QRect(x, y, descriptionWidth, static_cast<int>(std::ceil(height)));
        rowHeight = std::max(rowHeight, card.descriptionRect.height());
    }
    // The row is as high as the taller of picture and text. With a title 20 px high, a picture and
    // 30 px of text, y goes from 28 to 28 + 40 + 8 = 76, the card's height.
    y += rowHeight + kPadding;
    card.size = QSize(inner + 2 * kPadding, y);
    return card;
}

void KIMUIKitLinkPreviewCard::paint(QPainter* painter, const QPoint& topLeft,
                                    const std::function<void()>& repaint) const {
    // A default-constructed card has an empty size and paints nothing.
    if (size.isEmpty()) return;
    painter->save();
    // From here on all coordinates are local to the card, matching the rectangles from layout.
    painter->translate(topLeft);
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), kRadius, kRadius);
    painter->fillPath(shape, kCardFillLinkCard);
    if (!title.isEmpty()) {
        painter->setFont(KIMUIKitElementStyle::font(kTitlePixelSize));
        painter->setPen(kTitleColorLinkCard);
        painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter, title);
    }
    if (!imageRect.isEmpty()) {
        const auto url = KIMUIKitMediaFiles::webUrl(preview.image.value_or(QString()));
        std::optional<QPixmap> picture;
        if (url) {
            picture = ImageCache::instance().cached(*url, kDecodeWidthLinkCard);
            if (!picture && repaint) {
                // The load may finish after this call has returned, when the referenced parameter
                // may no longer exist, so the callback is captured as a copy.
                const std::function<void()> again = repaint;
                ImageCache::instance().load(*url, kDecodeWidthLinkCard, &loadContextLinkCard(),
                                            [again](const QPixmap& loaded) {
                                                // A failed load gives nothing new to draw, so it
                                                // asks for no repaint and the placeholder stays.
                                                if (!loaded.isNull()) again();
                                            });
            }
        }
        if (picture && !picture->isNull()) {
            painter->setRenderHint(QPainter::SmoothPixmapTransform);
            QSize fitted = picture->size();
            // The picture covers the square and the excess is clipped: one of 80 x 60 becomes 53 x
            // 40, cut at the left and right.
            fitted.scale(imageRect.size(), Qt::KeepAspectRatioByExpanding);
            painter->save();
            painter->setClipRect(imageRect);
            // QRect::center() rounds down for even sizes, and the + 1 makes up for it: a 40 px
            // square at x = 8 has its centre at 27, and 27 - 20 + 1 = 8 again.
            painter->drawPixmap(QRect(imageRect.center().x() - fitted.width() / 2 + 1,
                                      imageRect.center().y() - fitted.height() / 2 + 1,
                                      fitted.width(), fitted.height()),
                                *picture);
            painter->restore();
        } else {
            // Until the picture arrives (or when it cannot be had) its place stays visible.
            painter->fillRect(imageRect, QColor(0, 0, 0, 13));
        }
    }
    // There is no layout when the preview has neither title nor description.
    if (descriptionLayout) {
        painter->setPen(kDescriptionColorLinkCard);
        descriptionLayout->draw(painter, descriptionRect.topLeft());
    }
    painter->restore();
}

// The point must be relative to the card's top left corner; outside the card the result is empty
// too.
QString KIMUIKitLinkPreviewCard::urlAt(const QPointF& pos) const {
    if (!QRectF(QPointF(0, 0), QSizeF(size)).contains(pos)) return {};
    return preview.url.value_or(QString());
}

KIMUIKitLinkPreviewFetcher::KIMUIKitLinkPreviewFetcher() : m_fetch(&defaultFetchLinkCard) {}

bool KIMUIKitLinkPreviewFetcher::needsFetch(const QString& localCustomData) {
    if (localCustomData.isEmpty()) return true;
    const auto model = LocalCustomDataModel::fromText(localCustomData);
    return model && model->isLinkPreviewEmpty();
}

// The order of the checks matters: a message that fails one of them is not recorded, so it can
// still be fetched later, for example once cards are switched on.
bool KIMUIKitLinkPreviewFetcher::maybeFetch(const ChatMessage& message,
                                            const KIMUIKitChatConfig* config,
                                            KUIChatSeparateViewModel* model) {
    if (!config || config->urlPreviewType != UrlPreviewType::previewCardAndHyperlink) return false;
    if (!message.textElem || message.textElem->text.isEmpty()) return false;
    // Once per message and msgID state: a sent message asks again when it gets its msgID.
    const QString identity = message.id.value_or(QString::number(message.random));
    // A message with id "a" is recorded as "a|" before it is sent and as "a|m" once its msgID is
    // "m", which is what permits the second fetch.
    const QString key = identity + QLatin1Char('|') + message.msgID;
    const auto started = m_started.constFind(key);
    if (started != m_started.constEnd()) {
        // A QPointer to a destroyed chat reads as null, just like one that never had a chat.
        // hadModel tells them apart: a closed chat never counts as the same one, while repeated
        // calls without any chat do.
        const bool sameChat = started->hadModel ? started->model.data() == model && model != nullptr
                                                : model == nullptr;
        if (sameChat) return false;
    }
    if (!needsFetch(message.localCustomData)) return false;
    // Recorded before the fetch starts, so a layout triggered from within the fetch finds the
    // entry and does not start another. An entry from an earlier chat is replaced.
    m_started.insert(key, Started{QPointer<KUIChatSeparateViewModel>(model), model != nullptr});
    // The chat may close before the answer comes; the result is then not delivered to it. The same
    // holds when no model was given.
    const QPointer<KUIChatSeparateViewModel> target(model);
    m_fetch(message, [target](const ChatMessage& updated) {
        if (target) target->updateMessageFromController(updated);
    });
    return true;
}
