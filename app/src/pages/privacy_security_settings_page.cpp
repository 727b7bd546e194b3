/*
 * Builds a settings menu page whose two rows each push a further page onto the navigator. The
 * constructor has the shared frame supply the bar and outer layout, puts the card of rows in a
 * scroll area, and paints the page background last. A click runs the row's callback, which looks
 * up the navigator at that moment, so the page keeps no pointer to it.
 */
#include "privacy_security_settings_page.h"

#include "src/navigator.h"
#include "src/privacy_settings.h"
#include "src/provider/default_theme_data.h"
#include "src/security_settings.h"
#include "src/widgets/app_style.h"
#include "src/widgets/page_app_bar.h"
#include "src/widgets/settings_group.h"
#include "src/widgets/settings_item.h"
#include "src/widgets/settings_page_frame.h"

#include <QScrollArea>
#include <QVBoxLayout>

PrivacySecuritySettingsPage::PrivacySecuritySettingsPage(QWidget* parent) : QWidget(parent) {
    const ThemeColorMap& theme = DefaultThemeData::instance().theme();
    auto* bar = new PageAppBar(tr("账号与安全"));
    bar->setBoldTitle(false);
    QVBoxLayout* layout =
        SettingsPageFrame::build(this, QStringLiteral("privacySecuritySettingsPage"), bar);

    // fromRgba reads the top byte as alpha: 0xFF4CAF50 is opaque (255) with red 76, green 175 and
    // blue 80.
    auto* privacy = new SettingsItem(
        QStringLiteral("lock"), QColor::fromRgba(0xFF4CAF50), tr("隐私设置"), tr("账号隐私设置"),
        [this] { openPrivacySettings(); }, theme, true);
    privacy->setObjectName(QStringLiteral("privacySettingsItem"));
    auto* security = new SettingsItem(
        QStringLiteral("shield"), QColor::fromRgba(0xFF9E9E9E), tr("安全设置"), std::nullopt,
        [this] { openSecuritySettings(); }, theme, false);
    security->setObjectName(QStringLiteral("securitySettingsItem"));
    auto* group = new SettingsGroup({privacy, security}, theme);
    group->setObjectName(QStringLiteral("settingsGroup"));

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("bodyScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* column = new QWidget(scroll);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);
    columnLayout->addWidget(group);
    // The resizable scroll area stretches the column to the viewport; this takes up the spare
    // height so that the card stays at the top.
    columnLayout->addStretch(1);
    scroll->setWidget(column);
    scroll->viewport()->setAutoFillBackground(false);
    // Must follow setWidget(), which turns the widget's background fill on; left on, it would hide
    // the page colour.
    column->setAutoFillBackground(false);
    layout->addWidget(scroll, 1);

    applyTheme();
}

PrivacySecuritySettingsPage::~PrivacySecuritySettingsPage() = default;

void PrivacySecuritySettingsPage::applyTheme() {
    // The menu keeps its own grey over the frame's.
    const bool dark = AppStyle::isDark();
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, dark ? QColor(Qt::black) : QColor::fromRgba(0xFFF2F2F7));
    setPalette(palette);
}

void PrivacySecuritySettingsPage::openPrivacySettings() {
    // Without a navigator the click does nothing.
    if (Navigator* navigator = Navigator::of(this))
        navigator->push([]() -> QWidget* { return new PrivacySettingsPage; });
}

void PrivacySecuritySettingsPage::openSecuritySettings() {
    if (Navigator* navigator = Navigator::of(this))
        navigator->push([]() -> QWidget* { return new SecuritySettingsPage; });
}
