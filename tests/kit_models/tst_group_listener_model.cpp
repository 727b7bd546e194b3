// The group listener model inside a signed-in kit, against the in-process server with the group
// owner and other members on their own chat clients: which events reach the screens that watch
// `needUpdate`, what they carry, and the two things the model does itself (deleting the
// conversation of a group the user lost, refreshing the group applications).

#include "business_logic/kui_chat_global_model.h"
#include "business_logic/kui_conversation_view_model.h"
#include "business_logic/kui_group_listener_model.h"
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

const QString kMeGroupListenerModel = QStringLiteral("gl_me");
const QString kOwner = QStringLiteral("gl_owner");

// The switch has no default, so a compiler can warn when an enumerator is added and not handled.
// The "?" is for values outside the enumeration.
QString typeName(UpdateType type) {
    switch (type) {
        case UpdateType::groupInfo:
            return QStringLiteral("groupInfo");
        case UpdateType::memberEnter:
            return QStringLiteral("memberEnter");
        case UpdateType::memberLeave:
            return QStringLiteral("memberLeave");
        case UpdateType::memberInfoChanged:
            return QStringLiteral("memberInfoChanged");
        case UpdateType::kickedFromGroup:
            return QStringLiteral("kickedFromGroup");
        case UpdateType::groupDismissed:
            return QStringLiteral("groupDismissed");
    }
    return QStringLiteral("?");
}

// Visitor with one overload for each kind of data that an event carries. "No data" prints as "-"
// and a bool as a word, so an event with the value false stays distinct from one without data.
struct DataText {
    QString operator()(std::monostate) const { return QStringLiteral("-"); }
    QString operator()(const QList<GroupMemberInfo>& members) const {
        // The IDs keep the order in which they arrived, so an expected text with several members
        // would depend on that order. The tests here expect one member per event.
        QStringList ids;
        for (const GroupMemberInfo& m : members) ids.append(m.userID);
        return QStringLiteral("members:") + ids.join(QLatin1Char(','));
    }
    // Has its own prefix, so a changed member cannot be mistaken for a full member entry with the
    // same user ID.
    QString operator()(const QList<GroupMemberChangeInfo>& changes) const {
        QStringList ids;
        for (const GroupMemberChangeInfo& c : changes) ids.append(c.userID);
        return QStringLiteral("changes:") + ids.join(QLatin1Char(','));
    }
    QString operator()(const QString& name) const { return QStringLiteral("name:") + name; }
    QString operator()(bool value) const {
        return value ? QStringLiteral("true") : QStringLiteral("false");
    }
};

// "type data flag value", the group ID left out (tables do not know it).
QString describe(const NeedUpdate& update) {
    // For example, mute-all switched on gives type groupInfo, data true, flag 8 and no value:
    // "groupInfo true 8 -". All four texts go into one arg() call, which replaces the markers in a
    // single pass, so a "%1" inside a group name stays as it is.
    return QStringLiteral("%1 %2 %3 %4")
        .arg(typeName(update.updateType), std::visit(DataText{}, update.data),
             update.changeFlag ? QString::number(*update.changeFlag) : QStringLiteral("-"),
             update.changeValue.value_or(QStringLiteral("-")));
}

// A screen that watches the slot: on each notification it takes the event, if any, and clears
// the slot as consumers do after handling it.
class Consumer : public QObject {
public:
    // The consumer is the context object of the connection, so Qt drops the connection when it is
    // destroyed. In the tests it is a local variable and is gone before cleanup() takes the
    // session down.
    explicit Consumer(KUIGroupListenerModel& model) : m_model(model) {
        connect(&model, &KUIGroupListenerModel::changed, this, [this]() {
            // Counted before the slot is looked at, so notifications that carry no event count as
            // well.
            ++notifications;
            if (!m_model.needUpdate()) return;
            groupIDs.append(m_model.needUpdate()->groupID);
            events.append(describe(*m_model.needUpdate()));
            // Runs inside the handler of `changed`, so clearing must not raise that signal again.
            // The join application test depends on this, as it expects exactly one notification.
            m_model.setNeedUpdate(std::nullopt);
        });
    }

    // Grows in step with groupIDs: the entries at the same index belong to one event. The group ID
    // is kept apart because describe() leaves it out.
    QStringList events;
    QStringList groupIDs;
    int notifications = 0;

private:
    KUIGroupListenerModel& m_model;
};

// Builds one changed field of a group. The mute-all rows (flag 8) pass the bool, and the other
// rows pass the text.
GroupChangeInfo change(int flag, std::optional<QString> value = std::nullopt,
                       std::optional<bool> boolValue = std::nullopt) {
    return GroupChangeInfo{flag, std::move(value), boolValue};
}

}  // namespace

class GroupListenerModelTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void groupInfoEvent_data();
    void groupInfoEvent();

    void groupInfoChangesReachConsumers();
    void memberEventsReachConsumers();
    void removal_data();
    void removal();
    void dismissal_data();
    void dismissal();
    void joinApplicationRefreshesTheApplicationsTwice();
    void otherKitCodeCanPublish();
    void listenerIsRegisteredFromTheStart();

private:
    // Returns as soon as the login is done and waits for no list, so a test that needs the
    // conversation loaded has to poll for it.
    bool signIn();
    // A group of `type` owned by kOwner with the kit user (and `others`) as members.
    QString createGroup(const QString& type, const QStringList& others = {},
                        const QString& name = QStringLiteral("读书会"));
    KUIGroupListenerModel& model() { return *serviceLocator.get<KUIGroupListenerModel>(); }
    lumora::server::ChatService& chat() { return m_session->chat(); }

    ChatSdkListener m_sdkListener;  // outlives the clients that call it
    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<KitFixture> m_session;
    // Not owned: the client belongs to m_session, so the pointer is valid only as long as that is.
    ChatClient* m_owner = nullptr;
};

// The owner gets a connected client, because the tests act through it. A failed QVERIFY in init()
// makes Qt Test skip the test function, so the tests can use m_owner unchecked.
void GroupListenerModelTest::init() {
    m_clock = std::make_unique<ManualClock>(QDateTime::currentMSecsSinceEpoch());
    m_session = std::make_unique<KitFixture>();
    m_session->createUser(kMeGroupListenerModel);
    m_owner = m_session->addPeer(kOwner);
    QVERIFY(m_owner);
}

// The borrowed pointer is dropped first, then the session it points into, and the clock last, so
// that it outlives the kit.
void GroupListenerModelTest::cleanup() {
    m_owner = nullptr;
    m_session.reset();
    m_clock.reset();
}

bool GroupListenerModelTest::signIn() {
    return m_session->signIn(kMeGroupListenerModel);
}

// Returns an empty string if the group could not be created. The extra members get only accounts
// and no clients, so they can be removed from the group but do nothing themselves.
QString GroupListenerModelTest::createGroup(const QString& type, const QStringList& others,
                                            const QString& name) {
    QList<NewGroupMember> members{NewGroupMember{kMeGroupListenerModel, 200}};
    for (const QString& other : others) {
        m_session->createUser(other);
        members.append(NewGroupMember{other, 200});
    }
    const auto created = chat().createGroupAs(kOwner, type, name, members);
    // Both checks are needed before the dereference below, since the group ID is an optional part
    // of the result.
    if (!created.ok() || !created.data) return {};
    return *created.data;
}

// Just two flags add details to the event: 8 puts its bool into the data, and 5 puts its text into
// the value. Other flags give a bare event.
void GroupListenerModelTest::groupInfoEvent_data() {
    QTest::addColumn<QList<GroupChangeInfo>>("changes");
    QTest::addColumn<QString>("expected");

    QTest::newRow("mute all switched on")
        << QList<GroupChangeInfo>{change(8, std::nullopt, true)} << "groupInfo true 8 -";
    QTest::newRow("mute all switched off")
        << QList<GroupChangeInfo>{change(8, std::nullopt, false)} << "groupInfo false 8 -";
    QTest::newRow("mute all without a value reads as off")
        << QList<GroupChangeInfo>{change(8)} << "groupInfo false 8 -";
    QTest::newRow("owner changed")
        << QList<GroupChangeInfo>{change(5, QStringLiteral("newboss"))} << "groupInfo - 5 newboss";
    // When the walk reaches flag 8, its event takes the place of the one for flag 5. The last "-"
    // shows that "newboss" is gone and not merged in.
    QTest::newRow("owner then mute all: only the mute-all part")
        << QList<GroupChangeInfo>{change(5, QStringLiteral("newboss")),
                                  change(8, std::nullopt, true)}
        << "groupInfo true 8 -";
    // The same two changes the other way round give the same event, so the result does not depend
    // on where the mute-all entry stands.
    QTest::newRow("mute all ends the walk")
        << QList<GroupChangeInfo>{change(8, std::nullopt, true),
                                  change(5, QStringLiteral("newboss"))}
        << "groupInfo true 8 -";
    QTest::newRow("name and notice only: a bare event")
        << QList<GroupChangeInfo>{change(1, QStringLiteral("新名字")),
                                  change(3, QStringLiteral("x"))}
        << "groupInfo - - -";
    QTest::newRow("no changes: a bare event") << QList<GroupChangeInfo>{} << "groupInfo - - -";
}

void GroupListenerModelTest::groupInfoEvent() {
    QFETCH(QList<GroupChangeInfo>, changes);
    QFETCH(QString, expected);

    // A static function, so the rows need no signed-in kit. The group ID is compared separately,
    // because describe() omits it.
    const NeedUpdate event = KUIGroupListenerModel::groupInfoEvent(QStringLiteral("g1"), changes);
    QCOMPARE(event.groupID, QStringLiteral("g1"));
    QCOMPARE(describe(event), expected);
}

// Each change waits for its event before the next is made. The slot holds one event at a time, so
// changes made in a row could overwrite each other before being seen.
void GroupListenerModelTest::groupInfoChangesReachConsumers() {
    const QString groupID = createGroup(QStringLiteral("Public"));
    QVERIFY(!groupID.isEmpty());
    QVERIFY(signIn());
    Consumer consumer(model());

    GroupInfo muteAll;
    muteAll.groupID = groupID;
    muteAll.groupType = QStringLiteral("Public");
    muteAll.isAllMuted = true;
    QVERIFY(await(m_owner->groupManager().setGroupInfo(muteAll)).ok());
    QTRY_COMPARE(consumer.events, QStringList{QStringLiteral("groupInfo true 8 -")});
    // describe() does not show the group, so the ID is checked here.
    QCOMPARE(consumer.groupIDs, QStringList{groupID});
    // The consumer cleared the slot after handling the event.
    QCOMPARE(model().needUpdate(), std::nullopt);

    GroupInfo rename;
    rename.groupID = groupID;
    rename.groupType = QStringLiteral("Public");
    rename.groupName = QStringLiteral("新名字");
    QVERIFY(await(m_owner->groupManager().setGroupInfo(rename)).ok());
    QTRY_COMPARE(consumer.events.size(), 2);
    // The new name is not in the event. A screen learns only that the group's information changed.
    QCOMPARE(consumer.events.last(), QStringLiteral("groupInfo - - -"));

    // Comes last, because the kit user owns the group from here on and m_owner no longer does. The
    // event carries flag 5 and the new owner's ID as its value.
    QVERIFY(await(m_owner->groupManager().transferOwner(groupID, kMeGroupListenerModel)).ok());
    QTRY_COMPARE(consumer.events.size(), 3);
    QCOMPARE(consumer.events.last(), QStringLiteral("groupInfo - 5 ") + kMeGroupListenerModel);
}

// A "Meeting" group lets a user in without approval, so joinGroup() leads straight to a member
// event. The "Public" group of the join application test yields an application instead.
void GroupListenerModelTest::memberEventsReachConsumers() {
    const QString groupID = createGroup(QStringLiteral("Meeting"));
    QVERIFY(!groupID.isEmpty());
    QVERIFY(signIn());
    Consumer consumer(model());

    ChatClient* joiner = m_session->addPeer(QStringLiteral("gl_joiner"));
    QVERIFY(joiner);
    QVERIFY(await(joiner->joinGroup(groupID, QStringLiteral("hi"))).ok());
    QTRY_COMPARE(consumer.events, QStringList{QStringLiteral("memberEnter members:gl_joiner - -")});

    m_session->createUser(QStringLiteral("gl_guest"));
    // A member added by the owner gives the same kind of event as one who joins alone.
    QVERIFY(chat().addMembersAs(kOwner, groupID, {QStringLiteral("gl_guest")}).ok());
    QTRY_COMPARE(consumer.events.size(), 2);
    QCOMPARE(consumer.events.last(), QStringLiteral("memberEnter members:gl_guest - -"));

    QVERIFY(await(joiner->quitGroup(groupID)).ok());
    QTRY_COMPARE(consumer.events.size(), 3);
    QCOMPARE(consumer.events.last(), QStringLiteral("memberLeave members:gl_joiner - -"));

    // Muting concerns a member, not the group, so it comes as memberInfoChanged with the
    // "changes:" data and no flag.
    QVERIFY(await(m_owner->groupManager().muteMember(groupID, kMeGroupListenerModel, 600)).ok());
    QTRY_COMPARE(consumer.events.size(), 4);
    QCOMPARE(consumer.events.last(), QStringLiteral("memberInfoChanged changes:") +
                                         kMeGroupListenerModel + QStringLiteral(" - -"));
    // All four events name the same group: QStringList(4, groupID) is a list of four copies.
    QCOMPARE(consumer.groupIDs, QStringList(4, groupID));
}

void GroupListenerModelTest::removal_data() {
    QTest::addColumn<bool>("selfAmongThem");

    QTest::newRow("two other members") << false;
    QTest::newRow("the user among them") << true;
}

// The model has to find the user among the removed members. Only then does it publish an event and
// delete the conversation; the removal of others passes silently.
void GroupListenerModelTest::removal() {
    QFETCH(bool, selfAmongThem);

    const QString groupID =
        createGroup(QStringLiteral("Public"), {QStringLiteral("gl_a"), QStringLiteral("gl_b")});
    QVERIFY(!groupID.isEmpty());
    QVERIFY(signIn());
    auto* conversations = serviceLocator.get<KUIConversationViewModel>();
    // The conversation of a group is addressed by "group_" and the group ID, in the model and on
    // the service alike.
    const QString conversationID = QStringLiteral("group_") + groupID;
    // The conversation has to be there first. Otherwise its absence at the end could just mean
    // that it had never been loaded.
    QTRY_VERIFY(conversations->getConversation(conversationID).has_value());
    Consumer consumer(model());

    QList<QString> removed{QStringLiteral("gl_a"), QStringLiteral("gl_b")};
    // Added last, so looking only at the first removed member would miss the user.
    if (selfAmongThem) removed.append(kMeGroupListenerModel);
    QVERIFY(await(m_owner->groupManager().kickGroupMember(groupID, removed, QString())).ok());

    if (selfAmongThem) {
        // One event for three removed members, and it carries the group's name, the default of
        // createGroup(), not the list of IDs.
        QTRY_COMPARE(consumer.events,
                     QStringList{QStringLiteral("kickedFromGroup name:读书会 - -")});
        // The conversation of the lost group is deleted on the service, and the list follows.
        QTRY_VERIFY(!conversations->getConversation(conversationID).has_value());
        // The local list could drop the entry without any deletion, so the service is asked too.
        // It answers successfully but without a conversation.
        const auto onService =
            await(m_session->kitClient().conversationManager().getConversation(conversationID));
        QVERIFY(onService.ok());
        QVERIFY(!onService.data.has_value());
        return;
    }
    // A later event comes through alone: the removal of others published nothing.
    GroupInfo rename;
    rename.groupID = groupID;
    rename.groupType = QStringLiteral("Public");
    rename.groupName = QStringLiteral("之后");
    QVERIFY(await(m_owner->groupManager().setGroupInfo(rename)).ok());
    // Silence cannot be waited for, so the rename serves as a marker: anything published for the
    // removal would stand before it and make the list longer than one entry.
    QTRY_COMPARE(consumer.events, QStringList{QStringLiteral("groupInfo - - -")});
    QVERIFY(conversations->getConversation(conversationID).has_value());
}

// When the name cannot be read, a fixed text, "群组", stands in for it, so the event always has a
// name to show.
void GroupListenerModelTest::dismissal_data() {
    QTest::addColumn<bool>("nameReadable");
    QTest::addColumn<QString>("expected");

    QTest::newRow("the group's last known name") << true << "groupDismissed name:读书会 - -";
    QTest::newRow("the name cannot be read") << false << "groupDismissed name:群组 - -";
}

void GroupListenerModelTest::dismissal() {
    QFETCH(bool, nameReadable);
    QFETCH(QString, expected);

    const QString groupID = createGroup(QStringLiteral("Work"));
    QVERIFY(!groupID.isEmpty());
    QVERIFY(signIn());
    auto* conversations = serviceLocator.get<KUIConversationViewModel>();
    const QString conversationID = QStringLiteral("group_") + groupID;
    QTRY_VERIFY(conversations->getConversation(conversationID).has_value());
    Consumer consumer(model());

    // Set up after the conversation has loaded and before the dismissal, so that the failure hits
    // the request for the group's name and not one made during the sign-in.
    if (!nameReadable) {
        chat().failNext(QStringLiteral("group.getGroupsInfo"), 90008, QStringLiteral("网络错误"));
    }
    QVERIFY(await(m_owner->dismissGroup(groupID)).ok());
    QTRY_COMPARE(consumer.events, QStringList{expected});
    // Checked in both rows: failing to read the name must not keep the conversation from being
    // deleted.
    QTRY_VERIFY(!conversations->getConversation(conversationID).has_value());
}

void GroupListenerModelTest::joinApplicationRefreshesTheApplicationsTwice() {
    // The kit user owns a group that needs approval to join.
    const auto created = chat().createGroupAs(kMeGroupListenerModel, QStringLiteral("Public"),
                                              QStringLiteral("审核群"), {});
    QVERIFY(created.ok() && created.data);
    const QString groupID = *created.data;
    QVERIFY(signIn());
    auto* store = serviceLocator.get<KUIChatGlobalModel>();
    KUIGroupListenerModel& m = model();
    // Fills the slot before the consumer is attached, so this is not counted as a notification. It
    // has only a group ID, which describe() shows as "groupInfo - - -".
    NeedUpdate earlier;
    earlier.groupID = QStringLiteral("earlier");
    m.setNeedUpdate(earlier);
    Consumer consumer(m);

    ChatClient* applicant = m_session->addPeer(QStringLiteral("gl_applicant"));
    QVERIFY(applicant);
    // The call succeeds although the applicant is not a member yet: it has only filed an
    // application for the owner to answer.
    QVERIFY(await(applicant->joinGroup(groupID, QStringLiteral("请让我加入"))).ok());

    // At once: the store lists the application, screens are told, the slot keeps what it held.
    QTRY_COMPARE(store->groupApplicationList().size(), 1);
    QCOMPARE(store->groupApplicationList().first().fromUser, QStringLiteral("gl_applicant"));
    // The consumer reads the event that was already in the slot, still with the ID "earlier". A
    // join application therefore notifies screens without publishing an event of its own.
    QTRY_COMPARE(consumer.notifications, 1);
    QCOMPARE(consumer.events, QStringList{QStringLiteral("groupInfo - - -")});
    QCOMPARE(consumer.groupIDs, QStringList{QStringLiteral("earlier")});

    // 500 ms later the list is asked for again; this time the service refuses, which empties it.
    chat().failNext(QStringLiteral("group.getGroupApplicationList"), 90008,
                    QStringLiteral("网络错误"));
    // The second refresh waits for the manual clock, which leaves room to set up the failure
    // between the two loads. Without a second request the applicant would stay listed and the
    // check below would time out.
    m_clock->advance(KUIGroupListenerModel::kApplicationRefreshDelayMs);
    QTRY_VERIFY(store->groupApplicationList().isEmpty());
}

void GroupListenerModelTest::otherKitCodeCanPublish() {
    QVERIFY(signIn());
    KUIGroupListenerModel& m = model();
    Consumer consumer(m);
    QSignalSpy published(&m, &KUIGroupListenerModel::needUpdatePublished);

    NeedUpdate muted;
    muted.groupID = QStringLiteral("g9");
    muted.updateType = UpdateType::memberInfoChanged;
    muted.data = QList<GroupMemberChangeInfo>{GroupMemberChangeInfo{QStringLiteral("u1"), 600}};
    // Takes effect before it returns: the checks below compare at once, without polling.
    m.publish(muted);

    QCOMPARE(consumer.events, QStringList{QStringLiteral("memberInfoChanged changes:u1 - -")});
    // The consumer has already emptied the slot by now. This signal carries the event itself, so
    // its receivers do not depend on who reads the slot first.
    QCOMPARE(published.count(), 1);
    QCOMPARE(published.first().first().value<NeedUpdate>(), muted);
}

void GroupListenerModelTest::listenerIsRegisteredFromTheStart() {
    // Before any login of the kit: the model's listener is already on the client.
    const QString groupID = createGroup(QStringLiteral("Public"));
    // Brings the kit up without signing in, so that the model exists before the client is
    // initialized.
    m_session->core();
    Consumer consumer(model());
    // Initializes and logs in on the client directly instead of through signIn(), so a listener
    // that the kit added only during its own login would miss the event.
    QVERIFY(await(m_session->kitClient().initialize(m_session->server().sdkAppID(), &m_sdkListener))
                .ok());
    // The account exists since init(). The call is made here for the signature it returns, which
    // login() needs.
    const QString sig = m_session->server().createUser(kMeGroupListenerModel);
    QVERIFY(await(m_session->kitClient().login(kMeGroupListenerModel, sig)).ok());

    GroupInfo muteAll;
    muteAll.groupID = groupID;
    muteAll.groupType = QStringLiteral("Public");
    muteAll.isAllMuted = true;
    QVERIFY(await(m_owner->groupManager().setGroupInfo(muteAll)).ok());
    QTRY_COMPARE(consumer.events, QStringList{QStringLiteral("groupInfo true 8 -")});
    // The login was made by hand, so the logout is too, before cleanup() takes the session down.
    QVERIFY(await(m_session->kitClient().logout()).ok());
}

LUMORA_TEST_GUILESS_MAIN(GroupListenerModelTest)
#include "tst_group_listener_model.moc"
