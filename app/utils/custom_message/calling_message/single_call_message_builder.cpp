/*
 * Lays out and paints the icon and one line of text of a one-to-one call record. The constructor
 * settles text, icon path and side once; sizeFor gives the bubble's size, and paint places the
 * icon through iconRect and leaves the rest of the row to the text. All three must agree on
 * padding, gap and icon size, or the text would be cut or overlap the icon.
 */
#include "utils/custom_message/calling_message/single_call_message_builder.h"

#include <QFontMetrics>
#include <QHash>
#include <QPainter>
#include <QPixmap>

#include <algorithm>

namespace {

// Decoded once per process: the same three pictures are drawn in every call bubble.
const QPixmap& callIconPixmap(const QString& path) {
    // A path that fails to load is kept too, as a null pixmap, and is not tried again; paint then
    // draws the text alone.
    static QHash<QString, QPixmap> icons;
    auto it = icons.find(path);
    if (it == icons.end()) it = icons.insert(path, QPixmap(path));
    return *it;
}

}  // namespace

CallMessageItem::CallMessageItem(const CallingMessageDataProvider& provider, int padding)
    : m_text(provider.content),
      m_icon(iconPathFor(provider)),
      m_outgoing(provider.direction == CallMessageDirection::outcoming),
      m_padding(padding) {}

QString CallMessageItem::iconPathFor(const CallingMessageDataProvider& provider) {
    if (provider.streamMediaType == CallStreamMediaType::audio) return kVoiceIcon;
    return provider.direction == CallMessageDirection::outcoming ? kVideoSelfIcon : kVideoIcon;
}

QSize CallMessageItem::sizeFor(const QFont& font, int maxWidth) const {
    const QFontMetrics metrics(font);
    // With a padding of 10 and a maxWidth of 500 the limit is 240 - 20 = 220, the text gets at
    // most 220 - 16 - 4 = 200, and the full width comes back to 240.
    const int limit = std::min(kMaxWidth, maxWidth) - 2 * m_padding;
    const int textWidth =
        std::min(metrics.horizontalAdvance(m_text), std::max(0, limit - kIconSize - kGap));
    const int height = std::max(kIconSize, metrics.height());
    return QSize(textWidth + kGap + kIconSize + 2 * m_padding, height + 2 * m_padding);
}

QRect CallMessageItem::iconRect(const QRect& rect, const QFont& font) const {
    Q_UNUSED(font);
    const QRect inner = rect.adjusted(m_padding, m_padding, -m_padding, -m_padding);
    const int top = inner.top() + (inner.height() - kIconSize) / 2;
    // QRect::right() is the last column inside, hence the + 1: an inner row from 10 with width 100
    // ends at 109, and the icon starts at 94.
    const int left = m_outgoing ? inner.right() + 1 - kIconSize : inner.left();
    return QRect(left, top, kIconSize, kIconSize);
}

void CallMessageItem::paint(QPainter* painter, const QRect& rect, const QFont& font,
                            const QColor& textColor) const {
    const QRect inner = rect.adjusted(m_padding, m_padding, -m_padding, -m_padding);
    const QRect icon = iconRect(rect, font);
    const QRect text = m_outgoing ? QRect(inner.left(), inner.top(),
                                          inner.width() - kIconSize - kGap, inner.height())
                                  : QRect(icon.right() + 1 + kGap, inner.top(),
                                          inner.width() - kIconSize - kGap, inner.height());
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    const QPixmap& picture = callIconPixmap(m_icon);
    if (!picture.isNull()) painter->drawPixmap(icon, picture);
    painter->setFont(font);
    painter->setPen(textColor);
    const QFontMetrics metrics(font);
    // sizeFor may have capped the width, so longer text ends in an ellipsis here.
    painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                      metrics.elidedText(m_text, Qt::ElideRight, text.width()));
    painter->restore();
}
