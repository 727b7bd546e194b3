#include "src/contact/black_list.h"

#include "src/widgets/not_yet_page.h"

#include <QVBoxLayout>

BlackList::BlackList(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("blackListPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new NotYetPage(QStringLiteral("黑名单"), this));
}
