// The actions behind the menu entries over a backend of the test's own: copy, reply, recall,
// multi-select, mute and removal.

#include "element_test_support.h"
#include "test_await.h"
#include "test_main.h"
#include "ui/views/KIMUIKitChat/KIMUIKItMessageList/kim_uikit_chat_message_tooltip_actions.h"
#include "ui/views/KIMUIKitChat/KIMUIKItMessageList/kim_uikit_chat_message_tooltip_rules.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Milliseconds, while message timestamps and mute ends are in seconds, hence the divisions by 1000
// below. A fixed clock keeps ages and mute ends exact.
constexpr qint64 kNowMsMenuActions = 1767225600000LL;

// Stands in for the backend that the actions call. Each override records its arguments and
// finishes without suspending, so a test can compare the lists as soon as run returns. The answers
// come from target and confirm, which a test sets beforehand.
class FakeBackend : public KIMUIKitMessageTooltipBackend {
public:
    QCoro::Task<ChatValueResult<QList<GroupMemberInfo>>> getGroupMembersInfo(
        QString, QList<QString>) override {
        // With no target set the member lookup fails; otherwise the one target is returned
        // whatever IDs were asked for.
        if (!target) co_return ChatValueResult<QList<GroupMemberInfo>>::failure(10007, "not found");
        co_return ChatValueResult<QList<GroupMemberInfo>>::success({*target});
    }
    QCoro::Task<ChatResult> muteMember(QString groupID, QString userID, qint64 seconds) override {
        mutes.append({userID, seconds});
        Q_UNUSED(groupID);
        co_return ChatResult{};
    }
    QCoro::Task<ChatResult> kickGroupMember(QString, QList<QString> userIDs, QString) override {
        kicks.append(userIDs);
        co_return ChatResult{};
    }
    QCoro::Task<bool> confirmKick(QPointer<QWidget>) override { co_return confirm; }
    QCoro::Task<ChatResult> downloadMessage(int type, bool snapshot, QString msgID) override {
        downloads.append({type, snapshot, msgID});
        co_return ChatResult{};
    }
    // The base is not called, so copied text stays in the fake and never reaches the system
    // clipboard.
    void setClipboardText(const QString& text) override { clipboardText = text; }
    void setClipboardImage(const QImage& image) override {
        clipboardImage = image;
        // Passed on to the real implementation as well, because copyImagePutsADecodedPicture
        // inspects what ends up on the system clipboard.
        KIMUIKitMessageTooltipBackend::setClipboardImage(image);
    }
    void publishMemberMuteChange(const QString&, const QString& userID, qint64 muteUntil) override {
        published.append({userID, muteUntil});
    }
    QCoro::Task<> revokeMsg(KUIChatSeparateViewModel*, QString msgID, bool byAdmin) override {
        revokes.append({msgID, byAdmin});
        co_return;
    }

    std::optional<GroupMemberInfo> target;
    // Answers "no" by default, so a removal goes ahead only in a test that asks for it.
    bool confirm = false;
    QList<std::pair<QString, qint64>> mutes;
    QList<QList<QString>> kicks;
    QList<RecordingMessageService::Download> downloads;
    // A marker that no test copies. It tells "nothing was written" apart from "an empty text was
    // written", which the row without a text element expects.
    QString clipboardText = QStringLiteral("(untouched)");
    QImage clipboardImage;
    QList<std::pair<QString, qint64>> published;
    QList<std::pair<QString, bool>> revokes;
};

}  // namespace

// A test builds a message, wraps it with context(), adjusts roles or callbacks, and passes it with
// a menu entry's id to run(). The results are then read from the recording backend and from the
// notices, mentions and close count that the context's callbacks collect.
class TestMenuActions : public QObject {
    Q_OBJECT

private:
    // The callbacks capture this and write into the members below, so a context must not outlive
    // the test object. Tests that need a role or a mute callback add it to the returned copy.
    KIMUIKitMessageTooltipActions::Context context(const ChatMessage& message) {
        KIMUIKitMessageTooltipActions::Context c;
        c.message = message;
        c.selfUserID = QStringLiteral("me");
        c.nowMs = kNowMsMenuActions;
        c.notify = [this](const QString& text) { m_notices.append(text); };
        c.onCloseMenu = [this] { ++m_closed; };
        c.onMentionSender = [this](std::optional<QString> id, std::optional<QString>) {
            // A call without an ID is recorded as "(none)", so it can be told apart from no call
            // at all.
            m_mentions.append(id.value_or(QStringLiteral("(none)")));
        };
        return c;
    }
    // The sender differs from selfUserID "me" and the group is set, which the member actions and
    // the mention on reply need.
    ChatMessage memberMessage() {
        ChatMessage m = textMessage("g-m1", "hello", false);
        m.sender = QStringLiteral("peer");
        m.groupID = QStringLiteral("g1");
        return m;
    }
    // The actions object lives only inside this call, so the task has to be awaited to its end
    // here. Everything it did is visible to the caller on return.
    void run(KIMUIKitMessageTooltipActions::Context c, const QString& id) {
        KIMUIKitMessageTooltipActions actions(std::move(c), &m_backend);
        await(actions.onTap(id));
    }

    FakeBackend m_backend;
    QStringList m_notices;
    QStringList m_mentions;
    int m_closed = 0;

private Q_SLOTS:
    void init() {
        // Replacing the whole fake also restores the clipboard marker, the missing target and the
        // "no" answer, so nothing set by one row reaches the next.
        m_backend = FakeBackend{};
        m_notices.clear();
        m_mentions.clear();
        m_closed = 0;
    }

    void copyText_data() {
        QTest::addColumn<bool>("withText");
        QTest::addColumn<QString>("expected");
        QTest::newRow("text") << true << QStringLiteral("hello");
        // Copying a message without a text element still writes to the clipboard, as an empty
        // text, and still shows the "copied" notice.
        QTest::newRow("no text element") << false << QString();
    }
    void copyText() {
        QFETCH(bool, withText);
        QFETCH(QString, expected);
        ChatMessage m = textMessage("m1", "hello");
        if (!withText) m.textElem.reset();
        run(context(m), "copyMessage");
        QCOMPARE(m_backend.clipboardText, expected);
        QCOMPARE(m_notices, QStringList{"已复制"});
    }

    // The image content has neither a path nor variants, so there is nothing to copy. The action
    // asks for one download of this message and tells the user that the picture has not finished
    // downloading.
    void copyMissingImageStartsOneDownload() {
        ChatMessage m;
        m.msgID = QStringLiteral("i1");
        m.elemType = 3;
        m.imageElem = ImageContent{};
        run(context(m), "copyMessage");
        QCOMPARE(m_backend.downloads.size(), 1);
        QCOMPARE(m_backend.downloads.first(), (RecordingMessageService::Download{0, false, "i1"}));
        QCOMPARE(m_notices, QStringList{"图片未下载完成"});
    }

    void copyImagePutsADecodedPicture() {
        QTemporaryDir dir;
        ChatMessage m;
        m.msgID = QStringLiteral("i1");
        m.elemType = 3;
        m.imageElem = ImageContent{};
        m.imageElem->path = writePicture(dir.path(), "a.png", QSize(30, 20));
        run(context(m), "copyMessage");
        QCOMPARE(m_notices, QStringList{"已复制"});
        // The size is that of the written file, which shows that the picture was decoded and not
        // handed over as a path.
        QCOMPARE(m_backend.clipboardImage.size(), QSize(30, 20));
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        QVERIFY(data != nullptr);
        QVERIFY(data->hasImage());
        // Besides the image itself the clipboard must offer encoded PNG bytes, for programs that
        // ask for that format.
        QVERIFY(!data->data("image/png").isEmpty());
    }

    // The file exists, so this is not the "not downloaded" case. Its bytes are no picture, and the
    // user gets the "copy failed" notice instead.
    void copyUndecodableImageFails() {
        QTemporaryDir dir;
        QFile file(dir.path() + "/bad.png");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a picture");
        file.close();
        ChatMessage m;
        m.msgID = QStringLiteral("i1");
        m.elemType = 3;
        m.imageElem = ImageContent{};
        m.imageElem->path = file.fileName();
        run(context(m), "copyMessage");
        QCOMPARE(m_notices, QStringList{"复制失败"});
    }

    void copyOnThePhoneOrOtherKindsIsNotSupported() {
        ChatMessage m;
        m.msgID = QStringLiteral("s1");
        m.elemType = 4;
        // An elemType of 4 with neither text nor image content ends in the "not supported yet"
        // notice.
        run(context(m), "copyMessage");
        QCOMPARE(m_notices, QStringList{"暂不支持"});
    }

    void localImageFileOrder() {
        QTemporaryDir dir;
        ChatMessage m;
        m.elemType = 3;
        m.imageElem = ImageContent{};
        ImageVariant small;
        small.type = 2;
        small.localUrl = writePicture(dir.path(), "small.png", QSize(5, 5));
        ImageVariant origin;
        origin.type = 0;
        origin.localUrl = writePicture(dir.path(), "origin.png", QSize(5, 5));
        // The small variant comes first in the list, yet the one with type 0 is expected, so the
        // choice goes by type and not by position.
        m.imageElem->imageList = {small, origin};
        QCOMPARE(KIMUIKitMessageTooltipActions::localImageFile(m, {}), *origin.localUrl);
        const QString recorded = writePicture(dir.path(), "recorded.png", QSize(5, 5));
        // A path given as the second argument wins over every variant in the message.
        QCOMPARE(KIMUIKitMessageTooltipActions::localImageFile(m, recorded), recorded);
    }

    // The two ages lie on either side of the limit. With the fixed clock, 200 s gives a timestamp
    // of 1767225400 and a recall as admin, while 119 s gives 1767225481 and an ordinary one.
    void recallGoesByAdminOnlyPastTheLimit_data() {
        QTest::addColumn<qint64>("age");
        QTest::addColumn<bool>("byAdmin");
        QTest::newRow("119 s") << qint64(119) << false;
        QTest::newRow("200 s") << qint64(200) << true;
    }
    void recallGoesByAdminOnlyPastTheLimit() {
        QFETCH(qint64, age);
        QFETCH(bool, byAdmin);
        ChatMessage m = textMessage("m1", "x");
        m.timestamp = kNowMsMenuActions / 1000 - age;
        run(context(m), "revoke");
        QCOMPARE(m_backend.revokes.size(), 1);
        QCOMPARE(m_backend.revokes.first().second, byAdmin);
        // Recalling also closes the menu, exactly once.
        QCOMPARE(m_closed, 1);
    }

    // A recall needs an ID to name the message, so an empty one must not reach the backend.
    void messageWithoutMsgIDDoesNothing() {
        ChatMessage m = textMessage(QString(), "x");
        run(context(m), "revoke");
        QVERIFY(m_backend.revokes.isEmpty());
    }

    // Both replies have mentioning switched on. The callback runs in either case, but it carries
    // an ID only when the sender is somebody else.
    void replyToOwnMessageOnlyFocuses() {
        ChatMessage m = textMessage("m1", "x");
        m.groupID = QStringLiteral("g1");
        auto c = context(m);
        c.mentionSenderOnReply = true;
        run(c, "replyMessage");
        QCOMPARE(m_mentions, QStringList{"(none)"});
        auto other = context(memberMessage());
        other.mentionSenderOnReply = true;
        run(other, "replyMessage");
        // The list still holds the entry of the first reply, so both are expected here.
        QCOMPARE(m_mentions, (QStringList{"(none)", "peer"}));
    }

    void muteFollowsTheMembersState_data() {
        QTest::addColumn<qint64>("muteUntil");
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("notice");
        QTest::newRow("muted: unmute")
            << kNowMsMenuActions / 1000 + 100 << qint64(0) << "已解禁该用户";
        // A mute that ends at this very second counts as over, so the action mutes again instead
        // of lifting it. Only an end later than now means "muted".
        QTest::newRow("ends now: mute")
            << kNowMsMenuActions / 1000 << qint64(315360000) << "已禁言该用户";
    }
    void muteFollowsTheMembersState() {
        QFETCH(qint64, muteUntil);
        QFETCH(qint64, seconds);
        QFETCH(QString, notice);
        GroupMemberInfo target;
        target.userID = QStringLiteral("peer");
        target.role = 200;
        target.muteUntil = muteUntil;
        m_backend.target = target;
        auto c = context(memberMessage());
        c.selfMemberInfo = GroupMemberInfo{};
        c.selfMemberInfo->role = 300;
        // Starts at -1 because 0 is a real result, written when a mute is lifted.
        qint64 written = -1;
        c.setTargetMuteUntil = [&](qint64 v) { written = v; };
        run(c, "muteUser");
        QCOMPARE(m_backend.mutes.size(), 1);
        QCOMPARE(m_backend.mutes.first().second, seconds);
        QCOMPARE(m_notices, QStringList{notice});
        // Lifting a mute stores 0. Muting stores an absolute end in seconds: 1767225600 +
        // 315360000 = 2082585600. The callback and the published change must both carry this same
        // value.
        const qint64 expected = seconds == 0 ? 0 : kNowMsMenuActions / 1000 + seconds;
        QCOMPARE(written, expected);
        QCOMPARE(m_backend.published.size(), 1);
        QCOMPARE(m_backend.published.first().second, expected);
    }

    // In these rows 300 is an admin and 400 the owner. An admin may not act on another admin, and
    // an owner is protected even from role 400.
    void protectedTargets_data() {
        QTest::addColumn<int>("selfRole");
        QTest::addColumn<int>("targetRole");
        QTest::addColumn<QString>("notice");
        QTest::newRow("admin on admin") << 300 << 300 << "仅群主可操作管理员";
        QTest::newRow("admin on owner") << 300 << 400 << "不能操作群主";
        QTest::newRow("owner on owner") << 400 << 400 << "不能操作群主";
    }
    void protectedTargets() {
        QFETCH(int, selfRole);
        QFETCH(int, targetRole);
        QFETCH(QString, notice);
        GroupMemberInfo target;
        target.userID = QStringLiteral("peer");
        target.role = targetRole;
        m_backend.target = target;
        // The question is answered "yes" in advance, so a missing removal can only come from the
        // role check.
        m_backend.confirm = true;
        for (const QString& id : {QStringLiteral("muteUser"), QStringLiteral("kickUser")}) {
            auto c = context(memberMessage());
            c.selfMemberInfo = GroupMemberInfo{};
            c.selfMemberInfo->role = selfRole;
            run(c, id);
        }
        QVERIFY(m_backend.mutes.isEmpty());
        QVERIFY(m_backend.kicks.isEmpty());
        // One notice for the mute and one for the removal; both actions refuse with the same
        // words.
        QCOMPARE(m_notices, (QStringList{notice, notice}));
    }

    // After "no" there is neither a removal nor a notice; cancelling is silent.
    void kickAsksFirst_data() {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("cancelled") << false;
        QTest::newRow("confirmed") << true;
    }
    void kickAsksFirst() {
        QFETCH(bool, confirm);
        GroupMemberInfo target;
        target.userID = QStringLiteral("peer");
        target.role = 200;
        m_backend.target = target;
        m_backend.confirm = confirm;
        auto c = context(memberMessage());
        c.selfMemberInfo = GroupMemberInfo{};
        c.selfMemberInfo->role = 400;
        run(c, "kickUser");
        QCOMPARE(m_backend.kicks.size(), confirm ? 1 : 0);
        const QStringList expected = confirm ? QStringList{"已移除群用户"} : QStringList{};
        QCOMPARE(m_notices, expected);
    }

    // The real question before a removal: a layer of the window over its dim, never a window of
    // its own; only "移除" answers yes.
    void kickQuestionIsALayerOfTheWindow_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("yes");
        QTest::newRow("remove") << QStringLiteral("kickConfirm") << true;
        QTest::newRow("cancel") << QStringLiteral("kickCancel") << false;
        // An empty answer stands for a click beside the dialog instead of on a button.
        QTest::newRow("tap on the dim") << QString() << false;
    }
    void kickQuestionIsALayerOfTheWindow() {
        QFETCH(QString, answer);
        QFETCH(bool, yes);
        QWidget window;
        window.resize(420, 860);
        auto* page = new QWidget(&window);
        page->resize(window.size());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The real backend and not the fake, since the dialog itself is under test.
        KIMUIKitMessageTooltipBackend backend;
        std::optional<bool> answered;
        // The lambda object is gone once this statement ends while its coroutine still waits, so
        // everything is passed as a parameter instead of being captured. The references point to
        // locals of this test, which therefore must see the answer before it returns.
        auto asking = [](KIMUIKitMessageTooltipBackend& b, QWidget* context,
                         std::optional<bool>& out) -> QCoro::Task<> {
            out = co_await b.confirmKick(context);
        }(backend, page, answered);
        QWidget* dialog = nullptr;
        QTRY_VERIFY((dialog = window.findChild<QWidget*>(QStringLiteral("kickConfirmDialog"))));
        QTRY_VERIFY(dialog->isVisible());
        QVERIFY(!dialog->isWindow());
        QCOMPARE(dialog->window(), &window);
        // The dialog's parent is the dim layer, which has to cover the whole window to take clicks
        // beside the dialog.
        QWidget* barrier = dialog->parentWidget();
        QCOMPARE(barrier->size(), window.size());
        QVERIFY(!answered);
        if (answer.isEmpty()) {
            // Near the lower left corner, at (4, 856) in a window 860 high, well away from the
            // dialog.
            QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(4, barrier->height() - 4));
        } else {
            QTest::mouseClick(dialog->findChild<QPushButton*>(answer), Qt::LeftButton);
        }
        QTRY_VERIFY(answered.has_value());
        QCOMPARE(*answered, yes);
        // The answer may arrive before the widgets are deleted, so their removal is waited for.
        QTRY_VERIFY(!window.findChild<QWidget*>(QStringLiteral("kickConfirmDialog")));
    }

    // Unlike the protected targets, an ordinary member (role 200) gets no notice: the action just
    // does nothing.
    void ordinaryMembersCannotMute() {
        GroupMemberInfo target;
        target.userID = QStringLiteral("peer");
        m_backend.target = target;
        auto c = context(memberMessage());
        c.selfMemberInfo = GroupMemberInfo{};
        c.selfMemberInfo->role = 200;
        run(c, "muteUser");
        QVERIFY(m_backend.mutes.isEmpty());
        QVERIFY(m_notices.isEmpty());
    }
};

LUMORA_TEST_MAIN(TestMenuActions)
#include "tst_menu_actions.moc"
