#include "src/contact/new_contact.h"

#include "src/contact/neighbour_page_routing.h"
#include "src/widgets/app_style.h"
#include "src/widgets/page_app_bar.h"
#include "ui/views/KIMUIKitNewContact/kim_uikit_new_contact.h"

#include <QLabel>
#include <QVBoxLayout>

NewContact::NewContact(QWidget* parent) : QWidget(parent) {
    QVBoxLayout* layout = NeighbourPageRouting::cardPage(this, QStringLiteral("newContactPage"));
    layout->addWidget(NeighbourPageRouting::pageBar(this, kTitle));
    m_list = new KIMUIKitNewContact(
        []() {
            auto* empty = new QLabel(kEmptyText);
            empty->setObjectName(QStringLiteral("newContactEmpty"));
            empty->setAlignment(Qt::AlignCenter);
            empty->setStyleSheet(
                QStringLiteral("color: %1;").arg(AppStyle::css(AppStyle::weakText())));
            return empty;
        },
        std::nullopt, this);
    layout->addWidget(m_list, 1);
}
