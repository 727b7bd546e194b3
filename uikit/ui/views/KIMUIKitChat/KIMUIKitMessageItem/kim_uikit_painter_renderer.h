#pragma once

#include "kim_uikit_element_painter.h"
#include "kim_uikit_message_element.h"

#include <QHash>

#include <memory>

// Puts one of the kit's element painters behind the history view's renderer interface: the
// view's context becomes the painter's, a click on the content goes to the painted part under
// the pointer, and the first layout of a message starts its downloads.
class KIMUIKitPainterRenderer : public KIMUIKitMessageElementRenderer {
public:
    explicit KIMUIKitPainterRenderer(std::shared_ptr<KIMUIKitElementPainter> painter,
                                     bool isBubbleRow = true);

    static KIMUIKitElementContext elementContext(const KIMUIKitMessageElementContext& context);

    KIMUIKitElementLayout layout(const KIMUIKitMessageElementContext& context,
                                 int maxWidth) const override;
    void paint(QPainter* painter, const QRect& rect, const KIMUIKitElementLayout& layout,
               const KIMUIKitMessageElementContext& context) const override;
    bool pointerEvent(const KIMUIKitElementPointerEvent& event, const KIMUIKitElementLayout& layout,
                      const KIMUIKitMessageElementContext& context) override;
    std::optional<Qt::CursorShape> cursorAt(
        const QPointF& pos, const KIMUIKitElementLayout& layout,
        const KIMUIKitMessageElementContext& context) const override;
    bool isBubbleRow(const KIMUIKitMessageElementContext&) const override { return m_isBubbleRow; }

    KIMUIKitElementPainter* painter() const { return m_painter.get(); }

private:
    std::shared_ptr<KIMUIKitElementPainter> m_painter;
    bool m_isBubbleRow;
    // The view's relayout request of each shown message, for pictures and texts that arrive
    // later.
    std::shared_ptr<QHash<QString, std::function<void()>>> m_relayout =
        std::make_shared<QHash<QString, std::function<void()>>>();
};
