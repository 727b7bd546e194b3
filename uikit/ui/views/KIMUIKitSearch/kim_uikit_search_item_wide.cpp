#include "ui/views/KIMUIKitSearch/kim_uikit_search_item_wide.h"

#include "ui/widgets/list_avatar_painter.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace {

constexpr int kTitlePxSearchItemWide = 14;
constexpr int kRightPxSearchItemWide = 10;
constexpr int kLineTwoPxSearchItemWide = 12;
constexpr double kLineHeightSearchItemWide = 1.5;
constexpr QRgb kTitleColorSearchItemWide = 0xFF111111;
constexpr QRgb kWeakTextSearchItemWide = 0xFF999999;
constexpr QRgb kDividerSearchItemWide = 0xFFE5E6E9;

QFont sizedSearchItemWide(const QFont& base, int px) {
    QFont font = base;
    font.setPixelSize(px);
    font.setWeight(QFont::Normal);
    return font;
}

}  // namespace

KIMUIKitSearchWideItem::KIMUIKitSearchWideItem(const KIMUIKitSearchItemData& data,
                                               std::function<void()> onClick, QWidget* parent)
    : KIMUIKitStatelessWidget(parent),
      m_data(data),
      m_onClick(std::move(onClick)),
      m_theme(currentTheme()),
      m_avatars(new ListAvatarPainter(this)) {
    setObjectName(QStringLiteral("kimUIKitSearchWideItem"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(m_avatars, &ListAvatarPainter::pictureArrived, this, qOverload<>(&QWidget::update));
}

KIMUIKitSearchItemLayout KIMUIKitSearchWideItem::layout(const KIMUIKitSearchItemData& data,
                                                        int width, const QFont& base) {
    KIMUIKitSearchItemLayout l;
    l.width = width;
    l.titleFont = sizedSearchItemWide(base, kTitlePxSearchItemWide);
    l.rightFont = sizedSearchItemWide(base, kRightPxSearchItemWide);
    l.lineTwoFont = sizedSearchItemWide(base, kLineTwoPxSearchItemWide);
    const QFontMetrics titleMetrics(l.titleFont);
    const QFontMetrics rightMetrics(l.rightFont);
    const QFontMetrics lineTwoMetrics(l.lineTwoFont);
    const int titleHeight = titleMetrics.height();
    const int lineTwoHeight =
        data.lineTwo ? int(std::lround(kLineTwoPxSearchItemWide * kLineHeightSearchItemWide)) : 0;
    const int textHeight = titleHeight + lineTwoHeight;
    const int content = qMax(kAvatarSize, textHeight);
    l.height = kVerticalPadding * 2 + content + 1;

    l.avatar = QRect(kHorizontalPadding, kVerticalPadding + (content - kAvatarSize) / 2,
                     kAvatarSize, kAvatarSize);
    const int textLeft = l.avatar.right() + 1 + kGap;
    const int textRight = width - kHorizontalPadding;
    const int textTop = kVerticalPadding + (content - textHeight) / 2;
    int titleRight = textRight;
    if (data.lineOneRight && !data.lineOneRight->isEmpty()) {
        const int rightWidth = rightMetrics.horizontalAdvance(*data.lineOneRight);
        l.right = QRect(textRight - rightWidth, textTop, rightWidth, titleHeight);
        l.rightText = *data.lineOneRight;
        titleRight = l.right.left() - 8;
    }
    l.title = QRect(textLeft, textTop, qMax(0, titleRight - textLeft), titleHeight);
    l.titleText = titleMetrics.elidedText(data.lineOne, Qt::ElideRight, l.title.width());
    if (data.lineTwo) {
        l.lineTwo =
            QRect(textLeft, textTop + titleHeight, qMax(0, textRight - textLeft), lineTwoHeight);
        l.lineTwoText = lineTwoMetrics.elidedText(*data.lineTwo, Qt::ElideRight, l.lineTwo.width());
    }
    l.divider = QRect(0, l.height - 1, width, 1);
    return l;
}

void KIMUIKitSearchWideItem::paint(QPainter& painter, const QRect& rect,
                                   const KIMUIKitSearchItemData& data,
                                   const KIMUIKitSearchItemLayout& layout, const KUITheme& theme,
                                   ListAvatarPainter& avatars, bool pressed, bool hovered) {
    painter.save();
    painter.translate(rect.topLeft());
    const QRect row(0, 0, rect.width(), layout.height);
    painter.fillRect(row, theme.white.value_or(QColor(Qt::white)));
    // The press highlight over the white surface; a lighter one under the pointer.
    if (pressed) {
        painter.fillRect(row, QColor(0, 0, 0, 0x1A));
    } else if (hovered) {
        painter.fillRect(row, QColor(0, 0, 0, 0x0A));
    }
    painter.setRenderHint(QPainter::Antialiasing);
    avatars.paint(painter, QRectF(layout.avatar), data.faceUrl, 1, std::nullopt, theme);
    const QColor weak = theme.weakTextColor.value_or(QColor::fromRgba(kWeakTextSearchItemWide));
    painter.setFont(layout.titleFont);
    painter.setPen(theme.darkTextColor.value_or(QColor::fromRgba(kTitleColorSearchItemWide)));
    painter.drawText(layout.title, Qt::AlignLeft | Qt::AlignVCenter, layout.titleText);
    if (!layout.rightText.isEmpty()) {
        painter.setFont(layout.rightFont);
        painter.setPen(weak);
        painter.drawText(layout.right, Qt::AlignRight | Qt::AlignVCenter, layout.rightText);
    }
    if (data.lineTwo) {
        painter.setFont(layout.lineTwoFont);
        painter.setPen(weak);
        painter.drawText(layout.lineTwo, Qt::AlignLeft | Qt::AlignVCenter, layout.lineTwoText);
    }
    painter.fillRect(layout.divider,
                     theme.weakDividerColor.value_or(QColor::fromRgba(kDividerSearchItemWide)));
    painter.restore();
}

QSize KIMUIKitSearchWideItem::sizeHint() const {
    return {320, layout(m_data, 320, font()).height};
}

int KIMUIKitSearchWideItem::heightForWidth(int width) const {
    return layout(m_data, width, font()).height;
}

void KIMUIKitSearchWideItem::kuiBuild(const KUIKitBuildValue& value) {
    m_theme = value.theme;
    setFixedHeight(layout(m_data, qMax(1, width()), font()).height);
    update();
}

void KIMUIKitSearchWideItem::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, rect(), m_data, layout(m_data, width(), font()), m_theme, *m_avatars, m_pressed,
          false);
}

void KIMUIKitSearchWideItem::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        update();
    }
}

void KIMUIKitSearchWideItem::mouseReleaseEvent(QMouseEvent* event) {
    const bool wasPressed = m_pressed;
    m_pressed = false;
    update();
    if (wasPressed && event->button() == Qt::LeftButton &&
        rect().contains(event->position().toPoint()) && m_onClick) {
        m_onClick();
    }
}
