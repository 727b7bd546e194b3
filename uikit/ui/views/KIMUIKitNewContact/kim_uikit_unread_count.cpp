/*
 * Shows the number of pending friend applications in a badge that is hidden at zero, while the
 * widget around it keeps its size. refresh() reads the count from the friendship model once at the
 * start and again on each change; without a model the count is 0.
 */
#include "ui/views/KIMUIKitNewContact/kim_uikit_unread_count.h"

#include "business_logic/kui_friendship_view_model.h"
#include "data_services/service_locator.h"
#include "ui/utils/kui_text_scale.h"
#include "ui/widgets/unread_message.h"

KIMUIKitUnreadCount::KIMUIKitUnreadCount(int width, int height, QWidget* parent)
    : QWidget(parent),
      m_model(serviceLocator.get<KUIFriendShipViewModel>()),
      m_badge(new UnreadMessage(0, width, height, this)) {
    setObjectName(QStringLiteral("newContactUnreadCount"));
    // As large as the badge, which grows with larger text.
    m_badge->move(0, 0);
    setFixedSize(m_badge->size());
    connect(&KUITextScale::instance(), &KUITextScale::changed, this,
            [this]() { setFixedSize(m_badge->size()); });
    if (m_model) {
        connect(m_model, &KUIFriendShipViewModel::changed, this, &KIMUIKitUnreadCount::refresh);
    }
    refresh();
}

UnreadMessage* KIMUIKitUnreadCount::badge() const {
    // isVisibleTo() leaves aside whether this widget itself is on screen, so the badge is also
    // returned before the parent is shown.
    return m_badge->isVisibleTo(this) ? m_badge : nullptr;
}

void KIMUIKitUnreadCount::refresh() {
    const int count = m_model ? m_model->applicationCount() : 0;
    m_badge->setCount(count);
    m_badge->setVisible(count >= 1);
}
