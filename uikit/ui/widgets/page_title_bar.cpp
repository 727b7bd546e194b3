/*
 * Draws a page's top bar and places its parts by hand. Added controls, resizes, layout requests
 * and showing the bar all end in placeParts(), which fits the title between the two sides. Colours
 * come from kuiBuild() or the setters and pass through applyTextColour(), which keeps the last one
 * in m_text so that buttons made later get it too. A given title font or gradient is remembered
 * and outlasts later theme builds.
 */
#include "ui/widgets/page_title_bar.h"

#include "theme/kui_default_colors.h"
#include "ui/utils/kui_text_scale.h"
#include "ui/widgets/tinted_svg.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>

#include <algorithm>

namespace {

// A leading or trailing area: its controls in a row, the area as large as they are.
QHBoxLayout* pageTitleBarArea(QWidget* area, int rightMargin) {
    auto* layout = new QHBoxLayout(area);
    // The right margin is part of the area's size hint, so placeParts() can set the area flush
    // with the bar's edge and the last control still stays clear of it.
    layout->setContentsMargins(0, 0, rightMargin, 0);
    layout->setSpacing(4);
    return layout;
}

constexpr int kLeadingInset = 4;
constexpr int kTrailingInset = 8;

}  // namespace

// m_trailingLayout is built from m_trailing, so the class must go on declaring m_trailing first;
// members are initialised in declaration order.
KUIKitPageTitleBar::KUIKitPageTitleBar(const QString& title, QWidget* parent)
    : KIMUIKitState(parent),
      m_title(new QLabel(title, this)),
      m_trailing(new QWidget(this)),
      m_trailingLayout(pageTitleBarArea(m_trailing, kTrailingInset)) {
    setObjectName(QStringLiteral("kuiKitPageTitleBar"));
    setFixedHeight(kHeight);
    m_title->setObjectName(QStringLiteral("pageTitle"));
    m_title->setAlignment(Qt::AlignCenter);
    // Clicks on the title fall through to the bar beneath it.
    m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
    placeParts();
}

void KUIKitPageTitleBar::setTitle(const QString& title) {
    m_title->setText(title);
}

QString KUIKitPageTitleBar::title() const {
    return m_title->text();
}

void KUIKitPageTitleBar::setTitleFont(const QFont& font) {
    // Stops kuiBuild() from putting the default 17 px size back on the next theme build.
    m_titleFontGiven = true;
    m_title->setFont(font);
}

void KUIKitPageTitleBar::setTitleFont(const QFont& font, double basePixels) {
    m_titleFontGiven = true;
    KUITextScale::setFont(m_title, font, basePixels);
}

void KUIKitPageTitleBar::addLeading(QWidget* control) {
    if (control->parentWidget() != this) control->setParent(this);
    // Order of adding is order from the left. The list holds guarded pointers, so a control
    // deleted elsewhere turns null and placeParts() skips it.
    m_leading.append(control);
    placeParts();
}

void KUIKitPageTitleBar::addTrailing(QWidget* control) {
    control->setParent(m_trailing);
    // The row layout arranges the controls inside the area; placeParts() only reads the area's
    // size hint and moves the area as a whole.
    m_trailingLayout->addWidget(control);
    placeParts();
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
    m_textButtons.append(button);
    addLeading(button);
    // m_text is invalid until the first colours are set. Nothing is applied then, but the button
    // is already in m_textButtons, so the first applyTextColour() reaches it.
    if (m_text.isValid()) applyTextColour(m_text);
    return button;
}

QPushButton* KUIKitPageTitleBar::setLeadingBack(const QString& objectName) {
    QPushButton* button = makeButton(objectName);
    button->setFixedSize(48, 48);
    button->setIconSize(QSize(22, 22));
    // Set before applyTextColour(), which draws the arrow: the button has no icon until a text
    // colour is known.
    m_back = button;
    addLeading(button);
    if (m_text.isValid()) applyTextColour(m_text);
    return button;
}

QPushButton* KUIKitPageTitleBar::setTrailingText(const QString& objectName, const QString& text,
                                                 int minWidth) {
    QPushButton* button = makeButton(objectName);
    button->setText(text);
    button->setMinimumWidth(minWidth);
    m_textButtons.append(button);
    addTrailing(button);
    if (m_text.isValid()) applyTextColour(m_text);
    return button;
}

void KUIKitPageTitleBar::setColours(const QColor& background, const QColor& text) {
    m_background = background;
    // With a gradient set, the given text colour is ignored in favour of white, and the stored
    // background is not painted. This is how the gradient survives the setColours() call in each
    // kuiBuild().
    applyTextColour(m_gradient ? QColor(Qt::white) : text);
    update();
}

void KUIKitPageTitleBar::setGradient(const QColor& from, const QColor& to) {
    m_gradient = std::pair{from, to};
    applyTextColour(Qt::white);
    update();
}

void KUIKitPageTitleBar::kuiBuild(const KUIKitBuildValue& value) {
    if (!m_titleFontGiven) {
        QFont font = m_title->font();
        KUITextScale::setFont(m_title, font, 17);
    }
    // Falls back step by step: a theme without appbarBgColor but with primaryColor gives a bar in
    // the primary colour, and kPrimary is used only when both are unset.
    setColours(value.theme.appbarBgColor.value_or(
                   value.theme.primaryColor.value_or(QColor::fromRgba(KUIColors::kPrimary))),
               value.theme.appbarTextColor.value_or(QColor::fromRgba(KUIColors::kAppBarText)));
}

void KUIKitPageTitleBar::applyTextColour(const QColor& text) {
    m_text = text;
    QPalette titlePalette = m_title->palette();
    titlePalette.setColor(QPalette::WindowText, text);
    m_title->setPalette(titlePalette);
    // HexArgb keeps the alpha, written first: black at alpha 128 becomes #80000000, while the
    // plain colour name would lose it.
    const QString style = QStringLiteral(
                              "QPushButton { border: none; background: transparent;"
                              " color: %1; font-size: 16px; }")
                              .arg(text.name(QColor::HexArgb));
    for (const QPointer<QPushButton>& button : std::as_const(m_textButtons)) {
        if (button) KUITextScale::setStyleSheet(button, style);
    }
    if (m_back) {
        KUITextScale::setStyleSheet(m_back, style);
        // The style sheet's colour affects text only, so the arrow is drawn anew in each new
        // colour.
        m_back->setIcon(QIcon(
            kuiTintedSvg(QStringLiteral(":/images/popup/back.svg"), QSize(22, 22), text, 2.0)));
    }
    // Comes last, so an override already sees the new value in textColour() and the kit's own
    // controls updated.
    textColourChanged(text);
}

void KUIKitPageTitleBar::textColourChanged(const QColor&) {}

void KUIKitPageTitleBar::paintEvent(QPaintEvent*) {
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

void KUIKitPageTitleBar::resizeEvent(QResizeEvent* event) {
    KIMUIKitState::resizeEvent(event);
    placeParts();
}

bool KUIKitPageTitleBar::event(QEvent* event) {
    // A control that changes its size (a new text, shown or hidden) moves the parts again; a
    // change while the bar was hidden is caught up when it shows.
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show) placeParts();
    return KIMUIKitState::event(event);
}

void KUIKitPageTitleBar::placeParts() {
    // The leading controls are the bar's own children, in a row from the left edge.
    int leadingEnd = kLeadingInset;
    bool first = true;
    for (const QPointer<QWidget>& control : std::as_const(m_leading)) {
        // A hidden control takes neither its width nor the 4 px gap.
        if (!control || control->isHidden()) continue;
        if (!first) leadingEnd += 4;
        first = false;
        const QSize size = control->sizeHint()
                               .expandedTo(control->minimumSize())
                               .boundedTo(control->maximumSize());
        control->setGeometry(leadingEnd, (height() - size.height()) / 2, size.width(),
                             size.height());
        // Controls 48 and 60 px wide: the first starts at 4 and ends at 52, the second starts at
        // 56 and ends at 116.
        leadingEnd += size.width();
    }
    const QSize trailing = m_trailing->sizeHint();
    m_trailing->setGeometry(width() - trailing.width(), (height() - trailing.height()) / 2,
                            trailing.width(), trailing.height());
    // Centred on the whole bar: as far from both edges as the wider side needs, and never nearer
    // than the bar's height (the place of a back arrow).
    const int side = std::max({kHeight, leadingEnd, trailing.width() + 8});
    // On a bar narrower than both sides together the title shrinks to zero width instead of a
    // negative one.
    m_title->setGeometry(side, 0, qMax(0, width() - 2 * side), height());
}
