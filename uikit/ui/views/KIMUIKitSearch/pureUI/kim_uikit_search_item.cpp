/*
 * Measures and paints one search result row, either for a list that draws many rows or for a
 * single row widget. layoutSearchItem turns the data, a width and a set of sizes into rectangles,
 * fonts and elided texts, and paintSearchItemRow draws exactly that result. The widget form runs
 * the same two steps from its own size and paint events. On the desktop it hands everything to a
 * wide child item and paints nothing itself.
 */
#include "ui/views/KIMUIKitSearch/pureUI/kim_uikit_search_item.h"

#include "theme/kui_default_colors.h"
#include "ui/utils/kui_kit_screen_utils.h"
#include "ui/utils/kui_text_scale.h"
#include "ui/views/KIMUIKitSearch/kim_uikit_search_item_wide.h"
#include "ui/widgets/list_avatar_painter.h"

#include <QFontMetrics>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kTitlePx = 18;
constexpr int kRightPx = 12;
constexpr int kLineTwoPx = 14;
constexpr double kLineHeight = 1.5;

// Forces normal weight, so a bold base font does not carry over into the row, and applies the text
// scale to the pixel size.
QFont sized(const QFont& base, int px) {
    QFont font = base;
    font.setPixelSize(KUITextScale::pixels(px));
    font.setWeight(QFont::Normal);
    return font;
}

}  // namespace

KIMUIKitSearchItem::KIMUIKitSearchItem(const KIMUIKitSearchItemData& data,
                                       std::function<void()> onClick, QWidget* parent)
    : KIMUIKitSearchTapRow(std::move(onClick), parent),
      m_data(data),
      m_theme(currentTheme()),
      m_avatars(new ListAvatarPainter(this)) {
    // The parameter onClick was moved into the base class and also hides the accessor of the same
    // name, so the wide item below must get the callback through this->onClick().
    setObjectName(QStringLiteral("kimUIKitSearchItem"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(m_avatars, &ListAvatarPainter::pictureArrived, this, qOverload<>(&QWidget::update));
    if (KUIKitScreenUtils::getFormFactor(parent) == DeviceType::Desktop) {
        m_wide = new KIMUIKitSearchWideItem(m_data, this->onClick(), this);
        auto* box = new QVBoxLayout(this);
        box->setContentsMargins(0, 0, 0, 0);
        box->addWidget(m_wide);
    }
}

// With the phone sizes, a 24 px title line and a 21 px second line, the text is 45 px high and
// exceeds the 40 px avatar, so the row is 12 + 45 + 12 + 1 = 70 px and the avatar starts at y =
// 14. Without a second line the avatar decides: the row is 65 px high and the title starts at y =
// 20. The final 1 px is the divider.
KIMUIKitSearchItemLayout layoutSearchItem(const KIMUIKitSearchItemData& data, int width,
                                          const QFont& base, const KIMUIKitSearchItemSizes& sizes) {
    KIMUIKitSearchItemLayout l;
    l.width = width;
    l.titleFont = sized(base, sizes.titlePx);
    l.rightFont = sized(base, sizes.rightPx);
    l.lineTwoFont = sized(base, sizes.lineTwoPx);
    const QFontMetrics titleMetrics(l.titleFont);
    const QFontMetrics rightMetrics(l.rightFont);
    const QFontMetrics lineTwoMetrics(l.lineTwoFont);
    const int titleHeight = titleMetrics.height();
    // The line height applies to the text as drawn, at the text scale.
    const int lineTwoHeight =
        data.lineTwo ? std::max(int(std::lround(l.lineTwoFont.pixelSize() * sizes.lineHeight)),
                                lineTwoMetrics.height())
                     : 0;
    const int textHeight = titleHeight + lineTwoHeight;
    const int content = qMax(sizes.avatarSize, textHeight);
    l.height = sizes.verticalPadding * 2 + content + 1;

    l.avatar =
        QRect(sizes.horizontalPadding, sizes.verticalPadding + (content - sizes.avatarSize) / 2,
              sizes.avatarSize, sizes.avatarSize);
    // QRect::right() is the last pixel inside the rectangle, hence the + 1. On the phone the
    // avatar covers x = 16 to 55, so the text starts at 68.
    const int textLeft = l.avatar.right() + 1 + sizes.gap;
    const int textRight = width - sizes.horizontalPadding;
    const int textTop = sizes.verticalPadding + (content - textHeight) / 2;
    int titleRight = textRight;
    // The right text takes its full width and is never elided; the title gives way to it and stays
    // 8 px clear. At width 320 with a 50 px right text, that text starts at 254 and the title gets
    // 68 to 246, which is 178 px.
    if (data.lineOneRight && !data.lineOneRight->isEmpty()) {
        const int rightWidth = rightMetrics.horizontalAdvance(*data.lineOneRight);
        l.right = QRect(textRight - rightWidth, textTop, rightWidth, titleHeight);
        l.rightText = *data.lineOneRight;
        titleRight = l.right.left() - 8;
    }
    // On a very narrow row the difference can turn negative; the width then stays at 0 and the
    // title is elided to that.
    l.title = QRect(textLeft, textTop, qMax(0, titleRight - textLeft), titleHeight);
    l.titleText = titleMetrics.elidedText(data.lineOne, Qt::ElideRight, l.title.width());
    // Presence counts here, not content: an empty second line still takes its height, whereas an
    // empty right text above is treated as missing.
    if (data.lineTwo) {
        l.lineTwo =
            QRect(textLeft, textTop + titleHeight, qMax(0, textRight - textLeft), lineTwoHeight);
        l.lineTwoText = lineTwoMetrics.elidedText(*data.lineTwo, Qt::ElideRight, l.lineTwo.width());
    }
    l.divider = QRect(0, l.height - 1, width, 1);
    return l;
}

KIMUIKitSearchItemLayout KIMUIKitSearchItem::layout(const KIMUIKitSearchItemData& data, int width,
                                                    const QFont& base) {
    // The values fill KIMUIKitSearchItemSizes by position. Nearly all are ints, so a swapped pair
    // would compile and only show as a wrong layout.
    return layoutSearchItem(data, width, base,
                            {kAvatarSize, kHorizontalPadding, kVerticalPadding, kGap, kTitlePx,
                             kRightPx, kLineTwoPx, kLineHeight});
}

// The layout must come from the same data and from a width equal to that of rect, because texts
// and rectangles are taken from it unchecked. The row height comes from the layout as well, not
// from rect.
void paintSearchItemRow(QPainter& painter, const QRect& rect, const KIMUIKitSearchItemData& data,
                        const KIMUIKitSearchItemLayout& layout, const KUITheme& theme,
                        ListAvatarPainter& avatars, const QColor& overlay) {
    painter.save();
    // Layout rectangles count from the row's own corner, so the painter is moved there; restore()
    // at the end undoes this for the next row.
    painter.translate(rect.topLeft());
    const QRect row(0, 0, rect.width(), layout.height);
    painter.fillRect(row, theme.white.value_or(QColor(Qt::white)));
    if (overlay.alpha() > 0) painter.fillRect(row, overlay);
    painter.setRenderHint(QPainter::Antialiasing);
    avatars.paint(painter, QRectF(layout.avatar), data.faceUrl, data.avatarType, std::nullopt,
                  theme);
    const QColor weak = theme.weakTextColor.value_or(QColor::fromRgba(KUIColors::kWeakText));
    painter.setFont(layout.titleFont);
    painter.setPen(theme.darkTextColor.value_or(QColor::fromRgba(KUIColors::kTitleInk)));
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
    // Drawn last, so the press shade does not darken the divider.
    painter.fillRect(layout.divider,
                     theme.weakDividerColor.value_or(QColor::fromRgba(KUIColors::kWeakDivider)));
    painter.restore();
}

void KIMUIKitSearchItem::paint(QPainter& painter, const QRect& rect,
                               const KIMUIKitSearchItemData& data,
                               const KIMUIKitSearchItemLayout& layout, const KUITheme& theme,
                               ListAvatarPainter& avatars, bool pressed) {
    paintSearchItemRow(painter, rect, data, layout, theme, avatars,
                       kSearchPressOnlyShades.over(pressed, false));
}

QSize KIMUIKitSearchItem::sizeHint() const {
    if (m_wide) return m_wide->sizeHint();
    // The height does not depend on the width, since texts are elided to one line and never
    // wrapped. The 320 is thus only a preferred width, and kuiBuild may measure with a width of 1
    // before the row has been sized.
    return {320, layout(m_data, 320, font()).height};
}

int KIMUIKitSearchItem::heightForWidth(int width) const {
    if (m_wide) return m_wide->heightForWidth(width);
    return layout(m_data, width, font()).height;
}

void KIMUIKitSearchItem::kuiBuild(const KUIKitBuildValue& value) {
    m_theme = value.theme;
    // The height is fixed again at each build because it follows the font and the text scale. With
    // a wide item, the box layout and that item's own hints decide instead.
    if (!m_wide) setFixedHeight(layout(m_data, qMax(1, width()), font()).height);
    update();
}

void KIMUIKitSearchItem::paintEvent(QPaintEvent*) {
    if (m_wide) return;
    QPainter painter(this);
    // The widget form lays the row out anew at each paint and keeps no cached layout that could go
    // stale.
    paint(painter, rect(), m_data, layout(m_data, width(), font()), m_theme, *m_avatars,
          isPressed());
}
