// The user profile model inside a signed-in kit, against the in-process server: loading (also
// when loads overtake each other), the friend and black-list operations with their
// confirmations, and which settings are shown only once the service took them.

#include "business_logic/kui_friendship_view_model.h"
#include "business_logic/kui_profile_view_model.h"
#include "chat/chat_service.h"
#include "data_services/core/core_services_impl.h"
#include "data_services/service_locator.h"
#include "data_services/services/conversation_service.h"
#include "profile_session.h"
#include "test_main.h"
#include "test_server.h"

#include <QSignalSpy>
#include <QTest>
#include <qcoro/qcorosignal.h>

namespace {

// Drives KUIProfileViewModel through its calls and compares what it shows with the answers of the
// test server. Each test works on a fresh ProfileSession, where pv_me is signed in, pv_friend is a
// friend who has sent one message, and pv_stranger is neither. A test arms a refusal with failNext
// or sets a ProfileLifeCycle hook before the call it is meant for, then awaits the model's task.
// Results are read from the model, from its changed signal and, where the server's state matters,
// through the session's own client. Work that goes on after a task has ended is polled with the
// QTRY macros.
const QString kMeProfileViewModel = QStringLiteral("pv_me");
const QString kFriend = QStringLiteral("pv_friend");
const QString kStranger = QStringLiteral("pv_stranger");
// Handed to failNext and looked for again in results and notices, so a test can tell the refusal
// it armed from another error.
constexpr int kRefusedProfileViewModel = 10007;

// Holds a hook until the test lets it go.
class Gate : public QObject {
    Q_OBJECT
public:
    // A signal is not remembered: a call made while no coroutine awaits opened() wakes nobody, so
    // check the waiting flag first.
    void open() { Q_EMIT opened(); }
    // Set by the hook right before it suspends, with no suspension in between, so a test on the
    // same thread that sees true can call open().
    bool waiting = false;
Q_SIGNALS:
    void opened();
};

// A coroutine that takes its inputs by value, so they live in its own frame and stay valid after
// the caller has returned.
QCoro::Task<bool> answer(bool value, QString) {
    co_return value;
}

// Puts the same answer into the three confirmation hooks, so one helper serves the tests of
// adding, deleting and blocking.
ProfileLifeCycle confirmingWith(bool value) {
    ProfileLifeCycle lifeCycle;
    // Not a coroutine itself: it passes the captured value on as an argument. A coroutine lambda
    // reaches its captures through the lambda object, which may be gone when the coroutine
    // resumes.
    const auto confirm = [value](QString userID) { return answer(value, std::move(userID)); };
    lifeCycle.confirmAddFriend = confirm;
    lifeCycle.confirmDeleteFriend = confirm;
    lifeCycle.confirmAddToBlackList = confirm;
    return lifeCycle;
}

}  // namespace

// Qt Test runs init and cleanup around each test function and each data row, so every case starts
// with a session of its own.
class ProfileViewModelTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ProfileSession> m_session;

    // Looks the instance up on each call instead of keeping a pointer, because the session is
    // replaced between cases. The result is dereferenced unchecked, so use it only after init has
    // signed in.
    KUIFriendShipViewModel& friendship() { return *serviceLocator.get<KUIFriendShipViewModel>(); }

    // Asks through the session's client rather than the model under test, so a model that merely
    // shows the right state does not pass. A request that returns no data counts as not blocked.
    bool blockedOnServer(const QString& userID) {
        const auto list = await(m_session->kitClient().friendshipManager().getBlackList());
        if (!list.data) return false;
        for (const FriendInfo& info : *list.data) {
            if (info.userID == userID) return true;
        }
        return false;
    }

private Q_SLOTS:
    // The users are created before the friendship and the message that refer to them. If a check
    // fails here, Qt Test skips the test function that would have followed.
    void init() {
        m_session = std::make_unique<ProfileSession>();
        m_session->createUser(kFriend);
        m_session->createUser(kStranger);
        QVERIFY(m_session->signIn(kMeProfileViewModel));
        m_session->chat().makeFriends(kMeProfileViewModel, kFriend);
        // This message gives pv_friend the conversation c2c_pv_friend. The stranger gets none, and
        // disturb and overtakenLoadStoresNothing rely on that difference.
        QVERIFY(m_session->chat()
                    .sendTextAs(kFriend, kMeProfileViewModel, QString(), QStringLiteral("hi"))
                    .ok());
    }

    // Without the reset, init would construct the next session before its assignment destroyed the
    // old one, and the two would overlap.
    void cleanup() { m_session.reset(); }

    void loadsFriend() {
        KUIProfileViewModel model;
        QSignalSpy changed(&model, &KUIProfileViewModel::changed);
        await(model.loadData(kFriend));
        // One load gives one notification, although the record, the conversation and the friend
        // type are all filled in.
        QCOMPARE(changed.count(), 1);
        QVERIFY(model.userProfile());
        QVERIFY(model.userProfile()->friendInfo);
        QCOMPARE(model.userProfile()->friendInfo->userID, kFriend);
        QCOMPARE(model.userProfile()->friendInfo->userProfile.nickName,
                 std::optional(kFriend + QStringLiteral(" nick")));
        QCOMPARE(model.userProfile()->conversation->conversationID,
                 QStringLiteral("c2c_") + kFriend);
        QCOMPARE(model.friendType(), toInt(FriendRelationType::kInMyList));
        QVERIFY(!model.isBlocked());
        QVERIFY(!model.isDisturb());
    }

    void emptyUserLoadsNothing() {
        KUIProfileViewModel model;
        QSignalSpy changed(&model, &KUIProfileViewModel::changed);
        // The task must still finish for an empty ID, but with nothing stored there is nothing to
        // announce either.
        await(model.loadData(QString()));
        QCOMPARE(changed.count(), 0);
        QVERIFY(!model.userProfile());
    }

    void disturb_data() {
        QTest::addColumn<QString>("user");
        QTest::addColumn<int>("option");
        QTest::addColumn<bool>("expected");
        QTest::newRow("without notification") << kFriend << 2 << true;
        QTest::newRow("receive") << kFriend << 0 << false;
        QTest::newRow("not receive") << kFriend << 1 << false;
        // Option 2 as in the first row. Only the missing conversation differs, and that alone
        // turns the expected answer to false.
        QTest::newRow("no conversation") << kStranger << 2 << false;
    }

    void disturb() {
        QFETCH(QString, user);
        QFETCH(int, option);
        QFETCH(bool, expected);
        // The option goes to the server before the model exists, so the model can learn it only
        // while loading.
        QVERIFY(await(m_session->kitClient().messageManager().setPeerReceiveOption(
                          static_cast<ReceiveOption>(option), {user}))
                    .ok());
        KUIProfileViewModel model;
        await(model.loadData(user));
        QCOMPARE(model.isDisturb(), expected);
        QCOMPARE(model.userProfile()->conversation.has_value(), user == kFriend);
    }

    void blockedEvenWhenCheckFails() {
        QVERIFY(await(m_session->kitClient().friendshipManager().addToBlackList({kStranger})).ok());
        // The block above went past the view models, so the shared black list has to be loaded
        // before the profile model can find the stranger in it.
        await(friendship().loadBlockListData());
        // Armed last, so that the refusal meets the check made by loadData and not an earlier
        // request.
        m_session->chat().failNext(QStringLiteral("friendship.checkFriend"),
                                   kRefusedProfileViewModel, {});
        KUIProfileViewModel model;
        await(model.loadData(kStranger));
        QVERIFY(model.isBlocked());
        QCOMPARE(model.friendType(), 0);
    }

    void failedFriendCheckKeepsType() {
        KUIProfileViewModel model;
        await(model.loadData(kFriend));
        QCOMPARE(model.friendType(), toInt(FriendRelationType::kInMyList));
        m_session->chat().failNext(QStringLiteral("friendship.checkFriend"),
                                   kRefusedProfileViewModel, {});
        // The second load replaces the record, but its refused check brings no new type. The type
        // found for pv_friend therefore stays, even though the profile now shows pv_stranger.
        await(model.loadData(kStranger));
        QCOMPARE(model.userProfile()->friendInfo->userID, kStranger);
        QCOMPARE(model.friendType(), toInt(FriendRelationType::kInMyList));
    }

    void failedFriendsInfoStoresProfileWithoutRecord() {
        m_session->chat().failNext(QStringLiteral("friendship.getFriendsInfo"),
                                   kRefusedProfileViewModel, {});
        KUIProfileViewModel model;
        await(model.loadData(kFriend));
        QVERIFY(model.userProfile());
        // The parts of a profile fail separately: without the friend record the profile is still
        // stored, and the conversation is still in it.
        QVERIFY(!model.userProfile()->friendInfo);
        QVERIFY(model.userProfile()->conversation);
    }

    void overtakenLoadStoresNothing() {
        // Declared before the model, so it is destroyed after it. The life cycle holds only a raw
        // pointer to the gate.
        Gate gate;
        ProfileLifeCycle lifeCycle;
        // The first user's load waits in its filter until the second load has finished.
        lifeCycle.friendInfoFilter = [gate = &gate](FriendInfo info) -> QCoro::Task<FriendInfo> {
            // The inner lambda is the coroutine and captures nothing. Gate and record are its
            // parameters and are kept in its frame while it is suspended.
            return [](Gate* gate, FriendInfo info) -> QCoro::Task<FriendInfo> {
                if (info.userID == kFriend) {
                    gate->waiting = true;
                    co_await qCoro(gate, &Gate::opened);
                }
                co_return info;
            }(gate, std::move(info));
        };
        KUIProfileViewModel model;
        model.setLifeCycle(lifeCycle);
        QSignalSpy changed(&model, &KUIProfileViewModel::changed);
        // Deliberately not awaited: the task runs on in the event loop while the second load is
        // started.
        auto first = model.loadData(kFriend);
        // Only once the first load is known to be held in its filter does the second one really
        // overtake it.
        QTRY_VERIFY(gate.waiting);
        await(model.loadData(kStranger));
        QCOMPARE(changed.count(), 1);
        gate.open();
        // Awaited to its end, so the checks below see anything the late load might still have
        // stored. The count must stay at the 1 that the second load caused.
        await(std::move(first));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(model.userProfile()->friendInfo->userID, kStranger);
        // The stranger has no conversation, so one found here would have come from the overtaken
        // load of pv_friend.
        QCOMPARE(model.userProfile()->conversation.has_value(), false);
    }

    void filterReplacesRecord() {
        ProfileLifeCycle lifeCycle;
        lifeCycle.friendInfoFilter = [](FriendInfo info) -> QCoro::Task<FriendInfo> {
            return [](FriendInfo info) -> QCoro::Task<FriendInfo> {
                // Changes a field the server left alone, which shows that the model stores what
                // the filter returns and not what it was given.
                info.friendRemark = QStringLiteral("filtered");
                co_return info;
            }(std::move(info));
        };
        KUIProfileViewModel model;
        model.setLifeCycle(lifeCycle);
        await(model.loadData(kFriend));
        QCOMPARE(model.userProfile()->friendInfo->friendRemark, QStringLiteral("filtered"));
    }

    void blockThenUnblock() {
        KUIProfileViewModel model;
        await(model.loadData(kFriend));
        QCOMPARE(model.friendType(), toInt(FriendRelationType::kInMyList));

        // The result is empty when the user declines, otherwise a list with a result for each
        // user. Both levels are checked before first() is read.
        const auto blocked = await(model.addToBlackList(true, kFriend));
        QVERIFY(blocked && !blocked->isEmpty());
        QCOMPARE(blocked->first().resultCode, 0);
        QVERIFY(model.isBlocked());
        // Blocking drops the shown type to 0, away from the kInMyList seen before.
        QCOMPARE(model.friendType(), 0);
        QVERIFY(blockedOnServer(kFriend));

        // Created after the block, so that only signals from the unblock onwards are counted.
        QSignalSpy blockList(&friendship(), &KUIFriendShipViewModel::blockListChanged);
        const auto unblocked = await(model.addToBlackList(false, kFriend));
        QVERIFY(unblocked && !unblocked->isEmpty());
        QVERIFY(!model.isBlocked());
        QVERIFY(!blockedOnServer(kFriend));
        // The type comes from a fresh check, whatever the relation is now.
        const auto check = await(m_session->kitClient().friendshipManager().checkFriend(
            FriendRelationScope::kSingle, {kFriend}));
        QVERIFY(check.data && !check.data->isEmpty());
        QCOMPARE(model.friendType(), check.data->first().resultType);
        QTRY_VERIFY(blockList.count() > 0);
    }

    void refusedUnblockStillReloadsBlackList() {
        QVERIFY(await(m_session->kitClient().friendshipManager().addToBlackList({kStranger})).ok());
        KUIProfileViewModel model;
        QSignalSpy blockList(&friendship(), &KUIFriendShipViewModel::blockListChanged);
        m_session->chat().failNext(QStringLiteral("friendship.removeFromBlackList"),
                                   kRefusedProfileViewModel, {});
        // The result is ignored on purpose. What matters is that the list is loaded again although
        // the request was refused, so that it agrees with the server, where the stranger is still
        // blocked.
        await(model.addToBlackList(false, kStranger));
        QTRY_VERIFY(blockList.count() > 0);
        QVERIFY(blockedOnServer(kStranger));
    }

    void declinedBlackListSendsNothing_data() {
        QTest::addColumn<bool>("add");
        QTest::newRow("block") << true;
        QTest::newRow("unblock") << false;
    }

    // The armed refusal works as a detector. If the declined call sent a request, it would use the
    // refusal up, the confirmed call would then succeed, and the last check would fail.
    void declinedBlackListSendsNothing() {
        QFETCH(bool, add);
        const QString op = add ? QStringLiteral("friendship.addToBlackList")
                               : QStringLiteral("friendship.removeFromBlackList");
        m_session->chat().failNext(op, kRefusedProfileViewModel, {});
        KUIProfileViewModel model;
        model.setLifeCycle(confirmingWith(false));
        QSignalSpy changed(&model, &KUIProfileViewModel::changed);
        QVERIFY(!await(model.addToBlackList(add, kFriend)));
        QCOMPARE(changed.count(), 0);
        // The refusal armed above is still waiting for the first real request.
        model.setLifeCycle(confirmingWith(true));
        const auto result = await(model.addToBlackList(add, kFriend));
        // A refused request may show as no result, an empty list or a non-zero code. The test
        // accepts each of them.
        QVERIFY(!result || result->isEmpty() || result->first().resultCode != 0);
    }

    void pin_data() {
        QTest::addColumn<bool>("refuse");
        QTest::newRow("accepted") << false;
        QTest::newRow("refused") << true;
    }

    void pin() {
        QFETCH(bool, refuse);
        KUIProfileViewModel model;
        await(model.loadData(kFriend));
        QVERIFY(!model.userProfile()->conversation->isPinned);
        if (refuse) {
            m_session->chat().failNext(QStringLiteral("conversation.pinConversation"),
                                       kRefusedProfileViewModel, QStringLiteral("refused"));
        }
        // Created after loadData, so the signal of the load is not counted.
        QSignalSpy changed(&model, &KUIProfileViewModel::changed);
        const ChatResult result =
            await(model.pinedConversation(true, QStringLiteral("c2c_") + kFriend));
        QCOMPARE(result.ok(), !refuse);
        // Shown as pinned only when the service pinned it.
        QCOMPARE(model.userProfile()->conversation->isPinned, !refuse);
        // The model notifies after a refusal too, so a switch the user has already moved can
        // return to the stored value.
        QCOMPARE(changed.count(), 1);
        if (refuse) {
            QTRY_COMPARE(m_session->notices().size(), 1);
            QCOMPARE(m_session->notices().last().errorCode,
                     std::optional(kRefusedProfileViewModel));
        }
    }

    void remark_data() {
        QTest::addColumn<bool>("refuse");
        QTest::newRow("accepted") << false;
        QTest::newRow("refused") << true;
    }

    // A new friend has no remark, so an empty string after the refusal means that the old value
    // was kept.
    void remark() {
        QFETCH(bool, refuse);
        KUIProfileViewModel model;
        await(model.loadData(kFriend));
        if (refuse) {
            m_session->chat().failNext(QStringLiteral("friendship.setFriendRemark"),
                                       kRefusedProfileViewModel, {});
        }
        const ChatResult result = await(model.updateRemarks(kFriend, QStringLiteral("老同学")));
        QCOMPARE(result.ok(), !refuse);
        QCOMPARE(model.userProfile()->friendInfo->friendRemark,
                 refuse ? QString() : QStringLiteral("老同学"));
    }

    void setDisturb_data() {
        QTest::addColumn<bool>("refuse");
        QTest::newRow("accepted") << false;
        QTest::newRow("refused") << true;
    }

    void setDisturb() {
        QFETCH(bool, refuse);
        KUIProfileViewModel model;
        await(model.loadData(kFriend));
        if (refuse) {
            m_session->chat().failNext(QStringLiteral("message.setPeerReceiveOption"),
                                       kRefusedProfileViewModel, {});
        }
        QSignalSpy changed(&model, &KUIProfileViewModel::changed);
        // As with pinning, one signal is expected for either outcome, and only the value of
        // isDisturb differs.
        const ChatResult result = await(model.setMessageDisturb(kFriend, true));
        QCOMPARE(result.ok(), !refuse);
        QCOMPARE(model.isDisturb(), !refuse);
        QCOMPARE(changed.count(), 1);
    }

    void selfInfoMerge() {
        UserInfo shown;
        shown.userID = kMeProfileViewModel;
        shown.nickName = QStringLiteral("old");
        shown.faceUrl = QStringLiteral("https://img/0.png");
        shown.selfSignature = QStringLiteral("sig");
        KUIProfileViewModel model;
        // Set by hand instead of loaded, so the fields that the merge starts from are known
        // exactly.
        model.setUserProfile(KUIProfileViewModel::UserProfile{
            FriendInfo{kMeProfileViewModel, QString(), {}, shown}, std::nullopt});

        UserInfo changes;
        // A foreign ID in the changes must not reach the shown profile, which keeps pv_me.
        changes.userID = QStringLiteral("someone_else");
        changes.nickName = QStringLiteral("new");
        changes.gender = toInt(Gender::kFemale);
        QSignalSpy changed(&model, &KUIProfileViewModel::changed);
        // Fields set in the changes win and unset ones keep the shown value: the nickname goes
        // from "old" to "new", while picture and signature stay.
        QVERIFY(await(model.updateSelfInfo(changes)).ok());
        QCOMPARE(changed.count(), 1);
        const UserInfo& merged = model.userProfile()->friendInfo->userProfile;
        QCOMPARE(merged.userID, kMeProfileViewModel);
        QCOMPARE(merged.nickName, std::optional(QStringLiteral("new")));
        QCOMPARE(merged.gender, std::optional(toInt(Gender::kFemale)));
        QCOMPARE(merged.faceUrl, shown.faceUrl);
        QCOMPARE(merged.selfSignature, shown.selfSignature);

        m_session->chat().failNext(QStringLiteral("client.setSelfInfo"), kRefusedProfileViewModel,
                                   {});
        changes.nickName = QStringLiteral("refused");
        QCOMPARE(await(model.updateSelfInfo(changes)).code, kRefusedProfileViewModel);
        QCOMPARE(model.userProfile()->friendInfo->userProfile.nickName,
                 std::optional(QStringLiteral("new")));
        // Unlike pinning, a refused change sends no signal here: the count is still the 1 from the
        // accepted update.
        QCOMPARE(changed.count(), 1);
    }

    void addFriend() {
        KUIProfileViewModel model;
        model.setLifeCycle(confirmingWith(false));
        QVERIFY(!await(model.addFriend(kStranger)));

        // With no life cycle there is no confirmation to pass, so the next call goes straight to
        // the service and meets the refusal armed for it.
        model.setLifeCycle(std::nullopt);
        m_session->chat().failNext(QStringLiteral("friendship.addFriend"), kRefusedProfileViewModel,
                                   {});
        QVERIFY(!await(model.addFriend(kStranger)));

        QSignalSpy changed(&model, &KUIProfileViewModel::changed);
        const auto added = await(model.addFriend(kStranger));
        QVERIFY(added);
        QCOMPARE(added->userID, kStranger);
        // The profile reloads on its own.
        QTRY_COMPARE(changed.count(), 1);
        QCOMPARE(model.userProfile()->friendInfo->userID, kStranger);
    }

    void deleteFriend() {
        KUIProfileViewModel model;
        await(model.loadData(kFriend));
        // A copy, not a reference, so it can be compared with the model after the deletion. The
        // shown profile is expected to stay as it was.
        const std::optional<KUIProfileViewModel::UserProfile> shown = model.userProfile();
        model.setLifeCycle(confirmingWith(false));
        QVERIFY(!await(model.deleteFriend(kFriend)));

        model.setLifeCycle(confirmingWith(true));
        const auto deleted = await(model.deleteFriend(kFriend));
        QVERIFY(deleted);
        QCOMPARE(deleted->userID, kFriend);
        QCOMPARE(deleted->resultCode, 0);
        QCOMPARE(model.userProfile(), shown);
        auto* conversations = serviceLocator.get<ConversationService>();
        // The conversation that init created goes away after the task has ended, so the lookup is
        // repeated until it finds nothing.
        QTRY_VERIFY(!await(conversations->getConversation(QStringLiteral("c2c_") + kFriend)));
    }
};

// The application object comes first, because the awaited tasks and the QTRY macros need an event
// loop. No widgets are used, so a core application is enough.
static int runTestsProfileViewModel(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ProfileViewModelTest test;
    return QTest::qExec(&test, argc, argv);
}
LUMORA_TEST_ENTRY(runTestsProfileViewModel)

#include "tst_profile_view_model.moc"
