/*
 * Draws the row that asks for more results, as a widget or straight into a list through the static
 * height and paint. Both take the form factor as an argument and share the helpers for font,
 * padding and icon size, so a row measured by height fits what paint draws. The widget stores its
 * text, theme and form factor and passes them to these two.
 */
#include "ui/views/KIMUIKitSearch/pureUI/kim_uikit_search_show_all.h"

#include "theme/kui_default_colors.h"
#include "ui/utils/kui_kit_screen_utils.h"
#include "ui/utils/kui_text_scale.h"
#include "ui/widgets/tinted_svg.h"

#include <QFontMetrics>
#include <QPainter>

namespace {

const QString kSearchIconSearchShowAll = QStringLiteral(":/images/search/search.svg");
const QString kExpandIcon = QStringLiteral(":/images/search/expand_more.svg");
constexpr int kVerticalPaddingSearchShowAll = 12;
constexpr int kGapSearchShowAll = 8;

QFont textFont(const QFont& base, bool desktop) {
    QFont font = base;
    font.setPixelSize(KUITextScale::pixels(desktop ? 14 : 16));
    return font;
}

int sidePadding(bool desktop) {
    return desktop ? 12 : 16;
}

int iconSide(bool desktop) {
    return desktop ? 16 : 20;
}

}  // namespace

KIMUIKitSearchShowALl::KIMUIKitSearchShowALl(std::function<void()> onClick, const QString& text,
                                             QWidget* parent)
    : KIMUIKitSearchTapRow(std::move(onClick), parent),
      m_text(text),
      m_theme(currentTheme()),
      m_desktop(KUIKitScreenUtils::getFormFactor(parent) == DeviceType::Desktop) {
    setObjectName(QStringLiteral("kimUIKitSearchShowAll"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

int KIMUIKitSearchShowALl::height(const QFont& base, bool desktop) {
    const int text = QFontMetrics(textFont(base, desktop)).height();
    // The taller of text and icon decides, plus padding above and below and 1 px for the divider.
    // On the phone a 19 px text line loses to the 20 px icon: 24 + 20 + 1 = 45.
    return 2 * kVerticalPaddingSearchShowAll + qMax(text, iconSide(desktop)) + 1;
}

void KIMUIKitSearchShowALl::paint(QPainter& painter, const QRect& rect, const QString& text,
                                  const KUITheme& theme, bool desktop, bool pressed) {
    painter.save();
    painter.fillRect(rect, theme.white.value_or(QColor(Qt::white)));
    const QColor shade = kSearchPressOnlyShades.over(pressed, false);
    if (shade.alpha() > 0) painter.fillRect(rect, shade);
    const QColor weak = theme.weakTextColor.value_or(QColor::fromRgba(KUIColors::kWeakText));
    const int side = iconSide(desktop);
    // The icons are rendered at the device's pixel ratio to stay sharp on dense screens; a painter
    // without a device counts as 1.
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // Leaves out the last pixel row, which belongs to the divider. A phone row of 320 by 45 gives
    // a body from x = 16, 288 wide and 44 high, with the icons at y = 12.
    const QRect body = rect.adjusted(sidePadding(desktop), 0, -sidePadding(desktop), -1);
    const int iconTop = body.top() + (body.height() - side) / 2;
    painter.drawPixmap(QRect(body.left(), iconTop, side, side),
                       kuiTintedSvg(kSearchIconSearchShowAll, QSize(side, side), weak, dpr));
    // right() is the last pixel inside the body, so + 1 makes the icon end exactly there: 303 - 20
    // + 1 = 284.
    painter.drawPixmap(QRect(body.right() - side + 1, iconTop, side, side),
                       kuiTintedSvg(kExpandIcon, QSize(side, side), weak, dpr));
    painter.setFont(textFont(painter.font(), desktop));
    painter.setPen(theme.darkTextColor.value_or(QColor::fromRgba(KUIColors::kTitleInk)));
    // Keeps the icon width and the gap free on both sides. In the example the text gets 288 - 2 *
    // 28 = 232 px.
    const QRect textRect =
        body.adjusted(side + kGapSearchShowAll, 0, -(side + kGapSearchShowAll), 0);
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(text, Qt::ElideRight, textRect.width()));
    painter.fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1),
                     theme.weakDividerColor.value_or(QColor::fromRgba(KUIColors::kWeakDivider)));
    painter.restore();
}

QSize KIMUIKitSearchShowALl::sizeHint() const {
    return {320, height(font(), m_desktop)};
}

void KIMUIKitSearchShowALl::kuiBuild(const KUIKitBuildValue& value) {
    m_theme = value.theme;
    setFixedHeight(height(font(), m_desktop));
    update();
}

void KIMUIKitSearchShowALl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, rect(), m_text, m_theme, m_desktop, isPressed());
}
