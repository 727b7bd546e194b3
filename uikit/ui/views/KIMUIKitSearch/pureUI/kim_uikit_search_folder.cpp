/*
 * Draws a titled folder of search results in two forms: static functions that measure and paint a
 * header row for the result lists, and a widget that stacks child views under a label and divider.
 * Both forms share the same paddings, header font and theme colours, so a change to one of these
 * constants moves them together. In the widget form the constructor builds the layout and kuiBuild
 * applies the theme.
 */
#include "ui/views/KIMUIKitSearch/pureUI/kim_uikit_search_folder.h"

#include "theme/kui_default_colors.h"
#include "ui/utils/kui_kit_screen_utils.h"
#include "ui/utils/kui_text_scale.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

constexpr int kPhonePadding = 16;
constexpr int kDesktopPadding = 12;
constexpr int kVerticalPadding = 10;

// Applies the text scale to the 14 px header size, so measuring and painting have to use this same
// font to agree.
QFont headerFont(const QFont& base) {
    QFont font = base;
    font.setPixelSize(KUITextScale::pixels(KIMUIKitSearchFolder::kHeaderTextPx));
    return font;
}

}  // namespace

KIMUIKitSearchFolder::KIMUIKitSearchFolder(const QString& folderName,
                                           const QList<QWidget*>& children, QWidget* parent)
    : KIMUIKitStatelessWidget(parent),
      m_folderName(folderName),
      m_block(new QWidget(this)),
      m_header(new QLabel(folderName, m_block)),
      m_divider(new QWidget(m_block)) {
    setObjectName(QStringLiteral("kimUIKitSearchFolder"));
    m_header->setObjectName(QStringLiteral("searchFolderName"));
    auto* outer = new QVBoxLayout(this);
    // The bottom margin belongs to the outer layout, so the space lies below the white block and
    // is not filled by it.
    outer->setContentsMargins(0, 0, 0, kBottomSpace);
    outer->setSpacing(0);
    outer->addWidget(m_block);
    auto* block = new QVBoxLayout(m_block);
    block->setContentsMargins(0, 0, 0, 0);
    block->setSpacing(0);
    const bool desktop = KUIKitScreenUtils::getFormFactor(parent) == DeviceType::Desktop;
    const int side = desktop ? kDesktopPadding : kPhonePadding;
    m_header->setContentsMargins(side, kVerticalPadding, side, kVerticalPadding);
    block->addWidget(m_header);
    m_divider->setFixedHeight(1);
    block->addWidget(m_divider);
    // Adding a child to this layout makes the block its parent, so the children are deleted
    // together with the folder.
    for (QWidget* child : children) block->addWidget(child);
}

// Adds the text height, the padding above and below, and 1 px for the divider: a 17 px tall font
// gives 17 + 20 + 1 = 38. The form factor is ignored because it changes only the side padding.
int KIMUIKitSearchFolder::headerHeight(const QFont& base, bool) {
    return QFontMetrics(headerFont(base)).height() + 2 * kVerticalPadding + 1;
}

void KIMUIKitSearchFolder::paintHeader(QPainter& painter, const QRect& rect,
                                       const QString& folderName, const KUITheme& theme,
                                       bool desktop) {
    painter.save();
    painter.fillRect(rect, theme.white.value_or(QColor(Qt::white)));
    painter.setFont(headerFont(painter.font()));
    painter.setPen(theme.weakTextColor.value_or(QColor::fromRgba(KUIColors::kWeakText)));
    const int side = desktop ? kDesktopPadding : kPhonePadding;
    // The last pixel row is kept out of the text area, since the divider is drawn there.
    painter.drawText(rect.adjusted(side, 0, -side, -1), Qt::AlignLeft | Qt::AlignVCenter,
                     folderName);
    // QRect's bottom() is the last row inside the rectangle: a header at y 0 with height 38 has
    // its divider at y 37, within its own row.
    painter.fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1),
                     theme.weakDividerColor.value_or(QColor::fromRgba(KUIColors::kWeakDivider)));
    painter.restore();
}

void KIMUIKitSearchFolder::kuiBuild(const KUIKitBuildValue& value) {
    const KUITheme& theme = value.theme;
    // A plain child widget does not fill its background by itself; without this the white set in
    // the palette would not show.
    m_block->setAutoFillBackground(true);
    QPalette palette = m_block->palette();
    palette.setColor(QPalette::Window, theme.white.value_or(QColor(Qt::white)));
    m_block->setPalette(palette);
    KUITextScale::setFont(m_header, headerFont(font()), KIMUIKitSearchFolder::kHeaderTextPx);
    QPalette headerPalette = m_header->palette();
    headerPalette.setColor(QPalette::WindowText,
                           theme.weakTextColor.value_or(QColor::fromRgba(KUIColors::kWeakText)));
    m_header->setPalette(headerPalette);
    m_divider->setAutoFillBackground(true);
    QPalette dividerPalette = m_divider->palette();
    dividerPalette.setColor(QPalette::Window, theme.weakDividerColor.value_or(
                                                  QColor::fromRgba(KUIColors::kWeakDivider)));
    m_divider->setPalette(dividerPalette);
}
