#include "src/contact/contact.h"

#include "config.h"
#include "src/contact/black_list.h"
#include "src/contact/custom_account_mapping.h"
#include "src/contact/group_list.h"
#include "src/contact/neighbour_page_routing.h"
#include "src/contact/new_contact.h"
#include "src/official_customer_service.h"
#include "src/provider/local_setting.h"
#include "src/user_profile/user_profile.h"
#include "src/widgets/app_style.h"
#include "src/widgets/tinted_icon.h"
#include "ui/utils/kui_kit_screen_utils.h"
#include "ui/views/KIMUIKitContact/kim_uikit_contact.h"
#include "ui/widgets/kui_kit_wide_popup.h"
#include "utils/http_utils.h"
#include "utils/toast_utils.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

Contact::Contact(Options options, QWidget* parent)
    : QWidget(parent), m_options(std::move(options)) {
    setObjectName(QStringLiteral("contactsTab"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    const QPointer<Contact> guard(this);
    auto entry = [guard](const QString& name, const QString& id) {
        return TopListItem{
            name, id, QIcon(QStringLiteral(":/assets/contacts/") + id + QStringLiteral(".svg")),
            [guard, id]() {
                if (guard) guard->tapTopItem(id);
            }};
    };
    const bool desktop = KUIKitScreenUtils::getFormFactor(this) == DeviceType::Desktop;
    KIMUIKitContactOptions contactOptions;
    contactOptions.topList.append(entry(QStringLiteral("新的联系人"), kNewContactID));
    // The desktop home lists the groups and the service chat elsewhere.
    if (!desktop) contactOptions.topList.append(entry(QStringLiteral("我的群聊"), kGroupListID));
    contactOptions.topList.append(entry(QStringLiteral("黑名单"), kBlackListID));
    if (!desktop) {
        contactOptions.topList.append(entry(QStringLiteral("官方客服"), kCustomerServiceID));
    }
    contactOptions.onTapItem = [guard](const FriendInfo& info) {
        if (guard) guard->tapFriend(info);
    };
    contactOptions.emptyBuilder = []() {
        auto* empty = new QLabel(QStringLiteral("无联系人"));
        empty->setObjectName(QStringLiteral("contactEmpty"));
        empty->setAlignment(Qt::AlignCenter);
        empty->setStyleSheet(QStringLiteral("color: %1;").arg(AppStyle::css(AppStyle::weakText())));
        return empty;
    };
    contactOptions.isShowOnlineStatus =
        LocalSetting::instance().isShowOnlineStatus().value_or(true);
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
    profile.showSendMessage = true;
    NeighbourPageRouting::pushPage(this, new UserProfile(std::move(profile)),
                                   QStringLiteral("/userProfile"));
}

void Contact::tapTopItem(const QString& id) {
    if (m_options.onTapTopItem) {
        m_options.onTapTopItem(id);
        return;
    }
    const bool desktop = KUIKitScreenUtils::getFormFactor(this) == DeviceType::Desktop;
    const auto popup = [this](const QString& title, std::function<QWidget*()> make) {
        KUIKitPopupOptions options;
        options.title = title;
        options.width = int(window()->width() * 0.6);
        options.height = int(window()->height() * 0.6);
        KUIKitWidePopup::ContentBuilder builder = [make](KUIKitWidePopup::ClosePopup) {
            return make();
        };
        KUIKitWidePopup::showPopupWindow(std::move(builder), this, std::move(options));
    };
    if (id == kNewContactID) {
        if (desktop) {
            popup(QStringLiteral("新的联系人"), []() -> QWidget* { return new NewContact; });
        } else {
            NeighbourPageRouting::pushPage(this, new NewContact(), QStringLiteral("/newContact"));
        }
    } else if (id == kBlackListID) {
        if (desktop) {
            popup(QStringLiteral("黑名单"), []() -> QWidget* { return new BlackList; });
        } else {
            NeighbourPageRouting::pushPage(this, new BlackList(), QStringLiteral("/blackList"));
        }
    } else if (id == kGroupListID && !desktop) {
        NeighbourPageRouting::pushPage(this, new GroupList(GroupList::Options{}),
                                       QStringLiteral("/groupList"));
    } else if (id == kCustomerServiceID) {
        openCustomerService();
    }
}

QCoro::Task<> Contact::openCustomerService() {
    const QPointer<Contact> self(this);
    try {
        AppRequestOptions options;
        options.data = nlohmann::ordered_json::object();
        options.isEncrypt = true;
        options.isWithToken = true;
        const QString base = IMDemoConfig::appApiBase();
        const ServerReply reply =
            co_await appRequest(base, QStringLiteral("post"), kServiceIdsPath, std::move(options));
        if (!self) co_return;
        if (reply.code() != 200) {
            const QString message = reply.message();
            ToastUtils::toast(message.isEmpty() ? QStringLiteral("获取客服ID失败") : message);
            co_return;
        }
        const nlohmann::ordered_json data = reply.data();
        if (!data.is_object()) co_return;
        const auto inner = data.find("data");
        if (inner == data.end() || !inner->is_object()) co_return;
        const auto idValue = inner->find("customer_service_id");
        if (idValue == inner->end()) co_return;
        const QString id = CustomAccountMapping::textOf(*idValue).value_or(QString());
        if (id.isEmpty()) co_return;
        ChatConversation conversation;
        conversation.conversationID = QStringLiteral("c2c_") + id;
        conversation.type = 1;
        conversation.userID = id;
        conversation.showName = QStringLiteral("官方客服");
        NeighbourPageRouting::pushPage(this, new OfficialCustomerService(conversation),
                                       QStringLiteral("/officialCustomerService"));
    } catch (const std::exception&) {
        // Nothing opens.
    }
}
