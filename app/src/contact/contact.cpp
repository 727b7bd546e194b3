#include "src/contact/contact.h"

#include "src/contact/black_list.h"
#include "src/contact/group_list.h"
#include "src/contact/neighbour_page_routing.h"
#include "src/contact/new_contact.h"
#include "src/user_profile/user_profile.h"
#include "src/widgets/app_style.h"
#include "src/widgets/tinted_icon.h"
#include "ui/utils/kui_kit_screen_utils.h"
#include "ui/views/KIMUIKitContact/kim_uikit_contact.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace {

QIcon topIconContact(const QString& path) {
    return QIcon(tintedSvg(path, 24, AppStyle::primary()));
}

}  // namespace

Contact::Contact(Options options, QWidget* parent)
    : QWidget(parent), m_options(std::move(options)) {
    setObjectName(QStringLiteral("contactsTab"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    const QPointer<Contact> guard(this);
    auto entry = [guard](const QString& name, const QString& id, const QString& icon) {
        return TopListItem{name, id, topIconContact(icon), [guard, id]() {
                               if (guard) guard->tapTopItem(id);
                           }};
    };
    KIMUIKitContactOptions contactOptions;
    contactOptions.topList = {
        entry(QStringLiteral("新的联系人"), kNewContactID,
              QStringLiteral(":/images/profile/add.svg")),
        entry(QStringLiteral("黑名单"), kBlackListID,
              QStringLiteral(":/images/profile/remove.svg")),
    };
    // The desktop home lists the groups in a tab of their own.
    if (KUIKitScreenUtils::getFormFactor(this) != DeviceType::Desktop) {
        contactOptions.topList.append(entry(QStringLiteral("群聊"), kGroupListID,
                                            QStringLiteral(":/images/default_group_head.svg")));
    }
    contactOptions.onTapItem = [guard](const FriendInfo& info) {
        if (guard) guard->tapFriend(info);
    };
    contactOptions.emptyBuilder = []() {
        auto* empty = new QLabel(QStringLiteral("暂无联系人"));
        empty->setObjectName(QStringLiteral("contactEmpty"));
        empty->setAlignment(Qt::AlignCenter);
        empty->setStyleSheet(QStringLiteral("color: %1;").arg(AppStyle::css(AppStyle::weakText())));
        return empty;
    };
    contactOptions.isShowOnlineStatus = true;
    m_contact = new KIMUIKitContact(std::move(contactOptions), this);
    layout->addWidget(m_contact);
}

void Contact::tapFriend(const FriendInfo& info) {
    if (m_options.onTapFriend) {
        m_options.onTapFriend(info);
        return;
    }
    UserProfile::Options profile;
    profile.userID = info.userID;
    profile.isShowActions = true;
    NeighbourPageRouting::pushPage(this, new UserProfile(std::move(profile)),
                                   QStringLiteral("/userProfile"));
}

void Contact::tapTopItem(const QString& id) {
    if (m_options.onTapTopItem) {
        m_options.onTapTopItem(id);
        return;
    }
    if (id == kNewContactID) {
        NeighbourPageRouting::pushPage(this, new NewContact(), QStringLiteral("/newContact"));
    } else if (id == kBlackListID) {
        NeighbourPageRouting::pushPage(this, new BlackList(), QStringLiteral("/blackList"));
    } else if (id == kGroupListID) {
        NeighbourPageRouting::pushPage(this, new GroupList(GroupList::Options{}),
                                       QStringLiteral("/groupList"));
    }
}
