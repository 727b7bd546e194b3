// The contacts tab, the group list, the new-contacts and black-list pages and the add-friend and
// add-group pages: their callbacks, the fall-backs without them, and what they ask of the chat
// service, against the in-process server.

#include "business_logic/kui_friendship_view_model.h"
#include "chat/chat_service.h"
#include "data_services/core/core_services_impl.h"
#include "data_services/service_locator.h"
#include "kit_fixture.h"
#include "neighbour_test_util.h"
#include "src/chat.h"
#include "src/contact/add_friend.h"
#include "src/contact/add_group.h"
#include "src/contact/black_list.h"
#include "src/contact/contact.h"
#include "src/contact/create_group.h"
#include "src/contact/group_list.h"
#include "src/contact/new_contact.h"
#include "src/user_profile/user_profile.h"
#include "src/widgets/page_app_bar.h"
#include "test_main.h"
#include "test_server.h"
#include "ui/views/KIMUIKitContact/kim_uikit_contact.h"
#include "ui/views/KIMUIKitGroup/kim_uikit_group.h"
#include "ui/widgets/az_list_model.h"
#include "ui/widgets/az_list_view_container.h"
#include "ui/widgets/contact_list.h"
#include "ui/widgets/kui_kit_wide_popup.h"

#include <QAbstractItemModel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>

Q_DECLARE_METATYPE(std::optional<QString>)

using namespace Qt::StringLiterals;

namespace {

const QString kMeContactPages = QStringLiteral("ncp_me");
const QString kFriendContactPages = QStringLiteral("ncp_friend");
const QString kStrangerContactPages = QStringLiteral("ncp_stranger");
const QString kOwnerContactPages = QStringLiteral("ncp_owner");

void clickRowContactPages(AZListViewContainer* container, int row) {
    QTest::mouseClick(container->view()->viewport(), Qt::LeftButton, {},
                      container->itemRect(row).center());
}

}  // namespace

class TestContactPages : public QObject {
    Q_OBJECT

    std::unique_ptr<KitFixture> m_kit;

    // The contacts tab showing its entries: the two top entries, then the one friend.
    static AZListViewContainer* contactRows(Contact* page) {
        ContactList* list = page->contactView()->contactList();
        if (!QTest::qWaitFor([list]() { return list->sortedEntries().size() == 1; }, 5000)) {
            return nullptr;
        }
        AZListViewContainer* container = list->listContainer();
        if (!QTest::qWaitFor([container]() { return container->model()->rowCount() == 3; }, 5000)) {
            return nullptr;
        }
        return container;
    }

    QString createGroup(const QString& type, const QList<NewGroupMember>& members,
                        const QString& name) {
        return m_kit->chat()
            .createGroupAs(kOwnerContactPages, type, name, members)
            .data.value_or(QString());
    }

private Q_SLOTS:
    void init() {
        m_kit = std::make_unique<KitFixture>();
        m_kit->createUser(kFriendContactPages, QStringLiteral("Anna"));
        m_kit->createUser(kStrangerContactPages, QStringLiteral("路人乙"));
        m_kit->createUser(kOwnerContactPages, QStringLiteral("群主"));
        QVERIFY(m_kit->signIn(kMeContactPages));
        QVERIFY(m_kit->waitForSelfInfo());
        m_kit->chat().makeFriends(kMeContactPages, kFriendContactPages);
        // The kit loaded its friends at the sign-in, before the friendship existed.
        await(serviceLocator.get<KUIFriendShipViewModel>()->loadContactListData());
    }

    void cleanup() { m_kit.reset(); }

    void friendTap_data() {
        QTest::addColumn<bool>("withCallback");
        QTest::newRow("callback") << true;
        QTest::newRow("no callback: the user page is pushed") << false;
    }

    void friendTap() {
        QFETCH(bool, withCallback);
        NeighbourWindow window(false, 800, 600);
        QStringList tapped;
        Contact::Options options;
        if (withCallback) {
            options.onTapFriend = [&tapped](const FriendInfo& info) { tapped.append(info.userID); };
        }
        auto* page = new Contact(options);
        window.embed(page);
        AZListViewContainer* rows = contactRows(page);
        QVERIFY(rows);
        if (!withCallback) saveNeighbourShot(window.navigator(), QStringLiteral("contact_800x600"));
        clickRowContactPages(rows, 2);
        if (withCallback) {
            QCOMPARE(tapped, QStringList{kFriendContactPages});
            QCOMPARE(window.navigator()->depth(), 1);
        } else {
            QTRY_VERIFY(window.top<UserProfile>());
            QCOMPARE(window.top<UserProfile>()->options().userID, kFriendContactPages);
            QVERIFY(window.top<UserProfile>()->options().showSendMessage);
        }
    }

    void topItems_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("withCallback");
        QTest::newRow("new contacts, callback") << 0 << Contact::kNewContactID << true;
        QTest::newRow("black list, callback") << 1 << Contact::kBlackListID << true;
        QTest::newRow("new contacts, own page") << 0 << Contact::kNewContactID << false;
        QTest::newRow("black list, own page") << 1 << Contact::kBlackListID << false;
    }

    void topItems() {
        QFETCH(int, row);
        QFETCH(QString, id);
        QFETCH(bool, withCallback);
        NeighbourWindow window(false, 800, 600);
        QStringList tapped;
        Contact::Options options;
        if (withCallback) options.onTapTopItem = [&tapped](const QString& t) { tapped.append(t); };
        auto* page = new Contact(options);
        window.embed(page);
        AZListViewContainer* rows = contactRows(page);
        QVERIFY(rows);
        // The desktop lists exactly the two top entries.
        QCOMPARE(suspensionKey(rows->model()->entryAt(0)), Contact::kNewContactID);
        QCOMPARE(suspensionKey(rows->model()->entryAt(1)), Contact::kBlackListID);
        clickRowContactPages(rows, row);
        if (withCallback) {
            QCOMPARE(tapped, QStringList{id});
            QCOMPARE(window.navigator()->depth(), 1);
        } else {
            // The desktop opens the page in a popup of 60 % by 60 % of the window.
            QTRY_VERIFY(KUIKitWidePopup::currentPopup());
            QWidget* popup = KUIKitWidePopup::currentPopup();
            if (id == Contact::kNewContactID) {
                QTRY_VERIFY(popup->findChild<NewContact*>());
                QCOMPARE(popup->findChild<NewContact*>()->window(), window.navigator());
            } else {
                QTRY_VERIFY(popup->findChild<BlackList*>());
            }
            QCOMPARE(window.navigator()->depth(), 1);
            saveNeighbourShot(window.navigator(), QStringLiteral("contact_popup_") + id);
        }
    }

    void groupTap_data() {
        QTest::addColumn<bool>("withCallback");
        QTest::newRow("callback gets the conversation") << true;
        QTest::newRow("no callback: the chat page is pushed") << false;
    }

    void groupTap() {
        QFETCH(bool, withCallback);
        const QString groupID =
            createGroup(GroupTypeName::kPublic, {NewGroupMember{kMeContactPages, 200}},
                        QStringLiteral("读书会"));
        QVERIFY(!groupID.isEmpty());
        NeighbourWindow window(false, 800, 600);
        QList<QPair<GroupInfo, ChatConversation>> tapped;
        GroupList::Options options;
        if (withCallback) {
            options.onTapGroup = [&tapped](const GroupInfo& group, const ChatConversation& c) {
                tapped.append({group, c});
            };
        }
        auto* page = new GroupList(options);
        window.embed(page);
        QTRY_COMPARE(page->groupView()->entries().size(), 1);
        QTRY_VERIFY(!page->groupView()->isProcessing());
        // Embedded in another screen, the list has no bar of its own.
        QVERIFY(!page->findChild<PageAppBar*>()->isVisibleTo(page));
        if (withCallback)
            saveNeighbourShot(window.navigator(), QStringLiteral("group_list_800x600"));
        AZListViewContainer* rows = page->groupView()->listContainer();
        QTRY_COMPARE(rows->model()->rowCount(), 1);
        clickRowContactPages(rows, 0);
        ChatConversation conversation;
        if (withCallback) {
            QCOMPARE(tapped.size(), 1);
            QCOMPARE(tapped.first().first.groupID, groupID);
            conversation = tapped.first().second;
        } else {
            QTRY_VERIFY(window.top<Chat>());
            conversation = window.top<Chat>()->options().conversation;
        }
        QCOMPARE(conversation.conversationID, QStringLiteral("group_") + groupID);
        QCOMPARE(conversation.type, 2);
        QCOMPARE(conversation.groupID.value_or(QString()), groupID);
        QCOMPARE(conversation.showName, QStringLiteral("读书会"));
    }

    void addGroupJoins_data() {
        QTest::addColumn<int>("addOpt");
        QTest::addColumn<bool>("joinsAtOnce");
        QTest::newRow("anybody may join") << 2 << true;
        QTest::newRow("approval needed") << 1 << false;
    }

    void addGroupJoins() {
        QFETCH(int, addOpt);
        QFETCH(bool, joinsAtOnce);
        const QString groupID = createGroup(GroupTypeName::kPublic, {}, QStringLiteral("公开群"));
        QVERIFY(!groupID.isEmpty());
        GroupInfo change = *m_kit->chat().groupInfo(groupID);
        change.groupAddOpt = addOpt;
        ChatClient* owner = m_kit->addPeer(kOwnerContactPages);
        QVERIFY(owner);
        QVERIFY(await(owner->groupManager().setGroupInfo(change)).ok());

        NeighbourWindow window(false, 800, 600);
        QList<ChatConversation> opened;
        AddGroup::Options options;
        options.onOpenChat = [&opened](const ChatConversation& c) { opened.append(c); };
        auto* page = new AddGroup(options);
        window.embed(page);
        QSignalSpy searched(page, &AddGroup::searchFinished);
        page->findChild<QLineEdit*>(QStringLiteral("addGroupInput"))->setText(groupID);
        QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("addGroupSearch")),
                          Qt::LeftButton);
        QVERIFY(searched.wait(5000));
        QVERIFY(page->foundGroup());
        QVERIFY(!page->isMember());
        auto* join = page->findChild<QPushButton*>(QStringLiteral("addGroupJoin"));
        QVERIFY(join);
        QCOMPARE(join->text(), QStringLiteral("申请加入"));
        if (joinsAtOnce) saveNeighbourShot(window.navigator(), QStringLiteral("add_group_800x600"));
        const bool taken = await(page->joinGroup());
        QVERIFY(taken);
        QCOMPARE(page->isMember(), joinsAtOnce);
        QCOMPARE(m_kit->chat().memberRole(groupID, kMeContactPages).has_value(), joinsAtOnce);
        if (joinsAtOnce) {
            auto* open = page->findChild<QPushButton*>(QStringLiteral("addGroupOpenChat"));
            QVERIFY(open);
            QTest::mouseClick(open, Qt::LeftButton);
            QCOMPARE(opened.size(), 1);
            QCOMPARE(opened.first().conversationID, QStringLiteral("group_") + groupID);
            QCOMPARE(opened.first().type, 2);
        } else {
            auto* applied = page->findChild<QPushButton*>(QStringLiteral("addGroupJoin"));
            QVERIFY(applied && !applied->isEnabled());
            QCOMPARE(applied->text(), QStringLiteral("已申请"));
        }
    }

    void createGroupFromPickedFriends_data() {
        QTest::addColumn<QString>("groupType");
        QTest::newRow("one-to-one") << CreateGroup::kSingle;
        QTest::newRow("work group") << QStringLiteral("Work");
    }

    void createGroupFromPickedFriends() {
        QFETCH(QString, groupType);
        NeighbourWindow window(false, 800, 600);
        QList<ChatConversation> results;
        CreateGroup::Options options;
        options.groupType = groupType;
        options.onResult = [&results](const ChatConversation& c) { results.append(c); };
        auto* page = new CreateGroup(options);
        window.embed(page);
        ContactList* picker = page->picker();
        QTRY_COMPARE(picker->sortedEntries().size(), 1);
        auto* confirm = page->findChild<QPushButton*>(QStringLiteral("createGroupConfirm"));
        QVERIFY(!confirm->isEnabled());
        AZListViewContainer* rows = picker->listContainer();
        QTRY_VERIFY(rows && rows->model()->rowCount() == 1);
        clickRowContactPages(rows, 0);
        QTRY_COMPARE(picker->selectedFriends().size(), 1);
        QVERIFY(confirm->isEnabled());
        if (groupType != CreateGroup::kSingle) {
            page->findChild<QLineEdit*>(QStringLiteral("createGroupName"))
                ->setText(QStringLiteral("新项目组"));
        }
        QVERIFY(await(page->confirm()));
        QCOMPARE(results.size(), 1);
        const ChatConversation& made = results.first();
        if (groupType == CreateGroup::kSingle) {
            QCOMPARE(made.conversationID, QStringLiteral("c2c_") + kFriendContactPages);
            QCOMPARE(made.type, 1);
        } else {
            QCOMPARE(made.type, 2);
            const QString groupID = made.groupID.value_or(QString());
            QCOMPARE(made.conversationID, QStringLiteral("group_") + groupID);
            QCOMPARE(made.showName, QStringLiteral("新项目组"));
            QVERIFY(m_kit->chat().memberRole(groupID, kFriendContactPages).has_value());
            QCOMPARE(m_kit->chat().memberRole(groupID, kMeContactPages).value_or(0), 400);
        }
    }

    // A new group gets the notice of who created it, as other clients read it, before its chat
    // opens; without a name given it is named after its members.
    void createdGroupCarriesTheNotice_data() {
        QTest::addColumn<QString>("groupType");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("content");
        QTest::addColumn<int>("cmd");
        QTest::addColumn<bool>("friendIsMember");
        QTest::newRow("work group, named") << QStringLiteral("Work") << QStringLiteral("周会")
                                           << QStringLiteral("创建群组") << 0 << true;
        QTest::newRow("public group, named after the friend")
            << QStringLiteral("Public") << QString() << QStringLiteral("创建群组") << 0 << true;
        QTest::newRow("community") << QStringLiteral("Community") << QStringLiteral("读书会")
                                   << QStringLiteral("创建社群") << 1 << true;
        QTest::newRow("chat room: nobody added, the creator joins")
            << QStringLiteral("AVChatRoom") << QStringLiteral("直播间")
            << QStringLiteral("创建群组") << 0 << false;
    }

    void createdGroupCarriesTheNotice() {
        QFETCH(QString, groupType);
        QFETCH(QString, name);
        QFETCH(QString, content);
        QFETCH(int, cmd);
        QFETCH(bool, friendIsMember);
        NeighbourWindow window(false, 800, 600);
        QList<ChatConversation> results;
        CreateGroup::Options options;
        options.groupType = groupType;
        options.onResult = [&results](const ChatConversation& c) { results.append(c); };
        auto* page = new CreateGroup(options);
        window.embed(page);
        ContactList* picker = page->picker();
        QTRY_VERIFY(picker->listContainer() && picker->listContainer()->model()->rowCount() == 1);
        clickRowContactPages(picker->listContainer(), 0);
        QTRY_COMPARE(picker->selectedFriends().size(), 1);
        page->findChild<QLineEdit*>(QStringLiteral("createGroupName"))->setText(name);
        QVERIFY(await(page->confirm()));
        QCOMPARE(results.size(), 1);
        const QString groupID = results.first().groupID.value_or(QString());
        QVERIFY(!groupID.isEmpty());
        const QString expectedName = name.isEmpty() ? QStringLiteral("Anna") : name;
        QCOMPARE(m_kit->chat().groupInfo(groupID)->groupName.value_or(QString()), expectedName);
        QCOMPARE(m_kit->chat().groupInfo(groupID)->groupType, groupType);
        QCOMPARE(m_kit->chat().memberRole(groupID, kFriendContactPages).has_value(),
                 friendIsMember);

        const std::optional<UserInfo> self = m_kit->core().selfInfo();
        QVERIFY(self);
        const QString opUser = self->nickName ? *self->nickName : self->userID;
        const QString expected = QStringLiteral(
                                     "{\"businessID\":\"group_create\",\"version\":4,"
                                     "\"opUser\":\"%1\",\"content\":\"%2\",\"cmd\":%3}")
                                     .arg(opUser, content)
                                     .arg(cmd);
        QCOMPARE(CreateGroup::groupCreatedNotice(groupType, opUser), expected);
        const auto history =
            await(m_kit->kitClient().messageManager().getGroupHistoryMessages(groupID, 10));
        QCOMPARE(history.code, 0);
        QVERIFY(history.data);
        QStringList notices;
        for (const ChatMessage& message : *history.data) {
            if (message.elemType == int(ElemType::kCustom) && message.customElem)
                notices.append(message.customElem->data);
        }
        QCOMPARE(notices, QStringList{expected});
    }

    void generatedGroupNames_data() {
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QString>("name");
        const QString ouyang = QStringLiteral("欧阳明月");
        const QString letters23(23, QLatin1Char('a'));
        const QString ten = QStringLiteral("一二三四五六七八九十");
        QTest::newRow("all names, 14 bytes")
            << QStringList{QStringLiteral("张三"), QStringLiteral("李四")}
            << QStringLiteral("张三, 李四");
        QTest::newRow("first name and the count: 20 bytes, the joined text has 40")
            << QStringList{ouyang, ouyang, ouyang} << ouyang + QStringLiteral(" 等3人");
        QTest::newRow("first name and the count plus one: 30 bytes, the form with 等 has 31")
            << QStringList{letters23, QString(10, u'b'), QString(10, u'c')}
            << letters23 + QStringLiteral("4人群");
        QTest::newRow("one name of 30 bytes") << QStringList{ten} << ten;
        QTest::newRow("one name of 31 bytes")
            << QStringList{ten + QLatin1Char('x')} << QStringLiteral("新群聊");
    }

    void generatedGroupNames() {
        QFETCH(QStringList, shown);
        QList<FriendInfo> friends;
        for (const QString& name : shown) {
            FriendInfo info;
            info.userID = QStringLiteral("id_") + name;
            info.userProfile.userID = info.userID;
            info.userProfile.nickName = name;
            friends.append(info);
        }
        QTEST(CreateGroup::generateGroupName(friends), "name");
    }

    void shownNameOfAFriend_data() {
        QTest::addColumn<QString>("remark");
        QTest::addColumn<std::optional<QString>>("nick");
        QTest::addColumn<QString>("name");
        QTest::newRow("remark") << QStringLiteral("老王") << std::optional<QString>(u"王五"_s)
                                << QStringLiteral("老王");
        QTest::newRow("empty remark: the nickname")
            << QString() << std::optional<QString>(u"王五"_s) << QStringLiteral("王五");
        QTest::newRow("neither: the user ID")
            << QString() << std::optional<QString>(QString()) << QStringLiteral("u_wang");
    }

    void shownNameOfAFriend() {
        QFETCH(QString, remark);
        QFETCH(std::optional<QString>, nick);
        FriendInfo info;
        info.userID = QStringLiteral("u_wang");
        info.friendRemark = remark;
        info.userProfile.nickName = nick;
        QTEST(CreateGroup::generateGroupName({info}), "name");
    }
};

LUMORA_TEST_MAIN(TestContactPages)

#include "tst_contact_pages.moc"
