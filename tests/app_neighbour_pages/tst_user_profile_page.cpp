// The application's user page: the remark callback after a save, where "发送消息" leads (the
// caller's callback, the desktop home, a pushed chat page), the close button, the group
// member's name card, against the in-process server.

#include "chat/chat_service.h"
#include "kit_fixture.h"
#include "neighbour_test_util.h"
#include "src/chat.h"
#include "src/group_member_list_view/group_member_list_view.h"
#include "src/user_profile/user_profile.h"
#include "src/widgets/page_app_bar.h"
#include "test_main.h"
#include "test_server.h"
#include "ui/views/KIMUIKitProfile/kim_uikit_profile.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>

namespace {

const QString kMeUserPage = QStringLiteral("nup_me");
const QString kFriendUserPage = QStringLiteral("nup_friend");
const QString kOwnerUserPage = QStringLiteral("nup_owner");

QPushButton* sendButtonUserPage(QWidget* page) {
    QWidget* box = page->findChild<QWidget*>(QStringLiteral("userProfileSendMessage"));
    return box ? box->findChild<QPushButton*>() : nullptr;
}

}  // namespace

class TestUserProfilePage : public QObject {
    Q_OBJECT

    std::unique_ptr<KitFixture> m_kit;

    static bool loaded(UserProfile* page) {
        return QTest::qWaitFor([page]() { return !page->profile()->isLoading(); }, 5000);
    }

private Q_SLOTS:
    void init() {
        m_kit = std::make_unique<KitFixture>();
        m_kit->createUser(kFriendUserPage, QStringLiteral("好友甲"));
        m_kit->createUser(kOwnerUserPage, QStringLiteral("群主"));
        QVERIFY(m_kit->signIn(kMeUserPage));
        QVERIFY(m_kit->waitForSelfInfo());
        m_kit->chat().makeFriends(kMeUserPage, kFriendUserPage);
    }

    void cleanup() { m_kit.reset(); }

    void remarkCallbackAfterSave() {
        NeighbourWindow window(false);
        QStringList remarks;
        UserProfile::Options options;
        options.userID = kFriendUserPage;
        options.onRemarkChanged = [&remarks](const QString& remark) { remarks.append(remark); };
        auto* page = new UserProfile(options);
        window.embed(page);
        QVERIFY(loaded(page));
        saveNeighbourShot(window.navigator(), QStringLiteral("user_profile_800x600"));

        // A refused save does not call back.
        QTest::mouseClick(page->findChild<QToolButton*>(QStringLiteral("profileRemarkEdit")),
                          Qt::LeftButton);
        QTRY_VERIFY(page->findChild<QLineEdit*>(QStringLiteral("profileRemarkField")));
        auto* field = page->findChild<QLineEdit*>(QStringLiteral("profileRemarkField"));
        field->setText(QStringLiteral("  老同学 "));
        m_kit->chat().failNext(QStringLiteral("friendship.setFriendRemark"), 10007, {});
        QTest::mouseClick(page->findChild<QToolButton*>(QStringLiteral("profileRemarkConfirm")),
                          Qt::LeftButton);
        QTest::qWait(300);
        QVERIFY(page->profile()->isEditingRemark());
        QVERIFY(remarks.isEmpty());

        QTest::mouseClick(page->findChild<QToolButton*>(QStringLiteral("profileRemarkConfirm")),
                          Qt::LeftButton);
        QTRY_COMPARE(remarks, QStringList{QStringLiteral("老同学")});
        QVERIFY(!page->profile()->isEditingRemark());
    }

    void sendMessageRoutes_data() {
        QTest::addColumn<bool>("withCallback");
        QTest::addColumn<bool>("withHome");
        QTest::addColumn<bool>("pushed");
        QTest::newRow("callback wins over the home") << true << true << false;
        QTest::newRow("callback, no home") << true << false << true;
        QTest::newRow("desktop home, embedded") << false << true << false;
        QTest::newRow("desktop home, pushed page leaves") << false << true << true;
        QTest::newRow("no home: chat page pushed") << false << false << true;
    }

    void sendMessageRoutes() {
        QFETCH(bool, withCallback);
        QFETCH(bool, withHome);
        QFETCH(bool, pushed);
        NeighbourWindow window(withHome);
        QCOMPARE(HomePageWideScreen::current() != nullptr, withHome);
        QList<ChatConversation> handed;
        UserProfile::Options options;
        options.userID = kFriendUserPage;
        if (withCallback) {
            options.onSendMessage = [&handed](const ChatConversation& c) { handed.append(c); };
        }
        QPointer<UserProfile> page = new UserProfile(options);
        if (pushed) {
            window.push(page);
        } else {
            window.embed(page);
        }
        QVERIFY(loaded(page));
        const int depth = window.navigator()->depth();
        QPushButton* send = sendButtonUserPage(page);
        QVERIFY(send);
        QCOMPARE(send->text(), QStringLiteral("发送消息"));
        QTest::mouseClick(send, Qt::LeftButton);
        QApplication::processEvents();

        if (withCallback) {
            QCOMPARE(handed.size(), 1);
            QCOMPARE(handed.first().conversationID, QStringLiteral("c2c_") + kFriendUserPage);
            QCOMPARE(handed.first().type, 1);
            QCOMPARE(handed.first().userID.value_or(QString()), kFriendUserPage);
            QCOMPARE(window.navigator()->depth(), depth);
        } else if (withHome) {
            // The home's messages pane takes the chat: no chat page over it, and a pushed
            // profile makes way for the home.
            QVERIFY(!window.top<Chat>());
            QCOMPARE(window.navigator()->depth(), pushed ? depth - 1 : depth);
            QVERIFY(window.top<HomePageWideScreen>());
        } else {
            QTRY_VERIFY(window.top<Chat>());
            QCOMPARE(window.navigator()->depth(), depth + 1);
            const ChatConversation& conversation = window.top<Chat>()->options().conversation;
            QCOMPARE(conversation.conversationID, QStringLiteral("c2c_") + kFriendUserPage);
            QCOMPARE(conversation.type, 1);
            QCOMPARE(conversation.showName, QStringLiteral("好友甲"));
        }
    }

    void actionsAndCloseFollowTheOptions_data() {
        QTest::addColumn<bool>("isShowActions");
        QTest::addColumn<bool>("withClose");
        QTest::newRow("actions, close") << true << true;
        QTest::newRow("no actions, no close") << false << false;
    }

    void actionsAndCloseFollowTheOptions() {
        QFETCH(bool, isShowActions);
        QFETCH(bool, withClose);
        NeighbourWindow window(false);
        int closed = 0;
        UserProfile::Options options;
        options.userID = kFriendUserPage;
        options.isShowActions = isShowActions;
        if (withClose) options.onClose = [&closed]() { ++closed; };
        auto* page = new UserProfile(options);
        window.push(page);
        QVERIFY(loaded(page));
        QCOMPARE(sendButtonUserPage(page) != nullptr, isShowActions);
        auto* close = page->findChild<QToolButton*>(QStringLiteral("userProfileClose"));
        QCOMPARE(close != nullptr, withClose);
        if (close) {
            QTest::mouseClick(close, Qt::LeftButton);
            QCOMPARE(closed, 1);
            // The caller decides what closing means; the page stays where it is.
            QCOMPARE(window.navigator()->currentPage(), page);
        }
    }

    void memberCardShowsTheNameCard() {
        const auto created = m_kit->chat().createGroupAs(
            kOwnerUserPage, GroupTypeName::kPublic, QStringLiteral("同学群"),
            {NewGroupMember{kMeUserPage, 200}, NewGroupMember{kFriendUserPage, 200}});
        QVERIFY(created.ok() && created.data);
        const QString groupID = *created.data;
        QVERIFY(await(m_kit->kitClient().groupManager().setMemberNameCard(groupID, kMeUserPage,
                                                                          QStringLiteral("班长")))
                    .ok());
        NeighbourWindow window(false);
        auto* card = new GroupMemberListView(groupID, kMeUserPage);
        window.push(card);
        QTRY_VERIFY_WITH_TIMEOUT(!card->isLoading(), 10000);
        // The member card names a member by the group name card.
        QCOMPARE(card->displayName(), QStringLiteral("班长"));
        QTRY_VERIFY(!neighbourLabels(card, QStringLiteral("班长")).isEmpty());
        // A pushed card offers its way back.
        QVERIFY(card->findChild<PageAppBar*>()->backButton()->isVisibleTo(card));
        window.navigator()->resize(800, 600);
        saveNeighbourShot(window.navigator(), QStringLiteral("group_member_card_800x600"));
    }

    void popupSizedShot() {
        NeighbourWindow window(false, 350, 490);
        UserProfile::Options options;
        options.userID = kFriendUserPage;
        options.onClose = []() {};
        auto* page = new UserProfile(options);
        window.embed(page);
        QVERIFY(loaded(page));
        saveNeighbourShot(window.navigator(), QStringLiteral("user_profile_popup_350x490"));
    }
};

LUMORA_TEST_MAIN(TestUserProfilePage)

#include "tst_user_profile_page.moc"
