#include "src/user_profile/user_profile.h"

#include "src/widgets/not_yet_page.h"

#include <QVBoxLayout>

UserProfile::UserProfile(Options options, QWidget* parent)
    : QWidget(parent), m_options(std::move(options)) {
    setObjectName(QStringLiteral("userProfilePage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new NotYetPage(QStringLiteral("用户资料"), this));
}
