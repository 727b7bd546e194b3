#include "kim_uikit_element_painter.h"

#include "data_services/core/core_services_impl.h"
#include "data_services/service_locator.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

QString KIMUIKitElementPainter::hitTest(const ChatMessage&, const QRect& rect, const QPoint& pos,
                                        const KIMUIKitElementContext&) {
    return rect.contains(pos) ? QStringLiteral("content") : QString();
}

void KIMUIKitElementPainter::onClick(const ChatMessage&, const QString&, QWidget*,
                                     const KIMUIKitElementContext&) {}

void KIMUIKitElementPainter::onShown(const ChatMessage&, const KIMUIKitElementContext&) {}

QString KIMUIKitElementPainter::messageKey(const ChatMessage& message) {
    if (!message.msgID.isEmpty()) return message.msgID;
    if (message.id && !message.id->isEmpty()) return *message.id;
    return QString::number(message.timestamp.value_or(0));
}

namespace {
std::function<void(const QString&)>& noticeSink() {
    static std::function<void(const QString&)> sink;
    return sink;
}
}  // namespace

void KIMUIKitElementPainter::setNoticeSinkForTests(std::function<void(const QString&)> sink) {
    noticeSink() = std::move(sink);
}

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

QColor bubbleFor(const KUITheme& theme, bool isSelf, bool highlighted) {
    if (highlighted) return QColor::fromRgba(0xFFF5A623);
    return isSelf ? selfBubble(theme) : othersBubble(theme);
}

QColor weakText(const KUITheme& theme, QColor fallback) {
    return theme.weakTextColor.value_or(fallback);
}

QColor weakDivider(const KUITheme& theme) {
    return theme.weakDividerColor.value_or(QColor::fromRgba(0xFFE5E6E9));
}

QFont font(int pixelSize, int weight) {
    QFont f;
    f.setPixelSize(pixelSize);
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
    layout.beginLayout();
    int count = 0;
    qreal widest = 0;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        line.setPosition(QPointF(0, count * spacing));
        widest = std::max(widest, line.naturalTextWidth());
        ++count;
        if (maxLines > 0 && count >= maxLines) break;
    }
    layout.endLayout();
    return {count, widest};
}
}  // namespace

QSize wrappedTextSize(const QString& text, const QFont& font, int width, qreal lineHeight,
                      int maxLines) {
    if (text.isEmpty()) return QSize(0, 0);
    const qreal spacing = QFontMetricsF(font).height() * lineHeight;
    QTextLayout layout(text, font);
    const auto [count, widest] = layoutText(layout, std::max(1, width), spacing, maxLines);
    return QSize(static_cast<int>(std::ceil(widest)), static_cast<int>(std::ceil(count * spacing)));
}

void drawWrappedText(QPainter* painter, const QRect& rect, const QString& text, const QFont& font,
                     const QColor& color, qreal lineHeight, int maxLines) {
    if (text.isEmpty()) return;
    const qreal spacing = QFontMetricsF(font).height() * lineHeight;
    QTextLayout layout(text, font);
    layoutText(layout, std::max(1, rect.width()), spacing, maxLines);
    painter->save();
    painter->setPen(color);
    const qreal lead = (spacing - QFontMetricsF(font).height()) / 2;
    layout.draw(painter, QPointF(rect.left(), rect.top() + lead));
    painter->restore();
}

void paintLoadingBox(QPainter* painter, const QRectF& rect, const QColor& border, qreal borderWidth,
                     const QColor& dots, qreal radius) {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(border, borderWidth));
    painter->setBrush(Qt::NoBrush);
    const qreal half = borderWidth / 2;
    painter->drawRoundedRect(rect.adjusted(half, half, -half, -half), radius, radius);
    // The wave's resting frame: three dots, 28 px wide in all.
    painter->setPen(Qt::NoPen);
    painter->setBrush(dots);
    const QPointF c = rect.center();
    for (int i = -1; i <= 1; ++i) painter->drawEllipse(c + QPointF(i * 10.0, 0), 3.5, 3.5);
    painter->restore();
}

}  // namespace KIMUIKitElementStyle
