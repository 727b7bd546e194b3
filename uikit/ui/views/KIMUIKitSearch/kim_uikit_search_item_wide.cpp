/*
 * Applies the desktop measurements to the shared search row layout and painting. The static layout
 * and paint work without an instance, so a caller can draw rows directly; the widget uses the same
 * pair, which keeps its measured height and its drawing in agreement. A layout must be computed
 * for the width it is painted at.
 */
#include "ui/views/KIMUIKitSearch/kim_uikit_search_item_wide.h"

#include "theme/kui_default_colors.h"
#include "ui/widgets/list_avatar_painter.h"

#include <QFontMetrics>
#include <QPainter>

#include <cmath>

namespace {

constexpr int kTitlePxSearchItemWide = 14;
constexpr int kRightPxSearchItemWide = 10;
constexpr int kLineTwoPxSearchItemWide = 12;
constexpr double kLineHeightSearchItemWide = 1.5;

}  // namespace

KIMUIKitSearchWideItem::KIMUIKitSearchWideItem(const KIMUIKitSearchItemData& data,
                                               std::function<void()> onClick, QWidget* parent)
    : KIMUIKitSearchTapRow(std::move(onClick), parent),
      m_data(data),
      m_theme(currentTheme()),
      m_avatars(new ListAvatarPainter(this)) {
    setObjectName(QStringLiteral("kimUIKitSearchWideItem"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A picture that arrives after the row was painted shows only after a repaint. The qOverload
    // picks the update without arguments.
    connect(m_avatars, &ListAvatarPainter::pictureArrived, this, qOverload<>(&QWidget::update));
}

KIMUIKitSearchItemLayout KIMUIKitSearchWideItem::layout(const KIMUIKitSearchItemData& data,
                                                        int width, const QFont& base) {
    // These values are matched by position, so swapping two of the integers would still compile
    // but change the row's look.
    return layoutSearchItem(
        data, width, base,
        {kAvatarSize, kHorizontalPadding, kVerticalPadding, kGap, kTitlePxSearchItemWide,
         kRightPxSearchItemWide, kLineTwoPxSearchItemWide, kLineHeightSearchItemWide});
}

void KIMUIKitSearchWideItem::paint(QPainter& painter, const QRect& rect,
                                   const KIMUIKitSearchItemData& data,
                                   const KIMUIKitSearchItemLayout& layout, const KUITheme& theme,
                                   ListAvatarPainter& avatars, bool pressed, bool hovered) {
    paintSearchItemRow(painter, rect, data, layout, theme, avatars,
                       kSearchWideRowShades.over(pressed, hovered));
}

QSize KIMUIKitSearchWideItem::sizeHint() const {
    // 320 is only a nominal width; the height is the one the content needs at that width.
    return {320, layout(m_data, 320, font()).height};
}

int KIMUIKitSearchWideItem::heightForWidth(int width) const {
    return layout(m_data, width, font()).height;
}

void KIMUIKitSearchWideItem::kuiBuild(const KUIKitBuildValue& value) {
    m_theme = value.theme;
    // The qMax keeps the layout width at 1 or more while the widget is still zero wide.
    setFixedHeight(layout(m_data, qMax(1, width()), font()).height);
    update();
}

void KIMUIKitSearchWideItem::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The widget reports no hover; only direct callers of paint can pass it.
    paint(painter, rect(), m_data, layout(m_data, width(), font()), m_theme, *m_avatars,
          isPressed(), false);
}
