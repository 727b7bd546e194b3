// Creating a group through the application server: the page as drawn, what the create call
// carries, its answers with and without the opener's callback, and the group avatar.

#include "app_server_env.h"
#include "business_logic/kui_friendship_view_model.h"
#include "data_services/service_locator.h"
#include "manual_clock.h"
#include "neighbour_test_support.h"
#include "src/contact/avatar_upload.h"
#include "src/contact/create_group_chat.h"
#include "src/contact/group_list.h"
#include "src/widgets/page_app_bar.h"
#include "test_main.h"
#include "ui/widgets/avatar.h"
#include "ui/widgets/kui_kit_wide_popup.h"
#include "utils/toast_utils.h"

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

// Runs the page that creates a group against an application server started anew for every test,
// and checks both what the user sees and what the chat service holds afterwards. A test puts the
// page in a window, fills the name field, then either awaits the create call or clicks the confirm
// button and polls for the toast. The outcome is read back through the signed-in user's joined
// groups and their role in them. The environment must be up before a page is built, and each
// test's window is a local, so it is gone before cleanup drops the environment.
class TestCreateGroupChat : public QObject {
    Q_OBJECT

    std::unique_ptr<NeighbourServerEnv> m_env;
    QTemporaryDir m_dir;

    QString me() const { return m_env->me.chatID; }

    // The groups the signed-in user owns on the chat service, by name.
    QStringList ownedGroupNames() {
        // Group names come from the client's joined list, while the role is asked of the chat
        // service itself. A query without data counts as no groups, and a group without a name
        // adds an empty string.
        const auto joined = await(m_env->kit->kitClient().groupManager().getJoinedGroupList());
        QStringList names;
        for (const GroupInfo& group : joined.data.value_or(QList<GroupInfo>{})) {
            if (m_env->chat().memberRole(group.groupID, me()).value_or(0) == 400)
                names.append(group.groupName.value_or(QString()));
        }
        return names;
    }

    // The page in `window`, counting its results in `results`.
    static CreateGroupChat* embedCountingPage(NeighbourWindow& window, int& results) {
        CreateGroupChat::Options options;
        // Counts every call, with or without a conversation. The counter is captured by reference,
        // so the callback must not run once the caller's variable is gone.
        options.onResult = [&results](const std::optional<ChatConversation>&) { ++results; };
        auto* page = new CreateGroupChat(options);
        window.embed(page);
        return page;
    }

    // Goes through the real button and returns without awaiting the creation, so callers have to
    // poll for the toast or the result.
    static void pressConfirm(CreateGroupChat* page) {
        QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("createGroupChatConfirm")),
                          Qt::LeftButton);
    }

private Q_SLOTS:
    void init() {
        // Qt Test calls this before each data row too, so groups made by one row are not there for
        // the next.
        m_env = std::make_unique<NeighbourServerEnv>();
        QVERIFY(m_env->start());
    }
    void cleanup() { m_env.reset(); }

    // The page starts with the creator's own name; the tile shows its first character while
    // there is no picture.
    void layout_data() {
        QTest::addColumn<bool>("desktop");
        QTest::newRow("desktop popup") << true;
        QTest::newRow("phone page") << false;
    }
    void layout() {
        QFETCH(bool, desktop);
        NeighbourWindow window(false, desktop ? 1200 : 390, desktop ? 800 : 844, desktop);
        CreateGroupChat* page = nullptr;
        if (desktop) {
            KUIKitPopupOptions popup;
            popup.title = CreateGroupChat::kTitle;
            popup.width = 360;
            popup.height = 480;
            KUIKitWidePopup::ContentBuilder builder =
                [&page](const KUIKitWidePopup::ClosePopup& close) -> QWidget* {
                CreateGroupChat::Options options;
                // Any result closes the popup, whether or not it carries a conversation.
                options.onResult = [close](const std::optional<ChatConversation>&) {
                    close(std::nullopt);
                };
                page = new CreateGroupChat(options);
                return page;
            };
            KUIKitWidePopup::showPopupWindow(builder, window.navigator(), popup);
            // The builder hands the page out through the captured pointer. Polling allows for the
            // builder running only after showPopupWindow has returned.
            QTRY_VERIFY(page);
            // The popup gets its title from its own options, so a page bar here would show the
            // title twice.
            QVERIFY(!page->findChild<PageAppBar*>());
        } else {
            page = new CreateGroupChat({});
            window.push(page);
            QCOMPARE(page->findChild<PageAppBar*>()->title(), QStringLiteral("创建群聊"));
        }
        const std::optional<UserInfo> self = m_env->kit->core().selfInfo();
        QVERIFY(self);
        // The expected name is worked out from the live profile: the nickname, or the user ID when
        // the nickname is missing or empty.
        const QString nick = self->nickName.value_or(QString());
        const QString start = nick.isEmpty() ? self->userID : nick;
        QCOMPARE(page->nameField()->text(), start);
        // The alignment is a set of flags, so the mask drops the vertical part: right plus
        // vertically centred still compares equal to right.
        QCOMPARE(page->nameField()->alignment() & Qt::AlignRight, Qt::AlignRight);
        QCOMPARE(page->faceUrl(), self->faceUrl.value_or(QString()));
        for (const QString& text : {u"群信息"_s, u"群名称"_s, u"群头像"_s}) {
            QCOMPARE(neighbourLabels(page, text).size(), 1);
        }
        auto* tile = page->findChild<QLabel*>(QStringLiteral("createGroupChatAvatar"));
        QCOMPARE(tile->size(), QSize(60, 60));
        if (page->faceUrl().isEmpty()) QCOMPARE(tile->text(), start.left(1));
        // Typing does not redraw the tile.
        page->nameField()->setText(u"读书会"_s);
        // The field now begins with 读, yet the tile must still show the first character of the
        // starting name.
        if (page->faceUrl().isEmpty()) QCOMPARE(tile->text(), start.left(1));
        auto* confirm = page->findChild<QPushButton*>(QStringLiteral("createGroupChatConfirm"));
        QCOMPARE(confirm->text(), QStringLiteral("确定"));
        QCOMPARE(confirm->height(), 48);
        saveNeighbourShot(desktop ? KUIKitWidePopup::currentPopup() : window.navigator(),
                          desktop ? u"create_group_chat_popup"_s : u"create_group_chat_390x844"_s);
    }

    // A name of blanks sends nothing and says nothing.
    void blankNameSendsNothing() {
        NeighbourWindow window(false, 1200, 800);
        auto* page = new CreateGroupChat({});
        window.embed(page);
        page->nameField()->setText(u"   "_s);
        // Awaiting the call directly gives a definite end, after which the absence of a toast and
        // of a group can be checked without polling.
        await(page->createGroup());
        QCOMPARE(ToastUtils::lastShownText(), QString());
        QVERIFY(ownedGroupNames().isEmpty());
    }

    // With the opener's callback: the public group exists with the creator as owner, and the
    // callback gets its conversation (or nothing while the chat client has none yet).
    void createdWithCallback() {
        NeighbourWindow window(false, 1200, 800);
        QList<std::optional<ChatConversation>> results;
        CreateGroupChat::Options options;
        options.onResult = [&results](const std::optional<ChatConversation>& c) {
            results.append(c);
        };
        auto* page = new CreateGroupChat(options);
        window.embed(page);
        // The blanks on both sides must be trimmed before sending: the group is expected below as
        // 周末爬山 alone.
        page->nameField()->setText(u"  周末爬山 "_s);
        await(page->createGroup());
        QCOMPARE(ToastUtils::lastShownText(), QStringLiteral("创建群组成功"));
        QCOMPARE(results.size(), 1);
        QCOMPARE(ownedGroupNames(), QStringList{u"周末爬山"_s});
        const auto joined = await(m_env->kit->kitClient().groupManager().getJoinedGroupList());
        // Taking the first entry relies on the user having joined no other group in this fresh
        // environment.
        const GroupInfo group = joined.data->first();
        QCOMPARE(group.groupType, QStringLiteral("Public"));
        // The kit's joined groups, which the group lists show, have the new group.
        auto* friendship = serviceLocator.get<KUIFriendShipViewModel>();
        const auto listed = [friendship, &group]() {
            for (const GroupInfo& g : friendship->groupList())
                if (g.groupID == group.groupID) return true;
            return false;
        };
        // The view model's list may catch up after the create call has finished, hence the
        // polling.
        QTRY_VERIFY(listed());
        if (results.first()) {
            QCOMPARE(results.first()->conversationID, QStringLiteral("group_") + group.groupID);
        }
    }

    // Without a callback the group list takes the page's place a second after the success; a
    // page closed in that second is left alone.
    void createdWithoutCallback_data() {
        QTest::addColumn<bool>("closedMeanwhile");
        QTest::newRow("replaced by the group list") << false;
        QTest::newRow("closed meanwhile") << true;
    }
    void createdWithoutCallback() {
        QFETCH(bool, closedMeanwhile);
        // Time moves only through advance, so the one-second delay can be tested to the
        // millisecond. The clock is set up before the page so that it is in place when the delay
        // starts.
        ManualClock clock;
        NeighbourWindow window(false, 390, 844, false);
        auto* page = new CreateGroupChat({});
        window.push(page);
        page->nameField()->setText(u"读书会"_s);
        await(page->createGroup());
        QCOMPARE(ToastUtils::lastShownText(), QStringLiteral("创建群组成功"));
        // At 999 ms the page must still be on top; the single millisecond added below completes
        // the 1000.
        clock.advance(999);
        QCOMPARE(window.top<CreateGroupChat>(), page);
        if (closedMeanwhile) window.navigator()->pop();
        clock.advance(1);
        // Lets queued work run first, so that a group list opened by mistake would show up in the
        // depth check.
        QApplication::processEvents();
        if (closedMeanwhile) {
            QCOMPARE(window.navigator()->depth(), 1);
            return;
        }
        QTRY_VERIFY(window.top<GroupList>());
        // Depth 2 is the window's first page plus the group list. Had the list been pushed over
        // the create page instead of replacing it, the depth would be 3.
        QCOMPARE(window.navigator()->depth(), 2);
        QCOMPARE(window.navigator()->currentRouteName(), QStringLiteral("/groupList"));
    }

    // A refusal shows the server's message, else "创建群组失败"; the page keeps its inputs.
    void refused_data() {
        QTest::addColumn<bool>("injected");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("toast");
        // The limit counts bytes, not characters: 长 takes 3 bytes in UTF-8, so 11 of them make 33,
        // while 10 would just fit in 30.
        QTest::newRow("name too long") << false << QString(11, u'长') << u"群名称需为1-30个字节"_s;
        QTest::newRow("no message") << true << u"读书会"_s << u"创建群组失败"_s;
    }
    void refused() {
        QFETCH(bool, injected);
        QFETCH(QString, name);
        QFETCH(QString, toast);
        NeighbourWindow window(false, 1200, 800);
        int results = 0;
        CreateGroupChat* page = embedCountingPage(window, results);
        page->nameField()->setText(name);
        if (injected) {
            // Only the next create request fails, with an empty message that forces the fallback
            // text. The second press below therefore reaches the server normally.
            m_env->server().testApi().failNextRest(CreateGroupChat::kCreatePath, 500, QString());
        }
        pressConfirm(page);
        QTRY_COMPARE(ToastUtils::lastShownText(), toast);
        QCOMPARE(results, 0);
        QCOMPARE(page->nameField()->text(), name);
        QVERIFY(ownedGroupNames().isEmpty());
        // A refusal leaves the page ready for another try.
        page->nameField()->setText(u"读书会"_s);
        // This press succeeds only if the refusal lifted the block that keeps repeated taps from
        // creating again.
        pressConfirm(page);
        QTRY_COMPARE(ToastUtils::lastShownText(), QStringLiteral("创建群组成功"));
        QCOMPARE(ownedGroupNames(), QStringList{u"读书会"_s});
    }

    // Taps that follow the first, while its creation is on its way or after it, make no group.
    void repeatedTapsMakeOneGroup() {
        NeighbourWindow window(false, 1200, 800);
        int results = 0;
        CreateGroupChat* page = embedCountingPage(window, results);
        page->nameField()->setText(u"周末爬山"_s);
        pressConfirm(page);
        // Pressed with no wait in between, so it falls while the first creation may still be
        // running.
        pressConfirm(page);
        QTRY_COMPARE(results, 1);
        pressConfirm(page);
        // Calling the method directly bypasses the button, so the guard has to sit in createGroup
        // itself; a merely disabled button would not be enough.
        await(page->createGroup());
        QCOMPARE(results, 1);
        QCOMPARE(ownedGroupNames(), QStringList{u"周末爬山"_s});
    }

    // The picked picture becomes the group's avatar: shown on the tile and sent with the group.
    void avatarGoesWithTheGroup() {
        QImage image(300, 200, QImage::Format_RGB32);
        image.fill(Qt::darkMagenta);
        const QString path = m_dir.filePath(u"group.png"_s);
        QVERIFY(image.save(path, "PNG"));
        // Stands in for the file dialog. The path is captured by value because the picker stays
        // set after this test returns.
        AvatarUpload::setPickerForTests([path](QWidget*) { return path; });
        NeighbourWindow window(false, 1200, 800);
        int results = 0;
        CreateGroupChat* page = embedCountingPage(window, results);
        await(page->selectAvatar());
        QCOMPARE(ToastUtils::lastShownText(), QStringLiteral("头像上传成功"));
        const QString face = page->faceUrl();
        // A web address shows that the page holds the uploaded picture's location, not the local
        // file path.
        QVERIFY(face.startsWith(QLatin1String("http")));
        auto* tile = page->findChild<QLabel*>(QStringLiteral("createGroupChatAvatar"));
        // The picture is drawn by an Avatar placed inside the tile label, which may appear after
        // the upload has finished.
        QTRY_VERIFY(tile->findChild<Avatar*>());
        QCOMPARE(tile->findChild<Avatar*>()->faceUrl(), face);
        saveNeighbourShot(window.navigator(), u"create_group_chat_avatar_1200x800"_s);
        page->nameField()->setText(u"有头像的群"_s);
        await(page->createGroup());
        QCOMPARE(results, 1);
        const auto joined = await(m_env->kit->kitClient().groupManager().getJoinedGroupList());
        // Checked before first() is used, which needs a list with at least one entry.
        QVERIFY(joined.data && joined.data->size() == 1);
        QCOMPARE(joined.data->first().faceUrl.value_or(QString()), face);
    }
};

// The moc include that follows is needed because the Q_OBJECT class is declared in a source file,
// and it must come after the class.
LUMORA_TEST_MAIN(TestCreateGroupChat)
#include "tst_create_group_chat.moc"
