/*
 * Keeps the current colour set and passes it to the kit through a function given at construction.
 * loadTheme() and applySystemBrightness() call that function first and store the set afterwards,
 * while setTheme() only stores and notifies. Palette events of the application arrive through
 * eventFilter() and have an effect only while the theme type is system.
 */
#include "default_theme_data.h"

#include "data_services/core/core_services_impl.h"
#include "data_services/core/kim_uikit_core.h"
#include "theme/kui_default_colors.h"

#include <QCoreApplication>
#include <QEvent>

DefaultThemeData::DefaultThemeData(KitThemeSink applyToKit, QObject* parent)
    : QObject(parent), m_applyToKit(std::move(applyToKit)), m_theme(DefTheme::light()) {
    // The platform reports a change of its colours (dark mode) as a palette change of the
    // application object.
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

DefaultThemeData::~DefaultThemeData() {
    // The application object may already be gone here: when it owns this model, it deletes its
    // children after instance() has become null.
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

DefaultThemeData& DefaultThemeData::instance() {
    static DefaultThemeData* model = [] {
        CoreServicesImpl* core = KIMUIKitCore::getInstance();
        auto* created = new DefaultThemeData(
            [core](const ThemeColorMap& colours) { core->setTheme(toKitTheme(colours)); },
            QCoreApplication::instance());
        // Runs before the caller gets the reference, so no one can have connected to changed()
        // yet.
        created->loadTheme();
        return created;
    }();
    return *model;
}

void DefaultThemeData::setTheme(const ThemeColorMap& theme) {
    m_theme = theme;
    Q_EMIT changed();
}

// Stores the set directly and not through setTheme(), so changed() is not emitted.
void DefaultThemeData::loadTheme() {
    m_themeType = ThemeType::light;
    const ThemeColorMap theme = DefTheme::defaultTheme(ThemeType::light);
    if (m_applyToKit) m_applyToKit(theme);
    m_theme = theme;
}

KUITheme DefaultThemeData::toKitTheme(const ThemeColorMap& colours) {
    KUITheme::ColorMap map;
    for (auto it = colours.cbegin(); it != colours.cend(); ++it) map.insert(it.key(), it.value());
    return KUITheme::fromJson(map);
}

bool DefaultThemeData::isDark() const {
    const auto it = m_theme.constFind(QStringLiteral("appbarTextColor"));
    return it != m_theme.cend() && it->rgba() == KUIColors::kWhite;
}

bool DefaultThemeData::eventFilter(QObject* watched, QEvent* event) {
    // A filter on the application object sees events of other objects too, hence the test of the
    // receiver.
    if (event->type() == QEvent::ApplicationPaletteChange &&
        watched == QCoreApplication::instance()) {
        applySystemBrightness();
    }
    return QObject::eventFilter(watched, event);
}

void DefaultThemeData::applySystemBrightness() {
    if (m_themeType != ThemeType::system) return;
    const ThemeColorMap theme = DefTheme::defaultTheme(ThemeType::system);
    if (m_applyToKit) m_applyToKit(theme);
    setTheme(theme);
}
