#pragma once

#include "kim_uikit_element_painter.h"

// A custom message the application does not draw itself: "自定义消息" in a bubble at most 240 px
// wide, corner radius 16, in the own or the other side's light colour.
class KIMUIKitCustomElem : public KIMUIKitElementPainter {
public:
    static inline const QString kText = QStringLiteral("自定义消息");
    static constexpr int kMaxWidth = 240;
    static constexpr int kPadding = 10;

    QSize sizeFor(const ChatMessage& message, int maxWidth,
                  const KIMUIKitElementContext& context) override;
    void paint(QPainter* painter, const QRect& rect, const ChatMessage& message,
               const KIMUIKitElementContext& context) override;
    static QColor bubbleColor(const KUITheme& theme, bool isSelf);
};
