#pragma once

#include "kim_uikit_element_painter.h"
#include "kim_uikit_linked_text.h"

#include <QCache>
#include <QTextLayout>

#include <memory>

// The translation under a message's bubble: the translated text (from the local custom data) and
// the grey line "翻译完成", in a box of radius 16 in the bubble's colour; nothing (no size) for a
// message without a translation. Addresses in the translation are links as in the text bubble
// (unless the chat shows no links); a click on one opens it.
class KIMUIKitTextTranslationElem : public KIMUIKitElementPainter {
public:
    static inline const QString kDone = QStringLiteral("翻译完成");
    static constexpr int kPadding = 10;
    static constexpr int kGap = 4;
    static constexpr double kLineHeight = 1.3;

    // The stored translation; "" when there is none or the data cannot be read.
    static QString translatedText(const ChatMessage& message);
    // Whether the chat of `context` shows links (every link type but "none"; links without a
    // chat).
    static bool showsLinks(const KIMUIKitElementContext& context);

    QSize sizeFor(const ChatMessage& message, int maxWidth,
                  const KIMUIKitElementContext& context) override;
    void paint(QPainter* painter, const QRect& rect, const ChatMessage& message,
               const KIMUIKitElementContext& context) override;
    // "link:" followed by the address under the point; "" elsewhere.
    QString hitTest(const ChatMessage& message, const QRect& rect, const QPoint& pos,
                    const KIMUIKitElementContext& context) override;
    void onClick(const ChatMessage& message, const QString& part, QWidget* host,
                 const KIMUIKitElementContext& context) override;

private:
    struct Laid {
        std::unique_ptr<QTextLayout> layout;
        QList<KIMUIKitLinkedText::Link> links;
        KIMUIKitStickerText::Shown stickers;
        QSize size;      // of the text
        qreal lead = 0;  // the lines' offset inside their line height
    };
    // The translation laid out at `width` (kept: rows are painted on every frame of a scroll).
    const Laid* laidOut(const QString& text, int width, const KIMUIKitElementContext& context);

    QCache<QString, Laid> m_laid{500};
};
