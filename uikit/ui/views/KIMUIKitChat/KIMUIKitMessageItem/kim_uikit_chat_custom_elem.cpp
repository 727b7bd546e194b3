/*
 * Draws a fixed label in a rounded, one-line bubble, whatever the message holds. sizeFor measures
 * with the font and padding that paint uses later, so the two have to change together.
 */
#include "kim_uikit_chat_custom_elem.h"

#include "theme/kui_default_colors.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace {
QFont textFont() {
    return KIMUIKitElementStyle::font(14);
}
}  // namespace

// The other side's bubble falls back to the kit's default colour when the theme sets none.
QColor KIMUIKitCustomElem::bubbleColor(const KUITheme& theme, bool isSelf) {
    if (isSelf) return KIMUIKitElementStyle::lightPrimary50(theme);
    return theme.weakBackgroundColor.value_or(QColor::fromRgba(KUIColors::kWeakBackground));
}

QSize KIMUIKitCustomElem::sizeFor(const ChatMessage&, int maxWidth, const KIMUIKitElementContext&) {
    const QFontMetrics fm(textFont());
    // The smallest limit wins: with a row of 100 px the bubble is 100 wide, even if the label plus
    // 20 px of padding needs more.
    const int width = std::min({fm.horizontalAdvance(kText) + 2 * kPadding, kMaxWidth, maxWidth});
    return QSize(width, fm.height() + 2 * kPadding);
}

void KIMUIKitCustomElem::paint(QPainter* painter, const QRect& rect, const ChatMessage&,
                               const KIMUIKitElementContext& context) {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect), 16, 16);
    painter->fillPath(path, bubbleColor(context.theme, context.isSelf));
    painter->setFont(textFont());
    painter->setPen(context.theme.chatMessageItemTextColor.value_or(Qt::black));
    painter->drawText(rect.adjusted(kPadding, kPadding, -kPadding, -kPadding),
                      Qt::AlignLeft | Qt::AlignVCenter, kText);
    painter->restore();
}
