#include "src/contact/add_group.h"

#include "src/widgets/not_yet_page.h"

#include <QVBoxLayout>

AddGroup::AddGroup(Options options, QWidget* parent)
    : QWidget(parent), m_options(std::move(options)) {
    setObjectName(QStringLiteral("addGroupPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new NotYetPage(QStringLiteral("添加群聊"), this));
}
