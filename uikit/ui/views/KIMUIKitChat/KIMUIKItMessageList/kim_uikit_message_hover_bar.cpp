#include "ui/views/KIMUIKitChat/KIMUIKItMessageList/kim_uikit_message_hover_bar.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace {

QIcon drawIcon(MessageHoverControlItem::Icon icon) {
    const QColor colour(0x8F, 0x95, 0x9E);
    QPixmap pixmap(26, 26);  // 13 px at twice the density
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    if (icon == MessageHoverControlItem::Icon::reaction) {
        p.setPen(QPen(colour, 1.2));
        p.drawEllipse(QRectF(0.8, 0.8, 11.4, 11.4));
        p.setBrush(colour);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(4.4, 5.0), 0.9, 0.9);
        p.drawEllipse(QPointF(8.6, 5.0), 0.9, 0.9);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(colour, 1.2, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(QRectF(3.6, 4.6, 5.8, 4.6), 200 * 16, 140 * 16);
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        for (double x : {2.2, 6.5, 10.8}) p.drawEllipse(QPointF(x, 6.5), 1.3, 1.3);
    }
    return QIcon(pixmap);
}

}  // namespace

KIMUIKitMessageHoverBar::KIMUIKitMessageHoverBar(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("messageHoverBar"));
    setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    hide();
}

void KIMUIKitMessageHoverBar::setItems(const QList<MessageHoverControlItem>& items,
                                       const KUITheme& theme) {
    auto* box = static_cast<QHBoxLayout*>(layout());
    for (QToolButton* button : m_buttons) button->deleteLater();
    for (QWidget* divider : m_dividers) divider->deleteLater();
    m_buttons.clear();
    m_dividers.clear();
    while (box->count() > 0) delete box->takeAt(0);
    const QString last = items.isEmpty() ? QString() : items.last().name;
    const QColor dividerColour = theme.weakDividerColor.value_or(QColor(0xE6, 0xE9, 0xEB));
    for (const MessageHoverControlItem& item : items) {
        auto* button = new QToolButton(this);
        button->setObjectName(item.name == kReactionName ? QStringLiteral("hoverBarReaction")
                                                         : QStringLiteral("hoverBarMore"));
        button->setFixedSize(kItemSize, kItemSize);
        button->setIcon(drawIcon(item.icon));
        button->setIconSize(QSize(13, 13));
        button->setToolTip(item.name);
        button->setAutoRaise(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(QStringLiteral("QToolButton{border:none;background:transparent;}"));
        const auto onClick = item.onClick;
        connect(button, &QToolButton::pressed, this, [button, onClick]() {
            if (onClick) onClick(button->mapToGlobal(QPoint(0, button->height())));
        });
        box->addWidget(button);
        m_buttons.append(button);
        if (item.name != last) {
            auto* divider = new QWidget(this);
            divider->setFixedSize(1, kItemSize);
            divider->setAutoFillBackground(true);
            QPalette palette = divider->palette();
            palette.setColor(QPalette::Window, dividerColour);
            divider->setPalette(palette);
            box->addWidget(divider);
            m_dividers.append(divider);
        }
    }
    const QColor background = theme.white.value_or(QColor(Qt::white));
    setStyleSheet(QStringLiteral("#messageHoverBar{border:1px solid #d9dde0;border-radius:4px;"
                                 "background:%1;}")
                      .arg(background.name()));
    adjustSize();
}
