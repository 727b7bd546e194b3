/*
 * Measures, paints and hit-tests custom messages in a chat history, and gives their plain text.
 * drawingOf reduces a message to a Drawing, layout measures that into a CustomElemLayout carried
 * by the returned layout, and paint and the pointer methods read the same object back instead of
 * classifying again. Its rectangles are relative to the content's top left corner, so paint shifts
 * them by the row's position while hit tests use them as they are. plainText and isBubbleRow need
 * no layout and classify the message afresh. A change to a font, gap or width in layout usually
 * needs its match in paint.
 */
#include "utils/custom_message/custom_message_element.h"

#include "records/chat_enums.h"
#include "theme/material_color.h"
#include "ui/utils/kui_text_scale.h"
#include "ui/utils/message_utils.h"
#include "ui/views/KIMUIKitChat/KIMUIKitMessageItem/kim_uikit_message_elements_setup.h"
#include "ui/widgets/link_preview/common/link_utils.h"
#include "ui/widgets/list_avatar_painter.h"
#include "utils/custom_message/calling_message/group_call_message_builder.h"
#include "utils/custom_message/calling_message/single_call_message_builder.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {

using Drawing = CustomMessageElem::Drawing;

// The result of one layout pass. Just the members for the drawing's kind are filled and the rest
// keep their defaults, so a reader must look at drawing.kind, or test the pointer or optional,
// before using one.
struct CustomElemLayout : KIMUIKitElementLayoutData {
    Drawing drawing;
    QFont mainFont;
    QRect textRect;  // marker, placeholder, notice, link caption
    // business card
    QRect avatar;
    QRect nickname;
    QString nicknameShown;
    QRect divider;
    QRect label;
    // link card: the "查看详情 >>" line
    QRect linkRect;
    // web link: title and key on one wrapped text, the description under it
    std::shared_ptr<QTextLayout> webLine;
    QPointF webOrigin;
    int linkStart = 0;
    int linkLength = 0;
    QRect secondRect;
    // call records
    std::optional<CallMessageItem> call;
    std::optional<GroupCallMessageItem> groupCall;
    QRect callRect;
};

// The cast gives null both when the layout carries no data and when its data is of another type,
// so one null check in the callers covers the two cases.
const CustomElemLayout* customDataOf(const KIMUIKitElementLayout& layout) {
    return dynamic_cast<const CustomElemLayout*>(layout.data.get());
}

// Keeps the family and other traits of `base` and replaces size and weight, with the size passed
// through the text scale. Layout and paint build some fonts separately, so both must pass the same
// size and weight, or the text will not fit the rectangles measured for it.
QFont pixelFontCustomElem(const QFont& base, int px, int weight = QFont::Normal) {
    QFont font = base;
    font.setPixelSize(KUITextScale::pixels(px));
    font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}

// Walks the outline clockwise from the end of the top left corner. Qt counts angles
// counter-clockwise from three o'clock, hence the negative sweeps. Each arc's box is twice the
// radius wide: with a right edge at 100 and topRight 2, the top line stops at 98 and the arc's box
// spans 96 to 100.
QPainterPath framePath(const QRectF& r, const CustomMessageElem::Frame& f) {
    QPainterPath path;
    path.moveTo(r.left() + f.topLeft, r.top());
    path.lineTo(r.right() - f.topRight, r.top());
    path.arcTo(QRectF(r.right() - 2 * f.topRight, r.top(), 2 * f.topRight, 2 * f.topRight), 90,
               -90);
    path.lineTo(r.right(), r.bottom() - f.bottomRight);
    path.arcTo(QRectF(r.right() - 2 * f.bottomRight, r.bottom() - 2 * f.bottomRight,
                      2 * f.bottomRight, 2 * f.bottomRight),
               0, -90);
    path.lineTo(r.left() + f.bottomLeft, r.bottom());
    path.arcTo(QRectF(r.left(), r.bottom() - 2 * f.bottomLeft, 2 * f.bottomLeft, 2 * f.bottomLeft),
               270, -90);
    path.lineTo(r.left(), r.top() + f.topLeft);
    path.arcTo(QRectF(r.left(), r.top(), 2 * f.topLeft, 2 * f.topLeft), 180, -90);
    path.closeSubpath();
    return path;
}

// A missing object, a missing key and a value that is not a string all read as empty text, so
// callers need no checks of their own and the string conversion cannot throw on a wrong type.
QString jsonTextOf(const std::optional<nlohmann::ordered_json>& object, const char* key) {
    if (!object || !object->is_object()) return {};
    const auto it = object->find(key);
    if (it == object->end() || !it->is_string()) return {};
    return QString::fromStdString(it->get<std::string>());
}

QSize wrappedSizeCustomElem(const QFont& font, const QString& text, int width) {
    if (text.isEmpty()) return {};
    const QFontMetrics metrics(font);
    // The height of 100000 is just room to grow, so that the width alone decides where the text
    // breaks.
    const QRect bounds = metrics.boundingRect(QRect(0, 0, std::max(1, width), 100000),
                                              Qt::TextWordWrap | Qt::TextWrapAnywhere, text);
    // A text that wraps takes the whole width it was given, as the bubble's column does.
    const bool wraps = bounds.height() > metrics.height() * 3 / 2;
    return QSize(wraps ? std::max(1, width) : bounds.width(), bounds.height());
}

}  // namespace

CustomMessageElem::CustomMessageElem(std::function<void(const QString& userID)> onTapUserCard)
    : m_onTapUserCard(std::move(onTapUserCard)) {}

CustomMessageElem::~CustomMessageElem() = default;

std::optional<bool> CustomMessageElem::isC2CCallOutgoing(const ChatMessage& message) {
    try {
        // Built inside the try block so that an exception while the call data is read ends as
        // nullopt, the same answer as for a message that is no call.
        const CallingMessageDataProvider provider(message);
        if (!provider.isCallingSignal || provider.excludeFromHistory) return std::nullopt;
        if (provider.participantType != CallParticipantType::c2c) return std::nullopt;
        return provider.direction == CallMessageDirection::outcoming;
    } catch (...) {
        return std::nullopt;
    }
}

bool CustomMessageElem::launchWebURL(QWidget* context, const QString& url) {
    return LinkUtils::launchURL(context, url);
}

// The tight corner of 2 marks the sender's side: top right for the user, top left for the peer.
// The user's fill is shade 50 of the theme's primary swatch, or of a fixed blue when the theme has
// none. `background` is applied last and so replaces the fill on either side, leaving the corners
// alone.
CustomMessageElem::Frame CustomMessageElem::bubbleFrame(const KUITheme& theme, bool isSelf,
                                                        std::optional<QColor> background) {
    Frame frame;
    if (isSelf) {
        const std::optional<MaterialColor> swatch = theme.lightPrimaryMaterialColor();
        frame.fill =
            swatch ? swatch->shade(50) : createMaterialColor(QColor(0x3F, 0x8C, 0xFF)).shade(50);
        frame.topLeft = 10;
        frame.topRight = 2;
    } else {
        frame.fill = theme.weakBackgroundColor.value_or(QColor(0xED, 0xED, 0xED));
        frame.topLeft = 2;
        frame.topRight = 10;
    }
    frame.bottomLeft = 10;
    frame.bottomRight = 10;
    if (background) frame.fill = *background;
    return frame;
}

// Copies what the chosen kind needs into a flat Drawing. The card, link and webLink optionals are
// dereferenced without a check, which holds because the classifier picks those kinds only when the
// matching optional is filled. A new kind must keep that rule. A message that does not say whose
// it is counts as the user's own.
CustomMessageElem::Drawing CustomMessageElem::drawingOf(const ChatMessage& message) {
    Drawing d;
    d.frameIsSelf = message.isSelf.value_or(true);
    const CustomMessageClassification c = classifyCustomMessage(message);
    d.kind = c.kind;
    switch (c.kind) {
        case CustomMessageKind::businessCard:
            d.frameBackground = QColor::fromRgba(kCardBackground);
            d.text = c.card->nickname;
            d.faceUrl = c.card->faceUrl;
            d.userID = c.card->userID;
            break;
        case CustomMessageKind::groupCreatedMarker:
            d.text = c.groupCreatedText;
            break;
        case CustomMessageKind::groupCreatedNotice:
            d.inBubble = false;
            d.text = c.groupCreatedText;
            break;
        case CustomMessageKind::link:
            d.text = c.link->text.value_or(QString());
            d.linkText = kLinkLabel;
            d.linkTarget = c.link->link.value_or(QString());
            d.hasLink = true;
            break;
        case CustomMessageKind::webLink:
            d.text = c.webLink->title.value_or(QString());
            d.secondText = c.webLink->description.value_or(QString());
            d.linkText = jsonTextOf(c.webLink->hyperlinksText, "key");
            d.linkTarget = jsonTextOf(c.webLink->hyperlinksText, "value");
            // A link needs a target to be tappable. A key without a value is still drawn as part
            // of the text, but partAt reports nothing for it.
            d.hasLink = c.webLink->hyperlinksText.has_value() && !d.linkTarget.isEmpty();
            break;
        case CustomMessageKind::call: {
            const CallingMessageDataProvider& call = *c.call;
            d.text = call.content;
            if (call.participantType == CallParticipantType::group) {
                d.inBubble = false;
                d.isGroupCall = true;
                d.isEmpty = call.isHidden();
            } else {
                // The direction of the call replaces the side taken from isSelf above, so an
                // outgoing call gets the user's frame even when the message itself is not marked
                // as the user's. The icon follows: after the text when outgoing, before it when
                // incoming.
                d.frameIsSelf = call.direction == CallMessageDirection::outcoming;
                d.iconPath = CallMessageItem::iconPathFor(call);
                d.iconAfterText = d.frameIsSelf;
            }
            break;
        }
        case CustomMessageKind::other:
            d.text = kPlaceholder;
            break;
    }
    // Worked out from the message, not from d.kind, so it is separate from inBubble: that one says
    // whether a frame is painted, this one whether the row has its usual surroundings.
    d.isBubbleRow = !(MessageUtils::isGroupCallingMessage(message) ||
                      !MessageUtils::getCustomGroupCreatedOrDismissedString(message).isEmpty());
    return d;
}

bool CustomMessageElem::isBubbleRow(const KIMUIKitMessageElementContext& context) const {
    // With no message the row counts as an ordinary bubble row.
    if (!context.message) return true;
    return drawingOf(*context.message).isBubbleRow;
}

KIMUIKitElementLayout CustomMessageElem::layout(const KIMUIKitMessageElementContext& context,
                                                int maxWidth) const {
    auto data = std::make_shared<CustomElemLayout>();
    // The data is still attached here, with a default Drawing of kind `other`, so hit tests on
    // this layout find no tappable part.
    if (!context.message) return {QSize(), data};
    const ChatMessage& message = *context.message;
    data->drawing = drawingOf(message);
    const Drawing& d = data->drawing;
    const QFont base = context.textFont;
    // The width is capped at 240 and never drops below 30, which keeps at least 10 for the
    // content. A maxWidth of 500 gives limit 240 and inner 220; a maxWidth of 20 gives 30 and 10.
    const int limit = std::max(2 * kPadding + 10, std::min(kMaxWidth, maxWidth));
    const int inner = limit - 2 * kPadding;
    QSize size;

    if (d.kind == CustomMessageKind::call && d.isGroupCall) {
        CallingMessageDataProvider provider(message);
        data->groupCall.emplace(provider);
        // A group call has no frame, so it is measured against the full maxWidth and placed at the
        // origin without padding.
        size = data->groupCall->sizeFor(base, maxWidth);
        data->callRect = QRect(QPoint(0, 0), size);
        return {size, data};
    }
    if (d.kind == CustomMessageKind::call) {
        CallingMessageDataProvider provider(message);
        data->call.emplace(provider, 0);
        data->mainFont = pixelFontCustomElem(base, 14);
        // A one-to-one call sits inside the frame: it is measured against the inner width, and the
        // padding is added on all four sides afterwards.
        const QSize callSize = data->call->sizeFor(data->mainFont, inner);
        data->callRect = QRect(QPoint(kPadding, kPadding), callSize);
        return {QSize(callSize.width() + 2 * kPadding, callSize.height() + 2 * kPadding), data};
    }

    switch (d.kind) {
        case CustomMessageKind::businessCard: {
            const QFont nickFont = pixelFontCustomElem(base, 14, QFont::Medium);
            const QFont labelFont = pixelFontCustomElem(base, 12);
            const QFontMetrics nick(nickFont);
            const QFontMetrics label(labelFont);
            data->avatar = QRect(kPadding, kPadding, kCardAvatarSize, kCardAvatarSize);
            // QRect::right() is the last pixel inside, hence the extra 1 here and in the sums
            // below. The avatar covers 10 to 53, so the nickname starts at 66; with inner at 220
            // it has 10 + 220 - 66 = 164 pixels left.
            const int nickLeft = data->avatar.right() + 1 + 12;
            const int nickWidth = std::max(0, kPadding + inner - nickLeft);
            // Shortened here and stored, so that paint draws exactly the text that was fitted to
            // this width.
            data->nicknameShown = nick.elidedText(d.text, Qt::ElideRight, nickWidth);
            data->nickname = QRect(nickLeft, data->avatar.center().y() - nick.height() / 2 + 1,
                                   nickWidth, nick.height());
            // Stacks the lower part of the card downwards: the avatar ends at 53, the divider is
            // at 62 and the label starts at 67. A label 17 high then gives a card height of 67 +
            // 17 + 10 = 94.
            const int dividerTop = data->avatar.bottom() + 1 + 8;
            data->divider = QRect(kPadding, dividerTop, inner, 1);
            data->label = QRect(kPadding, dividerTop + 1 + 4, inner, label.height());
            size = QSize(limit, data->label.bottom() + 1 + kPadding);
            break;
        }
        case CustomMessageKind::groupCreatedNotice: {
            data->mainFont = pixelFontCustomElem(base, 12);
            const QSize text = wrappedSizeCustomElem(data->mainFont, d.text, maxWidth);
            // The notice keeps 20 pixels free above and below its text, which is why the height
            // grows by 40. It wraps at maxWidth, not at the bubble limit.
            data->textRect = QRect(QPoint(0, 20), text);
            size = QSize(text.width(), text.height() + 40);
            break;
        }
        case CustomMessageKind::link: {
            data->mainFont = pixelFontCustomElem(base, 14);
            const QSize caption = wrappedSizeCustomElem(data->mainFont, d.text, inner);
            data->textRect = QRect(QPoint(kPadding, kPadding), caption);
            const QFontMetrics link(pixelFontCustomElem(base, 16));
            // A pixel of slack: the line is drawn whole unless it is wider than the bubble.
            const int linkWidth = std::min(inner, link.horizontalAdvance(d.linkText) + 1);
            data->linkRect = QRect(kPadding, kPadding + caption.height(), linkWidth, link.height());
            size = QSize(std::max(caption.width(), linkWidth) + 2 * kPadding,
                         data->linkRect.bottom() + 1 + kPadding);
            break;
        }
        case CustomMessageKind::webLink: {
            data->mainFont = pixelFontCustomElem(base, 16);
            const QString line = d.text + d.linkText;
            // Title and key form one string, so the key runs on from the title's last line. Its
            // range is kept in QString positions, the same units the text layout uses for cursors:
            // a title of 5 and a key of 4 give start 5 and length 4.
            data->linkStart = static_cast<int>(d.text.size());
            data->linkLength = static_cast<int>(d.linkText.size());
            data->webLine = std::make_shared<QTextLayout>(line, data->mainFont);
            QTextOption option;
            option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            data->webLine->setTextOption(option);
            if (data->linkLength > 0) {
                QTextLayout::FormatRange range;
                range.start = data->linkStart;
                range.length = data->linkLength;
                range.format.setForeground(QColor::fromRgba(kWebLinkColor));
                data->webLine->setFormats({range});
            }
            data->webLine->beginLayout();
            double y = 0;
            double width = 0;
            // createLine returns an invalid line once the text is used up, which ends the loop.
            // The line width must be set before the width and height are read, because setting it
            // is what fills the line with text.
            for (;;) {
                QTextLine textLine = data->webLine->createLine();
                if (!textLine.isValid()) break;
                textLine.setLineWidth(inner);
                textLine.setPosition(QPointF(0, y));
                width = std::max(width, textLine.naturalTextWidth());
                y += textLine.height();
            }
            data->webLine->endLayout();
            // As with wrapped plain text, more than one line claims the whole inner width,
            // whatever the longest line measures.
            if (data->webLine->lineCount() > 1) width = inner;
            data->webOrigin = QPointF(kPadding, kPadding);
            // Rounded up so that a fractional height or width does not cut off the last pixels.
            int height = static_cast<int>(std::ceil(y));
            int contentWidth = static_cast<int>(std::ceil(width));
            if (!d.secondText.isEmpty()) {
                const QSize second = wrappedSizeCustomElem(data->mainFont, d.secondText, inner);
                // Placed right under the title block, using `height` before the description is
                // added to it.
                data->secondRect = QRect(QPoint(kPadding, kPadding + height), second);
                height += second.height();
                contentWidth = std::max(contentWidth, second.width());
            }
            size = QSize(contentWidth + 2 * kPadding, height + 2 * kPadding);
            break;
        }
        default: {  // marker and placeholder
            data->mainFont = pixelFontCustomElem(base, 14);
            const QSize text = wrappedSizeCustomElem(data->mainFont, d.text, inner);
            data->textRect = QRect(QPoint(kPadding, kPadding), text);
            size = QSize(text.width() + 2 * kPadding, text.height() + 2 * kPadding);
            break;
        }
    }
    return {size, data};
}

void CustomMessageElem::paint(QPainter* painter, const QRect& rect,
                              const KIMUIKitElementLayout& layout,
                              const KIMUIKitMessageElementContext& context) const {
    const CustomElemLayout* data = customDataOf(layout);
    // Returns before any painter state or the stored repaint request is touched.
    if (!data || !context.message) return;
    const Drawing& d = data->drawing;
    const KUITheme theme = context.theme ? *context.theme : KUITheme::defaultTheme();
    const QFont base = context.textFont;
    *m_repaint = context.requestRepaint;
    // Paired with the restore at the end. The cases below must leave by break; a return among them
    // would hand the caller a painter with changed settings.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (d.inBubble) {
        painter->setPen(Qt::NoPen);
        painter->fillPath(
            framePath(QRectF(rect), bubbleFrame(theme, d.frameIsSelf, d.frameBackground)),
            bubbleFrame(theme, d.frameIsSelf, d.frameBackground).fill);
    }
    const QPoint o = rect.topLeft();
    const QColor textColour(Qt::black);
    switch (d.kind) {
        case CustomMessageKind::businessCard: {
            // Created and connected together, once, so later paints do not add further connections
            // that would each ask for a repaint.
            if (!m_avatars) {
                m_avatars = std::make_unique<ListAvatarPainter>();
                // The slot keeps a weak pointer to the shared function, not a copy of the
                // function, so it sees whatever request the latest paint stored. On destruction
                // m_repaint goes before m_avatars, and a picture arriving after that finds the
                // pointer expired.
                const std::weak_ptr<std::function<void()>> repaint = m_repaint;
                QObject::connect(m_avatars.get(), &ListAvatarPainter::pictureArrived,
                                 m_avatars.get(), [repaint]() {
                                     // Both tests are needed: the pointer may have expired, and
                                     // the function may be empty, in which case calling it would
                                     // throw.
                                     if (const auto fn = repaint.lock(); fn && *fn) (*fn)();
                                 });
            }
            m_avatars->paint(*painter, QRectF(data->avatar.translated(o)), d.faceUrl, 1,
                             std::nullopt, theme);
            painter->setFont(pixelFontCustomElem(base, 14, QFont::Medium));
            painter->setPen(textColour);
            painter->drawText(data->nickname.translated(o), Qt::AlignLeft | Qt::AlignVCenter,
                              data->nicknameShown);
            QColor line(Qt::white);
            line.setAlphaF(0.6);
            painter->setPen(QPen(line, 0.5));
            // Half a pixel down puts the thin line in the middle of its one-pixel rectangle. The
            // end point adds 1 because right() is the last pixel inside.
            const double y = data->divider.translated(o).top() + 0.5;
            painter->drawLine(QPointF(data->divider.left() + o.x(), y),
                              QPointF(data->divider.right() + 1 + o.x(), y));
            QColor label(Qt::black);
            label.setAlphaF(0.3);
            painter->setFont(pixelFontCustomElem(base, 12));
            painter->setPen(label);
            painter->drawText(data->label.translated(o), Qt::AlignLeft | Qt::AlignVCenter,
                              kCardLabel);
            break;
        }
        case CustomMessageKind::groupCreatedNotice:
            painter->setFont(data->mainFont);
            painter->setPen(theme.weakTextColor.value_or(QColor(0x99, 0x99, 0x99)));
            painter->drawText(data->textRect.translated(o),
                              Qt::TextWordWrap | Qt::TextWrapAnywhere | Qt::AlignHCenter, d.text);
            break;
        case CustomMessageKind::link: {
            const QFontMetrics linkMetrics(pixelFontCustomElem(base, 16));
            // Relies on the one pixel layout adds: an advance of 90 was given a width of 91, so it
            // fits and is drawn whole. An advance of 230 was cut to 220, so it is shortened with
            // an ellipsis.
            const bool fits = linkMetrics.horizontalAdvance(d.linkText) < data->linkRect.width();
            painter->setFont(data->mainFont);
            painter->setPen(textColour);
            painter->drawText(data->textRect.translated(o),
                              Qt::TextWordWrap | Qt::TextWrapAnywhere | Qt::AlignLeft, d.text);
            painter->setFont(pixelFontCustomElem(base, 16));
            painter->setPen(LinkUtils::hexToColor());
            painter->drawText(
                data->linkRect.translated(o).adjusted(0, 0, 8, 0),
                Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                fits ? d.linkText
                     : linkMetrics.elidedText(d.linkText, Qt::ElideRight, data->linkRect.width()));
            break;
        }
        case CustomMessageKind::webLink:
            // The layout draws with the painter's pen wherever no format sets a colour, so this
            // colours the title while the key keeps the link colour set in layout.
            painter->setPen(textColour);
            if (data->webLine) data->webLine->draw(painter, QPointF(o) + data->webOrigin);
            if (!d.secondText.isEmpty()) {
                painter->setFont(data->mainFont);
                painter->setPen(textColour);
                painter->drawText(data->secondRect.translated(o),
                                  Qt::TextWordWrap | Qt::TextWrapAnywhere | Qt::AlignLeft,
                                  d.secondText);
            }
            break;
        case CustomMessageKind::call:
            // Layout fills one of the two records and never both, so testing them tells a group
            // call from a one-to-one call.
            if (data->groupCall) {
                data->groupCall->paint(painter, data->callRect.translated(o), base, theme);
            } else if (data->call) {
                data->call->paint(painter, data->callRect.translated(o), data->mainFont,
                                  textColour);
            }
            break;
        default:
            painter->setFont(data->mainFont);
            painter->setPen(textColour);
            painter->drawText(data->textRect.translated(o),
                              Qt::TextWordWrap | Qt::TextWrapAnywhere | Qt::AlignLeft, d.text);
            break;
    }
    painter->restore();
}

// Works in the same content-local coordinates as layout, so `pos` must not include the row's
// offset. pointerEvent and cursorAt both ask here, which keeps the hand cursor and the click in
// agreement about where a part begins and ends.
QString CustomMessageElem::partAt(const QPointF& pos, const KIMUIKitElementLayout& layout) {
    const CustomElemLayout* data = customDataOf(layout);
    if (!data) return {};
    const Drawing& d = data->drawing;
    switch (d.kind) {
        case CustomMessageKind::businessCard:
            // The whole card is one target, padding included.
            return QRectF(QPointF(0, 0), QSizeF(layout.size)).contains(pos) ? QStringLiteral("card")
                                                                            : QString();
        case CustomMessageKind::link:
            return data->linkRect.contains(pos.toPoint()) ? QStringLiteral("link") : QString();
        case CustomMessageKind::webLink: {
            if (!d.hasLink || !data->webLine || data->linkLength == 0) return {};
            const QPointF local = pos - data->webOrigin;
            for (int i = 0; i < data->webLine->lineCount(); ++i) {
                const QTextLine line = data->webLine->lineAt(i);
                // Built from the natural text width and not the width set for the line, so a click
                // in the blank space after a short line misses.
                const QRectF lineRect(line.position().x(), line.position().y(),
                                      line.naturalTextWidth(), line.height());
                if (!lineRect.contains(local)) continue;
                // CursorOnCharacter gives the character under the point. The default mode picks
                // the nearest gap, so the right half of the last title character would already
                // count as the link. With start 5 and length 4, positions 5 to 8 match.
                const int cursor = line.xToCursor(local.x(), QTextLine::CursorOnCharacter);
                if (cursor >= data->linkStart && cursor < data->linkStart + data->linkLength)
                    return QStringLiteral("link");
            }
            return {};
        }
        default:
            return {};
    }
}

bool CustomMessageElem::pointerEvent(const KIMUIKitElementPointerEvent& event,
                                     const KIMUIKitElementLayout& layout,
                                     const KIMUIKitMessageElementContext& context) {
    // Acts on left clicks only, and on none in multi-select mode. The return value tells whether
    // the click was used.
    if (context.isMultiSelect || event.type != KIMUIKitElementPointerEvent::Type::click ||
        event.button != Qt::LeftButton)
        return false;
    const CustomElemLayout* data = customDataOf(layout);
    if (!data) return false;
    const QString part = partAt(event.pos, layout);
    if (part.isEmpty()) return false;
    const Drawing& d = data->drawing;
    if (part == QLatin1String("card")) {
        // Without a callback the card click is reported as not handled.
        if (!m_onTapUserCard) return false;
        m_onTapUserCard(d.userID);
        return true;
    }
    // partAt returns "link" for just two kinds, so the other branch is a web link. Both ways end
    // in the same opener with the target stored at layout time.
    if (d.kind == CustomMessageKind::link) {
        LinkUtils::launchURL(context.viewport, d.linkTarget);
    } else {
        launchWebURL(context.viewport, d.linkTarget);
    }
    return true;
}

std::optional<Qt::CursorShape> CustomMessageElem::cursorAt(
    const QPointF& pos, const KIMUIKitElementLayout& layout,
    const KIMUIKitMessageElementContext& context) const {
    if (context.isMultiSelect) return std::nullopt;
    const QString part = partAt(pos, layout);
    if (part == QLatin1String("link")) return Qt::PointingHandCursor;
    // The card shows a hand only when a tap on it would do something.
    if (part == QLatin1String("card") && m_onTapUserCard) return Qt::PointingHandCursor;
    return std::nullopt;
}

// Gives the text in the order the bubble shows it. For a link, the caption and label go on
// separate lines, and an empty caption is left out so the result does not start with a line break.
// For a web link, the key follows the title directly, as on screen.
QString CustomMessageElem::plainText(const KIMUIKitMessageElementContext& context) const {
    if (!context.message) return {};
    const Drawing d = drawingOf(*context.message);
    switch (d.kind) {
        case CustomMessageKind::link:
            return d.text.isEmpty() ? d.linkText : d.text + QLatin1Char('\n') + d.linkText;
        case CustomMessageKind::webLink:
            return d.secondText.isEmpty() ? d.text + d.linkText
                                          : d.text + d.linkText + QLatin1Char('\n') + d.secondText;
        default:
            return d.text;
    }
}

// The kit's elements are registered on each call, but the custom renderer just once, because a
// function-local static is initialised a single time even with several threads calling. One
// renderer instance is registered for the type, so anything that differs by message belongs in the
// layout data and not in its members. It is made without a tap callback, so clicks on cards go
// unhandled.
void registerAppMessageElements() {
    registerKitMessageElements();
    static const bool done = [] {
        KIMUIKitMessageElementRegistry::instance().registerRenderer(
            static_cast<int>(ElemType::kCustom), std::make_shared<CustomMessageElem>());
        return true;
    }();
    Q_UNUSED(done);
}
