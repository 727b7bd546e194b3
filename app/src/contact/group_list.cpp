#include "src/contact/group_list.h"

#include "src/widgets/not_yet_page.h"

#include <QVBoxLayout>

GroupList::GroupList(Options options, QWidget* parent)
    : QWidget(parent), m_options(std::move(options)) {
    setObjectName(QStringLiteral("groupListPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new NotYetPage(QStringLiteral("群组"), this));
}
