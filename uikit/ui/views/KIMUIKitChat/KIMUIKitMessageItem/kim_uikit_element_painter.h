#pragma once

#include "records/chat_message.h"
#include "theme/kui_theme.h"

#include <QColor>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>

class KUIChatSeparateViewModel;
struct MessageItemBuilder;
class QPainter;
class QWidget;

// What a renderer needs to know about the row it draws in.
struct KIMUIKitElementContext {
    KUITheme theme = KUITheme::defaultTheme();
    bool isDesktop = true;
    bool isSelf = true;  // the side the message is drawn on
    bool showReactions = true;
    bool isHighlighted = false;  // the jump blink's coloured phase
    QSize windowSize = QSize(1280, 800);
    int availableHeight = 800;  // height of the list, for the video box's limit
    QPointer<KUIChatSeparateViewModel> model;
    // Where the element comes from: "" (the chat list), "reply" or "merger".
    QString isFrom;
    // The list's jump to a message (the reply's quote); none inside a merged record.
    std::function<void(const ChatMessage&)> jumpToMessage;
    // The application's builders of the chat the element is drawn in (a merged record opened
    // from it draws its messages with them); none inside a quote or a merged record.
    const MessageItemBuilder* messageItemBuilder = nullptr;
};

// A renderer of one element type, drawn into the rows of the painted message list: it sizes the
// content for a width, paints it, names the part under a point and reacts to clicks there. It
// keeps no widget per message; what it must remember per message (decoded pictures, computed
// texts, downloads started) it keeps keyed by message, and asks for a repaint when it changes.
class KIMUIKitElementPainter {
public:
    virtual ~KIMUIKitElementPainter() = default;

    virtual QSize sizeFor(const ChatMessage& message, int maxWidth,
                          const KIMUIKitElementContext& context) = 0;
    virtual void paint(QPainter* painter, const QRect& rect, const ChatMessage& message,
                       const KIMUIKitElementContext& context) = 0;
    // The part under `pos` (in the coordinates of `rect`'s parent): "" for none.
    virtual QString hitTest(const ChatMessage& message, const QRect& rect, const QPoint& pos,
                            const KIMUIKitElementContext& context);
    // A press on a part; `host` is the widget the row is painted in.
    virtual void onClick(const ChatMessage& message, const QString& part, QWidget* host,
                         const KIMUIKitElementContext& context);
    // The row was shown for the first time in this element's life (downloads start here).
    virtual void onShown(const ChatMessage& message, const KIMUIKitElementContext& context);

    // Set by the host: repaint the row of that message (its msgID, else its creation id).
    std::function<void(const QString& messageKey)> requestRepaint;

    // The key rows are remembered by: msgID, else the creation id, else the timestamp.
    static QString messageKey(const ChatMessage& message);

    // Hands an information notice to the application (the renderers' hints).
    static void notifyInfo(const QString& text);
    // Test seam: where notices go instead (an empty function restores the kit's core).
    static void setNoticeSinkForTests(std::function<void(const QString&)> sink);

protected:
    void repaint(const ChatMessage& message) const {
        if (requestRepaint) requestRepaint(messageKey(message));
    }
};

// Colours and small drawings every renderer shares.
namespace KIMUIKitElementStyle {
inline constexpr QRgb kHighlightRgba = 0xFFF5A623;
// Own bubbles: chatMessageItemFromSelfBgColor, else shade 50 of lightPrimaryColor.
QColor selfBubble(const KUITheme& theme);
// Others' bubbles: chatMessageItemFromOthersBgColor, else none (transparent).
QColor othersBubble(const KUITheme& theme);
QColor bubbleFor(const KUITheme& theme, bool isSelf, bool highlighted);
// Shade 50 of lightPrimaryColor (the media wrapper's and custom element's own bubble).
QColor lightPrimary50(const KUITheme& theme);
QColor weakText(const KUITheme& theme, QColor fallback = QColor(0x88, 0x88, 0x88));
QColor weakDivider(const KUITheme& theme);
QFont font(int pixelSize, int weight = 400);
// Wrapped text: its size at a width (line height `lineHeight` times the font's), and drawing it.
QSize wrappedTextSize(const QString& text, const QFont& font, int width, qreal lineHeight = 1.3,
                      int maxLines = 0);
void drawWrappedText(QPainter* painter, const QRect& rect, const QString& text, const QFont& font,
                     const QColor& color, qreal lineHeight = 1.3, int maxLines = 0);
// One of the kit's SVG pictures at `size` logical pixels, kept in the pixmap cache so a scrolled
// list does not render it again; empty when the resource is missing.
QPixmap svgPicture(const QString& resource, const QSize& size, qreal devicePixelRatio = 1.0);
// The same, painted in one colour (the picture's alpha kept).
QPixmap tintedPicture(const QString& resource, const QSize& size, const QColor& color,
                      qreal devicePixelRatio = 1.0);
// The loading placeholder: a border box with the dots wave of kLoadingWaveSize, at rest, in its
// centre.
inline constexpr int kLoadingWaveSize = 28;
void paintLoadingBox(QPainter* painter, const QRectF& rect, const QColor& border, qreal borderWidth,
                     const QColor& dots, qreal radius);
}  // namespace KIMUIKitElementStyle
