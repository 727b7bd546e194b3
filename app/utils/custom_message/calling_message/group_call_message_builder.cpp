/*
 * Lays out and paints a group call record as centred, wrapping text inside a rounded tips frame.
 * The constructor copies the text and the hidden flag out of the provider, so an item needs no
 * provider afterwards. The row calls sizeFor first and then paint; both use font() and the same
 * MessageTips paddings, and must keep doing so for the drawn text to wrap as it was measured.
 */
#include "utils/custom_message/calling_message/group_call_message_builder.h"

#include "ui/utils/kui_text_scale.h"
#include "ui/utils/message_tips.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

GroupCallMessageItem::GroupCallMessageItem(const CallingMessageDataProvider& provider)
    : m_text(provider.content), m_hidden(provider.isHidden()) {}

QColor GroupCallMessageItem::textColor(const KUITheme& theme) {
    return theme.weakTextColor.value_or(QColor(0x88, 0x88, 0x88));
}

QFont GroupCallMessageItem::font(const QFont& base) {
    QFont result = base;
    result.setPixelSize(KUITextScale::pixels(kFontPixelSize));
    result.setWeight(QFont::Medium);
    return result;
}

QSize GroupCallMessageItem::sizeFor(const QFont& base, int maxWidth) const {
    if (m_hidden) return {};
    const QFontMetrics metrics(font(base));
    // At least 1, so that a row narrower than its two paddings still gives a usable wrapping
    // width.
    const int inner = std::max(1, maxWidth - 2 * MessageTips::kPaddingX);
    const QRect bounds = metrics.boundingRect(QRect(0, 0, inner, 100000),
                                              Qt::TextWordWrap | Qt::AlignHCenter, m_text);
    // The height includes kMarginY twice; paint takes both margins off again before filling the
    // frame.
    return QSize(bounds.width() + 2 * MessageTips::kPaddingX,
                 bounds.height() + 2 * MessageTips::kPaddingY + 2 * MessageTips::kMarginY);
}

void GroupCallMessageItem::paint(QPainter* painter, const QRect& rect, const QFont& base,
                                 const KUITheme& theme) const {
    if (m_hidden || rect.isEmpty()) return;
    const QRect frame = rect.adjusted(0, MessageTips::kMarginY, 0, -MessageTips::kMarginY);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(MessageTips::fillFor(theme));
    painter->drawRoundedRect(frame, MessageTips::kRadius, MessageTips::kRadius);
    painter->setFont(font(base));
    painter->setPen(textColor(theme));
    painter->drawText(frame.adjusted(MessageTips::kPaddingX, MessageTips::kPaddingY,
                                     -MessageTips::kPaddingX, -MessageTips::kPaddingY),
                      Qt::TextWordWrap | Qt::AlignHCenter | Qt::AlignVCenter, m_text);
    painter->restore();
}
