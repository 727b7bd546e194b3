// The own account details page against the in-process server: its rows, the nickname, custom
// account and signature sheets with their checks and the server's answers, the saved login that
// follows a new account, and the avatar flow.

#include "app_server_env.h"
#include "chat_client.h"
#include "data_services/kit_chat_client.h"
#include "neighbour_test_support.h"
#include "picture_bytes.h"
#include "preferences.h"
#include "src/contact/avatar_upload.h"
#include "src/contact/custom_account_mapping.h"
#include "src/provider/login_account_store.h"
#include "src/provider/login_user_info.h"
#include "src/user_detail_info/user_detail_info.h"
#include "src/widgets/app_style.h"
#include "src/widgets/page_app_bar.h"
#include "test_main.h"
#include "ui/controller/kim_uikit_profile_controller.h"
#include "ui/widgets/avatar.h"
#include "utils/toast_utils.h"

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

// Drives the account details page of the signed-in user against a server started afresh for each
// data row, and compares what the page shows with what the server and the local stores hold
// afterwards. A test opens the page through openPage(), which waits until the account has loaded,
// then opens a sheet, types through submitSheet() and waits for the toast that marks the outcome.
// After that it reads the row labels, asks the server again through ownProfile() and looks at the
// LoginUserInfo singleton. init() and cleanup() set up and tear down the shared server, controller
// and window, so the helpers work only between those two calls.
class TestUserDetailInfo : public QObject {
    Q_OBJECT

    std::unique_ptr<NeighbourServerEnv> m_env;
    // Declared after m_env, so even plain member destruction takes the window down before the
    // server.
    std::unique_ptr<NeighbourWindow> m_window;
    // Owned here through a raw pointer: init() creates it, cleanup() deletes it, and the page
    // merely borrows it.
    KIMUIKitProfileController* m_controller = nullptr;
    // Lives as long as the test object, so picture files from different rows share one directory
    // and a repeated name overwrites the earlier file.
    QTemporaryDir m_dir;

    QString me() const { return m_env->me.chatID; }

    // Asks the server again at each call, so it shows what was really stored and not what the page
    // believes. A failed or empty lookup gives a default UserInfo with no fields set.
    UserInfo ownProfile() const {
        const auto users = await(m_env->kit->kitClient().getUsersInfo(QList<QString>{me()}));
        return users.data && !users.data->isEmpty() ? users.data->first() : UserInfo{};
    }

    // The page for the signed-in user's record, shown in a window of the given size.
    UserDetailInfo* openPage(bool desktop = true, const std::optional<UserInfo>& record = {}) {
        m_window = std::make_unique<NeighbourWindow>(false, desktop ? 1200 : 390,
                                                     desktop ? 800 : 844, desktop);
        // The argument of value_or() is evaluated even when a record is passed in, so the server
        // lookup happens in both cases.
        auto* page = new UserDetailInfo(record.value_or(ownProfile()), m_controller);
        QSignalSpy loaded(page, &UserDetailInfo::accountLoaded);
        m_window->push(page);
        // wait() counts only signals that arrive after it starts, so accountLoaded has to come out
        // of the event loop and not from within push(). After five seconds without it the caller
        // gets a null page, which is why tests check the pointer first.
        if (!loaded.wait(5000)) return nullptr;
        return page;
    }

    static QString rowValue(UserDetailInfo* page, const QString& name) {
        auto* label = page->findChild<QLabel*>(name);
        return label ? label->text() : u"<none>"_s;
    }

    // Types into the open sheet's field and presses its "确定".
    static void submitSheet(UserDetailInfo* page, const QString& text) {
        QWidget* sheet = page->openSheet();
        // QVERIFY returns from the function it stands in, so the helper has to be void, and a
        // failure here ends the helper but not the calling test.
        QVERIFY(sheet);
        // The single-line and the multi-line editor carry the same object name, so the type given
        // to findChild tells them apart. The account sheet has a QLineEdit, the signature sheet a
        // QPlainTextEdit.
        if (auto* line = sheet->findChild<QLineEdit*>(QStringLiteral("userDetailSheetField"))) {
            line->setText(text);
        } else {
            sheet->findChild<QPlainTextEdit*>(QStringLiteral("userDetailSheetField"))
                ->setPlainText(text);
        }
        // The click returns before a server answer has to be there, so callers poll for the toast
        // or the changed state.
        QTest::mouseClick(sheet->findChild<QPushButton*>(QStringLiteral("userDetailSheetConfirm")),
                          Qt::LeftButton);
    }

    // A null format writes plain text under the given name, which yields a file whose extension
    // promises a picture that its bytes do not hold. The QFile closes on return, so the content is
    // on disk before the caller uses the path.
    QString writePicture(const QString& name, const char* format) {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(format ? encodedPicture(QSize(400, 300), format, Qt::darkCyan)
                          : QByteArray("plain text, no picture"));
        return path;
    }

private Q_SLOTS:
    void init() {
        m_env = std::make_unique<NeighbourServerEnv>();
        QVERIFY(m_env->start());
        // The holder is a singleton that outlives a row. Without this reset a nickname or
        // signature from an earlier row could satisfy, or break, the checks on what the page
        // wrote.
        LoginUserInfo::instance().setLoginUserInfo(UserInfo{});
        m_controller = new KIMUIKitProfileController;
    }
    void cleanup() {
        // The window goes first because the page inside it was given the controller pointer, and
        // the server goes last so that both still have it while they are torn down.
        m_window.reset();
        delete m_controller;
        m_controller = nullptr;
        m_env.reset();
    }

    // The four rows as drawn: without a custom account the chat user ID, with one that account;
    // a user without a nickname shows the account in its place.
    void rows_data() {
        QTest::addColumn<bool>("desktop");
        QTest::addColumn<QString>("account");  // "" none saved
        QTest::addColumn<bool>("withNick");
        QTest::newRow("desktop, own account") << true << u"lumora_me1"_s << true;
        QTest::newRow("phone, no account, no nickname") << false << QString() << false;
    }
    void rows() {
        QFETCH(bool, desktop);
        QFETCH(QString, account);
        QFETCH(bool, withNick);
        // Saved before the page opens, because the page loads the account while opening.
        if (!account.isEmpty()) {
            QVERIFY(CustomAccountMapping::saveAccepted(
                await(CustomAccountMapping::save(me(), account))));
        }
        UserInfo record = ownProfile();
        // Sixty wide characters are far more than a 390 pixel window can show on one line, which
        // gives the width check below something to catch.
        record.selfSignature = desktop ? u"天天向上"_s : QString(60, u'长');
        // Sets a present but empty nickname, not an absent one; the page has to treat the empty
        // text as no nickname.
        if (!withNick) record.nickName = QString();
        UserDetailInfo* page = openPage(desktop, record);
        QVERIFY(page);
        const QString shownAccount = account.isEmpty() ? me() : account;
        QCOMPARE(page->findChild<PageAppBar*>()->title(), QStringLiteral("详细资料"));
        QCOMPARE(rowValue(page, u"userDetailAccount"_s), shownAccount);
        // With the nickname emptied, this row and the account row both show the chat user ID.
        QCOMPARE(rowValue(page, u"userDetailNick"_s),
                 withNick ? record.nickName.value_or(QString()) : shownAccount);
        QCOMPARE(rowValue(page, u"userDetailSignature"_s), *record.selfSignature);
        // A long value stays within its row.
        QTRY_VERIFY(page->findChild<QWidget*>(QStringLiteral("userDetailSignatureRow"))->width() <=
                    page->width());
        auto* avatar = page->findChild<Avatar*>(QStringLiteral("userDetailAvatar"));
        QVERIFY(avatar);
        QCOMPARE(avatar->size(), QSize(48, 48));
        // Exactly one match per caption catches a missing row as well as one drawn twice.
        for (const QString& label : {u"头像"_s, u"昵称"_s, u"账号"_s, u"个性签名"_s}) {
            QTRY_COMPARE(neighbourLabels(page, label).size(), 1);
        }
        const KUITheme theme = AppStyle::theme();
        const QColor expected =
            (desktop ? theme.wideBackgroundColor : theme.weakBackgroundColor).value_or(QColor());
        // A theme without this colour leaves the expected value invalid, and the comparison is
        // then skipped.
        if (expected.isValid()) QCOMPARE(page->palette().color(QPalette::Window), expected);
        saveNeighbourShot(m_window->navigator(),
                          desktop ? u"user_detail_info_1200x800"_s : u"user_detail_info_390x844"_s);
        // The account sheet opens with the shown account.
        QTest::mouseClick(page->findChild<QWidget*>(QStringLiteral("userDetailAccountRow")),
                          Qt::LeftButton);
        QTRY_VERIFY(page->openSheet());
        auto* field =
            page->openSheet()->findChild<QLineEdit*>(QStringLiteral("userDetailSheetField"));
        // On the phone row no account was saved, so the field starts with the chat user ID.
        QCOMPARE(field->text(), shownAccount);
        // Typing goes into the field at once.
        m_window->navigator()->activateWindow();
        // QApplication::focusWidget() is null while no window of the application is active, so the
        // window must be active before the focus can be checked.
        QVERIFY(QTest::qWaitForWindowActive(m_window->navigator()));
        QTRY_COMPARE(QApplication::focusWidget(), field);
        QCOMPARE(neighbourLabels(page->openSheet(), UserDetailInfo::kAccountHint).size(), 1);
        saveNeighbourShot(m_window->navigator(), desktop ? u"user_detail_account_1200x800"_s
                                                         : u"user_detail_account_390x844"_s);
    }

    void nicknameRules_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("toast");  // "" sent
        QTest::newRow("blanks") << u"   "_s << u"昵称不能为空"_s;
        QTest::newRow("one character") << u"甲"_s << u"昵称长度必须在2-30位之间"_s;
        // Four characters typed, two left after trimming: the length rule counts the trimmed text,
        // and two is the lowest length it accepts.
        QTest::newRow("two") << u" 甲乙 "_s << QString();
        // The chat service takes 64 bytes: thirty letters fit.
        QTest::newRow("thirty") << QString(30, u'n') << QString();
        QTest::newRow("thirty-one") << QString(31, u'名') << u"昵称长度必须在2-30位之间"_s;
    }
    void nicknameRules() {
        QFETCH(QString, typed);
        QFETCH(QString, toast);
        UserDetailInfo* page = openPage();
        QVERIFY(page);
        page->editNickname();
        QVERIFY(page->openSheet());
        submitSheet(page, typed);
        if (!toast.isEmpty()) {
            QTRY_COMPARE(ToastUtils::lastShownText(), toast);
            // A refused input keeps the sheet open, so the user can correct it.
            QVERIFY(page->openSheet());
            return;
        }
        const QString nick = typed.trimmed();
        QTRY_COMPARE(ToastUtils::lastShownText(), QStringLiteral("修改成功"));
        // Checked without a retry, so the sheet must already be closed when the success toast
        // appears.
        QVERIFY(!page->openSheet());
        // One accepted name has to reach four places: the page's record, its row, the
        // application's holder and the server.
        QCOMPARE(page->userProfile().nickName.value_or(QString()), nick);
        QCOMPARE(rowValue(page, u"userDetailNick"_s), nick);
        QCOMPARE(LoginUserInfo::instance().userProfile().nickName.value_or(QString()), nick);
        QCOMPARE(ownProfile().nickName.value_or(QString()), nick);
    }

    // A server that does not take the name: its message, the chat service's name stays, the
    // application's holder keeps the old one. Code 0 is no success here.
    void nicknameRefusedByTheServer_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("toast");
        QTest::newRow("code 0") << 0 << u"名称不可用"_s << u"名称不可用"_s;
        QTest::newRow("400 without a message") << 400 << QString() << u"同步到服务器失败"_s;
    }
    void nicknameRefusedByTheServer() {
        QFETCH(int, code);
        QFETCH(QString, message);
        QFETCH(QString, toast);
        UserDetailInfo* page = openPage();
        QVERIFY(page);
        // Armed before the sheet is submitted, and for this one path, so the chat service still
        // accepts the name while the application server turns it down.
        m_env->server().testApi().failNextRest(UserDetailInfo::kUpdateUsernamePath, code, message);
        page->editNickname();
        submitSheet(page, u"新名字"_s);
        QTRY_COMPARE(ToastUtils::lastShownText(), toast);
        // Retried, unlike in the success case, because here the sheet may close a little after the
        // toast.
        QTRY_VERIFY(!page->openSheet());
        QCOMPARE(rowValue(page, u"userDetailNick"_s), u"新名字"_s);
        QCOMPARE(ownProfile().nickName.value_or(QString()), u"新名字"_s);
        // Compares with an unset optional, which differs from an empty nickname. init() cleared
        // the holder, so any write by the page would show up here.
        QCOMPARE(LoginUserInfo::instance().userProfile().nickName, std::optional<QString>());
    }

    void accountRules_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("toast");
        QTest::newRow("empty") << u"  "_s << u"请输入账号"_s;
        // Each of the two rows breaks one rule: "abcdef" has letters but only six characters,
        // while "1234567" is long enough at seven but has no letter.
        QTest::newRow("six letters") << u"abcdef"_s << u"账号长度必须大于6位"_s;
        QTest::newRow("seven digits") << u"1234567"_s << u"账号必须包含至少一个英文字符"_s;
    }
    void accountRules() {
        QFETCH(QString, typed);
        QFETCH(QString, toast);
        UserDetailInfo* page = openPage();
        QVERIFY(page);
        page->editAccount();
        submitSheet(page, typed);
        QTRY_COMPARE(ToastUtils::lastShownText(), toast);
        QVERIFY(page->openSheet());
        // The empty optional shows that the refused text was not stored on the server either.
        QVERIFY(!await(CustomAccountMapping::account(me())));
    }

    // A new account is saved on the server and the saved login that carried the old one follows
    // it, remembered password included; with no such login nothing local is written.
    void accountSaved_data() {
        QTest::addColumn<bool>("savedLogin");
        QTest::newRow("saved login follows") << true;
        QTest::newRow("no saved login") << false;
    }
    void accountSaved() {
        QFETCH(bool, savedLogin);
        if (savedLogin) {
            LoginAccountStore::NewLogin login;
            login.account = QStringLiteral("13900000001");
            login.accountType = QStringLiteral("phone");
            // Ties the saved login to the page's user, although its account is a phone number and
            // not the chat user ID.
            login.chatUserId = me();
            login.password = AppServerEnv::kPassword;
            login.username = QStringLiteral("我");
            QVERIFY(await(LoginAccountStore::saveLoginAccount(login)));
        }
        // Taken after the optional login is saved and before the edit, so any later difference
        // comes from the page.
        const auto before = Preferences::instance().getString(QStringLiteral("login_accounts"));
        UserDetailInfo* page = openPage();
        QVERIFY(page);
        page->editAccount();
        submitSheet(page, u" lumora_acc-1 "_s);
        QTRY_COMPARE(ToastUtils::lastShownText(), QStringLiteral("修改成功"));
        QVERIFY(!page->openSheet());
        QCOMPARE(rowValue(page, u"userDetailAccount"_s), u"lumora_acc-1"_s);
        QCOMPARE(await(CustomAccountMapping::account(me())).value_or(QString()), u"lumora_acc-1"_s);
        if (!savedLogin) {
            // Comparing the raw stored string catches any rewrite of the list, not just a new
            // entry.
            QCOMPARE(Preferences::instance().getString(QStringLiteral("login_accounts")), before);
            return;
        }
        const auto list = LoginAccountStore::readAccountList();
        // Still one entry: the saved login was changed in place and no second one was added beside
        // it.
        QVERIFY(list && list->size() == 1);
        QCOMPARE(QString::fromStdString((*list)[0]["chat_id"].get<std::string>()),
                 u"lumora_acc-1"_s);
        // The password must be found under the new account, otherwise the renamed login would have
        // lost it.
        QCOMPARE(await(LoginAccountStore::accountPassword(u"lumora_acc-1"_s)),
                 AppServerEnv::kPassword);
    }

    // Another user's chat user ID or account is taken: the sheet stays with the server's refusal.
    void accountTaken() {
        const CreatedAccount other = m_env->addAccount(41, QStringLiteral("乙"));
        UserDetailInfo* page = openPage();
        QVERIFY(page);
        page->editAccount();
        // The other user has saved no custom account, so this covers a clash with a plain chat
        // user ID.
        submitSheet(page, other.chatID);
        QTRY_COMPARE(ToastUtils::lastShownText(), QStringLiteral("修改失败账号已存在"));
        QVERIFY(page->openSheet());
        QCOMPARE(rowValue(page, u"userDetailAccount"_s), me());
    }

    void signature_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("refused");
        QTest::newRow("trimmed") << u"  好好学习 "_s << false;
        QTest::newRow("empty is sent too") << QString() << false;
        QTest::newRow("refused: nothing happens") << u"x"_s << true;
    }
    void signature() {
        QFETCH(QString, typed);
        QFETCH(bool, refused);
        UserInfo record = ownProfile();
        // Set in the record handed to the page and not on the server, so the old text seen in the
        // sheet and the row comes from that record.
        record.selfSignature = u"旧签名"_s;
        UserDetailInfo* page = openPage(true, record);
        QVERIFY(page);
        page->editSignature();
        QCOMPARE(page->openSheet()
                     ->findChild<QPlainTextEdit*>(QStringLiteral("userDetailSheetField"))
                     ->toPlainText(),
                 u"旧签名"_s);
        // Armed after the page has opened, so that nothing done during loading can use up the
        // failure meant for the save.
        if (refused) {
            m_env->chat().failNext(QStringLiteral("client.setSelfInfo"), 6017, u"refused"_s);
        }
        submitSheet(page, typed);
        if (refused) {
            // A refusal leaves no visible sign to poll for, so the test gives the answer a fixed
            // time to arrive and then checks that nothing has changed.
            QTest::qWait(200);
            QVERIFY(page->openSheet());
            QCOMPARE(rowValue(page, u"userDetailSignature"_s), u"旧签名"_s);
            QCOMPARE(ToastUtils::lastShownText(), QString());
            return;
        }
        QTRY_COMPARE(ToastUtils::lastShownText(), QStringLiteral("修改成功"));
        QVERIFY(!page->openSheet());
        QCOMPARE(rowValue(page, u"userDetailSignature"_s), typed.trimmed());
        QCOMPARE(ownProfile().selfSignature.value_or(QString()), typed.trimmed());
        // The "-" fallback separates a holder that was never written from one holding an empty
        // signature, which matters for the row that sends empty text.
        QCOMPARE(LoginUserInfo::instance().userProfile().selfSignature.value_or(u"-"_s),
                 typed.trimmed());
    }

    // The avatar: a picture becomes the new face on the chat service and on the page; a file
    // that is no picture goes up as it is, and the server's refusal leaves the face as it was.
    void avatar_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("picture");
        QTest::newRow("JPEG") << u"face.jpg"_s << true;
        QTest::newRow("not a picture") << u"notes.jpg"_s << false;
    }
    void avatar() {
        QFETCH(QString, name);
        QFETCH(bool, picture);
        // Both files end in .jpg, so the outcome depends on their content and not on the name.
        const QString path = writePicture(name, picture ? "JPEG" : nullptr);
        UserDetailInfo* page = openPage();
        QVERIFY(page);
        const QString before = page->shownFaceUrl();
        // Stands in for the file dialog, which would otherwise block the test. The path is
        // captured by value, and each row installs its own picker.
        AvatarUpload::setPickerForTests([path](QWidget*) { return path; });
        // Waits for the whole flow to finish, so the checks below compare directly without
        // retries.
        await(page->showSelectAvatarPage());
        if (!picture) {
            QCOMPARE(ToastUtils::lastShownText(), QStringLiteral("图片上传失败，请重试"));
            QCOMPARE(page->shownFaceUrl(), before);
            QCOMPARE(ownProfile().faceUrl.value_or(QString()), before);
            return;
        }
        QCOMPARE(ToastUtils::lastShownText(), QStringLiteral("头像更新成功"));
        const QString face = page->shownFaceUrl();
        // The page must show an address that the picture was uploaded to, not the local file path.
        QVERIFY(face.startsWith(QLatin1String("http")));
        QVERIFY(face != before);
        QCOMPARE(ownProfile().faceUrl.value_or(QString()), face);
        QCOMPARE(page->findChild<Avatar*>(QStringLiteral("userDetailAvatar"))->faceUrl(), face);
        QCOMPARE(LoginUserInfo::instance().userProfile().faceUrl.value_or(QString()), face);
    }
};

// Supplies main() for this test class. The moc file is included below because a Q_OBJECT class
// defined in a .cpp file needs its generated code in the same translation unit.
LUMORA_TEST_MAIN(TestUserDetailInfo)
#include "tst_user_detail_info.moc"
