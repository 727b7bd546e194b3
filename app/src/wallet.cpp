/*
 * Builds a static page once, in the constructor, from a few helpers that make cards, labels, asset
 * rows and divider lines. The cards are stacked top to bottom in one column, and that column goes
 * into a scroll area below the app bar. No widget pointers are kept and the amounts are literals,
 * so nothing is updated after construction. Colours are read from AppStyle while building and
 * baked into style sheets and pixmaps, so a page that already exists keeps the colours it was
 * built with.
 */
#include "src/wallet.h"

#include "src/widgets/app_style.h"
#include "src/widgets/page_app_bar.h"
#include "src/widgets/settings_page_frame.h"
#include "src/widgets/tinted_icon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A bare declaration without a selector, so it serves both as a label's whole sheet and as a part
// inside the QPushButton rule of the constructor.
QString colourWalletPage(const QColor& colour) {
    return QStringLiteral("color: %1;").arg(AppStyle::css(colour));
}

// The background is tied to the object name so that it stays on the card and does not cascade to
// the labels and buttons inside. Every card carries the same name, so a lookup by "walletCard"
// matches several widgets.
QWidget* cardWalletPage(QWidget* parent) {
    auto* card = new QWidget(parent);
    card->setObjectName(QStringLiteral("walletCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(
        QStringLiteral("#walletCard { background: %1; }").arg(AppStyle::css(AppStyle::card())));
    return card;
}

// The sheet sets the colour only. Size and weight go through AppStyle::setFont, and a font rule in
// the sheet would override them.
QLabel* textWalletPage(const QString& text, int size, QFont::Weight weight, const QColor& colour,
                       QWidget* parent) {
    auto* label = new QLabel(text, parent);
    AppStyle::setFont(label, size, weight);
    label->setStyleSheet(colourWalletPage(colour));
    return label;
}

// Only the name and the rate vary; both amounts on the right are fixed text. The left column has
// the stretch, so it takes the spare width and pushes the amounts to the right edge.
QWidget* assetRowWalletPage(const QString& name, const QString& rate, QWidget* parent) {
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("walletAsset"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(16, 12, 16, 12);
    auto* left = new QVBoxLayout;
    left->addWidget(textWalletPage(name, 16, QFont::Medium, AppStyle::text(), row));
    left->addWidget(textWalletPage(rate, 12, QFont::Normal, AppStyle::weakText(), row));
    line->addLayout(left, 1);
    auto* right = new QVBoxLayout;
    right->addWidget(
        textWalletPage(QStringLiteral("0.00"), 16, QFont::Medium, AppStyle::text(), row), 0,
        Qt::AlignRight);
    right->addWidget(
        textWalletPage(QStringLiteral("≈ ¥ 0"), 12, QFont::Normal, AppStyle::text(), row), 0,
        Qt::AlignRight);
    line->addLayout(right);
    return row;
}

// The indent is a style-sheet margin: the widget still spans the full width, but its first
// `indent` pixels stay unpainted and show what lies behind.
QWidget* lineWalletPage(int indent, QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setFixedHeight(1);
    line->setAttribute(Qt::WA_StyledBackground);
    line->setStyleSheet(QStringLiteral("background: %1; margin-left: %2px;")
                            .arg(AppStyle::css(AppStyle::weakDivider()))
                            .arg(indent));
    return line;
}

}  // namespace

WalletPage::WalletPage(QWidget* parent) : QWidget(parent) {
    auto* bar = new PageAppBar(QStringLiteral("钱包"));
    bar->setBoldTitle(true);
    auto* payCentre = new QPushButton(QStringLiteral("支付中心"));
    payCentre->setObjectName(QStringLiteral("walletPayCentre"));
    payCentre->setFlat(true);
    AppStyle::setFont(payCentre, 15);
    payCentre->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 6px 12px; %1 }")
                                 .arg(colourWalletPage(AppStyle::appBarText())));
    bar->addAction(payCentre);
    QVBoxLayout* layout = SettingsPageFrame::build(this, QStringLiteral("walletPage"), bar);
    // Read once and used for every icon below; the pixmaps are not rendered again if the window
    // later moves to a screen with another ratio.
    const qreal dpr = devicePixelRatioF();

    // Has no parent until the scroll area takes it over at the end.
    auto* column = new QWidget;
    auto* body = new QVBoxLayout(column);
    body->setContentsMargins(0, 0, 0, 16);
    // No automatic spacing, so a divider touches the cards next to it; the gaps between groups are
    // the explicit 12-pixel spacings.
    body->setSpacing(0);

    auto* actions = cardWalletPage(column);
    auto* actionRow = new QHBoxLayout(actions);
    actionRow->setContentsMargins(0, 20, 0, 20);
    // Each pair is the caption and the base name of its drawing: "phone" becomes
    // ":/assets/me/phone.svg".
    const QList<std::pair<QString, QString>> tiles = {
        {QStringLiteral("买卖币"), QStringLiteral("shopping_cart")},
        {QStringLiteral("充值"), QStringLiteral("phone")},
        {QStringLiteral("提现"), QStringLiteral("credit_card")},
        {QStringLiteral("账单"), QStringLiteral("document")}};
    for (const auto& [label, icon] : tiles) {
        auto* tile = new QWidget(actions);
        tile->setObjectName(QStringLiteral("walletAction"));
        auto* tileColumn = new QVBoxLayout(tile);
        tileColumn->setSpacing(8);
        auto* glyph = new QLabel(tile);
        glyph->setPixmap(tintedIcon(QStringLiteral(":/assets/me/%1.svg").arg(icon), 32,
                                    AppStyle::primary(), dpr));
        tileColumn->addWidget(glyph, 0, Qt::AlignHCenter);
        tileColumn->addWidget(textWalletPage(label, 14, QFont::Normal, AppStyle::text(), tile), 0,
                              Qt::AlignHCenter);
        // The same stretch for each tile shares the row's width evenly between them.
        actionRow->addWidget(tile, 1);
    }
    body->addWidget(actions);
    body->addSpacing(12);

    auto* total = cardWalletPage(column);
    auto* totalRow = new QHBoxLayout(total);
    totalRow->setContentsMargins(16, 12, 8, 12);
    totalRow->addWidget(
        textWalletPage(QStringLiteral("总资产"), 16, QFont::Normal, AppStyle::weakText(), total));
    auto* amount = textWalletPage(QStringLiteral("¥ 0"), 18, QFont::Bold, AppStyle::text(), total);
    amount->setObjectName(QStringLiteral("walletTotal"));
    amount->setAlignment(Qt::AlignCenter);
    // The amount takes all the room between the caption and the refresh button and is centred in
    // that room, not on the card.
    totalRow->addWidget(amount, 1);
    auto* refresh = new QToolButton(total);
    refresh->setAutoRaise(true);
    refresh->setIcon(
        QIcon(tintedIcon(QStringLiteral(":/assets/me/refresh.svg"), 24, AppStyle::primary(), dpr)));
    refresh->setIconSize(QSize(24, 24));
    totalRow->addWidget(refresh);
    body->addWidget(total);
    body->addWidget(lineWalletPage(0, column));

    auto* assets = cardWalletPage(column);
    auto* assetColumn = new QVBoxLayout(assets);
    assetColumn->setContentsMargins(0, 0, 0, 0);
    assetColumn->setSpacing(0);
    assetColumn->addWidget(
        assetRowWalletPage(QStringLiteral("CNB"), QStringLiteral("1RMB"), assets));
    // The indent of 16 equals the left margin of the asset rows, so the line starts under their
    // text, while the line above this card runs the full width.
    assetColumn->addWidget(lineWalletPage(16, assets));
    assetColumn->addWidget(
        assetRowWalletPage(QStringLiteral("USDT"), QStringLiteral("6.88RMB"), assets));
    body->addWidget(assets);
    body->addSpacing(12);

    auto* pay = cardWalletPage(column);
    auto* payRow = new QHBoxLayout(pay);
    payRow->setContentsMargins(16, 14, 16, 14);
    payRow->setSpacing(16);
    auto* payIcon = new QLabel(pay);
    // A 20-pixel icon centred in a 28-pixel box leaves 4 pixels of the coloured square on each
    // side.
    payIcon->setFixedSize(28, 28);
    payIcon->setAlignment(Qt::AlignCenter);
    payIcon->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px;")
                               .arg(AppStyle::css(AppStyle::primary())));
    payIcon->setPixmap(tintedIcon(QStringLiteral(":/assets/me/payment.svg"), 20, Qt::white, dpr));
    payRow->addWidget(payIcon);
    payRow->addWidget(
        textWalletPage(QStringLiteral("支付方式"), 16, QFont::Normal, AppStyle::text(), pay), 1);
    auto* chevron = new QLabel(pay);
    chevron->setPixmap(
        tintedIcon(QStringLiteral(":/assets/me/chevron_right.svg"), 24, AppStyle::weakText(), dpr));
    payRow->addWidget(chevron);
    body->addWidget(pay);
    // The resizable scroll area stretches the column to at least the viewport's height; this takes
    // up the surplus, so the cards keep their natural height at the top.
    body->addStretch(1);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(column);
    scroll->viewport()->setAutoFillBackground(false);
    // Has to come after setWidget, which switches the widget's autoFillBackground on; set earlier,
    // it would be undone and the column would cover the page's background.
    column->setAutoFillBackground(false);
    layout->addWidget(scroll, 1);
}
