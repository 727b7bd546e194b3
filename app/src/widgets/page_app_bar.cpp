/*
 * Sets up the kit's title bar in one of two styles, fixed at construction. applyColours() hands
 * the bar its background and text colours, and textColourChanged() redraws the arrow to match the
 * text. A press on the arrow is first announced with backPressed() and then closes the page, if
 * that page is still the current one.
 */
#include "page_app_bar.h"

#include "app_style.h"
#include "src/navigator.h"
#include "src/provider/default_theme_data.h"
#include "tinted_icon.h"

#include <QLabel>
#include <QToolButton>

PageAppBar::PageAppBar(const QString& title, QWidget* parent)
    : PageAppBar(title, Style::account, parent) {}

PageAppBar::PageAppBar(const QString& title, Style style, QWidget* parent)
    : KUIKitPageTitleBar(title, parent),
      m_account(style == Style::account),
      m_back(new QToolButton(this)) {
    setObjectName(QStringLiteral("appBar"));
    const bool account = m_account;

    titleLabel()->setObjectName(QStringLiteral("appBarTitle"));
    const int titlePixels = account ? 17 : 18;
    setTitleFont(AppStyle::font(titlePixels, QFont::Bold), titlePixels);

    m_back->setObjectName(QStringLiteral("backButton"));
    m_back->setAutoRaise(true);
    m_back->setCursor(Qt::PointingHandCursor);
    m_back->setToolTip(tr("返回"));
    m_back->setIconSize(QSize(24, 24));
    // A bare arrow: the platform style would frame the button while it has the focus.
    if (account) {
        // The radius is half of the 48 pixel side, so the hover and pressed shades are circles.
        m_back->setStyleSheet(QStringLiteral(
            "QToolButton { border: none; border-radius: 24px; background: transparent; }"
            "QToolButton:hover { background: rgba(128, 128, 128, 30); }"
            "QToolButton:pressed { background: rgba(128, 128, 128, 60); }"));
        m_back->setFixedSize(48, 48);
        // The account bar is in the colour set's app-bar colours, and follows a change of set.
        connect(&DefaultThemeData::instance(), &DefaultThemeData::changed, this,
                &PageAppBar::applyColours);
    } else {
        m_back->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 8px; }"));
        // The sign-in arrow is drawn here because textColourChanged() returns early for this style
        // while there is no gradient.
        m_back->setIcon(AppStyle::icon(QStringLiteral("back"), 24,
                                       QColor::fromRgba(AppStyle::kSignInInk),
                                       devicePixelRatioF()));
        // Read after the style sheet and the icon are set, since both affect the size hint.
        m_back->setFixedSize(m_back->sizeHint());
    }
    addLeading(m_back);
    // Gives both styles their first colours; the account style comes back here whenever the colour
    // set changes.
    applyColours();
    connect(m_back, &QToolButton::clicked, this, [this] {
        Q_EMIT backPressed();
        if (Navigator* navigator = Navigator::of(this)) {
            QWidget* page = navigator->currentPage();
            // The current page is read after the signal, so if a handler has already moved to
            // another page, this bar is no longer inside the current one and nothing more is
            // popped.
            if (page && page->isAncestorOf(this)) navigator->pop();
        }
    });
}

void PageAppBar::applyColours() {
    if (m_account) {
        setColours(AppStyle::appBarBackground(), AppStyle::appBarText());
    } else {
        setColours(Qt::white, Qt::black);
    }
}

void PageAppBar::textColourChanged(const QColor& text) {
    // The sign-in arrow keeps its own drawing and colour, unless a gradient turns it white.
    if (!m_account && !hasGradient()) return;
    m_back->setIcon(QIcon(tintedIcon(QStringLiteral("arrow_back"), 24, text, devicePixelRatioF())));
}

void PageAppBar::setBoldTitle(bool bold) {
    // Starts from the title's present font, so family and size stay and only the weight changes.
    QFont font = titleLabel()->font();
    font.setBold(bold);
    setTitleFont(font);
}

void PageAppBar::setBackVisible(bool visible) {
    m_back->setVisible(visible);
}
