/*
 * Draws the navigation column as custom-painted entries, each stacking two ready-made icons, a
 * title and an optional badge. A tap travels from the entry's mouse handlers through its tapped
 * signal to the bar's callback; the bar does not change the selection itself, so the owner must
 * answer with setCurrentIndex. That call reaches every entry, which swaps its icon and text colour
 * at once and fades its background. Text scale changes resize an entry, and the resize places its
 * children again.
 */
#include "left_bar.h"

#include "src/provider/default_theme_data.h"
#include "src/widgets/app_style.h"
#include "src/widgets/tinted_icon.h"
#include "ui/utils/kui_text_scale.h"
#include "ui/views/KIMUIKitConversation/kim_ui_kit_conversation_total_unread.h"
#include "ui/views/KIMUIKitNewContact/kim_uikit_unread_count.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

constexpr int kFriendBadgeSideLeftBar = 16;
const QColor kIdleLeftBar = QColor(255, 255, 255, 178);  // white at 70 %
const QColor kHoverTintLeftBar = QColor(0, 0, 0, 13);    // black at 5 %

// The bar's icons repaint under their see-through badges with every count: a plain picture
// label skips the frame it does not have, which cost more than drawing the picture.
class LeftBarIconLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* event) override {
        // The short path draws nothing but the pixmap, so a label that is disabled, framed,
        // scaled, given a margin or styled by a sheet goes back to QLabel, which handles those
        // cases.
        if (!isEnabled() || frameShape() != QFrame::NoFrame || hasScaledContents() ||
            margin() != 0 || pixmap().isNull() || testAttribute(Qt::WA_StyleSheet)) {
            QLabel::paintEvent(event);
            return;
        }
        QPainter painter(this);
        style()->drawItemPixmap(&painter, contentsRect(),
                                QStyle::visualAlignment(layoutDirection(), alignment()), pixmap());
    }
};

// An icon of the bar: the drawing tinted once, at the entry's icon size.
NavigationBarData::ViewBuilder leftBarIcon(const QString& name, bool selected) {
    // The name and state are captured by value because the builder runs later, when an entry is
    // constructed. The colour is picked at that moment too.
    return [name, selected](QWidget* parent) -> QWidget* {
        auto* label = new LeftBarIconLabel(parent);
        const QColor colour = selected ? AppStyle::primary() : kIdleLeftBar;
        label->setPixmap(tintedSvg(QStringLiteral(":/assets/home/%1.svg").arg(name),
                                   LeftBarEntry::kIconSize, colour, label->devicePixelRatioF()));
        label->setFixedSize(LeftBarEntry::kIconSize, LeftBarEntry::kIconSize);
        // Without this the icon would take the mouse press itself instead of leaving it to the
        // entry beneath.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        return label;
    };
}

NavigationBarData leftBarEntry(const QString& title, const QString& icon, int index) {
    NavigationBarData data;
    data.icon = leftBarIcon(icon, false);
    data.selectedIcon = leftBarIcon(icon, true);
    data.title = title;
    data.index = index;
    return data;
}

}  // namespace

// A missing icon builder gets an empty widget, so both icon pointers can be used without a null
// check; only the badge may be null. The entry becomes the badge's parent and so its owner.
LeftBarEntry::LeftBarEntry(const NavigationBarData& data, QWidget* badge, QWidget* parent)
    : QWidget(parent),
      m_index(data.index.value_or(0)),
      m_title(data.title),
      m_icon(data.icon ? data.icon(this) : new QWidget(this)),
      m_selectedIcon(data.selectedIcon ? data.selectedIcon(this) : new QWidget(this)),
      m_titleLabel(new QLabel(data.title, this)),
      m_badge(badge),
      m_colourAnimation(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("leftBarEntry%1").arg(m_index));
    // The size is fixed before place() runs at the end, since the positions are worked out from
    // width() and height().
    applySide();
    // Larger text grows the box with its title, so the title keeps its margins.
    connect(&KUITextScale::instance(), &KUITextScale::changed, this, &LeftBarEntry::applySide);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    m_titleLabel->setObjectName(QStringLiteral("leftBarEntryTitle"));
    AppStyle::setFont(m_titleLabel, kTitlePixelSize);
    m_titleLabel->setAlignment(Qt::AlignCenter);
    m_titleLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (m_badge) {
        m_badge->setParent(this);
        m_badge->raise();
    }
    m_colourAnimation->setDuration(kColourMs);
    connect(m_colourAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_background = v.value<QColor>();
        update();
    });
    connect(&DefaultThemeData::instance(), &DefaultThemeData::changed, this,
            &LeftBarEntry::applyColours);
    applyColours();
    place();
}

void LeftBarEntry::setSelected(bool selected) {
    // Setting the same state again must not restart the fade. It also means an entry created
    // unselected stays transparent without any animation.
    if (m_selected == selected) return;
    m_selected = selected;
    m_colourAnimation->stop();
    // Starting from the colour painted now, not from the old end colour, keeps the background from
    // jumping when the selection flips back in mid-fade.
    m_colourAnimation->setStartValue(m_background);
    m_colourAnimation->setEndValue(selected ? QColor(Qt::white) : QColor(Qt::transparent));
    m_colourAnimation->start();
    applyColours();
}

void LeftBarEntry::applyColours() {
    m_icon->setVisible(!m_selected);
    m_selectedIcon->setVisible(m_selected);
    const QColor text = m_selected ? AppStyle::primary() : kIdleLeftBar;
    m_titleLabel->setStyleSheet(QStringLiteral("color: %1;").arg(AppStyle::css(text)));
    if (m_badge) m_badge->raise();
}

int LeftBarEntry::side() {
    return KUITextScale::grown(kSide);
}

void LeftBarEntry::applySide() {
    setFixedSize(side(), side());
}

void LeftBarEntry::place() {
    const int titleHeight = m_titleLabel->sizeHint().height();
    // Icon, gap and title are centred as one block. In a 60-pixel box with a title 14 high, top is
    // (60 - 42) / 2 = 9, the icon's left is 18 and the title starts at 37.
    const int top = (height() - (kIconSize + kIconGap + titleHeight)) / 2;
    const int iconLeft = (width() - kIconSize) / 2;
    m_icon->setGeometry(iconLeft, top, kIconSize, kIconSize);
    m_selectedIcon->setGeometry(iconLeft, top, kIconSize, kIconSize);
    m_titleLabel->setGeometry(0, top + kIconSize + kIconGap, width(), titleHeight);
    if (m_badge) {
        // A badge grown with larger text grows to the right, off the icon.
        const int baseWidth = qRound(m_badge->width() / KUITextScale::growth());
        // The left edge is worked out from the width before growth. With the icon at 18, a badge
        // 16 wide starts at 18 + 24 + 6 - 16 = 32; grown by 1.5 to 24 it still starts at 32 and
        // ends at 56 instead of 48.
        m_badge->move(iconLeft + kIconSize + kBadgeRight - baseWidth, top - kBadgeUp);
    }
}

void LeftBarEntry::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

bool LeftBarEntry::coversWholly(const QRect& area) const {
    // The rounded box is convex: it holds the area when it holds its four corners. A pixel's
    // width of margin keeps clear of the pixels its edge crosses.
    if (!rect().adjusted(1, 1, -1, -1).contains(area)) return false;
    // The radius is one pixel short for the same margin as above: 15 instead of 16.
    const qreal inner = kRadius - 1.0;
    const auto inside = [this, inner](qreal x, qreal y) {
        // This finds the nearest point of the box's inner core, the part at least kRadius from
        // every edge. A point that differs from it on one axis at most lies outside the corner
        // squares and passes. Otherwise its distance to the corner's centre decides: (4, 4) gives
        // 144 + 144 = 288, over 225, and fails, while (6, 6) gives 200 and passes.
        const qreal cx = x < kRadius ? kRadius : x > width() - kRadius ? width() - kRadius : x;
        const qreal cy = y < kRadius ? kRadius : y > height() - kRadius ? height() - kRadius : y;
        if (cx == x || cy == y) return true;
        return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= inner * inner;
    };
    const qreal left = area.left();
    const qreal top = area.top();
    // QRect's right() and bottom() name the last pixel inside, so 1 is added to reach the outer
    // edge.
    const qreal right = area.right() + 1;
    const qreal bottom = area.bottom() + 1;
    return inside(left, top) && inside(right, top) && inside(left, bottom) && inside(right, bottom);
}

void LeftBarEntry::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // A badge counting on over the icon repaints a small square well inside the box: every pixel
    // there is wholly covered, and plain fills give them the colours the rounded shape would.
    if (coversWholly(event->region().boundingRect())) {
        // Only the rectangles of the region are filled, as their bounding box may also hold pixels
        // that need no repaint.
        for (const QRect& area : event->region()) {
            painter.fillRect(area, m_background);
            if (m_hovered) painter.fillRect(area, kHoverTintLeftBar);
        }
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    painter.fillPath(box, m_background);
    // The hover tint is translucent and goes over the background, so it must be painted second.
    if (m_hovered) painter.fillPath(box, kHoverTintLeftBar);
}

void LeftBarEntry::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    m_hovered = true;
    update();
}

void LeftBarEntry::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    m_hovered = false;
    update();
}

void LeftBarEntry::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) m_pressed = true;
    event->accept();
}

void LeftBarEntry::mouseReleaseEvent(QMouseEvent* event) {
    // A tap needs a left press on this entry and a left release still inside it; dragging off
    // before letting go cancels it.
    const bool tap = m_pressed && event->button() == Qt::LeftButton &&
                     rect().contains(event->position().toPoint());
    // Cleared before the signal goes out, so whatever the tap sets off finds the entry no longer
    // pressed.
    m_pressed = false;
    event->accept();
    if (tap) Q_EMIT tapped(m_index);
}

LeftBar::LeftBar(int currentIndex, std::function<void(int)> onTap, QWidget* parent)
    : QWidget(parent), m_currentIndex(currentIndex), m_onTap(std::move(onTap)) {
    setObjectName(QStringLiteral("leftBar"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, kTopGap, 0, 0);
    layout->setSpacing(0);
    for (const NavigationBarData& data : entries()) {
        QWidget* badge = nullptr;
        // The badges are made without a parent; the entry adopts them in its constructor. The
        // index is optional, and an empty one equals neither 0 nor 1, so it would get no badge.
        if (data.index == 0) {
            badge = new KIMUIKitConversationTotalUnread();
        } else if (data.index == 1) {
            badge = new KIMUIKitUnreadCount(kFriendBadgeSideLeftBar, kFriendBadgeSideLeftBar);
        }
        auto* entry = new LeftBarEntry(data, badge, this);
        // Done before the entry is connected or shown; the initially selected one fades in from
        // transparent.
        entry->setSelected(entry->index() == m_currentIndex);
        connect(entry, &LeftBarEntry::tapped, this, [this](int index) {
            if (m_onTap) m_onTap(index);
        });
        layout->addSpacing(kEntryMargin);
        layout->addWidget(entry, 0, Qt::AlignHCenter);
        layout->addSpacing(kEntryMargin);
        m_entries.append(entry);
    }
    layout->addStretch(1);
}

QList<NavigationBarData> LeftBar::entries() {
    return {leftBarEntry(QStringLiteral("消息"), QStringLiteral("chat_bubbles"), 0),
            leftBarEntry(QStringLiteral("通讯录"), QStringLiteral("contacts"), 1),
            leftBarEntry(QStringLiteral("我的"), QStringLiteral("person"), 2)};
}

void LeftBar::setCurrentIndex(int index) {
    m_currentIndex = index;
    // An index that no entry has leaves all of them unselected.
    for (LeftBarEntry* entry : m_entries) entry->setSelected(entry->index() == index);
}

// Looks the entry up by its tab index, not its position, and returns null when none matches.
LeftBarEntry* LeftBar::entry(int index) const {
    for (LeftBarEntry* entry : m_entries) {
        if (entry->index() == index) return entry;
    }
    return nullptr;
}
