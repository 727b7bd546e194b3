#include "home_page_wide_screen.h"

#include "src/pages/home_placeholder_panel.h"

#include <QVBoxLayout>

QPointer<HomePageWideScreen> HomePageWideScreen::s_current;

HomePageWideScreen::HomePageWideScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("homePageWideScreen"));
    s_current = this;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new HomePlaceholderPanel(this));
}

HomePageWideScreen::~HomePageWideScreen() {
    if (s_current == this) s_current = nullptr;
}

HomePageWideScreen* HomePageWideScreen::current() {
    return s_current.data();
}

void HomePageWideScreen::navigateToChat(const ChatConversation& conversation) {
    Q_UNUSED(conversation);
}
