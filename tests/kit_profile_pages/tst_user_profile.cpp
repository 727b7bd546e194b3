// The kit's user profile page inside a signed-in kit, against the in-process server: what it
// shows for friends, strangers, blocked users and the user's own profile, the remark editor,
// the switches, and where the page goes after a friend was deleted (a desktop popup closes,
// never the route under it).

#include "business_logic/kui_profile_view_model.h"
#include "chat/chat_service.h"
#include "data_services/service_locator.h"
#include "kit_fixture.h"
#include "profile_pages_test_support.h"
#include "test_main.h"
#include "test_server.h"
#include "ui/views/KIMUIKitProfile/kim_uikit_profile.h"
#include "ui/widgets/kui_kit_switch.h"
#include "ui/widgets/kui_kit_wide_popup.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

namespace {

// The signed-in user, a friend made in init() and a stranger. Only the latter two are created by
// name; kMe is first mentioned to the server by signIn().
const QString kMe = QStringLiteral("up_me");
const QString kFriend = QStringLiteral("up_friend");
const QString kStranger = QStringLiteral("up_stranger");
// The code the server answers with when a remark save is refused. The test looks only at the
// editor staying open, never at the number.
constexpr int kRefused = 10007;

// Asks for the account sections in a fixed order, with the divider between groups. The remark bar
// and the block switch are always requested here, so when a test finds one missing, the page
// itself left it out for that kind of user.
QList<ProfileWidgetEnum> fullOrder() {
    using E = ProfileWidgetEnum;
    return {E::userInfoCard,      E::operationDivider,   E::remarkBar,   E::nicknameBar,
            E::userAccountBar,    E::genderBar,          E::birthdayBar, E::operationDivider,
            E::addToBlockListBar, E::pinConversationBar, E::messageMute, E::operationDivider,
            E::addAndDeleteArea};
}

}  // namespace

class TestUserProfile : public QObject {
    Q_OBJECT

    std::unique_ptr<KitFixture> m_kit;
    // Declared after m_kit, so it is destroyed first even without cleanup(): widgets must not
    // outlive the services they read from.
    std::unique_ptr<QWidget> m_window;

    // Builds the page and, with no host given, places it in m_window. Without a life cycle the
    // page gets nullopt and deletes a friend unasked; vetoedDeleteStays passes one that refuses.
    KIMUIKitProfile* open(const QString& userID, QWidget* host = nullptr,
                          std::optional<ProfileLifeCycle> lifeCycle = std::nullopt) {
        auto* page = new KIMUIKitProfile(userID, fullOrder(), std::nullopt, std::move(lifeCycle));
        if (!host) placePage(m_window.get(), page);
        return page;
    }

    // Runs the event loop for up to five seconds until the page stops loading, so the in-process
    // server can answer meanwhile. It returns false on timeout, so callers wrap it in QVERIFY.
    bool loaded(KIMUIKitProfile* page) {
        return QTest::qWaitFor([page]() { return !page->isLoading(); }, 5000);
    }

    // Finds a switch by the title of its row, giving nullptr when there is no such row or the row
    // is hidden. Tests call it again after a click instead of keeping the pointer, so a row the
    // page has rebuilt does no harm.
    KUIKitSwitch* switchOf(QWidget* page, const QString& title) {
        for (auto* item : page->findChildren<QWidget*>(QStringLiteral("operationItem"))) {
            auto* label = item->findChild<QLabel*>(QStringLiteral("operationItemTitle"));
            // isVisibleTo(page) asks whether the row would show if the page did, so the result
            // does not depend on the window being on screen.
            if (label && label->text() == title && item->isVisibleTo(page)) {
                return item->findChild<KUIKitSwitch*>();
            }
        }
        return nullptr;
    }

    // Tells three cases apart: a remark, an empty string for a friend without one, and a marker
    // text for a user not in the friend list. The marker lets the delete tests prove that the
    // friendship itself is gone. A result without data counts as an empty list and gives the
    // marker too.
    QString remarkOnServer(const QString& userID) {
        const auto list = await(m_kit->kitClient().friendshipManager().getFriendList());
        for (const FriendInfo& info : list.data.value_or(QList<FriendInfo>{})) {
            if (info.userID == userID) return info.friendRemark;
        }
        return QStringLiteral("<not a friend>");
    }

private Q_SLOTS:
    void init() {
        m_window = makePageWindow();
        m_kit = std::make_unique<KitFixture>();
        m_kit->createUser(kFriend, QStringLiteral("好友甲"));
        m_kit->createUser(kStranger, QStringLiteral("路人"));
        QVERIFY(m_kit->signIn(kMe));
        QVERIFY(m_kit->waitForSelfInfo());
        // Comes after signIn(), because kMe has to exist on the server before it can be given a
        // friend.
        m_kit->chat().makeFriends(kMe, kFriend);
    }

    void cleanup() {
        // The popup goes first, while the window it was shown over still lives. A test that
        // stopped early would otherwise leave it counted as showing for the next one. Then the
        // window goes, and the kit last.
        KUIKitWidePopup::closeWidePopup();
        m_window.reset();
        m_kit.reset();
    }

    void friendShowsSectionsAndShot() {
        KIMUIKitProfile* page = open(kFriend);
        QVERIFY(loaded(page));
        QVERIFY(page->isFriend());
        QCOMPARE(labelsWithText(page, QStringLiteral("好友甲")).size(), 2);  // card and nick row
        QVERIFY(!labelsWithText(page, QStringLiteral("ID:  ") + kFriend).isEmpty());
        QVERIFY(page->findChild<QPushButton*>(QStringLiteral("profileDeleteFriend")));
        QVERIFY(!page->findChild<QPushButton*>(QStringLiteral("profileAddFriend")));
        QVERIFY(switchOf(page, QStringLiteral("加入黑名单")));
        // makeFriends() sets no remark, so the bar shows its placeholder, the same text a blank
        // save brings back in remarkEditing.
        QCOMPARE(page->findChild<QLabel*>(QStringLiteral("profileRemarkText"))->text(),
                 QStringLiteral("设置备注名"));
        saveTestScreenshot(m_window.get(), QStringLiteral("user_profile_desktop"));
    }

    void emptyUserIDStaysLoading() {
        KIMUIKitProfile* page = open(QString());
        // Nothing signals that a load did not start, so the test gives a wrong one 300 ms to
        // finish. Checked at once, isLoading() would be true for any user.
        QTest::qWait(300);
        QVERIFY(page->isLoading());
        QVERIFY(page->findChild<QWidget*>(QStringLiteral("profileLoadingWave"))->isVisible());
    }

    void strangerAndBlockedStranger() {
        KIMUIKitProfile* page = open(kStranger);
        QVERIFY(loaded(page));
        QVERIFY(!page->isFriend());
        QVERIFY(page->findChild<QPushButton*>(QStringLiteral("profileAddFriend")));
        // No remark for strangers.
        QVERIFY(!page->findChild<QWidget*>(QStringLiteral("profileRemarkBar")));
        KUIKitSwitch* block = switchOf(page, QStringLiteral("加入黑名单"));
        QVERIFY(block);
        QTest::mouseClick(block, Qt::LeftButton);
        // The click returns before the block has taken effect, so the model is polled. The buttons
        // are polled separately below, since the page may follow the model a little later.
        QTRY_VERIFY(page->model()->isBlocked());
        // A blocked stranger gets no friend button at all.
        QTRY_VERIFY(!page->findChild<QPushButton*>(QStringLiteral("profileAddFriend")));
        QVERIFY(!page->findChild<QPushButton*>(QStringLiteral("profileDeleteFriend")));
        QVERIFY(switchOf(page, QStringLiteral("加入黑名单"))->isChecked());
    }

    void ownProfileHasNoBlackListAndNoFriendButton() {
        KIMUIKitProfile* page = open(kMe);
        QVERIFY(loaded(page));
        QVERIFY(page->isSelf());
        QVERIFY(!switchOf(page, QStringLiteral("加入黑名单")));
        QVERIFY(!page->findChild<QPushButton*>(QStringLiteral("profileAddFriend")));
        QVERIFY(!page->findChild<QPushButton*>(QStringLiteral("profileDeleteFriend")));
        // Shows that the page did build its switch rows, so the missing block switch above is not
        // just the sign of an empty page.
        QVERIFY(switchOf(page, QStringLiteral("置顶聊天")));
    }

    void pinWithoutStoredConversationStaysOff() {
        KIMUIKitProfile* page = open(kFriend);
        QVERIFY(loaded(page));
        // init() makes the two friends but sends no message, so no conversation is stored. The
        // page still offers one with an ID built from the user's, here "c2c_up_friend".
        QVERIFY(!page->model()->userProfile()->conversation);
        QCOMPARE(page->shownConversation().conversationID, QStringLiteral("c2c_") + kFriend);
        QSignalSpy changed(page->model(), &KUIProfileViewModel::changed);
        QTest::mouseClick(switchOf(page, QStringLiteral("置顶聊天")), Qt::LeftButton);
        // The switch was off before the click as well, so reading it right away would prove
        // nothing. The model's notice marks the point where the attempt has been dealt with.
        QTRY_VERIFY(changed.count() >= 1);
        QVERIFY(!switchOf(page, QStringLiteral("置顶聊天"))->isChecked());
    }

    void pinAndMuteAStoredConversation() {
        // A received text is what creates the stored conversation; the empty third argument is the
        // group, as this is a one-to-one message.
        QVERIFY(m_kit->chat().sendTextAs(kFriend, kMe, QString(), QStringLiteral("hi")).ok());
        KIMUIKitProfile* page = open(kFriend);
        // loaded() is not enough here: pinning needs the stored conversation, so the wait goes on
        // until the model has that too.
        QVERIFY(QTest::qWaitFor(
            [page]() { return !page->isLoading() && page->model()->userProfile()->conversation; },
            5000));
        QTest::mouseClick(switchOf(page, QStringLiteral("置顶聊天")), Qt::LeftButton);
        QTRY_VERIFY(switchOf(page, QStringLiteral("置顶聊天"))->isChecked());
        // Reads the pin back through the client instead of the page, so a switch that only looks
        // checked would not pass.
        const auto stored = await(m_kit->kitClient().conversationManager().getConversation(
            QStringLiteral("c2c_") + kFriend));
        QVERIFY(stored.data && stored.data->isPinned);
        QTest::mouseClick(switchOf(page, QStringLiteral("消息免打扰")), Qt::LeftButton);
        QTRY_VERIFY(switchOf(page, QStringLiteral("消息免打扰"))->isChecked());
    }

    // Runs save, cancel, refusal and blank save on one page, each step starting from the remark
    // the last one left. The field is looked up anew whenever the editor opens, as the old pointer
    // may belong to a closed editor.
    void remarkEditing() {
        KIMUIKitProfile* page = open(kFriend);
        QVERIFY(loaded(page));
        QTest::mouseClick(page->findChild<QToolButton*>(QStringLiteral("profileRemarkEdit")),
                          Qt::LeftButton);
        QTRY_VERIFY(page->findChild<QLineEdit*>(QStringLiteral("profileRemarkField")));
        auto* field = page->findChild<QLineEdit*>(QStringLiteral("profileRemarkField"));
        // The test never sets the focus itself: opening the editor has to do that.
        QTRY_VERIFY(field->hasFocus());
        // Two blanks in front and one behind: the label and the server must both end up with the
        // three characters alone.
        field->insert(QStringLiteral("  老同学 "));
        QTest::mouseClick(page->findChild<QToolButton*>(QStringLiteral("profileRemarkConfirm")),
                          Qt::LeftButton);
        QTRY_VERIFY(!page->isEditingRemark());
        QTRY_COMPARE(page->findChild<QLabel*>(QStringLiteral("profileRemarkText"))->text(),
                     QStringLiteral("老同学"));
        QCOMPARE(remarkOnServer(kFriend), QStringLiteral("老同学"));

        // Cancelling discards the typed text; the editor opens again at the stored remark.
        QTest::mouseClick(page->findChild<QToolButton*>(QStringLiteral("profileRemarkEdit")),
                          Qt::LeftButton);
        QTRY_VERIFY(page->findChild<QLineEdit*>(QStringLiteral("profileRemarkField")));
        field = page->findChild<QLineEdit*>(QStringLiteral("profileRemarkField"));
        QCOMPARE(field->text(), QStringLiteral("老同学"));
        QTest::keyClicks(field, QStringLiteral("xyz"));
        QTest::mouseClick(page->findChild<QToolButton*>(QStringLiteral("profileRemarkCancel")),
                          Qt::LeftButton);
        QTRY_VERIFY(page->findChild<QLabel*>(QStringLiteral("profileRemarkText")));
        QTest::mouseClick(page->findChild<QToolButton*>(QStringLiteral("profileRemarkEdit")),
                          Qt::LeftButton);
        QTRY_VERIFY(page->findChild<QLineEdit*>(QStringLiteral("profileRemarkField")));
        QCOMPARE(page->findChild<QLineEdit*>(QStringLiteral("profileRemarkField"))->text(),
                 QStringLiteral("老同学"));

        // A refused save keeps the editor open with the typed text.
        field = page->findChild<QLineEdit*>(QStringLiteral("profileRemarkField"));
        field->setText(QStringLiteral("新备注"));
        // Must be set before the click, as it applies to the next call of that name only. The
        // blank save further down goes through again without any reset.
        m_kit->chat().failNext(QStringLiteral("friendship.setFriendRemark"), kRefused, {});
        QTest::mouseClick(page->findChild<QToolButton*>(QStringLiteral("profileRemarkConfirm")),
                          Qt::LeftButton);
        // The editor is open before the refusal arrives as well, so a polling check would pass at
        // once. The fixed wait gives the answer time to close it wrongly.
        QTest::qWait(500);
        QVERIFY(page->isEditingRemark());
        QCOMPARE(page->findChild<QLineEdit*>(QStringLiteral("profileRemarkField"))->text(),
                 QStringLiteral("新备注"));

        // Blanks store an empty remark: the placeholder shows again.
        page->findChild<QLineEdit*>(QStringLiteral("profileRemarkField"))
            ->setText(QStringLiteral("   "));
        QTest::mouseClick(page->findChild<QToolButton*>(QStringLiteral("profileRemarkConfirm")),
                          Qt::LeftButton);
        QTRY_VERIFY(!page->isEditingRemark());
        QTRY_COMPARE(page->findChild<QLabel*>(QStringLiteral("profileRemarkText"))->text(),
                     QStringLiteral("设置备注名"));
        // An empty remark, not the marker text: the user is still a friend.
        QCOMPARE(remarkOnServer(kFriend), QString());
    }

    void sameUserDoesNotReload() {
        KIMUIKitProfile* page = open(kFriend);
        QVERIFY(loaded(page));
        QSignalSpy changed(page->model(), &KUIProfileViewModel::changed);
        page->setUserID(kFriend);
        QTest::qWait(300);
        QCOMPARE(changed.count(), 0);
        page->setUserID(kStranger);
        // Checked without running the event loop: a new ID must put the page into loading at once,
        // before any answer.
        QVERIFY(page->isLoading());
        QTRY_VERIFY(!page->isLoading());
        // friendInfo is filled for a stranger as well, so its presence does not mean friendship;
        // isFriend() answers that.
        QCOMPARE(page->model()->userProfile()->friendInfo->userID, kStranger);
    }

    // Deleting a friend from a page shown as a route asks the host to pop that page.
    void deleteFromRoutePops() {
        KIMUIKitProfile* page = open(kFriend);
        QVERIFY(loaded(page));
        QSignalSpy pop(page, &KIMUIKitProfile::popRequested);
        QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("profileDeleteFriend")),
                          Qt::LeftButton);
        QTRY_COMPARE(pop.count(), 1);
        QCOMPARE(remarkOnServer(kFriend), QStringLiteral("<not a friend>"));
    }

    // Inside a desktop popup only the popup closes; the route under it is left alone.
    void deleteFromPopupClosesOnlyThePopup() {
        // The page is deleted along with the popup, and a QPointer turns null when that happens. A
        // plain pointer would dangle in the check below.
        QPointer<KIMUIKitProfile> page;
        KUIKitPopupOptions options;
        options.width = 600;
        options.height = 600;
        KUIKitWidePopup::showPopupWindow(
            [&page](const KUIKitWidePopup::ClosePopup&) -> QWidget* {
                page = new KIMUIKitProfile(kFriend, fullOrder());
                return page;
            },
            m_window.get(), options);
        // showPopupWindow() has called the builder by the time it returns, which is also why the
        // lambdas may capture locals by reference.
        QVERIFY(page);
        QVERIFY(KUIKitWidePopup::isShowing());
        QVERIFY(loaded(page));
        saveTestScreenshot(m_window.get(), QStringLiteral("user_profile_popup"));
        QSignalSpy pop(page.data(), &KIMUIKitProfile::popRequested);
        QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("profileDeleteFriend")),
                          Qt::LeftButton);
        QTRY_VERIFY(!page);
        // The spy keeps its own list of signals, so it can still be read after the page is gone.
        QCOMPARE(pop.count(), 0);
        QVERIFY(!KUIKitWidePopup::isShowing());
        QVERIFY(!KUIKitWidePopup::currentPopup());
        // The flag is free again: the next dialog opens.
        bool shown = false;
        KUIKitWidePopup::showPopupWindow(
            [&shown](const KUIKitWidePopup::ClosePopup&) -> QWidget* {
                shown = true;
                return new QLabel(QStringLiteral("next"));
            },
            m_window.get(), {});
        QVERIFY(shown);
    }

    void vetoedDeleteStays() {
        ProfileLifeCycle lifeCycle;
        // A false answer stops the delete before the server is asked. The lambda captures nothing,
        // so the coroutine has no captured state that could die before it resumes.
        lifeCycle.confirmDeleteFriend = [](QString) -> QCoro::Task<bool> { co_return false; };
        KIMUIKitProfile* page = open(kFriend, nullptr, lifeCycle);
        QVERIFY(loaded(page));
        QSignalSpy pop(page, &KIMUIKitProfile::popRequested);
        QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("profileDeleteFriend")),
                          Qt::LeftButton);
        QTest::qWait(500);
        QCOMPARE(pop.count(), 0);
        // The empty remark, in place of the marker text, shows that the friend is still in the
        // list.
        QCOMPARE(remarkOnServer(kFriend), QString());
    }
};

LUMORA_TEST_MAIN(TestUserProfile)
#include "tst_user_profile.moc"
