/*
 * Builds a settings row once, as a switch row or a value row, and paints its background itself.
 * The widgets of the kind not built stay null, so the setters and applyTheme() test each pointer
 * before using it. Colours come from applyTheme(), which runs at the end of construction and again
 * on each change of the colour set.
 */
#include "custom_operation_item.h"

#include "app_style.h"
#include "src/provider/default_theme_data.h"
#include "switch_button.h"
#include "tinted_icon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace {

constexpr int kInset = 16;
constexpr int kArrowSize = 16;
constexpr int kArrowGap = 8;

}  // namespace

CustomOperationItem::CustomOperationItem(Args args, QWidget* parent)
    : QWidget(parent),
      m_kind(args.kind),
      m_value(std::move(args.value)),
      m_onSwitchChange(std::move(args.onSwitchChange)) {
    setAttribute(Qt::WA_StyledBackground, false);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kInset, kInset, kInset, kInset);
    row->setSpacing(0);

    m_title = new QLabel(args.title, this);
    m_title->setObjectName(QStringLiteral("title"));
    AppStyle::setFont(m_title, 16);
    // The title takes the spare width, which pushes the other parts to the right edge.
    m_title->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(m_title, 1);

    if (isSwitch()) {
        m_switch = new SwitchButton(this);
        m_switch->setObjectName(QStringLiteral("switch"));
        m_switch->setChecked(args.switchValue.value_or(false));
        // With no callback a toggle could reach nobody, so the switch takes no input until
        // setOnSwitchChange() supplies one.
        m_switch->setEnabled(static_cast<bool>(m_onSwitchChange));
        // The lambda reads the member at each toggle, so a callback replaced later is used without
        // a new connection.
        connect(m_switch, &SwitchButton::toggleRequested, this, [this](bool on) {
            if (m_onSwitchChange) m_onSwitchChange(on);
        });
        row->addWidget(m_switch, 0, Qt::AlignVCenter);
        // The value, trailing view and arrow belong to the value kind only.
        if (args.trailing) args.trailing->deleteLater();
    } else {
        m_valueLabel = new QLabel(this);
        m_valueLabel->setObjectName(QStringLiteral("value"));
        AppStyle::setFont(m_valueLabel, 14);
        m_valueLabel->setTextFormat(Qt::PlainText);
        row->addWidget(m_valueLabel, 0, Qt::AlignVCenter);
        if (args.trailing) {
            m_trailing = args.trailing;
            // As a child of the row, the view is deleted together with it.
            m_trailing->setParent(this);
            row->addWidget(m_trailing, 0, Qt::AlignVCenter);
        }
        if (args.showArrow) {
            row->addSpacing(kArrowGap);
            m_arrow = new QLabel(this);
            m_arrow->setObjectName(QStringLiteral("arrow"));
            m_arrow->setFixedSize(kArrowSize, kArrowSize);
            row->addWidget(m_arrow, 0, Qt::AlignVCenter);
        }
        // Going through the setter also hides the label when there is no value.
        setValue(m_value);
    }

    connect(&DefaultThemeData::instance(), &DefaultThemeData::changed, this,
            &CustomOperationItem::applyTheme);
    // Must follow the creation of the labels and the switch, since it colours whichever exist.
    applyTheme();
}

CustomOperationItem::~CustomOperationItem() = default;

QString CustomOperationItem::title() const {
    return m_title->text();
}

void CustomOperationItem::setValue(std::optional<QString> value) {
    m_value = std::move(value);
    if (!m_valueLabel) return;
    m_valueLabel->setText(m_value.value_or(QString()));
    // An empty string still counts as a value and keeps the label visible; only nullopt hides it.
    m_valueLabel->setVisible(m_value.has_value());
}

void CustomOperationItem::setSwitchValue(std::optional<bool> on) {
    if (m_switch) m_switch->setChecked(on.value_or(false));
}

bool CustomOperationItem::switchValue() const {
    // A value row has no switch and reports false.
    return m_switch && m_switch->isChecked();
}

void CustomOperationItem::setOnSwitchChange(std::function<void(bool)> onChange) {
    m_onSwitchChange = std::move(onChange);
    if (m_switch) m_switch->setEnabled(static_cast<bool>(m_onSwitchChange));
}

void CustomOperationItem::applyTheme() {
    m_background = AppStyle::card();
    QPalette titlePalette = m_title->palette();
    titlePalette.setColor(QPalette::WindowText, AppStyle::text());
    m_title->setPalette(titlePalette);
    const QColor weak = AppStyle::weakText();
    if (m_valueLabel) {
        QPalette palette = m_valueLabel->palette();
        palette.setColor(QPalette::WindowText, weak);
        m_valueLabel->setPalette(palette);
    }
    // The colour is part of the arrow's pixmap, so a new palette would not change it and the
    // pixmap is made again.
    if (m_arrow)
        m_arrow->setPixmap(
            tintedIcon(QStringLiteral("arrow_forward"), kArrowSize, weak, devicePixelRatioF()));
    if (m_switch) m_switch->setActiveColor(AppStyle::primary());
    update();
}

void CustomOperationItem::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), m_background);
}
