// The chat page against the in-process server: the kit chat inside it, dropped files (one
// handler, confirmation, image or file, base names), Escape, the group and one-to-one facts,
// muting from the sheet, and where taps on people lead.

#include "business_logic/kui_chat_global_model.h"
#include "business_logic/kui_chat_separate_view_model.h"
#include "chat/chat_service.h"
#include "config.h"
#include "data_services/core/core_services_impl.h"
#include "data_services/service_locator.h"
#include "kit_fixture.h"
#include "manual_clock.h"
#include "records/chat_enums.h"
#include "src/chat.h"
#include "src/forward_action_sheet.h"
#include "src/group_member_list_view/group_member_list_view.h"
#include "src/group_profile/group_profile_page.h"
#include "src/korvane_page.h"
#include "src/kui_kit_demo_app.h"
#include "src/logic/chat_logic.h"
#include "src/navigator.h"
#include "src/provider/chat_background_model.h"
#include "src/provider/def_theme.h"
#include "src/provider/default_theme_data.h"
#include "src/provider/local_setting.h"
#include "src/user_profile/user_profile.h"
#include "test_await.h"
#include "test_env.h"
#include "test_main.h"
#include "test_screenshot.h"
#include "test_server.h"
#include "ui/controller/kim_uikit_chat_controller.h"
#include "ui/utils/kui_kit_screen_utils.h"
#include "ui/views/KIMUIKitChat/KIMUIKItMessageList/kim_uikit_chat_history_message_list.h"
#include "ui/views/KIMUIKitChat/KIMUIKitTextField/kim_uikit_input_edit.h"
#include "ui/views/KIMUIKitChat/KIMUIKitTextField/kim_uikit_text_field.h"
#include "ui/views/KIMUIKitChat/kim_uikit_chat.h"
#include "ui/views/KIMUIKitChat/kim_uikit_send_file.h"
#include "ui/views/KIMUIKitContact/kim_uikit_painted_list_view.h"
#include "ui/views/KIMUIKitGroup/kim_uikit_group_application_list.h"
#include "ui/views/KIMUIKitProfile/kim_uikit_profile.h"
#include "ui/widgets/drag_widget.h"
#include "ui/widgets/kui_kit_wide_popup.h"
#include "ui/widgets/modal_route.h"
#include "utils/debounce.h"
#include "utils/log_utils.h"
#include "utils/toast_utils.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QUrl>
#include <QVBoxLayout>
#include <QtTest>

#include <algorithm>
#include <stdexcept>

using Json = nlohmann::ordered_json;

namespace {

const QString kMeChatScreen = QStringLiteral("page_me");
const QString kPeerChatScreen = QStringLiteral("page_peer");
// This ID must stay equal to the customer_service_id that answerIDs() returns, where it is spelled
// out again as a literal; serviceIDsOpenTheUserPage() expects the two to match.
const QString kServiceChatScreen = QStringLiteral("kefu01");

// Builds a one-to-one conversation by hand: type 1 and the ID prefix "c2c_" in front of the user.
// An empty user still gives the ID "c2c_" and a userID that is set but empty, which
// dropsAreIgnoredWithoutARawID() relies on.
ChatConversation c2cWith(const QString& user, const QString& name = {}) {
    ChatConversation c;
    c.conversationID = QStringLiteral("c2c_") + user;
    c.type = 1;
    c.userID = user;
    c.showName = name;
    return c;
}

// Builds a group conversation: type 2 and the prefix "group_". With withGroupID false the
// conversation ID still names the group but groupID stays unset, the case titleAndMoreInAGroup()
// uses to show that a tap then opens nothing.
ChatConversation groupConv(const QString& group, bool withGroupID = true) {
    ChatConversation c;
    c.conversationID = QStringLiteral("group_") + group;
    c.type = 2;
    if (withGroupID) c.groupID = group;
    c.showName = QStringLiteral("项目组");
    return c;
}

// The caller owns the result. Drag and drop events only point at their mime data, so the tests
// hold it in a unique_ptr that outlives the events. The paths need not exist, because
// QUrl::fromLocalFile() does not look at the disk.
QMimeData* filesMime(const QStringList& paths) {
    auto* mime = new QMimeData;
    QList<QUrl> urls;
    for (const QString& path : paths) urls.append(QUrl::fromLocalFile(path));
    mime->setUrls(urls);
    return mime;
}

}  // namespace

// Drives a real Chat page inside a Navigator while a second signed-in client plays the other side.
// The server, both clients and the group are made once in initTestCase() and shared, so messages
// pile up from test to test; the window and the ChatLogic backend are made anew in init(). The
// backend's requests are answered by the coroutines at the end of the class, steered by m_idsThrow
// and m_vip and counted in m_idRequests, so a test sets those flags before it triggers the
// request.
class TestChatPageScreen : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The order matters: the configuration is loaded before the log and the fixture start, and we
    // sign in and have our own user info before the peer, the service user and the group are
    // created.
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        QVERIFY(IMDemoConfig::loadFile(
            writeEnvFile(m_dir.filePath(QStringLiteral("t.env")), "SDK_APP_ID=1\n")));
        LogUtils::init();
        m_fixture = std::make_unique<KitFixture>();
        QVERIFY(m_fixture->signIn(kMeChatScreen));
        QVERIFY(m_fixture->waitForSelfInfo());
        auto listener = std::make_unique<RecordingMessageListener>();
        // The raw pointer is taken before the listener is moved into addPeer(), which takes over
        // its ownership. The tests read received messages through it.
        m_peerMessages = listener.get();
        m_peer = m_fixture->addPeer(kPeerChatScreen, QStringLiteral("小王"), std::move(listener));
        QVERIFY(m_peer);
        m_fixture->createUser(kServiceChatScreen, QStringLiteral("客服"));
        // The peer is made a member at creation, so the mute and member card tests can act on it
        // in this group without a join step.
        const auto group = m_fixture->server().testApi().createGroup(
            kMeChatScreen, QStringLiteral("Public"), QStringLiteral("项目组"), {kPeerChatScreen},
            QStringLiteral("grp_page"));
        QVERIFY(group.ok());
        m_group = *group.data;
    }

    void cleanupTestCase() {
        // The window goes before the fixture its pages work against. After a normal run cleanup()
        // has already emptied m_root, and this reset then does nothing.
        m_root.reset();
        m_fixture.reset();
    }

    // Runs before each test function and each data row. The VIP cache is static, so without
    // clearing both maps a row could take its VIP answer from a record left by an earlier one and
    // never send the request it means to observe.
    void init() {
        ChatLogic::resetBackend();
        ChatLogic::vipCache().clear();
        ChatLogic::vipCacheTimestamps().clear();
        ChatLogic::backend().requestSystemIDs = [this]() { return answerIDs(this); };
        ChatLogic::backend().requestVipInfo = [this](QString) { return answerVip(this); };
        ChatLogic::backend().requestRecallSetting = [](QString) { return noReply(); };
        m_idRequests = 0;
        m_idsThrow = false;
        m_vip = false;
        ToastUtils::resetForTests();
        KUIKitScreenUtils::resetForTests();
        // Called for its effect, the returned form factor being dropped: tests start out on the
        // desktop layout. Tests that need the phone layout repeat the reset and this call with
        // their own size.
        KUIKitScreenUtils::getFormFactorForWindowSize(QSizeF(1000, 700));
        m_root = std::make_unique<Navigator>();
        m_root->resize(1000, 700);
        // A bare first route, so a page pushed by pushChat() sits at depth 2 and leaving it brings
        // the depth back to 1.
        m_root->push(new QWidget, QStringLiteral("/home"));
        m_root->show();
    }

    // The popup is closed while its window still exists. The short wait then lets posted events
    // and deferred deletions run, so that they do not spill into the next test.
    void cleanup() {
        KUIKitWidePopup::closeWidePopup();
        m_root.reset();
        QTest::qWait(20);
    }

    // ---- dropped files ------------------------------------------------------------------------

    // One drop, one confirmation: over the kit chat screen (its input box included) the kit's drop
    // area shows its overlay and its confirmation; over the page itself, the page's.
    void oneHandlerTakesEachDrop_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("kit");
        QTest::newRow("input box") << QStringLiteral("input") << true;
        QTest::newRow("kit chat") << QStringLiteral("kit") << true;
        QTest::newRow("page") << QStringLiteral("page") << false;
    }
    // Sends the same enter and drop to one of three widgets and checks that exactly one side
    // reacts. The page's side is seen through confirmDrop, which records the files and declines;
    // the kit's side is seen through its overlay and its own popup.
    void oneHandlerTakesEachDrop() {
        QFETCH(QString, target);
        QFETCH(bool, kit);
        Chat* chat = pushChat(c2cWith(kPeerChatScreen, QStringLiteral("小王")));
        QStringList asked;
        ChatLogic::backend().confirmDrop = [&asked](QWidget*, QStringList files) {
            asked += files;
            return answerDrop(false);
        };
        QWidget* widget = chat;
        if (target == QStringLiteral("input")) widget = chat->findChild<KIMUIKitInputEdit*>();
        if (target == QStringLiteral("kit")) widget = chat->kitChat();
        QVERIFY(widget);
        const QString file = m_dir.filePath(QStringLiteral("a.txt"));
        // Both events below share this object, so it has to live until the drop has been handled.
        // The file itself is not created, as no row goes as far as sending it.
        std::unique_ptr<QMimeData> mime(filesMime({file}));
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, mime.get(), Qt::LeftButton, {});
        // QApplication offers a drag enter to the widget and then to its parents until one accepts
        // it, so an event sent to the input box can be taken by a drop area around it.
        QApplication::sendEvent(widget, &enter);
        QVERIFY(enter.isAccepted());
        QCOMPARE(chat->isDragging(), !kit);
        QCOMPARE(chat->dropCover()->isVisible(), !kit);
        auto* overlay = qobject_cast<KIMUIKitSendFile*>(chat->kitChat()->sendFileOverlay());
        // The overlay may not exist at all when the page handles the drag, so a null pointer
        // counts as "not shown" here.
        QCOMPARE(overlay != nullptr && overlay->isVisible(), kit);
        if (kit) QCOMPARE(overlay->text(), QStringLiteral("发送给小王"));
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, mime.get(), Qt::LeftButton, {});
        QApplication::sendEvent(widget, &drop);
        QVERIFY(!chat->isDragging());
        QVERIFY(!chat->dropCover()->isVisible());
        // Retried because the overlay may be taken down only after the drop event has returned. It
        // must be gone whichever side took the drop.
        QTRY_VERIFY(!chat->kitChat()->sendFileOverlay());
        if (kit) {
            QTRY_VERIFY(KUIKitWidePopup::currentPopup());
            auto* list = KUIKitWidePopup::currentPopup()->findChild<QListWidget*>(
                QStringLiteral("sendFilesList"));
            QVERIFY(list);
            QCOMPARE(list->count(), 1);
            QCOMPARE(list->item(0)->text(), QStringLiteral("a.txt"));
            // A second handler could ask a moment later, so events run for 50 ms before the list
            // is checked to be still empty. The page branch below does the reverse: one recorded
            // file and no kit popup after the same wait.
            QTest::qWait(50);
            QVERIFY(asked.isEmpty());
            KUIKitWidePopup::closeWidePopup();
            return;
        }
        QTRY_COMPARE(asked, QStringList{file});
        QTest::qWait(50);
        QCOMPARE(asked.size(), 1);
        QVERIFY(!KUIKitWidePopup::currentPopup());
    }

    // A drag that carries file URLs turns the dragging state on and a leave turns it off. The text
    // drag comes last, when the state is already off, so a wrongly accepted one would show as a
    // change.
    void dragLeaveHidesTheCover() {
        Chat* chat = pushChat(c2cWith(kPeerChatScreen));
        std::unique_ptr<QMimeData> mime(filesMime({m_dir.filePath(QStringLiteral("a"))}));
        QDragEnterEvent enter(QPoint(1, 1), Qt::CopyAction, mime.get(), Qt::LeftButton, {});
        QApplication::sendEvent(chat, &enter);
        QVERIFY(chat->isDragging());
        QDragLeaveEvent leave;
        QApplication::sendEvent(chat, &leave);
        QVERIFY(!chat->isDragging());
        // A drag of plain text is not the page's.
        QMimeData text;
        text.setText(QStringLiteral("hello"));
        QDragEnterEvent textEnter(QPoint(1, 1), Qt::CopyAction, &text, Qt::LeftButton, {});
        QApplication::sendEvent(chat, &textEnter);
        QVERIFY(!chat->isDragging());
    }

    // The stub would answer "send" if it were asked, so the count is the proof that handling stops
    // before the confirmation. The second call passes an empty list on the same page, which must
    // not ask either.
    void dropsAreIgnoredWithoutARawID() {
        Chat* chat = pushChat(c2cWith(QString()));  // "c2c_" alone
        int asked = 0;
        ChatLogic::backend().confirmDrop = [&asked](QWidget*, QStringList) {
            ++asked;
            return answerDrop(true);
        };
        await(chat->logic()->handleDragFiles({m_dir.filePath(QStringLiteral("x.txt"))}));
        await(chat->logic()->handleDragFiles({}));
        QCOMPARE(asked, 0);
    }

    void droppedFilesAreSent_data() {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("send") << true;
        QTest::newRow("cancel") << false;
    }
    // Drops a missing file, a picture and a document in one go and reads what reaches the peer.
    // Declining must send nothing; confirming must send two messages out of the three paths.
    void droppedFilesAreSent() {
        QFETCH(bool, confirm);
        // The non-ASCII name and the upper-case extension are deliberate: this file must still
        // arrive as an image message. The document below has no extension and must arrive as a
        // plain file under its own name.
        const QString picture = m_dir.filePath(QStringLiteral("照片.JPG"));
        QImage image(8, 6, QImage::Format_RGB32);
        image.fill(Qt::blue);
        QVERIFY(image.save(picture, "JPG"));
        const QString document = m_dir.filePath(QStringLiteral("notes"));
        QFile doc(document);
        QVERIFY(doc.open(QIODevice::WriteOnly));
        doc.write("some notes");
        doc.close();
        // This path is not created on disk. It stands first in the list, so a failure on it that
        // stopped the loop would keep the other two from arriving.
        const QString missing = m_dir.filePath(QStringLiteral("gone.pdf"));

        Chat* chat = pushChat(c2cWith(kPeerChatScreen));
        ChatLogic::backend().confirmDrop = [confirm](QWidget*, QStringList) {
            return answerDrop(confirm);
        };
        // The listener keeps messages from earlier tests, so this test's own are found by offset.
        // With 5 messages already there, the image is expected at index 5 and the file at index 6.
        const int before = m_peerMessages->messages.size();
        await(chat->logic()->handleDragFiles({missing, picture, document}));
        if (!confirm) {
            // There is no event for a message that does not come, so the declined case gives it
            // 300 ms to show up before comparing the count.
            QTest::qWait(300);
            QCOMPARE(m_peerMessages->messages.size(), before);
            return;
        }
        // The missing file is skipped; the others arrive in drop order.
        QTRY_COMPARE_WITH_TIMEOUT(m_peerMessages->messages.size(), before + 2, 10000);
        const ChatMessage first = m_peerMessages->messages.at(before);
        const ChatMessage second = m_peerMessages->messages.at(before + 1);
        QCOMPARE(first.elemType, int(ElemType::kImage));
        QCOMPARE(second.elemType, int(ElemType::kFile));
        QCOMPARE(second.fileElem->fileName, QStringLiteral("notes"));
    }

    void confirmationDialog_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("result");  // -1 none
        QTest::newRow("send") << QStringLiteral("dropSend") << 1;
        QTest::newRow("cancel") << QStringLiteral("dropCancel") << 0;
    }
    // Runs the real confirmation rather than a stub, clicks one of its buttons and reads the
    // task's result.
    void confirmationDialog() {
        QFETCH(QString, button);
        QFETCH(int, result);
        // The outer optional tells whether the task has finished, the inner one what was chosen.
        // An empty choice still fills the outer level, so "finished without an answer" maps to -1
        // below, while send gives 1 and cancel gives 0.
        std::optional<std::optional<bool>> answer;
        QCoro::connect(ChatLogic::confirmSendFiles(m_root.get(), {QStringLiteral("/a/b/报告.pdf"),
                                                                  QStringLiteral("C:\\x\\y.png")}),
                       m_root.get(), [&answer](std::optional<bool> value) { answer = value; });
        // Read without waiting: a QCoro task starts running when it is called, and the popup must
        // be up before its first suspension.
        QWidget* popup = KUIKitWidePopup::currentPopup();
        QVERIFY(popup);
        QStringList lines;
        for (QLabel* line : popup->findChildren<QLabel*>(QStringLiteral("dropFileLine")))
            lines.append(line->text());
        // Only base names are listed, in the order given, for both kinds of separator:
        // "/a/b/报告.pdf" is cut at the last slash and "C:\x\y.png" at the last backslash, whatever
        // platform the test runs on.
        QCOMPARE(lines, (QStringList{QStringLiteral("• 报告.pdf"), QStringLiteral("• y.png")}));
        QTest::mouseClick(popup->findChild<QPushButton*>(button), Qt::LeftButton);
        QTRY_VERIFY(answer.has_value());
        QCOMPARE(answer->has_value() ? int(**answer) : -1, result);
    }

    // ---- Escape -------------------------------------------------------------------------------

    void escapePopsAPushedPage() {
        Chat* chat = pushChat(c2cWith(kPeerChatScreen));
        // Depth 2 is the bare home route plus the page. The test then leaves in two steps, since
        // one dismissal closes only the topmost thing.
        QCOMPARE(m_root->depth(), 2);
        chat->logic()->showCustomMenu(chat->mapToGlobal(QPoint(20, 20)), ChatMessage{});
        QVERIFY(chat->logic()->menuEntry());
        // With a menu open, dismiss() closes the menu and leaves the route alone, so the depth
        // below is still 2. A second dismissal, this time by the key, pops the page.
        chat->dismiss();  // the open menu goes first
        QVERIFY(!chat->logic()->menuEntry());
        QCOMPARE(m_root->depth(), 2);
        QVERIFY(chat->isOwnRoute());
        // The key is delivered to the page itself, not to the input box, so what is tested is the
        // page's own handling of Escape.
        chat->setFocus();
        QTest::keyClick(chat, Qt::Key_Escape);
        // Only the navigator is looked at from here on, because the page has left it and the
        // pointer may no longer be valid.
        QCOMPARE(m_root->depth(), 1);
    }

    void escapeKeepsTheHomeRoute() {
        // The page as a pane of a home page, which is the only route above the login page.
        auto* home = new QWidget;
        auto* layout = new QVBoxLayout(home);
        auto* chat = new Chat(Chat::Options{c2cWith(kPeerChatScreen), std::nullopt, {}, {}});
        layout->addWidget(chat);
        m_root->push(home, QStringLiteral("/homePage"));
        QTest::qWait(20);
        // The page is nested in the home widget rather than pushed as a route, so it must not
        // count as its own route. Both ways out, the key and dismiss(), have to leave depth and
        // current page as they are.
        QVERIFY(!chat->isOwnRoute());
        chat->setFocus();
        QTest::keyClick(chat, Qt::Key_Escape);
        chat->dismiss();
        QCOMPARE(m_root->depth(), 2);
        QCOMPARE(m_root->currentPage(), home);
        // The only route is never popped either.
        auto* alone = new Chat(Chat::Options{c2cWith(kPeerChatScreen), std::nullopt, {}, {}});
        // A separate navigator with no page below this one: here the Chat is itself the route, yet
        // dismissing it must not empty the navigator.
        Navigator single;
        single.push(alone);
        alone->dismiss();
        QCOMPARE(single.depth(), 1);
    }

    // ---- group and one-to-one facts -----------------------------------------------------------

    void groupAdminAndVipAfterOneSecond() {
        // Set before the page opens, because answerVip() reads the flag when the request is made.
        m_vip = true;
        Chat* chat = pushChat(groupConv(m_group));
        ChatLogic* logic = chat->logic();
        // The page first only marks the group's facts as pending and fetches them about a second
        // later, so this state has to be caught before the values. The 5 second limit below covers
        // that delay and the server's replies.
        QTRY_VERIFY(logic->isGroupInfoPending());
        QTRY_VERIFY_WITH_TIMEOUT(logic->isGroupAdmin() && logic->isVip(), 5000);
        // Opened again within 5 minutes: the cached record decides at once.
        Chat* again = pushChat(groupConv(m_group));
        // The second page has VIP from the cached record while its own fetch is still pending. The
        // admin role is not taken from a cache, so it must still read false at this point.
        QTRY_VERIFY(again->logic()->isVip());
        QVERIFY(!again->logic()->isGroupAdmin());
        QVERIFY(again->logic()->isGroupInfoPending());
    }

    // Opens the group, moves to another one and comes back, all well inside the one second delay.
    // Each switch has to drop the fetch scheduled before it, leaving one VIP request instead of
    // one for each conversation opened.
    void switchingWithinASecondFetchesOnce() {
        Chat* chat = pushChat(groupConv(m_group));
        QTest::qWait(20);
        // The counter is installed some 20 ms after the first opening, before that opening's delay
        // has run out, so a fetch that was wrongly left scheduled would be counted too.
        int vipRequests = 0;
        ChatLogic::backend().requestVipInfo = [&vipRequests, this](QString) {
            ++vipRequests;
            return answerVip(this);
        };
        chat->setOptions(Chat::Options{groupConv(QStringLiteral("other")), std::nullopt, {}, {}});
        chat->setOptions(Chat::Options{groupConv(m_group), std::nullopt, {}, {}});
        QTRY_VERIFY_WITH_TIMEOUT(chat->logic()->isGroupAdmin(), 5000);
        QCOMPARE(vipRequests, 1);
        // Another conversation clears the group's facts at once.
        chat->setOptions(Chat::Options{c2cWith(kPeerChatScreen), std::nullopt, {}, {}});
        // Checked without retrying: the facts have to be gone when setOptions() returns, or the
        // one-to-one chat would briefly show the old group's rights.
        QVERIFY(!chat->logic()->isGroupAdmin());
        QVERIFY(!chat->logic()->isVip());
        QCOMPARE(chat->stableConversation().userID, std::optional<QString>(kPeerChatScreen));
    }

    // The title given by the caller is first replaced by the nickname from the server. Passing the
    // same conversation again, still carrying the old name, must not bring the old title back.
    void sameConversationKeepsTheTitles() {
        Chat* chat = pushChat(c2cWith(kPeerChatScreen, QStringLiteral("旧名")));
        QTRY_COMPARE(chat->logic()->getTitle(), QStringLiteral("小王"));
        chat->setOptions(
            Chat::Options{c2cWith(kPeerChatScreen, QStringLiteral("旧名")), {}, {}, {}});
        QCOMPARE(chat->logic()->getTitle(), QStringLiteral("小王"));
    }

    void c2cTitleFromTheNickname() {
        Chat* chat = pushChat(c2cWith(kPeerChatScreen, QStringLiteral("别名")));
        // The fetched nickname has to reach both places a title is read from: peerTitle() and the
        // showName of the conversation held by the logic.
        QTRY_COMPARE(chat->logic()->peerTitle(), std::optional<QString>(QStringLiteral("小王")));
        QCOMPARE(chat->logic()->conversation().showName, QStringLiteral("小王"));
        // A user the service does not know leaves the title as it was.
        Chat* unknown = pushChat(c2cWith(QStringLiteral("nobody_here"), QStringLiteral("原标题")));
        // Half a second is allowed for the failing lookup to come back, since a title that stays
        // the same gives nothing to wait for.
        QTest::qWait(500);
        QCOMPARE(unknown->logic()->getTitle(), QStringLiteral("原标题"));
    }

    // ---- mute ---------------------------------------------------------------------------------

    void muteSheetResults_data() {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<QSize>("windowSize");
        // An empty toast marks the row in which nothing may be shown. The narrow size also has the
        // sheet laid out in a phone-sized window.
        QTest::newRow("10 minutes")
            << QStringLiteral("10分钟") << QStringLiteral("禁言成功") << QSize(1000, 700);
        QTest::newRow("lift, phone")
            << QStringLiteral("解除禁言") << QStringLiteral("已解除禁言") << QSize(420, 860);
        QTest::newRow("cancel, phone") << QStringLiteral("取消") << QString() << QSize(420, 860);
    }
    // Opens the mute sheet, checks its place and its buttons, chooses one by its text and compares
    // the toast that follows.
    void muteSheetResults() {
        QFETCH(QString, choice);
        QFETCH(QString, toast);
        QFETCH(QSize, windowSize);
        m_root->resize(windowSize);
        // The window system may apply a resize later, so the new size is waited for before the
        // sheet is laid out against it.
        QTRY_COMPARE(m_root->size(), windowSize);
        Chat* chat = pushChat(groupConv(m_group));
        // The task is left running instead of awaited: it ends only when the sheet is answered,
        // and the click that answers it comes further down in this function.
        QCoro::connect(chat->logic()->showMuteModals(kPeerChatScreen), chat, []() {});
        // The modal action sheet along the bottom of the window: its title over the six
        // durations, "取消" in a card of its own.
        korvane::ForwardActionSheet* sheet = korvane::ForwardActionSheet::openSheet(chat);
        QVERIFY(sheet);
        QVERIFY(qobject_cast<KUIKitModalRoute*>(sheet->parentWidget()));
        QVERIFY(!sheet->isWindow());
        QVERIFY(sheet->messageLabel());
        QCOMPARE(sheet->messageLabel()->text(), QStringLiteral("选择禁言时间"));
        QCOMPARE(sheet->cancelButton()->text(), QStringLiteral("取消"));
        QTRY_VERIFY(sheet->isVisible());
        saveTestScreenshot(m_root.get(), QStringLiteral("mute_sheet_%1").arg(windowSize.width()));
        // The button's lower edge plus the padding must meet the bottom of the window, so at 860
        // px high it ends at 860 minus kEdgePadding. It is retried because the sheet can still be
        // moving once it is visible.
        QTRY_COMPARE(sheet->cancelButton()->mapTo(chat->window(), QPoint(0, 0)).y() +
                         sheet->cancelButton()->height() +
                         korvane::ForwardActionSheet::kEdgePadding,
                     chat->window()->height());
        QStringList texts;
        // The cancel button is not among the buttons named "muteDuration" that the loop collects,
        // so it is matched here first. The loop replaces the null only for a duration.
        QPushButton* chosen =
            sheet->cancelButton()->text() == choice ? sheet->cancelButton() : nullptr;
        for (QPushButton* b : sheet->findChildren<QPushButton*>()) {
            if (b->objectName() != QStringLiteral("muteDuration")) continue;
            texts.append(b->text());
            if (b->text() == choice) chosen = b;
        }
        QCOMPARE(texts, (QStringList{"解除禁言", "10分钟", "1小时", "12小时", "1天", "30天"}));
        QVERIFY(chosen);
        QTest::mouseClick(chosen, Qt::LeftButton);
        QTRY_VERIFY(!korvane::ForwardActionSheet::openSheet(chat));
        if (toast.isEmpty()) {
            // ToastUtils was reset in init(), so an empty text after this wait means that
            // cancelling showed nothing.
            QTest::qWait(300);
            QCOMPARE(ToastUtils::lastShownText(), QString());
        } else {
            QTRY_COMPARE(ToastUtils::lastShownText(), toast);
        }
    }

    // ---- join requests ------------------------------------------------------------------------

    // The join-request popup leaves room beside "同意" and "拒绝" for the applicant's name and
    // "验证消息" with a short message, on a phone window as on the desktop.
    void joinRequestsLeaveRoomForTheText_data() {
        QTest::addColumn<QSize>("windowSize");
        QTest::addColumn<bool>("desktop");
        QTest::newRow("phone") << QSize(420, 860) << false;
        QTest::newRow("desktop") << QSize(1000, 700) << true;
    }
    // Puts a real join request on the server, opens the popup in both window forms and measures
    // the space left of the accept button against the width of the text.
    void joinRequestsLeaveRoomForTheText() {
        QFETCH(QSize, windowSize);
        QFETCH(bool, desktop);
        KUIKitScreenUtils::resetForTests();
        KUIKitScreenUtils::getFormFactorForWindowSize(QSizeF(windowSize));
        m_root->resize(windowSize);
        QTRY_COMPARE(m_root->size(), windowSize);
        // A group of ours that someone asks to join.
        const QString form = desktop ? QStringLiteral("desktop") : QStringLiteral("phone");
        // The server lives through all rows, so the group and the applicant get the form in their
        // IDs; fixed IDs would collide in the second row.
        const auto created = m_fixture->server().testApi().createGroup(
            kMeChatScreen, QStringLiteral("Public"), QStringLiteral("审核群"), {},
            QStringLiteral("grp_join_") + form);
        QVERIFY(created.ok());
        const QString groupID = *created.data;
        ChatClient* applicant =
            m_fixture->addPeer(QStringLiteral("page_applicant_") + form, QStringLiteral("申请人"));
        QVERIFY(applicant);
        QVERIFY(await(applicant->joinGroup(groupID, QStringLiteral("请让我加入"))).ok());
        auto* store = serviceLocator.get<KUIChatGlobalModel>();
        // The request reaches us over the network. Opening the popup only after the store holds it
        // keeps the count below from depending on timing.
        QTRY_VERIFY(std::any_of(
            store->groupApplicationList().cbegin(), store->groupApplicationList().cend(),
            [&groupID](const GroupApplication& a) { return a.groupID == groupID; }));
        Chat* chat = pushChat(groupConv(groupID));
        chat->showJoinRequests();
        QTRY_VERIFY(m_root->findChild<KIMUIKitGroupApplicationList*>());
        auto* list = m_root->findChild<KIMUIKitGroupApplicationList*>();
        QTRY_VERIFY(list->isVisible());
        // No row answers its request, so during the second row the store can still hold the first
        // one's. A count of 1 therefore also shows that the list is limited to this group.
        QCOMPARE(list->applications().size(), 1);
        QCOMPARE(list->window(), static_cast<QWidget*>(m_root.get()));
        // At 1000 px the desktop popup may be at most 550 px wide. The next check holds for both
        // forms and leaves 16 px free: at most 404 px in the 420 px window.
        if (desktop) QVERIFY(list->width() <= int(windowSize.width() * 0.55));
        QVERIFY(list->width() <= windowSize.width() - 16);
        const int rowWidth = list->view()->viewport()->width();
        const QRect accept = KIMUIKitGroupApplicationList::buttonRects(QSize(rowWidth, 72)).first;
        // The text starts after the 16 px inset, the 40 px avatar and 12 px.
        const int room = accept.left() - 12 - (16 + 40 + 12);
        QFont small = list->font();
        small.setPixelSize(15);
        const QFontMetrics metrics(small);
        // On failure the measured room is printed, as the text width depends on the fonts of the
        // machine running the test.
        QVERIFY2(room >= metrics.horizontalAdvance(KIMUIKitGroupApplicationList::kRequestPrefix +
                                                   QStringLiteral("请让我加入")),
                 qPrintable(QString::number(room)));
        saveTestScreenshot(m_root.get(),
                           QStringLiteral("join_requests_%1").arg(windowSize.width()));
    }

    void refusedMuteShowsTheReason() {
        Chat* chat = pushChat(groupConv(m_group));
        // Armed after the page is open and just before the call, naming the one method that is to
        // be refused. The toast must carry the server's text after the prefix; the code 10007 does
        // not appear in it.
        m_fixture->server().testApi().failNextChat(QStringLiteral("group.muteMember"), 10007,
                                                   QStringLiteral("no permission"));
        await(chat->logic()->setMute(kPeerChatScreen, 600));
        QCOMPARE(ToastUtils::lastShownText(), QStringLiteral("操作失败: no permission"));
    }

    // ---- profile navigation -------------------------------------------------------------------

    void ownAvatar_data() {
        QTest::addColumn<bool>("desktop");
        QTest::newRow("desktop") << true;
        QTest::newRow("phone") << false;
    }
    // Tapping our own avatar is decided without asking for the system IDs. The desktop reports
    // false and opens nothing; the phone pushes our user page.
    void ownAvatar() {
        QFETCH(bool, desktop);
        KUIKitScreenUtils::resetForTests();
        KUIKitScreenUtils::getFormFactorForWindowSize(desktop ? QSizeF(1000, 700)
                                                              : QSizeF(400, 800));
        Chat* chat = pushChat(c2cWith(kPeerChatScreen));
        std::optional<bool> opened;
        QCoro::connect(chat->logic()->navigateToUserProfileIfNeeded(kMeChatScreen, "t"), chat,
                       [&opened](bool value) { opened = value; });
        QCOMPARE(m_idRequests, 0);
        if (desktop) {
            QTRY_COMPARE(opened, std::optional<bool>(false));
            return;
        }
        QTRY_VERIFY(qobject_cast<UserProfile*>(m_root->currentPage()));
        // The task must still be unfinished while the page is open: it reports true only after the
        // page has been popped.
        QVERIFY(!opened);
        m_root->pop();
        QTRY_COMPARE(opened, std::optional<bool>(true));
    }

    void serviceIDsOpenTheUserPage_data() {
        QTest::addColumn<QString>("user");
        QTest::addColumn<bool>("throws");
        QTest::addColumn<bool>("page");
        // The user column holds text, while answerIDs() sends the notice ID as the number 10000
        // and the service ID as a string, so these two rows cover both JSON types.
        QTest::newRow("customer service") << kServiceChatScreen << false << true;
        QTest::newRow("system notice") << QStringLiteral("10000") << false << true;
        QTest::newRow("other user") << kPeerChatScreen << false << false;
        QTest::newRow("request fails") << kServiceChatScreen << true << false;
    }
    // Only the two IDs the backend names lead to a user page. Another user, or a request that
    // throws, must end in false, with the exception caught inside the logic and logged.
    void serviceIDsOpenTheUserPage() {
        QFETCH(QString, user);
        QFETCH(bool, throws);
        QFETCH(bool, page);
        m_idsThrow = throws;
        Chat* chat = pushChat(c2cWith(kPeerChatScreen));
        std::optional<bool> opened;
        QCoro::connect(chat->logic()->navigateToUserProfileIfNeeded(user, QStringLiteral("来源")),
                       chat, [&opened](bool value) { opened = value; });
        // Compared without retrying, since the request goes out before the call first suspends. A
        // throwing request counts as well, because answerIDs() raises the counter before it
        // throws.
        QCOMPARE(m_idRequests, 1);
        if (page) {
            QTRY_VERIFY(qobject_cast<UserProfile*>(m_root->currentPage()));
            QCOMPARE(qobject_cast<UserProfile*>(m_root->currentPage())->options().userID, user);
            // The result arrives only once the page is left, so the pop has to come before the
            // wait for true.
            m_root->pop();
            QTRY_COMPARE(opened, std::optional<bool>(true));
        } else {
            QTRY_COMPARE(opened, std::optional<bool>(false));
        }
        // The second argument of the call is used as the log prefix, so the entry has to begin its
        // message with the text passed above.
        if (throws)
            QVERIFY(LogUtils::lastEntry().contains(QStringLiteral("来源 - 获取系统ID失败")));
    }

    void avatarTapsAreDebounced() {
        // Created before the taps, so that the debounce runs on manual time and the limits can be
        // tested to the millisecond.
        ManualClock clock;
        Chat* chat = pushChat(c2cWith(kPeerChatScreen));
        const KIMUIKitChatParams params = chat->kitParams();
        params.onTapAvatar(kPeerChatScreen, QPoint(5, 5), QString());
        // The first tap is at 0 and the second at 100, which restarts the 300 ms wait. At 399
        // nothing has been asked, although the first tap alone would have fired at 300; at 400 the
        // one request goes out.
        clock.advance(100);
        params.onTapAvatar(kServiceChatScreen, QPoint(5, 5), QString());
        clock.advance(299);
        QCOMPARE(m_idRequests, 0);
        clock.advance(1);
        QTRY_COMPARE(m_idRequests, 1);
        // The later tap is the one acted on: the service user's page opens.
        QTRY_VERIFY(qobject_cast<UserProfile*>(m_root->currentPage()));
        QCOMPARE(qobject_cast<UserProfile*>(m_root->currentPage())->options().userID,
                 kServiceChatScreen);
    }

    void phoneAvatarTaps_data() {
        QTest::addColumn<bool>("group");
        QTest::newRow("group member card") << true;
        QTest::newRow("one-to-one user page") << false;
    }
    // On the phone layout the same tap leads to different pages: a member card in a group, the
    // user page in a one-to-one chat. The call is awaited to its end with the page still open, so
    // onTapAvatar() does not wait for the page to be closed.
    void phoneAvatarTaps() {
        QFETCH(bool, group);
        KUIKitScreenUtils::resetForTests();
        KUIKitScreenUtils::getFormFactorForWindowSize(QSizeF(400, 800));
        Chat* chat = pushChat(group ? groupConv(m_group) : c2cWith(kPeerChatScreen));
        await(
            chat->logic()->onTapAvatar(kPeerChatScreen, QPoint(5, 5), QStringLiteral("m1_avatar")));
        if (group) {
            auto* card = qobject_cast<GroupMemberListView*>(m_root->currentPage());
            QVERIFY(card);
            QCOMPARE(card->groupID(), m_group);
            QCOMPARE(card->userID(), kPeerChatScreen);
        } else {
            auto* profile = qobject_cast<UserProfile*>(m_root->currentPage());
            QVERIFY(profile);
            // The tag passed with the tap has to reach the page's options unchanged.
            QCOMPARE(profile->options().heroTag, QStringLiteral("m1_avatar"));
            QVERIFY(profile->options().showSendMessage);
            // Calls the page's callback directly, as if a remark had been saved there. The chat's
            // title must follow at once, without another lookup.
            profile->options().onRemarkUpdate(QStringLiteral("王哥"));
            QCOMPARE(chat->logic()->getTitle(), QStringLiteral("王哥"));
        }
    }

    // With the home's callback set, a tap on the title goes there and pushes nothing. Once it is
    // removed, the same tap pushes the group page, whose callback and closing then act back on the
    // chat.
    void titleAndMoreInAGroup() {
        Chat* chat = pushChat(groupConv(m_group));
        int opened = 0;
        chat->logic()->onOpenProfile = [&opened](const QString&) { ++opened; };
        chat->logic()->onClickUserName(QPoint(10, 10));
        QCOMPARE(opened, 1);
        chat->logic()->onOpenProfile = {};
        // Read before the group page opens: clearing the history there has to raise the key by
        // exactly one.
        const int before = chat->chatKey();
        chat->logic()->onClickUserName(QPoint(10, 10));
        auto* profile = qobject_cast<GroupProfilePage*>(m_root->currentPage());
        QVERIFY(profile);
        QCOMPARE(profile->options().groupID, m_group);
        profile->options().onHistoryCleared();
        QTRY_COMPARE(chat->chatKey(), before + 1);
        // The fetch started by opening the chat has to finish first. Otherwise the pending state
        // checked after the pop could still be the first one, and a missing reload would go
        // unnoticed.
        QTRY_VERIFY(!chat->logic()->isGroupInfoPending());
        m_root->pop();
        // Back from the group page the group's facts are loaded again.
        QTRY_VERIFY(chat->logic()->isGroupInfoPending());
        // Without a group ID nothing opens.
        Chat* bare = pushChat(groupConv(QStringLiteral("g"), false));
        const int depth = m_root->depth();
        // Handing the conversation to the logic directly makes sure that it holds one without a
        // group ID at the moment of the tap.
        bare->logic()->setConversation(groupConv(QStringLiteral("g"), false));
        bare->logic()->onClickUserName(QPoint(1, 1));
        QCOMPARE(m_root->depth(), depth);
    }

    void profilePopup_data() {
        QTest::addColumn<bool>("group");
        QTest::addColumn<bool>("switchCallback");
        QTest::newRow("group, desktop home") << true << true;
        QTest::newRow("group, pushed page") << true << false;
        QTest::newRow("one-to-one") << false << false;
    }
    // Taps a business card and follows the popup to its send button. In a group that button closes
    // the popup and, if a switch callback is set, hands it a conversation with the tapped user; a
    // one-to-one chat has no operations area.
    void profilePopup() {
        QFETCH(bool, group);
        QFETCH(bool, switchCallback);
        Chat* chat = pushChat(group ? groupConv(m_group) : c2cWith(kPeerChatScreen));
        std::optional<ChatConversation> switched;
        if (switchCallback)
            chat->logic()->onSwitchConversation = [&switched](const ChatConversation& c) {
                switched = c;
            };
        // A business card opens the popup even where the home supplied its profile callback.
        int homeProfile = 0;
        chat->logic()->onOpenProfile = [&homeProfile](const QString&) { ++homeProfile; };
        chat->logic()->handleTapUserCard(kPeerChatScreen);
        QCOMPARE(homeProfile, 0);
        QWidget* popup = KUIKitWidePopup::currentPopup();
        QVERIFY(popup);
        QCOMPARE(popup->findChild<KIMUIKitProfile*>()->userID(), kPeerChatScreen);
        QWidget* box = popup->findChild<QWidget*>(QStringLiteral("chatProfilePopup"));
        QVERIFY(box);
        if (!group) {
            QVERIFY(!popup->findChild<QWidget*>(QStringLiteral("chatProfileOperations")));
            return;
        }
        // Retried because the operations may be added after the popup itself is up. The send
        // button has to be searched for after this, and it is found by its text.
        QTRY_VERIFY(popup->findChild<QWidget*>(QStringLiteral("chatProfileOperations")));
        QPushButton* send = nullptr;
        for (QPushButton* b : popup->findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("发送消息")) send = b;
        QVERIFY(send);
        QTest::mouseClick(send, Qt::LeftButton);
        QTRY_VERIFY(!KUIKitWidePopup::currentPopup());
        // Both group rows must close the popup, but only the one with a callback may report a
        // conversation. The variable is still empty in the other row.
        QCOMPARE(switched.has_value(), switchCallback);
        if (switchCallback) QCOMPARE(switched->userID, std::optional<QString>(kPeerChatScreen));
    }

    void oneToOneTitleTap_data() {
        QTest::addColumn<bool>("homeCallback");
        QTest::newRow("desktop home") << true;
        QTest::newRow("pushed page") << false;
    }
    // The counterpart of the business card test: a title tap does respect the home's callback and
    // passes it the peer's ID. The popup opens only where no callback is set.
    void oneToOneTitleTap() {
        QFETCH(bool, homeCallback);
        Chat* chat = pushChat(c2cWith(kPeerChatScreen));
        QString profileOf;
        if (homeCallback)
            chat->logic()->onOpenProfile = [&profileOf](const QString& user) { profileOf = user; };
        chat->logic()->onClickUserName(QPoint(40, 40));
        if (homeCallback) {
            QCOMPARE(profileOf, kPeerChatScreen);
            QVERIFY(!KUIKitWidePopup::currentPopup());
        } else {
            QVERIFY(KUIKitWidePopup::currentPopup());
            QCOMPARE(KUIKitWidePopup::currentPopup()->findChild<KIMUIKitProfile*>()->userID(),
                     kPeerChatScreen);
        }
    }

    void avatarPopupStaysInTheWindow_data() {
        QTest::addColumn<QPoint>("tap");
        QTest::addColumn<QPoint>("placed");
        QTest::newRow("room") << QPoint(10, 20) << QPoint(10, 20);
        // In a window of 1000 by 700 the corner tap is moved back to 650 and 210, which leaves 350
        // px to the right and 490 px below. The other tap has more room than that and is used as
        // it is.
        QTest::newRow("corner") << QPoint(990, 690) << QPoint(650, 210);
    }
    void avatarPopupStaysInTheWindow() {
        QFETCH(QPoint, tap);
        // QTEST compares the result with the "placed" column of the current row.
        QTEST(ChatLogic::avatarPopupPosition(tap, QSize(1000, 700)), "placed");
    }

    // A click on an avatar in the message list opens the profile popup where the click was
    // (kept inside the window), not wherever the pointer happens to be.
    void avatarClickOpensTheProfileAtTheClick() {
        // A message from the peer guarantees a bubble with the peer's avatar beside it, as the
        // search below passes over our own messages.
        KitFixture::sendText(*peer(), kMeChatScreen, QString(), QStringLiteral("看我的头像"));
        Chat* chat = pushChat(c2cWith(kPeerChatScreen));
        auto* list = chat->findChild<KIMUIKitHistoryMessageList*>();
        QVERIFY(list);
        QPoint click;
        // Repeats the search until the history has loaded and been laid out. The predicate also
        // stores the point to click, so that point belongs to the layout in which the avatar was
        // found.
        QVERIFY(QTest::qWaitFor([&]() {
            for (const auto& visible : list->visibleRows()) {
                const auto& geometry = list->geometryOf(visible.row);
                // Rows that are not bubbles, have no avatar or are our own are passed over. A
                // message whose isSelf is unset counts as the peer's.
                if (geometry.kind != KIMUIKitHistoryMessageListItem::Kind::bubble ||
                    geometry.avatar.isEmpty() ||
                    list->model()->messageAt(visible.row).isSelf.value_or(false))
                    continue;
                // The avatar's rectangle is relative to its row, so the row's corner is added to
                // get a point in the list.
                click = geometry.avatar.center() + list->rowRect(visible.row).topLeft();
                return true;
            }
            return false;
        }));
        // The real pointer is parked at the screen's origin. A popup placed by the pointer instead
        // of by the click would then end up somewhere else and fail the comparison.
        QCursor::setPos(0, 0);
        QTest::mouseClick(list, Qt::LeftButton, {}, click);
        QTRY_VERIFY(KUIKitWidePopup::currentPopup());
        auto* area = KUIKitWidePopup::currentPopup()->findChild<KUIKitDragArea*>();
        QVERIFY(area);
        QWidget* window = chat->window();
        // The click is known in list coordinates and the popup's position in window coordinates,
        // hence the way through global ones. The expected value goes through the same limiting
        // function, so it holds for avatars near an edge too.
        QCOMPARE(area->position(),
                 ChatLogic::avatarPopupPosition(window->mapFromGlobal(list->mapToGlobal(click)),
                                                window->size()));
        QCOMPARE(area->child()->findChild<KIMUIKitProfile*>()->userID(), kPeerChatScreen);
    }

    // ---- the page's colours and its focus -----------------------------------------------------

    void kitChatSeesTheThemeOverride_data() {
        QTest::addColumn<bool>("startDark");
        QTest::newRow("light, then dark") << false;
        QTest::newRow("dark, then light") << true;
    }
    // Checks the palette inherited by the kit chat and by the message list deep inside it, first
    // under the theme the page opened with and then after a change while it is open.
    void kitChatSeesTheThemeOverride() {
        QFETCH(bool, startDark);
        DefaultThemeData& themes = DefaultThemeData::instance();
        const ThemeColorMap before = themes.theme();
        // The theme is shared by the whole process and a failed check returns early, so a scope
        // guard puts it back. It holds its own copy of the earlier map.
        const auto restore = qScopeGuard([&themes, before]() { themes.setTheme(before); });
        themes.setTheme(startDark ? DefTheme::dark() : DefTheme::light());
        Chat* chat = pushChat(c2cWith(kPeerChatScreen));
        // The first pass leaves the theme alone and tests what the page took over when it was
        // built; the second switches it. With startDark false the passes are light, then dark.
        for (const bool dark : {startDark, !startDark}) {
            if (dark != startDark) themes.setTheme(dark ? DefTheme::dark() : DefTheme::light());
            const KUITheme kit = DefaultThemeData::toKitTheme(themes.theme());
            // What the kit chat and the views deep inside it inherit.
            for (QWidget* inside :
                 {static_cast<QWidget*>(chat->kitChat()),
                  static_cast<QWidget*>(chat->findChild<KIMUIKitHistoryMessageList*>())}) {
                QVERIFY(inside);
                const QPalette palette = inside->palette();
                // These three roles have to be fully transparent so that the page behind the kit's
                // widgets shows through.
                QCOMPARE(palette.color(QPalette::Window).alpha(), 0);
                QCOMPARE(palette.color(QPalette::Base).alpha(), 0);
                QCOMPARE(palette.color(QPalette::Button).alpha(), 0);
                QCOMPARE(palette.color(QPalette::AlternateBase),
                         kit.white.value_or(QColor(Qt::white)));
                QCOMPARE(palette.color(QPalette::Highlight), QColor(0xFF2196F3));
                QCOMPARE(palette.color(QPalette::WindowText),
                         dark ? QColor(Qt::white) : QColor(Qt::black));
                QCOMPARE(palette.color(QPalette::Text),
                         dark ? QColor(Qt::white) : QColor(Qt::black));
            }
        }
    }

    void focusLeavesWithThePage_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("the page hidden") << QStringLiteral("hide");
        QTest::newRow("its pane hidden") << QStringLiteral("pane");
        QTest::newRow("moved elsewhere") << QStringLiteral("move");
    }
    // Puts the focus in the input box, takes the page away in one of three ways and expects the
    // window to be left with no focused widget at all.
    void focusLeavesWithThePage() {
        QFETCH(QString, how);
        auto* home = new QWidget;
        auto* layout = new QVBoxLayout(home);
        // Qt passes the focus on along the tab chain when the focused widget is hidden. This field
        // is there as the candidate that would receive it.
        auto* other = new QLineEdit(home);
        other->setObjectName(QStringLiteral("otherPaneField"));
        layout->addWidget(other);
        auto* pane = new QWidget(home);
        auto* paneLayout = new QVBoxLayout(pane);
        auto* chat = new Chat(Chat::Options{c2cWith(kPeerChatScreen), std::nullopt, {}, {}});
        paneLayout->addWidget(chat);
        layout->addWidget(pane, 1);
        auto* elsewhere = new QWidget(home);
        layout->addWidget(elsewhere);
        m_root->push(home, QStringLiteral("/homePage"));
        // A widget reports hasFocus() only in the active window, so without this step the test
        // would fail before reaching its subject.
        m_root->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_root.get()));
        auto* input = chat->findChild<KIMUIKitInputEdit*>();
        QVERIFY(input);
        input->setFocus();
        QTRY_VERIFY(input->hasFocus());
        if (how == QStringLiteral("hide")) chat->hide();
        if (how == QStringLiteral("pane")) pane->hide();
        // Changing the parent hides the widget as well, so this case also takes the focused input
        // off the screen.
        if (how == QStringLiteral("move")) chat->setParent(elsewhere);
        // Not retried: the focus has to be gone in the same call that hides or moves the page.
        QVERIFY(!input->hasFocus());
        // Nothing else of the window took it over.
        QVERIFY(!QApplication::focusWidget());
        QVERIFY(!other->hasFocus());
    }

    // ---- chat background ----------------------------------------------------------------------

    // The chosen background shows between the bubbles: the list stands on the page's picture;
    // without one, or with a picture that is gone, it keeps its own colour.
    void backgroundShowsBehindTheMessages_data() {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<bool>("shows");
        QTest::newRow("picture") << QStringLiteral("picture") << true;
        QTest::newRow("picture gone") << QStringLiteral("gone") << false;
        QTest::newRow("plain colour") << QStringLiteral("default") << false;
    }
    // Chooses a background while the chat is open and reads single pixels from a picture of the
    // page, then returns to the default and reads again.
    void backgroundShowsBehindTheMessages() {
        QFETCH(QString, choice);
        QFETCH(bool, shows);
        ChatBackgroundModel& background = ChatBackgroundModel::instance();
        // The background model is shared by all pages of the process, so the default is restored
        // even when a check returns early.
        const auto restore =
            qScopeGuard([&background]() { await(background.setBackgroundToDefault()); });
        const QColor wallpaper(0xFF, 0x00, 0xFF);
        const QString file = m_dir.filePath(QStringLiteral("wallpaper.png"));
        // One solid colour, so the expected pixel is the same however the page scales or crops the
        // picture.
        QImage solid(64, 48, QImage::Format_RGB32);
        solid.fill(wallpaper);
        QVERIFY(solid.save(file));
        for (int i = 0; i < 3; ++i)
            KitFixture::sendText(*peer(), kMeChatScreen, QString(),
                                 QStringLiteral("墙纸 %1").arg(i));
        Chat* chat = pushChat(c2cWith(kPeerChatScreen, QStringLiteral("小王")));
        QTest::qWait(600);
        // The history comes over the network, however long that takes.
        QTRY_VERIFY_WITH_TIMEOUT(
            chat->findChild<KIMUIKitHistoryMessageList*>() &&
                !chat->findChild<KIMUIKitHistoryMessageList*>()->visibleRows().isEmpty(),
            20000);
        // Chosen while the chat is open: the open chat follows.
        if (choice == QStringLiteral("picture")) await(background.setBackgroundToImage(file));
        // No file exists under this name. The choice itself goes through, and the list has to fall
        // back to its own colour when the picture cannot be loaded.
        if (choice == QStringLiteral("gone"))
            await(background.setBackgroundToImage(m_dir.filePath(QStringLiteral("gone.png"))));
        QApplication::processEvents();
        auto* list = chat->findChild<KIMUIKitHistoryMessageList*>();
        QVERIFY(list);
        QVERIFY(!list->visibleRows().isEmpty());
        const QImage shot = chat->grab().toImage();
        // Beside the peer's bubbles (they stand on the left) and above the oldest row.
        const QList<QPoint> spots = {QPoint(list->width() * 3 / 4, list->height() / 2),
                                     QPoint(list->width() * 3 / 4, 4)};
        for (const QPoint& spot : spots) {
            // The spot is mapped from the list to the page and then scaled, because the grabbed
            // image is measured in device pixels: at a ratio of 2, the point (600, 100) is read at
            // (1200, 200).
            const QPoint at = list->mapTo(chat, spot);
            const QColor seen = shot.pixelColor(at * shot.devicePixelRatio());
            const QColor expected = shows ? wallpaper : list->groundColour().toRgb();
            QVERIFY2(seen.rgb() == expected.rgb(),
                     qPrintable(QStringLiteral("%1 at %2,%3, not %4")
                                    .arg(seen.name(), QString::number(at.x()),
                                         QString::number(at.y()), expected.name())));
        }
        const QString dir = qEnvironmentVariable("LUMORA_SCREENSHOT_DIR");
        // Saving is optional and does not affect the result; only the row in which the wallpaper
        // shows is worth a picture.
        if (!dir.isEmpty() && shows) {
            QDir().mkpath(dir);
            shot.save(dir + QStringLiteral("/chat_page_background.png"));
        }
        // Back to the plain colour: the list paints its own again.
        await(background.setBackgroundToDefault());
        // Pending repaints have to run before the second grab, which would otherwise show the page
        // as it was with the picture.
        QApplication::processEvents();
        const QImage plain = chat->grab().toImage();
        const QPoint middle = list->mapTo(chat, spots.first()) * plain.devicePixelRatio();
        QCOMPARE(plain.pixelColor(middle).rgb(), list->groundColour().toRgb().rgb());
    }

    // ---- text size ----------------------------------------------------------------------------

    // A text size chosen while the chat is open reaches its messages at once: the bubbles of the
    // texts grow with the larger text and shrink back with the smaller one.
    void textSizeReachesTheOpenChat() {
        LocalSetting& setting = LocalSetting::instance();
        const std::optional<double> before = setting.fontSize();
        // The window's frame applies the text scale on every change of the setting.
        const auto choose = [&setting](double size) {
            setting.setFontSize(size);
            KUIKitDemoApp::applyTextScale();
        };
        // The size is shared with the tests that follow. If none had been set, 16 is stored in its
        // place.
        const auto restore = qScopeGuard([choose, before]() { choose(before.value_or(16)); });
        choose(14);
        KitFixture::sendText(*peer(), kMeChatScreen, QString(), QStringLiteral("字体跟着设置变化"));
        Chat* chat = pushChat(c2cWith(kPeerChatScreen, QStringLiteral("小王")));
        auto* list = chat->findChild<KIMUIKitHistoryMessageList*>();
        QVERIFY(list);
        QTRY_VERIFY(!list->visibleRows().isEmpty());
        // Returns the bubble of the first text message among the visible rows, or an empty
        // rectangle while there is none, which the wait below uses as its signal that the text has
        // been laid out.
        const auto textBubble = [list]() {
            for (const auto& shown : list->visibleRows()) {
                if (list->model()->messageAt(shown.row).elemType == int(ElemType::kText))
                    return list->bubbleRect(shown.row);
            }
            return QRect();
        };
        QTRY_VERIFY(!textBubble().isEmpty());
        const QRect small = textBubble();
        choose(26);
        QApplication::processEvents();
        const QRect large = textBubble();
        // Both dimensions have to grow between size 14 and size 26. The message prints the two
        // sizes, as the actual numbers depend on the fonts installed.
        QVERIFY2(large.height() > small.height() && large.width() > small.width(),
                 qPrintable(QStringLiteral("%1x%2 then %3x%4")
                                .arg(small.width())
                                .arg(small.height())
                                .arg(large.width())
                                .arg(large.height())));
        saveTestScreenshot(chat, QStringLiteral("chat_page_text_size_26"));
        choose(14);
        QApplication::processEvents();
        // Going back to 14 must give exactly the first size, which shows that the scale is applied
        // to the base size and does not build up over changes.
        QCOMPARE(textBubble().size(), small.size());
    }

    // ---- pictures -----------------------------------------------------------------------------

    void screenshots() {
        const QString dir = qEnvironmentVariable("CHAT_PAGE_SHOTS");
        // Renders pictures for a person to look at and checks nothing itself, so it runs only on
        // request.
        if (dir.isEmpty()) QSKIP("set CHAT_PAGE_SHOTS to a folder to render the chat page");
        QDir().mkpath(dir);
        for (int i = 0; i < 3; ++i) {
            KitFixture::sendText(*peer(), kMeChatScreen, QString(),
                                 i == 1 ? QStringLiteral("下午三点开会，记得带上上周的报告。")
                                        : QStringLiteral("你好 %1").arg(i));
        }
        Chat* chat = pushChat(c2cWith(kPeerChatScreen, QStringLiteral("小王")));
        QTest::qWait(1500);
        m_root->grab().save(dir + QStringLiteral("/chat_page.png"));
        // A message built by hand: marked as our own and stamped with the current time, so that
        // the menu is drawn for a message just sent.
        ChatMessage own;
        own.elemType = int(ElemType::kText);
        own.isSelf = true;
        own.timestamp = QDateTime::currentSecsSinceEpoch();
        own.textElem = TextContent{QStringLiteral("x")};
        chat->logic()->showCustomMenu(chat->mapToGlobal(QPoint(420, 260)), own);
        QTest::qWait(100);
        m_root->grab().save(dir + QStringLiteral("/chat_page_menu.png"));
        chat->logic()->closeMenu(true);
        chat->showQuickSendPanel();
        QTest::qWait(100);
        m_root->grab().save(dir + QStringLiteral("/chat_page_quick_send.png"));
        // Deleted directly so that the sheet is gone before the drop cover is grabbed next.
        for (QWidget* sheet : m_root->findChildren<QWidget*>(QStringLiteral("quickSendSheet")))
            delete sheet;
        std::unique_ptr<QMimeData> mime(filesMime({m_dir.filePath(QStringLiteral("a.txt"))}));
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, mime.get(), Qt::LeftButton, {});
        QApplication::sendEvent(chat, &enter);
        QTest::qWait(50);
        m_root->grab().save(dir + QStringLiteral("/chat_page_drop.png"));
        // Takes the cover down again; otherwise it would stay on the page in the confirmation
        // picture.
        QDragLeaveEvent leave;
        QApplication::sendEvent(chat, &leave);
        KUIKitWidePopup::closeWidePopup();
        ChatLogic::backend().confirmDrop = &ChatLogic::confirmSendFiles;
        // The dialog is left unanswered on purpose, so the result is ignored. cleanup() closes the
        // popup afterwards.
        QCoro::connect(ChatLogic::confirmSendFiles(chat, {QStringLiteral("/home/a/报告.pdf"),
                                                          QStringLiteral("/home/a/照片.png")}),
                       chat, [](std::optional<bool>) {});
        QTest::qWait(100);
        m_root->grab().save(dir + QStringLiteral("/chat_page_drop_confirm.png"));
    }

private:
    // Wraps the chat in a page as the "/chat" route and gives the event loop 30 ms to show it and
    // start its first requests. Callers do not own the returned pointer and should not use it once
    // the route has been popped.
    Chat* pushChat(const ChatConversation& conversation) {
        auto* chat = new Chat(Chat::Options{conversation, std::nullopt, {}, {}});
        m_root->push(new KorvanePage(chat, QStringLiteral("chat")), QStringLiteral("/chat"));
        QTest::qWait(30);
        return chat;
    }

    ChatClient* peer() const { return m_peer; }

    // Ends without suspending, so a test that answers through it adds no delay of its own between
    // the drop and the sending.
    static QCoro::Task<std::optional<bool>> answerDrop(bool value) { co_return value; }
    // A default reply: the recall setting gets an answer that carries no data.
    static QCoro::Task<ServerReply> noReply() { co_return ServerReply{}; }

    // Static, with the test object as a parameter: a coroutine copies its parameters into its
    // frame, whereas captures would stay in the lambda. The throw is kept in the task and comes
    // out where the caller awaits it.
    static QCoro::Task<ServerReply> answerIDs(TestChatPageScreen* self) {
        ++self->m_idRequests;
        if (self->m_idsThrow) throw std::runtime_error("offline");
        ServerReply reply;
        reply.statusCode = 200;
        // The values sit two levels deep, under "data" inside "data", next to a code of 200.
        // answerVip() uses the same nesting.
        reply.body = Json{
            {"code", 200},
            {"data",
             Json{{"data", Json{{"system_notice_id", 10000}, {"customer_service_id", "kefu01"}}}}}};
        co_return reply;
    }

    // Reads m_vip when the request runs, so a test can still change the answer after the page is
    // open, up to the delayed fetch.
    static QCoro::Task<ServerReply> answerVip(TestChatPageScreen* self) {
        ServerReply reply;
        reply.statusCode = 200;
        reply.body = Json{{"code", 200}, {"data", Json{{"data", Json{{"is_vip", self->m_vip}}}}}};
        co_return reply;
    }

    // Members are destroyed in reverse order, so the folder outlasts the window and the fixture
    // declared below it, and the window goes before the fixture.
    QTemporaryDir m_dir;
    std::unique_ptr<KitFixture> m_fixture;
    std::unique_ptr<Navigator> m_root;
    // Neither this pointer nor m_peer is owned here. Both come from the fixture's peer and are
    // valid only while m_fixture exists.
    RecordingMessageListener* m_peerMessages = nullptr;
    ChatClient* m_peer = nullptr;
    QString m_group;
    int m_idRequests = 0;
    bool m_idsThrow = false;
    bool m_vip = false;
};

// The class is declared in a source file, so the moc output has to be included after it for its
// meta-object code to be built.
LUMORA_TEST_MAIN(TestChatPageScreen)
#include "tst_chat_page_screen.moc"
