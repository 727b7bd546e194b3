/*
 * Turns one conversation's data into a painted row in two steps. The layout step places the boxes,
 * cuts the title, picks colours and builds the second line, and stores all of that in a Layout.
 * The paint step is static and draws from that Layout plus the Params, so a row can be repainted
 * without measuring its text again. Selection, avatar data and online status are read from the
 * Params at paint time, while texts, title colour and badge come from the Layout and stay as they
 * were until a new one is made. The row height is computed apart from any conversation.
 */
#include "ui/views/KIMUIKitConversation/kim_uikit_conversation_item.h"

#include "theme/kui_default_colors.h"
#include "ui/utils/kui_text_scale.h"
#include "ui/utils/time_ago.h"
#include "ui/views/KIMUIKitConversation/kim_uikit_conversation_last_msg.h"
#include "ui/widgets/list_avatar_painter.h"
#include "ui/widgets/unread_message.h"

#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPixmapCache>

namespace {

// A VIP map's flag: a bool, anything else (or nothing) counts as false.
bool flagOf(const QVariantMap& map, const QString& key) {
    // The type is checked as well as the value, so the number 1 or the text "true" does not set a
    // flag.
    const QVariant value = map.value(key);
    return value.typeId() == QMetaType::Bool && value.toBool();
}

// The level's text form read as an integer; missing or not a number is 0.
int levelOf(const QVariantMap& map) {
    // Going through text lets the number 4 and the text " 4 " both give 4, while "4.5" or "gold"
    // fails to parse and gives 0.
    bool ok = false;
    const int level = map.value(QStringLiteral("vip_level")).toString().trimmed().toInt(&ok);
    return ok ? level : 0;
}

// Every font of the row is made here, so the text scale reaches them all through the pixel size.
// The weight is a plain number that is cast to Qt's scale, where 400 is normal and 500 is medium.
QFont sized(const QFont& base, qreal pixelSize, int weight) {
    QFont font = base;
    font.setPixelSize(KUITextScale::pixels(pixelSize));
    font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}

}  // namespace

KIMUIKitConversationItem::KIMUIKitConversationItem(Params params) : m_params(std::move(params)) {}

KIMUIKitConversationItem::TitleStyle KIMUIKitConversationItem::titleStyle(
    const KUITheme& theme, bool isGroup, const std::optional<QVariantMap>& vipInfo) {
    // A title colour set in the theme applies to groups and single chats alike; the split between
    // the two concerns the fallback only.
    QColor base = theme.conversationItemTitleTextColor.value_or(
        isGroup ? QColor(Qt::black) : QColor::fromRgba(KUIColors::kBlack));
    if (!isGroup || !vipInfo || !flagOf(*vipInfo, QStringLiteral("is_vip"))) return {base, false};
    // Expiry is tested before the level, so an expired group of level 5 turns grey and does not
    // glow.
    if (flagOf(*vipInfo, QStringLiteral("is_expired"))) return {kVipGrey, false};
    const int level = levelOf(*vipInfo);
    // A missing or unreadable level counts as 0 and therefore lands here, in red without a glow.
    if (level <= 3) return {kVipRed, false};
    return {kVipGold, true};
}

std::optional<QString> KIMUIKitConversationItem::timeText() const {
    // A draft time of 0 counts as no draft time. When a draft time is set it wins even over a
    // newer last message. A time that cannot be put into words becomes an empty string, and
    // nothing at all is returned only when there is neither time.
    if (m_params.draftTimestamp && *m_params.draftTimestamp != 0) {
        return TimeAgo::getTimeStringForChat(*m_params.draftTimestamp).value_or(QString());
    }
    if (m_params.lastMsg && m_params.lastMsg->timestamp) {
        return TimeAgo::getTimeStringForChat(*m_params.lastMsg->timestamp).value_or(QString());
    }
    return std::nullopt;
}

qreal KIMUIKitConversationItem::timeFontSize() const {
    // The condition must stay the same as the one in timeText, or a time would be drawn in the
    // size meant for the other kind.
    return m_params.draftTimestamp && *m_params.draftTimestamp != 0 ? 13 : 12;
}

bool KIMUIKitConversationItem::hasSecondLine() const {
    return (m_params.draftText && !m_params.draftText->isEmpty()) || m_params.lastMsg.has_value();
}

KIMUIKitLine KIMUIKitConversationItem::secondLine(const KUITheme& theme, bool desktop) const {
    // A last message takes the line even when a draft exists. Without a builder the line is empty,
    // yet hasSecondLine still reports true, so the row keeps the space for it.
    if (m_params.lastMsg) {
        if (!m_params.lastMessageBuilder) return {};
        return m_params.lastMessageBuilder(*m_params.lastMsg, m_params.groupAtInfoList);
    }
    if (m_params.draftText && !m_params.draftText->isEmpty()) {
        KIMUIKitLastMsg::Params draft;
        draft.groupAtInfoList = m_params.groupAtInfoList;
        draft.draftText = *m_params.draftText;
        draft.isDisturb = m_params.isDisturb;
        draft.unreadCount = m_params.unreadCount;
        draft.convType = m_params.convType;
        draft.fontSize = desktop ? 13 : 14;
        return KIMUIKitLastMsg(draft).build(theme);
    }
    return {};
}

KIMUIKitConversationItem::Badge KIMUIKitConversationItem::badge() const {
    if (m_params.unreadCount == 0) return {};
    // The circle grows with its count when the text is larger than the default.
    const qreal grow = KUITextScale::growth();
    // A muted row passes the count 0, which draws a dot however many messages wait. Only the size
    // follows the text scale; the shift stays fixed.
    if (m_params.isDisturb) return {true, 0, 10 * grow, 2.5};
    return {true, m_params.unreadCount, 18 * grow, 4.5};
}

namespace {

qreal titleSizeConvItem(bool desktop) {
    return desktop ? 15 : 19;
}

qreal lineSizeConvItem(bool desktop) {
    return desktop ? 13 : 14;
}

QFont titleFontConvItem(const QFont& base, bool desktop) {
    return sized(base, titleSizeConvItem(desktop), 500);
}

QFont lineFontConvItem(const QFont& base, bool desktop) {
    return sized(base, lineSizeConvItem(desktop), 400);
}

}  // namespace

// The second line is counted whether or not a conversation has one, so the height depends only on
// the form, the font and the text scale. On a phone, text heights of 23 and 17 give 23 + 6 + 18 +
// 8 = 55, so the fixed 76 stays; heights of 45 and 33 give 92, and the row grows.
int KIMUIKitConversationItem::rowHeight(bool desktop, const QFont& baseFont) {
    const int fixed = desktop ? kDesktopRowHeight : kPhoneRowHeight;
    const int text = QFontMetrics(titleFontConvItem(baseFont, desktop)).height() + kLineGap +
                     std::max(QFontMetrics(lineFontConvItem(baseFont, desktop)).height(), 18);
    // The card's 3-pixel margins and a pixel of room above and below the lines.
    return std::max(fixed, text + 6 + 2);
}

// A desktop row of 300 by 64 at the origin gives a card from x 8 to 291 and y 3 to 60, an avatar
// from x 20 to 55 and text from x 68 to 279. A time 40 pixels wide then takes 240 to 279 and
// leaves the title 212 - 40 - 8 = 164 pixels. QRect's right and bottom are the last pixel inside,
// which is why 1 is added or taken off in these sums.
KIMUIKitConversationItem::Layout KIMUIKitConversationItem::layout(
    const QRect& row, bool desktop, const KUITheme& theme,
    const std::optional<QVariantMap>& vipInfo, const QFont& baseFont, const Layout* previous,
    const std::optional<QString>& knownTimeText) const {
    Layout l;
    l.row = row;
    l.desktop = desktop;
    l.baseFont = baseFont;
    l.titleSource = m_params.nickName;
    l.card = row.adjusted(8, 3, -8, -3);
    const int avatarSide = desktop ? kDesktopAvatar : kPhoneAvatar;
    // The added 1 makes up for the centre of an even height being rounded down: in a card from y 3
    // to 60 the centre is 31, and an avatar of 36 runs from 14 to 49 with 11 pixels free on both
    // sides.
    l.avatar =
        QRect(l.card.left() + 12, l.card.center().y() - avatarSide / 2 + 1, avatarSide, avatarSide);

    // The fonts and their heights follow from the form, the base font and the text scale.
    const bool sameFonts =
        previous && previous->desktop == desktop && previous->baseFont == baseFont &&
        previous->titleFont.pixelSize() == KUITextScale::pixels(titleSizeConvItem(desktop)) &&
        previous->lineFont.pixelSize() == KUITextScale::pixels(lineSizeConvItem(desktop));
    // Comparing the pixel sizes above catches a changed text scale, which leaves the base font
    // itself equal.
    if (sameFonts) {
        l.titleFont = previous->titleFont;
        l.lineFont = previous->lineFont;
        l.titleHeight = previous->titleHeight;
        l.lineHeight = previous->lineHeight;
    } else {
        l.titleFont = titleFontConvItem(baseFont, desktop);
        l.lineFont = lineFontConvItem(baseFont, desktop);
        l.titleHeight = QFontMetrics(l.titleFont).height();
        // The line is at least as high as the bell's box of 18 pixels, and rowHeight applies the
        // same minimum.
        l.lineHeight = std::max(QFontMetrics(l.lineFont).height(), 18);
    }
    const int timeSize = KUITextScale::pixels(timeFontSize());
    // The time font needs its own check because its size changes between 13 and 12 when a draft
    // comes or goes. It reads the previous layout only after sameFonts has shown that there is
    // one.
    l.timeFont = sameFonts && previous->timeFont.pixelSize() == timeSize
                     ? previous->timeFont
                     : sized(baseFont, timeFontSize(), 400);

    l.hasSecondLine = hasSecondLine();
    const int titleHeight = l.titleHeight;
    const int lineHeight = l.hasSecondLine ? l.lineHeight : 0;
    const int textHeight = titleHeight + (l.hasSecondLine ? kLineGap + lineHeight : 0);
    const int left = l.avatar.right() + 1 + 12;
    const int right = l.card.right() - 12;
    // The text block is centred as a whole, so a title without a second line sits in the middle of
    // the card.
    const int top = l.card.center().y() - textHeight / 2 + 1;

    // A time text handed in by the caller is taken as it is, even when empty, and saves working it
    // out again.
    if (const std::optional<QString> time = knownTimeText ? knownTimeText : timeText())
        l.timeText = *time;
    int timeWidth = 0;
    if (!l.timeText.isEmpty()) {
        // The width of the previous time box is exactly the measured width of its text, so it can
        // be reused while text and font are equal.
        timeWidth = previous && previous->timeText == l.timeText && previous->timeFont == l.timeFont
                        ? previous->time.width()
                        : QFontMetrics(l.timeFont).horizontalAdvance(l.timeText);
    }
    l.time = QRect(right - timeWidth + 1, top, timeWidth, titleHeight);
    l.title = QRect(left, top, std::max(0, right - left + 1 - timeWidth - (timeWidth ? 8 : 0)),
                    titleHeight);
    l.titleStyle = titleStyle(theme, m_params.groupID && !m_params.groupID->isEmpty(), vipInfo);
    // The cut title depends on the full name, the width and the font. A time text that grows
    // narrows the title, so the name is then cut again.
    l.title_ = previous && previous->titleSource == l.titleSource &&
                       previous->title.width() == l.title.width() &&
                       previous->titleFont == l.titleFont
                   ? previous->title_
                   : QFontMetrics(l.titleFont)
                         .elidedText(m_params.nickName, Qt::ElideRight, l.title.width());

    if (l.hasSecondLine) {
        const int lineTop = top + titleHeight + kLineGap;
        // The bell's 18 pixels come off the right end of the line, so the text cannot run under
        // it.
        const int bellBox = m_params.isDisturb ? 18 : 0;
        l.secondLine = QRect(left, lineTop, std::max(0, right - left + 1 - bellBox), lineHeight);
        if (m_params.isDisturb) l.bell = QRect(right - 17, lineTop + (lineHeight - 18) / 2, 18, 18);
        // The line is built anew for each layout, unlike the measured parts, because its content
        // and colours can change while name and width do not.
        l.line = secondLine(theme, desktop);
    }
    l.badge = badge();
    return l;
}

void KIMUIKitConversationItem::paintMutedBell(QPainter& painter, const QRectF& box,
                                              const QColor& color) {
    // A bell with a slash through it.
    const qreal w = box.width();
    const qreal h = box.height();
    const qreal x = box.left();
    const qreal y = box.top();
    QPainterPath bell;
    // All points are fractions of the box, so the bell scales with it. The path runs along the
    // rim, up the right side, over the dome and down the left side.
    bell.moveTo(x + w * 0.22, y + h * 0.72);
    bell.lineTo(x + w * 0.78, y + h * 0.72);
    bell.lineTo(x + w * 0.70, y + h * 0.60);
    bell.lineTo(x + w * 0.70, y + h * 0.42);
    bell.cubicTo(x + w * 0.70, y + h * 0.22, x + w * 0.30, y + h * 0.22, x + w * 0.30,
                 y + h * 0.42);
    bell.lineTo(x + w * 0.30, y + h * 0.60);
    bell.closeSubpath();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(bell);
    painter.drawLine(QPointF(x + w * 0.44, y + h * 0.80), QPointF(x + w * 0.56, y + h * 0.80));
    painter.drawLine(QPointF(x + w * 0.20, y + h * 0.20), QPointF(x + w * 0.80, y + h * 0.84));
    painter.restore();
}

void KIMUIKitConversationItem::paint(QPainter& painter, const Layout& l, const Params& params,
                                     const KUITheme& theme, const QColor& surface,
                                     ListAvatarPainter& avatars, qreal glowValue) {
    // The matching restore at the end gives the painter back with the pen, font and render hints
    // the caller had set.
    painter.save();
    painter.fillRect(l.row, surface);
    painter.setRenderHint(QPainter::Antialiasing);

    // The card with its faint shadow (black at 2 %, 2 px down), drawn once per size and colour
    // and then copied: every row of a list has the same card.
    const QColor cardColor = params.isSelected
                                 ? theme.conversationItemActiveBgColor.value_or(QColor(0xFFE6F2FF))
                                 : theme.conversationItemBgColor.value_or(QColor(0xFFF5F5F5));
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // Size, colour and pixel ratio are all in the key, so a selected row, a new theme or another
    // screen gets its own card instead of a wrong copy.
    const QString cardKey = QStringLiteral("kimConversationCard:%1x%2:%3:%4")
                                .arg(l.card.width())
                                .arg(l.card.height())
                                .arg(cardColor.rgba())
                                .arg(dpr);
    QPixmap card;
    if (!QPixmapCache::find(cardKey, &card)) {
        // The pixmap is 2 pixels taller than the card to hold the shadow and is sized in device
        // pixels: a card of 284 by 58 at ratio 2 needs 568 by 120. Setting the ratio lets the
        // drawing below use the card's own units.
        card = QPixmap((QSizeF(l.card.width(), l.card.height() + 2) * dpr).toSize());
        card.setDevicePixelRatio(dpr);
        // A new pixmap has undefined content, which would show around the rounded corners.
        card.fill(Qt::transparent);
        QPainter cardPainter(&card);
        cardPainter.setRenderHint(QPainter::Antialiasing);
        cardPainter.setPen(Qt::NoPen);
        cardPainter.setBrush(QColor(0, 0, 0, 5));
        const QRectF box(0, 0, l.card.width(), l.card.height());
        cardPainter.drawRoundedRect(box.translated(0, 2), kCardRadius, kCardRadius);
        cardPainter.setBrush(cardColor);
        cardPainter.drawRoundedRect(box, kCardRadius, kCardRadius);
        // Painting has to end before the pixmap is shared with the cache.
        cardPainter.end();
        QPixmapCache::insert(cardKey, card);
    }
    painter.drawPixmap(l.card.topLeft(), card);

    avatars.paint(painter, QRectF(l.avatar), params.faceUrl, params.convType, params.onlineStatus,
                  theme);

    // Title, plain or with the sweep of a VIP group.
    painter.setFont(l.titleFont);
    if (l.titleStyle.glow) {
        QLinearGradient gradient(l.title.left(), 0, l.title.right(), 0);
        const QList<QColor> colors{QColor(0xFFB8860B), QColor(0xFFDAA520), QColor(0xFFB8860B),
                                   QColor(0xFFE6C15A)};
        const qreal band = 0.3;
        gradient.setColorAt(0, colors.at(0));
        // The sweep runs from -1 to 2 but stops must lie between 0 and 1, so the light waits at an
        // edge while the value is outside. At 0.5 the stops are 0, 0.2, 0.5, 0.65, 0.8 and 1. A
        // later stop at the same position replaces the earlier one, so from 1 on the light stop is
        // overwritten and the title is plain dark gold.
        const qreal mid = std::clamp(glowValue, 0.0, 1.0);
        gradient.setColorAt(std::clamp(mid - band, 0.0, 1.0), colors.at(0));
        gradient.setColorAt(mid, colors.at(3));
        gradient.setColorAt(std::clamp(mid + band / 2, 0.0, 1.0), colors.at(1));
        gradient.setColorAt(std::clamp(mid + band, 0.0, 1.0), colors.at(2));
        gradient.setColorAt(1, colors.at(2));
        // Text is drawn with the pen, so the gradient has to be the pen's brush. It spans the
        // title's box, not just the letters.
        painter.setPen(QPen(QBrush(gradient), 1));
    } else {
        painter.setPen(l.titleStyle.color);
    }
    painter.drawText(l.title, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, l.title_);

    if (!l.timeText.isEmpty()) {
        painter.setFont(l.timeFont);
        painter.setPen(theme.conversationItemTitmeTextColor.value_or(QColor(KUIColors::kWeakText)));
        painter.drawText(l.time, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine,
                         l.timeText);
    }

    if (l.hasSecondLine) {
        paintLine(
            painter, l.secondLine, l.line, l.lineFont,
            theme.conversationItemLastMessageTextColor.value_or(QColor(KUIColors::kWeakText)));
        if (params.isDisturb) {
            // The bell's size goes with the form, not the text scale.
            const qreal side = l.desktop ? 14 : 16;
            const QRectF box(l.bell.center().x() - side / 2 + 0.5,
                             l.bell.center().y() - side / 2 + 0.5, side, side);
            paintMutedBell(painter, box,
                           theme.conversationItemNoNotificationIconColor.value_or(
                               QColor(KUIColors::kWeakText)));
        }
    }

    if (l.badge.shown) {
        // The right and top edges are fixed and a larger badge grows left and down. With the
        // avatar's outer edge at 56 and its top at 14, a badge of 18 with shift 4.5 runs from x
        // 42.5 to 60.5 and starts at y 9.5. It is drawn after the avatar so that it lies on top.
        const QRectF box(l.avatar.right() + 1 + l.badge.shift - l.badge.size,
                         l.avatar.top() - l.badge.shift, l.badge.size, l.badge.size);
        UnreadMessage::paint(
            painter, box, l.badge.count,
            theme.conversationItemUnreadCountBgColor.value_or(QColor(KUIColors::kCaution)),
            theme.conversationItemUnreadCountTextColor.value_or(QColor(Qt::white)), l.lineFont);
    }
    painter.restore();
}
