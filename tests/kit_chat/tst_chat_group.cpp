// A group with an owner (olga), an administrator (adam) and a member (mia), against the
// in-process server. The kit is mia, or adam; the others are chat clients of their own. Mute-all
// by the owner reaches the open chat at once through the group tips, a refused send opens the
// forbidden window, @-messages reach the mentioned member, a merged forward arrives whole, and
// the mute poll slows down while nothing changes.

#include "test_main.h"
#include "business_logic/kui_chat_global_model.h"
#include "business_logic/kui_chat_separate_view_model.h"
#include "business_logic/kui_self_info_view_model.h"
#include "chat/chat_service.h"
#include "chat_session.h"
#include "data_services/service_locator.h"
#include "group_manager.h"
#include "manual_clock.h"
#include "test_server.h"
#include "ui/utils/message_encryption.h"

#include <QDateTime>
#include <QTest>

#include <memory>

namespace {

const QString kOwner = QStringLiteral("olga");
const QString kAdmin = QStringLiteral("adam");
const QString kMember = QStringLiteral("mia");
const QString kGroup = QStringLiteral("team");

}  // namespace

class TestChatGroup : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup();

    void muteAllStopsTheMemberButNotTheAdministrator();
    void administratorStillWritesWhileAllMuted();
    void refusalsExtendTheForbiddenWindow();
    void pollSlowsDownWhileNothingChanges();
    void memberMuteTimes();
    void topicChatUsesItsGroup();
    void lostGroupIsNoticedByTheReadMark();

private:
    // Kit signed in as `kitUser`; the other two as peers; the group made by the owner.
    void setUpGroup(const QString& kitUser, const QString& groupType = QStringLiteral("Work"));
    std::unique_ptr<KUIChatSeparateViewModel> openGroup(const QString& conversationID,
                                                        std::optional<QString> groupID = kGroup);
    // Lets one poll round (and whatever it awaits) finish.
    void runPollRound(KUIChatSeparateViewModel& model);
    ChatClient* owner() { return m_clients.value(kOwner); }
    // The owner switches mute-all of the work group on or off.
    bool setAllMuted(bool muted);

    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<ChatSession> m_session;
    QHash<QString, ChatClient*> m_clients;
};

bool TestChatGroup::setAllMuted(bool muted) {
    GroupInfo change;
    change.groupID = kGroup;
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
        {}, kGroup);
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

void TestChatGroup::runPollRound(KUIChatSeparateViewModel& model) {
    const int before = model.mutePollRound();
    m_clock->advance(model.mutePollInterval());
    QTRY_COMPARE(model.mutePollRound(), before + 1);
}

void TestChatGroup::muteAllStopsTheMemberButNotTheAdministrator() {
    setUpGroup(kMember);
    auto model = openGroup(kGroup);
    QTRY_VERIFY(model->selfMemberInfo().has_value());
    QTRY_VERIFY(model->groupInfo().has_value());
    QCOMPARE(model->selfMemberInfo()->role, std::optional<int>(toInt(MemberRole::kMember)));
    QCOMPARE(model->receiptAllowType(),
             std::optional<GroupReceiptAllowType>(GroupReceiptAllowType::work));
    QTRY_COMPARE(model->groupMemberList().size(), 3);
    QVERIFY(model->canSendMessage());

    // An @-message from the member reaches the administrator with its mention.
    const auto at = await(model->sendTextAtMessage({kAdmin}, kGroup, ConvType::group,
                                                   QStringLiteral("@adam 请看一下")));
    QVERIFY(at.has_value());
    QVERIFY2(at->ok(), qPrintable(at->desc));
    RecordingMessageListener& atAdmin = m_session->receivedBy(kAdmin);
    QTRY_COMPARE(atAdmin.messages.size(), 1);
    QCOMPARE(atAdmin.messages.first().groupAtUserList, QList<QString>({kAdmin}));
    QCOMPARE(atAdmin.messages.first().groupID, std::optional<QString>(kGroup));
    QCOMPARE(plainOf(atAdmin.messages.first()), QStringLiteral("@adam 请看一下"));
    // Group sends carry no typing marker.
    QVERIFY(atAdmin.messages.first().cloudCustomData.isEmpty());

    // And one from the administrator mentioning the member reaches the member's open chat.
    const auto createdAt = await(m_clients.value(kAdmin)->messageManager().createTextAtMessage(
        {kMember}, *MessageEncryption::encrypt(QStringLiteral("@mia 收到请回复"))));
    QVERIFY(createdAt.ok());
    QVERIFY(await(m_clients.value(kAdmin)->messageManager().sendMessage(
                      createdAt.data->id, {}, kGroup, MessagePriority::kNormal, false, false, false,
                      std::nullopt, {}))
                .ok());
    QTRY_VERIFY(!model->getOriginMessageList().isEmpty() &&
                model->getOriginMessageList().first().groupAtUserList == QList<QString>({kMember}));
    QCOMPARE(model->getOriginMessageList().first().textElem->text,
             QStringLiteral("@mia 收到请回复"));

    // The owner mutes everybody: the member's chat learns it from the group tips at once.
    QVERIFY(setAllMuted(true));
    QTRY_VERIFY(model->effectiveAllMuted());
    QCOMPARE(model->allMutedOverride(), std::optional<bool>(true));
    QVERIFY(!model->canSendMessage());

    // The server refuses the member's send, which opens the 10-second forbidden window.
    const auto refused =
        await(model->sendTextMessage(kGroup, ConvType::group, QStringLiteral("还能说话吗")));
    QVERIFY(refused.has_value());
    QCOMPARE(refused->code, KUIChatSeparateViewModel::kSendForbiddenCode);
    QVERIFY(model->isForbiddenByServer());
    QCOMPARE(*model->forbiddenByServerUntil(), m_clock->nowMs() + 10000);
    QCOMPARE(KUIChatGlobalModel::effectiveStatus(model->getOriginMessageList().first()),
             std::optional<int>(toInt(MessageStatus::kSendFail)));
    // The reloads after the refusal confirm the mute: the window stays.
    QTRY_VERIFY(!model->allMutedOverride().has_value());
    QVERIFY(model->isForbiddenByServer());
    m_clock->advance(10000);
    QVERIFY(!model->isForbiddenByServer());
    QVERIFY(!model->canSendMessage());

    // A merged forward of three messages arrives as one message whose inner list downloads.
    for (int i = 1; i <= 3; ++i) {
        QVERIFY(ChatSession::sendText(*owner(), {}, kGroup, QStringLiteral("要点 %1").arg(i)));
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
        await(model->sendTextMessage(kGroup, ConvType::group, QStringLiteral("好了")));
    QVERIFY(again.has_value() && again->ok());
    model->dispose();
}

void TestChatGroup::administratorStillWritesWhileAllMuted() {
    setUpGroup(kAdmin);
    QVERIFY(setAllMuted(true));

    auto model = openGroup(kGroup);
    QTRY_VERIFY(model->selfMemberInfo().has_value());
    QTRY_VERIFY(model->effectiveAllMuted());
    QVERIFY(model->isSelfOwnerOrAdmin());
    QVERIFY(model->canSendMessage());
    const auto sent =
        await(model->sendTextMessage(kGroup, ConvType::group, QStringLiteral("通知")));
    QVERIFY(sent.has_value());
    QVERIFY2(sent->ok(), qPrintable(sent->desc));
    QVERIFY(!model->isForbiddenByServer());
    QTRY_VERIFY(!m_session->receivedBy(kMember).messages.isEmpty());
    QCOMPARE(plainOf(m_session->receivedBy(kMember).messages.last()), QStringLiteral("通知"));
    model->dispose();
}

void TestChatGroup::refusalsExtendTheForbiddenWindow() {
    setUpGroup(kMember);
    auto model = openGroup(kGroup);
    QTRY_VERIFY(model->groupInfo().has_value());
    QVERIFY(setAllMuted(true));
    QTRY_VERIFY(model->effectiveAllMuted());

    // A second refusal 3 s after the first moves the end to 10 s after the second.
    QVERIFY(
        await(model->sendTextMessage(kGroup, ConvType::group, QStringLiteral("a"))).has_value());
    const qint64 first = m_clock->nowMs();
    QCOMPARE(model->forbiddenByServerUntil(), std::optional<qint64>(first + 10000));
    m_clock->advance(3000);
    QVERIFY(
        await(model->sendTextMessage(kGroup, ConvType::group, QStringLiteral("b"))).has_value());
    QCOMPARE(model->forbiddenByServerUntil(), std::optional<qint64>(first + 13000));
    m_clock->advance(9000);
    QVERIFY(model->isForbiddenByServer());

    // Mute-all lifted: the next group information closes the window early.
    QVERIFY(setAllMuted(false));
    QTRY_VERIFY((m_clock->advance(200), !model->forbiddenByServerUntil().has_value()));
    QVERIFY(model->canSendMessage());

    // A refusal that is about muting, though not with 10017, opens the window too; the reloads
    // after it find nobody muted and close it again.
    m_session->server().chat().failNext(QStringLiteral("message.sendMessage"), 10004,
                                        QStringLiteral("member is MUTED"));
    QVERIFY(
        await(model->sendTextMessage(kGroup, ConvType::group, QStringLiteral("c"))).has_value());
    QCOMPARE(model->forbiddenByServerUntil(), std::optional<qint64>(m_clock->nowMs() + 10000));
    QTRY_VERIFY(!model->isForbiddenByServer());
    QVERIFY(model->canSendMessage());
    model->dispose();
}

void TestChatGroup::pollSlowsDownWhileNothingChanges() {
    setUpGroup(kMember);
    auto model = openGroup(kGroup);
    QVERIFY(model->isMutePollActive());
    QVERIFY(model->hasMuteDetectListener());
    QTRY_VERIFY(model->groupInfo().has_value());
    // The first round sets the fingerprint; from the tenth unchanged one the poll slows down.
    for (int round = 1; round <= 10; ++round) {
        runPollRound(*model);
        QCOMPARE(model->mutePollInterval(), KUIChatSeparateViewModel::kMutePollFastMs);
    }
    runPollRound(*model);
    QCOMPARE(model->muteUnchangedRounds(), 10);
    QCOMPARE(model->mutePollInterval(), KUIChatSeparateViewModel::kMutePollSlowMs);

    // A change of the mute state brings it back to 1 s at the next round.
    QVERIFY(setAllMuted(true));
    QTRY_VERIFY(model->effectiveAllMuted());
    runPollRound(*model);
    QCOMPARE(model->mutePollInterval(), KUIChatSeparateViewModel::kMutePollFastMs);
    QCOMPARE(model->muteUnchangedRounds(), 0);
    // While all-muted the interval is kept, however long nothing changes.
    for (int round = 0; round < 11; ++round) runPollRound(*model);
    QCOMPARE(model->mutePollInterval(), KUIChatSeparateViewModel::kMutePollFastMs);

    model->dispose();
    QVERIFY(!model->isMutePollActive());
    QVERIFY(!model->hasMuteDetectListener());
}

void TestChatGroup::memberMuteTimes() {
    setUpGroup(kMember);
    auto model = openGroup(kGroup);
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
    const QString topic = kGroup + QStringLiteral("@TOPIC#news");
    auto model = openGroup(topic, std::nullopt);
    QCOMPARE(model->effectiveGroupID(), std::optional<QString>(kGroup));
    QTRY_VERIFY(model->groupInfo().has_value());
    QCOMPARE(model->groupInfo()->groupID, kGroup);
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

LUMORA_TEST_GUILESS_MAIN(TestChatGroup)
#include "tst_chat_group.moc"
