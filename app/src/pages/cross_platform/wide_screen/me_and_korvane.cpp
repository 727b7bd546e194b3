/*
 * Fills the pane with the profile page and paints the theme's wide background behind it, refreshed
 * on each theme change.
 */
#include "me_and_korvane.h"

#include "src/pages/me/my_profile.h"
#include "src/provider/default_theme_data.h"
#include "src/widgets/app_style.h"
#include "ui/utils/kui_kit_screen_utils.h"

#include <QVBoxLayout>

MeAndKorvane::MeAndKorvane(QWidget* parent) : QWidget(parent), m_myProfile(new MyProfile(this)) {
    setObjectName(QStringLiteral("meAndKorvane"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_myProfile, 1);
    connect(&DefaultThemeData::instance(), &DefaultThemeData::changed, this,
            &MeAndKorvane::applyTheme);
    applyTheme();
}

void MeAndKorvane::applyTheme() {
    const auto wide = AppStyle::theme().wideBackgroundColor;
    const bool desktop = KUIKitScreenUtils::getFormFactor() == DeviceType::Desktop;
    // Filling is switched off when the theme has no wide colour or the device is not a desktop, so
    // a colour left in the palette by an earlier theme is no longer painted.
    setAutoFillBackground(desktop && wide.has_value());
    if (desktop && wide) {
        QPalette pal = palette();
        pal.setColor(QPalette::Window, *wide);
        setPalette(pal);
    }
}
