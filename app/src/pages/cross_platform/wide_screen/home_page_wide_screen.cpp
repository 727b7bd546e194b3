#include "home_page_wide_screen.h"

#include "src/pages/home_placeholder_panel.h"

#include <QVBoxLayout>

HomePageWideScreen::HomePageWideScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("homePageWideScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new HomePlaceholderPanel(this));
}
