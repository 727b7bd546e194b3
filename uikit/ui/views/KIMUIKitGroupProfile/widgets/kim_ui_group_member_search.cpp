/*
 * Builds a member search field with a divider below it and reports typed text through a debounced
 * callback. The desktop uses the shared search input, other form factors a framed line edit made
 * by buildPhoneField; in both cases m_field is the editor and m_debounced receives its text. Theme
 * colours are applied separately in kuiBuild, which can run again on the finished widgets.
 */
#include "ui/views/KIMUIKitGroupProfile/widgets/kim_ui_group_member_search.h"

#include "theme/kui_default_colors.h"
#include "ui/utils/kui_kit_screen_utils.h"
#include "ui/utils/optimize_utils.h"
#include "ui/views/KIMUIKitSearch/pureUI/kim_uikit_search_input.h"
#include "ui/widgets/tinted_svg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

const QString kSearchIconKimUiGroupMemberSearch = QStringLiteral(":/images/profile/search.svg");

}  // namespace

GroupMemberSearchTextField::GroupMemberSearchTextField(
    std::function<void(const QString&)> onTextChange, QWidget* parent)
    : KIMUIKitState(parent),
      m_desktop(KUIKitScreenUtils::getFormFactor(parent) == DeviceType::Desktop) {
    setObjectName(QStringLiteral("groupMemberSearchTextField"));
    // Set before either field is built, since the text handlers of both call it. An empty
    // `onTextChange` is accepted and simply not called.
    m_debounced = OptimizeUtils::debounce<QString>(
        [onTextChange](QString text) {
            if (onTextChange) onTextChange(text);
        },
        std::chrono::milliseconds(kDebounceMs));
    auto* column = new QVBoxLayout(this);
    // Phone: 12 at the sides, 8 above, and a spacing of 8 between field and divider. Desktop: no
    // margins or spacing.
    column->setContentsMargins(m_desktop ? 0 : 12, m_desktop ? 0 : 8, m_desktop ? 0 : 12, 0);
    column->setSpacing(m_desktop ? 0 : 8);
    if (m_desktop) {
        KIMUIKitSearchInput::Options options;
        options.prefixIcon = kSearchIconKimUiGroupMemberSearch;
        options.prefixIconSize = kDesktopIconSize;
        options.prefixIconColor = QColor::fromRgba(kDesktopIconColor);
        // Focused as soon as it shows; the field is its own focus node.
        options.autoFocus = true;
        m_input = new KIMUIKitSearchInput(
            [this](const QString& text) {
                // The list below redraws on every search; the field keeps the focus through it.
                if (m_field && !m_field->hasFocus()) m_field->setFocus(Qt::OtherFocusReason);
                m_debounced(text);
            },
            options, this);
        m_input->setObjectName(QStringLiteral("groupMemberSearchInput"));
        m_field = m_input->textEditingController();
        m_field->setObjectName(QStringLiteral("groupMemberSearchField"));
        column->addWidget(m_input);
    } else {
        buildPhoneField(column);
    }
    auto* divider = new QWidget(this);
    divider->setObjectName(QStringLiteral("groupMemberSearchDivider"));
    divider->setFixedHeight(1);
    // A plain QWidget fills itself with its palette's Window colour when this is on; kuiBuild sets
    // the divider's colour that way.
    divider->setAutoFillBackground(true);
    auto* dividerRow = new QHBoxLayout;
    // The indent adds to the column's margin: the line starts at 74 on the desktop and at 12 + 74
    // = 86 on the phone.
    dividerRow->setContentsMargins(74, 0, 0, 0);
    dividerRow->addWidget(divider);
    column->addLayout(dividerRow);
    // Stays last, because kuiBuild works on the frame and the divider, which have to exist by
    // then.
    kimBuild();
}

void GroupMemberSearchTextField::buildPhoneField(QVBoxLayout* column) {
    m_frame = new QWidget(this);
    m_frame->setObjectName(QStringLiteral("groupMemberSearchFrame"));
    auto* row = new QHBoxLayout(m_frame);
    row->setContentsMargins(10, 4, 10, 4);
    row->setSpacing(6);
    auto* icon = new QLabel(m_frame);
    icon->setObjectName(QStringLiteral("groupMemberSearchIcon"));
    icon->setPixmap(kuiTintedSvg(kSearchIconKimUiGroupMemberSearch, QSize(18, 18),
                                 QColor(0x99, 0x99, 0x99), 2.0));
    row->addWidget(icon);
    m_field = new QLineEdit(m_frame);
    m_field->setObjectName(QStringLiteral("groupMemberSearchField"));
    m_field->setPlaceholderText(kHint);
    m_field->setFrame(false);
    // The editor draws no background or border, so the rounded frame behind it shows through and
    // looks like the field.
    m_field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    row->addWidget(m_field, 1);
    column->addWidget(m_frame);
    connect(m_field, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_debounced(text); });
}

void GroupMemberSearchTextField::kuiBuild(const KUIKitBuildValue& value) {
    // The frame is created by buildPhoneField, so the desktop layout skips this part.
    if (m_frame) {
        const QColor weak =
            value.theme.weakBackgroundColor.value_or(QColor::fromRgba(KUIColors::kGreyFill));
        // The selector names the frame so that the style does not spread to the icon and editor
        // inside it; it must match the object name set in buildPhoneField. HexArgb keeps the
        // colour's alpha, which the plain name() would drop.
        m_frame->setStyleSheet(
            QStringLiteral("#groupMemberSearchFrame { background: %1; border-radius: 5px; }")
                .arg(weak.name(QColor::HexArgb)));
    }
    // The divider has no member pointer and is found by its object name, so renaming it in the
    // constructor would leave it uncoloured.
    if (auto* divider = findChild<QWidget*>(QStringLiteral("groupMemberSearchDivider"))) {
        QPalette palette = divider->palette();
        palette.setColor(QPalette::Window, value.theme.weakDividerColor.value_or(
                                               QColor::fromRgba(KUIColors::kWeakDivider)));
        divider->setPalette(palette);
    }
}
