/*
 * Shows a list of labelled actions as rows on a white rounded card and runs a row's callback when
 * it is clicked. The constructor installs the column layout and then asks for a build; the first
 * build creates the rows from the data, and later ones just pass the theme's text colour on to
 * them. The card's width limit depends on the window it sits in, so it is worked out again on
 * builds, on a change of parent and when the menu is shown. Labels too long for that width are cut
 * with an ellipsis when the row is painted.
 */
#include "ui/widgets/column_menu.h"

#include "theme/kui_default_colors.h"
#include "ui/utils/kui_text_scale.h"
#include "ui/widgets/ink_response.h"

#include <QAbstractButton>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {

constexpr int kCardRadius = 10;
constexpr int kCardSpacing = 4;
constexpr int kLabelPixelSize = 14;
constexpr int kIconSize = 16;

// A row of the menu: white, with the toolkit's ink (hover and press shades fading over 200 ms,
// a splash from the pressed point) over its full width.
class ColumnMenuRow : public QAbstractButton {
public:
    ColumnMenuRow(const ColumnMenuItem& item, const QMargins& padding, QWidget* parent)
        : QAbstractButton(parent),
          m_icon(item.icon),
          m_padding(padding),
          m_ink(new InkResponse([this]() { update(); }, this)) {
        m_ink->setObjectName(QStringLiteral("ink"));
        setText(item.label);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        QFont font = this->font();
        font.setUnderline(false);
        KUITextScale::setFont(this, font, kLabelPixelSize);
        // Expanding makes the row fill the card's width, so the ink and the click area reach both
        // edges; the height stays at the size hint.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    void setLabelColor(const QColor& color) {
        m_labelColor = color;
        update();
    }
    QColor labelColor() const { return m_labelColor; }
    bool hasIcon() const { return !m_icon.isNull(); }

    // Where the label starts inside the row.
    int labelLeft() const {
        // With a left padding of 10, a label starts at 10 without an icon and at 10 + 16 + 6 = 32
        // with one. Labels of rows with and without icons therefore don't line up.
        return m_padding.left() + (hasIcon() ? kIconSize + KUIKitColumnMenu::kIconGap : 0);
    }

    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        // The taller of text and icon sets the height, so an icon makes the row higher only when
        // the font is lower than 16 px.
        const int content = qMax(metrics.height(), hasIcon() ? kIconSize : 0);
        return QSize(labelLeft() + metrics.horizontalAdvance(text()) + m_padding.right(),
                     m_padding.top() + content + m_padding.bottom());
    }
    QSize minimumSizeHint() const override {
        // The label's width is left out, so the layout may squeeze a row below its full text when
        // the card hits its width limit; paintEvent() then shortens the text.
        return QSize(labelLeft() + m_padding.right(), sizeHint().height());
    }

protected:
    void enterEvent(QEnterEvent* event) override {
        m_ink->setHovered(true);
        QAbstractButton::enterEvent(event);
    }
    void leaveEvent(QEvent* event) override {
        m_ink->setHovered(false);
        QAbstractButton::leaveEvent(event);
    }
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) m_ink->setPressed(true, event->position());
        QAbstractButton::mousePressEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // The ink is let go before the base class call, because that call emits clicked() and the
        // row's callback may close the menu.
        if (event->button() == Qt::LeftButton) m_ink->setPressed(false);
        QAbstractButton::mouseReleaseEvent(event);
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // Background first, then ink, then icon and label: the fill would hide the ink, and the
        // ink would tint the content if it were painted last.
        painter.fillRect(rect(), Qt::white);
        m_ink->paint(&painter, rect());
        const QRect inner = rect().marginsRemoved(m_padding);
        if (hasIcon()) {
            // QRect's centre rounds down for even heights, hence the + 1: with the inner area at y
            // 10 and 20 px high, the centre is 19 and the icon starts at 12, with 2 px free above
            // and below.
            const QRect iconRect(inner.left(), inner.center().y() - kIconSize / 2 + 1, kIconSize,
                                 kIconSize);
            m_icon.paint(&painter, iconRect);
        }
        QRect textRect = inner;
        textRect.setLeft(labelLeft());
        painter.setPen(m_labelColor);
        painter.setFont(font());
        const QString shown =
            painter.fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width());
        painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, shown);
    }

private:
    QIcon m_icon;
    QMargins m_padding;
    InkResponse* m_ink;
    QColor m_labelColor = QColor::fromRgba(KUIColors::kDarkText);
};

}  // namespace

KUIKitColumnMenu::KUIKitColumnMenu(QList<ColumnMenuItem> data, std::optional<QMargins> itemPadding,
                                   QWidget* parent)
    : KIMUIKitState(parent),
      m_data(std::move(data)),
      m_itemPadding(itemPadding.value_or(QMargins(10, 10, 10, 10))) {
    setObjectName(QStringLiteral("kuiKitColumnMenu"));
    // kuiBuild() adds the rows to layout(), so the layout must be in place before kimBuild() is
    // called.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, kCardSpacing, 0, kCardSpacing);
    column->setSpacing(0);
    column->setSizeConstraint(QLayout::SetDefaultConstraint);
    kimBuild();
}

QList<QWidget*> KUIKitColumnMenu::renderMenuItems(const KUITheme& theme) {
    QList<QWidget*> rows;
    const QColor labelColor = theme.darkTextColor.value_or(QColor::fromRgba(KUIColors::kDarkText));
    for (int i = 0; i < m_data.size(); ++i) {
        auto* row = new ColumnMenuRow(m_data[i], m_itemPadding, this);
        row->setObjectName(QStringLiteral("columnMenuItem_%1").arg(i));
        row->setLabelColor(labelColor);
        // The lambda holds its own copy of the callback and so doesn't depend on m_data. An item
        // without a callback still gives a row, whose click does nothing.
        const auto onClick = m_data[i].onClick;
        connect(row, &QAbstractButton::clicked, this, [onClick]() {
            if (onClick) onClick();
        });
        rows.append(row);
    }
    return rows;
}

void KUIKitColumnMenu::kuiBuild(const KUIKitBuildValue& value) {
    // m_data is set once, so rows are made a single time. Making them on each build would add a
    // second set to the layout.
    if (m_rows.isEmpty() && !m_data.isEmpty()) {
        m_rows = renderMenuItems(value.theme);
        for (QWidget* row : m_rows) layout()->addWidget(row);
    } else {
        const QColor labelColor =
            value.theme.darkTextColor.value_or(QColor::fromRgba(KUIColors::kDarkText));
        // The cast holds because m_rows is filled from renderMenuItems(), which creates nothing
        // but ColumnMenuRow objects.
        for (QWidget* row : m_rows) static_cast<ColumnMenuRow*>(row)->setLabelColor(labelColor);
    }
    applyWidthLimit();
}

int KUIKitColumnMenu::maximumCardWidth() const {
    const QWidget* host = window();
    // Until the menu sits in a window, only the fixed limit applies.
    if (host == this) return kMaxWidth;
    // A 400 px window allows 280 px; an 800 px window would allow 560, so the fixed 350 applies.
    return qMin(int(host->width() * kMaxWidthFactor), kMaxWidth);
}

void KUIKitColumnMenu::applyWidthLimit() {
    setMaximumWidth(maximumCardWidth());
    updateGeometry();
}

QSize KUIKitColumnMenu::sizeHint() const {
    QSize hint = KIMUIKitState::sizeHint();
    // The layout's hint is as wide as the widest label asks for, so it is capped here too, for
    // callers that size the popup from the hint alone.
    hint.setWidth(qMin(hint.width(), maximumCardWidth()));
    return hint;
}

bool KUIKitColumnMenu::event(QEvent* event) {
    // Both events can put the menu into another window, whose width gives another limit.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) applyWidthLimit();
    return KIMUIKitState::event(event);
}

void KUIKitColumnMenu::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(rect(), kCardRadius, kCardRadius);
}
