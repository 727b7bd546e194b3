/*
 * Holds the behaviour renderers inherit and the colours, fonts and text drawing they share.
 * Measuring and painting a text both go through one static cache of finished layouts, keyed by
 * font, width, line height, line limit and text, so a row measured and painted with equal values
 * is shaped once. Sticker pictures are drawn over the laid out text, from the substitution kept
 * with the layout. Notices take a separate path: to the test sink when one is set, else to the
 * core service's callback.
 */
#include "kim_uikit_element_painter.h"

#include "data_services/core/core_services_impl.h"
#include "data_services/service_locator.h"
#include "theme/kui_default_colors.h"
#include "ui/utils/kui_text_scale.h"
#include "ui/views/KIMUIKitChat/KIMUIKitTextField/special_text/kim_uikit_sticker_text.h"
#include "ui/widgets/staggered_dots_wave.h"
#include "ui/widgets/tinted_svg.h"

#include <QCache>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QSvgRenderer>
#include <QTextLayout>

#include <memory>

// Without an override the element is one part, "content", and a point outside its rectangle hits
// nothing.
QString KIMUIKitElementPainter::hitTest(const ChatMessage&, const QRect& rect, const QPoint& pos,
                                        const KIMUIKitElementContext&) {
    return rect.contains(pos) ? QStringLiteral("content") : QString();
}

// Clicks do nothing unless a renderer overrides this.
void KIMUIKitElementPainter::onClick(const ChatMessage&, const QString&, QWidget*,
                                     const KIMUIKitElementContext&) {}

void KIMUIKitElementPainter::onShown(const ChatMessage&, const KIMUIKitElementContext&) {}

// The key of one message changes when it receives its msgID, so whatever was stored under the
// creation id is not found under the new key. A message with no ids and no timestamp gets "0", and
// such messages share that key.
QString KIMUIKitElementPainter::messageKey(const ChatMessage& message) {
    if (!message.msgID.isEmpty()) return message.msgID;
    if (message.id && !message.id->isEmpty()) return *message.id;
    return QString::number(message.timestamp.value_or(0));
}

namespace {
// Built on first use and returned by reference, so the setter replaces the very function that
// notifyInfo reads.
std::function<void(const QString&)>& noticeSink() {
    static std::function<void(const QString&)> sink;
    return sink;
}
}  // namespace

void KIMUIKitElementPainter::setNoticeSinkForTests(std::function<void(const QString&)> sink) {
    noticeSink() = std::move(sink);
}

// A set sink takes the notice alone and the core does not see it. With neither a sink nor a
// registered core service the text is dropped silently.
void KIMUIKitElementPainter::notifyInfo(const QString& text) {
    if (noticeSink()) {
        noticeSink()(text);
        return;
    }
    if (auto* core = serviceLocator.get<CoreServicesImpl>()) {
        KIMCallback notice;
        notice.type = KIMCallbackType::INFO;
        notice.infoText = text;
        core->callOnCallback(notice);
    }
}

namespace KIMUIKitElementStyle {

QPixmap svgPicture(const QString& resource, const QSize& size, qreal devicePixelRatio) {
    return kuiSvgPicture(resource, size, devicePixelRatio);
}

QPixmap tintedPicture(const QString& resource, const QSize& size, const QColor& color,
                      qreal devicePixelRatio) {
    return kuiTintedSvg(resource, size, color, devicePixelRatio);
}

QColor lightPrimary50(const KUITheme& theme) {
    const auto swatch = theme.lightPrimaryMaterialColor();
    return swatch ? swatch->shade(50) : QColor(Qt::transparent);
}

QColor selfBubble(const KUITheme& theme) {
    if (theme.chatMessageItemFromSelfBgColor) return *theme.chatMessageItemFromSelfBgColor;
    return lightPrimary50(theme);
}

QColor othersBubble(const KUITheme& theme) {
    return theme.chatMessageItemFromOthersBgColor.value_or(QColor(Qt::transparent));
}

// The highlight wins over the side, so own and others' bubbles blink in the same colour. The value
// equals kHighlightRgba in the header; the two must change together.
QColor bubbleFor(const KUITheme& theme, bool isSelf, bool highlighted) {
    if (highlighted) return QColor::fromRgba(0xFFF5A623);
    return isSelf ? selfBubble(theme) : othersBubble(theme);
}

QColor weakText(const KUITheme& theme, QColor fallback) {
    return theme.weakTextColor.value_or(fallback);
}

QColor weakDivider(const KUITheme& theme) {
    return theme.weakDividerColor.value_or(QColor::fromRgba(KUIColors::kWeakDivider));
}

// The size passes through the user interface's text scale, so measuring and drawing must both take
// their font from here or the rows will not fit their text.
QFont font(int pixelSize, int weight) {
    QFont f;
    f.setPixelSize(KUITextScale::pixels(pixelSize));
    f.setWeight(static_cast<QFont::Weight>(weight));
    return f;
}

namespace {
struct WrappedLine {
    QTextLine line;
};
// Lays `text` out in `layout` at `width`; returns the number of lines and the widest line.
std::pair<int, qreal> layoutText(QTextLayout& layout, int width, qreal spacing, int maxLines) {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    // Lines can be created only between beginLayout and endLayout, and the layout can be drawn
    // only after the latter.
    layout.beginLayout();
    int count = 0;
    qreal widest = 0;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        // Lines sit at multiples of the spacing, whatever their own height: with a spacing of 26
        // the third line starts at 52.
        line.setPosition(QPointF(0, count * spacing));
        widest = std::max(widest, line.naturalTextWidth());
        ++count;
        // A limit of 0 means no limit. When the limit is reached the rest of the text is left out,
        // with no ellipsis.
        if (maxLines > 0 && count >= maxLines) break;
    }
    layout.endLayout();
    return {count, widest};
}
}  // namespace

namespace {
// Wrapped texts laid out once: rows are sized and painted again on every frame of a scroll, and
// shaping a text is what costs. Keyed by everything the layout depends on.
struct WrappedTextEntry {
    std::unique_ptr<QTextLayout> layout;
    KIMUIKitStickerText::Shown stickers;
    int count = 0;
    qreal widest = 0;
    qreal spacing = 0;
};

// Finds the layout or builds it. The cache owns the entry, and a later call may evict it, so the
// pointer must be used at once and not be kept.
const WrappedTextEntry* wrappedText(const QString& text, const QFont& font, int width,
                                    qreal lineHeight, int maxLines) {
    static QCache<QString, WrappedTextEntry> cache(4000);
    // The text comes last, so a bar inside it cannot be taken for a separator. Any new input that
    // affects the layout must join the key, or a stale layout would be returned. The colour is
    // absent because it is applied only when drawing.
    const QString key = font.key() + QLatin1Char('|') + QString::number(width) + QLatin1Char('|') +
                        QString::number(lineHeight) + QLatin1Char('|') + QString::number(maxLines) +
                        QLatin1Char('|') + text;
    if (const WrappedTextEntry* found = cache.object(key)) return found;
    auto* entry = new WrappedTextEntry;
    // A font 20 px high with a line height of 1.3 gives a spacing of 26.
    entry->spacing = QFontMetricsF(font).height() * lineHeight;
    entry->stickers = KIMUIKitStickerText::substitute(text, font);
    entry->layout = std::make_unique<QTextLayout>(entry->stickers.text, font);
    // The formats can change glyph widths, so they must be set before the lines are broken.
    entry->layout->setFormats(KIMUIKitStickerText::placeholderFormats(entry->stickers, font));
    const auto [count, widest] =
        layoutText(*entry->layout, std::max(1, width), entry->spacing, maxLines);
    entry->count = count;
    entry->widest = widest;
    cache.insert(key, entry);
    // The insert takes ownership and deletes an entry it cannot hold, so the result is looked up
    // again instead of returning the raw pointer. Callers therefore check for null.
    return cache.object(key);
}
}  // namespace

QSize wrappedTextSize(const QString& text, const QFont& font, int width, qreal lineHeight,
                      int maxLines) {
    if (text.isEmpty()) return QSize(0, 0);
    const WrappedTextEntry* entry = wrappedText(text, font, width, lineHeight, maxLines);
    if (!entry) return QSize(0, 0);
    // Rounded up, so that laying the text out again at the returned width does not wrap it
    // earlier. A widest line of 100.2 and three lines at 26 give 101 x 78.
    return QSize(static_cast<int>(std::ceil(entry->widest)),
                 static_cast<int>(std::ceil(entry->count * entry->spacing)));
}

// The layout depends on the rectangle's width, not its height: nothing is clipped, and a width
// other than the measured one may wrap differently and need more height.
void drawWrappedText(QPainter* painter, const QRect& rect, const QString& text, const QFont& font,
                     const QColor& color, qreal lineHeight, int maxLines) {
    if (text.isEmpty()) return;
    const WrappedTextEntry* entry =
        wrappedText(text, font, std::max(1, rect.width()), lineHeight, maxLines);
    if (!entry) return;
    painter->save();
    painter->setPen(color);
    // Half of the extra spacing goes above the first line, which centres each line in its slot:
    // spacing 26 and font height 20 give 3. The sticker pictures need the same offset to stay on
    // their places in the text.
    const qreal lead = (entry->spacing - QFontMetricsF(font).height()) / 2;
    entry->layout->draw(painter, QPointF(rect.left(), rect.top() + lead));
    KIMUIKitStickerText::paintPictures(painter, *entry->layout,
                                       QPointF(rect.left(), rect.top() + lead), entry->stickers);
    painter->restore();
}

void paintLoadingBox(QPainter* painter, const QRectF& rect, const QColor& border, qreal borderWidth,
                     const QColor& dots, qreal radius) {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(border, borderWidth));
    painter->setBrush(Qt::NoBrush);
    // A pen is centred on its path, so the outline moves in by half its width to keep the whole
    // border inside the rectangle; a 1 px border moves in by 0.5.
    const qreal half = borderWidth / 2;
    painter->drawRoundedRect(rect.adjusted(half, half, -half, -half), radius, radius);
    // The wave's resting frame, 28 px, as a painted row cannot host the animated widget.
    QRectF wave(0, 0, kLoadingWaveSize, kLoadingWaveSize);
    wave.moveCenter(rect.center());
    StaggeredDotsWave::paintFrame(painter, wave, dots, 0);
    painter->restore();
}

}  // namespace KIMUIKitElementStyle
