#include "src/group_profile/group_profile_page.h"

#include "src/widgets/not_yet_page.h"

#include <QVBoxLayout>

GroupProfilePage::GroupProfilePage(Options options, QWidget* parent)
    : QWidget(parent), m_options(std::move(options)) {
    setObjectName(QStringLiteral("groupProfilePage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new NotYetPage(QStringLiteral("群资料"), this));
}
