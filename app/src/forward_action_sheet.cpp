/*
 * Builds the modal bottom sheet and turns the user's choice into the result of a coroutine. show()
 * opens the sheet inside a modal route and waits for the route's result; the buttons and a tap
 * beside the cards emit answered(), which closes the route with the value. The two cards are
 * placed by hand on each resize, with the same width and height rules that the size hints use, so
 * both calculations have to change together.
 */
#include "forward_action_sheet.h"

#include "src/widgets/app_style.h"
#include "theme/kui_default_colors.h"
#include "ui/utils/kui_text_scale.h"
#include "ui/widgets/modal_route.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace korvane {

namespace {

// Colours are written with the alpha first: 0xF2 is 242 of 255, about 95 % opaque, and 0x33 is 51
// of 255, or 20 %.
constexpr QRgb kGroupFillActionSheet = 0xF2F9F9F9;
constexpr QRgb kDividerActionSheet = 0x33000000;
constexpr QRgb kDarkGroupFillActionSheet = 0xF22C2C2E;
constexpr QRgb kDarkCancelFillActionSheet = 0xFF2C2C2E;
constexpr QRgb kDarkDividerActionSheet = 0x33FFFFFF;
constexpr int kMessagePaddingXActionSheet = 16;
constexpr int kMessagePaddingYActionSheet = 14;
constexpr int kActionFontPxActionSheet = 20;

// The rounded white cards the sheet's buttons sit on.
class SheetCard : public QWidget {
public:
    SheetCard(QRgb fill, QWidget* parent) : QWidget(parent), m_fill(fill) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), ForwardActionSheet::kCornerRadius,
                            ForwardActionSheet::kCornerRadius);
        // fromRgba() keeps the alpha of the fill; building a QColor straight from the QRgb would
        // make the card opaque.
        painter.fillPath(path, QColor::fromRgba(m_fill));
    }

private:
    QRgb m_fill;
};

QWidget* sheetDivider(QWidget* parent, bool dark) {
    auto* line = new QWidget(parent);
    line->setFixedHeight(1);
    // A plain widget paints its palette's Window colour only with this switched on; without it the
    // divider would be invisible.
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window,
                     QColor::fromRgba(dark ? kDarkDividerActionSheet : kDividerActionSheet));
    line->setPalette(palette);
    return line;
}

QPushButton* sheetButton(const QString& objectName, const QString& text, bool bold,
                         const std::optional<QColor>& colour, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setFixedHeight(ForwardActionSheet::kActionHeight);
    button->setCursor(Qt::PointingHandCursor);
    button->setFlat(true);
    AppStyle::setStyleSheet(
        button,
        QStringLiteral("QPushButton { border: none; background: transparent;"
                       " color: %1; font-size: %2px; font-weight: %3; }"
                       "QPushButton:pressed { background: rgba(0,0,0,20); }")
            .arg(colour.value_or(QColor::fromRgba(ForwardActionSheet::kActionColour)).name())
            .arg(kActionFontPxActionSheet)
            .arg(bold ? 600 : 400));
    return button;
}

}  // namespace

ForwardActionSheet::ForwardActionSheet(Options options, QWidget* parent)
    : QWidget(parent), m_options(std::move(options)) {
    setObjectName(QStringLiteral("forwardActionSheet"));

    const bool dark = m_options.dark;
    m_group = new SheetCard(dark ? kDarkGroupFillActionSheet : kGroupFillActionSheet, this);
    m_group->setObjectName(QStringLiteral("forwardActionSheetGroup"));
    auto* column = new QVBoxLayout(m_group);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Tells whether anything stands above the next action, since dividers go only between entries:
    // two actions alone get one divider, a message with two actions gets two.
    bool first = true;
    if (m_options.message) {
        m_message = new QLabel(*m_options.message, m_group);
        m_message->setObjectName(QStringLiteral("forwardActionSheetMessage"));
        m_message->setAlignment(Qt::AlignCenter);
        // Wrapping makes the label's height depend on its width, which is why the height
        // calculations below ask the layout for a height at a given width.
        m_message->setWordWrap(true);
        m_message->setContentsMargins(kMessagePaddingXActionSheet, kMessagePaddingYActionSheet,
                                      kMessagePaddingXActionSheet, kMessagePaddingYActionSheet);
        QFont font = m_message->font();
        KUITextScale::setFont(m_message, font, m_options.messagePixelSize);
        QPalette palette = m_message->palette();
        palette.setColor(QPalette::WindowText, m_options.messageColour);
        m_message->setPalette(palette);
        column->addWidget(m_message);
        first = false;
    }
    for (const ActionSheetAction& action : m_options.actions) {
        if (!first) column->addWidget(sheetDivider(m_group, dark));
        first = false;
        QPushButton* button =
            sheetButton(action.objectName, action.text, false, action.colour, m_group);
        // The handler keeps its own copy, as it runs long after the loop's reference has ended.
        // The value is wrapped in an optional, so even an empty QVariant stays distinct from a
        // dismissal.
        const QVariant value = action.value;
        connect(button, &QPushButton::clicked, this,
                [this, value]() { Q_EMIT answered(std::optional<QVariant>(value)); });
        column->addWidget(button);
        m_actions.append(button);
    }

    m_cancelCard = new SheetCard(dark ? kDarkCancelFillActionSheet : KUIColors::kWhite, this);
    m_cancelCard->setObjectName(QStringLiteral("forwardActionSheetCancelCard"));
    auto* cancelColumn = new QVBoxLayout(m_cancelCard);
    cancelColumn->setContentsMargins(0, 0, 0, 0);
    m_cancel = sheetButton(QStringLiteral("forwardActionSheetCancel"), m_options.cancelText, true,
                           m_options.cancelColour, m_cancelCard);
    cancelColumn->addWidget(m_cancel);
    // With no cancel value set this emits nullopt, which the caller of show() cannot tell from a
    // tap on the barrier.
    connect(m_cancel, &QPushButton::clicked, this,
            [this]() { Q_EMIT answered(m_options.cancelValue); });
}

QPushButton* ForwardActionSheet::actionButton(const QString& objectName) const {
    for (QPushButton* button : m_actions)
        if (button->objectName() == objectName) return button;
    return nullptr;
}

int ForwardActionSheet::sheetWidth(int width) const {
    // As wide as the shorter side of the window allows, so a wide desktop window does not
    // stretch the buttons across the whole screen.
    const int height = parentWidget() ? parentWidget()->height() : width;
    // A 1200 x 800 parent gives 800 - 16 = 784, a 400 x 900 one gives 384. A parent that has no
    // height yet falls back to the width, and very narrow windows stop at 0 instead of going
    // negative.
    return qMax(0, qMin(width, height > 0 ? height : width) - 2 * kEdgePadding);
}

int ForwardActionSheet::heightForWidth(int width) const {
    const int inner = sheetWidth(width);
    const int group = m_group->layout()->hasHeightForWidth()
                          ? m_group->layout()->totalHeightForWidth(inner)
                          : m_group->sizeHint().height();
    // Three paddings of 8 and the cancel button's 57 add 81 to the group. Two actions without a
    // message make a group of 57 + 1 + 57 = 115, so the sheet is 196 high.
    return kEdgePadding + group + kEdgePadding + kActionHeight + kEdgePadding;
}

QSize ForwardActionSheet::sizeHint() const {
    const int width = parentWidget() ? parentWidget()->width() : 400;
    return QSize(width, heightForWidth(width));
}

void ForwardActionSheet::placeCards() {
    const int inner = sheetWidth(width());
    const int left = (width() - inner) / 2;
    // Positions are counted up from the bottom edge, so surplus height stays above the group. At a
    // height of 196 the cancel card starts at 131, and a group of 115 starts at 131 - 8 - 115 = 8.
    const int cancelTop = height() - kEdgePadding - kActionHeight;
    const int group = m_group->layout()->hasHeightForWidth()
                          ? m_group->layout()->totalHeightForWidth(inner)
                          : m_group->sizeHint().height();
    m_cancelCard->setGeometry(left, cancelTop, inner, kActionHeight);
    m_group->setGeometry(left, cancelTop - kEdgePadding - group, inner, group);
}

void ForwardActionSheet::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeCards();
}

bool ForwardActionSheet::isBesideCards(const QPoint& pos) const {
    // The 8 pixel gap between the two cards counts as beside them too; the rounded corners count
    // as card, because only the rectangles are compared.
    return !m_group->geometry().contains(pos) && !m_cancelCard->geometry().contains(pos);
}

void ForwardActionSheet::mousePressEvent(QMouseEvent* event) {
    // Presses on the message or a divider also arrive here, since those widgets do not take them,
    // so the position decides where the press began.
    m_pressBeside = isBesideCards(event->position().toPoint());
    event->accept();
}

void ForwardActionSheet::mouseReleaseEvent(QMouseEvent* event) {
    // The sheet spans the window's width; a tap beside its cards is a tap on the barrier.
    event->accept();
    // Both ends of the click must lie beside the cards; dragging off a card, or onto one,
    // dismisses nothing.
    const bool beside = m_pressBeside && isBesideCards(event->position().toPoint());
    m_pressBeside = false;
    if (beside) Q_EMIT answered(std::nullopt);
}

ForwardActionSheet* ForwardActionSheet::openSheet(const QWidget* context) {
    if (!context || !context->window()) return nullptr;
    for (ForwardActionSheet* sheet : context->window()->findChildren<ForwardActionSheet*>()) {
        // A sheet counts only while its direct parent is a route that is still open, so one whose
        // route has closed but which still hangs in the widget tree is passed over.
        const auto* route = qobject_cast<const KUIKitModalRoute*>(sheet->parentWidget());
        if (route && !route->isClosed()) return sheet;
    }
    return nullptr;
}

QCoro::Task<std::optional<QVariant>> ForwardActionSheet::show(QWidget* context, Options options) {
    if (!context) co_return std::nullopt;
    auto* sheet = new ForwardActionSheet(std::move(options));
    KUIKitModalRoute::Options routeOptions;
    routeOptions.placement = KUIKitModalRoute::Placement::bottom;
    // 0x66 is 102 of 255, which dims the window with black at 40 %.
    routeOptions.barrierColor = QColor::fromRgba(0x66000000);
    KUIKitModalRoute* route = KUIKitModalRoute::open(context, sheet, routeOptions);
    // When no route opens, the caller gets the same answer as for a dismissal.
    if (!route) co_return std::nullopt;
    const QPointer<KUIKitModalRoute> guard(route);
    // Connected before the wait below, so no answer can be missed. The route is the receiver,
    // which ends the connection when it is destroyed, and the guarded pointer keeps the handler
    // from calling a route that is gone.
    connect(sheet, &ForwardActionSheet::answered, route, [guard](std::optional<QVariant> value) {
        if (guard) guard->close(std::move(value));
    });
    // Neither the sheet nor the route is used after this point, as both may have been destroyed by
    // the time the coroutine resumes.
    const std::optional<QVariant> answer = co_await route->result();
    co_return answer;
}

}  // namespace korvane
