/*
 * Draws a merged record as a card and opens the record on a tap. layoutFor works out the
 * rectangles from the message and a width, relative to the card's corner, and sizeFor, paint and
 * hitTest each call it again, so they agree as long as they are given the same width. The reaction
 * panel is not part of that height; sizeFor adds it. hitTest names the part under the pointer, and
 * onClick passes that name to the reaction panel or to handleTap, which picks a page, a popup or a
 * window.
 */
#include "kim_uikit_chat_merger_elem.h"

#include "KIMUIKitMessageReaction/kim_uikit_message_reaction_show_panel.h"
#include "business_logic/kui_chat_separate_view_model.h"
#include "ui/utils/kui_kit_screen_utils.h"
#include "ui/widgets/merger_message_screen.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

namespace {

// These fonts serve both measuring in layoutFor and drawing in paint. Changing a size in one place
// only would make text miss its rectangle.
QFont titleFont() {
    return KIMUIKitElementStyle::font(16);
}
QFont lineFont() {
    return KIMUIKitElementStyle::font(12);
}
QFont labelFont() {
    return KIMUIKitElementStyle::font(10);
}

// The height of `text` wrapped to `width` in at most `maxLines` lines.
int wrappedHeight(const QString& text, const QFont& font, int width, int maxLines) {
    const QFontMetrics fm(font);
    // The 10000 leaves the height open, so only the width makes the text wrap.
    const QRect r =
        fm.boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap | Qt::TextWrapAnywhere, text);
    // With a line spacing of 15 and two lines allowed, a text five lines tall is cut to 30, and a
    // single line keeps its own height.
    return std::min(r.height(), fm.lineSpacing() * maxLines);
}

// Draws at most `maxLines` lines of `text`, the last one cut with an ellipsis.
void drawLines(QPainter* painter, const QRect& rect, const QString& text, int maxLines) {
    const QFontMetrics fm(painter->font());
    QTextLayout layout(text, painter->font());
    layout.beginLayout();
    int y = 0;
    QList<QTextLine> lines;
    // Every line is laid out, also those past the limit, because the count decides whether the
    // last drawn line needs an ellipsis.
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(rect.width());
        line.setPosition(QPointF(0, y));
        y += fm.lineSpacing();
        lines.append(line);
    }
    layout.endLayout();
    for (int i = 0; i < lines.size() && i < maxLines; ++i) {
        const QTextLine& line = lines[i];
        const QPoint at(rect.left(), rect.top() + i * fm.lineSpacing());
        if (i == maxLines - 1 && lines.size() > maxLines) {
            // Takes all the text from this line on. The line's own text fits the width, so eliding
            // that alone would add no ellipsis.
            const QString rest = text.mid(line.textStart());
            painter->drawText(QRect(at, QSize(rect.width(), fm.lineSpacing())), Qt::AlignLeft,
                              fm.elidedText(rest, Qt::ElideRight, rect.width()));
        } else {
            line.draw(painter, at);
        }
    }
}

}  // namespace

QStringList KIMUIKitMergerElem::abstractList(const MergerContent& merger) {
    // mid copes with shorter lists: six lines give the first four, two lines give both.
    return merger.abstractList.mid(0, kMaxAbstractLines);
}

int KIMUIKitMergerElem::maxWidth(const KIMUIKitElementContext& context) {
    // A window 1000 wide allows a card of 300 on desktop and 600 elsewhere.
    return static_cast<int>(context.windowSize.width() * (context.isDesktop ? 0.3 : 0.6));
}

// y runs down the card as each block is placed. With a title 20 high, one line of 15 and a label
// of 12, the divider sits at 57, the label at 62, the reactions at 74, and the height is 86.
KIMUIKitMergerElem::Layout KIMUIKitMergerElem::layoutFor(const ChatMessage& message, int width) {
    Layout layout;
    const int inner = width - 2 * kPadding;
    int y = kPadding;
    const QFontMetrics titleMetrics(titleFont());
    layout.title = QRect(kPadding, y, inner, titleMetrics.height());
    y += titleMetrics.height() + 4;
    // A message without a merger element is laid out as an empty record, with title row, divider
    // and label still in place.
    const MergerContent merger = message.mergerElem.value_or(MergerContent{});
    for (const QString& line : abstractList(merger)) {
        // The limit of two lines has to match the one paint hands to drawLines.
        const int h = wrappedHeight(line, lineFont(), inner, 2);
        layout.lines.append(QRect(kPadding, y, inner, h));
        y += h + 2;
    }
    y += 4;
    layout.divider = QRect(kPadding, y, inner, 1);
    // One pixel for the divider and four for the gap below it.
    y += 5;
    const QFontMetrics labelMetrics(labelFont());
    layout.label = QRect(kPadding, y, inner, labelMetrics.height());
    y += labelMetrics.height();
    layout.reactions = QPoint(kPadding, y);
    layout.height = y + kPadding;
    return layout;
}

QSize KIMUIKitMergerElem::sizeFor(const ChatMessage& message, int available,
                                  const KIMUIKitElementContext& context) {
    // The card takes the full allowed width even when its text is short.
    const int width = std::min(available, maxWidth(context));
    const Layout layout = layoutFor(message, width);
    int height = layout.height;
    if (context.showReactions)
        height += KIMUIKitMessageReactionShowPanel::sizeFor(message, width - 2 * kPadding, context)
                      .height();
    return QSize(width, height);
}

void KIMUIKitMergerElem::paint(QPainter* painter, const QRect& rect, const ChatMessage& message,
                               const KIMUIKitElementContext& context) {
    // The rectangle should be as wide as sizeFor returned; another width could wrap the lines
    // differently from the measured height.
    const Layout layout = layoutFor(message, rect.width());
    const MergerContent merger = message.mergerElem.value_or(MergerContent{});
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    // The half-pixel inset keeps the one-pixel border inside the rectangle.
    card.addRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    painter->fillPath(card, Qt::white);
    // The border takes the jump colour while the list jumps here.
    painter->setPen(QPen(context.isHighlighted
                             ? QColor::fromRgba(KIMUIKitElementStyle::kHighlightRgba)
                             : KIMUIKitElementStyle::weakDivider(context.theme),
                         1));
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(card);
    // From here on the layout's card-relative rectangles can be used directly.
    painter->translate(rect.topLeft());
    painter->setFont(titleFont());
    painter->setPen(Qt::black);
    painter->drawText(
        layout.title, Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(titleFont()).elidedText(merger.title, Qt::ElideRight, layout.title.width()));
    painter->setFont(lineFont());
    painter->setPen(KIMUIKitElementStyle::weakText(context.theme));
    const QStringList lines = abstractList(merger);
    for (int i = 0; i < lines.size() && i < layout.lines.size(); ++i)
        drawLines(painter, layout.lines[i], lines[i], 2);
    painter->fillRect(layout.divider, KIMUIKitElementStyle::weakDivider(context.theme));
    painter->setFont(labelFont());
    painter->drawText(layout.label, Qt::AlignLeft | Qt::AlignVCenter, kLabel);
    painter->restore();
    // Painted after restore, so the position is given in the list's coordinates again.
    if (context.showReactions)
        KIMUIKitMessageReactionShowPanel::paint(painter, rect.topLeft() + layout.reactions, message,
                                                rect.width() - 2 * kPadding, context);
}

QString KIMUIKitMergerElem::hitTest(const ChatMessage& message, const QRect& rect,
                                    const QPoint& pos, const KIMUIKitElementContext& context) {
    if (!rect.contains(pos)) return QString();
    if (context.showReactions) {
        const Layout layout = layoutFor(message, rect.width());
        const QString part = KIMUIKitMessageReactionShowPanel::hitTest(
            message, rect.topLeft() + layout.reactions, rect.width() - 2 * kPadding, pos, context);
        // A reaction wins; any other point on the card, also an empty spot in the panel's row,
        // opens the record.
        if (!part.isEmpty()) return part;
    }
    return QStringLiteral("merger");
}

bool KIMUIKitMergerElem::handleTap(const ChatMessage& message, QWidget* host,
                                   const KIMUIKitElementContext& context) {
    if (message.msgID.isEmpty()) return false;
    // Desktop: the popup titled "聊天记录" at 70 % of the window; otherwise a page of its own.
    // Only a record opened from the chat itself draws with the application's builders.
    std::optional<MessageItemBuilder> builder;
    if (context.messageItemBuilder && context.isFrom.isEmpty())
        builder = *context.messageItemBuilder;
    if (KUIKitScreenUtils::getFormFactor(host) != DeviceType::Desktop) {
        // The page factory holds a guarded model pointer and copies, so it does not depend on how
        // long the message or the context lives.
        const QPointer<KUIChatSeparateViewModel> model(context.model);
        const QString msgID = message.msgID;
        // If no page could be pushed, control falls through to open, as on desktop.
        if (MergerMessageScreen::pushPage(host, [model, msgID, builder]() {
                return new MergerMessageScreen(model, msgID, builder);
            }))
            return true;
    }
    MergerMessageScreen* page =
        MergerMessageScreen::open(host, context.model, message.msgID, builder);
    if (page != nullptr) {
        // No page stack to show it on: a window of its own.
        page->setParent(host ? host->window() : nullptr, Qt::Window);
        page->setAttribute(Qt::WA_DeleteOnClose);
        // setParent hides a widget, so it has to be shown explicitly afterwards.
        page->show();
    }
    return true;
}

void KIMUIKitMergerElem::onClick(const ChatMessage& message, const QString& part, QWidget* host,
                                 const KIMUIKitElementContext& context) {
    if (part.startsWith(QLatin1String("reaction"))) {
        KIMUIKitMessageReactionShowPanel::onClick(message, part, host, context);
        return;
    }
    if (part == QLatin1String("merger")) handleTap(message, host, context);
}
