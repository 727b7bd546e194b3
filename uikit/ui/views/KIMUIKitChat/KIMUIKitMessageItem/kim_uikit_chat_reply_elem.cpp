/*
 * Draws a reply as a bubble holding the quoted message, the reply's text, an optional link card
 * and the reactions. layoutFor places these blocks and serves sizing, painting and hit testing
 * alike. The quoted message is searched for asynchronously: loadQuote records an entry per reply,
 * findQuote fills it and asks for a repaint, and until then the quote shows the summary carried by
 * the reply itself. The shaped text is cached by bodyFor, so repeated passes at one width do not
 * shape it again.
 */
#include "kim_uikit_chat_reply_elem.h"

#include "KIMUIKitMessageReaction/kim_uikit_message_reaction_show_panel.h"
#include "business_logic/korvane_cloud_chat_log.h"
#include "business_logic/kui_chat_separate_view_model.h"
#include "business_logic/message_kind_text.h"
#include "kim_uikit_linked_text.h"
#include "ui/utils/message_encryption.h"
#include "ui/utils/replied_message_abstract.h"
#include "ui/views/KIMUIKitChat/kim_uikit_cloud_custom_data.h"
#include "ui/widgets/link_preview/common/link_utils.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace {

QFont quoteFont() {
    return KIMUIKitElementStyle::font(12, 400);
}

QFont replyFont(const KIMUIKitElementContext& context) {
    return KIMUIKitElementStyle::font(context.isDesktop ? 14 : 16);
}

// hitTest returns this name and onClick compares against it. It does not begin with "link:", so
// the prefix test for text links does not catch it.
const QString kLinkPreviewPart = QStringLiteral("linkPreview");
// A link in the reply's text: the part is this prefix followed by the address.
const QString kLinkPart = QStringLiteral("link:");

// A quote of one of these types is drawn by that type's own painter, unless quotedText finds a
// kind text for it first.
bool isMediaType(int type) {
    return type == 3 || type == 5 || type == 6 || type == 8 || type == 10;
}

}  // namespace

KIMUIKitReplyElem::KIMUIKitReplyElem(PainterFor painterFor) : m_painterFor(std::move(painterFor)) {}

KIMUIKitReplyElem::~KIMUIKitReplyElem() = default;

// Serves the reply's own text and a quoted text message, so both are decrypted in the same way.
QString KIMUIKitReplyElem::displayText(const ChatMessage& message) {
    const QString text = message.textElem ? message.textElem->text : QString();
    if (!text.isEmpty() && MessageEncryption::isEncrypted(text))
        return MessageEncryption::decrypt(text);
    return text;
}

KIMUIKitReplyElem::RevokeState KIMUIKitReplyElem::isRevokeMessage(const ChatMessage& message) {
    // A status of 6 in either field is enough, and then no admin is reported; only the marks in
    // the cloud data can say that an admin did it.
    if (message.status == 6 || message.uiStatus == 6) return {true, false};
    const CloudCustomData::RevokeMarks marks =
        CloudCustomData::revokeMarks(message.cloudCustomData);
    return {marks.isRevoke, marks.revokeByAdmin};
}

// Prefers the summary inside the JSON abstract, then the abstract's raw text, and a fixed label
// when that is empty.
QString KIMUIKitReplyElem::summaryOf(const std::optional<MessageRepliedData>& reference) {
    const QString text = reference ? reference->messageAbstract : QString();
    const auto abstract = RepliedMessageAbstract::fromJsonText(text);
    if (abstract && abstract->summary && !abstract->summary->isEmpty()) return *abstract->summary;
    return text.isEmpty() ? QStringLiteral("[未知消息]") : text;
}

QString KIMUIKitReplyElem::quotedText(const std::optional<MessageRepliedData>& reference,
                                      const std::optional<ChatMessage>& quoted, bool* isMedia) {
    // Set before the early returns, so the caller's flag is defined on every path.
    if (isMedia) *isMedia = false;
    if (!reference) return QString();
    // Covers a search that is still running as well as one that found nothing.
    if (!quoted) return summaryOf(reference);
    const RevokeState revoke = isRevokeMessage(*quoted);
    // Tested before the type, so the text of a revoked message is not shown in the quote.
    if (revoke.revoked) return revoke.byAdmin ? kRevokedByAdmin : kRevoked;
    if (quoted->elemType == toInt(ElemType::kText)) return displayText(*quoted);
    if (const QString kind = messageKindText(quoted->elemType, MessageKindPlace::kQuote);
        !kind.isEmpty())
        return kind;
    if (isMediaType(quoted->elemType)) {
        // The empty text together with the flag tells layoutFor and paint to use the type's
        // painter.
        if (isMedia) *isMedia = true;
        return QString();
    }
    return summaryOf(reference);
}

std::optional<ChatMessage> KIMUIKitReplyElem::quotedMessage(const ChatMessage& reply) const {
    const auto it = m_entries->constFind(messageKey(reply));
    // An entry made for other cloud data belongs to an earlier state of the reply and is ignored.
    if (it == m_entries->constEnd() || it->cloudCustomData != reply.cloudCustomData)
        return std::nullopt;
    return it->quoted;
}

void KIMUIKitReplyElem::loadQuote(const ChatMessage& reply, const KIMUIKitElementContext& context) {
    const QString key = messageKey(reply);
    const auto it = m_entries->constFind(key);
    // layoutFor calls this on every pass, so the entry doubles as the mark that a search was
    // started. It is written before the search, and only changed cloud data starts another one.
    if (it != m_entries->constEnd() && it->cloudCustomData == reply.cloudCustomData) return;
    (*m_entries)[key] = Entry{reply.cloudCustomData, std::nullopt};
    const auto reference = MessageRepliedData::fromCloudCustomData(reply.cloudCustomData);
    if (!reference) return;
    findQuote(key, reference->messageID, context.model, reply);
}

// The arguments are taken by value because the coroutine may go on after the caller's references
// have ended.
QCoro::Task<> KIMUIKitReplyElem::findQuote(QString key, QString messageID,
                                           QPointer<KUIChatSeparateViewModel> model,
                                           ChatMessage reply) {
    // A weak pointer does not keep the table alive; locking it after the wait shows whether the
    // table still exists.
    const std::weak_ptr<QHash<QString, Entry>> weak = m_entries;
    std::optional<ChatMessage> found;
    if (model) {
        // GCC 12: named locals before co_await (see README, Contributing)
        auto task = model->findMessage(messageID);
        found = co_await std::move(task);
    }
    const auto entries = weak.lock();
    // Checked first because operator[] below would otherwise create an entry.
    if (!entries || !entries->contains(key)) co_return;
    if (!found) {
        const auto reference = MessageRepliedData::fromCloudCustomData(reply.cloudCustomData);
        const auto abstract = reference
                                  ? RepliedMessageAbstract::fromJsonText(reference->messageAbstract)
                                  : std::nullopt;
        if (reference && !abstract) {
            outputLogger.i(QStringLiteral("reply abstract is not JSON"));
        }
        if (abstract && abstract->isNotEmpty()) {
            // A stand-in that lets the list fetch the pages around the quoted message.
            ChatMessage substitute;
            substitute.elemType = 0;
            substitute.msgID = abstract->msgID.value_or(QString());
            substitute.timestamp = abstract->timestamp;
            substitute.seq = abstract->seq.value_or(QString());
            found = substitute;
        }
    }
    // The entry stays without a quoted message, so the summary remains and the search is not
    // repeated for the same cloud data.
    if (!found) co_return;
    Entry& entry = (*entries)[key];
    // If the reply's cloud data changed during the wait, loadQuote has replaced the entry and
    // begun its own search; this older result must not overwrite it.
    if (entry.cloudCustomData != reply.cloudCustomData) co_return;
    entry.quoted = found;
    repaint(reply);
}

KIMUIKitElementContext KIMUIKitReplyElem::quotedContext(const KIMUIKitElementContext& context,
                                                        const ChatMessage& quoted) const {
    KIMUIKitElementContext inner = context;
    // A quoted message that does not say whose it is counts as an own one.
    inner.isSelf = quoted.isSelf.value_or(true);
    // The quoted picture or card is drawn without its reactions, and the jump highlight stays with
    // the outer bubble.
    inner.showReactions = false;
    inner.isHighlighted = false;
    inner.isFrom = QStringLiteral("reply");
    return inner;
}

// The result refers into m_bodies, so do not hold it across a call that may add an entry for
// another message.
const KIMUIKitReplyElem::Body& KIMUIKitReplyElem::bodyFor(const ChatMessage& message, int width,
                                                          const KIMUIKitElementContext& context) {
    const QString source = displayText(message);
    const bool withLinks =
        !context.model || context.model->chatConfig().urlPreviewType != UrlPreviewType::none;
    Body& body = m_bodies[messageKey(message)];
    const QFont font = replyFont(context);
    // Each value the shaping depends on is compared here. A new input to the shaping has to join
    // this test, or a stale layout would be returned.
    if (body.layout && body.source == source && body.width == width &&
        body.isDesktop == context.isDesktop && body.withLinks == withLinks && body.font == font)
        return body;
    // Starts from an empty body, since the link lists below are appended to.
    body = Body{};
    body.source = source;
    body.width = width;
    body.isDesktop = context.isDesktop;
    body.withLinks = withLinks;
    body.font = font;
    KIMUIKitLinkedText::Runs runs = KIMUIKitLinkedText::runsOf(source, withLinks);
    body.stickers = KIMUIKitLinkedText::withStickers(runs, font);
    for (const KIMUIKitLinkedText::Link& link : runs.links) {
        // The two lists run in parallel: linkAt finds a range by index and takes the address at
        // the same index.
        body.linkRanges.append({link.start, link.length});
        body.linkUrls.append(link.url);
    }
    QString text = body.stickers.text;
    // QTextLayout does not break lines at a newline character. The swap is one character for one,
    // so the link and sticker positions stay valid.
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    const QFontMetricsF metrics(font);
    const qreal spacing = metrics.height() * 1.3;
    body.layout = std::make_shared<QTextLayout>(text, font);
    body.layout->setCacheEnabled(true);  // shaped once, drawn on every paint
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    body.layout->setTextOption(option);
    QList<QTextLayout::FormatRange> formats;
    for (const auto& [start, length] : body.linkRanges) {
        QTextLayout::FormatRange range;
        range.start = start;
        range.length = length;
        range.format.setForeground(LinkUtils::hexToColor());
        formats.append(range);
    }
    // setFormats replaces what was set before, so link colours and sticker placeholders have to go
    // in together.
    body.layout->setFormats(formats + KIMUIKitStickerText::placeholderFormats(body.stickers, font));
    body.layout->beginLayout();
    int count = 0;
    qreal widest = 0;
    // Half of the extra spacing goes above each line. With a font height of 20 the spacing is 26
    // and the lead 3, so lines start at 3 and 29, and three lines take 78.
    const qreal lead = (spacing - metrics.height()) / 2;
    for (;;) {
        QTextLine line = body.layout->createLine();
        if (!line.isValid()) break;
        line.setLineWidth(std::max(1, width));
        line.setPosition(QPointF(0, count * spacing + lead));
        // The widest line, not the offered width, becomes the body's width, which lets a short
        // reply have a narrow bubble.
        widest = std::max(widest, line.naturalTextWidth());
        ++count;
    }
    body.layout->endLayout();
    // An empty text would still get a line from the layout, so its size is set to zero here.
    body.size = source.isEmpty() ? QSize(0, 0)
                                 : QSize(static_cast<int>(std::ceil(widest)),
                                         static_cast<int>(std::ceil(count * spacing)));
    return body;
}

QString KIMUIKitReplyElem::linkAt(const Body& body, const QPointF& pos) {
    if (!body.layout || body.linkRanges.isEmpty()) return {};
    for (int i = 0; i < body.layout->lineCount(); ++i) {
        const QTextLine line = body.layout->lineAt(i);
        const QRectF lineRect(line.position().x(), line.position().y(), line.naturalTextWidth(),
                              line.height());
        // The rectangle ends with the line's text, so the blank space to its right does not count
        // as a link.
        if (!lineRect.contains(pos)) continue;
        // Asks for the character under the point; the default mode gives the nearest gap between
        // characters, which could fall past a link's last letter.
        const int cursor = line.xToCursor(pos.x(), QTextLine::CursorOnCharacter);
        for (int k = 0; k < body.linkRanges.size(); ++k) {
            const auto& [start, length] = body.linkRanges.at(k);
            // The end is exclusive: a link starting at 5 with length 10 covers characters 5 to 14.
            if (cursor >= start && cursor < start + length) return body.linkUrls.at(k);
        }
    }
    return {};
}

KIMUIKitReplyElem::Layout KIMUIKitReplyElem::layoutFor(const ChatMessage& message, int maxWidth,
                                                       const KIMUIKitElementContext& context) {
    // Measuring also starts the quote's search, so it does not have to wait for onShown.
    loadQuote(message, context);
    Layout layout;
    const int inner = std::max(kQuoteMinWidth, maxWidth - 2 * kPadding);
    const auto reference = MessageRepliedData::fromCloudCustomData(message.cloudCustomData);
    const auto quoted = quotedMessage(message);
    bool media = false;
    const QString text = quotedText(reference, quoted, &media);
    const QFontMetrics fm(quoteFont());
    const QString header = reference ? reference->messageSender + QStringLiteral(":") : QString();
    // Leaves room for the padding on both sides and for the 2-pixel bar at the left edge.
    const int quoteInner = inner - 2 * kQuotePadding - 2;
    int y = kQuotePadding;
    int widest = fm.horizontalAdvance(header);
    if (!header.isEmpty()) {
        layout.header = QRect(2 + kQuotePadding, y, quoteInner, fm.height());
        y += fm.height() + 2;
    }
    if (!reference) {
        // Without a reference the strip stays as an empty band 12 high.
        layout.quoted = QRect(2 + kQuotePadding, y, quoteInner, 12);
    } else if (media && quoted && m_painterFor && m_painterFor(quoted->elemType)) {
        const KIMUIKitElementContext qc = quotedContext(context, *quoted);
        // The quoted message is measured by the painter that later draws it, with the same altered
        // context.
        layout.quotedMediaSize = m_painterFor(quoted->elemType)->sizeFor(*quoted, quoteInner, qc);
        layout.quoted = QRect(QPoint(2 + kQuotePadding, y), layout.quotedMediaSize);
    } else {
        const QSize s =
            KIMUIKitElementStyle::wrappedTextSize(text, quoteFont(), quoteInner, 1.0, 2);
        // At least one row is kept, even if the text is empty.
        layout.quoted = QRect(2 + kQuotePadding, y, s.width(), std::max(s.height(), fm.height()));
    }
    widest = std::max(widest, layout.quoted.width());
    // bottom() is the last row inside a rectangle, hence the 1: a top of 20 and a height of 30
    // give 49, and the next free row is 50.
    y = layout.quoted.bottom() + 1 + kQuotePadding;
    const int quoteWidth = std::max(kQuoteMinWidth, widest + 2 * kQuotePadding + 2);
    layout.quote = QRect(kPadding, kPadding, quoteWidth, y);
    // Both were placed relative to the quote strip and now move into the bubble's coordinates. A
    // header that was not set stays empty after the shift.
    layout.header.translate(kPadding, kPadding);
    layout.quoted.translate(kPadding, kPadding);
    int top = layout.quote.bottom() + 1 + 6;
    const QSize bodySize = bodyFor(message, inner, context).size;
    layout.text = QRect(kPadding, top, bodySize.width(), bodySize.height());
    top += bodySize.height();
    int width = std::max(quoteWidth, bodySize.width());
    const KIMUIKitChatConfig* config = context.model ? &context.model->chatConfig() : nullptr;
    if (const auto preview = KIMUIKitLinkPreviewCard::cardFor(message, config)) {
        // The card's description takes what its picture leaves, so it spans the bubble.
        layout.card = KIMUIKitLinkPreviewCard::layout(*preview, inner);
        layout.cardTopLeft = QPoint(kPadding, top);
        top += layout.card->size.height();
        width = std::max(width, layout.card->size.width());
    }
    layout.reactions = QPoint(kPadding, top);
    if (context.showReactions) {
        const QSize panel = KIMUIKitMessageReactionShowPanel::sizeFor(message, inner, context);
        top += panel.height();
        width = std::max(width, panel.width());
    }
    // The bubble shrinks to its widest block but does not pass the inner width.
    layout.size = QSize(std::min(width, inner) + 2 * kPadding, top + kPadding);
    return layout;
}

QSize KIMUIKitReplyElem::sizeFor(const ChatMessage& message, int maxWidth,
                                 const KIMUIKitElementContext& context) {
    return layoutFor(message, maxWidth, context).size;
}

void KIMUIKitReplyElem::paint(QPainter* painter, const QRect& rect, const ChatMessage& message,
                              const KIMUIKitElementContext& context) {
    const Layout layout = layoutFor(message, rect.width(), context);
    const auto reference = MessageRepliedData::fromCloudCustomData(message.cloudCustomData);
    const auto quoted = quotedMessage(message);
    bool media = false;
    const QString text = quotedText(reference, quoted, &media);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(rect), 16, 16);
    painter->fillPath(bubble, KIMUIKitElementStyle::bubbleFor(context.theme, context.isSelf,
                                                              context.isHighlighted));
    painter->translate(rect.topLeft());
    painter->fillRect(layout.quote, QColor(0x44, 0x44, 0x44, 13));
    painter->fillRect(QRect(layout.quote.topLeft(), QSize(2, layout.quote.height())),
                      QColor(0x44, 0x44, 0x44, 26));
    const QColor weak = KIMUIKitElementStyle::weakText(context.theme);
    // The header rectangle is filled only when there is a reference, which is what allows the
    // dereference below.
    if (!layout.header.isEmpty()) {
        painter->setFont(quoteFont());
        painter->setPen(weak);
        painter->drawText(layout.header, Qt::AlignLeft | Qt::AlignVCenter,
                          reference->messageSender + ":");
    }
    // Has to stay the same test as in layoutFor, because the rectangle was measured for one of
    // these two branches.
    if (media && quoted && m_painterFor && m_painterFor(quoted->elemType)) {
        m_painterFor(quoted->elemType)
            ->paint(painter, layout.quoted, *quoted, quotedContext(context, *quoted));
    } else if (!text.isEmpty()) {
        // Uses the strip's whole inner width, which is at least the measured text width, so the
        // text does not wrap earlier than it did when measured.
        const QRect area(
            layout.quoted.topLeft(),
            QSize(layout.quote.width() - 2 * kQuotePadding - 2, layout.quoted.height()));
        KIMUIKitElementStyle::drawWrappedText(painter, area, text, quoteFont(), weak, 1.0, 2);
    }
    // Same width formula as layoutFor, so this finds the body shaped there instead of shaping it
    // again.
    const Body& body =
        bodyFor(message, std::max(kQuoteMinWidth, rect.width() - 2 * kPadding), context);
    painter->setPen(context.theme.chatMessageItemTextColor.value_or(Qt::black));
    body.layout->draw(painter, layout.text.topLeft());
    KIMUIKitStickerText::paintPictures(painter, *body.layout, layout.text.topLeft(), body.stickers);
    painter->restore();
    // Drawn after restore, so the card's place is given in the list's coordinates.
    if (layout.card) {
        const ChatMessage copy = message;
        const auto again = requestRepaint;
        // The card may call back after this paint has returned, so the callback holds copies of
        // the message and of the repaint function.
        layout.card->paint(painter, rect.topLeft() + layout.cardTopLeft, [again, copy]() {
            if (again) again(messageKey(copy));
        });
    }
    if (context.showReactions)
        KIMUIKitMessageReactionShowPanel::paint(painter, rect.topLeft() + layout.reactions, message,
                                                rect.width() - 2 * kPadding, context);
}

QString KIMUIKitReplyElem::hitTest(const ChatMessage& message, const QRect& rect, const QPoint& pos,
                                   const KIMUIKitElementContext& context) {
    if (!rect.contains(pos)) return QString();
    if (context.showReactions) {
        const Layout layout = layoutFor(message, rect.width(), context);
        const QString part = KIMUIKitMessageReactionShowPanel::hitTest(
            message, rect.topLeft() + layout.reactions, rect.width() - 2 * kPadding, pos, context);
        if (!part.isEmpty()) return part;
    }
    const Layout layout = layoutFor(message, rect.width(), context);
    // linkAt expects a point relative to the text's origin, so the bubble's and the text's offsets
    // are taken off.
    const QString link =
        linkAt(bodyFor(message, std::max(kQuoteMinWidth, rect.width() - 2 * kPadding), context),
               QPointF(pos - rect.topLeft() - layout.text.topLeft()));
    if (!link.isEmpty()) return kLinkPart + link;
    if (layout.card && !layout.card->urlAt(pos - rect.topLeft() - layout.cardTopLeft).isEmpty())
        return kLinkPreviewPart;
    // Any other point in the bubble, including the reply's plain text, leads to the quoted
    // message.
    return QStringLiteral("reply");
}

bool KIMUIKitReplyElem::jumpToRawMsg(const ChatMessage& message,
                                     const KIMUIKitElementContext& context) {
    const auto quoted = quotedMessage(message);
    // Refuses when the quote has not been found, was revoked or has no timestamp.
    if (!quoted || quoted->status == 6 || quoted->uiStatus == 6 || !quoted->timestamp) {
        notifyInfo(kCannotLocate);
        return false;
    }
    if (context.jumpToMessage) context.jumpToMessage(*quoted);
    // True means the message can be located; it is returned even if the context has no jump
    // function.
    return true;
}

void KIMUIKitReplyElem::onClick(const ChatMessage& message, const QString& part, QWidget* host,
                                const KIMUIKitElementContext& context) {
    if (part.startsWith(QLatin1String("reaction"))) {
        KIMUIKitMessageReactionShowPanel::onClick(message, part, host, context);
        return;
    }
    if (part.startsWith(kLinkPart)) {
        // Cuts off the prefix that hitTest added, leaving the bare address.
        LinkUtils::launchURL(host, part.mid(kLinkPart.size()));
        return;
    }
    if (part == kLinkPreviewPart) {
        // The part name carries no address for the card, so it is read again from the message's
        // custom data.
        const auto preview = KIMUIKitLinkPreviewCard::storedPreview(message.localCustomData);
        if (preview && preview->url && !preview->url->isEmpty())
            LinkUtils::launchURL(host, *preview->url);
        return;
    }
    if (part == QLatin1String("reply")) jumpToRawMsg(message, context);
}

void KIMUIKitReplyElem::onShown(const ChatMessage& message, const KIMUIKitElementContext& context) {
    // Does nothing if a layout pass has already made the entry for this cloud data.
    loadQuote(message, context);
}
