// A group with an owner (olga), an administrator (adam) and a member (mia), against the
// in-process server. The kit is mia, or adam; the others are chat clients of their own. Mute-all
// by the owner reaches the open chat at once through the group tips, a refused send opens the
// forbidden window, @-messages reach the mentioned member, a merged forward arrives whole, and
// the mute poll corrects a stale state at its pace, slower while nothing changes.

#include "business_logic/kui_chat_global_model.h"
#include "business_logic/kui_chat_group_members.h"
#include "business_logic/kui_chat_separate_view_model.h"
#include "business_logic/kui_self_info_view_model.h"
#include "chat/chat_service.h"
#include "chat_session.h"
#include "data_services/service_locator.h"
#include "data_services/services/group_services_impl.h"
#include "group_manager.h"
#include "manual_clock.h"
#include "message_manager.h"
#include "records/chat_codes.h"
#include "test_main.h"
#include "test_server.h"
#include "ui/utils/message_encryption.h"

#include <QDateTime>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

const QString kOwner = QStringLiteral("olga");
const QString kAdmin = QStringLiteral("adam");
const QString kMember = QStringLiteral("mia");
const QString kGroupChatGroup = QStringLiteral("team");

GroupMemberInfo memberNamed(const QString& userID) {
    GroupMemberInfo member;
    member.userID = userID;
    return member;
}

// Member pages answered from a script, the chat client left out; the last scripted page is
// answered again for every further request, up to kMaxAsked requests (then the end: a loader
// that would page for ever fails its test instead of hanging it).
class ScriptedMemberPages : public GroupServicesImpl {
public:
    ScriptedMemberPages() : GroupServicesImpl(nullptr) {}

    QCoro::Task<ChatValueResult<GroupMemberPage>> getGroupMemberList(MemberFilter, QString,
                                                                     QString nextSeq) override {
        asked.append(nextSeq);
        if (asked.size() > kMaxAsked) {
            GroupMemberPage end;
            co_return ChatValueResult<GroupMemberPage>::success(end);
        }
        const GroupMemberPage page = pages.at(std::min<qsizetype>(asked.size(), pages.size()) - 1);
        co_return ChatValueResult<GroupMemberPage>::success(page);
    }

    static constexpr int kMaxAsked = 20;
    QList<GroupMemberPage> pages;
    QStringList asked;
};

}  // namespace

class TestChatGroup : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup();

    void muteAllStopsTheMemberButNotTheAdministrator();
    void administratorStillWritesWhileAllMuted();
    void refusalsExtendTheForbiddenWindow();
    void pollCorrectsAStaleStateAtItsPace();
    void memberMuteTimes();
    void topicChatUsesItsGroup();
    void lostGroupIsNoticedByTheReadMark();
    void goneGroupIsToldOncePerOpening_data();
    void goneGroupIsToldOncePerOpening();
    void memberPagesEndWhereTheCursorStops_data();
    void memberPagesEndWhereTheCursorStops();

private:
    // Kit signed in as `kitUser`; the other two as peers; the group made by the owner.
    void setUpGroup(const QString& kitUser, const QString& groupType = QStringLiteral("Work"));
    std::unique_ptr<KUIChatSeparateViewModel> openGroup(
        const QString& conversationID, std::optional<QString> groupID = kGroupChatGroup);
    // Gives the model an all-muted state the group does not have, as a late group event would,
    // and checks that the poll round due `ms` from now, and nothing before it, replaces it with
    // the group's. Returns once the round has ended and the next one is due.
    void expectPollRoundAfter(KUIChatSeparateViewModel& model, qint64 ms);
    ChatClient* owner() { return m_clients.value(kOwner); }
    // The owner switches mute-all of the work group on or off.
    bool setAllMuted(bool muted);

    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<ChatSession> m_session;
    QHash<QString, ChatClient*> m_clients;
};

bool TestChatGroup::setAllMuted(bool muted) {
    GroupInfo change;
    change.groupID = kGroupChatGroup;
    change.groupType = QStringLiteral("Work");
    change.isAllMuted = muted;
    return await(owner()->groupManager().setGroupInfo(change)).ok();
}

void TestChatGroup::cleanup() {
    m_session.reset();
    m_clock.reset();
    m_clients.clear();
}

void TestChatGroup::setUpGroup(const QString& kitUser, const QString& groupType) {
    m_clock = std::make_unique<ManualClock>(QDateTime::currentMSecsSinceEpoch());
    m_session = std::make_unique<ChatSession>();
    for (const QString& user : {kOwner, kAdmin, kMember}) m_session->server().createUser(user);
    const auto created = m_session->server().chat().createGroupAs(
        kOwner, groupType, QStringLiteral("Team"),
        {NewGroupMember{kAdmin, toInt(MemberRole::kAdmin)},
         NewGroupMember{kMember, toInt(MemberRole::kMember)}},
        {}, kGroupChatGroup);
    QVERIFY2(created.ok(), qPrintable(created.desc));
    QVERIFY(m_session->signIn(kitUser));
    for (const QString& user : {kOwner, kAdmin, kMember}) {
        if (user == kitUser) continue;
        ChatClient* client = m_session->addPeer(user);
        QVERIFY(client != nullptr);
        m_clients.insert(user, client);
    }
    QTRY_COMPARE(serviceLocator.get<KUISelfInfoViewModel>()->selfUserID(), kitUser);
}

std::unique_ptr<KUIChatSeparateViewModel> TestChatGroup::openGroup(const QString& conversationID,
                                                                   std::optional<QString> groupID) {
    auto model = std::make_unique<KUIChatSeparateViewModel>();
    model->setIsTypingFeatureOn(false);
    model->initForEachConversation(ConvType::group, conversationID, {}, groupID);
    m_clock->advance(KUIChatSeparateViewModel::kSetupDelayMs);
    return model;
}

void TestChatGroup::expectPollRoundAfter(KUIChatSeparateViewModel& model, qint64 ms) {
    QVERIFY(model.groupInfo().has_value());
    const bool groupMuted = model.groupInfo()->isAllMuted.value_or(false);
    model.setAllMutedOverride(!groupMuted);
    m_clock->advance(ms - 1);
    QCOMPARE(model.effectiveAllMuted(), !groupMuted);
    // The round's timer is among these; it is back once the round has ended.
    const int armed = m_clock->pendingTimerCount();
    m_clock->advance(1);
    QTRY_COMPARE(model.effectiveAllMuted(), groupMuted);
    QTRY_COMPARE(m_clock->pendingTimerCount(), armed);
}

void TestChatGroup::muteAllStopsTheMemberButNotTheAdministrator() {
    setUpGroup(kMember);
    auto model = openGroup(kGroupChatGroup);
    QTRY_VERIFY(model->selfMemberInfo().has_value());
    QTRY_VERIFY(model->groupInfo().has_value());
    QCOMPARE(model->selfMemberInfo()->role, std::optional<int>(toInt(MemberRole::kMember)));
    QCOMPARE(model->receiptAllowType(),
             std::optional<GroupReceiptAllowType>(GroupReceiptAllowType::work));
    QTRY_COMPARE(model->groupMemberList().size(), 3);
    QVERIFY(model->canSendMessage());

    // An @-message from the member reaches the administrator with its mention.
    const auto at = await(model->sendTextAtMessage({kAdmin}, kGroupChatGroup, ConvType::group,
                                                   QStringLiteral("@adam 请看一下")));
    QVERIFY(at.has_value());
    QVERIFY2(at->ok(), qPrintable(at->desc));
    RecordingMessageListener& atAdmin = m_session->receivedBy(kAdmin);
    QTRY_COMPARE(atAdmin.messages.size(), 1);
    QCOMPARE(atAdmin.messages.first().groupAtUserList, QList<QString>({kAdmin}));
    QCOMPARE(atAdmin.messages.first().groupID, std::optional<QString>(kGroupChatGroup));
    QCOMPARE(plainOf(atAdmin.messages.first()), QStringLiteral("@adam 请看一下"));
    // Group sends carry no typing marker.
    QVERIFY(atAdmin.messages.first().cloudCustomData.isEmpty());

    // And one from the administrator mentioning the member reaches the member's open chat.
    const auto createdAt = await(m_clients.value(kAdmin)->messageManager().createTextAtMessage(
        {kMember}, *MessageEncryption::encrypt(QStringLiteral("@mia 收到请回复"))));
    QVERIFY(createdAt.ok());
    QVERIFY(await(m_clients.value(kAdmin)->messageManager().sendMessage(
                      createdAt.data->id, {}, kGroupChatGroup, MessagePriority::kNormal, false,
                      false, false, std::nullopt, {}))
                .ok());
    QTRY_VERIFY(!model->getOriginMessageList().isEmpty() &&
                model->getOriginMessageList().first().groupAtUserList == QList<QString>({kMember}));
    QCOMPARE(model->getOriginMessageList().first().textElem->text,
             QStringLiteral("@mia 收到请回复"));

    // The owner mutes everybody: the member's chat learns it from the group tips at once (the
    // clock stands still, so no poll round is due).
    QVERIFY(setAllMuted(true));
    QTRY_VERIFY(model->effectiveAllMuted());
    QVERIFY(!model->canSendMessage());

    // The server refuses the member's send, which opens the 10-second forbidden window.
    QSignalSpy changed(model.get(), &KUIChatSeparateViewModel::changed);
    const auto refused = await(
        model->sendTextMessage(kGroupChatGroup, ConvType::group, QStringLiteral("还能说话吗")));
    QVERIFY(refused.has_value());
    QCOMPARE(refused->code, KUIChatSeparateViewModel::kSendForbiddenCode);
    QVERIFY(model->isForbiddenByServer());
    QCOMPARE(KUIChatGlobalModel::effectiveStatus(model->getOriginMessageList().first()),
             std::optional<int>(toInt(MessageStatus::kSendFail)));
    // The reloads after the refusal (own record, then the group) confirm the mute: the window
    // stays, and ends 10 s after the refusal.
    const int beforeReloads = changed.size();
    QTRY_VERIFY(changed.size() >= beforeReloads + 2);
    QVERIFY(model->isForbiddenByServer());
    m_clock->advance(KUIChatSeparateViewModel::kForbiddenWindowMs - 1);
    QVERIFY(model->isForbiddenByServer());
    m_clock->advance(1);
    QVERIFY(!model->isForbiddenByServer());
    QVERIFY(!model->canSendMessage());

    // A merged forward of three messages arrives as one message whose inner list downloads.
    for (int i = 1; i <= 3; ++i) {
        QVERIFY(
            ChatSession::sendText(*owner(), {}, kGroupChatGroup, QStringLiteral("要点 %1").arg(i)));
    }
    // The burst waits for the store's 300 ms flush.
    QTRY_COMPARE((m_clock->advance(50), model->getOriginMessageList().first().textElem->text),
                 QStringLiteral("要点 3"));
    model->updateMultiSelectStatus(true);
    for (const ChatMessage& m : model->getOriginMessageList().mid(0, 3)) {
        model->setMessageItemChecked(m, true);
    }
    ChatConversation toOwner;
    toOwner.conversationID = QStringLiteral("c2c_") + kOwner;
    toOwner.type = toInt(ConversationType::kC2C);
    toOwner.userID = kOwner;
    const int ownerBefore = m_session->receivedBy(kOwner).messages.size();
    await(model->sendMergerMessage(
        {QStringLiteral("olga nick: 要点 1"), QStringLiteral("olga nick: 要点 2"),
         QStringLiteral("olga nick: 要点 3")},
        {toOwner}, QStringLiteral("群聊的聊天记录")));
    RecordingMessageListener& atOwner = m_session->receivedBy(kOwner);
    QTRY_COMPARE(atOwner.messages.size(), ownerBefore + 1);
    const ChatMessage merged = atOwner.messages.last();
    QCOMPARE(merged.elemType, toInt(ElemType::kMerger));
    QCOMPARE(merged.mergerElem->title, QStringLiteral("群聊的聊天记录"));
    QCOMPARE(merged.mergerElem->compatibleText, QStringLiteral("该版本不支持此消息"));
    const auto inner = await(owner()->messageManager().downloadMergedMessages(merged.msgID));
    QVERIFY2(inner.ok(), qPrintable(inner.desc));
    QCOMPARE(inner.data->size(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(plainOf(inner.data->at(i)), QStringLiteral("要点 %1").arg(i + 1));
    }

    // Mute-all lifted: the member may write again without waiting for a poll.
    QVERIFY(setAllMuted(false));
    QTRY_VERIFY(model->canSendMessage());
    const auto again =
        await(model->sendTextMessage(kGroupChatGroup, ConvType::group, QStringLiteral("好了")));
    QVERIFY(again.has_value() && again->ok());
    model->dispose();
}

void TestChatGroup::administratorStillWritesWhileAllMuted() {
    setUpGroup(kAdmin);
    QVERIFY(setAllMuted(true));

    auto model = openGroup(kGroupChatGroup);
    QTRY_VERIFY(model->selfMemberInfo().has_value());
    QTRY_VERIFY(model->effectiveAllMuted());
    QVERIFY(model->isSelfOwnerOrAdmin());
    QVERIFY(model->canSendMessage());
    const auto sent =
        await(model->sendTextMessage(kGroupChatGroup, ConvType::group, QStringLiteral("通知")));
    QVERIFY(sent.has_value());
    QVERIFY2(sent->ok(), qPrintable(sent->desc));
    QVERIFY(!model->isForbiddenByServer());
    QTRY_VERIFY(!m_session->receivedBy(kMember).messages.isEmpty());
    QCOMPARE(plainOf(m_session->receivedBy(kMember).messages.last()), QStringLiteral("通知"));
    model->dispose();
}

void TestChatGroup::refusalsExtendTheForbiddenWindow() {
    setUpGroup(kMember);
    auto model = openGroup(kGroupChatGroup);
    QTRY_VERIFY(model->groupInfo().has_value());
    QVERIFY(setAllMuted(true));
    QTRY_VERIFY(model->effectiveAllMuted());

    // A second refusal 3 s after the first keeps the window open until 10 s after the second.
    QVERIFY(await(model->sendTextMessage(kGroupChatGroup, ConvType::group, QStringLiteral("a")))
                .has_value());
    QVERIFY(model->isForbiddenByServer());
    m_clock->advance(3000);
    QVERIFY(await(model->sendTextMessage(kGroupChatGroup, ConvType::group, QStringLiteral("b")))
                .has_value());
    m_clock->advance(KUIChatSeparateViewModel::kForbiddenWindowMs - 1);
    QVERIFY(model->isForbiddenByServer());
    m_clock->advance(1);
    QVERIFY(!model->isForbiddenByServer());

    // Mute-all lifted: the next group information closes a window before its end.
    QVERIFY(await(model->sendTextMessage(kGroupChatGroup, ConvType::group, QStringLiteral("c")))
                .has_value());
    const qint64 refusedAt = m_clock->nowMs();
    QVERIFY(model->isForbiddenByServer());
    QVERIFY(setAllMuted(false));
    QTRY_VERIFY((m_clock->advance(200), !model->isForbiddenByServer()));
    QVERIFY(m_clock->nowMs() < refusedAt + KUIChatSeparateViewModel::kForbiddenWindowMs);
    QVERIFY(model->canSendMessage());

    // A refusal that is about muting, though not with 10017, opens the window too; the reloads
    // after it find nobody muted and close it again.
    m_session->server().chat().failNext(QStringLiteral("message.sendMessage"), 10004,
                                        QStringLiteral("member is MUTED"));
    QVERIFY(await(model->sendTextMessage(kGroupChatGroup, ConvType::group, QStringLiteral("d")))
                .has_value());
    QVERIFY(model->isForbiddenByServer());
    QVERIFY(!model->canSendMessage());
    QTRY_VERIFY(!model->isForbiddenByServer());
    QVERIFY(model->canSendMessage());
    model->dispose();
}

void TestChatGroup::pollCorrectsAStaleStateAtItsPace() {
    setUpGroup(kMember);
    auto model = openGroup(kGroupChatGroup);
    QTRY_VERIFY(model->groupInfo().has_value());
    QTRY_VERIFY(model->selfMemberInfo().has_value());
    // The first round is due 1 s after the chat opened, 10 ms of which have passed.
    const qint64 fast = KUIChatSeparateViewModel::kMutePollFastMs;
    const qint64 slow = KUIChatSeparateViewModel::kMutePollSlowMs;
    auto roundAfter = [&](qint64 ms) {
        expectPollRoundAfter(*model, ms);
        return !QTest::currentTestFailed();
    };

    // Every second while fresh; the first round sets the state, and from the tenth unchanged
    // round on the poll slows down to 5 s.
    QVERIFY(roundAfter(fast - KUIChatSeparateViewModel::kSetupDelayMs));
    for (int unchanged = 1; unchanged <= 10; ++unchanged) QVERIFY(roundAfter(fast));
    QVERIFY(roundAfter(slow));

    // The owner mutes everybody; the next round sees the change and brings back the 1 s pace,
    // which stays while all-muted, however long nothing changes.
    QVERIFY(setAllMuted(true));
    QTRY_VERIFY(model->effectiveAllMuted());
    QVERIFY(roundAfter(slow));
    for (int unchanged = 1; unchanged <= 12; ++unchanged) QVERIFY(roundAfter(fast));

    // Closed, the chat hears neither the tips nor the poll: mute-all lifted stays unnoticed.
    model->dispose();
    RecordingMessageListener atKit;
    MessageManager& kitMessages = m_session->kitClient().messageManager();
    kitMessages.addListener(&atKit);
    const auto unlisten = qScopeGuard([&]() { kitMessages.removeListener(&atKit); });
    QVERIFY(setAllMuted(false));
    // The tips reached the kit's client, and so any listener the chat left behind.
    QTRY_VERIFY(!atKit.messages.isEmpty());
    m_clock->advance(slow);
    // A round started now would have its group information before this answer.
    QVERIFY(await(m_session->kitClient().groupManager().getGroupsInfo({kGroupChatGroup})).ok());
    QVERIFY(model->effectiveAllMuted());
}

void TestChatGroup::memberMuteTimes() {
    setUpGroup(kMember);
    auto model = openGroup(kGroupChatGroup);
    QTRY_COMPARE(model->groupMemberList().size(), 3);
    const qint64 now = m_clock->nowMs() / 1000;
    struct Row {
        QString user;
        qint64 muteTime;
        std::optional<qint64> expected;  // absent: the member is not in the list
    };
    const QList<Row> rows = {
        {kAdmin, 600, now + 600},
        {kOwner, 1700000000LL, 1700000000LL},
        {kAdmin, 0, 0},
        {QStringLiteral("stranger"), 600, std::nullopt},
    };
    for (const Row& row : rows) {
        model->processGroupMemberInfoChanged({GroupMemberChangeInfo{row.user, row.muteTime}});
        const auto member =
            std::find_if(model->groupMemberList().cbegin(), model->groupMemberList().cend(),
                         [&](const GroupMemberInfo& m) { return m.userID == row.user; });
        QCOMPARE(member != model->groupMemberList().cend(), row.expected.has_value());
        if (row.expected) QCOMPARE(member->muteUntil, row.expected);
    }
    // The own record follows a mute of the user, and so does the input box.
    model->processGroupMemberInfoChanged({GroupMemberChangeInfo{kMember, 60}});
    QVERIFY(model->isSelfMuted());
    QVERIFY(!model->canSendMessage());
    model->processGroupMemberInfoChanged({GroupMemberChangeInfo{kMember, 0}});
    QVERIFY(!model->isSelfMuted());
    QVERIFY(model->canSendMessage());
    model->dispose();
}

void TestChatGroup::topicChatUsesItsGroup() {
    setUpGroup(kMember);
    const QString topic = kGroupChatGroup + QStringLiteral("@TOPIC#news");
    auto model = openGroup(topic, std::nullopt);
    QCOMPARE(model->effectiveGroupID(), std::optional<QString>(kGroupChatGroup));
    QTRY_VERIFY(model->groupInfo().has_value());
    QCOMPARE(model->groupInfo()->groupID, kGroupChatGroup);
    QTRY_VERIFY(model->selfMemberInfo().has_value());
    model->dispose();
}

void TestChatGroup::lostGroupIsNoticedByTheReadMark() {
    setUpGroup(kMember);
    auto model = openGroup(QStringLiteral("gone"), QStringLiteral("gone"));
    QVERIFY(model->isGroupExist());
    // The read mark runs 300 ms after set-up and is tried three times, 500 ms apart.
    QTRY_VERIFY((m_clock->advance(100), !model->isGroupExist()));
    model->dispose();
}

void TestChatGroup::goneGroupIsToldOncePerOpening_data() {
    // "dismiss": the owner dismisses the group before the chat opens; "quit": the user leaves it
    // while the chat is open, and the chat closes; else a refusal of that operation.
    QTest::addColumn<QString>("cause");
    QTest::addColumn<int>("noticeCode");  // 0: no notice at all; -1: one of the gone codes
    QTest::newRow("dismissed while the chat opens") << QStringLiteral("dismiss") << -1;
    QTest::newRow("own quit, then the chat closes") << QStringLiteral("quit") << 0;
    // Other refusals of the same loads are still reported.
    QTest::newRow("history refused")
        << QStringLiteral("message.getHistoryMessageList") << int(ChatCode::kNetwork);
    QTest::newRow("member list refused")
        << QStringLiteral("group.getGroupMemberList") << int(ChatCode::kNetwork);
}

// A group that is gone reaches the application as one notice per opening of its chat, from
// whichever of the chat's loads (members, history) meets it first, with the chat
// service's own description ("this group does not exist"), which the application turns into
// "该群组不存在" and the contacts tab. The user's own quit stays quiet as the chat closes.
void TestChatGroup::goneGroupIsToldOncePerOpening() {
    QFETCH(QString, cause);
    QFETCH(int, noticeCode);
    setUpGroup(kMember);
    QVERIFY(ChatSession::sendText(*owner(), QString(), kGroupChatGroup, QStringLiteral("hi")));
    if (cause == QLatin1String("dismiss")) {
        QVERIFY(await(owner()->dismissGroup(kGroupChatGroup)).ok());
    } else if (cause != QLatin1String("quit")) {
        m_session->chat().failNext(cause, noticeCode, QStringLiteral("refused"));
    }
    // The loads, the read mark's tries and their notices (500 ms after each) are all through.
    const auto settle = [this]() {
        for (int i = 0; i < 40; ++i) {
            m_clock->advance(100);
            QTest::qWait(5);
        }
    };
    auto model = openGroup(kGroupChatGroup);
    const std::optional<bool> more = await(model->loadChatRecord(20));
    QVERIFY(more.has_value());
    if (cause == QLatin1String("dismiss")) {
        QTRY_VERIFY((m_clock->advance(100), !model->isGroupExist()));
    }
    settle();
    // Older pages while the user reads: no second notice.
    await(model->loadChatRecord(20));
    settle();
    // The user leaves the group, and the chat closes (as the group page closes it).
    if (cause == QLatin1String("quit"))
        QVERIFY(await(m_session->kitClient().quitGroup(kGroupChatGroup)).ok());
    model->dispose();
    settle();
    if (noticeCode != 0) {
        // The notice follows the refused load over the network, however long that takes.
        QTRY_VERIFY_WITH_TIMEOUT((m_clock->advance(100), !m_session->notices().isEmpty()), 20000);
        settle();
    }
    const QList<KIMCallback> notices = m_session->notices();
    if (noticeCode == 0) {
        QVERIFY2(notices.isEmpty(),
                 qPrintable(QString::number(notices.value(0).errorCode.value_or(0))));
        return;
    }
    QCOMPARE(notices.size(), 1);
    const KIMCallback& notice = notices.first();
    QCOMPARE(notice.type, KIMCallbackType::API_ERROR);
    if (noticeCode != -1) {
        QCOMPARE(notice.errorCode, std::optional<int>(noticeCode));
        return;
    }
    QVERIFY(notice.errorCode && ChatCode::isGroupGone(*notice.errorCode));
    QVERIFY(notice.errorMessage &&
            notice.errorMessage->contains(QStringLiteral("this group does not exist")));

    // The next opening of the same chat is told again, once.
    auto again = openGroup(kGroupChatGroup);
    await(again->loadChatRecord(20));
    settle();
    again->dispose();
    settle();
    QCOMPARE(m_session->notices().size(), 2);
}

void TestChatGroup::memberPagesEndWhereTheCursorStops_data() {
    QTest::addColumn<QList<GroupMemberPage>>("pages");
    QTest::addColumn<QStringList>("asked");
    QTest::addColumn<QStringList>("members");

    const auto page = [](const QString& next, const QStringList& users) {
        GroupMemberPage p;
        p.nextSeq = next;
        for (const QString& user : users) p.memberInfoList.append(memberNamed(user));
        return p;
    };
    QTest::newRow("two pages, then the end")
        << QList<GroupMemberPage>{page("2", {"a", "b"}), page("", {"c"})} << QStringList{"0", "2"}
        << QStringList{"a", "b", "c"};
    QTest::newRow("end cursor 0") << QList<GroupMemberPage>{page("0", {"a"})} << QStringList{"0"}
                                  << QStringList{"a"};
    // The service keeps answering the cursor it was asked with (and the same members).
    QTest::newRow("a cursor that does not move")
        << QList<GroupMemberPage>{page("2", {"a", "b"}), page("2", {"b", "c"})}
        << QStringList{"0", "2"} << QStringList{"a", "b", "c"};
}

void TestChatGroup::memberPagesEndWhereTheCursorStops() {
    QFETCH(QList<GroupMemberPage>, pages);
    QFETCH(QStringList, asked);
    QFETCH(QStringList, members);
    ScriptedMemberPages service;
    service.pages = pages;
    KUIChatGroupMembers loader(&service);
    bool ended = false;
    QCoro::connect(loader.loadAll(kGroupChatGroup, std::nullopt), &loader,
                   [&ended](std::optional<int>) { ended = true; });
    QTRY_VERIFY(ended);
    QCOMPARE(service.asked, asked);
    QStringList listed;
    for (const GroupMemberInfo& member : loader.list()) listed.append(member.userID);
    QCOMPARE(listed, members);
}

LUMORA_TEST_GUILESS_MAIN(TestChatGroup)
#include "tst_chat_group.moc"
