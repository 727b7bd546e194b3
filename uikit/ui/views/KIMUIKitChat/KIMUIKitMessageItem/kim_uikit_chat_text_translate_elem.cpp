#include "kim_uikit_chat_text_translate_elem.h"

#include "ui/views/KIMUIKitChat/kim_uikit_cloud_custom_data.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace {

QFont translationFont(const KIMUIKitElementContext& context) {
    return KIMUIKitElementStyle::font(context.isDesktop ? 14 : 16);
}

const QColor kDoneColor = QColor::fromRgba(0x72282C34);

}  // namespace

QString KIMUIKitTextTranslationElem::translatedText(const ChatMessage& message) {
    const auto model = LocalCustomDataModel::fromText(message.localCustomData);
    if (!model || !model->translatedText) return QString();
    return *model->translatedText;
}

QSize KIMUIKitTextTranslationElem::sizeFor(const ChatMessage& message, int maxWidth,
                                           const KIMUIKitElementContext& context) {
    const QString text = translatedText(message);
    if (text.isEmpty()) return QSize(0, 0);
    const QSize textSize = KIMUIKitElementStyle::wrappedTextSize(text, translationFont(context),
                                                                 maxWidth - 2 * kPadding);
    const QFontMetrics done(KIMUIKitElementStyle::font(10));
    const int doneWidth = 12 + 4 + done.horizontalAdvance(kDone);
    return QSize(std::max(textSize.width(), doneWidth) + 2 * kPadding,
                 textSize.height() + kGap + std::max(12, done.height()) + 2 * kPadding);
}

void KIMUIKitTextTranslationElem::paint(QPainter* painter, const QRect& rect,
                                        const ChatMessage& message,
                                        const KIMUIKitElementContext& context) {
    const QString text = translatedText(message);
    if (text.isEmpty()) return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(QRectF(rect), 16, 16);
    // The bubble's colours; the translation never blinks.
    painter->fillPath(box, KIMUIKitElementStyle::bubbleFor(context.theme, context.isSelf, false));
    const QRect inner = rect.adjusted(kPadding, kPadding, -kPadding, -kPadding);
    const QFont font = translationFont(context);
    const QSize textSize = KIMUIKitElementStyle::wrappedTextSize(text, font, inner.width());
    KIMUIKitElementStyle::drawWrappedText(
        painter, QRect(inner.topLeft(), QSize(inner.width(), textSize.height())), text, font,
        context.theme.chatMessageItemTextColor.value_or(Qt::black));
    const QFontMetrics done(KIMUIKitElementStyle::font(10));
    const int lineTop = inner.top() + textSize.height() + kGap;
    const int lineHeight = std::max(12, done.height());
    // The check-circle mark.
    const QRectF mark(inner.left(), lineTop + (lineHeight - 12) / 2.0, 12, 12);
    painter->setPen(Qt::NoPen);
    painter->setBrush(kDoneColor);
    painter->drawEllipse(mark);
    painter->setPen(QPen(Qt::white, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter->drawPolyline(QPolygonF{mark.topLeft() + QPointF(3.2, 6.2),
                                    mark.topLeft() + QPointF(5.2, 8.2),
                                    mark.topLeft() + QPointF(8.8, 4.2)});
    painter->setFont(KIMUIKitElementStyle::font(10));
    painter->setPen(kDoneColor);
    painter->drawText(QRect(inner.left() + 16, lineTop, inner.width() - 16, lineHeight),
                      Qt::AlignLeft | Qt::AlignVCenter, kDone);
    painter->restore();
}
