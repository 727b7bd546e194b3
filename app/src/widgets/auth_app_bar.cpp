/*
 * A title bar whose three parts, back arrow, title and action area, are placed by hand instead of
 * by a layout. For that reason centreTitle runs at construction, on each resize and whenever an
 * action is added. A click on the arrow first emits backRequested and then may pop the navigator's
 * current page.
 */
#include "auth_app_bar.h"

#include "auth_style.h"
#include "src/navigator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

// Members are initialised in the order the class declares them, so m_actions must be declared
// before m_actionLayout, which is built on it.
AuthAppBar::AuthAppBar(const QString& title, QWidget* parent)
    : QWidget(parent),
      m_back(new QToolButton(this)),
      m_title(new QLabel(title, this)),
      m_actions(new QWidget(this)),
      m_actionLayout(new QHBoxLayout(m_actions)) {
    setObjectName(QStringLiteral("appBar"));
    setFixedHeight(kHeight);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#appBar { background: #ffffff; }"));

    m_back->setObjectName(QStringLiteral("backButton"));
    m_back->setIcon(AuthStyle::icon(QStringLiteral("back")));
    m_back->setIconSize(QSize(24, 24));
    m_back->setAutoRaise(true);
    m_back->setCursor(Qt::PointingHandCursor);
    m_back->setToolTip(tr("返回"));
    m_back->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 8px; }"));

    m_title->setObjectName(QStringLiteral("pageTitle"));
    m_title->setFont(AuthStyle::font(18, QFont::Bold));
    m_title->setStyleSheet(QStringLiteral("color: #000000;"));
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setAttribute(Qt::WA_TransparentForMouseEvents);

    m_actionLayout->setContentsMargins(0, 0, 8, 0);
    m_actionLayout->setSpacing(4);

    connect(m_back, &QToolButton::clicked, this, [this] {
        // Emitted before the current page is looked up, so if a directly connected slot has
        // already left this page, the check below prevents a second pop.
        Q_EMIT backRequested();
        if (Navigator* nav = Navigator::of(this)) {
            // Only the page this bar belongs to may go; a late click must not pop another page.
            QWidget* page = nav->currentPage();
            if (page && page->isAncestorOf(this)) nav->pop();
        }
    });
    centreTitle();
}

void AuthAppBar::addAction(QWidget* action) {
    action->setParent(m_actions);
    m_actionLayout->addWidget(action);
    centreTitle();
}

void AuthAppBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    centreTitle();
}

void AuthAppBar::centreTitle() {
    m_back->adjustSize();
    m_back->move(4, (height() - m_back->height()) / 2);
    m_actions->adjustSize();
    m_actions->move(width() - m_actions->width(), (height() - m_actions->height()) / 2);
    // The title stays centred on the bar, clear of the arrow and the actions.
    const int side = std::max(m_back->width() + 4, m_actions->width()) + 8;
    // With an arrow 40 wide and actions 100 wide, side is max(44, 100) + 8 = 108; a 400-pixel bar
    // gives a title 184 wide, centred at 200. On a 200-pixel bar the width would be -16 and is
    // held at 0.
    m_title->setGeometry(side, 0, std::max(0, width() - 2 * side), height());
}
