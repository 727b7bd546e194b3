/*
 * Builds the band around a line edit, styles it from the theme and reports what the user types.
 * The constructor creates the widgets and fixes the phone or desktop sizes, and kuiBuild then
 * applies colours and icons to them. User edits run through onEdited, which trims the text,
 * updates the clear button and calls the callback. The clear button takes its own path with the
 * same three effects. A line edit passed in by the caller is only borrowed, and the destructor
 * hands it back.
 */
#include "ui/views/KIMUIKitSearch/pureUI/kim_uikit_search_input.h"

#include "theme/kui_default_colors.h"
#include "ui/utils/kui_kit_screen_utils.h"
#include "ui/utils/kui_text_scale.h"
#include "ui/widgets/tinted_svg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QToolButton>

namespace {

const QString kClearIcon = QStringLiteral(":/images/search/cancel.svg");
constexpr QRgb kDefaultBand = 0xFFF5F5F5;

// Writes a colour for a style sheet with its alpha as an integer from 0 to 255, so a translucent
// theme colour stays translucent. Opaque white becomes rgba(255,255,255,255).
QString rgba(const QColor& color) {
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alpha());
}

// "取消": a plain text that acts on a tap.
class CancelText : public QLabel {
public:
    CancelText(const QString& text, std::function<void()> onTap, QWidget* parent)
        : QLabel(text, parent), m_onTap(std::move(onTap)) {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Qt sends the release to the label that took the press even when the pointer has left it,
        // so the position is tested: dragging off the text cancels the tap.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
            m_onTap();
        }
        QLabel::mouseReleaseEvent(event);
    }

private:
    std::function<void()> m_onTap;
};

}  // namespace

// The form factor is read once, from the parent, and every size below depends on it. The options
// are copied because kuiBuild needs the prefix icon and its colour again at each build.
KIMUIKitSearchInput::KIMUIKitSearchInput(std::function<void(const QString&)> onChange,
                                         const Options& options, QWidget* parent)
    : KIMUIKitState(parent),
      m_onChange(std::move(onChange)),
      m_options(options),
      m_desktop(KUIKitScreenUtils::getFormFactor(parent) == DeviceType::Desktop),
      m_band(new QWidget(this)),
      m_clearButton(new QToolButton) {
    setObjectName(QStringLiteral("kimUIKitSearchInput"));
    m_field = options.controller ? options.controller : new QLineEdit;
    // A caller's field keeps an object name it already has; only an unnamed one gets the default.
    m_field->setObjectName(m_field->objectName().isEmpty() ? QStringLiteral("searchField")
                                                           : m_field->objectName());
    // This also replaces text that a caller's field already held: without an initValue the field
    // starts empty. A programmatic setText emits no textEdited, so the initial text is never
    // reported through m_onChange.
    m_field->setText(options.initValue.value_or(QString()));
    // The first text decides the flag as it is, blanks included.
    m_isEmpty = m_field->text().isEmpty();
    m_field->setPlaceholderText(kHint);
    m_field->setFrame(false);
    m_field->setClearButtonEnabled(false);
    m_field->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_field->setInputMethodHints(Qt::ImhNone);

    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_band);
    auto* band = new QHBoxLayout(m_band);
    band->setContentsMargins(m_desktop ? 12 : 16, m_desktop ? 8 : 10, m_desktop ? 12 : 16,
                             m_desktop ? 8 : 10);
    band->setSpacing(10);

    // The filled field: the icon in front, the line edit, the clear button at its end.
    auto* fill = new QWidget(m_band);
    // kuiBuild finds this widget again by its object name and uses the same name as the style
    // selector, so the three places must change together.
    fill->setObjectName(QStringLiteral("searchFieldFill"));
    fill->setFixedHeight(m_desktop ? kDesktopFieldHeight : kPhoneFieldHeight);
    auto* row = new QHBoxLayout(fill);
    row->setContentsMargins(8, 0, 4, 0);
    row->setSpacing(6);
    if (!options.prefixIcon.isEmpty()) {
        m_prefix = new QLabel(fill);
        m_prefix->setObjectName(QStringLiteral("searchPrefixIcon"));
        m_prefix->setFixedSize(options.prefixIconSize, options.prefixIconSize);
        row->addWidget(m_prefix);
    }
    // The field becomes a grandchild of m_band, field to fill to band. The destructor tests
    // exactly this nesting before it gives a caller's field back.
    m_field->setParent(fill);
    row->addWidget(m_field, 1);
    m_clearButton->setParent(fill);
    m_clearButton->setObjectName(QStringLiteral("searchClearButton"));
    m_clearButton->setAutoRaise(true);
    m_clearButton->setCursor(Qt::PointingHandCursor);
    // Without a focus policy, a click on the button leaves the keyboard focus in the line edit, so
    // the user can go on typing.
    m_clearButton->setFocusPolicy(Qt::NoFocus);
    m_clearButton->setFixedSize(m_desktop ? 20 : 24, m_desktop ? 20 : 24);
    m_clearButton->setVisible(!m_isEmpty);
    row->addWidget(m_clearButton);
    band->addWidget(fill, 1);

    // On the desktop m_cancel stays null, which kuiBuild checks before styling it.
    if (!m_desktop) {
        m_cancel = new CancelText(
            kCancelText, [this]() { Q_EMIT popRequested(); }, m_band);
        m_cancel->setObjectName(QStringLiteral("searchCancel"));
        band->addWidget(m_cancel);
    }

    // textEdited fires for user input only. Text that a caller sets through
    // textEditingController() therefore changes neither the clear button nor m_isEmpty and is not
    // reported.
    connect(m_field, &QLineEdit::textEdited, this, &KIMUIKitSearchInput::onEdited);
    connect(m_clearButton, &QToolButton::clicked, this, &KIMUIKitSearchInput::clear);
    // The build comes last because kuiBuild works on the field, the prefix icon and the cancel
    // text created above.
    kimBuild();
}

// Runs before QWidget deletes its children, which would otherwise take the caller's field with
// them. The field is detached only while it still sits where the constructor put it; one that the
// caller has moved elsewhere is left alone. After detaching it has no parent, so the caller must
// delete it.
KIMUIKitSearchInput::~KIMUIKitSearchInput() {
    // A caller's field outlives the band it was placed in.
    if (m_options.controller && m_field && m_field->parent() != nullptr &&
        m_field->parentWidget()->parentWidget() == m_band) {
        m_field->setParent(nullptr);
    }
}

void KIMUIKitSearchInput::kuiBuild(const KUIKitBuildValue& value) {
    const KUITheme& theme = value.theme;
    const QColor hint = theme.weakTextColor.value_or(QColor::fromRgba(KUIColors::kHintGrey));
    const QColor text = theme.darkTextColor.value_or(QColor::fromRgba(KUIColors::kTitleInk));
    // On the phone the band follows the app bar colour, then the primary colour, then the default
    // grey. The desktop has a single theme colour before that same default.
    const QColor band = m_desktop
                            ? theme.wideBackgroundColor.value_or(QColor::fromRgba(kDefaultBand))
                            : theme.appbarBgColor.value_or(
                                  theme.primaryColor.value_or(QColor::fromRgba(kDefaultBand)));
    const QColor fill = m_desktop
                            ? theme.inputFillColor.value_or(theme.weakBackgroundColor.value_or(
                                  QColor::fromRgba(KUIColors::kWeakBackground)))
                            : QColor(Qt::white);
    const int textPx = m_desktop ? 12 : 14;
    m_band->setAutoFillBackground(true);
    QPalette bandPalette = m_band->palette();
    bandPalette.setColor(QPalette::Window, band);
    m_band->setPalette(bandPalette);
    if (auto* fillWidget = m_band->findChild<QWidget*>(QStringLiteral("searchFieldFill"))) {
        fillWidget->setStyleSheet(
            QStringLiteral("#searchFieldFill { background: %1; border-radius: 4px; }")
                .arg(rgba(fill)));
    }
    // Placeholder and text need different colours, so both go through the palette; the style sheet
    // below names no colour that would override them.
    QPalette palette = m_field->palette();
    palette.setColor(QPalette::PlaceholderText, hint);
    palette.setColor(QPalette::Text, text);
    m_field->setPalette(palette);
    KUITextScale::setStyleSheet(
        m_field,
        QStringLiteral("QLineEdit { background: transparent; border: none; font-size: %1px; }")
            .arg(textPx));
    if (m_prefix) {
        m_prefix->setPixmap(kuiTintedSvg(
            m_options.prefixIcon, QSize(m_options.prefixIconSize, m_options.prefixIconSize),
            m_options.prefixIconColor.value_or(hint), devicePixelRatioF()));
    }
    const int clearSide = m_desktop ? 14 : 18;
    m_clearButton->setIcon(
        kuiTintedSvg(kClearIcon, QSize(clearSide, clearSide), hint, devicePixelRatioF()));
    m_clearButton->setIconSize(QSize(clearSide, clearSide));
    m_clearButton->setStyleSheet(QStringLiteral("QToolButton { border: none; }"));
    if (m_cancel) {
        const QColor cancel =
            theme.appbarTextColor.value_or(QColor::fromRgba(KUIColors::kTitleInk));
        KUITextScale::setStyleSheet(
            m_cancel, QStringLiteral("QLabel { color: %1; font-size: 14px; }").arg(rgba(cancel)));
    }
}

void KIMUIKitSearchInput::showEvent(QShowEvent* event) {
    KIMUIKitState::showEvent(event);
    // Focus is given on the first show only, so showing the page again later does not pull the
    // focus back.
    if (m_options.autoFocus && !m_focusGiven && m_field) {
        m_focusGiven = true;
        m_field->setFocus(Qt::OtherFocusReason);
    }
}

// The flag and the button change only when the trimmed text turns empty or stops being so, but the
// callback runs on every edit. Typing a blank after "ab" reports "ab" a second time, and a lone
// blank in an empty field reports "" and keeps the button hidden.
void KIMUIKitSearchInput::onEdited(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() != m_isEmpty) {
        m_isEmpty = trimmed.isEmpty();
        m_clearButton->setVisible(!m_isEmpty);
    }
    if (m_onChange) m_onChange(trimmed);
}

void KIMUIKitSearchInput::clear() {
    // QLineEdit::clear() emits no textEdited, so onEdited does not run, and the flag, the button
    // and the report are handled here.
    if (m_field) m_field->clear();
    m_isEmpty = true;
    m_clearButton->setVisible(false);
    if (m_onChange) m_onChange(QString());
}
