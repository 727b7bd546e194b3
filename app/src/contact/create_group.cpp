/*
 * Lets the user choose a friend and turns the confirmed choice into an open chat, either
 * one-to-one or in a newly made group. The constructor builds the picker and starts loading the
 * friends; the picker's callback keeps m_chosen current, and onSubmit picks the path from the
 * opener's kind. Both paths fill a provisional conversation record, let conversationOf swap in the
 * client's own, and pass the result to handToOpener, which calls the opener back or yields the
 * navigator to use. The coroutines can outlive the page, so those that need its members after a
 * wait check a QPointer first.
 */
#include "src/contact/create_group.h"

#include "business_logic/kui_friendship_view_model.h"
#include "chat_client.h"
#include "data_services/core/core_services_impl.h"
#include "data_services/core/kim_uikit_core.h"
#include "data_services/kit_chat_client.h"
#include "data_services/service_locator.h"
#include "data_services/services/message_service.h"
#include "src/chat.h"
#include "src/contact/neighbour_page_routing.h"
#include "src/navigator.h"
#include "src/widgets/app_style.h"
#include "src/widgets/page_app_bar.h"
#include "ui/utils/kui_kit_screen_utils.h"
#include "ui/widgets/az_list_entry.h"
#include "ui/widgets/contact_list.h"

#include <QPushButton>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

namespace {

const QString kChatRoomTypeCreateGroup = QStringLiteral("AVChatRoom");
const QString kFallbackNameCreateGroup = QStringLiteral("新群聊");
// The chat service takes group names of at most 30 bytes.
constexpr int kNameBytesCreateGroup = 31;

// The member role a chosen friend joins with: its profile's role when it is one, else none.
int memberRoleCreateGroup(const FriendInfo& info) {
    // A profile without a role counts as 0, which then fails the test below: 300 stays 300, while
    // 250 or a missing role gives 0.
    const int role = info.userProfile.role.value_or(0);
    return role == 200 || role == 300 || role == 400 ? role : 0;
}

}  // namespace

// The enum value is the index into the table, so the names must stay in declaration order and grow
// with the enum; meeting is 3 and gives "GroupTypeForUIKit.meeting".
QString groupTypeForUIKitText(GroupTypeForUIKit type) {
    static const char* const names[] = {"single",  "work",   "chatRoom",
                                        "meeting", "public", "community"};
    return QStringLiteral("GroupTypeForUIKit.") + QLatin1String(names[int(type)]);
}

CreateGroup::CreateGroup(Options options, QWidget* parent)
    : QWidget(parent), m_options(std::move(options)) {
    setObjectName(QStringLiteral("createGroupPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const bool desktop = KUIKitScreenUtils::getFormFactor(this) == DeviceType::Desktop;
    const KUITheme theme = AppStyle::theme();
    const QPointer<CreateGroup> self(this);

    ContactListOptions pickerOptions;
    pickerOptions.canSelectMember = true;
    pickerOptions.isShowOnlineStatus = false;
    // A second choice replaces the first.
    pickerOptions.maxSelectNum = 1;
    if (desktop) pickerOptions.backgroundColor = theme.wideBackgroundColor;
    // The callback hands over the whole selection, so m_chosen is replaced rather than added to,
    // and clearing the choice makes onSubmit do nothing again.
    pickerOptions.onSelectedMemberChange = [self](const QList<FriendInfo>& chosen) {
        if (self) self->m_chosen = chosen;
    };
    // The picker starts empty; getConversationList fills it once the friends arrive.
    m_picker = new ContactList({}, pickerOptions, this);

    auto* confirm = new QPushButton(kConfirmText, this);
    confirm->setObjectName(QStringLiteral("createGroupConfirm"));
    confirm->setCursor(Qt::PointingHandCursor);
    connect(confirm, &QPushButton::clicked, this, [self]() {
        if (self) self->onSubmit();
    });
    if (desktop) {
        // The popup around the page gives the title and the close control.
        auto* column = new QVBoxLayout;
        column->setContentsMargins(16, 0, 16, 0);
        column->addWidget(m_picker);
        layout->addLayout(column, 1);
        confirm->setFixedHeight(48);
        AppStyle::setStyleSheet(confirm, AppStyle::primaryButtonStyle(0));
        layout->addWidget(confirm);
    } else {
        // On the phone the confirm button sits in the page's own bar instead of under the list,
        // hence the flat white style.
        PageAppBar* bar = NeighbourPageRouting::pageBar(this, kTitle);
        bar->setGradient(theme.lightPrimaryColor.value_or(AppStyle::primary()),
                         AppStyle::primary());
        confirm->setFlat(true);
        AppStyle::setStyleSheet(
            confirm,
            QStringLiteral("QPushButton { border: none; background: transparent; color: white;"
                           " font-size: 16px; padding: 0 12px; }"));
        bar->addAction(confirm);
        layout->addWidget(bar);
        layout->addWidget(m_picker, 1);
    }
    // Comes last because the coroutine starts running at once, inside the constructor, and needs
    // m_picker to exist when the reply is in.
    getConversationList();
}

// Loads the friends into the picker. On a refusal or a reply without data the list stays empty and
// friendsLoaded is not emitted.
QCoro::Task<> CreateGroup::getConversationList() {
    const QPointer<CreateGroup> self(this);
    const auto friends = co_await kitChatClient().friendshipManager().getFriendList();
    // The page is tested first: it may have been closed during the wait, and the lines below write
    // to its members.
    if (!self || friends.code != 0 || !friends.data) co_return;
    m_friends = *friends.data;
    m_picker->setFriendList(m_friends);
    Q_EMIT friendsLoaded();
}

QCoro::Task<> CreateGroup::onSubmit() {
    if (m_chosen.isEmpty() || m_submitting) co_return;
    // Set before the first wait, so that a second tap handled while the service is still answering
    // already finds it.
    m_submitting = true;
    const QPointer<CreateGroup> self(this);
    // Each branch waits for its whole flow, up to the opened chat, so m_submitting covers the
    // notice and the look-up as well as the creation itself.
    switch (m_options.convType) {
        case GroupTypeForUIKit::single:
            co_await createSingleConversation();
            break;
        case GroupTypeForUIKit::work:
            co_await createGroup(QStringLiteral("Work"));
            break;
        case GroupTypeForUIKit::chatRoom:
            // No opener asks for a chat room; the kind keeps no action.
            break;
        case GroupTypeForUIKit::meeting:
            co_await createGroup(QStringLiteral("Meeting"));
            break;
        case GroupTypeForUIKit::public_:
            co_await createGroup(QStringLiteral("Public"));
            break;
        // This spelling also decides the notice: groupCreatedNotice compares the group type with
        // "Community".
        case GroupTypeForUIKit::community:
            co_await createGroup(QStringLiteral("Community"));
            break;
    }
    // The flow may have taken the page off the navigator and destroyed it. If the page is still
    // there, clearing the flag lets the user try again after a failure.
    if (self) self->m_submitting = false;
}

// Runs in a fixed order: create the group, refresh the kit's group list, find the conversation,
// send the notice, open the chat. The type is taken by value because the coroutine still reads it
// after several waits, when a caller's temporary would be gone.
QCoro::Task<> CreateGroup::createGroup(QString groupType) {
    // The name and the members are read from m_chosen before the first wait. From there to the
    // check of self below, the code uses locals and static functions alone, so closing the page
    // does not stop the notice from being sent.
    const QString groupName = generateGroupName(m_chosen);
    const bool chatRoom = groupType == kChatRoomTypeCreateGroup;
    QList<NewGroupMember> members;
    // A chat room starts without members: people join it.
    if (!chatRoom) {
        for (const FriendInfo& info : m_chosen) {
            members.append(NewGroupMember{info.userID, memberRoleCreateGroup(info)});
        }
    }
    const QPointer<CreateGroup> self(this);
    ChatClient& client = kitChatClient();
    const auto created = co_await client.groupManager().createGroup(groupName, groupType, members);
    if (created.code != 0) co_return;
    const QString groupID = created.data.value_or(QString());
    // The chat service tells nobody of a group one made oneself: the kit's joined groups (and
    // the group lists over them) are asked again.
    if (auto* friendship = serviceLocator.get<KUIFriendShipViewModel>())
        friendship->loadGroupListData();
    if (chatRoom) co_await client.joinGroup(groupID, QStringLiteral("Hi"));
    // A provisional record, used when the client has none of its own yet. Group ID "g7" gives the
    // conversation ID "group_g7"; type 2 goes with groupID here, as type 1 goes with userID in
    // createSingleConversation.
    ChatConversation made;
    made.conversationID = QStringLiteral("group_") + groupID;
    made.type = 2;
    made.groupID = groupID;
    made.showName = groupName;
    made.groupType = groupType;
    const std::optional<ChatConversation> conversation = co_await conversationOf(std::move(made));
    // The group stands either way; only its chat does not open.
    if (!conversation) co_return;
    // Sent before the chat is opened, and whether or not the page still exists.
    co_await sendMessageToNewlyCreatedGroup(groupType, groupID);
    if (!self) co_return;
    Navigator* navigator = handToOpener(*conversation);
    if (!navigator) co_return;
    // The navigator is fetched before this call, since the page may no longer be on it afterwards.
    // The push below uses just the local navigator and conversation, not the page.
    NeighbourPageRouting::popUntilHome(this);
    navigator->push(Chat::builder(*conversation), QStringLiteral("chat"));
}

QCoro::Task<> CreateGroup::createSingleConversation() {
    // first() needs a non-empty list; onSubmit has checked that before it comes here.
    const QString userID = m_chosen.first().userID;
    const QPointer<CreateGroup> self(this);
    ChatConversation made;
    made.conversationID = QStringLiteral("c2c_") + userID;
    made.type = 1;
    made.userID = userID;
    const std::optional<ChatConversation> conversation = co_await conversationOf(std::move(made));
    if (!self || !conversation) co_return;
    Navigator* navigator = handToOpener(*conversation);
    if (!navigator) co_return;
    const Navigator::PageBuilder chat = Chat::builder(*conversation);
    // When the page is the navigator's top page the chat takes its place, so going back does not
    // lead to the picker. Otherwise, as inside a popup, replacing would remove some other page, so
    // the chat is pushed on top.
    if (navigator->contains(this) && navigator->currentPage() == this) {
        navigator->replaceCurrent(chat, QStringLiteral("chat"));
    } else {
        navigator->push(chat, QStringLiteral("chat"));
    }
}

QCoro::Task<std::optional<ChatConversation>> CreateGroup::conversationOf(ChatConversation made) {
    const QString conversationID = made.conversationID;
    const auto found =
        co_await kitChatClient().conversationManager().getConversation(conversationID);
    // The code is tested before the data, because missing data alone is no failure: a refusal
    // gives nothing, while a success without a record gives `made`.
    if (found.code != 0) co_return std::nullopt;
    // The client has no record of a chat without messages yet.
    if (found.data) co_return *found.data;
    co_return made;
}

// Both callers stop on nullptr, whether the callback has taken over or no navigator was found. The
// callback may close the page, so nothing here touches members after it.
Navigator* CreateGroup::handToOpener(const ChatConversation& conversation) {
    if (m_options.onCreated) {
        m_options.onCreated(conversation);
        return nullptr;
    }
    return Navigator::forWidget(this);
}

// Tries the candidates from the most to the least telling. "Anna" and "Ben" give "Anna, Ben", 9
// bytes. If the joined names are too long, a 20-byte first name among 3 friends gives that name
// plus " 等3人", 28 bytes. With a single friend the later candidates are longer than the name
// itself, so a name over 30 bytes ends at the fallback.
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
    // Counts UTF-8 bytes, not characters: ten Chinese characters of 3 bytes make 30 and pass,
    // eleven make 33 and fail.
    return name.toUtf8().size() < kNameBytesCreateGroup;
}

QString CreateGroup::groupCreatedNotice(const QString& groupType, const QString& opUser) {
    const bool community = groupType == QLatin1String("Community");
    // The ordered kind keeps the keys in the order written here; the plain json type would sort
    // them by name.
    nlohmann::ordered_json notice;
    notice["businessID"] = "group_create";
    notice["version"] = 4;
    notice["opUser"] = opUser.toStdString();
    notice["content"] = community ? "创建社群" : "创建群组";
    notice["cmd"] = community ? 1 : 0;
    return QString::fromStdString(notice.dump());
}

QString CreateGroup::noticeOpUser() {
    CoreServicesImpl* core = KIMUIKitCore::getInstance();
    if (!core) return {};
    if (const std::optional<UserInfo>& self = core->selfInfo()) {
        // A nickname that is present but empty is kept, unlike in the form of
        // create_group_chat.cpp, which falls back to the user ID then.
        return self->nickName ? *self->nickName : self->userID;
    }
    // Before the own profile arrives the signed-in ID is all there is.
    return core->loginInfo().userID;
}

// Works in two steps: the message is created from the notice's JSON, then sent to the group by the
// ID it got. It is static and takes its strings by value, so it does not depend on the page
// staying open.
QCoro::Task<> CreateGroup::sendMessageToNewlyCreatedGroup(QString groupType, QString groupID) {
    auto* messages = serviceLocator.get<MessageService>();
    if (!messages) co_return;
    const auto created =
        co_await messages->createCustomMessage(groupCreatedNotice(groupType, noticeOpUser()));
    // A refusal reaches the user as the kit's own notice; the chat still opens.
    if (!created) co_return;
    // The result is not looked at: createGroup goes on to open the chat either way.
    co_await messages->sendMessage(created->id, QString(), groupID);
}
