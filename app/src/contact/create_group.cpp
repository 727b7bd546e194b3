#include "src/contact/create_group.h"

#include "src/widgets/not_yet_page.h"

#include <QVBoxLayout>

CreateGroup::CreateGroup(Options options, QWidget* parent)
    : QWidget(parent), m_options(std::move(options)) {
    setObjectName(QStringLiteral("createGroupPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new NotYetPage(QStringLiteral("发起会话"), this));
}
