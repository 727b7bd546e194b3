/*
 * Lays out one settings row (icon disc, title, optional subtitle, arrow) and turns clicks and keys
 * into a single action. The constructor fixes the contents and colours; the handlers afterwards
 * only change m_pressed and m_hovered, which paintEvent turns into a tint behind the child labels.
 * Mouse and keyboard input meet in activate(), the one place that emits tapped() and runs the
 * action. An empty action switches off the tint, the hand cursor, the focus stop and both input
 * paths together.
 */
#include "settings_item.h"

#include "app_style.h"
#include "settings_group.h"
#include "theme/kui_default_colors.h"
#include "tinted_icon.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {

constexpr int kSideInset = 16;
constexpr int kVerticalInset = 12;
constexpr int kDividerHeight = 1;

// Works on a copy of the label's palette, so its other colour roles stay as they were.
void setTextColor(QLabel* label, const QColor& color) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

}  // namespace

// Colours are read from the theme once, here; a row does not follow a later theme change and has
// to be built again.
SettingsItem::SettingsItem(const QString& iconName, const QColor& iconColor, const QString& title,
                           std::optional<QString> subtitle, std::function<void()> onTap,
                           const ThemeColorMap& theme, bool showDivider, QWidget* parent)
    : QWidget(parent),
      m_onTap(std::move(onTap)),
      m_showDivider(showDivider),
      // Material grey 800 / 200.
      m_dividerColor(SettingsGroup::isDark(theme) ? QColor::fromRgba(0xFF424242)
                                                  : QColor::fromRgba(0xFFEEEEEE)) {
    const QColor textColor = theme.value(QStringLiteral("textColor"), QColor(Qt::black));
    const QColor weak =
        theme.value(QStringLiteral("weakTextColor"), QColor::fromRgba(KUIColors::kWeakText));

    auto* row = new QHBoxLayout(this);
    // The bottom margin grows by the divider's pixel, 12 to 13, so the line gets room of its own
    // and the contents keep their 12 px.
    row->setContentsMargins(kSideInset, kVerticalInset, kSideInset,
                            kVerticalInset + (showDivider ? kDividerHeight : 0));
    row->setSpacing(0);

    auto* circle = new QLabel(this);
    circle->setObjectName(QStringLiteral("icon"));
    circle->setFixedSize(kCircleSize, kCircleSize);
    {
        const qreal dpr = devicePixelRatioF();
        // The pixmap is sized in device pixels but drawn in logical ones: at a ratio of 2 it holds
        // 60 x 60 pixels, while the painter still works in a 30 x 30 square. The ratio must be set
        // before the painter opens for that scaling to apply.
        QPixmap disc(qRound(kCircleSize * dpr), qRound(kCircleSize * dpr));
        disc.setDevicePixelRatio(dpr);
        disc.fill(Qt::transparent);
        QPainter painter(&disc);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(iconColor);
        painter.drawEllipse(QRectF(0, 0, kCircleSize, kCircleSize));
        const QPixmap glyph = tintedIcon(iconName, kIconSize, Qt::white, dpr);
        // Centres the glyph: (30 - 18) / 2 leaves 6 px on each side.
        const qreal offset = (kCircleSize - kIconSize) / 2.0;
        painter.drawPixmap(QPointF(offset, offset), glyph);
        // The painter has to be finished with the pixmap before the label takes it.
        painter.end();
        circle->setPixmap(disc);
    }
    row->addWidget(circle, 0, Qt::AlignVCenter);
    row->addSpacing(16);

    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_title = new QLabel(title, this);
    m_title->setObjectName(QStringLiteral("title"));
    AppStyle::setFont(m_title, 16, QFont::Medium);
    setTextColor(m_title, textColor);
    column->addWidget(m_title);
    // Only nullopt leaves the subtitle out; an empty string still makes a label, and hasSubtitle()
    // is then true.
    if (subtitle) {
        column->addSpacing(2);
        m_subtitle = new QLabel(*subtitle, this);
        m_subtitle->setObjectName(QStringLiteral("subtitle"));
        AppStyle::setFont(m_subtitle, 12);
        setTextColor(m_subtitle, weak);
        column->addWidget(m_subtitle);
    }
    row->addLayout(column, 1);
    row->setAlignment(column, Qt::AlignVCenter);

    auto* arrow = new QLabel(this);
    arrow->setObjectName(QStringLiteral("arrow"));
    arrow->setFixedSize(kArrowSize, kArrowSize);
    arrow->setPixmap(
        tintedIcon(QStringLiteral("arrow_forward"), kArrowSize, weak, devicePixelRatioF()));
    row->addWidget(arrow, 0, Qt::AlignVCenter);

    if (m_onTap) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
    }
}

QString SettingsItem::title() const {
    return m_title->text();
}

void SettingsItem::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // A press outranks hovering: black at alpha 20 instead of 8.
    if (m_onTap && (m_pressed || m_hovered))
        painter.fillRect(rect(), QColor(0, 0, 0, m_pressed ? 20 : 8));
    if (m_showDivider) {
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(m_dividerColor);
        pen.setWidthF(0.5);
        painter.setPen(pen);
        // The middle of the reserved bottom pixel: in a row 60 px high the line runs at y = 59.5.
        const qreal y = height() - kDividerHeight / 2.0;
        // The indent of 62 is side inset 16, circle 30 and gap 16, so the line starts under the
        // title's left edge.
        painter.drawLine(QPointF(kDividerIndent, y), QPointF(width(), y));
    }
}

void SettingsItem::mousePressEvent(QMouseEvent* event) {
    if (m_onTap && event->button() == Qt::LeftButton) {
        m_pressed = true;
        update();
        event->accept();
        return;
    }
    // The base handler ignores the press, so an inert row lets it travel on to its parent.
    QWidget::mousePressEvent(event);
}

void SettingsItem::mouseReleaseEvent(QMouseEvent* event) {
    // m_pressed is set only by a left press on a row with an action, so a release without such a
    // press falls through to the base class.
    if (m_pressed && event->button() == Qt::LeftButton) {
        m_pressed = false;
        update();
        event->accept();
        // Dragging off the row before letting go cancels the tap, though the release is still
        // consumed.
        if (rect().contains(event->position().toPoint())) activate();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void SettingsItem::keyPressEvent(QKeyEvent* event) {
    if (m_onTap && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
                    event->key() == Qt::Key_Space)) {
        activate();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SettingsItem::enterEvent(QEnterEvent* event) {
    m_hovered = true;
    update();
    QWidget::enterEvent(event);
}

void SettingsItem::leaveEvent(QEvent* event) {
    m_hovered = false;
    update();
    QWidget::leaveEvent(event);
}

void SettingsItem::activate() {
    if (!m_onTap) return;
    // Directly connected listeners of tapped() run before the action does.
    Q_EMIT tapped();
    m_onTap();
}
