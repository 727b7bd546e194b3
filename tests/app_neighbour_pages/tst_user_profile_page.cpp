// The application's page for another user, against the in-process server: what it loads and
// shows by relation and group role, the custom account, answers of an older load dropped, the
// remark, the black list and deleting judged by the user's own result, and where "发送消息"
// leads.

#include "app_server_env.h"
#include "business_logic/kui_conversation_view_model.h"
#include "chat/chat_service.h"
#include "data_services/service_locator.h"
#include "neighbour_test_support.h"
#include "src/chat.h"
#include "src/contact/black_list.h"
#include "src/contact/custom_account_mapping.h"
#include "src/contact/neighbour_page_routing.h"
#include "src/user_profile/user_profile.h"
#include "src/widgets/page_app_bar.h"
#include "src/widgets/switch_button.h"
#include "test_main.h"
#include "utils/toast_utils.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>

namespace {

// Both accounts are created afresh for every test by init(), but only this one is made a friend of
// the viewer, so the two IDs stand for the two relations the page must tell apart.
const QString kFriendUserPage = QStringLiteral("nup_friend");
const QString kStrangerUserPage = QStringLiteral("nup_stranger");

// Looks a button up by object name and returns null when there is none. The tests read null as
// "the page does not offer this button", so a button that exists but is merely hidden would still
// count as present.
QPushButton* buttonUserPage(QWidget* page, const QString& name) {
    return page->findChild<QPushButton*>(name);
}

// Lists which of the five known row titles have at least one label on the page. The result follows
// the order of the list below, not the order on screen, so expected lists must use that order and
// a change of layout goes unnoticed.
QStringList rowTitlesUserPage(UserProfile* page) {
    QStringList titles;
    for (const QString& title :
         {UserProfile::kRemarkTitle, UserProfile::kMuteTitle, UserProfile::kPinTitle,
          UserProfile::kClearTitle, UserProfile::kBlockTitle}) {
        if (!neighbourLabels(page, title).isEmpty()) titles.append(title);
    }
    return titles;
}

}  // namespace

class TestUserProfilePage : public QObject {
    Q_OBJECT

    std::unique_ptr<AppServerEnv> m_env;

    // Runs the event loop for up to five seconds and returns false on a timeout, so callers wrap
    // it in QVERIFY to fail at their own line. It covers the loading flag only; texts that may
    // change later are polled with QTRY macros.
    static bool loaded(UserProfile* page) {
        return QTest::qWaitFor([page]() { return !page->isLoading(); }, 5000);
    }
    // Reads the ID through m_env, so it is valid only between init() and cleanup().
    QString me() const { return m_env->me.chatID; }

private Q_SLOTS:
    // The server has to run before accounts are created, and the accounts have to exist before
    // they are made friends. The toast record is static and would otherwise carry the last text of
    // the previous test into this one. A failed QVERIFY here makes Qt Test skip the test function.
    void init() {
        m_env = std::make_unique<AppServerEnv>();
        QVERIFY(m_env->start());
        m_env->kit->createUser(kFriendUserPage, QStringLiteral("好友甲"));
        m_env->kit->createUser(kStrangerUserPage, QStringLiteral("路人乙"));
        m_env->chat().makeFriends(me(), kFriendUserPage);
        ToastUtils::resetForTests();
    }

    // Runs after the test function has returned, so its local window is already destroyed when the
    // environment goes.
    void cleanup() { m_env.reset(); }

    // The row and button lists must keep the order in which rowTitlesUserPage() and the name loop
    // collect them, because QStringList comparison depends on order.
    void rowsAndButtonsByRelation_data() {
        QTest::addColumn<QString>("userID");
        QTest::addColumn<bool>("showSendMessage");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QStringList>("buttons");
        const QStringList all{UserProfile::kRemarkTitle, UserProfile::kMuteTitle,
                              UserProfile::kPinTitle, UserProfile::kClearTitle,
                              UserProfile::kBlockTitle};
        // For a stranger the remark and block rows are missing; mute, pin and clear do not depend
        // on friendship.
        const QStringList stranger{UserProfile::kMuteTitle, UserProfile::kPinTitle,
                                   UserProfile::kClearTitle};
        QTest::newRow("friend") << kFriendUserPage << true << all
                                << QStringList{"userProfileSendMessage", "userProfileDeleteFriend"};
        QTest::newRow("stranger") << kStrangerUserPage << true << stranger
                                  << QStringList{"userProfileSendMessage", "userProfileAddFriend"};
        // The same friend with showSendMessage off: only the send button goes, while all five rows
        // and the delete button stay.
        QTest::newRow("pane without send")
            << kFriendUserPage << false << all << QStringList{"userProfileDeleteFriend"};
    }
    void rowsAndButtonsByRelation() {
        QFETCH(QString, userID);
        QFETCH(bool, showSendMessage);
        QFETCH(QStringList, rows);
        QFETCH(QStringList, buttons);
        NeighbourWindow window(false);
        UserProfile::Options options;
        options.userID = userID;
        options.showSendMessage = showSendMessage;
        auto* page = new UserProfile(options);
        window.embed(page);
        QVERIFY(loaded(page));
        // Polled, so rows built in a later turn of the event loop still count. The buttons below
        // are read just once, after this wait.
        QTRY_COMPARE(rowTitlesUserPage(page), rows);
        QStringList shown;
        for (const char* name :
             {"userProfileSendMessage", "userProfileDeleteFriend", "userProfileAddFriend"}) {
            if (buttonUserPage(page, QString::fromLatin1(name)))
                shown.append(QString::fromLatin1(name));
        }
        QCOMPARE(shown, buttons);
        // Without a custom account the chat ID is the account.
        QTRY_COMPARE(page->findChild<QLabel*>(QStringLiteral("userProfileAccount"))->text(),
                     QStringLiteral("ID: ") + userID);
        saveNeighbourShot(window.navigator(), QStringLiteral("user_profile_") + userID);
    }

    // The setting takes buttons away only when three things meet: it is on, the viewer is a plain
    // member, and the other user is a stranger. Each further row changes one of these and expects
    // the buttons shown outside a group.
    void groupForbiddingMembersToAdd_data() {
        QTest::addColumn<bool>("viewerIsOwner");
        QTest::addColumn<bool>("forbidden");
        QTest::addColumn<QString>("userID");
        QTest::addColumn<QStringList>("buttons");
        const QStringList friendButtons{"userProfileSendMessage", "userProfileDeleteFriend"};
        const QStringList strangerButtons{"userProfileSendMessage", "userProfileAddFriend"};
        // The send button disappears together with the add button, so the expected list is empty
        // rather than just lacking "userProfileAddFriend".
        QTest::newRow("member, stranger: nothing")
            << false << true << kStrangerUserPage << QStringList{};
        QTest::newRow("member, friend: both") << false << true << kFriendUserPage << friendButtons;
        QTest::newRow("owner, stranger: as outside")
            << true << true << kStrangerUserPage << strangerButtons;
        QTest::newRow("setting off") << false << false << kStrangerUserPage << strangerButtons;
    }
    void groupForbiddingMembersToAdd() {
        QFETCH(bool, viewerIsOwner);
        QFETCH(bool, forbidden);
        QFETCH(QString, userID);
        QFETCH(QStringList, buttons);
        const CreatedAccount owner = m_env->addAccount(21, QStringLiteral("群主"));
        // The viewer's role is set by who creates the group: as creator the viewer is the owner,
        // otherwise the extra account owns it and the viewer is appended as a member below.
        const QString ownerID = viewerIsOwner ? me() : owner.chatID;
        QList<NewGroupMember> members{NewGroupMember{kStrangerUserPage, 200},
                                      NewGroupMember{kFriendUserPage, 200}};
        if (!viewerIsOwner) members.append(NewGroupMember{me(), 200});
        const auto created = m_env->chat().createGroupAs(ownerID, QStringLiteral("Public"),
                                                         QStringLiteral("同学群"), members);
        // created.data is dereferenced in the next statements, so a failed creation has to stop
        // the test here.
        QVERIFY(created.ok() && created.data);
        // Written before the page exists, so the page's first read of the group already sees the
        // wanted value, 1 for forbidden and 0 for allowed.
        QVERIFY(m_env->server().setGroupSetting(
            *created.data, QStringLiteral("member_add_forbidden"), forbidden ? 1 : 0));
        NeighbourWindow window(false);
        UserProfile::Options options;
        options.userID = userID;
        options.groupID = *created.data;
        auto* page = new UserProfile(options);
        // The spy is attached before the page is embedded; attached later, it could miss a signal
        // sent during loading.
        QSignalSpy checked(page, &UserProfile::groupPermissionChecked);
        window.embed(page);
        QVERIFY(loaded(page));
        // The signal may already have come while loaded() ran the event loop. Waiting without
        // looking at the count first would then time out on a second signal that need not come.
        QVERIFY(checked.count() > 0 || checked.wait(5000));
        QTRY_VERIFY(!page->isLoading());
        // The page reports the raw setting and the viewer's role separately. In the owner row both
        // are true and the add button is still expected, so the setting alone must not decide.
        QCOMPARE(page->isMemberAddForbidden(), forbidden);
        QCOMPARE(page->isViewerAdminOrOwner(), viewerIsOwner);
        QStringList shown;
        for (const char* name :
             {"userProfileSendMessage", "userProfileDeleteFriend", "userProfileAddFriend"}) {
            if (buttonUserPage(page, QString::fromLatin1(name)))
                shown.append(QString::fromLatin1(name));
        }
        QCOMPARE(shown, buttons);
    }

    // Fixes which answers count as "forbidden". The value may sit in data or one level deeper in
    // data.data, and 1, "1" and true all mean yes.
    void groupSettingReadTheProfilesWay_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("expected");  // 0 no, 1 yes, -1 throws
        QTest::newRow("data.value 1") << R"({"code":200,"data":{"value":1}})" << 1;
        QTest::newRow("data.data.value '1'")
            << R"({"code":200,"data":{"data":{"value":"1"}}})" << 1;
        QTest::newRow("value true") << R"({"code":200,"data":{"value":true}})" << 1;
        // Of texts only "1" is expected to count, so "true" in quotes gives no although the JSON
        // literal true gives yes.
        QTest::newRow("text true") << R"({"code":200,"data":{"value":"true"}})" << 0;
        // The value says yes, but a body code of 500 overrides it and the result is no.
        QTest::newRow("body code 500") << R"({"code":500,"data":{"value":1}})" << 0;
        // Here data is a number and not an object, so the expected outcome is an exception, which
        // callers must tell apart from a plain "no".
        QTest::newRow("bare number: exception path") << R"({"code":200,"data":1})" << -1;
    }
    void groupSettingReadTheProfilesWay() {
        QFETCH(QString, body);
        QFETCH(int, expected);
        // Parsed outside the throwing check, so an exception from a malformed test body cannot
        // pass for the one expected from memberAddForbiddenOf().
        const auto json = nlohmann::ordered_json::parse(body.toStdString());
        if (expected < 0) {
            QVERIFY_THROWS_EXCEPTION(std::exception, UserProfile::memberAddForbiddenOf(json));
        } else {
            QCOMPARE(UserProfile::memberAddForbiddenOf(json), expected == 1);
        }
    }

    void customAccountAndStaleAnswers() {
        const CreatedAccount other = m_env->addAccount(22, QStringLiteral("丙"));
        // The account name is saved while acting as its owner, then the viewer is restored before
        // the page is built, so the page reads it as another user would.
        m_env->actAs(other.chatID);
        QVERIFY(CustomAccountMapping::saveAccepted(
            await(CustomAccountMapping::save(other.chatID, QStringLiteral("bing_2024")))));
        m_env->actAs(me());
        NeighbourWindow window(false);
        UserProfile::Options first;
        first.userID = kFriendUserPage;
        auto* page = new UserProfile(first);
        window.embed(page);
        // The pane switches to another user while the first user's answers are on the way.
        UserProfile::Options second;
        second.userID = other.chatID;
        // Called right after embedding, with no wait between, so the first load cannot have been
        // waited for when the second one starts.
        page->updateOptions(second);
        QVERIFY(loaded(page));
        // The saved account replaces the chat ID in the label; without one,
        // rowsAndButtonsByRelation() expects the chat ID itself.
        QTRY_COMPARE(page->findChild<QLabel*>(QStringLiteral("userProfileAccount"))->text(),
                     QStringLiteral("ID: bing_2024"));
        QCOMPARE(page->findChild<QLabel*>(QStringLiteral("userProfileName"))->text(),
                 QStringLiteral("丙"));
        QCOMPARE(page->userProfile()->userID, other.chatID);
        // The first user is a friend and the second is not, so a late answer for the first user
        // would show up here as a wrong true.
        QVERIFY(!page->isFriend());
        // The first options start load 1 and updateOptions() starts load 2; the number is what
        // separates current answers from old ones.
        QCOMPARE(page->loadGeneration(), 2);
    }

    void remarkTrimmedSavedAndSynced() {
        // A conversation to rename in the list.
        QVERIFY(m_env->chat().sendTextAs(kFriendUserPage, me(), {}, QStringLiteral("hi")).ok());
        NeighbourWindow window(false);
        QStringList remarks;
        UserProfile::Options options;
        options.userID = kFriendUserPage;
        options.onRemarkUpdate = [&remarks](const QString& remark) { remarks.append(remark); };
        auto* page = new UserProfile(options);
        window.embed(page);
        QVERIFY(loaded(page));
        auto* model = serviceLocator.get<KUIConversationViewModel>();
        QVERIFY(model);
        // The row is placed in the shared view model by hand under the name "好友甲", so the later
        // check can see the save rename it there and not just on the page.
        ChatConversation row = NeighbourPageRouting::c2cConversation(kFriendUserPage, "好友甲");
        model->setConversationList({row});

        QTest::mouseClick(page->findChild<QToolButton*>(QStringLiteral("profileRemarkEdit")),
                          Qt::LeftButton);
        // The edit field is created in answer to the click, so it is polled for before it is used.
        QTRY_VERIFY(page->findChild<QLineEdit*>(QStringLiteral("profileRemarkField")));
        auto* field = page->findChild<QLineEdit*>(QStringLiteral("profileRemarkField"));
        // Two spaces in front and one behind: the saved remark is expected as "老同学" without them.
        field->setText(QStringLiteral("  老同学 "));
        // A refused save keeps the field open and tells nobody.
        m_env->chat().failNext(QStringLiteral("friendship.setFriendRemark"), 10007, {});
        await(page->saveRemark());
        QVERIFY(page->isEditingRemark());
        QVERIFY(remarks.isEmpty());
        QCOMPARE(ToastUtils::lastShownText(), QStringLiteral("修改失败"));

        // The prepared failure was used up by the first save and the field still holds its text,
        // so the same call now succeeds without typing again.
        await(page->saveRemark());
        QCOMPARE(remarks, QStringList{QStringLiteral("老同学")});
        QVERIFY(!page->isEditingRemark());
        QCOMPARE(page->friendRecord()->friendRemark, QStringLiteral("老同学"));
        QCOMPARE(model->getConversation(row.conversationID)->showName, QStringLiteral("老同学"));
        QTRY_VERIFY(!neighbourLabels(page, QStringLiteral("老同学")).isEmpty());

        // An emptied field clears the remark.
        page->startEditRemark();
        // The field is used straight after startEditRemark() without polling, so that method has
        // to create it before it returns.
        page->findChild<QLineEdit*>(QStringLiteral("profileRemarkField"))->setText(QString());
        await(page->saveRemark());
        QCOMPARE(page->friendRecord()->friendRemark, QString());
        // Clearing is reported like any other change: the callback receives an empty string, and
        // the row falls back to its hint text.
        QCOMPARE(remarks.last(), QString());
        QTRY_VERIFY(!neighbourLabels(page, UserProfile::kRemarkHint).isEmpty());
    }

    void blockAndDeleteJudgedByTheUsersResult() {
        NeighbourWindow window(false);
        UserProfile::Options options;
        options.userID = kFriendUserPage;
        int closed = 0;
        options.onClose = [&closed]() { ++closed; };
        auto* page = new UserProfile(options);
        window.embed(page);
        QVERIFY(loaded(page));

        // The toggle picks its direction from the page's own state. The user is not blocked yet,
        // so this call adds to the black list.
        await(page->toggleBlacklist());
        QVERIFY(page->isBlocked());
        QCOMPARE(ToastUtils::lastShownText(), QStringLiteral("已加入黑名单"));
        // Unblocked elsewhere: the call succeeds as a whole, the user's own result does not.
        const QList<QString> ids{kFriendUserPage};
        // Goes straight to the client and past the page, which therefore still believes the user
        // is blocked and will try to remove an entry that is gone.
        QVERIFY(await(m_env->kit->kitClient().friendshipManager().removeFromBlackList(ids)).code ==
                0);
        // Clears the text of the first toggle, so the check below can only see a toast from the
        // second one.
        ToastUtils::resetForTests();
        await(page->toggleBlacklist());
        // The state changes only when the result for this very user is good, so the page stays
        // blocked and does not announce a removal.
        QVERIFY(page->isBlocked());
        QVERIFY(ToastUtils::lastShownText() != QStringLiteral("已移出黑名单"));

        // Blocking ended the friendship: deleting again fails for this user.
        ToastUtils::resetForTests();
        await(page->performDeleteFriend());
        QCOMPARE(ToastUtils::lastShownText(), QStringLiteral("删除失败"));
        // onClose belongs to a successful delete; after a failed one the page stays open.
        QCOMPARE(closed, 0);
    }

    // The counterpart to the failed delete above: the friendship is intact, so the delete succeeds
    // and onClose runs exactly once.
    void deleteFriendCloses() {
        NeighbourWindow window(false);
        UserProfile::Options options;
        options.userID = kFriendUserPage;
        int closed = 0;
        options.onClose = [&closed]() { ++closed; };
        auto* page = new UserProfile(options);
        window.embed(page);
        QVERIFY(loaded(page));
        await(page->performDeleteFriend());
        QCOMPARE(ToastUtils::lastShownText(), QStringLiteral("删除成功"));
        QCOMPARE(closed, 1);
    }

    void muteAndPin() {
        NeighbourWindow window(false);
        UserProfile::Options options;
        // No message has been exchanged with this user since init(), so there is no conversation
        // to pin.
        options.userID = kStrangerUserPage;
        auto* page = new UserProfile(options);
        window.embed(page);
        QVERIFY(loaded(page));
        // No conversation yet: muting still works by user ID, pinning asks for a message first.
        await(page->toggleMute());
        QVERIFY(page->isMuted());
        QCOMPARE(ToastUtils::lastShownText(), QStringLiteral("已开启消息免打扰"));
        await(page->togglePin());
        QVERIFY(!page->isPinned());
        QCOMPARE(ToastUtils::lastShownText(), QStringLiteral("请先发送消息创建会话"));
        // toggleMute() was called directly, not by clicking the switch, so this shows that the
        // switch follows the page's state.
        QVERIFY(page->findChild<SwitchButton*>(QStringLiteral("userProfileMute"))->isChecked());
    }

    // The target is chosen in a fixed order: the callback if there is one, else the home, else a
    // pushed chat page. The first row has both a callback and a home to prove that the callback
    // comes first.
    void sendMessageRoutes_data() {
        QTest::addColumn<bool>("withCallback");
        QTest::addColumn<bool>("withHome");
        QTest::addColumn<bool>("pushed");
        QTest::newRow("callback wins over the home") << true << true << false;
        QTest::newRow("desktop home, pushed page leaves") << false << true << true;
        QTest::newRow("no home: chat page pushed") << false << false << true;
    }
    void sendMessageRoutes() {
        QFETCH(bool, withCallback);
        QFETCH(bool, withHome);
        QFETCH(bool, pushed);
        // This message creates the conversation that sending needs;
        // sendMessageWithoutConversationDoesNothing() covers the case without it.
        QVERIFY(m_env->chat().sendTextAs(kFriendUserPage, me(), {}, QStringLiteral("hi")).ok());
        NeighbourWindow window(withHome);
        QList<ChatConversation> handed;
        UserProfile::Options options;
        options.userID = kFriendUserPage;
        if (withCallback) {
            options.onClickSendMessage = [&handed](const ChatConversation& c) { handed.append(c); };
        }
        // A QPointer, because a pushed page may be destroyed when its route leaves, and a plain
        // pointer would then dangle.
        QPointer<UserProfile> page = new UserProfile(options);
        if (pushed) {
            window.push(page);
        } else {
            window.embed(page);
        }
        QVERIFY(loaded(page));
        const int depth = window.navigator()->depth();
        await(page->handleAction(QStringLiteral("sendMsg")));
        // Lets queued events run, so navigation that was posted rather than done at once is
        // finished before the depth is read.
        QApplication::processEvents();
        if (withCallback) {
            QCOMPARE(handed.size(), 1);
            // A one-to-one conversation ID is "c2c_" plus the user ID, here "c2c_nup_friend".
            QCOMPARE(handed.first().conversationID, QStringLiteral("c2c_") + kFriendUserPage);
            QCOMPARE(window.navigator()->depth(), depth);
        } else if (withHome) {
            QVERIFY(!window.top<Chat>());
            // Depth 1 means that only the home is left: the pushed profile page has gone and no
            // chat page was put on top.
            QCOMPARE(window.navigator()->depth(), 1);
        } else {
            QTRY_VERIFY(window.top<Chat>());
            QCOMPARE(window.top<Chat>()->options().conversation.conversationID,
                     QStringLiteral("c2c_") + kFriendUserPage);
        }
    }

    // The black list's "个人资料" dialog on the desktop: "发送消息" opens the chat and the dialog
    // goes with the routes above the home, so the next popup opens alone.
    void sendMessageFromTheBlackListPopupClosesIt() {
        QVERIFY(m_env->chat().sendTextAs(kFriendUserPage, me(), {}, QStringLiteral("hi")).ok());
        // The first argument gives the window a home, which the end of the test casts to
        // HomePageWideScreen to read the selected conversation.
        NeighbourWindow window(true, 1200, 800);
        auto* list = new BlackList;
        window.push(list);
        list->openEntry(kFriendUserPage);
        QTRY_VERIFY(KUIKitWidePopup::currentPopup());
        // Held in a QPointer so the test can later see that closing the popup destroyed the page
        // as well.
        QPointer<UserProfile> page = KUIKitWidePopup::currentPopup()->findChild<UserProfile*>();
        QVERIFY(page);
        QVERIFY(loaded(page));
        QVERIFY(KUIKitWidePopup::isShowing());
        saveNeighbourShot(window.navigator(), QStringLiteral("black_list_profile_popup"));
        QTest::mouseClick(buttonUserPage(page, QStringLiteral("userProfileSendMessage")),
                          Qt::LeftButton);
        QTRY_VERIFY(!KUIKitWidePopup::currentPopup());
        QVERIFY(!KUIKitWidePopup::isShowing());
        QTRY_VERIFY(!page);
        // The black list page was pushed above the home, so depth 1 shows that it left together
        // with the popup.
        QCOMPARE(window.navigator()->depth(), 1);
        auto* home = qobject_cast<HomePageWideScreen*>(window.base());
        QVERIFY(home);
        // The selection may arrive after the popup has closed, so it is polled before it is
        // dereferenced.
        QTRY_VERIFY(home->selectedConversation());
        QCOMPARE(home->selectedConversation()->conversationID,
                 QStringLiteral("c2c_") + kFriendUserPage);
        // Another popup opens on its own.
        KUIKitWidePopup::showPopupWindow(
            [](const KUIKitWidePopup::ClosePopup&) { return new QLabel(QStringLiteral("next")); },
            window.navigator());
        // A popup state left over from the first dialog would keep this one from appearing with
        // its own label.
        QTRY_VERIFY(KUIKitWidePopup::currentPopup());
        QVERIFY(KUIKitWidePopup::currentPopup()->findChild<QLabel*>());
    }

    void sendMessageWithoutConversationDoesNothing() {
        NeighbourWindow window(false);
        QList<ChatConversation> handed;
        UserProfile::Options options;
        // A stranger who has sent nothing has no conversation. The action then neither calls the
        // callback nor opens a chat page.
        options.userID = kStrangerUserPage;
        options.onClickSendMessage = [&handed](const ChatConversation& c) { handed.append(c); };
        auto* page = new UserProfile(options);
        window.push(page);
        QVERIFY(loaded(page));
        await(page->handleAction(QStringLiteral("sendMsg")));
        QVERIFY(handed.isEmpty());
        QVERIFY(!window.top<Chat>());
    }

    void closeButtonFollowsTheOption() {
        NeighbourWindow window(false);
        int closed = 0;
        UserProfile::Options options;
        options.userID = kFriendUserPage;
        options.onClose = [&closed]() { ++closed; };
        auto* page = new UserProfile(options);
        window.push(page);
        QVERIFY(loaded(page));
        // The close button is expected here because onClose is set; the page was pushed like any
        // other.
        auto* close = page->findChild<QToolButton*>(QStringLiteral("userProfileClose"));
        QVERIFY(close);
        QTest::mouseClick(close, Qt::LeftButton);
        QCOMPARE(closed, 1);
        // Clicking only calls onClose. The page does not leave the navigator by itself, so whoever
        // supplies the callback has to remove it.
        QCOMPARE(window.navigator()->currentPage(), page);
    }

    void shots_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("desktop");
        QTest::newRow("desktop popup") << 400 << 600 << true;
        QTest::newRow("phone") << 390 << 844 << false;
    }

    // Takes a picture per size and checks only that loading ends; the size in the file name, such
    // as user_profile_400x600, keeps the two apart.
    void shots() {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(bool, desktop);
        NeighbourWindow window(false, width, height, desktop);
        UserProfile::Options options;
        options.userID = kFriendUserPage;
        // The callback does nothing, but setting it lets the picture include the close button.
        if (desktop) options.onClose = []() {};
        auto* page = new UserProfile(options);
        window.push(page);
        QVERIFY(loaded(page));
        saveNeighbourShot(window.navigator(),
                          QStringLiteral("user_profile_%1x%2").arg(width).arg(height));
    }
};

LUMORA_TEST_MAIN(TestUserProfilePage)

#include "tst_user_profile_page.moc"
