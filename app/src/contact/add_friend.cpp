#include "src/contact/add_friend.h"

#include "src/widgets/not_yet_page.h"

#include <QVBoxLayout>

AddFriend::AddFriend(Options options, QWidget* parent)
    : QWidget(parent), m_options(std::move(options)) {
    setObjectName(QStringLiteral("addFriendPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new NotYetPage(QStringLiteral("添加好友"), this));
}
