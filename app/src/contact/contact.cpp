#include "src/contact/contact.h"

#include "src/widgets/not_yet_page.h"

#include <QVBoxLayout>

Contact::Contact(Options options, QWidget* parent)
    : QWidget(parent), m_options(std::move(options)) {
    setObjectName(QStringLiteral("contactsTab"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new NotYetPage(QStringLiteral("通讯录"), this));
}
