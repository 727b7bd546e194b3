#include "ui/views/KIMUIKitConversation/kim_ui_kit_conversation_total_unread.h"

#include "business_logic/kui_conversation_view_model.h"
#include "data_services/service_locator.h"
#include "ui/utils/kui_text_scale.h"
#include "ui/widgets/unread_message.h"

#include <limits>

KIMUIKitConversationTotalUnread::KIMUIKitConversationTotalUnread(QWidget* parent)
    : QWidget(parent),
      m_model(serviceLocator.get<KUIConversationViewModel>()),
      m_badge(new UnreadMessage(0, kSize, kSize, this)) {
    setObjectName(QStringLiteral("conversationTotalUnread"));
    // As large as the badge, which grows with larger text.
    m_badge->move(0, 0);
    setFixedSize(m_badge->size());
    connect(&KUITextScale::instance(), &KUITextScale::changed, this,
            [this]() { setFixedSize(m_badge->size()); });
    if (m_model) {
        connect(m_model, &KUIConversationViewModel::changed, this,
                &KIMUIKitConversationTotalUnread::refresh);
    }
    refresh();
}

UnreadMessage* KIMUIKitConversationTotalUnread::badge() const {
    return m_badge->isVisibleTo(this) ? m_badge : nullptr;
}

void KIMUIKitConversationTotalUnread::refresh() {
    const qint64 total = m_model ? m_model->totalUnreadCount() : 0;
    m_badge->setCount(static_cast<int>(std::min<qint64>(total, std::numeric_limits<int>::max())));
    m_badge->setVisible(total != 0);
}
