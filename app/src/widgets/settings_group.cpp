/*
 * Stacks the given rows without gaps on a rounded card, which is a plain child widget drawn and
 * clipped through this group's event filter. The card colour is chosen once, from the theme passed
 * at construction.
 */
#include "settings_group.h"

#include "theme/kui_default_colors.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QVBoxLayout>

SettingsGroup::SettingsGroup(const QList<QWidget*>& children, const ThemeColorMap& theme,
                             QWidget* parent)
    : QWidget(parent),
      m_card(new QWidget(this)),
      m_cardColor(isDark(theme) ? QColor::fromRgba(0xFF1C1C1E) : QColor(Qt::white)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(kHorizontalMargin, kVerticalMargin, kHorizontalMargin,
                              kVerticalMargin);
    outer->addWidget(m_card);

    m_card->setObjectName(QStringLiteral("settingsCard"));
    auto* column = new QVBoxLayout(m_card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The layout makes each row a child of the card, which then owns it.
    for (QWidget* child : children) column->addWidget(child);
    m_card->installEventFilter(this);
}

bool SettingsGroup::isDark(const ThemeColorMap& theme) {
    const auto it = theme.constFind(QStringLiteral("appbarTextColor"));
    // White app bar text marks a dark theme; a theme without the entry counts as light.
    return it != theme.cend() && it->rgba() == KUIColors::kWhite;
}

bool SettingsGroup::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_card) {
        if (event->type() == QEvent::Paint) {
            QPainter painter(m_card);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(m_cardColor);
            painter.drawRoundedRect(QRectF(m_card->rect()), kRadius, kRadius);
            // Ends the card's own paint handling; the rows get their own paint events and draw on
            // top.
            return true;
        }
        if (event->type() == QEvent::Resize) {
            // Rows paint square; the mask keeps them inside the rounded edge.
            QPainterPath path;
            path.addRoundedRect(QRectF(m_card->rect()), kRadius, kRadius);
            // The mask does not scale with the widget, so each resize builds a new one.
            m_card->setMask(QRegion(path.toFillPolygon().toPolygon()));
        }
    }
    return QWidget::eventFilter(watched, event);
}
