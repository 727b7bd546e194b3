#pragma once

#include "ui/views/KIMUIKitChat/KIMUIKitMessageItem/kim_uikit_message_element.h"

// The reaction pills as the footer inside text bubbles (the kinds that lay out their own
// footers); empty when the message has no reactions.
class KIMUIKitMessageReactionFooter : public KIMUIKitMessageElementRenderer {
public:
    KIMUIKitElementLayout layout(const KIMUIKitMessageElementContext& context,
                                 int maxWidth) const override;
    void paint(QPainter* painter, const QRect& rect, const KIMUIKitElementLayout& layout,
               const KIMUIKitMessageElementContext& context) const override;
    bool pointerEvent(const KIMUIKitElementPointerEvent& event, const KIMUIKitElementLayout& layout,
                      const KIMUIKitMessageElementContext& context) override;
    std::optional<Qt::CursorShape> cursorAt(
        const QPointF& pos, const KIMUIKitElementLayout& layout,
        const KIMUIKitMessageElementContext& context) const override;
};
