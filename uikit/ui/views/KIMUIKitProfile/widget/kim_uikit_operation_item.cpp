/*
 * Builds one settings row out of labels, an optional switch or check box and a caller's value
 * widget. The constructor picks one of three layouts from the form factor and the options, and
 * that choice stays for the row's lifetime. Later theme builds only recolour the parts already
 * made, and parts a layout leaves out stay null, which the colouring code allows for. User toggles
 * go out through the caller's callback, while new values come in through setOperationValue.
 */
#include "ui/views/KIMUIKitProfile/widget/kim_uikit_operation_item.h"

#include "theme/kui_default_colors.h"
#include "ui/utils/kui_kit_screen_utils.h"
#include "ui/utils/kui_text_scale.h"
#include "ui/widgets/kui_kit_switch.h"
#include "ui/widgets/tinted_svg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {

constexpr QRgb kDesktopTitleColor = 0xFF7F7F7F;
constexpr int kDesktopTitleColumn = 130;
constexpr int kPhoneHorizontal = 16;

// The pixel size goes through KUITextScale together with the label's own font, so size changes
// belong there and not in a direct setFont call.
QLabel* textLabel(const QString& objectName, const QString& text, int pixelSize, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(objectName);
    QFont font = label->font();
    KUITextScale::setFont(label, font, pixelSize);
    return label;
}

// Accepts null because the description and the edit hint exist in some rows only. Changing a copy
// of the label's palette leaves its other colour roles as they were.
void setTextColor(QLabel* label, const QColor& color) {
    if (!label) return;
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

}  // namespace

// The form factor is read once, from the parent, so a parent has to be passed that already
// reflects the right device type.
KIMUIKitOperationItem::KIMUIKitOperationItem(bool isEmpty, const QString& operationName,
                                             Options options, QWidget* parent)
    : KIMUIKitStatelessWidget(parent),
      m_isEmpty(isEmpty),
      m_operationName(operationName),
      m_options(std::move(options)),
      m_desktop(KUIKitScreenUtils::getFormFactor(parent) == DeviceType::Desktop) {
    setObjectName(QStringLiteral("operationItem"));
    setMinimumHeight(KUIKitSwitch::trackSize().height());
    if (m_desktop && m_options.isUseCheckedBoxOnWide) {
        buildDesktop(true);
    } else if (m_desktop) {
        buildDesktop(false);
    } else {
        buildPhone();
    }
    kimBuild();
}

// Hands the caller's widget out once: the option is cleared and the row becomes its parent, and so
// deletes it. An object name set by the caller is kept; only an unnamed widget gets the default.
QWidget* KIMUIKitOperationItem::takeRightWidget() {
    QWidget* right = m_options.operationRightWidget;
    m_options.operationRightWidget = nullptr;
    if (!right) right = new QLabel(QString());
    right->setParent(this);
    if (right->objectName().isEmpty()) right->setObjectName(QStringLiteral("operationItemValue"));
    return right;
}

// A row without an operationValue starts switched off. The handler holds its own copy of the
// callback and only forwards the requested value; the stored option changes in setOperationValue.
KUIKitSwitch* KIMUIKitOperationItem::makeSwitch(bool checkBox) {
    auto* control =
        new KUIKitSwitch(checkBox ? KUIKitSwitch::Kind::checkBox : KUIKitSwitch::Kind::track, this);
    control->setObjectName(checkBox ? QStringLiteral("operationItemCheckBox")
                                    : QStringLiteral("operationItemSwitch"));
    control->setChecked(m_options.operationValue.value_or(false));
    const auto onChange = m_options.onSwitchChange;
    connect(control, &KUIKitSwitch::toggleRequested, this, [onChange](bool on) {
        if (onChange) onChange(on);
    });
    return control;
}

void KIMUIKitOperationItem::buildDesktop(bool checkBox) {
    auto* row = new QHBoxLayout(this);
    const int vertical = m_options.smallCardMode ? 0 : 4;
    row->setContentsMargins(0, vertical, 0, vertical);
    row->setSpacing(0);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->setAlignment(Qt::AlignVCenter);
    m_title = textLabel(QStringLiteral("operationItemTitle"), m_operationName, 14, this);
    titles->addWidget(m_title);
    if (m_options.operationDescription) {
        m_description = textLabel(QStringLiteral("operationItemDescription"),
                                  *m_options.operationDescription, 12, this);
        m_description->setWordWrap(true);
        titles->addWidget(m_description);
    }
    if (checkBox) {
        // A check box in front, the title over the description beside it; the type is ignored.
        m_switch = makeSwitch(true);
        row->addWidget(m_switch, 0, Qt::AlignVCenter);
        row->addSpacing(4);
        row->addLayout(titles, 1);
        return;
    }
    // The fixed width makes the values of stacked rows start at the same x, however long their
    // titles are.
    auto* titleColumn = new QWidget(this);
    titleColumn->setFixedWidth(kDesktopTitleColumn);
    titleColumn->setLayout(titles);
    // A layout installed on a widget takes the style's margins by default, which would push the
    // title out of line.
    titles->setContentsMargins(0, 0, 0, 0);
    row->addWidget(titleColumn, 0, Qt::AlignVCenter);
    if (m_options.type == kSwitchType) {
        m_switch = makeSwitch(false);
        row->addWidget(m_switch, 0, Qt::AlignVCenter);
        row->addStretch(1);
        return;
    }
    // The hint needs both an editable row and an empty value, and stands before the value widget.
    if (m_options.showAllowEditStatus && m_isEmpty) {
        m_editHint = textLabel(QStringLiteral("operationItemEditHint"),
                               m_options.wideEditText.value_or(kDefaultEditText), 14, this);
        row->addWidget(m_editHint, 0, Qt::AlignVCenter);
    }
    row->addWidget(takeRightWidget(), 1, Qt::AlignVCenter | Qt::AlignLeft);
}

// The bottom margin has one pixel more than the top, matching the line paintEvent leaves
// unpainted, so the content stays centred in the white area.
void KIMUIKitOperationItem::buildPhone() {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kPhoneHorizontal, 8, kPhoneHorizontal, 8 + 1);
    row->setSpacing(0);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    m_title = textLabel(QStringLiteral("operationItemTitle"), m_operationName, 14, this);
    titles->addWidget(m_title);
    if (m_options.operationDescription) {
        m_description = textLabel(QStringLiteral("operationItemDescription"),
                                  *m_options.operationDescription, 12, this);
        m_description->setWordWrap(true);
        titles->addWidget(m_description);
    }
    // Switch rows end here, so they get neither a value widget nor an arrow, whatever
    // showAllowEditStatus says.
    if (m_options.type == kSwitchType) {
        row->addLayout(titles, 1);
        m_switch = makeSwitch(false);
        row->addWidget(m_switch, 0, Qt::AlignVCenter);
        return;
    }
    row->addLayout(titles, 1);
    // The room of the invisible switch every row holds.
    row->addSpacing(KUIKitSwitch::trackSize().width());
    QWidget* right = takeRightWidget();
    // Only labels have a text alignment to set; other widgets are just placed at the right by the
    // layout.
    if (auto* label = qobject_cast<QLabel*>(right)) {
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    row->addWidget(right, 1, Qt::AlignVCenter | Qt::AlignRight);
    if (m_options.showAllowEditStatus) {
        m_arrow = new QLabel(this);
        m_arrow->setObjectName(QStringLiteral("operationItemArrow"));
        m_arrow->setPixmap(kuiTintedSvg(QStringLiteral(":/images/popup/chevron_right.svg"),
                                        QSize(16, 16), QColor::fromRgba(KUIColors::kWeakText),
                                        2.0));
        row->addWidget(m_arrow, 0, Qt::AlignVCenter);
    }
}

void KIMUIKitOperationItem::kuiBuild(const KUIKitBuildValue& value) {
    const KUITheme& theme = value.theme;
    const QColor weak = theme.weakTextColor.value_or(QColor::fromRgba(KUIColors::kWeakText));
    // The grey title belongs to the desktop title column; check box and phone rows use black at
    // alpha 222, about 87 percent opaque.
    if (m_desktop && !m_options.isUseCheckedBoxOnWide) {
        setTextColor(m_title, QColor::fromRgba(kDesktopTitleColor));
    } else {
        setTextColor(m_title, QColor(0, 0, 0, 222));
    }
    setTextColor(m_description, weak);
    setTextColor(m_editHint, weak);
    if (m_switch)
        m_switch->setActiveColor(
            theme.primaryColor.value_or(QColor::fromRgba(KUIColors::kPrimary)));
    update();
}

// Without a switch the value is only stored and nothing visible changes.
void KIMUIKitOperationItem::setOperationValue(bool value) {
    m_options.operationValue = value;
    if (m_switch) m_switch->setChecked(value);
}

// Qt keeps sending the release to the pressed widget even outside it, so the rect test lets a user
// cancel by dragging off the row.
void KIMUIKitOperationItem::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        Q_EMIT clicked();
    }
    KIMUIKitStatelessWidget::mouseReleaseEvent(event);
}

// A 48 px high row is filled for 47 px on the phone and for all 48 on the desktop.
void KIMUIKitOperationItem::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The phone form leaves a 1 px gap under the row for the page's colour to show.
    painter.fillRect(rect().adjusted(0, 0, 0, m_desktop ? 0 : -1), Qt::white);
}
