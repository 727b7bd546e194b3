#include "src/contact/create_group.h"

#include "business_logic/kui_friendship_view_model.h"
#include "chat_client.h"
#include "data_services/core/core_services_impl.h"
#include "data_services/kit_chat_client.h"
#include "data_services/service_locator.h"
#include "data_services/services/message_service.h"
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

#include <nlohmann/json.hpp>

namespace {

const QString kChatRoomTypeCreateGroup = QStringLiteral("AVChatRoom");
const QString kFallbackNameCreateGroup = QStringLiteral("新群聊");
// The chat service takes group names of at most 30 bytes.
constexpr int kNameBytesCreateGroup = 31;

bool isMemberRoleCreateGroup(int role) {
    return role == 200 || role == 300 || role == 400;
}

}  // namespace

CreateGroup::CreateGroup(Options options, QWidget* parent)
    : QWidget(parent), m_options(std::move(options)) {
    QVBoxLayout* layout = NeighbourPageRouting::cardPage(this, QStringLiteral("createGroupPage"));
    if (NeighbourPageRouting::showsPageBar(parent)) {
        layout->addWidget(
            NeighbourPageRouting::pageBar(this, isSingle() ? kSingleTitle : kGroupTitle));
    }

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
    QString groupName = m_name ? m_name->text().trimmed() : QString();
    if (groupName.isEmpty()) groupName = generateGroupName(picked);
    const QString groupType =
        m_options.groupType.isEmpty() ? QStringLiteral("Work") : m_options.groupType;
    const bool chatRoom = groupType == kChatRoomTypeCreateGroup;
    QList<NewGroupMember> members;
    // A chat room starts without members: people join it.
    if (!chatRoom) {
        for (const FriendInfo& info : picked) {
            const int role = info.userProfile.role.value_or(0);
            members.append(NewGroupMember{info.userID, isMemberRoleCreateGroup(role) ? role : 0});
        }
    }
    QPointer<CreateGroup> guard(this);
    m_creating = true;
    m_confirm->setEnabled(false);
    ChatClient& client = kitChatClient();
    const auto created = co_await client.groupManager().createGroup(groupName, groupType, members);
    if (guard) {
        m_creating = false;
        m_confirm->setEnabled(true);
    }
    if (created.code != 0 || !created.data || created.data->isEmpty()) {
        if (guard)
            ToastUtils::toast(created.desc.isEmpty() ? QStringLiteral("创建群聊失败")
                                                     : created.desc);
        co_return false;
    }
    const QString groupID = *created.data;
    if (chatRoom) co_await client.joinGroup(groupID, QStringLiteral("Hi"));
    // The notice goes even when the page has gone meanwhile: the group exists either way.
    co_await sendMessageToNewlyCreatedGroup(groupType, groupID);
    const QString conversationID = QStringLiteral("group_") + groupID;
    const auto found = co_await client.conversationManager().getConversation(conversationID);
    if (!guard || found.code != 0) co_return false;
    ChatConversation conversation;
    if (found.data) {
        conversation = *found.data;
    } else {
        conversation.conversationID = conversationID;
        conversation.type = 2;
        conversation.groupID = groupID;
        conversation.showName = groupName;
        conversation.groupType = groupType;
    }
    openResult(conversation);
    co_return true;
}

QString CreateGroup::generateGroupName(const QList<FriendInfo>& friends) {
    if (friends.isEmpty()) return kFallbackNameCreateGroup;
    QStringList names;
    for (const FriendInfo& info : friends) names.append(friendShowName(info));
    const QString first = names.first();
    const QString count = QString::number(friends.size());
    for (const QString& candidate :
         {names.join(QStringLiteral(", ")),
          first + QStringLiteral(" 等") + count + QStringLiteral("人"),
          first + QString::number(friends.size() + 1) + QStringLiteral("人群")}) {
        if (isValidGroupName(candidate)) return candidate;
    }
    return kFallbackNameCreateGroup;
}

bool CreateGroup::isValidGroupName(const QString& name) {
    return name.toUtf8().size() < kNameBytesCreateGroup;
}

QString CreateGroup::groupCreatedNotice(const QString& groupType, const QString& opUser) {
    const bool community = groupType == QLatin1String("Community");
    nlohmann::ordered_json notice;
    notice["businessID"] = "group_create";
    notice["version"] = 4;
    notice["opUser"] = opUser.toStdString();
    notice["content"] = community ? "创建社群" : "创建群组";
    notice["cmd"] = community ? 1 : 0;
    return QString::fromStdString(notice.dump());
}

QString CreateGroup::noticeOpUser() {
    const auto* core = serviceLocator.get<CoreServicesImpl>();
    if (!core) return {};
    if (const std::optional<UserInfo>& self = core->selfInfo()) {
        return self->nickName ? *self->nickName : self->userID;
    }
    // Before the own profile arrives the signed-in ID is all there is.
    return core->loginInfo().userID;
}

QCoro::Task<> CreateGroup::sendMessageToNewlyCreatedGroup(QString groupType, QString groupID) {
    auto* messages = serviceLocator.get<MessageService>();
    if (!messages) co_return;
    const auto created =
        co_await messages->createCustomMessage(groupCreatedNotice(groupType, noticeOpUser()));
    // A refusal reaches the user as the kit's own notice; the chat still opens.
    if (!created) co_return;
    co_await messages->sendMessage(created->id, QString(), groupID);
}

void CreateGroup::openResult(const ChatConversation& conversation) {
    if (m_options.onResult) {
        m_options.onResult(conversation);
        return;
    }
    NeighbourPageRouting::openChat(this, conversation);
}
