// The contact flows against the in-process server: the custom account's one reader and the
// server's refusals, finding a friend by it and sending the request, the greeting only after an
// accepted application, the avatar picture's preparation and upload, the group VIP labels and
// the saved login that follows a renamed account with its password.

#include "app_server_env.h"
#include "business_logic/kui_friendship_view_model.h"
#include "chat/chat_service.h"
#include "data_services/service_locator.h"
#include "neighbour_test_support.h"
#include "picture_bytes.h"
#include "src/contact/add_friend.h"
#include "src/contact/avatar_upload.h"
#include "src/contact/create_group_chat.h"
#include "src/contact/custom_account_mapping.h"
#include "src/contact/group_list.h"
#include "src/contact/new_contact.h"
#include "src/provider/login_account_store.h"
#include "src/user_detail_info/user_detail_info.h"
#include "src/user_profile/user_profile.h"
#include "src/widgets/vip_glow_animation.h"
#include "test_main.h"
#include "ui/controller/kim_uikit_profile_controller.h"
#include "ui/views/KIMUIKitGroup/kim_uikit_group.h"
#include "ui/widgets/az_list_model.h"
#include "ui/widgets/az_list_view_container.h"
#include "ui/widgets/kui_kit_progress_spinner.h"
#include "utils/loading_overlay.h"
#include "utils/toast_utils.h"

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

using JsonFlows = nlohmann::ordered_json;

// A failure type of the program's own, not one of the standard library's.
struct BrokenPictureFlows : std::exception {
    const char* what() const noexcept override { return "broken"; }
};

// The HTTP status is fixed at 200, so what a test sees depends only on the "code" and "data"
// inside the body. A body that is not valid JSON throws here, before the reader under test is
// reached.
ServerReply replyFlows(const char* body) {
    ServerReply reply;
    reply.statusCode = 200;
    reply.body = JsonFlows::parse(body);
    return reply;
}

// A picture whose left third is red, middle third green, right third blue (by width), so the
// centred square's colours tell where it was cut.
QByteArray stripesFlows(int width, int height, const char* format) {
    // Fills everything green, then paints red the margin that the centred square has to leave out
    // on the left or at the top. For 1000 x 600 that is (1000 - 600) / 2 = 200 red columns and a
    // top band of height 0; for 600 x 1001 it is 401 / 2 = 200 red rows and no left band. A cut
    // that starts too far left or too high therefore shows red.
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, width, height, Qt::green);
    painter.fillRect(0, 0, (width - std::min(width, height)) / 2, height, Qt::red);
    painter.fillRect(QRect(0, 0, width, (height - std::min(width, height)) / 2), Qt::red);
    painter.end();
    return encodedImage(image, format);
}

// The QFile goes out of scope on return, which flushes and closes it, so the path can be read at
// once. Opening with WriteOnly truncates, so a name used by an earlier test in the same directory
// is simply overwritten.
QString writeFileFlows(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

}  // namespace

// Each test runs against a server environment of its own, so accounts, groups and applications do
// not carry over. What outlives a test is the temporary directory and the process-wide state that
// init and the environment reset.
class TestContactFlows : public QObject {
    Q_OBJECT

    std::unique_ptr<NeighbourServerEnv> m_env;
    QTemporaryDir m_dir;

    // Reads through m_env, so it can be used only between init and cleanup.
    QString me() const { return m_env->me.chatID; }

private Q_SLOTS:
    void init() {
        m_env = std::make_unique<NeighbourServerEnv>();
        QVERIFY(m_env->start());
        // The VIP cache belongs to the process and not to the environment; entries left from an
        // earlier test would be served without asking the new server.
        GroupList::vipCache().clear();
    }
    // Destroying the environment also removes the avatar picker a test put in, so its lambda is
    // not called by a later test.
    void cleanup() { m_env.reset(); }

    // ---- custom account

    void recordUnwrapping_data() {
        // The rows fix how far the reader unwraps: "im_acc" is found directly in "data" and under
        // one or two further "data" levels, but not under three.
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("account");  // "-" none
        QTest::newRow("code 200, data") << R"({"code":200,"data":{"im_acc":"acc_one"}})"
                                        << "acc_one";
        QTest::newRow("one level deeper") << R"({"code":200,"data":{"data":{"im_acc":"acc_one"}}})"
                                          << "acc_one";
        QTest::newRow("two levels deeper")
            << R"({"code":200,"data":{"data":{"data":{"im_acc":"acc_one"}}}})"
            << "acc_one";
        QTest::newRow("three levels deeper: none")
            << R"({"code":200,"data":{"data":{"data":{"data":{"im_acc":"acc_one"}}}}})"
            << "-";
        // accountOf does not look at the code: a reply with code 500 still yields its account.
        // This differs from foundOf, which turns down a 404 even when the record is complete.
        QTest::newRow("code 500 still gives it")
            << R"({"code":500,"message":"x","data":{"im_acc":"acc_one"}})"
            << "acc_one";
        // An account stored as a JSON number comes back as its decimal text.
        QTest::newRow("number") << R"({"code":200,"data":{"im_acc":12345678}})"
                                << "12345678";
        QTest::newRow("null") << R"({"code":200,"data":{"im_acc":null}})"
                              << "-";
        // Only an object is unwrapped; a list is not searched, even if its first element has an
        // account.
        QTest::newRow("list data") << R"({"code":200,"data":[{"im_acc":"a"}]})"
                                   << "-";
        QTest::newRow("null data") << R"({"code":200,"data":null})"
                                   << "-";
    }
    void recordUnwrapping() {
        QFETCH(QString, body);
        QFETCH(QString, account);
        // An empty optional and an empty text are different results here, which is why the data
        // rows mark "none" with "-".
        const std::optional<QString> found =
            CustomAccountMapping::accountOf(replyFlows(body.toUtf8().constData()));
        if (account == QLatin1String("-")) {
            QVERIFY(!found);
        } else {
            // value_or gives a missing account a visible text, so the failure message shows it
            // instead of an exception being thrown.
            QCOMPARE(found.value_or(QStringLiteral("<none>")), account);
        }
    }

    // A user counts as found only with an accepted code and a user ID that is not empty, and the
    // record may sit one "data" level deeper. The cases after that cover the reply to saving an
    // account name.
    void findAndSaveReplies() {
        QVERIFY(CustomAccountMapping::foundOf(
            replyFlows(R"({"code":0,"data":{"data":{"im_user_id":"u1","im_acc":"acc_one"}}})")));
        QVERIFY(!CustomAccountMapping::foundOf(
            replyFlows(R"({"code":200,"data":{"im_user_id":"","im_acc":"acc_one"}})")));
        QVERIFY(!CustomAccountMapping::foundOf(
            replyFlows(R"({"code":404,"data":{"im_user_id":"u1","im_acc":"acc_one"}})")));
        // The code must be a number: 0 is accepted, the text "0" is not.
        QVERIFY(!CustomAccountMapping::saveAccepted(replyFlows(R"({"code":"0"})")));
        QVERIFY(CustomAccountMapping::saveAccepted(replyFlows(R"({"code":0})")));
        // For 409 the page's own wording replaces the server's message "x". For 400 the server's
        // message is passed on, and a reply without a message falls back to the general text.
        QCOMPARE(CustomAccountMapping::saveRefusalText(replyFlows(R"({"code":409,"message":"x"})")),
                 QStringLiteral("修改失败账号已存在"));
        QCOMPARE(
            CustomAccountMapping::saveRefusalText(replyFlows(R"({"code":400,"message":"格式"})")),
            QStringLiteral("格式"));
        QCOMPARE(CustomAccountMapping::saveRefusalText(ServerReply::clientFailure(QString())),
                 QStringLiteral("修改失败"));
    }

    void serverRefusesAnotherUsersChatID() {
        const CreatedAccount other = m_env->addAccount(31, QStringLiteral("乙"));
        const ServerReply refused = await(CustomAccountMapping::save(me(), other.chatID));
        QVERIFY(!CustomAccountMapping::saveAccepted(refused));
        // The conflict is reported in the body's code, and the refusal text depends on that
        // number.
        QCOMPARE(refused.code(), 409);
        QCOMPARE(CustomAccountMapping::saveRefusalText(refused),
                 QStringLiteral("修改失败账号已存在"));
        // Nobody passes for the other user in a look-up.
        const auto found = await(CustomAccountMapping::lookUp(other.chatID));
        QVERIFY(!found);
        // A name for oneself only: the token's user, never another's.
        const ServerReply foreign =
            await(CustomAccountMapping::save(other.chatID, QStringLiteral("takeover_1")));
        // 403 and not the 409 from above: the name is free this time, and what the server refuses
        // is the owner. The call is made with the token of me(), as no actAs came before it.
        QCOMPARE(foreign.code(), 403);
    }

    // ---- add friend

    void addFriendFindsByCustomAccountAndSends() {
        const CreatedAccount other = m_env->addAccount(32, QStringLiteral("Alice 艾丽丝"));
        // The server lets only the token's user save an account name, so the test acts as the
        // other user for the save and goes back to itself before the page is opened. Without the
        // way back the search and the request would come from the other user.
        m_env->actAs(other.chatID);
        QVERIFY(CustomAccountMapping::saveAccepted(
            await(CustomAccountMapping::save(other.chatID, QStringLiteral("alice_acc1")))));
        m_env->actAs(me());

        NeighbourWindow window(false);
        AddFriend::Options options;
        options.showUserID = true;
        int closed = 0;
        // Captured by reference to count the calls, so the check further down also catches a page
        // that closes twice.
        options.onClose = [&closed]() { ++closed; };
        auto* page = new AddFriend(options);
        window.embed(page);
        auto* input = page->findChild<QLineEdit*>(QStringLiteral("addFriendInput"));
        // Blanks only: nothing happens.
        input->setText(QStringLiteral("   "));
        await(page->onSearch());
        // Blank input must not even count as a search, otherwise the page would show its "not
        // found" text for nothing.
        QVERIFY(!page->isSearched());
        // A chat ID that is nobody's account finds nobody.
        input->setText(other.chatID);
        // This user does exist, but has the custom account saved above, and the search goes by
        // that account.
        await(page->onSearch());
        QVERIFY(!page->foundUser());
        QVERIFY(page->findChild<QLabel*>(QStringLiteral("addFriendNotFound")));

        // The blanks around the account are part of the test: they must be trimmed before the
        // look-up.
        input->setText(QStringLiteral("  alice_acc1 "));
        await(page->onSearch());
        QVERIFY(page->foundUser());
        // The result carries the chat ID, which the request needs, while the line shown to the
        // user carries the custom account.
        QCOMPARE(page->foundUser()->userID, other.chatID);
        QCOMPARE(page->idLine(), QStringLiteral("ID: alice_acc1"));
        saveNeighbourShot(window.navigator(), QStringLiteral("add_friend_found"));
        await(page->handleResultClick());
        QVERIFY(page->isFormShown());
        auto* wording = page->findChild<QPlainTextEdit*>(QStringLiteral("addFriendWording"));
        QVERIFY(wording);
        // The form opens with an introduction already filled in, so a request can be sent without
        // typing one.
        QVERIFY(wording->toPlainText().startsWith(QStringLiteral("我是")));
        saveNeighbourShot(window.navigator(), QStringLiteral("add_friend_form"));
        page->findChild<QLineEdit*>(QStringLiteral("addFriendRemark"))
            ->setText(QStringLiteral("艾"));
        page->sendRequest();
        // The page has closed by the time sendRequest returns; it does not wait for the server.
        // Whether the request arrived is therefore polled separately below.
        QCOMPARE(closed, 1);
        // The request reached the other side.
        const auto applied = [this, &other]() {
            const auto list =
                await(m_env->kit->kitClient().friendshipManager().getFriendApplicationList());
            // A call without data counts as "not yet", so the polling goes on instead of failing
            // on a passing error.
            if (!list.data) return false;
            for (const FriendApplication& a : list.data->applicationList) {
                if (a.userID == other.chatID) return true;
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(applied(), 5000);
    }

    // While the page loads it shows the spinner in the middle (the user's page) or under the
    // search bar (the add-friend page), and no text in its place.
    void loadingShowsTheSpinner_data() {
        // The value does two jobs: it selects the page to build, and with "Loading" appended it is
        // the object name of the spinner, so "addFriend" leads to "addFriendLoading".
        QTest::addColumn<QString>("page");
        QTest::newRow("user profile") << u"userProfile"_s;
        QTest::newRow("add friend") << u"addFriend"_s;
    }
    void loadingShowsTheSpinner() {
        QFETCH(QString, page);
        const CreatedAccount other = m_env->addAccount(33, QStringLiteral("Bob 鲍勃"));
        m_env->actAs(other.chatID);
        QVERIFY(CustomAccountMapping::saveAccepted(
            await(CustomAccountMapping::save(other.chatID, QStringLiteral("bob_acc_1")))));
        m_env->actAs(me());
        NeighbourWindow window(false, 1200, 800);
        QWidget* shown = nullptr;
        // Wraps the two unrelated page types in one call, so the checks below are the same for
        // both.
        std::function<bool()> loading;
        if (page == QLatin1String("userProfile")) {
            UserProfile::Options options;
            options.userID = other.chatID;
            options.showSendMessage = true;
            auto* profile = new UserProfile(options);
            shown = profile;
            loading = [profile]() { return profile->isLoading(); };
        } else {
            auto* add = new AddFriend({});
            shown = add;
            loading = [add]() { return add->isLoading(); };
        }
        window.embed(shown);
        const QString name = page + QStringLiteral("Loading");
        // The profile page starts loading by itself, but the add-friend page loads only while a
        // search runs, so a search for an existing account is started here.
        if (auto* add = qobject_cast<AddFriend*>(shown)) {
            add->findChild<QLineEdit*>(QStringLiteral("addFriendInput"))
                ->setText(QStringLiteral("bob_acc_1"));
            // Not awaited on purpose: awaiting it would end the loading state that the next lines
            // look at.
            add->onSearch();
        }
        QVERIFY(loading());
        auto* spinner = shown->findChild<KUIKitProgressSpinner*>(name);
        QVERIFY(spinner);
        QVERIFY(spinner->isVisibleTo(shown));
        QCOMPARE(neighbourLabels(shown, QStringLiteral("…")).size(), 0);
        const QPoint centre = spinner->mapTo(shown, spinner->rect().center());
        // Only the horizontal place is checked, since the two pages put the spinner at different
        // heights. The 2 pixels allow for integer rounding: in a rectangle 36 wide, center() lies
        // at 17 and not at 18.
        QVERIFY(qAbs(centre.x() - shown->width() / 2) <= 2);
        saveNeighbourShot(window.navigator(), page + QStringLiteral("_loading"));
        QTRY_VERIFY(!loading());
        // findChild would also return a hidden spinner, so this asks for its removal.
        QVERIFY(!shown->findChild<KUIKitProgressSpinner*>(name));
    }

    // ---- new contacts

    void greetingOnlyAfterAcceptance() {
        auto listener = std::make_unique<RecordingMessageListener>();
        // The raw pointer is taken before the listener is moved into addPeer. It serves only to
        // read what the peer has received and does not own the listener.
        RecordingMessageListener* heard = listener.get();
        const QString applicant = QStringLiteral("nfl_applicant");
        ChatClient* peer =
            m_env->kit->addPeer(applicant, QStringLiteral("申请人"), std::move(listener));
        QVERIFY(peer);
        // The application has to be on the server before the page opens and before the model is
        // asked to accept it.
        QVERIFY(await(peer->friendshipManager().addFriend(FriendRelationScope::kBoth, me(),
                                                          QStringLiteral("hi"), {}, {}))
                    .code == 0);
        NeighbourWindow window(false);
        auto* page = new NewContact;
        window.embed(page);
        auto* model = serviceLocator.get<KUIFriendShipViewModel>();
        QVERIFY(model);
        // A refused acceptance greets nobody.
        m_env->chat().failNext(QStringLiteral("friendship.acceptFriendApplication"), 30001,
                               QStringLiteral("refused"));
        await(model->acceptFriendApplication(applicant, 1));
        // That nothing arrives cannot be polled for, so the test waits a fixed time in which a
        // wrongly sent greeting would show up.
        QTest::qWait(300);
        QVERIFY(heard->messages.isEmpty());

        // failNext applies to one call, so the same acceptance now goes through. Exactly one
        // message in the list then also shows that the refused attempt left none behind.
        await(model->acceptFriendApplication(applicant, 1));
        QTRY_COMPARE_WITH_TIMEOUT(heard->messages.size(), 1, 5000);
        const ChatMessage& greeting = heard->messages.first();
        QCOMPARE(greeting.elemType, 1);
        // Plain text, the same on every client.
        QCOMPARE(greeting.textElem->text, me() + NewContact::kGreetingTail);
    }

    // ---- avatar

    void gifNames_data() {
        // Only the end of the name decides, in either case: "a.gif.png" is not a GIF name. Whether
        // the contents are really a GIF is a separate question, covered by refusedPictures.
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("gif");
        QTest::newRow("lower") << "/p/a.gif" << true;
        QTest::newRow("upper") << "C:\\p\\A.GIF" << true;
        QTest::newRow("gif.png") << "/p/a.gif.png" << false;
    }
    void gifNames() {
        QFETCH(QString, path);
        QFETCH(bool, gif);
        QCOMPARE(AvatarUpload::hasGifName(path), gif);
    }

    // The sizes cover a wide picture, an odd margin in each direction, where 401 / 2 is rounded
    // down to 200, and a picture smaller than the result, which has to be enlarged.
    void centredSquare_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("1000x600") << 1000 << 600;
        QTest::newRow("1001x600") << 1001 << 600;
        QTest::newRow("600x1001") << 600 << 1001;
        QTest::newRow("small 80x60") << 80 << 60;
    }
    void centredSquare() {
        QFETCH(int, width);
        QFETCH(int, height);
        const std::optional<QByteArray> out =
            await(AvatarUpload::cropInWorker(stripesFlows(width, height, "PNG"), {}));
        QVERIFY(out);
        QImage image;
        QVERIFY(image.loadFromData(*out, "JPEG"));
        // The result is always 130 x 130 for these inputs, also for the one of 80 x 60.
        QCOMPARE(image.size(), QSize(130, 130));
        // The cut lies right of (below) the red band: every corner is green.
        for (const QPoint p : {QPoint(2, 2), QPoint(127, 2), QPoint(2, 127), QPoint(127, 127)}) {
            const QColor c = image.pixelColor(p);
            // JPEG is lossy, so the colour is tested with margins instead of for equality, and the
            // points lie 2 pixels inside the edge. A cut of the 1000 x 600 picture starting at
            // column 0 would have red corners on the left.
            QVERIFY2(c.green() > 200 && c.red() < 60, qPrintable(c.name()));
        }
    }

    void refusedPictures() {
        AvatarUpload::Settings own;
        // The one difference between the two settings: with it the file is sent as it is when it
        // cannot be cropped, without it the flow ends there.
        own.fallBackToOriginal = true;
        AvatarUpload::Settings group;
        // A file that decodes as no picture: the own page takes it as it is, the group pages
        // end without a word.
        const QString text = writeFileFlows(m_dir, QStringLiteral("notes.jpg"), "not a picture");
        ToastUtils::resetForTests();
        const auto uncropped = await(AvatarUpload::prepare(text, own));
        QVERIFY(uncropped);
        QCOMPARE(uncropped->bytes, QByteArray("not a picture"));
        QVERIFY(!uncropped->isGif);
        QVERIFY(!await(AvatarUpload::prepare(text, group)));
        // Covers both calls above: neither the fallback nor the silent end may leave a toast.
        QCOMPARE(ToastUtils::lastShownText(), QString());
        // The uncropped file has its own limit.
        const QString big = writeFileFlows(m_dir, QStringLiteral("big.jpg"),
                                           QByteArray(AvatarUpload::kMaxOriginalBytes, 'x'));
        // The file is exactly kMaxOriginalBytes long and is refused, so the limit itself is
        // already too large. This check comes only after cropping has failed, as these bytes are
        // no picture.
        QVERIFY(!await(AvatarUpload::prepare(big, own)));
        QCOMPARE(ToastUtils::lastShownText(), QStringLiteral("图片过大，请选择5MB以内的图片"));
        // A file that cannot be read at all.
        ToastUtils::resetForTests();
        // Run with the group settings, which were silent for a file that is no picture: a file
        // that cannot be read is reported there as well.
        QVERIFY(!await(AvatarUpload::prepare(m_dir.filePath(QStringLiteral("gone.jpg")), group)));
        QCOMPARE(ToastUtils::lastShownText(), AvatarUpload::kProcessFailedText);
        // Text under a GIF name is no GIF: never sent as one; the group pages drop it.
        const QString fakeGif = writeFileFlows(m_dir, QStringLiteral("fake.gif"), "GIF? no");
        const auto notGif = await(AvatarUpload::prepare(fakeGif, own));
        QVERIFY(notGif);
        // The name alone is not enough. If this were true, the text would be handed on as a GIF
        // and would skip the cropping.
        QVERIFY(!notGif->isGif);
        QVERIFY(!await(AvatarUpload::prepare(fakeGif, group)));
        // A PNG under a GIF name becomes the 130 x 130 JPEG.
        const QString pngGif =
            writeFileFlows(m_dir, QStringLiteral("png.gif"), stripesFlows(300, 200, "PNG"));
        const auto prepared = await(AvatarUpload::prepare(pngGif, own));
        QVERIFY(prepared);
        QVERIFY(!prepared->isGif);
        // A real GIF goes unchanged up to 3 MB.
        const QByteArray gif = stripesFlows(40, 40, "GIF").isEmpty()
                                   ? QByteArray("GIF89a") + QByteArray(100, '\0')
                                   : stripesFlows(40, 40, "GIF");
        // The upper-case ending has to be recognised too. When no GIF can be encoded, the contents
        // are just the "GIF89a" header followed by 100 zero bytes, so the test then rests on the
        // header alone.
        const QString realGif = writeFileFlows(m_dir, QStringLiteral("real.GIF"), gif);
        const auto kept = await(AvatarUpload::prepare(realGif, group));
        QVERIFY(kept);
        QVERIFY(kept->isGif);
        // Byte for byte the same: cropping a GIF to a JPEG would lose its animation.
        QCOMPARE(kept->bytes, gif);
        const QString bigGif =
            writeFileFlows(m_dir, QStringLiteral("big.gif"),
                           QByteArray("GIF89a") + QByteArray(AvatarUpload::kMaxGifBytes - 5, 'x'));
        // The header has 6 bytes, so the file is 6 + kMaxGifBytes - 5 = kMaxGifBytes + 1 bytes
        // long, one byte over the limit.
        QVERIFY(!await(AvatarUpload::prepare(bigGif, group)));
        QCOMPARE(ToastUtils::lastShownText(), QStringLiteral("动图过大，请选择3MB以内的图片"));
    }

    void uploadAgainstTheServer() {
        NeighbourWindow window(false);
        auto* page = new QWidget;
        window.embed(page);
        const QString path =
            writeFileFlows(m_dir, QStringLiteral("face.png"), stripesFlows(500, 300, "PNG"));
        // The picker returns the path directly, so run goes through its whole course without
        // opening a file dialog.
        AvatarUpload::setPickerForTests([path](QWidget*) { return path; });
        AvatarUpload::Settings settings;
        // The address as read from the reply, then as used.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(u"^Parsed Image URL: http"_s));
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(u"^Final Avatar URL: http"_s));
        const AvatarUpload::Result result =
            await(AvatarUpload::run(QPointer<QWidget>(page), settings));
        // Compared as int so that a failing comparison prints the two numbers.
        QCOMPARE(int(result.outcome), int(AvatarUpload::Outcome::Uploaded));
        QVERIFY(result.address.startsWith(QLatin1String("http")));

        // An expired session keeps its own notice.
        m_env->server().testApi().failNextRest(AvatarUpload::kUploadPath, 401,
                                               QStringLiteral("登录已过期"));
        // Clears the toasts of the first upload, so the text checked below can come only from the
        // expired session.
        ToastUtils::resetForTests();
        const AvatarUpload::Result expired =
            await(AvatarUpload::run(QPointer<QWidget>(page), settings));
        QCOMPARE(int(expired.outcome), int(AvatarUpload::Outcome::Expired));
        QCOMPARE(ToastUtils::lastShownText(), AvatarUpload::kExpiredText);

        // Nothing picked: nothing happens.
        AvatarUpload::setPickerForTests([](QWidget*) { return QString(); });
        // An empty path is how the picker says that the user chose nothing.
        QCOMPARE(int(await(AvatarUpload::run(QPointer<QWidget>(page), settings)).outcome),
                 int(AvatarUpload::Outcome::Cancelled));
    }

    // How the flow ends on the own account page and on the create-group page when the picture
    // decodes as none, or when something unexpected breaks the flow: notices and console lines.
    void avatarFailuresEndAsThePageSays_data() {
        QTest::addColumn<bool>("ownPage");
        QTest::addColumn<bool>("unexpected");
        QTest::addColumn<QString>("toast");  // "" none
        QTest::addColumn<QStringList>("lines");
        // Both console lines are expected: first the failed crop that leads to the original being
        // used, then the server's answer, whose refusal ends in the toast.
        QTest::newRow("own page, no picture: sent as it is, the server refuses it")
            << true << false << u"图片上传失败，请重试"_s
            << QStringList{u"^裁剪失败，尝试使用原图$"_s, u"^OSS Response: "_s};
        QTest::newRow("create group, no picture: ends silently")
            << false << false << QString() << QStringList{};
        // The own page adds the error's text to its toast, while the create-group page in the next
        // row shows only the fixed words. The console line is the same for both.
        QTest::newRow("own page, unexpected failure")
            << true << true << u"上传失败: 选择器坏了"_s
            << QStringList{u"^上传头像异常: 选择器坏了\nstd::runtime_error$"_s};
        QTest::newRow("create group, unexpected failure")
            << false << true << u"上传失败"_s
            << QStringList{u"^上传头像异常: 选择器坏了\nstd::runtime_error$"_s};
    }
    void avatarFailuresEndAsThePageSays() {
        QFETCH(bool, ownPage);
        QFETCH(bool, unexpected);
        QFETCH(QString, toast);
        QFETCH(QStringList, lines);
        const QString text = writeFileFlows(m_dir, QStringLiteral("notes.jpg"), "not a picture");
        if (unexpected) {
            // The return type has to be written out, as the body only throws and would otherwise
            // be deduced as void, which does not fit the picker's signature.
            AvatarUpload::setPickerForTests(
                [](QWidget*) -> QString { throw std::runtime_error("选择器坏了"); });
        } else {
            AvatarUpload::setPickerForTests([text](QWidget*) { return text; });
        }
        // Has to be registered before the flow runs. An expected message that never appears fails
        // the test, so this also checks that each line is really written.
        for (const QString& line : lines)
            QTest::ignoreMessage(QtDebugMsg, QRegularExpression(line));
        NeighbourWindow window(false, 1200, 800);
        KIMUIKitProfileController controller;
        const auto own = await(m_env->kit->kitClient().getUsersInfo(QList<QString>{me()}));
        QVERIFY(own.data && !own.data->isEmpty());
        // Placed after the set-up, so that a toast shown while signing in or loading the user does
        // not count as the page's own.
        ToastUtils::resetForTests();
        if (ownPage) {
            auto* page = new UserDetailInfo(own.data->first(), &controller);
            window.push(page);
            const QString before = page->shownFaceUrl();
            await(page->showSelectAvatarPage());
            // A failed upload must leave the picture shown before it, not an empty or half-set
            // address.
            QCOMPARE(page->shownFaceUrl(), before);
        } else {
            auto* page = new CreateGroupChat({});
            window.embed(page);
            await(page->selectAvatar());
            QCOMPARE(page->faceUrl(), QString());
        }
        QCOMPARE(ToastUtils::lastShownText(), toast);
        // Checked for all four endings: a loading overlay left behind by an exception would block
        // the page.
        QVERIFY(!LoadingOverlay::isShowing());
    }

    // An unexpected failure's console line: the fixed text, the error, a line break and the
    // error's type in its written form.
    void avatarFailureLine_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("line");
        QTest::newRow("runtime error") << 0 << u"上传头像异常: 选择器坏了\nstd::runtime_error"_s;
        // Caught as std::exception, yet the line must name std::out_of_range: the type printed is
        // that of the object thrown, not of the reference.
        QTest::newRow("derived error") << 1 << u"上传头像异常: 3 > 2\nstd::out_of_range"_s;
        // The written form includes the anonymous namespace, so renaming or moving the struct
        // means changing this text as well.
        QTest::newRow("own error type")
            << 2 << u"上传头像异常: broken\n(anonymous namespace)::BrokenPictureFlows"_s;
    }
    void avatarFailureLine() {
        QFETCH(int, kind);
        QFETCH(QString, line);
        const QString prefix = u"上传头像异常: "_s;
        try {
            if (kind == 0) throw std::runtime_error("选择器坏了");
            if (kind == 1) throw std::out_of_range("3 > 2");
            throw BrokenPictureFlows();
        } catch (const std::exception& error) {
            // Called inside the handler while the error is still alive, since it is passed on by
            // reference.
            QCOMPARE(AvatarUpload::failureLine(prefix, error), line);
        }
    }

    void uploadAddress_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("addScheme");
        QTest::addColumn<QString>("address");  // "-" none
        QTest::newRow("code 0, no scheme, own page")
            << R"({"code":0,"data":{"image_url":"cdn.x/a.jpg"}})" << true << "https://cdn.x/a.jpg";
        QTest::newRow("no scheme, create-group page")
            << R"({"code":0,"data":{"image_url":"cdn.x/a.jpg"}})" << false << "cdn.x/a.jpg";
        // An address that already has a scheme is left alone; http is not turned into https.
        QTest::newRow("http kept")
            << R"({"code":200,"data":{"image_url":"http://a/b"}})" << true << "http://a/b";
        // An empty address counts as none even though the code reports success, so no page is
        // given an empty picture address.
        QTest::newRow("empty") << R"({"code":200,"data":{"image_url":""}})" << true << "-";
        QTest::newRow("refused") << R"({"code":400,"data":{"image_url":"a"}})" << true << "-";
    }
    void uploadAddress() {
        QFETCH(QString, body);
        QFETCH(bool, addScheme);
        QFETCH(QString, address);
        const auto found =
            AvatarUpload::addressOf(replyFlows(body.toUtf8().constData()), addScheme);
        if (address == QLatin1String("-")) {
            QVERIFY(!found);
        } else {
            QCOMPARE(found.value_or(QString()), address);
        }
    }

    // ---- group VIP labels

    void vipLabels_data() {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<bool>("glow");
        const QColor dark(Qt::black);
        // Level 3 is still red and still; level 4 in the next row is the first to be gold and to
        // glow.
        QTest::newRow("level 3") << R"({"is_vip":true,"vip_level":3,"is_expired":false})"
                                 << "读书会 (VIP3)" << QColor::fromRgba(GroupList::kVipRed)
                                 << false;
        QTest::newRow("level 4 glows")
            << R"({"is_vip":true,"vip_level":4,"is_expired":false})"
            << "读书会 (VIP4)" << QColor::fromRgba(GroupList::kVipGold) << true;
        // Expiry outranks the level: level 5 would be gold and glowing, but is grey and still once
        // expired. The level stays in the text.
        QTest::newRow("expired 5")
            << R"({"is_vip":true,"vip_level":5,"is_expired":true})"
            << "读书会 (VIP5)" << QColor::fromRgba(GroupList::kVipGrey) << false;
        // Without VIP the level is ignored, even a high one: the name stays bare and in the colour
        // the caller passed in.
        QTest::newRow("not VIP") << R"({"is_vip":false,"vip_level":9})"
                                 << "读书会" << dark << false;
        // A missing level reads as 0 and still gets its label, and a missing expiry reads as not
        // expired, otherwise the colour would be grey.
        QTest::newRow("level missing")
            << R"({"is_vip":true})"
            << "读书会 (VIP0)" << QColor::fromRgba(GroupList::kVipRed) << false;
    }
    void vipLabels() {
        QFETCH(QString, record);
        QFETCH(QString, text);
        QFETCH(QColor, colour);
        QFETCH(bool, glow);
        GroupInfo group;
        group.groupID = QStringLiteral("g1");
        group.groupName = QStringLiteral("读书会");
        const GroupVIPInfo info = GroupVIPInfo::fromJson(JsonFlows::parse(record.toStdString()));
        const GroupList::NameLabel label = GroupList::nameLabel(group, info, Qt::black);
        QCOMPARE(label.text, text);
        QCOMPARE(label.colour, colour);
        QCOMPARE(label.glow, glow);
    }

    void vipLookupAgainstTheServer() {
        const auto created = m_env->chat().createGroupAs(me(), QStringLiteral("Public"),
                                                         QStringLiteral("VIP群"), {});
        QVERIFY(created.ok() && created.data);
        const QString group = *created.data;
        QVERIFY(m_env->server().testApi().setGroupVip(group, 5));
        m_env->server().testApi().failNextRest(GroupList::kVipInfoPath, 500,
                                               QStringLiteral("服务器错误"));
        // The first request is made to fail and has to give no value, so the caller can tell
        // "unknown" from "not VIP".
        QVERIFY(!await(GroupList::getVIPInfo(group)));
        // A failure must not be cached, or the group would stay without its label for the rest of
        // the process. The next request shows that the server is asked again.
        QVERIFY(!GroupList::vipCache().contains(group));
        const auto info = await(GroupList::getVIPInfo(group));
        QVERIFY(info);
        QCOMPARE(info->vipLevel, 5);
        QVERIFY(info->isVip);
        // Cached for the process.
        QVERIFY(m_env->server().testApi().setGroupVip(group, 2));
        // The server now says 2, but 5 is still returned: a change on the server is not seen while
        // the entry is in the cache. This is also why init clears it.
        QCOMPARE(await(GroupList::getVIPInfo(group))->vipLevel, 5);
        // The JSON itself is well formed; what throws is reading a text where a boolean is needed.
        // Callers of fromJson therefore have to expect an exception.
        QVERIFY_THROWS_EXCEPTION(std::exception,
                                 GroupVIPInfo::fromJson(JsonFlows::parse(R"({"is_vip":"true"})")));
    }

    void vipLabelsDrawn() {
        QStringList groups;
        // One group for each look: red at level 3, gold and glowing at level 5, and a plain name.
        for (const auto& [name, level] :
             {std::pair{QStringLiteral("Lumora 公开群"), 3}, std::pair{QStringLiteral("金卡群"), 5},
              std::pair{QStringLiteral("普通群"), 0}}) {
            const auto created =
                m_env->chat().createGroupAs(me(), QStringLiteral("Public"), name, {});
            QVERIFY(created.ok() && created.data);
            // The group at level 0 gets no VIP record at all, so it stands for an ordinary group
            // and not for one with level 0.
            if (level > 0) QVERIFY(m_env->server().testApi().setGroupVip(*created.data, level));
            groups.append(*created.data);
        }
        // The groups were made directly in the chat service, so the view model has to load its
        // list before the page is built from it.
        await(serviceLocator.get<KUIFriendShipViewModel>()->loadGroupListData());
        NeighbourWindow window(false);
        auto* page = new GroupList(GroupList::Options{});
        window.embed(page);
        QTRY_COMPARE(page->groupView()->entries().size(), 3);
        // The labels depend on look-ups that finish later, so the test waits for both VIP groups
        // to be in the cache before it looks at what is drawn.
        QTRY_VERIFY(GroupList::vipCache().contains(groups.at(0)) &&
                    GroupList::vipCache().contains(groups.at(1)));
        // The one glowing label is the shared sheen, over the row of level 5 only.
        QTRY_COMPARE(page->findChildren<app::VIPGlowAnimation*>().size(), 1);
        auto* glow = page->findChildren<app::VIPGlowAnimation*>().first();
        QCOMPARE(glow->text(), QStringLiteral("金卡群 (VIP5)"));
        QCOMPARE(glow->baseColor(), QColor::fromRgba(GroupList::kVipGold));
        QCOMPARE(glow->font().pixelSize(), 14);
        QVERIFY(glow->isVisible());
        QTRY_VERIFY(glow->isAnimating());
        AZListViewContainer* rows = page->groupView()->listContainer();
        int glowRow = -1;
        // The order in the list need not be the order of creation, so the row is found through the
        // widget tree: it is the one whose index widget contains the glowing label. indexWidget
        // returns null for a row without a widget.
        for (int i = 0; i < rows->model()->rowCount(); ++i) {
            QWidget* holder = rows->view()->indexWidget(rows->model()->index(i));
            if (holder && holder->isAncestorOf(glow)) glowRow = i;
        }
        QVERIFY(glowRow >= 0);
        // The entries and the model rows share one index, which ties the label found on screen
        // back to the group with level 5.
        QCOMPARE(page->groupView()->entries().at(glowRow).groupInfo()->groupID, groups.at(1));
        saveNeighbourShot(window.navigator(), QStringLiteral("group_list_vip"));
        // A tap on the glowing name reaches the row under it.
        QSignalSpy clicked(rows, &AZListViewContainer::itemClicked);
        QTest::mouseClick(rows->view()->viewport(), Qt::LeftButton, {},
                          glow->mapTo(rows->view()->viewport(), glow->rect().center()));
        // Exactly one signal, carrying the row index: the label must neither swallow the click nor
        // cause a second one.
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(clicked.first().first().toInt(), glowRow);
    }

    // ---- saved login

    void renamedAccountKeepsItsPassword() {
        LoginAccountStore::NewLogin login;
        login.account = QStringLiteral("13900000001");
        login.accountType = QStringLiteral("phone");
        login.chatUserId = me();
        login.password = QStringLiteral("secret123");
        login.username = QStringLiteral("我");
        QVERIFY(await(LoginAccountStore::saveLoginAccount(login)));
        // Makes sure the password was stored in the first place, so that its presence after the
        // renaming means something.
        QCOMPARE(await(LoginAccountStore::accountPassword(me())), QStringLiteral("secret123"));
        QVERIFY(await(LoginAccountStore::renameAccountChatId(me(), QStringLiteral("my_new_acc"))));
        const auto list = LoginAccountStore::readAccountList();
        // Still one record: renaming changes the entry in place and does not add a second one
        // beside it.
        QVERIFY(list && list->size() == 1);
        QCOMPARE(QString::fromStdString((*list)[0]["chat_id"].get<std::string>()),
                 QStringLiteral("my_new_acc"));
        QCOMPARE(await(LoginAccountStore::accountPassword(QStringLiteral("my_new_acc"))),
                 QStringLiteral("secret123"));
        // The password moves with the account and is not copied; under the old chat ID nothing is
        // left to be read.
        QCOMPARE(await(LoginAccountStore::accountPassword(me())), QString());
        // No entry with that account: nothing is written.
        QVERIFY(!await(LoginAccountStore::renameAccountChatId(QStringLiteral("nobody"),
                                                              QStringLiteral("x_account"))));
    }
};

LUMORA_TEST_MAIN(TestContactFlows)
#include "tst_contact_flows.moc"
