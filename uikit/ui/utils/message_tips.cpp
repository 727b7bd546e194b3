/*
 * Draws a tips line as a rounded bubble in the middle of its row. The constructor takes the fill
 * from the theme once and nests two layouts: the outer one places the bubble, the inner one pads
 * the text element.
 */
#include "ui/utils/message_tips.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace {

// The bubble itself: rounded, filled, as small as its text allows.
class TipsBubble : public QWidget {
public:
    TipsBubble(QColor fill, QWidget* parent) : QWidget(parent), m_fill(fill) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), MessageTips::kRadius, MessageTips::kRadius);
        p.fillPath(path, m_fill);
    }

private:
    QColor m_fill;
};

}  // namespace

MessageTips::MessageTips(QWidget* textElement, const KUITheme& theme, QWidget* parent)
    : QWidget(parent), m_text(textElement), m_fill(fillFor(theme)) {
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(kMarginX, kMarginY, kMarginX, kMarginY);
    m_bubble = new TipsBubble(m_fill, this);
    auto* inner = new QHBoxLayout(m_bubble);
    inner->setContentsMargins(kPaddingX, kPaddingY, kPaddingX, kPaddingY);
    // addWidget reparents the element to the bubble, which then owns it; a null element leaves
    // only the padding.
    if (m_text) inner->addWidget(m_text);
    // Equal stretches on both sides share the spare width, which keeps the bubble centred.
    outer->addStretch(1);
    outer->addWidget(m_bubble);
    outer->addStretch(1);
}

QColor MessageTips::fillFor(const KUITheme& theme) {
    if (theme.conversationItemActiveBgColor) return *theme.conversationItemActiveBgColor;
    if (theme.weakBackgroundColor) return *theme.weakBackgroundColor;
    return QColor(0xED, 0xED, 0xED);
}
