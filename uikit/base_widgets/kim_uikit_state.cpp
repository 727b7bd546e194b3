/*
 * Connects kit widgets to the theme model and the core service, both looked up at construction and
 * held as guarded pointers. A missing model yields the default theme, and a notice without a core
 * service is dropped. Each build, from polish, a theme change or the subclass, goes through
 * kimBuild().
 */
#include "base_widgets/kim_uikit_state.h"

#include "business_logic/kui_theme_view_model.h"
#include "data_services/core/core_services_impl.h"
#include "data_services/service_locator.h"

#include <QEvent>

namespace {

KUITheme themeOf(const KUIThemeViewModel* model) {
    return model ? model->theme() : KUITheme::defaultTheme();
}

}  // namespace

KIMUIKitState::KIMUIKitState(QWidget* parent)
    : QWidget(parent),
      m_core(serviceLocator.get<CoreServicesImpl>()),
      m_themeModel(serviceLocator.get<KUIThemeViewModel>()) {
    if (m_themeModel) {
        // The widget is the context: the connection ends with it.
        connect(m_themeModel, &KUIThemeViewModel::changed, this, [this]() {
            // A change before the first build needs no action, since that build reads the theme
            // current by then.
            if (m_built) kimBuild();
        });
    }
}

KIMUIKitState::~KIMUIKitState() = default;

CoreServicesImpl* KIMUIKitState::coreServices() const {
    return m_core;
}

void KIMUIKitState::kimBuild() {
    m_built = true;
    kuiBuild(KUIKitBuildValue{currentTheme()});
}

KUITheme KIMUIKitState::currentTheme() const {
    return themeOf(m_themeModel);
}

KUITheme KIMUIKitState::kitTheme() {
    return themeOf(serviceLocator.get<KUIThemeViewModel>());
}

void KIMUIKitState::onKIMCallback(const KIMCallback& notice) {
    if (m_core) m_core->callOnCallback(notice);
}

bool KIMUIKitState::event(QEvent* event) {
    if (event->type() == QEvent::Polish && !m_built) kimBuild();
    return QWidget::event(event);
}
