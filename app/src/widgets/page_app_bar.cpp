#include "page_app_bar.h"

#include "src/navigator.h"
#include "tinted_icon.h"

#include <QLabel>
#include <QPainter>
#include <QToolButton>

PageAppBar::PageAppBar(const QString& title, const ThemeColorMap& theme, int titlePixelSize,
                       bool bold, QWidget* parent)
    : QWidget(parent),
      m_background(theme.value(QStringLiteral("appbarBgColor"), QColor::fromRgba(0xFFF9F9F9))),
      m_title(new QLabel(title, this)),
      m_back(new QToolButton(this)) {
    setFixedHeight(kHeight);
    const QColor textColor = theme.value(QStringLiteral("appbarTextColor"), QColor(Qt::black));

    QFont font;
    font.setFamilies({QStringLiteral("Microsoft YaHei"), QStringLiteral("Noto Sans CJK SC")});
    font.setPixelSize(titlePixelSize);
    font.setBold(bold);
    m_title->setObjectName(QStringLiteral("appBarTitle"));
    m_title->setFont(font);
    m_title->setAlignment(Qt::AlignCenter);
    QPalette palette = m_title->palette();
    palette.setColor(QPalette::WindowText, textColor);
    m_title->setPalette(palette);

    m_back->setObjectName(QStringLiteral("backButton"));
    m_back->setAutoRaise(true);
    // A bare arrow: the platform style would frame the button while it has the focus.
    m_back->setStyleSheet(
        QStringLiteral("QToolButton { border: none; border-radius: 24px; background: transparent; }"
                       "QToolButton:hover { background: rgba(128, 128, 128, 30); }"
                       "QToolButton:pressed { background: rgba(128, 128, 128, 60); }"));
    m_back->setCursor(Qt::PointingHandCursor);
    m_back->setIcon(
        QIcon(tintedIcon(QStringLiteral("arrow_back"), 24, textColor, devicePixelRatioF())));
    m_back->setIconSize(QSize(24, 24));
    m_back->setFixedSize(48, 48);
    m_back->setToolTip(tr("返回"));
    connect(m_back, &QToolButton::clicked, this, [this] {
        Q_EMIT backPressed();
        if (Navigator* navigator = Navigator::of(this)) navigator->pop();
    });
}

QString PageAppBar::title() const {
    return m_title->text();
}

void PageAppBar::setBackVisible(bool visible) {
    m_back->setVisible(visible);
}

void PageAppBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), m_background);
}

void PageAppBar::resizeEvent(QResizeEvent*) {
    m_back->move(4, (height() - m_back->height()) / 2);
    // Centred on the whole bar, clear of the back arrow on both sides.
    const int side = 56;
    m_title->setGeometry(side, 0, qMax(0, width() - 2 * side), height());
}
