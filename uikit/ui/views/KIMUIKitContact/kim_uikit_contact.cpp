#include "ui/views/KIMUIKitContact/kim_uikit_contact.h"

#include "business_logic/kui_friendship_view_model.h"
#include "data_services/service_locator.h"
#include "ui/utils/kui_kit_screen_utils.h"
#include "ui/widgets/contact_list.h"

#include <QVBoxLayout>

namespace {

bool isDesktop(const QWidget* context) {
    return KUIKitScreenUtils::getFormFactor(context) == DeviceType::Desktop;
}

}  // namespace

KIMUIKitContact::KIMUIKitContact(KIMUIKitContactOptions options, QWidget* parent)
    : KIMUIKitState(parent),
      m_options(std::move(options)),
      m_friendship(serviceLocator.get<KUIFriendShipViewModel>()) {
    setObjectName(QStringLiteral("kimUIKitContact"));
    ContactListOptions listOptions;
    listOptions.canSelectMember = false;
    listOptions.topItems = m_options.topList;
    listOptions.topItemBuilder = m_options.topListItemBuilder;
    listOptions.isShowOnlineStatus = m_options.isShowOnlineStatus;
    listOptions.emptyViewBuilder = m_options.emptyBuilder;
    if (isDesktop(parent)) {
        listOptions.backgroundColor =
            currentTheme().wideBackgroundColor.value_or(QColor(Qt::white));
    }
    listOptions.onTapMemberItem = [this](const FriendInfo& info) { onTap(info); };
    const QList<FriendInfo> friends = m_friendship
                                          ? m_friendship->friendList().value_or(QList<FriendInfo>{})
                                          : QList<FriendInfo>{};
    m_list = new ContactList(friends, std::move(listOptions), this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_list);
    if (m_friendship) {
        connect(m_friendship, &KUIFriendShipViewModel::friendListChanged, this,
                &KIMUIKitContact::refresh);
    }
}

void KIMUIKitContact::kuiBuild(const KUIKitBuildValue& value) {
    Q_UNUSED(value);
}

void KIMUIKitContact::refresh() {
    if (!m_friendship) return;
    m_list->setFriendList(m_friendship->friendList().value_or(QList<FriendInfo>{}));
}

void KIMUIKitContact::onTap(const FriendInfo& info) {
    if (isDesktop(this)) {
        m_selectedUserID = info.userID;
        m_list->setSelectedUserID(m_selectedUserID);
    }
    if (m_options.onTapItem) m_options.onTapItem(info);
}
