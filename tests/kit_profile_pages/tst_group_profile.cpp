// The kit's group profile page inside a signed-in kit, against the in-process server: which
// items each role gets and what they receive, changes through the handed operations, group
// events, and the default notice page.

#include "business_logic/kui_group_listener_model.h"
#include "business_logic/kui_group_profile_model.h"
#include "chat/chat_service.h"
#include "data_services/service_locator.h"
#include "group_manager.h"
#include "kit_fixture.h"
#include "profile_pages_test_support.h"
#include "test_main.h"
#include "test_server.h"
#include "ui/views/KIMUIKitGroupProfile/kim_uikit_group_profile.h"
#include "ui/views/KIMUIKitGroupProfile/widgets/kim_uikit_group_manage.h"
#include "ui/views/KIMUIKitGroupProfile/widgets/kim_uikit_group_notification.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

// Runs the group profile page against a signed-in kit and a test server, and checks what the page
// draws, what it asks its host to push and what reaches the server. Each test creates a group of
// three as its owner, opens the page with builders that write their arguments into a shared Calls
// record, and waits for the page to load. After that it either changes the group on the server,
// through a second client or through a handler kept in Calls, or publishes an update straight to
// the group listener. Checks on the model and on Calls are separate, because the model can change
// before the page has drawn again.
const QString kMeGroupProfile = QStringLiteral("gpp_me");
const QString kOwner = QStringLiteral("gpp_owner");
const QString kAlice = QStringLiteral("gpp_alice");

// What the builders received, by item.
struct Calls {
    // Adds up over every build of the page, so the numbers are meaningful only as ratios to one
    // item of the same builds, or after the map was cleared.
    QMap<QString, int> count;
    QString groupName;
    QString notification;
    // Starts at a value the tests never expect, as members does, so a match proves that the
    // builder ran.
    int addOpt = -1;
    bool disturb = false;
    // Starts true, the opposite of disturb, so that an expected false can come only from a call to
    // the builder and not from the default.
    bool pinned = true;
    int members = -1;
    // The list as it was handed to the last build. Comparing it with the model's list shows
    // whether the page was drawn after the model changed.
    QList<GroupMemberInfo> memberList;
    // Handlers the page passed to the builders, overwritten at each build. They stay empty until
    // their builder has run, so a test calls them only after loaded() succeeded.
    std::function<QCoro::Task<std::optional<ChatResult>>(QString)> setGroupName;
    std::function<void()> toNotice;
    std::function<void()> toManage;
};

// The object name is the item's name, which lets a test find the drawn item with findChild and
// count how many copies are in the page. Each call makes a new label without a parent, so whoever
// asked the builder has to take it over.
QLabel* tile(const QString& name, const QString& text = {}) {
    auto* label = new QLabel(text.isEmpty() ? name : text);
    label->setObjectName(name);
    label->setMinimumHeight(36);
    label->setContentsMargins(16, 0, 16, 0);
    return label;
}

// Every lambda holds the shared pointer by value. The page stays in the window until cleanup(),
// after the test's own pointer is gone, so a late build still writes into a live record. Handlers
// that no test here uses are taken as unnamed auto parameters and dropped.
GroupProfileWidgetBuilder recordingBuilder(std::shared_ptr<Calls> calls) {
    GroupProfileWidgetBuilder b;
    b.detailCard = [calls](const GroupInfo& info, auto setName) {
        ++calls->count[QStringLiteral("detailCard")];
        // A missing name is recorded as an empty text, so the record alone does not tell the two
        // apart.
        calls->groupName = info.groupName.value_or(QString());
        calls->setGroupName = setName;
        return tile(QStringLiteral("detailCard"), info.groupName.value_or(QString()));
    };
    b.memberListTile = [calls](const QList<GroupMemberInfo>& members) {
        ++calls->count[QStringLiteral("memberListTile")];
        calls->members = int(members.size());
        calls->memberList = members;
        return tile(QStringLiteral("memberListTile"),
                    QStringLiteral("群成员 %1").arg(members.size()));
    };
    b.groupNotice = [calls](const QString& text, auto toNotice, auto) {
        ++calls->count[QStringLiteral("groupNotice")];
        calls->notification = text;
        calls->toNotice = toNotice;
        return tile(QStringLiteral("groupNotice"), QStringLiteral("群公告 ") + text);
    };
    b.groupManage = [calls](auto toManage) {
        ++calls->count[QStringLiteral("groupManage")];
        calls->toManage = toManage;
        return tile(QStringLiteral("groupManage"), QStringLiteral("群管理"));
    };
    b.searchMessage = [calls]() {
        ++calls->count[QStringLiteral("searchMessage")];
        return tile(QStringLiteral("searchMessage"), QStringLiteral("查找聊天记录"));
    };
    // A plain widget and not a tile: it has no object name, so dividers are checked through the
    // counter and not through findChild.
    b.operationDivider = [calls]() {
        ++calls->count[QStringLiteral("operationDivider")];
        auto* band = new QWidget;
        band->setFixedHeight(10);
        band->setStyleSheet(QStringLiteral("background: #F2F3F5;"));
        return band;
    };
    b.groupTypeBar = [calls](const QString& type) {
        ++calls->count[QStringLiteral("groupTypeBar")];
        return tile(QStringLiteral("groupTypeBar"), QStringLiteral("群类型 ") + type);
    };
    b.groupJoiningModeBar = [calls](int opt, auto) {
        ++calls->count[QStringLiteral("groupJoiningModeBar")];
        calls->addOpt = opt;
        return tile(QStringLiteral("groupJoiningModeBar"), QStringLiteral("加群方式"));
    };
    b.nameCardBar = [calls](const QString& card, auto) {
        ++calls->count[QStringLiteral("nameCardBar")];
        return tile(QStringLiteral("nameCardBar"), QStringLiteral("我的群昵称 ") + card);
    };
    b.muteGroupMessageBar = [calls](bool disturb, auto) {
        ++calls->count[QStringLiteral("muteGroupMessageBar")];
        calls->disturb = disturb;
        return tile(QStringLiteral("muteGroupMessageBar"), QStringLiteral("消息免打扰"));
    };
    b.pinedConversationBar = [calls](bool pinned, auto) {
        ++calls->count[QStringLiteral("pinedConversationBar")];
        calls->pinned = pinned;
        return tile(QStringLiteral("pinedConversationBar"), QStringLiteral("置顶聊天"));
    };
    b.buttonArea = [calls](const GroupInfo&, const QList<GroupMemberInfo>&) {
        ++calls->count[QStringLiteral("buttonArea")];
        return tile(QStringLiteral("buttonArea"), QStringLiteral("退出群聊"));
    };
    return b;
}

}  // namespace

// Holds one kit and one window per test function or data row. init() signs the user in and
// cleanup() takes both down, so no group or listener state is carried from one row to the next.
class TestGroupProfile : public QObject {
    Q_OBJECT

    std::unique_ptr<KitFixture> m_kit;
    // Declared after the kit so that it is also destroyed before it, the same order as in
    // cleanup(): pages inside the window use the kit's models.
    std::unique_ptr<QWidget> m_window;

    // The group is made by kOwner, not by the signed-in user, so myRole can be a plain member
    // (200) or an administrator (300). With the owner and Alice it has three members, the number
    // loaded() waits for. A failed creation gives an empty ID.
    QString createGroup(const QString& type, int myRole) {
        const auto created = m_kit->chat().createGroupAs(
            kOwner, type, QStringLiteral("产品群"),
            {NewGroupMember{kMeGroupProfile, myRole}, NewGroupMember{kAlice, 200}});
        return created.data.value_or(QString());
    }

    // The window keeps the page after placing it, so the returned pointer is only for looking and
    // must not be deleted or used after cleanup().
    KIMUIKitGroupProfile* open(const QString& groupID, std::shared_ptr<Calls> calls) {
        auto* page = new KIMUIKitGroupProfile(groupID, recordingBuilder(calls));
        placePage(m_window.get(), page);
        return page;
    }

    // Waits up to five seconds for both conditions, since the page can stop waiting before the
    // member list is there. The 3 fits only groups from createGroup() that have not changed yet; a
    // test that adds or removes members has to do so after this call. On a timeout the state is
    // logged, because the caller's QVERIFY would show only "false".
    bool loaded(KIMUIKitGroupProfile* page) {
        const bool done = QTest::qWaitFor(
            [page]() { return !page->isWaiting() && page->model()->groupMemberList().size() == 3; },
            5000);
        if (!done) {
            qWarning() << "waiting" << page->isWaiting() << "members"
                       << page->model()->groupMemberList().size() << page->groupID();
        }
        return done;
    }

private Q_SLOTS:
    // The old kit is dropped before the new one is built. A plain assignment from make_unique
    // would construct the second kit while the first still exists, and both would use the one
    // global service locator.
    void init() {
        m_window = makePageWindow();
        m_kit.reset();
        m_kit = std::make_unique<KitFixture>();
        m_kit->createUser(kOwner, QStringLiteral("群主"));
        m_kit->createUser(kAlice, QStringLiteral("爱丽丝"));
        QVERIFY(m_kit->signIn(kMeGroupProfile));
        QVERIFY(m_kit->waitForSelfInfo());
    }

    // The window goes first, and with it any page still in it, so that no page is left holding
    // models of a kit that is already gone.
    void cleanup() {
        m_window.reset();
        m_kit.reset();
    }

    // The manage item depends on the role alone, while the joining mode also depends on the group
    // type: an administrator gets it in a public group but not in a work group.
    void itemsByRole_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("role");
        QTest::addColumn<bool>("manage");
        QTest::addColumn<bool>("joining");
        QTest::newRow("member of a public group")
            << GroupTypeName::kPublic << 200 << false << false;
        QTest::newRow("admin of a public group") << GroupTypeName::kPublic << 300 << true << true;
        QTest::newRow("admin of a work group") << GroupTypeName::kWork << 300 << true << false;
        QTest::newRow("member of a work group") << GroupTypeName::kWork << 200 << false << false;
    }

    void itemsByRole() {
        QFETCH(QString, type);
        QFETCH(int, role);
        QFETCH(bool, manage);
        QFETCH(bool, joining);
        const QString groupID = createGroup(type, role);
        QVERIFY(!groupID.isEmpty());
        auto calls = std::make_shared<Calls>();
        KIMUIKitGroupProfile* page = open(groupID, calls);
        QVERIFY(loaded(page));
        QCOMPARE(page->isAdmin(), role == 300);
        QCOMPARE(bool(page->findChild<QLabel*>(QStringLiteral("groupManage"))), manage);
        QCOMPARE(bool(page->findChild<QLabel*>(QStringLiteral("groupJoiningModeBar"))), joining);
        QCOMPARE(page->findChildren<QLabel*>(QStringLiteral("detailCard")).size(), 1);
        // Every build asks each item once and the divider at its six places.
        calls->count.clear();
        // Loads the record again to force at least one more build with the counters at zero. Only
        // the counters were cleared; the other fields of Calls may still hold values from the
        // first builds.
        page->model()->loadGroupInfo(groupID);
        QTRY_VERIFY(calls->count.value(QStringLiteral("detailCard")) >= 1);
        // One load may cause more than one build, so the other counts are compared with this
        // number and not with constants. With 2 builds an administrator's page must show 12
        // dividers, 2 button areas and 2 manage items. No events are processed between these
        // checks, so no further build can slip in and upset the ratios.
        const int builds = calls->count.value(QStringLiteral("detailCard"));
        QCOMPARE(calls->count.value(QStringLiteral("operationDivider")), 6 * builds);
        QCOMPARE(calls->count.value(QStringLiteral("buttonArea")), builds);
        QCOMPARE(calls->count.value(QStringLiteral("groupManage")), manage ? builds : 0);
        // The owner, the signed-in user and Alice.
        QCOMPARE(calls->members, 3);
        QCOMPARE(calls->notification, QString());
        if (joining) QCOMPARE(calls->addOpt, 1);
        if (role == 300 && type == GroupTypeName::kPublic) {
            saveTestScreenshot(m_window.get(), QStringLiteral("group_profile_desktop"));
        }
    }

    // The two switches show the user's own state of the group conversation as the chat service
    // holds it, also when the conversation is the last of the loads to answer.
    void switchesShowTheLoadedConversation_data() {
        QTest::addColumn<bool>("muted");
        QTest::addColumn<bool>("pinned");
        QTest::newRow("plain") << false << false;
        QTest::newRow("muted") << true << false;
        QTest::newRow("pinned") << false << true;
    }

    // Sets the receive option and the pin before the page exists, so the page can learn them only
    // by loading the conversation. disturb starts false and pinned starts true in Calls, so the
    // muted row needs a build that turns the first on, and the rows without a pin need one that
    // turns the second off.
    void switchesShowTheLoadedConversation() {
        QFETCH(bool, muted);
        QFETCH(bool, pinned);
        // The group exists before the user signs in, as the demo groups do: no group event
        // arrives to draw the page again after its loads.
        m_kit.reset();
        // Replaces the kit made by init(), whose user is already signed in. Here the user is
        // created by hand because createGroup() names it as a member before signIn() runs.
        m_kit = std::make_unique<KitFixture>();
        m_kit->createUser(kOwner, QStringLiteral("群主"));
        m_kit->createUser(kAlice, QStringLiteral("爱丽丝"));
        m_kit->createUser(kMeGroupProfile);
        const QString groupID = createGroup(GroupTypeName::kPublic, 200);
        QVERIFY(!groupID.isEmpty());
        QVERIFY(m_kit->signIn(kMeGroupProfile));
        QVERIFY(m_kit->waitForSelfInfo());
        const ReceiveOption option =
            muted ? ReceiveOption::kReceiveWithoutNotification : ReceiveOption::kReceive;
        QVERIFY(
            await(m_kit->kitClient().messageManager().setGroupReceiveOption(groupID, option)).ok());
        if (pinned) {
            // The conversation manager takes a conversation ID, which for a group is its group ID
            // behind the prefix "group_".
            QVERIFY(await(m_kit->kitClient().conversationManager().pinConversation(
                              QStringLiteral("group_") + groupID, true))
                        .ok());
        }
        auto calls = std::make_shared<Calls>();
        KIMUIKitGroupProfile* page = open(groupID, calls);
        QVERIFY(loaded(page));
        // loaded() looks at the group record and the members but not at the conversation, so its
        // arrival needs a wait of its own. The switches are then waited for as well, since drawing
        // them is a further step.
        QTRY_VERIFY(page->model()->conversation().has_value());
        QTRY_COMPARE(calls->disturb, muted);
        QTRY_COMPARE(calls->pinned, pinned);
    }

    // A group that does not exist never yields a record. After half a second the page must still
    // show its waiting widget and must not have asked a single builder, so builders can rely on
    // being called with a loaded group.
    void waitsForTheGroupRecord() {
        auto calls = std::make_shared<Calls>();
        KIMUIKitGroupProfile* page = open(QStringLiteral("no_such_group"), calls);
        QTest::qWait(500);
        QVERIFY(page->isWaiting());
        QVERIFY(calls->count.isEmpty());
        QVERIFY(page->findChild<QWidget*>(QStringLiteral("groupProfileWaiting"))->isVisible());
    }

    void nameChangeReachesServerAndPage() {
        const QString groupID = createGroup(GroupTypeName::kPublic, 300);
        auto calls = std::make_shared<Calls>();
        KIMUIKitGroupProfile* page = open(groupID, calls);
        QVERIFY(loaded(page));
        QCOMPARE(calls->groupName, QStringLiteral("产品群"));
        // Calls the handler the page gave to the detail card, as a real card would after editing.
        // The outcome is optional, so the check needs both a value and a success inside it.
        const auto result = await(calls->setGroupName(QStringLiteral("新产品群")));
        QVERIFY(result && result->ok());
        QCOMPARE(m_kit->chat().groupInfo(groupID)->groupName,
                 std::optional(QStringLiteral("新产品群")));
        // The server already has the name when the handler returns, but the page draws it later.
        // The macro runs findChild again on each try, so it does not matter that a rebuild
        // replaces the label.
        QTRY_COMPARE(page->findChild<QLabel*>(QStringLiteral("detailCard"))->text(),
                     QStringLiteral("新产品群"));
    }

    // The listener has a single slot for the pending update. The page may empty it only for its
    // own group; an update for another group has to stay there for whoever it concerns, and this
    // page's member list must not move.
    void eventsOfAnotherGroupStay() {
        const QString groupID = createGroup(GroupTypeName::kPublic, 200);
        auto calls = std::make_shared<Calls>();
        KIMUIKitGroupProfile* page = open(groupID, calls);
        QVERIFY(loaded(page));
        auto* listener = serviceLocator.get<KUIGroupListenerModel>();
        NeedUpdate other;
        other.groupID = QStringLiteral("other_group");
        other.updateType = UpdateType::memberLeave;
        listener->publish(other);
        QVERIFY(listener->needUpdate());
        QCOMPARE(listener->needUpdate()->groupID, QStringLiteral("other_group"));
        QCOMPARE(page->model()->groupMemberList().size(), 3);
    }

    // Publishes an owner change that never happened on the server, where kOwner still holds the
    // group. The new marks can therefore come only from the page's handling of the event itself:
    // Alice goes to 400 and the old owner to 200.
    void ownerChangeMovesTheMarkFirst() {
        const QString groupID = createGroup(GroupTypeName::kPublic, 200);
        auto calls = std::make_shared<Calls>();
        KIMUIKitGroupProfile* page = open(groupID, calls);
        QVERIFY(loaded(page));
        auto* listener = serviceLocator.get<KUIGroupListenerModel>();
        NeedUpdate update;
        update.groupID = groupID;
        update.updateType = UpdateType::groupInfo;
        update.changeFlag = KUIGroupListenerModel::kOwnerFlag;
        update.changeValue = kAlice;
        // The record is fetched again only after the marks moved.
        std::optional<int> aliceRoleAtFetch;
        // The checks follow directly, with no wait between. Were events processed here, a fetch
        // could bring back the server's unchanged roles and hide whether the marks had moved.
        listener->publish(update);
        for (const GroupMemberInfo& m : page->model()->groupMemberList()) {
            if (m.userID == kAlice) aliceRoleAtFetch = m.role;
            if (m.userID == kOwner) QCOMPARE(m.role, std::optional(200));
        }
        QCOMPARE(aliceRoleAtFetch, std::optional(400));
        // This update was for the page's own group, so the page has taken it out of the slot.
        QVERIFY(!listener->needUpdate());
    }

    // Bob is added after the page has loaded, so the fourth member can reach it only through the
    // server's event. The model is checked first and then the builder, which proves that the page
    // was also drawn again.
    void memberEventsFromTheServer() {
        const QString groupID = createGroup(GroupTypeName::kPublic, 200);
        auto calls = std::make_shared<Calls>();
        KIMUIKitGroupProfile* page = open(groupID, calls);
        QVERIFY(loaded(page));
        m_kit->createUser(QStringLiteral("gpp_bob"), QStringLiteral("鲍勃"));
        QVERIFY(m_kit->chat().addMembersAs(kOwner, groupID, {QStringLiteral("gpp_bob")}).ok());
        QTRY_COMPARE(page->model()->groupMemberList().size(), 4);
        QTRY_COMPARE(calls->members, 4);
    }

    // A member's data changed on another client (the event names only the member) reaches the
    // open profile: the member is read again and the items are drawn with the new record.
    void memberDataChangedElsewhereReachesThePage_data() {
        QTest::addColumn<bool>("nameCard");
        QTest::newRow("her own group nickname") << true;
        QTest::newRow("made an administrator by the owner") << false;
    }

    void memberDataChangedElsewhereReachesThePage() {
        QFETCH(bool, nameCard);
        const QString groupID = createGroup(GroupTypeName::kPublic, 200);
        // The change must come from someone allowed to make it: Alice sets her own group nickname,
        // while only the owner's client is used to change her role.
        ChatClient* changer = m_kit->addPeer(nameCard ? kAlice : kOwner);
        QVERIFY(changer);
        auto calls = std::make_shared<Calls>();
        KIMUIKitGroupProfile* page = open(groupID, calls);
        QVERIFY(loaded(page));
        if (nameCard) {
            QVERIFY(await(changer->groupManager().setMemberNameCard(groupID, kAlice,
                                                                    QStringLiteral("小爱")))
                        .ok());
        } else {
            QVERIFY(
                await(changer->groupManager().setMemberRole(groupID, kAlice, MemberRole::kAdmin))
                    .ok());
        }
        // Gives an empty record when Alice is not in the list, so the waits below simply try again
        // if a build happens to lack her.
        auto alice = [](const QList<GroupMemberInfo>& members) {
            for (const GroupMemberInfo& member : members) {
                if (member.userID == kAlice) return member;
            }
            return GroupMemberInfo();
        };
        if (nameCard) {
            QTRY_COMPARE(alice(calls->memberList).nameCard, std::optional(QStringLiteral("小爱")));
        } else {
            QTRY_COMPARE(alice(calls->memberList).role, std::optional(300));
        }
        // Compares whole records, so the items must have been drawn from the same data the model
        // now holds, not just from one matching field. The count then shows that the member was
        // replaced and not added a second time.
        QCOMPARE(alice(page->model()->groupMemberList()), alice(calls->memberList));
        QCOMPARE(page->model()->groupMemberList().size(), 3);
    }

    // Another member removed by the owner on the owner's client leaves this user's open profile
    // too, though the listener publishes no update for it.
    void removalOfAnotherMemberReachesThePage() {
        const QString groupID = createGroup(GroupTypeName::kPublic, 200);
        ChatClient* owner = m_kit->addPeer(kOwner);
        QVERIFY(owner);
        auto calls = std::make_shared<Calls>();
        KIMUIKitGroupProfile* page = open(groupID, calls);
        QVERIFY(loaded(page));
        // The owner and the signed-in user remain, which makes 2 of 3.
        const QList<QString> removed{kAlice};
        QVERIFY(await(owner->groupManager().kickGroupMember(groupID, removed, QString())).ok());
        QTRY_COMPARE(page->model()->groupMemberList().size(), 2);
        QTRY_COMPARE(calls->members, 2);
        for (const GroupMemberInfo& member : page->model()->groupMemberList())
            QVERIFY(member.userID != kAlice);
    }

    // The conversation list, made before the profile, clears every event it reads from the
    // listener's slot: the profile follows the group all the same.
    void eventsClearedFromTheSlotFirstStillReachThePage() {
        const QString groupID = createGroup(GroupTypeName::kPublic, 200);
        auto* listener = serviceLocator.get<KUIGroupListenerModel>();
        // Serves as the context of the connection: when it goes out of scope at the end of the
        // test, Qt drops the lambda with it.
        QObject clearer;
        // Qt calls directly connected slots in the order they were connected. Connecting before
        // open() puts this one ahead of whatever the page connects to the same signal, so the slot
        // is already empty when the page's turn comes.
        connect(listener, &KUIGroupListenerModel::changed, &clearer,
                [listener]() { listener->clearNeedUpdate(); });
        auto calls = std::make_shared<Calls>();
        KIMUIKitGroupProfile* page = open(groupID, calls);
        QVERIFY(loaded(page));
        m_kit->createUser(QStringLiteral("gpp_carl"), QStringLiteral("卡尔"));
        QVERIFY(m_kit->chat().addMembersAs(kOwner, groupID, {QStringLiteral("gpp_carl")}).ok());
        QTRY_COMPARE(page->model()->groupMemberList().size(), 4);
        QTRY_COMPARE(calls->members, 4);
    }

    // Walks one notice page through its whole cycle: write and save, edit again, go back without
    // saving, then save an empty text. The steps build on each other, since each starts from the
    // text and mode the last one left.
    void defaultNoticePage() {
        const QString groupID = createGroup(GroupTypeName::kPublic, 300);
        auto calls = std::make_shared<Calls>();
        KIMUIKitGroupProfile* page = open(groupID, calls);
        QVERIFY(loaded(page));
        QSignalSpy pushed(page, &KIMUIKitGroupProfile::pushRequested);
        calls->toNotice();
        QCOMPARE(pushed.count(), 1);
        auto* notice =
            qobject_cast<GroupProfileNotificationPage*>(pushed.first().first().value<QWidget*>());
        QVERIFY(notice);
        // The page only hands the widget over with the signal, so the test takes ownership. This
        // pointer deletes the notice at the end of the function, before cleanup() drops the
        // window, and a child widget that dies first takes itself off its parent.
        std::unique_ptr<QWidget> owner(notice);
        page->hide();
        placePage(m_window.get(), notice);
        // No notice yet: an empty, focused, editable field and "完成".
        QCOMPARE(notice->field()->toPlainText(), QString());
        QTRY_VERIFY(notice->field()->hasFocus());
        QVERIFY(!notice->isReadOnly());
        auto* action = notice->findChild<QPushButton*>(QStringLiteral("groupNoticeAction"));
        QCOMPARE(action->text(), QStringLiteral("完成"));
        notice->field()->insertPlainText(QStringLiteral("周五发版"));
        saveTestScreenshot(m_window.get(), QStringLiteral("group_notice_desktop"));
        // The one button has two meanings. In edit mode it saves, and the page turns read-only
        // once that is done, hence the wait; in read-only mode it goes back to editing at once,
        // which is checked below without a wait.
        QTest::mouseClick(action, Qt::LeftButton);
        QTRY_VERIFY(notice->isReadOnly());
        QCOMPARE(action->text(), QStringLiteral("编辑"));
        QCOMPARE(m_kit->chat().groupInfo(groupID)->notification,
                 std::optional(QStringLiteral("周五发版")));
        QTRY_COMPARE(calls->notification, QStringLiteral("周五发版"));
        QTest::mouseClick(action, Qt::LeftButton);
        QVERIFY(!notice->isReadOnly());
        QCOMPARE(notice->field()->toPlainText(), QStringLiteral("周五发版"));

        // Typing and going back saves nothing.
        notice->field()->insertPlainText(QStringLiteral("，改期"));
        QSignalSpy back(notice, &GroupProfileNotificationPage::popRequested);
        // Back only emits popRequested and leaves closing to the host. The notice therefore stays
        // in edit mode, and the next step can go on using it.
        QTest::mouseClick(notice->findChild<QPushButton*>(QStringLiteral("groupNoticeBack")),
                          Qt::LeftButton);
        QCOMPARE(back.count(), 1);
        QCOMPARE(m_kit->chat().groupInfo(groupID)->notification,
                 std::optional(QStringLiteral("周五发版")));

        // An empty text is sent as it is.
        notice->field()->setPlainText(QString());
        QTest::mouseClick(action, Qt::LeftButton);
        QTRY_VERIFY(notice->isReadOnly());
        // The fallback "x" separates a notice that was saved as empty from one that is not there
        // at all: the second would give "x" and fail.
        QCOMPARE(m_kit->chat().groupInfo(groupID)->notification.value_or(QStringLiteral("x")),
                 QString());
    }

    // Uses an administrator, since the manage builder is asked only for managers and toManage
    // would otherwise stay empty. The pushed page is never placed in the window, so the test's own
    // pointer has to delete it.
    void managePageOnlyForManagers() {
        const QString groupID = createGroup(GroupTypeName::kPublic, 300);
        auto calls = std::make_shared<Calls>();
        KIMUIKitGroupProfile* page = open(groupID, calls);
        QVERIFY(loaded(page));
        QSignalSpy pushed(page, &KIMUIKitGroupProfile::pushRequested);
        QVERIFY(calls->toManage);
        calls->toManage();
        QCOMPARE(pushed.count(), 1);
        std::unique_ptr<QWidget> manage(pushed.first().first().value<QWidget*>());
        QVERIFY(qobject_cast<GroupProfileGroupManagePage*>(manage.get()));
    }
};

LUMORA_TEST_MAIN(TestGroupProfile)
#include "tst_group_profile.moc"
