#include "page_app_bar.h"

#include "app_style.h"
#include "src/navigator.h"
#include "src/provider/default_theme_data.h"
#include "tinted_icon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QToolButton>

PageAppBar::PageAppBar(const QString& title, QWidget* parent)
    : PageAppBar(title, Style::account, parent) {}

PageAppBar::PageAppBar(const QString& title, Style style, QWidget* parent)
    : QWidget(parent),
      m_account(style == Style::account),
      m_title(new QLabel(title, this)),
      m_back(new QToolButton(this)),
      m_actions(new QWidget(this)),
      m_actionLayout(new QHBoxLayout(m_actions)) {
    setObjectName(QStringLiteral("appBar"));
    setFixedHeight(kHeight);
    const bool account = m_account;

    m_title->setObjectName(QStringLiteral("appBarTitle"));
    m_title->setFont(AppStyle::font(account ? 17 : 18, QFont::Bold));
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setAttribute(Qt::WA_TransparentForMouseEvents);

    m_back->setObjectName(QStringLiteral("backButton"));
    m_back->setAutoRaise(true);
    m_back->setCursor(Qt::PointingHandCursor);
    m_back->setToolTip(tr("返回"));
    m_back->setIconSize(QSize(24, 24));
    // A bare arrow: the platform style would frame the button while it has the focus.
    if (account) {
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
        m_back->setIcon(AppStyle::icon(QStringLiteral("back"), 24, QColor(0x1F, 0x1F, 0x1F),
                                       devicePixelRatioF()));
        m_back->adjustSize();
    }
    applyColours();
    connect(m_back, &QToolButton::clicked, this, [this] {
        Q_EMIT backPressed();
        if (Navigator* navigator = Navigator::of(this)) {
            QWidget* page = navigator->currentPage();
            if (page && page->isAncestorOf(this)) navigator->pop();
        }
    });

    m_actionLayout->setContentsMargins(0, 0, 8, 0);
    m_actionLayout->setSpacing(4);
    placeParts();
}

void PageAppBar::applyColours() {
    m_background = m_account ? AppStyle::appBarBackground() : QColor(Qt::white);
    const QColor textColor = m_account ? AppStyle::appBarText() : QColor(Qt::black);
    QPalette palette = m_title->palette();
    palette.setColor(QPalette::WindowText, textColor);
    m_title->setPalette(palette);
    if (m_account) {
        m_back->setIcon(
            QIcon(tintedIcon(QStringLiteral("arrow_back"), 24, textColor, devicePixelRatioF())));
    }
    update();
}

QString PageAppBar::title() const {
    return m_title->text();
}

void PageAppBar::setBoldTitle(bool bold) {
    QFont font = m_title->font();
    font.setBold(bold);
    m_title->setFont(font);
}

void PageAppBar::setBackVisible(bool visible) {
    m_back->setVisible(visible);
}

void PageAppBar::setGradient(const QColor& from, const QColor& to) {
    m_gradient = std::pair{from, to};
    QPalette palette = m_title->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    m_title->setPalette(palette);
    m_back->setIcon(
        QIcon(tintedIcon(QStringLiteral("arrow_back"), 24, Qt::white, devicePixelRatioF())));
    update();
}

void PageAppBar::addAction(QWidget* action) {
    action->setParent(m_actions);
    m_actionLayout->addWidget(action);
    placeParts();
}

void PageAppBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (m_gradient) {
        QLinearGradient gradient(0, 0, width(), 0);
        gradient.setColorAt(0, m_gradient->first);
        gradient.setColorAt(1, m_gradient->second);
        painter.fillRect(rect(), gradient);
        return;
    }
    painter.fillRect(rect(), m_background);
}

void PageAppBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeParts();
}

void PageAppBar::placeParts() {
    m_back->move(4, (height() - m_back->height()) / 2);
    m_actions->adjustSize();
    m_actions->move(width() - m_actions->width(), (height() - m_actions->height()) / 2);
    // Centred on the whole bar, clear of the arrow and the actions on both sides.
    const int side = qMax(kHeight, m_actions->width() + 8);
    m_title->setGeometry(side, 0, qMax(0, width() - 2 * side), height());
}
