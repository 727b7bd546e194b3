// The controllers the application drives embedded kit screens through, with the models the
// screens attach, against the in-process server.

#include "business_logic/kui_chat_global_model.h"
#include "business_logic/kui_chat_separate_view_model.h"
#include "business_logic/kui_conversation_view_model.h"
#include "business_logic/kui_profile_view_model.h"
#include "chat/chat_service.h"
#include "data_services/service_locator.h"
#include "profile_session.h"
#include "test_main.h"
#include "test_server.h"
#include "ui/controller/kim_uikit_chat_controller.h"
#include "ui/controller/kim_uikit_conversation_controller.h"
#include "ui/controller/kim_uikit_profile_controller.h"
#include "ui/controller/kui_kit_scroll_controller.h"
#include "ui/views/KIMUIKitChat/kim_uikit_input_text_field_controller.h"

#include <QApplication>
#include <QListWidget>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

namespace {

const QString kMeControllers = QStringLiteral("ct_me");
const QString kPeer = QStringLiteral("ct_peer");
constexpr int kRefusedControllers = 10007;

ChatConversation conversationOf(int type, std::optional<QString> userID,
                                std::optional<QString> groupID) {
    // The conversation ID is a placeholder, since the clearing tests vary only type, user and
    // group. A test that compares IDs overwrites it.
    ChatConversation conversation;
    conversation.type = type;
    conversation.userID = std::move(userID);
    conversation.groupID = std::move(groupID);
    conversation.conversationID = QStringLiteral("x");
    return conversation;
}

}  // namespace

// Qt Test runs init and cleanup around each data row, so each row gets a new server and a new kit
// signed in as ct_me, with ct_peer as a friend. A refusal left armed or a message left in the
// store cannot reach the next row.
class ControllersTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ProfileSession> m_session;

private Q_SLOTS:
    void init() {
        m_session = std::make_unique<ProfileSession>();
        QVERIFY(m_session->signIn(kMeControllers));
        m_session->createUser(kPeer);
        m_session->chat().makeFriends(kMeControllers, kPeer);
    }

    void cleanup() { m_session.reset(); }

    // ---- before the screens attached anything

    void unattachedControllersAnswerFailures() {
        // No model is set here, so pinning answers -1, clearing gives no result at all and the
        // list is empty. loadData has nothing to report and only has to return.
        KIMUIKitConversationController conversations;
        QCOMPARE(await(conversations.pinConversation(QStringLiteral("c2c_x"), true)).code, -1);
        QVERIFY(!await(conversations.clearHistoryMessage(conversationOf(1, kPeer, {}))));
        QVERIFY(conversations.conversationList().isEmpty());
        conversations.loadData();

        // The profile controller needs no page: without one it makes its own model, and the
        // change reaches the chat service (the own account details page embeds no kit page).
        KIMUIKitProfileController profile;
        QVERIFY(!profile.model());
        const QString face = QStringLiteral("https://example.com/a.png");
        QCOMPARE(await(profile.updateAvatar(face)).code, 0);
        QVERIFY(profile.model());
        // Reads the user back through the client, so that the check covers what the server stored
        // and not just the code the controller returned.
        const auto users =
            await(m_session->kitClient().getUsersInfo(QList<QString>{kMeControllers}));
        QVERIFY(users.data && users.data->size() == 1);
        QCOMPARE(users.data->first().faceUrl.value_or(QString()), face);
        profile.dispose();

        KIMUIKitChatController chat;
        // Without a model, sendMessage still gives a result, but a failed one. The two calls after
        // it are made only to show that they return when nothing is attached.
        const auto sent = await(chat.sendMessage(ChatMessage{}));
        QVERIFY(sent && !sent->ok());
        await(chat.clearHistory());
        chat.setInputTextField(QStringLiteral("x"));
    }

    // ---- conversation list

    void clearHistoryRoutes_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<std::optional<QString>>("userID");
        QTest::addColumn<std::optional<QString>>("groupID");
        QTest::addColumn<QString>("op");  // the operation that must be asked, "" for none
        const std::optional<QString> none;
        // Type 1 needs a user and type 2 needs a group. The mismatched rows fill in the other ID
        // to show that it is not used as a substitute: type 1 with only g1 must ask for nothing,
        // and type 0 asks for nothing even with both IDs.
        QTest::newRow("one-to-one by user")
            << 1 << std::optional(kPeer) << none << "message.clearPeerHistory";
        QTest::newRow("group by group")
            << 2 << none << std::optional(QStringLiteral("g1")) << "message.clearGroupHistory";
        QTest::newRow("one-to-one without user")
            << 1 << none << std::optional(QStringLiteral("g1")) << "";
        QTest::newRow("group without group") << 2 << std::optional(kPeer) << none << "";
        QTest::newRow("no type") << 0 << std::optional(kPeer) << std::optional(QStringLiteral("g"))
                                 << "";
    }

    void clearHistoryRoutes() {
        QFETCH(int, type);
        QFETCH(std::optional<QString>, userID);
        QFETCH(std::optional<QString>, groupID);
        QFETCH(QString, op);
        KIMUIKitConversationController controller;
        controller.setModel(serviceLocator.get<KUIConversationViewModel>());
        // A refusal marks which operation was asked.
        m_session->chat().failNext(QStringLiteral("message.clearPeerHistory"), 4001, {});
        m_session->chat().failNext(QStringLiteral("message.clearGroupHistory"), 4002, {});
        // Both operations are armed with different codes, so the answer names the route: 4001 for
        // the peer, 4002 for the group.
        const auto result =
            await(controller.clearHistoryMessage(conversationOf(type, userID, groupID)));
        // No result differs from a refused one. A refusal would be a result with a code, which
        // would mean that a request went out.
        if (op.isEmpty()) {
            QVERIFY(!result);
            return;
        }
        QVERIFY(result);
        QCOMPARE(result->code, op == QStringLiteral("message.clearPeerHistory") ? 4001 : 4002);
    }

    void selectionAndScrollRequests() {
        auto* model = serviceLocator.get<KUIConversationViewModel>();
        KIMUIKitConversationController controller;
        controller.setModel(model);
        QSignalSpy changed(model, &KUIConversationViewModel::changed);
        ChatConversation conversation = conversationOf(1, kPeer, {});
        conversation.conversationID = QStringLiteral("c2c_") + kPeer;
        controller.setSelectedConversation(conversation);
        // The count is read before the scroll request, so it covers the selection alone.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(model->selectedConversation()->conversationID, conversation.conversationID);
        controller.scrollToConversation(conversation);
        QCOMPARE(model->scrollToConversation()->conversationID, conversation.conversationID);
    }

    void pinThroughController() {
        // The message from the peer makes the one-to-one conversation exist; without it there
        // would be no entry to pin.
        QVERIFY(m_session->chat()
                    .sendTextAs(kPeer, kMeControllers, QString(), QStringLiteral("hi"))
                    .ok());
        auto* model = serviceLocator.get<KUIConversationViewModel>();
        KIMUIKitConversationController controller;
        controller.setModel(model);
        const QString id = QStringLiteral("c2c_") + kPeer;
        // The new conversation reaches the model some time after the server took the message, so
        // the test polls for it. The pin flag below is polled for the same reason: the answer to
        // the call may come before the list is updated.
        QTRY_VERIFY(model->getConversation(id).has_value());
        QVERIFY(await(controller.pinConversation(id, true)).ok());
        QTRY_VERIFY(model->getConversation(id)->isPinned);
        controller.reloadData();
        QTRY_COMPARE(controller.conversationList().size(), 1);
    }

    // ---- profile page

    void avatarChangesOnlyFaceUrl() {
        KUIProfileViewModel model;
        KIMUIKitProfileController controller;
        controller.setModel(&model);
        UserInfo shown;
        shown.userID = kMeControllers;
        shown.nickName = kMeControllers + QStringLiteral(" nick");
        // The shown profile is filled in by hand instead of loaded, so the change of the face
        // below is merged into known values.
        model.setUserProfile(
            kui::UserProfile{FriendInfo{kMeControllers, QString(), {}, shown}, std::nullopt});
        QVERIFY(await(controller.updateAvatar(QStringLiteral("https://img/a.png"))).ok());
        QCOMPARE(model.userProfile()->friendInfo->userProfile.faceUrl,
                 std::optional(QStringLiteral("https://img/a.png")));
        const auto users = await(m_session->kitClient().getUsersInfo({kMeControllers}));
        QVERIFY(users.data && users.data->size() == 1);
        QCOMPARE(users.data->first().faceUrl, std::optional(QStringLiteral("https://img/a.png")));
        // Nothing else was sent along.
        QCOMPARE(users.data->first().nickName,
                 std::optional(kMeControllers + QStringLiteral(" nick")));

        QVERIFY(await(controller.updateNickName(QStringLiteral("新昵称"))).ok());
        QVERIFY(await(controller.updateSelfSignature(QStringLiteral("签名"))).ok());
        // The signature is changed after the nick name, so finding both here shows that an update
        // is merged into the profile and does not replace it.
        const UserInfo& merged = model.userProfile()->friendInfo->userProfile;
        QCOMPARE(merged.nickName, std::optional(QStringLiteral("新昵称")));
        QCOMPARE(merged.selfSignature, std::optional(QStringLiteral("签名")));
    }

    void remarksAndDispose() {
        KUIProfileViewModel model;
        KIMUIKitProfileController controller;
        controller.setModel(&model);
        // The remark is kept in the friend record of the loaded profile, so the model has to be
        // loaded before the remark is changed.
        await(model.loadData(kPeer));
        QVERIFY(await(controller.updateRemarks(kPeer, QStringLiteral("同事"))).ok());
        QCOMPARE(model.userProfile()->friendInfo->friendRemark, QStringLiteral("同事"));

        QSignalSpy changed(&model, &KUIProfileViewModel::changed);
        // The load is started but not awaited, so dispose falls in the middle of it. Awaiting the
        // task afterwards lets it run to its end while the model still exists, and the zero count
        // shows that a disposed model no longer signals.
        auto pending = model.loadData(kPeer);
        controller.dispose();
        await(std::move(pending));
        QVERIFY(model.isDisposed());
        QCOMPARE(changed.count(), 0);
    }

    // ---- chat screen

    void inputTextField() {
        KIMUIKitChatController controller;
        KIMUIKitInputTextFieldController textField;
        // Only the text field is attached. Setting the text must work with the model and the
        // scroll controller both null.
        controller.attach(nullptr, &textField, nullptr);
        QSignalSpy changed(&textField, &KIMUIKitInputTextFieldController::changed);
        controller.setInputTextField(QStringLiteral("收藏的文字"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(textField.actionType(), std::optional(ActionType::setTextField));
        QCOMPARE(textField.textFieldValue(), QStringLiteral("收藏的文字"));
    }

    void sendScrollsToNewestFirst_data() {
        QTest::addColumn<bool>("withList");
        QTest::newRow("list attached") << true;
        QTest::newRow("no list") << false;
    }

    void sendScrollsToNewestFirst() {
        QFETCH(bool, withList);
        KUIChatSeparateViewModel model;
        model.initForEachConversation(ConvType::c2c, kPeer);
        QListWidget list;
        // Two hundred rows do not fit into a height of 200 pixels, so the bar gets a real range.
        // It starts at its maximum because sending scrolls to the minimum; starting there would
        // hide a scroll that never happened.
        for (int i = 0; i < 200; ++i) list.addItem(QStringLiteral("row %1").arg(i));
        list.resize(300, 200);
        list.show();
        QScrollBar* bar = list.verticalScrollBar();
        bar->setValue(bar->maximum());
        QVERIFY(bar->value() > bar->minimum());
        KUIKitScrollController scroll;
        // In the other row the scroll controller is still passed on but has no bar, and sending
        // must succeed all the same.
        if (withList) scroll.attach(bar);

        KIMUIKitChatController controller;
        KIMUIKitInputTextFieldController textField;
        controller.attach(&model, &textField, &scroll);
        const auto created = await(
            m_session->kitClient().messageManager().createTextMessage(QStringLiteral("收藏")));
        QVERIFY(created.ok() && created.data);
        ChatMessage message = created.data->messageInfo;
        // Creation returns the ID beside the message info, so it is copied in before the message
        // goes to the controller.
        message.id = created.data->id;

        auto task = controller.sendMessage(message);
        // Checked before the task is awaited, because scrolling has to begin with the send and not
        // with the server's answer.
        QCOMPARE(scroll.isAnimating(), withList);
        const auto sent = await(std::move(task));
        QVERIFY(sent && sent->ok());
        if (withList) {
            // The animation can outlast the send, so its end is polled. With no bar attached
            // nothing may move, and the value is compared once.
            QTRY_COMPARE(bar->value(), bar->minimum());
        } else {
            QCOMPARE(bar->value(), bar->maximum());
        }
        model.dispose();
    }

    void clearHistoryEmptiesStoredList_data() {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("confirmed") << true;
        QTest::newRow("declined") << false;
    }

    void clearHistoryEmptiesStoredList() {
        QFETCH(bool, confirm);
        auto* store = serviceLocator.get<KUIChatGlobalModel>();
        ChatMessage stored;
        stored.msgID = QStringLiteral("m1");
        // One message stored under the peer's ID is what clearing has to remove: one is left when
        // declined, none when confirmed.
        store->setMessageList(kPeer, {stored});
        KUIChatSeparateViewModel model;
        ChatLifeCycle lifeCycle;
        lifeCycle.confirmClearHistory = [confirm](QString) -> QCoro::Task<bool> {
            // The value goes to an inner coroutine as a parameter, because parameters are copied
            // into the coroutine's frame. A capture lives in the lambda object and would dangle if
            // that object were destroyed while the coroutine is suspended.
            return [](bool value) -> QCoro::Task<bool> { co_return value; }(confirm);
        };
        model.setLifeCycle(lifeCycle);
        model.initForEachConversation(ConvType::c2c, kPeer);
        KIMUIKitChatController controller;
        // The life cycle and the conversation are set on the model beforehand, so clearHistory
        // finds both the confirmation to ask and the list to empty.
        controller.attach(&model, nullptr, nullptr);
        await(controller.clearHistory());
        const QList<ChatMessage>* kept = store->storedMessageList(kPeer);
        // A null list counts as empty, so the test accepts both a removed entry and an emptied
        // one.
        QCOMPARE(kept ? kept->size() : 0, confirm ? 0 : 1);
        model.dispose();
    }
};

static int runTestsControllers(int argc, char** argv) {
    // The scroll test creates a QListWidget, and widgets need a QApplication, not just a
    // QCoreApplication.
    QApplication app(argc, argv);
    ControllersTest test;
    return QTest::qExec(&test, argc, argv);
}
LUMORA_TEST_ENTRY(runTestsControllers)

#include "tst_controllers.moc"
