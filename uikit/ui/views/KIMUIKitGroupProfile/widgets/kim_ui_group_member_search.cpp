#include "ui/views/KIMUIKitGroupProfile/widgets/kim_ui_group_member_search.h"

#include "ui/utils/kui_kit_screen_utils.h"
#include "ui/utils/optimize_utils.h"
#include "ui/widgets/tinted_svg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr QRgb kDefaultWeakBackgroundKimUiGroupMemberSearch = 0xFFF2F3F5;
constexpr QRgb kDefaultDividerKimUiGroupMemberSearch = 0xFFE5E6E9;
constexpr QRgb kDesktopIcon = 0xFF979797;

}  // namespace

GroupMemberSearchTextField::GroupMemberSearchTextField(
    std::function<void(const QString&)> onTextChange, QWidget* parent)
    : KIMUIKitState(parent),
      m_field(new QLineEdit(this)),
      m_frame(new QWidget(this)),
      m_desktop(KUIKitScreenUtils::getFormFactor(parent) == DeviceType::Desktop) {
    setObjectName(QStringLiteral("groupMemberSearchTextField"));
    m_debounced = OptimizeUtils::debounce<QString>(
        [onTextChange](QString text) {
            if (onTextChange) onTextChange(text);
        },
        std::chrono::milliseconds(kDebounceMs));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(m_desktop ? 16 : 12, 8, m_desktop ? 16 : 12, 0);
    column->setSpacing(8);
    m_frame->setObjectName(QStringLiteral("groupMemberSearchFrame"));
    auto* row = new QHBoxLayout(m_frame);
    row->setContentsMargins(10, 4, 10, 4);
    row->setSpacing(6);
    auto* icon = new QLabel(m_frame);
    icon->setObjectName(QStringLiteral("groupMemberSearchIcon"));
    const int side = m_desktop ? 16 : 18;
    icon->setPixmap(
        kuiTintedSvg(QStringLiteral(":/images/profile/search.svg"), QSize(side, side),
                     m_desktop ? QColor::fromRgba(kDesktopIcon) : QColor(0x99, 0x99, 0x99), 2.0));
    row->addWidget(icon);
    m_field->setObjectName(QStringLiteral("groupMemberSearchField"));
    m_field->setPlaceholderText(kHint);
    m_field->setFrame(false);
    m_field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    row->addWidget(m_field, 1);
    column->addWidget(m_frame);
    auto* divider = new QWidget(this);
    divider->setObjectName(QStringLiteral("groupMemberSearchDivider"));
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    auto* dividerRow = new QHBoxLayout;
    dividerRow->setContentsMargins(74, 0, 0, 0);
    dividerRow->addWidget(divider);
    column->addLayout(dividerRow);
    connect(m_field, &QLineEdit::textChanged, this, [this](const QString& text) {
        // The desktop field keeps the focus while the list below redraws.
        if (m_desktop && !m_field->hasFocus()) m_field->setFocus(Qt::OtherFocusReason);
        m_debounced(text);
    });
    if (m_desktop) {
        QTimer::singleShot(0, m_field,
                           [field = m_field]() { field->setFocus(Qt::OtherFocusReason); });
    }
    kimBuild();
}

void GroupMemberSearchTextField::kuiBuild(const KUIKitBuildValue& value) {
    const QColor weak = value.theme.weakBackgroundColor.value_or(
        QColor::fromRgba(kDefaultWeakBackgroundKimUiGroupMemberSearch));
    m_frame->setStyleSheet(
        QStringLiteral("#groupMemberSearchFrame { background: %1; border-radius: 5px; }")
            .arg(weak.name(QColor::HexArgb)));
    if (auto* divider = findChild<QWidget*>(QStringLiteral("groupMemberSearchDivider"))) {
        QPalette palette = divider->palette();
        palette.setColor(QPalette::Window, value.theme.weakDividerColor.value_or(QColor::fromRgba(
                                               kDefaultDividerKimUiGroupMemberSearch)));
        divider->setPalette(palette);
    }
}
