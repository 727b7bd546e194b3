#pragma once

#include "kim_uikit_element_painter.h"

// The translation under a message's bubble: the translated text (from the local custom data) and
// the grey line "翻译完成", in a box of radius 16 in the bubble's colour; nothing (no size) for a
// message without a translation.
class KIMUIKitTextTranslationElem : public KIMUIKitElementPainter {
public:
    static inline const QString kDone = QStringLiteral("翻译完成");
    static constexpr int kPadding = 10;
    static constexpr int kGap = 4;

    // The stored translation; "" when there is none or the data cannot be read.
    static QString translatedText(const ChatMessage& message);

    QSize sizeFor(const ChatMessage& message, int maxWidth,
                  const KIMUIKitElementContext& context) override;
    void paint(QPainter* painter, const QRect& rect, const ChatMessage& message,
               const KIMUIKitElementContext& context) override;
    QString hitTest(const ChatMessage&, const QRect&, const QPoint&,
                    const KIMUIKitElementContext&) override {
        return QString();
    }
};
