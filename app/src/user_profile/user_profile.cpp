#include "src/user_profile/user_profile.h"

#include "chat_client.h"
#include "data_services/kit_chat_client.h"
#include "src/contact/neighbour_page_routing.h"
#include "src/pages/cross_platform/wide_screen/home_page_wide_screen.h"
#include "src/widgets/app_style.h"
#include "src/widgets/page_app_bar.h"
#include "ui/views/KIMUIKitProfile/kim_uikit_profile.h"
#include "ui/views/KIMUIKitProfile/widget/kim_uikit_operation_item.h"
#include "ui/views/KIMUIKitProfile/widget/kim_uikit_profile_widget.h"

#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QCoro::Task<bool> answeredTrueUserProfile() {
    co_return true;
}

QList<ProfileWidgetEnum> sectionOrderUserProfile(bool inGroup) {
    using E = ProfileWidgetEnum;
    QList<E> order{E::userInfoCard,   E::operationDivider, E::remarkBar,   E::nicknameBar,
                   E::userAccountBar, E::genderBar,        E::birthdayBar, E::signatureBar};
    // The group the page was opened from adds the member's name card there.
    if (inGroup) order.append(E::customBuilderOne);
    order.append({E::operationDivider, E::addToBlockListBar, E::pinConversationBar, E::messageMute,
                  E::addAndDeleteArea});
    return order;
}

}  // namespace

UserProfile::UserProfile(Options options, QWidget* parent)
    : QWidget(parent), m_options(std::move(options)) {
    QVBoxLayout* layout = NeighbourPageRouting::cardPage(this, QStringLiteral("userProfilePage"));

    std::function<void()> onClose;
    if (m_options.onClose) onClose = [this]() { m_options.onClose(); };
    m_bar =
        NeighbourPageRouting::pageBar(this, kTitle, onClose, QStringLiteral("userProfileClose"));
    layout->addWidget(m_bar);

    const bool inGroup = m_options.groupID && !m_options.groupID->isEmpty();
    ProfileWidgetBuilder builder;
    if (inGroup) {
        builder.customBuilderOne = [this](bool, const FriendInfo&, const ChatConversation&) {
            auto* value = new QLabel(m_nameCard);
            value->setObjectName(QStringLiteral("userProfileNameCard"));
            value->setFont(AppStyle::font(14));
            m_nameCardLabel = value;
            KIMUIKitOperationItem::Options rowOptions;
            rowOptions.showAllowEditStatus = false;
            rowOptions.smallCardMode = true;
            rowOptions.operationRightWidget = value;
            return new KIMUIKitOperationItem(m_nameCard.isEmpty(), kNameCardTitle, rowOptions);
        };
    }
    ProfileLifeCycle lifeCycle;
    // A plain function handing the remark on; the page never waits for the caller.
    lifeCycle.remarkChanged = [guard = QPointer<UserProfile>(this)](QString remark) {
        if (guard && guard->m_options.onRemarkChanged) guard->m_options.onRemarkChanged(remark);
        return answeredTrueUserProfile();
    };
    m_profile = new KIMUIKitProfile(m_options.userID, sectionOrderUserProfile(inGroup), builder,
                                    lifeCycle, this);
    layout->addWidget(m_profile, 1);
    // The friend was deleted: the page has nothing left to show.
    connect(m_profile, &KIMUIKitProfile::popRequested, this, &UserProfile::close);

    if (m_options.isShowActions) {
        auto* actions = new QWidget(this);
        actions->setObjectName(QStringLiteral("userProfileActions"));
        auto* row = new QHBoxLayout(actions);
        row->setContentsMargins(0, 8, 0, 16);
        QWidget* send = KIMUIKitProfileWidget::wideButton(
            AppStyle::primary(), [this]() { sendMessage(); }, kSendMessageText, QMargins());
        send->setObjectName(QStringLiteral("userProfileSendMessage"));
        row->addWidget(send, 0, Qt::AlignHCenter);
        layout->addWidget(actions);
    }

    if (inGroup) loadNameCard(QPointer<UserProfile>(this), *m_options.groupID, m_options.userID);
}

void UserProfile::sendMessage() {
    ChatConversation conversation = m_profile->shownConversation();
    if (conversation.conversationID.isEmpty()) {
        conversation = NeighbourPageRouting::c2cConversation(m_options.userID);
    }
    if (m_options.onSendMessage) {
        m_options.onSendMessage(conversation);
        return;
    }
    NeighbourPageRouting::openChat(this, conversation);
    // In the desktop home the chat opens in the messages pane, under a pushed profile page.
    if (HomePageWideScreen::current()) NeighbourPageRouting::popPage(this);
}

void UserProfile::close() {
    if (m_options.onClose) {
        m_options.onClose();
    } else {
        NeighbourPageRouting::popPage(this);
    }
}

QCoro::Task<> UserProfile::loadNameCard(QPointer<UserProfile> page, QString groupID,
                                        QString userID) {
    const QList<QString> ids{userID};
    const auto result = co_await kitChatClient().groupManager().getGroupMembersInfo(groupID, ids);
    if (!page) co_return;
    if (result.code == 0 && result.data && !result.data->isEmpty()) {
        page->m_nameCard = result.data->first().nameCard.value_or(QString());
    }
    if (page->m_nameCardLabel) page->m_nameCardLabel->setText(page->m_nameCard);
    Q_EMIT page->nameCardLoaded();
}
