/*
 * Draws the jump bubble and reports taps on it; which kind to show is decided by the caller.
 * setValue is the one way in: it derives text, arrow direction and colours from the kind, counts
 * and theme, and returns early when nothing differs from what was applied last. The box is painted
 * here, while the arrow and the label are child widgets in a row layout.
 */
#include "ui/views/KIMUIKitChat/KIMUIKItMessageList/KIMUIKitTongue/kim_uikit_tongue_item.h"

#include "ui/utils/kui_text_scale.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

namespace {

// The arrow of the bubble, 12 px.
class TongueArrow : public QWidget {
public:
    explicit TongueArrow(QWidget* parent) : QWidget(parent) { setFixedSize(12, 12); }
    bool up = false;
    QColor colour;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(colour, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        if (up) {
            // The tip sits at 1.5 because half of the 1.5 px pen, 0.75, reaches beyond it and must
            // stay inside the 12 px box. The down arrow is the same shape with each y taken from
            // 12.
            p.drawLine(QPointF(6, 11), QPointF(6, 1.5));
            p.drawPolyline(QList<QPointF>{{2, 5.5}, {6, 1.5}, {10, 5.5}});
        } else {
            p.drawLine(QPointF(6, 1), QPointF(6, 10.5));
            p.drawPolyline(QList<QPointF>{{2, 6.5}, {6, 10.5}, {10, 6.5}});
        }
    }
};

}  // namespace

KIMUIKitTongueItem::KIMUIKitTongueItem(QWidget* parent)
    : QWidget(parent), m_text(new QLabel(this)), m_icon(new TongueArrow(this)) {
    setObjectName(QStringLiteral("tongueItem"));
    m_text->setObjectName(QStringLiteral("tongueText"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(6);
    layout->addWidget(m_icon);
    layout->addWidget(m_text);
    setCursor(Qt::PointingHandCursor);
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(10);
    shadow->setOffset(0, 0);
    setGraphicsEffect(shadow);
    // Hidden explicitly, so showing the parent does not bring up an empty bubble before setValue
    // has given it a kind.
    hide();
}

// bubbleCount matters only for showUnread and atCountText only for atMe; none gives an empty
// string.
QString KIMUIKitTongueItem::textType(MessageListTongueType type, int bubbleCount,
                                     const QString& atCountText) {
    switch (type) {
        case MessageListTongueType::toLatest:
            return QStringLiteral("回到最新位置");
        case MessageListTongueType::showUnread:
            return QString::number(bubbleCount) + QStringLiteral("条新消息");
        case MessageListTongueType::atMe:
            return QStringLiteral("有") + atCountText + QStringLiteral("条@我消息");
        case MessageListTongueType::atAll:
            return QStringLiteral("@所有人");
        case MessageListTongueType::none:
            break;
    }
    return {};
}

QString KIMUIKitTongueItem::text() const {
    return m_text->text();
}

void KIMUIKitTongueItem::setValue(MessageListTongueType type, int bubbleCount,
                                  const QString& atCountText, const KUITheme& theme) {
    const QColor primary = theme.primaryColor.value_or(QColor(0x14, 0x7A, 0xFF));
    const QColor shadowColour = theme.weakDividerColor.value_or(QColor(0xE6, 0xE9, 0xEB));
    const QString text = textType(type, bubbleCount, atCountText);
    // Asked again on every arrival and unread change: a style sheet and a font set again cost a
    // restyle and a relayout each, for a bubble that mostly stays as it is (or hidden).
    if (m_applied && type == m_type && primary == m_primary && shadowColour == m_shadow &&
        text == m_text->text())
        return;
    // Set on the first full pass, so that pass is never skipped, whatever the fields start with.
    m_applied = true;
    m_type = type;
    m_primary = primary;
    m_shadow = shadowColour;
    if (auto* shadow = qobject_cast<QGraphicsDropShadowEffect*>(graphicsEffect()))
        shadow->setColor(m_shadow);
    // The cast holds because the constructor makes m_icon a TongueArrow; another widget there
    // would break it.
    auto* arrow = static_cast<TongueArrow*>(m_icon);
    arrow->colour = m_primary;
    arrow->up = type == MessageListTongueType::atMe || type == MessageListTongueType::atAll;
    QFont font = m_text->font();
    font.setWeight(QFont::Normal);
    KUITextScale::setFont(m_text, font, 12);
    // name() yields #rrggbb without alpha: the fallback colour becomes "color:#147aff;".
    m_text->setStyleSheet(QStringLiteral("color:%1;").arg(m_primary.name()));
    m_text->setText(text);
    setVisible(type != MessageListTongueType::none);
    adjustSize();
    update();
}

void KIMUIKitTongueItem::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(QPen(QColor(0xE5, 0xE5, 0xE5), 1));
    p.setBrush(Qt::white);
    // A 1 px pen draws one pixel beyond the rectangle's width and height, so both shrink by 1: in
    // a 100 px wide item the side borders fall on columns 0 and 99.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void KIMUIKitTongueItem::mouseReleaseEvent(QMouseEvent* event) {
    // A tap counts on release and only inside the box, so dragging off before letting go cancels
    // it.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
        onClick)
        onClick();
}
