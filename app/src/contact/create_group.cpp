#include "src/contact/create_group.h"

#include "business_logic/kui_friendship_view_model.h"
#include "chat_client.h"
#include "data_services/kit_chat_client.h"
#include "data_services/service_locator.h"
#include "src/contact/neighbour_page_routing.h"
#include "src/widgets/app_style.h"
#include "src/widgets/page_app_bar.h"
#include "ui/widgets/az_list_entry.h"
#include "ui/widgets/contact_list.h"
#include "utils/toast_utils.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CreateGroup::CreateGroup(Options options, QWidget* parent)
    : QWidget(parent), m_options(std::move(options)) {
    setObjectName(QStringLiteral("createGroupPage"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, AppStyle::card());
    setPalette(pal);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(NeighbourPageRouting::pageBar(this, isSingle() ? kSingleTitle : kGroupTitle));

    if (!isSingle()) {
        m_name = new QLineEdit(this);
        m_name->setObjectName(QStringLiteral("createGroupName"));
        m_name->setPlaceholderText(kNameHint);
        m_name->setMaxLength(30);
        m_name->setFont(AppStyle::font(14));
        m_name->setStyleSheet(QStringLiteral("QLineEdit { background: %1; border: none;"
                                             " border-radius: 6px; padding: 8px 12px;"
                                             " margin: 12px 16px; }")
                                  .arg(AppStyle::css(QColor::fromRgba(AppStyle::kFieldFill))));
        layout->addWidget(m_name);
    }

    auto* friendship = serviceLocator.get<KUIFriendShipViewModel>();
    ContactListOptions pickerOptions;
    pickerOptions.canSelectMember = true;
    if (isSingle()) pickerOptions.maxSelectNum = 1;
    pickerOptions.onSelectedMemberChange = [this](const QList<FriendInfo>& picked) {
        m_confirm->setEnabled(!picked.isEmpty() && !m_creating);
    };
    m_picker = new ContactList(
        friendship && friendship->friendList() ? *friendship->friendList() : QList<FriendInfo>{},
        pickerOptions, this);
    layout->addWidget(m_picker, 1);
    if (friendship) {
        connect(friendship, &KUIFriendShipViewModel::changed, this, [this, friendship]() {
            m_picker->setFriendList(friendship->friendList().value_or(QList<FriendInfo>{}));
        });
    }

    m_confirm = new QPushButton(kConfirmText, this);
    m_confirm->setObjectName(QStringLiteral("createGroupConfirm"));
    m_confirm->setStyleSheet(AppStyle::primaryButtonStyle(6));
    m_confirm->setCursor(Qt::PointingHandCursor);
    m_confirm->setFixedSize(160, 40);
    m_confirm->setEnabled(false);
    connect(m_confirm, &QPushButton::clicked, this, [this]() { confirm(); });
    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(16, 12, 16, 16);
    bottom->addStretch(1);
    bottom->addWidget(m_confirm);
    layout->addLayout(bottom);
}

QCoro::Task<bool> CreateGroup::confirm() {
    const QList<FriendInfo> picked = m_picker->selectedFriends();
    if (picked.isEmpty() || m_creating) co_return false;
    if (isSingle()) {
        const FriendInfo& chosen = picked.first();
        QString name = chosen.friendRemark;
        if (name.isEmpty()) name = chosen.userProfile.nickName.value_or(QString());
        openResult(NeighbourPageRouting::c2cConversation(
            chosen.userID, name, chosen.userProfile.faceUrl.value_or(QString())));
        co_return true;
    }
    QList<NewGroupMember> members;
    QStringList names;
    for (const FriendInfo& info : picked) {
        members.append(NewGroupMember{info.userID, 200});
        names.append(friendShowName(info));
    }
    QString groupName = m_name ? m_name->text().trimmed() : QString();
    // Without a name the group is called after its first members.
    if (groupName.isEmpty()) groupName = names.mid(0, 3).join(QStringLiteral("、")).left(30);
    const QString groupType =
        m_options.groupType.isEmpty() ? QStringLiteral("Work") : m_options.groupType;
    QPointer<CreateGroup> guard(this);
    m_creating = true;
    m_confirm->setEnabled(false);
    const auto created =
        co_await kitChatClient().groupManager().createGroup(groupName, groupType, members);
    if (!guard) co_return created.code == 0;
    m_creating = false;
    m_confirm->setEnabled(true);
    if (created.code != 0 || !created.data || created.data->isEmpty()) {
        ToastUtils::toast(created.desc.isEmpty() ? QStringLiteral("创建群聊失败") : created.desc);
        co_return false;
    }
    GroupInfo group;
    group.groupID = *created.data;
    group.groupName = groupName;
    group.groupType = groupType;
    openResult(NeighbourPageRouting::groupConversation(group));
    co_return true;
}

void CreateGroup::openResult(const ChatConversation& conversation) {
    if (m_options.onResult) {
        m_options.onResult(conversation);
        return;
    }
    NeighbourPageRouting::openChat(this, conversation);
}
