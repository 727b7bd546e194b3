#include "src/pages/collection/widgets/quick_collection_card.h"

#include "src/widgets/not_yet_page.h"

#include <QVBoxLayout>

QuickCollectionCard::QuickCollectionCard(std::function<void()> onClose,
                                         KIMUIKitChatController* chatController, QWidget* parent)
    : QWidget(parent), m_onClose(std::move(onClose)), m_chatController(chatController) {
    setObjectName(QStringLiteral("quickCollectionCard"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new NotYetPage(QStringLiteral("快捷发送"), this));
}
