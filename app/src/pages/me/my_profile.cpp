#include "src/pages/me/my_profile.h"

#include "src/widgets/not_yet_page.h"

#include <QVBoxLayout>

MyProfile::MyProfile(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("myProfilePage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new NotYetPage(QStringLiteral("我的"), this));
}
