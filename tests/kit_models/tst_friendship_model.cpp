// The friendship view model inside a signed-in kit, against the in-process server with other
// chat clients as the friends, applicants and blocked users: what the login loads, how the
// client's friendship events reload the lists, the new-contact hooks, the status batches and
// failed loads.

#include "business_logic/kui_friendship_view_model.h"
#include "chat/chat_service.h"
#include "data_services/service_locator.h"
#include "kit_fixture.h"
#include "manual_clock.h"
#include "test_main.h"
#include "test_server.h"

#include <QDateTime>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// The account that the kit signs in as. Friends, applicants and blocked users get other "fr_" IDs,
// and relations on the server are set up against this one.
const QString kMeFriendshipModel = QStringLiteral("fr_me");

// Sorts the IDs, so comparisons do not depend on the order in which the list arrives. Expected
// lists therefore have to be written in ascending order.
QStringList userIDsOf(const QList<FriendInfo>& list) {
    QStringList ids;
    for (const FriendInfo& f : list) ids.append(f.userID);
    ids.sort();
    return ids;
}

QStringList applicantsOf(const std::optional<QList<FriendApplication>>& list) {
    QStringList ids;
    if (!list) return {QStringLiteral("<none>")};
    for (const FriendApplication& a : *list) ids.append(a.userID);
    ids.sort();
    return ids;
}

// user ID → status type, for comparisons.
QMap<QString, int> statusesOf(const QList<UserStatus>& list) {
    // Loses the order and folds duplicates: a user listed twice appears once, with the later
    // status. Tests that care about either also look at the model's list itself.
    QMap<QString, int> map;
    for (const UserStatus& s : list) map.insert(s.userID, s.statusType);
    return map;
}

// Wraps a ready value in the task type that the hooks return. The bool is passed by value, so it
// lives in the coroutine's own frame and not in the caller's.
QCoro::Task<bool> answer(bool value) {
    co_return value;
}

}  // namespace

class FriendshipModelTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void statusBatches_data();
    void statusBatches();

    void loginLoadsApplicationsFriendsAndStatus();
    void applicationEventsReloadTheList();
    void acceptingMakesAFriendAndReloadsStatus();
    void blockingAndUnblocking();
    void statusPushIsMergedByUser();
    void hooksCanCancel_data();
    void hooksCanCancel();
    void failedLoads_data();
    void failedLoads();
    void withoutFriendsNoStatusIsAsked();
    void joinedGroups_data();
    void joinedGroups();
    void clearDataKeepsTheJoinedGroups();

private:
    // The locator's pointer is dereferenced unchecked, so the kit has to be up first.
    // signInAndSettle() calls core() before its first use of this.
    KUIFriendShipViewModel& model() { return *serviceLocator.get<KUIFriendShipViewModel>(); }
    lumora::server::ChatService& chat() { return m_session->chat(); }
    // Signs the kit in and waits until the friend list that the login loads is in.
    bool signInAndSettle();
    // Sends a friend application from another user's client. The result is returned unchecked, and
    // tests that only need a pending application ignore it.
    ChatValueResult<FriendOperationResult> applyTo(ChatClient& from, const QString& target);

    // Declared before the session, so that it is also destroyed after it if cleanup() has not
    // reset both already.
    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<KitFixture> m_session;
};

// Qt Test runs this before each test function and each data row, so no row sees another's
// relations. The account exists afterwards but is not signed in, which lets a test prepare the
// server before the login loads anything.
void FriendshipModelTest::init() {
    m_clock = std::make_unique<ManualClock>(QDateTime::currentMSecsSinceEpoch());
    m_session = std::make_unique<KitFixture>();
    m_session->createUser(kMeFriendshipModel);
}

// The reverse of init(): the session goes first, so the clock is still there while the kit and the
// clients are torn down.
void FriendshipModelTest::cleanup() {
    m_session.reset();
    m_clock.reset();
}

// Returns false if the login fails or if one of the three lists does not arrive before the wait
// times out. Statuses are not waited for, so tests have to poll for them with QTRY_COMPARE.
bool FriendshipModelTest::signInAndSettle() {
    m_session->core();
    // The spies are attached before signIn(), because a list that arrives while the login is still
    // running would otherwise go uncounted and the wait would time out.
    QSignalSpy friends(&model(), &KUIFriendShipViewModel::friendListChanged);
    QSignalSpy applications(&model(), &KUIFriendShipViewModel::friendApplicationListChanged);
    QSignalSpy blocked(&model(), &KUIFriendShipViewModel::blockListChanged);
    if (!m_session->signIn(kMeFriendshipModel)) return false;
    // Waits for all three lists, since a test that went on early could take a late login load for
    // the reload it wants to observe.
    return QTest::qWaitFor([&]() {
        return friends.count() >= 1 && applications.count() >= 1 && blocked.count() >= 1;
    });
}

ChatValueResult<FriendOperationResult> FriendshipModelTest::applyTo(ChatClient& from,
                                                                    const QString& target) {
    return await(from.friendshipManager().addFriend(
        FriendRelationScope::kBoth, target, QStringLiteral("加个好友"), QString(), QString()));
}

// A list is split evenly over the fewest batches of at most 500, and the first batches take the
// remainder. 1001 friends need three batches: 1001 / 3 is 333 with 2 left over, which gives 334,
// 334, 333. Filling each batch up in turn would give 500, 500, 1 and fail here.
void FriendshipModelTest::statusBatches_data() {
    QTest::addColumn<int>("friends");
    QTest::addColumn<QList<int>>("sizes");

    QTest::newRow("none") << 0 << QList<int>{};
    QTest::newRow("one") << 1 << QList<int>{1};
    QTest::newRow("exactly the limit") << 500 << QList<int>{500};
    QTest::newRow("one over the limit") << 501 << QList<int>{251, 250};
    QTest::newRow("three uneven batches") << 1001 << QList<int>{334, 334, 333};
    QTest::newRow("three full batches") << 1500 << QList<int>{500, 500, 500};
}

void FriendshipModelTest::statusBatches() {
    QFETCH(int, friends);
    QFETCH(QList<int>, sizes);

    QList<QString> ids;
    // The IDs are all different, "u0", "u1" and so on, so the comparison of the joined batches
    // notices a lost, repeated or swapped friend that the sizes alone would let through.
    for (int i = 0; i < friends; ++i) ids.append(QStringLiteral("u%1").arg(i));
    const QList<QList<QString>> batches = KUIFriendShipViewModel::statusBatches(ids);
    QList<int> actual;
    QList<QString> joined;
    for (const QList<QString>& batch : batches) {
        actual.append(static_cast<int>(batch.size()));
        joined.append(batch);
    }
    QCOMPARE(actual, sizes);
    // Every friend once, in the order of the friend list.
    QCOMPARE(joined, ids);
}

// Everything is arranged on the server before the sign-in, so what the model holds afterwards
// comes from the login and not from events about new friends.
void FriendshipModelTest::loginLoadsApplicationsFriendsAndStatus() {
    ChatClient* online = m_session->addPeer(QStringLiteral("fr_online"));
    QVERIFY(online);
    // Only an account, with no client connected, so this friend's status is expected to be 2,
    // while fr_online, who has a client, gets 1.
    m_session->createUser(QStringLiteral("fr_offline"));
    chat().makeFriends(kMeFriendshipModel, QStringLiteral("fr_online"));
    chat().makeFriends(kMeFriendshipModel, QStringLiteral("fr_offline"));
    ChatClient* asker = m_session->addPeer(QStringLiteral("fr_asker"));
    QVERIFY(asker);
    // An application that now waits for an answer is reported with 30539 and not with 0. The
    // applicant is found in the list further down.
    QCOMPARE(applyTo(*asker, kMeFriendshipModel).data->resultCode, 30539);

    QVERIFY(signInAndSettle());
    KUIFriendShipViewModel& m = model();
    // value_or() turns a list that is not set into an empty one, so that case fails the comparison
    // instead of dereferencing an empty optional.
    QCOMPARE(userIDsOf(m.friendList().value_or(QList<FriendInfo>{})),
             (QStringList{QStringLiteral("fr_offline"), QStringLiteral("fr_online")}));
    QCOMPARE(applicantsOf(m.friendApplicationList()), QStringList{QStringLiteral("fr_asker")});
    QCOMPARE(m.applicationCount(), 1);
    QVERIFY(m.blockList().isEmpty());
    const QMap<QString, int> expected{{QStringLiteral("fr_online"), 1},
                                      {QStringLiteral("fr_offline"), 2}};
    // Polled, because signInAndSettle() returns without waiting for the statuses.
    QTRY_COMPARE(statusesOf(m.userStatusList()), expected);
}

void FriendshipModelTest::applicationEventsReloadTheList() {
    QVERIFY(signInAndSettle());
    KUIFriendShipViewModel& m = model();
    QCOMPARE(m.applicationCount(), 0);
    QCOMPARE(applicantsOf(m.friendApplicationList()), QStringList{});

    // The user's own application (sent out) is never listed or counted.
    m_session->createUser(QStringLiteral("fr_target"));
    // The count is 0 before and after the user's own application, so it cannot show that a reload
    // took place. The signal does, and only then does the check for 0 mean anything.
    QSignalSpy reloaded(&m, &KUIFriendShipViewModel::friendApplicationListChanged);
    QCOMPARE(applyTo(m_session->kitClient(), QStringLiteral("fr_target")).data->resultCode, 30539);
    QTRY_VERIFY(reloaded.count() >= 1);
    QCOMPARE(m.applicationCount(), 0);

    ChatClient* first = m_session->addPeer(QStringLiteral("fr_first"));
    ChatClient* second = m_session->addPeer(QStringLiteral("fr_second"));
    QVERIFY(first && second);
    // The second application is sent only once the first is counted, so the steps from 0 to 1 and
    // from 1 to 2 each need a reload of their own.
    applyTo(*first, kMeFriendshipModel);
    QTRY_COMPARE(m.applicationCount(), 1);
    applyTo(*second, kMeFriendshipModel);
    QTRY_COMPARE(m.applicationCount(), 2);
    QCOMPARE(applicantsOf(m.friendApplicationList()),
             (QStringList{QStringLiteral("fr_first"), QStringLiteral("fr_second")}));

    const std::optional<FriendOperationResult> refused =
        await(m.refuseFriendApplication(QStringLiteral("fr_second"), 1));
    QVERIFY(refused);
    QCOMPARE(refused->resultCode, 0);
    // A successful result does not mean that the list is up to date already: the refused entry
    // leaves with a later reload, so the count is polled.
    QTRY_COMPARE(m.applicationCount(), 1);
    QCOMPARE(applicantsOf(m.friendApplicationList()), QStringList{QStringLiteral("fr_first")});
}

// The application is made before the sign-in, so the login load already lists it and only the
// acceptance is left to cause events.
void FriendshipModelTest::acceptingMakesAFriendAndReloadsStatus() {
    ChatClient* asker = m_session->addPeer(QStringLiteral("fr_asker"));
    QVERIFY(asker);
    applyTo(*asker, kMeFriendshipModel);
    QVERIFY(signInAndSettle());
    KUIFriendShipViewModel& m = model();
    QCOMPARE(m.applicationCount(), 1);
    QVERIFY(m.friendList()->isEmpty());

    const std::optional<FriendOperationResult> accepted =
        await(m.acceptFriendApplication(QStringLiteral("fr_asker"), 1));
    QVERIFY(accepted);
    QCOMPARE(accepted->resultCode, 0);
    // The friend list and the application list are reloaded separately and may arrive in either
    // order, so each is waited for on its own.
    QTRY_COMPARE(userIDsOf(*m.friendList()), QStringList{QStringLiteral("fr_asker")});
    QTRY_COMPARE(m.applicationCount(), 0);
    // The new friend's status follows the friend list.
    QTRY_COMPARE(statusesOf(m.userStatusList()),
                 (QMap<QString, int>{{QStringLiteral("fr_asker"), 1}}));
}

void FriendshipModelTest::blockingAndUnblocking() {
    m_session->createUser(QStringLiteral("fr_pest"));
    m_session->createUser(QStringLiteral("fr_pal"));
    chat().makeFriends(kMeFriendshipModel, QStringLiteral("fr_pest"));
    chat().makeFriends(kMeFriendshipModel, QStringLiteral("fr_pal"));
    QVERIFY(signInAndSettle());
    KUIFriendShipViewModel& m = model();
    // Both statuses have to be in before the block. Otherwise a late login load could bring
    // fr_pest back into the list that is checked below.
    QTRY_COMPARE(m.userStatusList().size(), 2);

    const QList<QString> pest{QStringLiteral("fr_pest")};
    // Blocks through the client and not through the model, so the model can learn of it only from
    // the client's events.
    QVERIFY(await(m_session->kitClient().friendshipManager().addToBlackList(pest)).ok());
    QTRY_COMPARE(userIDsOf(m.blockList()), QStringList{QStringLiteral("fr_pest")});
    // Blocking ends the friendship; the friend list and then the statuses follow.
    QTRY_COMPARE(userIDsOf(*m.friendList()), QStringList{QStringLiteral("fr_pal")});
    // Compares only who is listed, since the status value does not matter here.
    QTRY_COMPARE(statusesOf(m.userStatusList()).keys(), QList<QString>{QStringLiteral("fr_pal")});

    // Unblocking goes through the model. Only the presence of a result is checked, not the outcome
    // for each user in it.
    const std::optional<QList<FriendOperationResult>> removed = await(m.deleteFromBlockList(pest));
    QVERIFY(removed);
    QTRY_VERIFY(m.blockList().isEmpty());
    // Unblocking does not bring the friendship back.
    QCOMPARE(userIDsOf(*m.friendList()), QStringList{QStringLiteral("fr_pal")});
}

// Neither friend has a client at first, so both start with status 2. Then one comes online, and
// only that entry may change.
void FriendshipModelTest::statusPushIsMergedByUser() {
    m_session->createUser(QStringLiteral("fr_late"));
    m_session->createUser(QStringLiteral("fr_away"));
    chat().makeFriends(kMeFriendshipModel, QStringLiteral("fr_late"));
    chat().makeFriends(kMeFriendshipModel, QStringLiteral("fr_away"));
    QVERIFY(signInAndSettle());
    KUIFriendShipViewModel& m = model();
    QTRY_COMPARE(
        statusesOf(m.userStatusList()),
        (QMap<QString, int>{{QStringLiteral("fr_away"), 2}, {QStringLiteral("fr_late"), 2}}));
    // A copy, so it keeps the old entries and their order while the model's list changes.
    const QList<UserStatus> before = m.userStatusList();

    // Connecting a client for the existing account takes fr_late from status 2 to 1.
    QVERIFY(m_session->addPeer(QStringLiteral("fr_late")));
    QTRY_COMPARE(statusesOf(m.userStatusList()).value(QStringLiteral("fr_late")), 1);
    // Replaced in place: same entries, same order.
    QCOMPARE(m.userStatusList().size(), before.size());
    // statusesOf() hides order and duplicates, so the list is compared index by index. A merge
    // that removed the old entry and appended the new one would fail here.
    for (qsizetype i = 0; i < before.size(); ++i) {
        QCOMPARE(m.userStatusList().at(i).userID, before.at(i).userID);
    }
}

// Both hooks follow one rule: true lets the operation go on and false cancels it. The expected
// outcome is therefore hookAnswer itself in each row.
void FriendshipModelTest::hooksCanCancel_data() {
    QTest::addColumn<bool>("accept");
    QTest::addColumn<bool>("hookAnswer");

    QTest::newRow("accept vetoed") << true << false;
    QTest::newRow("accept allowed") << true << true;
    QTest::newRow("refuse not confirmed") << false << false;
    QTest::newRow("refuse confirmed") << false << true;
}

void FriendshipModelTest::hooksCanCancel() {
    QFETCH(bool, accept);
    QFETCH(bool, hookAnswer);

    ChatClient* asker = m_session->addPeer(QStringLiteral("fr_asker"));
    QVERIFY(asker);
    applyTo(*asker, kMeFriendshipModel);
    QVERIFY(signInAndSettle());
    KUIFriendShipViewModel& m = model();

    // Shared, because the lambda is copied into the life cycle. All copies then add to the one
    // list that the test reads.
    auto asked = std::make_shared<QStringList>();
    NewContactLifeCycle lifeCycle;
    // Not a coroutine itself: it records the ID and hands over the task from answer(), so no
    // suspended code refers back to the lambda's captures.
    auto hook = [asked, hookAnswer](QString userID) {
        asked->append(userID);
        return answer(hookAnswer);
    };
    // Only the hook for the tested operation is set. One recorded ID then means that this hook
    // ran, and ran once.
    if (accept) {
        lifeCycle.acceptApplicationHook = hook;
    } else {
        lifeCycle.confirmRefuseApplication = hook;
    }
    m.setLifeCycle(lifeCycle);

    const std::optional<FriendOperationResult> result =
        accept ? await(m.acceptFriendApplication(QStringLiteral("fr_asker"), 1))
               : await(m.refuseFriendApplication(QStringLiteral("fr_asker"), 1));
    QCOMPARE(*asked, QStringList{QStringLiteral("fr_asker")});
    // A cancelled operation gives no result at all, which sets it apart from one that the service
    // turned down with an error code.
    QCOMPARE(result.has_value(), hookAnswer);

    // Asks the service directly, because the model's own list may still lag behind the operation.
    const auto pending =
        await(m_session->kitClient().friendshipManager().getFriendApplicationList());
    QVERIFY(pending.ok() && pending.data);
    bool stillPending = false;
    for (const FriendApplication& a : pending.data->applicationList) {
        if (a.userID == u"fr_asker" && a.type == 1) stillPending = true;
    }
    // A cancelled operation never reached the service.
    QCOMPARE(stillPending, !hookAnswer);
}

// failedLoads() picks its branch by the end of the operation name, and its last branch takes
// whatever did not match. A new row needs a branch of its own, or it is checked as a status load.
void FriendshipModelTest::failedLoads_data() {
    QTest::addColumn<QString>("op");

    QTest::newRow("applications") << "friendship.getFriendApplicationList";
    QTest::newRow("friends") << "friendship.getFriendList";
    QTest::newRow("black list") << "friendship.getBlackList";
    QTest::newRow("status") << "client.getUserStatus";
}

// Each list first gets one entry: an applicant, a friend, a blocked user and a status. An empty
// list at the end can then only come from the failed load.
void FriendshipModelTest::failedLoads() {
    QFETCH(QString, op);

    ChatClient* asker = m_session->addPeer(QStringLiteral("fr_asker"));
    QVERIFY(asker);
    applyTo(*asker, kMeFriendshipModel);
    m_session->createUser(QStringLiteral("fr_pal"));
    m_session->createUser(QStringLiteral("fr_pest"));
    chat().makeFriends(kMeFriendshipModel, QStringLiteral("fr_pal"));
    QVERIFY(signInAndSettle());
    KUIFriendShipViewModel& m = model();
    QTRY_COMPARE(m.userStatusList().size(), 1);
    // Blocking reloads the black list and then the statuses; both must be done before the
    // failure below is injected.
    QSignalSpy statusReloaded(&m, &KUIFriendShipViewModel::userStatusListChanged);
    const QList<QString> pest{QStringLiteral("fr_pest")};
    QVERIFY(await(m_session->kitClient().friendshipManager().addToBlackList(pest)).ok());
    QTRY_COMPARE(m.blockList().size(), 1);
    QTRY_COMPARE(statusReloaded.count(), 1);
    QCOMPARE(m.applicationCount(), 1);

    // Set up right before the load under test, so that no reload still running from the sign-in or
    // the block uses up the failure.
    chat().failNext(op, 90008, QStringLiteral("网络错误"));
    QSignalSpy changed(&m, &KUIFriendShipViewModel::changed);
    if (op.endsWith(u"getFriendApplicationList")) {
        await(m.loadContactApplicationData());
        // A failed load leaves the applications unset, not empty, so a reader can tell "could not
        // load" from "nobody applied". The count still drops from 1 to 0.
        QCOMPARE(m.friendApplicationList(), std::nullopt);
        QCOMPARE(m.applicationCount(), 0);
    } else if (op.endsWith(u"getFriendList")) {
        await(m.loadContactListData());
        // Unlike the applications, the friend list stays set after a failure and is merely empty,
        // so it looks the same as having no friends.
        QVERIFY(m.friendList().has_value());
        QVERIFY(m.friendList()->isEmpty());
    } else if (op.endsWith(u"getBlackList")) {
        await(m.loadBlockListData());
        QVERIFY(m.blockList().isEmpty());
    } else {
        await(m.loadUserStatus());
        // The failed batch contributes nothing.
        QVERIFY(m.userStatusList().isEmpty());
    }
    // A failure is still announced, so screens drop what they showed.
    QCOMPARE(changed.count(), 1);
}

void FriendshipModelTest::withoutFriendsNoStatusIsAsked() {
    QVERIFY(signInAndSettle());
    KUIFriendShipViewModel& m = model();
    const QList<UserStatus> kept{UserStatus{QStringLiteral("someone"), 1, std::nullopt}};
    // An entry for a user who is no friend. It survives only if loadUserStatus() returns without
    // touching the list.
    m.setUserStatusList(kept);
    // Were a request sent, this refusal would empty the list.
    chat().failNext(QStringLiteral("client.getUserStatus"), 90008, QStringLiteral("网络错误"));
    // Attached after setUserStatusList(), so a signal from that call is not counted against the
    // load.
    QSignalSpy changed(&m, &KUIFriendShipViewModel::changed);
    await(m.loadUserStatus());
    QCOMPARE(m.userStatusList(), kept);
    QCOMPARE(changed.count(), 0);
}

void FriendshipModelTest::joinedGroups_data() {
    QTest::addColumn<int>("groups");

    QTest::newRow("none") << 0;
    QTest::newRow("two") << 2;
}

void FriendshipModelTest::joinedGroups() {
    QFETCH(int, groups);

    // The groups belong to another user and exist before the sign-in. The kit user is put in as a
    // member and does not have to join.
    m_session->createUser(QStringLiteral("fr_owner"));
    for (int i = 0; i < groups; ++i) {
        QVERIFY(chat()
                    .createGroupAs(QStringLiteral("fr_owner"), QStringLiteral("Work"),
                                   QStringLiteral("群%1").arg(i),
                                   {NewGroupMember{kMeFriendshipModel, 200}})
                    .ok());
    }
    QVERIFY(signInAndSettle());
    KUIFriendShipViewModel& m = model();
    QSignalSpy changed(&m, &KUIFriendShipViewModel::groupListChanged);
    // The test asks for the groups itself, with the spy already attached, and await() returns when
    // the load is done, so the size can be compared without polling.
    await(m.loadGroupListData());
    QCOMPARE(m.groupList().size(), groups);
    // Finding no groups is not announced.
    QCOMPARE(changed.count(), groups > 0 ? 1 : 0);
}

// Fills the applications, friends, statuses and groups first, so that clearing has something to
// remove and something to keep.
void FriendshipModelTest::clearDataKeepsTheJoinedGroups() {
    ChatClient* asker = m_session->addPeer(QStringLiteral("fr_asker"));
    QVERIFY(asker);
    applyTo(*asker, kMeFriendshipModel);
    m_session->createUser(QStringLiteral("fr_pal"));
    chat().makeFriends(kMeFriendshipModel, QStringLiteral("fr_pal"));
    QVERIFY(chat()
                .createGroupAs(QStringLiteral("fr_pal"), QStringLiteral("Work"),
                               QStringLiteral("群"), {NewGroupMember{kMeFriendshipModel, 200}})
                .ok());
    QVERIFY(signInAndSettle());
    KUIFriendShipViewModel& m = model();
    await(m.loadGroupListData());
    // The last login load has to be in before clearData(). If it came later, it could refill the
    // statuses or add to the count of signals.
    QTRY_COMPARE(m.userStatusList().size(), 1);

    QSignalSpy changed(&m, &KUIFriendShipViewModel::changed);
    m.clearData();
    // One signal covers all the cleared lists, so watching screens do not see them vanish one at a
    // time.
    QCOMPARE(changed.count(), 1);
    // Cleared lists are set and empty. For the applications this differs from a failed load, which
    // leaves them unset.
    QVERIFY(m.friendList().has_value() && m.friendList()->isEmpty());
    QVERIFY(m.friendApplicationList().has_value() && m.friendApplicationList()->isEmpty());
    QCOMPARE(m.applicationCount(), 0);
    QVERIFY(m.blockList().isEmpty());
    QVERIFY(m.userStatusList().isEmpty());
    QCOMPARE(m.groupList().size(), 1);
}

// The Q_OBJECT class is defined in a .cpp, so moc's output has to be included by hand below.
// Without it, the class's meta-object would be undefined at link time.
LUMORA_TEST_GUILESS_MAIN(FriendshipModelTest)
#include "tst_friendship_model.moc"
