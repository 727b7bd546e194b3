#include "ui/widgets/page_title_bar.h"

#include "theme/kui_default_colors.h"
#include "ui/widgets/tinted_svg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace {

// The slot of a leading or trailing control (kept even when empty, so the title stays centred).
QWidget* slot(QWidget* parent) {
    auto* holder = new QWidget(parent);
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    return holder;
}

}  // namespace

KUIKitPageTitleBar::KUIKitPageTitleBar(const QString& title, QWidget* parent)
    : KIMUIKitState(parent),
      m_title(new QLabel(title, this)),
      m_leading(slot(this)),
      m_trailing(slot(this)) {
    setObjectName(QStringLiteral("kuiKitPageTitleBar"));
    setFixedHeight(kHeight);
    setAutoFillBackground(true);
    m_title->setObjectName(QStringLiteral("pageTitle"));
    m_title->setAlignment(Qt::AlignCenter);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 0, 8, 0);
    row->setSpacing(0);
    row->addWidget(m_leading);
    row->addWidget(m_title, 1);
    row->addWidget(m_trailing);
}

void KUIKitPageTitleBar::setTitle(const QString& title) {
    m_title->setText(title);
}

QPushButton* KUIKitPageTitleBar::makeButton(const QString& objectName) {
    auto* button = new QPushButton(this);
    button->setObjectName(objectName);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QPushButton* KUIKitPageTitleBar::setLeadingText(const QString& objectName, const QString& text,
                                                int width) {
    QPushButton* button = makeButton(objectName);
    button->setText(text);
    button->setFixedWidth(width);
    m_leading->layout()->addWidget(button);
    m_textButtons.append(button);
    if (isBuilt()) kimBuild();
    return button;
}

QPushButton* KUIKitPageTitleBar::setLeadingBack(const QString& objectName) {
    QPushButton* button = makeButton(objectName);
    button->setFixedSize(48, 48);
    button->setIconSize(QSize(22, 22));
    m_leading->layout()->addWidget(button);
    // The same width after the title keeps it centred.
    m_trailing->setFixedWidth(48);
    m_back = button;
    if (isBuilt()) kimBuild();
    return button;
}

QPushButton* KUIKitPageTitleBar::setTrailingText(const QString& objectName, const QString& text,
                                                 int minWidth) {
    QPushButton* button = makeButton(objectName);
    button->setText(text);
    button->setMinimumWidth(minWidth);
    m_trailing->layout()->addWidget(button);
    m_textButtons.append(button);
    if (isBuilt()) kimBuild();
    return button;
}

void KUIKitPageTitleBar::kuiBuild(const KUIKitBuildValue& value) {
    const QColor text =
        value.theme.appbarTextColor.value_or(QColor::fromRgba(KUIColors::kAppBarText));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window,
                     value.theme.appbarBgColor.value_or(
                         value.theme.primaryColor.value_or(QColor::fromRgba(KUIColors::kPrimary))));
    setPalette(palette);
    QFont font = m_title->font();
    font.setPixelSize(17);
    m_title->setFont(font);
    QPalette titlePalette = m_title->palette();
    titlePalette.setColor(QPalette::WindowText, text);
    m_title->setPalette(titlePalette);
    const QString style = QStringLiteral(
                              "QPushButton { border: none; background: transparent;"
                              " color: %1; font-size: 16px; }")
                              .arg(text.name(QColor::HexArgb));
    for (const QPointer<QPushButton>& button : std::as_const(m_textButtons)) {
        if (button) button->setStyleSheet(style);
    }
    if (m_back) {
        m_back->setStyleSheet(style);
        m_back->setIcon(QIcon(
            kuiTintedSvg(QStringLiteral(":/images/popup/back.svg"), QSize(22, 22), text, 2.0)));
    }
}
