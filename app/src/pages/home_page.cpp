#include "home_page.h"

#include "managers/update_manager.h"
#include "src/pages/home_placeholder_panel.h"

#include <QVBoxLayout>

HomePage::HomePage(int tab, QWidget* parent) : QWidget(parent), m_tab(tab) {
    setObjectName(QStringLiteral("homePage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new HomePlaceholderPanel(this));
    // The quiet update check: only a newer version is reported.
    UpdateManager::instance().checkUpdate(this, false);
}
