#include "src/contact/new_contact.h"

#include "src/widgets/not_yet_page.h"

#include <QVBoxLayout>

NewContact::NewContact(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("newContactPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new NotYetPage(QStringLiteral("新的联系人"), this));
}
