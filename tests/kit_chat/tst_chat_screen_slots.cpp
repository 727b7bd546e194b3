// What the chat screen adds around its list, against the in-process server: the drag overlay of
// dropped files (it names the chat shown, also after a switch) and the confirmation a drop opens,
// a community topic's draft put into the input box, and the group call bar asked from the
// extension registry.

#include "business_logic/kui_self_info_view_model.h"
#include "chat/chat_service.h"
#include "chat_session.h"
#include "data_services/core/kim_uikit_extensions.h"
#include "data_services/service_locator.h"
#include "group_manager.h"
#include "manual_clock.h"
#include "records/chat_enums.h"
#include "test_await.h"
#include "test_main.h"
#include "test_screenshot.h"
#include "test_server.h"
#include "ui/views/KIMUIKitChat/KIMUIKitTextField/kim_uikit_text_field.h"
#include "ui/views/KIMUIKitChat/kim_uikit_chat.h"
#include "ui/views/KIMUIKitChat/kim_uikit_send_file.h"
#include "ui/widgets/kui_kit_wide_popup.h"

#include <QApplication>
#include <QDateTime>
#include <QDragEnterEvent>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <memory>
#include <stdexcept>

namespace {

// The member is the user signed in here; the owner creates the group and is the partner in the
// one-to-one chats.
const QString kSlotsOwner = QStringLiteral("olga");
const QString kSlotsMember = QStringLiteral("mia");
const QString kSlotsGroup = QStringLiteral("club");

// The id is the bare user id behind a prefix, so "olga" gives "c2c_olga". Type 1 is what
// paramsSlots turns into ConvType::c2c.
ChatConversation oneToOneSlots(const QString& userID, const QString& showName) {
    ChatConversation c;
    c.type = 1;
    c.userID = userID;
    c.conversationID = QStringLiteral("c2c_") + userID;
    c.showName = showName;
    return c;
}

// The target may be a group or a topic: "club" gives "group_club", and "club@TOPIC#news" gives
// "group_club@TOPIC#news".
ChatConversation groupSlots(const QString& targetID, const QString& showName) {
    ChatConversation c;
    c.type = 2;
    c.groupID = targetID;
    c.conversationID = QStringLiteral("group_") + targetID;
    c.showName = showName;
    return c;
}

// Two ids travel side by side: the conversation record holds the prefixed one, while
// conversationID takes the bare target. A topic's own group goes separately in groupID, and
// nullopt means it was not given.
KIMUIKitChatParams paramsSlots(const ChatConversation& conversation, const QString& targetID,
                               std::optional<QString> groupID = std::nullopt) {
    KIMUIKitChatParams params;
    params.conversation = conversation;
    params.conversationID = targetID;
    params.conversationType = conversation.type == 1 ? ConvType::c2c : ConvType::group;
    params.groupID = std::move(groupID);
    // The factory is stored in the params and runs after this function has returned, so it holds
    // its own copy of targetID. A reference would dangle.
    params.inputAreaFactory = [targetID](KUIChatSeparateViewModel* model,
                                         KIMUIKitInputTextFieldController* controller,
                                         QWidget* parent) -> QWidget* {
        auto* box = new KIMUIKitInputTextField(model, KIMUIKitChatConfig::defaultConfig(),
                                               controller, parent);
        KIMUIKitInputConversation input;
        input.conversationID = targetID;
        box->setConversation(input);
        return box;
    };
    return params;
}

// Qt's drag events keep a plain pointer to the mime data and do not own it, so the caller must
// hold the result until the last event using it has been handled.
std::unique_ptr<QMimeData> filesSlots(const QStringList& paths) {
    auto mime = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const QString& path : paths) urls.append(QUrl::fromLocalFile(path));
    mime->setUrls(urls);
    return mime;
}

}  // namespace

// Qt Test runs init and cleanup around each test function and each data row, so every case has its
// own clock, server session and host widget. A test prepares its server data or provider first,
// then calls open, because the screen is built there.
class TestChatScreenSlots : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        m_clock = std::make_unique<ManualClock>(QDateTime::currentMSecsSinceEpoch());
        m_session = std::make_unique<ChatSession>();
        m_session->server().createUser(kSlotsOwner);
        m_session->server().createUser(kSlotsMember);
        // The last argument fixes the group's id to "club", so tests can address the group and
        // compare ids without looking them up.
        const auto created = m_session->server().chat().createGroupAs(
            kSlotsOwner, QStringLiteral("Community"), QStringLiteral("Club"),
            {NewGroupMember{kSlotsMember, toInt(MemberRole::kMember)}}, {}, kSlotsGroup);
        QVERIFY2(created.ok(), qPrintable(created.desc));
        QVERIFY(m_session->signIn(kSlotsMember));
        // The view model may learn the user id after signIn has returned, so this polls while
        // events run. Without the wait a chat could open before the kit knows whose it is.
        QTRY_COMPARE(serviceLocator.get<KUISelfInfoViewModel>()->selfUserID(), kSlotsMember);
        m_host = std::make_unique<QWidget>();
        m_host->resize(1000, 700);
    }
    void cleanup() {
        // The registry is static and outlives the test. The provider of the call bar test refers
        // to a list local to that test, so it has to be taken out before another chat can ask for
        // it.
        KIMUIKitExtensions::setProvider(KIMUIKitExtensions::kJoinInGroup, {});
        KUIKitWidePopup::closeWidePopup();
        // The host owns the chat widgets, so they go while the session they work on still exists.
        // The clock, made first, goes last.
        m_host.reset();
        m_session.reset();
        m_clock.reset();
    }

    // The overlay names the chat it lies over; after a switch, the chat that took its place,
    // also while the files are still over it.
    void dragOverlayNamesTheShownChat() {
        KIMUIKitChat* chat =
            open(paramsSlots(oneToOneSlots(kSlotsOwner, QStringLiteral("Olga")), kSlotsOwner));
        // Nothing lies over the chat until a drag enters, so the overlay pointer starts out null.
        QVERIFY(!chat->sendFileOverlay());
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("报告.pdf"));
        // The temporary QFile closes at the end of the statement and leaves an empty file on disk
        // for the url to name.
        QFile(file).open(QIODevice::WriteOnly);
        std::unique_ptr<QMimeData> mime = filesSlots({file});
        QWidget* list = chat->historyList();
        // The event goes to the list, a child of the chat, yet the chat has to show the overlay.
        // sendEvent returns after delivery, so the checks below need no polling.
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, mime.get(), Qt::LeftButton, {});
        QApplication::sendEvent(list, &enter);
        QVERIFY(enter.isAccepted());
        auto* overlay = qobject_cast<KIMUIKitSendFile*>(chat->sendFileOverlay());
        QVERIFY(overlay && overlay->isVisible());
        // A geometry is in the parent's coordinates, so being equal to rect() means that the
        // overlay starts at 0,0 and covers the whole chat, not just the list the drag entered.
        QCOMPARE(overlay->geometry(), chat->rect());
        QCOMPARE(overlay->text(), QStringLiteral("发送给Olga"));
        QVERIFY(saveTestScreenshot(m_host.get(), QStringLiteral("chat-drag-overlay")));

        // Another chat in the same screen while the drag goes on: a group without a name.
        chat->setParams(paramsSlots(groupSlots(kSlotsGroup, QString()), kSlotsGroup));
        // No new drag event was sent and the same overlay pointer is read, so setParams itself has
        // to change the text. An unnamed group falls back to "群聊".
        QCOMPARE(overlay->text(), QStringLiteral("发送给群聊"));
        QDragLeaveEvent leave;
        // The leave event goes to the chat itself, and the overlay may take some turns of the
        // event loop to go, hence the polling.
        QApplication::sendEvent(chat, &leave);
        QTRY_VERIFY(!chat->sendFileOverlay());

        // A one-to-one chat without a name ends in "会话"; the drop asks, titled for it.
        chat->setParams(paramsSlots(oneToOneSlots(kSlotsOwner, QString()), kSlotsOwner));
        QDragEnterEvent again(QPoint(20, 20), Qt::CopyAction, mime.get(), Qt::LeftButton, {});
        // This drag enters over the input area, which shows that the list is not the only part
        // that accepts files.
        QApplication::sendEvent(chat->inputArea(), &again);
        QVERIFY(again.isAccepted());
        QCOMPARE(qobject_cast<KIMUIKitSendFile*>(chat->sendFileOverlay())->text(),
                 QStringLiteral("发送给会话"));
        QDropEvent drop(QPointF(20, 20), Qt::CopyAction, mime.get(), Qt::LeftButton, {});
        QApplication::sendEvent(chat->inputArea(), &drop);
        QTRY_VERIFY(!chat->sendFileOverlay());
        QTRY_VERIFY(KUIKitWidePopup::currentPopup());
        QWidget* popup = KUIKitWidePopup::currentPopup();
        // Without a name the popup and the overlay use different words for the same chat: "对方"
        // here, "会话" above.
        QCOMPARE(popup->findChild<QLabel*>(QStringLiteral("kuiKitPopupTitle"))->text(),
                 QStringLiteral("发送给对方"));
        auto* files = popup->findChild<QListWidget*>(QStringLiteral("sendFilesList"));
        QVERIFY(files);
        QCOMPARE(files->count(), 1);
        // The row shows the bare file name, without the temporary directory that the url carries.
        QCOMPARE(files->item(0)->text(), QStringLiteral("报告.pdf"));
    }

    // A community topic keeps its draft on the topic record; the screen puts it into the box.
    void topicDraftGoesIntoTheInputBox_data() {
        QTest::addColumn<bool>("topic");
        QTest::addColumn<bool>("withGroupID");
        QTest::addColumn<QString>("shown");
        // The draft appears in just one of the three cases: the target has to be the topic, and
        // its group id has to be given with it.
        QTest::newRow("topic") << true << true << QStringLiteral("明天见");
        QTest::newRow("topic without its group") << true << false << QString();
        QTest::newRow("the group itself") << false << true << QString();
    }
    void topicDraftGoesIntoTheInputBox() {
        QFETCH(bool, topic);
        QFETCH(bool, withGroupID);
        QFETCH(QString, shown);
        const QString topicID = kSlotsGroup + QStringLiteral("@TOPIC#news");
        TopicInfo info;
        info.topicID = topicID;
        info.draftText = QStringLiteral("明天见");
        // The draft must be on the server before the chat opens, since nothing later in the test
        // stores it.
        QVERIFY(await(m_session->kitClient().groupManager().setTopicInfo(kSlotsGroup, info)).ok());
        const QString target = topic ? topicID : kSlotsGroup;
        std::optional<QString> groupID;
        if (withGroupID) groupID = kSlotsGroup;
        KIMUIKitChat* chat =
            open(paramsSlots(groupSlots(target, QStringLiteral("news")), target, groupID));
        auto* box = qobject_cast<KIMUIKitInputTextField*>(chat->inputArea());
        QVERIFY(box);
        m_clock->advance(500);
        if (shown.isEmpty()) {
            // An absence cannot be polled for. Ten waits of 10 ms let events run for about 100 ms,
            // so that a draft wrongly put in would have time to arrive.
            for (int i = 0; i < 10; ++i) QTest::qWait(10);
            QCOMPARE(box->text(), QString());
        } else {
            QTRY_COMPARE(box->text(), shown);
        }
    }

    // The group call bar comes from the extension registry: what a provider gives shows under
    // the banner; a one-to-one chat does not ask; a failing provider leaves the slot empty.
    void groupCallBarFromTheRegistry_data() {
        QTest::addColumn<bool>("group");
        QTest::addColumn<bool>("fails");
        QTest::newRow("group chat") << true << false;
        QTest::newRow("one-to-one chat") << false << false;
        QTest::newRow("failing provider") << true << true;
    }
    void groupCallBarFromTheRegistry() {
        QFETCH(bool, group);
        QFETCH(bool, fails);
        QList<QVariantMap> asked;
        // The co_return makes this lambda a coroutine, so the exception is kept in the returned
        // task and surfaces where that task is awaited, not at the call.
        KIMUIKitExtensions::setProvider(
            KIMUIKitExtensions::kJoinInGroup,
            [&asked, fails](QVariantMap parameters, QWidget* parent) -> QCoro::Task<QWidget*> {
                // The request is recorded before the throw, so the failing row also counts one.
                asked.append(parameters);
                if (fails) throw std::runtime_error("no call service");
                auto* bar = new QLabel(QStringLiteral("群通话进行中"), parent);
                bar->setObjectName(QStringLiteral("groupCallBar"));
                co_return bar;
            });
        const KIMUIKitChatParams params =
            group ? paramsSlots(groupSlots(kSlotsGroup, QStringLiteral("Club")), kSlotsGroup)
                  : paramsSlots(oneToOneSlots(kSlotsOwner, QStringLiteral("Olga")), kSlotsOwner);
        KIMUIKitChat* chat = open(params);
        // About 50 ms of running events gives a one-to-one chat the chance to ask, so that the
        // empty list below means something.
        for (int i = 0; i < 5; ++i) QTest::qWait(10);
        if (!group) {
            QVERIFY(asked.isEmpty());
            QVERIFY(!chat->groupCallWidget());
            return;
        }
        QTRY_COMPARE(asked.size(), 1);
        // The provider gets the bare id "club", not the conversation id "group_club".
        QCOMPARE(asked.first().value(QStringLiteral("GroupId")).toString(), kSlotsGroup);
        if (fails) {
            QVERIFY(!chat->groupCallWidget());
            QVERIFY(chat->historyList()->isVisible());
            return;
        }
        QTRY_VERIFY(chat->groupCallWidget());
        QCOMPARE(chat->groupCallWidget()->objectName(), QStringLiteral("groupCallBar"));
        QVERIFY(chat->groupCallWidget()->isVisible());
        // Between the app bar and the list.
        QVERIFY(chat->groupCallWidget()->geometry().bottom() < chat->historyList()->y());
    }

private:
    // The chat belongs to m_host, so the returned pointer is good until cleanup. The chat is sized
    // by hand because the host has no layout, and it is created before show() so that it becomes
    // visible together with the host; the isVisible checks rest on that.
    KIMUIKitChat* open(const KIMUIKitChatParams& params) {
        auto* chat = new KIMUIKitChat(params, m_host.get());
        chat->resize(m_host->size());
        m_host->show();
        QTest::qWait(10);
        return chat;
    }

    // The declaration order follows creation in init. Members are destroyed in reverse, which
    // matches the order in cleanup.
    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<ChatSession> m_session;
    std::unique_ptr<QWidget> m_host;
};

LUMORA_TEST_MAIN(TestChatScreenSlots)
#include "tst_chat_screen_slots.moc"
