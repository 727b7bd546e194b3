#include "src/contact/create_group_chat.h"

#include "src/widgets/not_yet_page.h"

#include <QVBoxLayout>

CreateGroupChat::CreateGroupChat(Options options, QWidget* parent)
    : QWidget(parent), m_options(std::move(options)) {
    setObjectName(QStringLiteral("createGroupChatPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new NotYetPage(QStringLiteral("创建群聊"), this));
}
