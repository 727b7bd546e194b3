/*
 * Shows sticker packages as tabs over an icon grid and turns clicks into signals. The constructor
 * builds the grid, one checkable tab per package and the bottom keys, then selects the first
 * package and calls kimBuild last. A tab click goes to selectPackage, which refills the grid's
 * model; a grid click passes its row to choose, which looks that row up in the package m_current
 * points at and emits a signal for it. Grid rows and stickerList positions must therefore stay in
 * step. kuiBuild only recolours, and needs the grid and the delete key to exist.
 */
#include "ui/views/KIMUIKitChat/KIMUIKitTextField/kim_uikit_sticker_panel.h"

#include "theme/kui_fonts.h"
#include "ui/views/KIMUIKitChat/KIMUIKitTextField/kim_uikit_text_field_layout/narrow.h"
#include "ui/views/KIMUIKitChat/KIMUIKitTextField/special_text/kim_uikit_sticker_table.h"
#include "ui/widgets/tinted_svg.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QStandardItemModel>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

namespace {

constexpr int kEntryRole = Qt::UserRole + 1;

// Draws the code point centred on a transparent square. The font is 6 pixels smaller than the
// side, so a side of 32 gets a 26 pixel glyph with a little margin.
QIcon emojiIcon(char32_t cp, int side) {
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    QFont font(KUIFonts::kColourEmojiFamily);
    font.setPixelSize(side - 6);
    painter.setFont(font);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, QString::fromUcs4(&cp, 1));
    return QIcon(pixmap);
}

// A sticker with a code point is drawn from the emoji font, so its name and the package's baseUrl
// play no part. Any other is loaded from the resource that resourceOf finds for "baseUrl/name".
QIcon stickerIcon(const CustomStickerPackage& package, const CustomSticker& sticker) {
    if (sticker.unicode) return emojiIcon(*sticker.unicode, 32);
    return QIcon(
        KIMUIKitStickerTable::resourceOf(package.baseUrl + QLatin1Char('/') + sticker.name));
}

}  // namespace

// The packages are moved into m_packages, so the body must read the member and not the emptied
// parameter. withSendButton doubles as the phone flag that kuiBuild checks.
KIMUIKitStickerPanel::KIMUIKitStickerPanel(QList<CustomStickerPackage> packages,
                                           bool withSendButton, QWidget* parent)
    : KIMUIKitState(parent), m_packages(std::move(packages)), m_phone(withSendButton) {
    setObjectName(QStringLiteral("stickerPanel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    m_model = new QStandardItemModel(this);
    m_grid = new QListView(this);
    m_grid->setObjectName(QStringLiteral("stickerGrid"));
    m_grid->setViewMode(QListView::IconMode);
    m_grid->setResizeMode(QListView::Adjust);
    // Icon mode lets the user drag items about by default; Static pins them to the grid.
    m_grid->setMovement(QListView::Static);
    m_grid->setUniformItemSizes(true);
    m_grid->setIconSize(QSize(32, 32));
    m_grid->setGridSize(QSize(44, 44));
    m_grid->setFrameShape(QFrame::NoFrame);
    m_grid->setModel(m_model);
    layout->addWidget(m_grid, 1);
    auto* bottom = new QHBoxLayout;
    m_tabs = new QHBoxLayout;
    m_tabs->setSpacing(4);
    for (int i = 0; i < m_packages.size(); ++i) {
        auto* tab = new QToolButton(this);
        tab->setObjectName(QStringLiteral("stickerTab_%1").arg(m_packages.at(i).name));
        tab->setAutoRaise(true);
        tab->setCheckable(true);
        tab->setIconSize(QSize(22, 22));
        tab->setIcon(stickerIcon(m_packages.at(i), m_packages.at(i).menuItem));
        // The index is captured by value and stays valid because m_packages does not change after
        // construction.
        connect(tab, &QToolButton::clicked, this, [this, i] { selectPackage(i); });
        m_tabs->addWidget(tab);
        m_tabButtons.append(tab);
    }
    bottom->addLayout(m_tabs);
    bottom->addStretch(1);
    auto* del = new QToolButton(this);
    m_delete = del;
    del->setObjectName(QStringLiteral("stickerDelete"));
    del->setAutoRaise(true);
    del->setIconSize(QSize(22, 22));
    connect(del, &QToolButton::clicked, this, &KIMUIKitStickerPanel::deletePressed);
    bottom->addWidget(del);
    if (withSendButton) {
        auto* send = new QPushButton(QStringLiteral("发送"), this);
        send->setObjectName(QStringLiteral("stickerSend"));
        connect(send, &QPushButton::clicked, this, &KIMUIKitStickerPanel::sendPressed);
        bottom->addWidget(send);
    }
    layout->addLayout(bottom);
    connect(m_grid, &QListView::clicked, this,
            [this](const QModelIndex& index) { choose(index.row()); });
    // m_current starts at -1, so index 0 passes the guard in selectPackage. With no packages it
    // stays -1, which choose tests for.
    selectPackage(0);
    kimBuild();
}

// Makes the package current and rebuilds the grid from it, one item per sticker in list order. An
// index outside the list leaves everything as it was.
void KIMUIKitStickerPanel::selectPackage(int index) {
    if (index < 0 || index >= m_packages.size() || index == m_current) return;
    m_current = index;
    m_model->clear();
    const CustomStickerPackage& package = m_packages.at(index);
    for (int row = 0; row < package.stickerList.size(); ++row) {
        auto* item =
            new QStandardItem(stickerIcon(package, package.stickerList.at(row)), QString());
        item->setData(row, kEntryRole);
        item->setEditable(false);
        m_model->appendRow(item);
    }
    // The tabs are not in an exclusive group, so each check mark is set here, also when the call
    // did not come from a click.
    for (int i = 0; i < m_tabButtons.size(); ++i) m_tabButtons.at(i)->setChecked(i == index);
}

void KIMUIKitStickerPanel::choose(int row) {
    if (m_current < 0) return;
    const CustomStickerPackage& package = m_packages.at(m_current);
    if (row < 0 || row >= package.stickerList.size()) return;
    const CustomSticker& sticker = package.stickerList.at(row);
    // The code point is tested first: the emoji package built in generateStickerList does not set
    // isEmoji, and would otherwise be reported as a custom face.
    if (sticker.unicode) {
        Q_EMIT emojiChosen(*sticker.unicode);
    } else if (package.isEmoji) {
        Q_EMIT stickerChosen(sticker.name);
    } else {
        Q_EMIT customFaceChosen(sticker.index, package.baseUrl + QLatin1Char('/') + sticker.name);
    }
}

void KIMUIKitStickerPanel::kuiBuild(const KUIKitBuildValue& value) {
    // On phones the panel sits in the input's bottom area on the theme's weak background (dark
    // in a dark theme, with light keys); on the desktop it is a white card of its own.
    QColor background = value.theme.white.value_or(Qt::white);
    QColor keys(0x66, 0x66, 0x66);
    QColor text(0x33, 0x33, 0x33);
    // A phone always takes the input area's background, but the key and text greys change only in
    // a dark theme.
    if (m_phone) {
        const KIMUIKitNarrowColours colours =
            KIMUIKitTextFieldLayoutNarrow::coloursFor(value.theme, false);
        background = colours.panelBackground;
        if (KIMUIKitTextFieldLayoutNarrow::isDarkTheme(value.theme)) {
            keys = colours.icon;
            text = colours.text;
        }
    }
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, background);
    // The grid paints its viewport with Base and the panel itself uses Window, so both roles need
    // the same colour to look like one surface.
    pal.setColor(QPalette::Base, background);
    pal.setColor(QPalette::Button, background);
    pal.setColor(QPalette::WindowText, text);
    pal.setColor(QPalette::ButtonText, text);
    pal.setColor(QPalette::Highlight, value.theme.primaryColor.value_or(QColor(0x14, 0x7A, 0xFF)));
    setPalette(pal);
    m_grid->setPalette(pal);
    // The send key and the chosen tab follow the panel's colours (a light key on a dark panel).
    const bool darkPhone = m_phone && KIMUIKitTextFieldLayoutNarrow::isDarkTheme(value.theme);
    // Outside the dark phone form the empty sheet removes what an earlier dark build set.
    setStyleSheet(darkPhone ? QStringLiteral("QPushButton{background:#3A3A3A;color:%1;border:none;"
                                             "border-radius:4px;padding:4px 14px;}"
                                             "QToolButton:checked{background:#3A3A3A;border:none;"
                                             "border-radius:4px;}")
                                  .arg(text.name())
                            : QString());
    // The tint is part of the rendered picture, so the icon has to be made again for each theme.
    m_delete->setIcon(
        QIcon(kuiTintedSvg(QStringLiteral(":/images/backspace.svg"), QSize(22, 22), keys)));
}
