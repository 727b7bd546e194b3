// The message store inside a signed-in kit, against the in-process server with a second chat
// client as the peer: received texts, read marking, typing notices both ways, read receipts,
// recalls and modifications, the played mark, group applications, downloads and logout.

#include "business_logic/kui_chat_global_model.h"
#include "business_logic/kui_chat_typing_status.h"
#include "chat/chat_service.h"
#include "data_services/core/core_services_impl.h"
#include "kit_session.h"
#include "manual_clock.h"
#include "store_test_support.h"
#include "test_await.h"
#include "test_main.h"
#include "test_server.h"
#include "ui/views/KIMUIKitChat/kim_uikit_cloud_custom_data.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace StoreTest;

namespace {

// Takes the conversation's ID, which for a one-to-one chat is the user's ID with c2c_ in front,
// whereas the store's own key is the bare user ID. A failed lookup gives nullopt, so callers can
// poll without handling errors.
std::optional<ChatConversation> conversationOf(ChatClient& client, const QString& id) {
    const auto result = await(client.conversationManager().getConversation(id));
    if (!result.ok()) return std::nullopt;
    return result.data;
}

// -1 until the chat has a stored list: a wait may start before the first message lands.
int storedCountOf(const KUIChatGlobalModel& store, const QString& key) {
    const QList<ChatMessage>* list = store.storedMessageList(key);
    return list ? int(list->size()) : -1;
}

// Asks the client anew on each call, so it can be used in a wait. A missing conversation gives -1,
// which cannot be mistaken for a chat with nothing unread.
int unreadOf(ChatClient& client, const QString& id) {
    const std::optional<ChatConversation> conversation = conversationOf(client, id);
    return conversation ? conversation->unreadCount : -1;
}

}  // namespace

// The kit is signed in as alice and the peer is bob. Two kinds of time are in play: traffic with
// the server takes real time and is awaited with the QTRY macros, while the store's own delays
// pass only when a test advances the manual clock. A step that depends on both needs a wait and an
// advance, in the right order.
class TestStoreChat : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void receivedTextIsShownDecryptedAndMarkedRead();
    void messageOfAnotherChatOnlyReachesTheConversation();
    void typingNoticeGoesOnlyToActivePeers();
    void receivedTypingNoticeSetsTheState();
    void peerReadReceiptMarksOwnMessages();
    void groupReadReceiptIsStored();
    void recallAndModificationByThePeer();
    void aChangeRightAfterItsMessageIsShown_data();
    void aChangeRightAfterItsMessageIsShown();
    void playedMarkIsStored();
    void groupApplicationsAreLoaded();
    void queuedDownloadsRunInTurn();
    void logoutForgetsTheAccount();

private:
    // Declared before the session so that it also outlives it when the members are destroyed.
    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<KitSession> m_session;
};

void TestStoreChat::init() {
    // Starts at the real current time. It has to be there before the session is made, so that the
    // kit and its store run on it from the beginning.
    m_clock = std::make_unique<ManualClock>(QDateTime::currentMSecsSinceEpoch());
    m_session = std::make_unique<KitSession>();
    // When this fails, QtTest does not run the test function, so the tests can take a signed-in
    // session for granted.
    QVERIFY(m_session->signIn());
}

void TestStoreChat::cleanup() {
    // The session goes first: its store still depends on the clock.
    m_session.reset();
    m_clock.reset();
}

void TestStoreChat::receivedTextIsShownDecryptedAndMarkedRead() {
    KUIChatGlobalModel& store = m_session->store();
    openChat(store, QStringLiteral("bob"));
    const auto sent = KitSession::sendText(m_session->peer(), QStringLiteral("alice"), {},
                                           QStringLiteral("早上好 🌞"));
    QVERIFY(sent.has_value());
    // Waits for the message to travel through the server. The clock has not been advanced, so the
    // first message of a chat is stored without any delay.
    QTRY_COMPARE(storedIDs(store, QStringLiteral("bob")), QStringList({sent->msgID}));
    const ChatMessage& shown = store.storedMessageList(QStringLiteral("bob"))->first();
    QCOMPARE(shown.textElem->text, QStringLiteral("早上好 🌞"));
    QCOMPARE(store.getMessageList(QStringLiteral("bob")).size(), 2);  // with its divider

    QCOMPARE(unreadOf(m_session->kitClient(), QStringLiteral("c2c_bob")), 1);
    // The read mark goes out 1000 ms after the message: at 999 the chat still counts one unread,
    // and one more millisecond sets it off. The last check waits because the mark still has to
    // reach the server.
    m_clock->advance(999);
    QCOMPARE(unreadOf(m_session->kitClient(), QStringLiteral("c2c_bob")), 1);
    m_clock->advance(1);
    QTRY_COMPARE(unreadOf(m_session->kitClient(), QStringLiteral("c2c_bob")), 0);
}

void TestStoreChat::messageOfAnotherChatOnlyReachesTheConversation() {
    KUIChatGlobalModel& store = m_session->store();
    ChatClient* carol = m_session->addPeer(QStringLiteral("carol"));
    QVERIFY(carol != nullptr);
    openChat(store, QStringLiteral("bob"));
    const auto sent =
        KitSession::sendText(*carol, QStringLiteral("alice"), {}, QStringLiteral("psst"));
    QVERIFY(sent.has_value());
    // The store gives no sign of a message for a chat that is not open, so the unread count is
    // what shows that it has arrived. Without this wait the checks below could pass too early.
    QTRY_COMPARE(unreadOf(m_session->kitClient(), QStringLiteral("c2c_carol")), 1);
    // Twice the delay after which an open chat is marked read, so a mark sent by mistake would
    // have shown up in the last check.
    m_clock->advance(2000);
    // Null and not empty: no list was even started for carol, nor for the open chat.
    QVERIFY(store.storedMessageList(QStringLiteral("carol")) == nullptr);
    QVERIFY(store.storedMessageList(QStringLiteral("bob")) == nullptr);
    QCOMPARE(unreadOf(m_session->kitClient(), QStringLiteral("c2c_carol")), 1);
}

void TestStoreChat::typingNoticeGoesOnlyToActivePeers() {
    KUIChatGlobalModel& store = m_session->store();
    RecordingMessageListener bobEvents;
    m_session->peer().messageManager().addListener(&bobEvents);
    openChat(store, QStringLiteral("bob"));

    // Bob has sent nothing marked yet: no notice goes out.
    await(store.sendEditStatusMessage(true, QStringLiteral("bob")));
    // The typing marker on this text is what makes bob an active peer; the call before it found
    // him inactive.
    QVERIFY(KitSession::sendText(m_session->peer(), QStringLiteral("alice"), {},
                                 QStringLiteral("hello"), KUIChatTypingStatus::typingMarker()));
    QTRY_VERIFY(store.isActivePeer(QStringLiteral("bob")));
    await(store.sendEditStatusMessage(true, QStringLiteral("bob")));
    // Sent after both notices, so once it has arrived, anything sent earlier has too. Two messages
    // at bob's end, the sentinel being the last, mean that just one of the two calls sent a
    // notice.
    const auto sentinel = KitSession::sendText(m_session->kitClient(), QStringLiteral("bob"), {},
                                               QStringLiteral("sentinel"), {}, false, true);
    QVERIFY(sentinel.has_value());

    QTRY_COMPARE(bobEvents.messages.size(), 2);
    const ChatMessage& notice = bobEvents.messages.first();
    QCOMPARE(notice.elemType, toInt(ElemType::kCustom));
    QCOMPARE(notice.customElem->data, KUIChatTypingStatus::typingNoticeData(true));
    // The notice carries the marker as well as its own data.
    QCOMPARE(notice.cloudCustomData, KUIChatTypingStatus::typingMarker());
    QCOMPARE(bobEvents.messages.last().msgID, sentinel->msgID);

    // Online-only: the notice is in nobody's history.
    const auto history = await(
        m_session->peer().messageManager().getPeerHistoryMessages(QStringLiteral("alice"), 10));
    QVERIFY(history.ok());
    for (const ChatMessage& m : *history.data) QVERIFY(m.elemType != toInt(ElemType::kCustom));

    // Thirty seconds after bob's last marked message he is told nothing any more.
    m_clock->advance(KUIChatTypingStatus::kActivePeerWindowMs);
    QVERIFY(!store.isActivePeer(QStringLiteral("bob")));
    m_session->peer().messageManager().removeListener(&bobEvents);
}

void TestStoreChat::receivedTypingNoticeSetsTheState() {
    KUIChatGlobalModel& store = m_session->store();
    openChat(store, QStringLiteral("bob"));
    QSignalSpy spy(&store, &KUIChatGlobalModel::editStatusChanged);
    QVERIFY(KitSession::sendCustom(m_session->peer(), QStringLiteral("alice"),
                                   KUIChatTypingStatus::typingNoticeData(true),
                                   KUIChatTypingStatus::typingMarker(), true));
    // 1 stands for typing and 0 for stopped.
    QTRY_COMPARE(store.getC2cMessageEditStatus(QStringLiteral("bob")), 1);
    // A notice changes the state only; it must not start a stored list.
    QVERIFY(store.storedMessageList(QStringLiteral("bob")) == nullptr);
    QVERIFY(store.isActivePeer(QStringLiteral("bob")) == false);  // consumed before the check

    // The clock is not advanced between the two notices, so the return to 0 comes from this one
    // and not from a state that ran out.
    QVERIFY(KitSession::sendCustom(m_session->peer(), QStringLiteral("alice"),
                                   KUIChatTypingStatus::typingNoticeData(false),
                                   KUIChatTypingStatus::typingMarker(), true));
    QTRY_COMPARE(store.getC2cMessageEditStatus(QStringLiteral("bob")), 0);
    // One signal for each notice and none besides.
    QCOMPARE(spy.count(), 2);
    QVERIFY(store.storedMessageList(QStringLiteral("bob")) == nullptr);
}

void TestStoreChat::peerReadReceiptMarksOwnMessages() {
    KUIChatGlobalModel& store = m_session->store();
    openChat(store, QStringLiteral("bob"));
    // Sent through the client directly, past the store, so the store learns of it only from the
    // updateMessage call below, which stands in for the result of a send.
    const auto mine = KitSession::sendText(m_session->kitClient(), QStringLiteral("bob"), {},
                                           QStringLiteral("read me"), {}, true);
    QVERIFY(mine.has_value());
    store.updateMessage(ChatValueResult<ChatMessage>::success(*mine), QStringLiteral("bob"),
                        QString());
    // The mark may be unset, which counts as unread.
    QCOMPARE(store.storedMessageList(QStringLiteral("bob"))->first().isPeerRead.value_or(false),
             false);
    QVERIFY(await(m_session->peer().messageManager().sendReadReceipts({mine->msgID})).ok());
    QTRY_COMPARE(store.storedMessageList(QStringLiteral("bob"))->first().isPeerRead.value_or(false),
                 true);
}

void TestStoreChat::groupReadReceiptIsStored() {
    KUIChatGlobalModel& store = m_session->store();
    const auto group = m_session->server().chat().createGroupAs(
        QStringLiteral("alice"), QStringLiteral("Work"), QStringLiteral("Team"),
        {NewGroupMember{QStringLiteral("bob"), 200}});
    QVERIFY(group.ok());
    openChat(store, *group.data);
    // For a group the user ID stays empty and the group's ID is given in its place; the same ID is
    // the store's key.
    const auto mine = KitSession::sendText(m_session->kitClient(), {}, *group.data,
                                           QStringLiteral("all read?"), {}, true);
    QVERIFY(mine.has_value());
    store.updateMessage(ChatValueResult<ChatMessage>::success(*mine), *group.data, QString());
    // Read before anyone has sent a receipt: storing the send result has already created an entry
    // with a count of 0.
    QCOMPARE(store.getMessageReadReceipt(mine->msgID)->readCount, 0);  // the placeholder
    QVERIFY(await(m_session->peer().messageManager().sendReadReceipts({mine->msgID})).ok());
    // Bob is the only other member, so his receipt brings the count to 1.
    QTRY_COMPARE(store.getMessageReadReceipt(mine->msgID)->readCount, 1);
}

void TestStoreChat::recallAndModificationByThePeer() {
    KUIChatGlobalModel& store = m_session->store();
    openChat(store, QStringLiteral("bob"));
    const auto first =
        KitSession::sendText(m_session->peer(), QStringLiteral("alice"), {}, QStringLiteral("a"));
    QTRY_COMPARE(storedCountOf(store, QStringLiteral("bob")), 1);
    // Far enough from the first message that the second is stored on arrival. Only 50 ms apart it
    // would be held back for the flush, as the test of a change right after its message shows.
    m_clock->advance(300);
    const auto second =
        KitSession::sendText(m_session->peer(), QStringLiteral("alice"), {}, QStringLiteral("b"));
    QTRY_COMPARE(storedCountOf(store, QStringLiteral("bob")), 2);

    // The list is newest first, so the recalled first message is the last entry. It stays in the
    // list with a changed status, and the second message keeps its place in front.
    QVERIFY(await(m_session->peer().messageManager().recallMessage(first->msgID)).ok());
    QTRY_COMPARE(
        KUIChatGlobalModel::effectiveStatus(store.storedMessageList(QStringLiteral("bob"))->last()),
        std::optional<int>(KUIChatGlobalModel::kRevokedStatus));

    // Changes a copy of what the peer sent; the kit learns of it only through the server.
    ChatMessage reaction = *second;
    reaction.cloudCustomData = QStringLiteral(R"({"messageReaction":{"128077":["bob"]}})");
    QVERIFY(await(m_session->peer().messageManager().modifyMessage(reaction)).ok());
    QTRY_COMPARE(store.storedMessageList(QStringLiteral("bob"))->first().cloudCustomData,
                 reaction.cloudCustomData);
    // The stored copy keeps showing the plain text.
    QCOMPARE(store.storedMessageList(QStringLiteral("bob"))->first().textElem->text,
             QStringLiteral("b"));
}

// The peer writes twice 50 ms apart and changes the second message 50 ms later, while it still
// waits for the flush: it joins the list changed.
void TestStoreChat::aChangeRightAfterItsMessageIsShown_data() {
    QTest::addColumn<bool>("byMark");
    QTest::newRow("recall") << false;
    QTest::newRow("administrator's recall mark") << true;
}

void TestStoreChat::aChangeRightAfterItsMessageIsShown() {
    QFETCH(bool, byMark);
    KUIChatGlobalModel& store = m_session->store();
    const QString bob = QStringLiteral("bob");
    openChat(store, bob);
    ChatClient& peer = m_session->peer();
    // Stored at once, and it opens the burst window that the next message falls into.
    QVERIFY(KitSession::sendText(peer, QStringLiteral("alice"), {}, QStringLiteral("a")));
    QTRY_COMPARE(storedCountOf(store, bob), 1);
    m_clock->advance(50);
    const auto second =
        KitSession::sendText(peer, QStringLiteral("alice"), {}, QStringLiteral("b"));
    QVERIFY(second.has_value());
    // Held back and not yet in the list. The test must see it here before the change is made, or
    // the change might meet a message that is already listed.
    QTRY_COMPARE(store.bufferedMessages(bob).size(), 1);
    m_clock->advance(50);
    const QString mark = CloudCustomData::adminRevokeText();
    if (byMark) {
        ChatMessage marked = *second;
        marked.cloudCustomData = mark;
        QVERIFY(await(peer.messageManager().modifyMessage(marked)).ok());
        QTRY_COMPARE(store.bufferedMessages(bob).first().cloudCustomData, mark);
    } else {
        QVERIFY(await(peer.messageManager().recallMessage(second->msgID)).ok());
        // The change must reach the waiting copy itself, since the flush moves that copy into the
        // list.
        QTRY_COMPARE(KUIChatGlobalModel::effectiveStatus(store.bufferedMessages(bob).first()),
                     std::optional<int>(KUIChatGlobalModel::kRevokedStatus));
    }
    m_clock->advance(KUIChatGlobalModel::kFlushDelayMs);
    // No wait is needed: the flush runs while the clock is being advanced.
    QCOMPARE(storedCountOf(store, bob), 2);
    const ChatMessage& shown = store.storedMessageList(bob)->first();
    QCOMPARE(shown.msgID, second->msgID);
    if (byMark) {
        QCOMPARE(shown.cloudCustomData, mark);
        // The mark travels in the custom data and leaves the text as it was, unlike a recall,
        // which is checked by the status.
        QCOMPARE(shown.textElem->text, QStringLiteral("b"));
    } else {
        QCOMPARE(KUIChatGlobalModel::effectiveStatus(shown),
                 std::optional<int>(KUIChatGlobalModel::kRevokedStatus));
    }
    // The newest message comes first on display as well, with no divider in front of it, and
    // equals the stored one in full.
    QCOMPARE(store.displayList(bob).at(0).msgID, second->msgID);
    QVERIFY(store.displayList(bob).at(0) == shown);
}

void TestStoreChat::playedMarkIsStored() {
    KUIChatGlobalModel& store = m_session->store();
    openChat(store, QStringLiteral("bob"));
    const auto sent =
        KitSession::sendText(m_session->peer(), QStringLiteral("alice"), {}, QStringLiteral("v"));
    QTRY_COMPARE(storedCountOf(store, QStringLiteral("bob")), 1);
    // Takes no value: the mark it sets is 1. Success means that both the stored list and the
    // client's own record have it, which the next checks read separately.
    QVERIFY(await(store.setLocalCustomInt(sent->msgID, QStringLiteral("bob"))));
    QCOMPARE(store.storedMessageList(QStringLiteral("bob"))->first().localCustomInt, 1);
    const auto found = await(m_session->kitClient().messageManager().findMessages({sent->msgID}));
    QCOMPARE(found.data->first().localCustomInt, 1);

    // A refused mark leaves the list as it is.
    const ChatMessage before = store.storedMessageList(QStringLiteral("bob"))->first();
    QVERIFY(!await(store.setLocalCustomInt(QStringLiteral("no-such"), QStringLiteral("bob"))));
    QCOMPARE(store.storedMessageList(QStringLiteral("bob"))->first(), before);
}

void TestStoreChat::groupApplicationsAreLoaded() {
    KUIChatGlobalModel& store = m_session->store();
    QVERIFY(store.groupApplicationList().isEmpty());
    const auto group = m_session->server().chat().createGroupAs(
        QStringLiteral("alice"), QStringLiteral("Public"), QStringLiteral("Open"), {});
    QVERIFY(group.ok());
    // Joining a group of this type leaves an application for alice to decide on, and that is what
    // the refresh has to bring in.
    QVERIFY(await(m_session->peer().joinGroup(*group.data, QStringLiteral("hi"))).ok());
    QSignalSpy spy(&store, &KUIChatGlobalModel::changed);
    // The store does not have the application until it is asked to refresh.
    await(store.refreshGroupApplicationList());
    // At least one, since other changes of the store may be announced through the same signal.
    QVERIFY(spy.count() >= 1);
    QCOMPARE(store.groupApplicationList().size(), 1);
    QCOMPARE(store.groupApplicationList().first().fromUser, QStringLiteral("bob"));
    QCOMPARE(store.groupApplicationList().first().groupID, *group.data);
}

void TestStoreChat::queuedDownloadsRunInTurn() {
    KUIChatGlobalModel& store = m_session->store();
    QTemporaryDir dir;
    const QString filePath = dir.filePath(QStringLiteral("report.txt"));
    {
        QFile file(filePath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(200000, 'x'));
    }
    const QString imagePath = dir.filePath(QStringLiteral("picture.png"));
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QVERIFY(image.save(imagePath));

    openChat(store, QStringLiteral("bob"));
    const auto text =
        KitSession::sendText(m_session->peer(), QStringLiteral("alice"), {}, QStringLiteral("t"));
    // Each message is kept 300 ms from the one before, so none has to wait in a burst. All three
    // must be in the list before the downloads start.
    m_clock->advance(300);
    const auto file =
        KitSession::sendFile(m_session->peer(), QStringLiteral("alice"), filePath, false);
    m_clock->advance(300);
    const auto picture =
        KitSession::sendFile(m_session->peer(), QStringLiteral("alice"), imagePath, true);
    QVERIFY(text && file && picture);
    m_clock->advance(300);
    QTRY_COMPARE(storedCountOf(store, QStringLiteral("bob")), 3);

    // The text has nothing to download: the client refuses it and the queue moves on.
    store.addWaitingList(text->msgID);
    store.addWaitingList(file->msgID);
    store.addWaitingList(picture->msgID);
    // One call works through the queue: the refused text is gone from it when the call returns,
    // and the file follows without another call.
    await(store.downloadFile());
    QVERIFY(!store.isWaiting(text->msgID));

    // The progress is a percentage; 100 means that the file is complete and has a location on
    // disk.
    QTRY_COMPARE(store.getMessageProgress(file->msgID), 100);
    QVERIFY(QFile::exists(store.getFileMessageLocation(file->msgID)));
    QCOMPARE(QFileInfo(store.getFileMessageLocation(file->msgID)).size(), 200000);

    // The picture's turn; its message is re-read into the list a second after it finished.
    QTRY_VERIFY(store.isDownloading() &&
                store.downloadWaitingList() == QList<QString>({picture->msgID}));
    // The download takes what it takes on a busy machine; the kit's clock moves the queue on.
    for (QDeadlineTimer left(30000);
         store.getMessageProgress(picture->msgID) != 100 && !left.hasExpired();) {
        m_clock->advance(100);
        QTest::qWait(20);
    }
    QCOMPARE(store.getMessageProgress(picture->msgID), 100);
    QVERIFY(QFile::exists(store.getFileMessageLocation(picture->msgID)));
    // The picture was sent last and so is the first entry.
    const ChatMessage stored = store.storedMessageList(QStringLiteral("bob"))->first();
    QCOMPARE(stored.msgID, picture->msgID);
    bool originalLocal = false;
    for (const ImageVariant& variant : stored.imageElem->imageList) {
        // Only the variant of type 0 counts. The flag stays false when there is none or when it
        // has no local path, so the check covers both cases.
        if (variant.type == 0) originalLocal = !variant.localUrl.value_or(QString()).isEmpty();
    }
    QVERIFY(originalLocal);
    // After the last item the store is idle and its queue is empty.
    QVERIFY(!store.isDownloading());
    QVERIFY(store.downloadWaitingList().isEmpty());
}

void TestStoreChat::logoutForgetsTheAccount() {
    KUIChatGlobalModel& store = m_session->store();
    openChat(store, QStringLiteral("bob"));
    QVERIFY(
        KitSession::sendText(m_session->peer(), QStringLiteral("alice"), {}, QStringLiteral("1")));
    QTRY_COMPARE(storedCountOf(store, QStringLiteral("bob")), 1);
    QVERIFY(
        KitSession::sendText(m_session->peer(), QStringLiteral("alice"), {}, QStringLiteral("2")));
    // The clock has not moved since the first text, so the second is still waiting. Logout thus
    // meets both a stored list and a pending flush.
    QTRY_COMPARE(store.bufferedMessages(QStringLiteral("bob")).size(), 1);

    await(m_session->core().logout());
    QVERIFY(store.messageListMap().isEmpty());
    QVERIFY(store.currentConversationList().isEmpty());
    QVERIFY(!store.isFlushPending());
    // Gives a flush that survived the logout time to run; it would bring the old account's message
    // back into the emptied map.
    m_clock->advance(2000);
    QVERIFY(store.messageListMap().isEmpty());
}

LUMORA_TEST_GUILESS_MAIN(TestStoreChat)
#include "tst_store_chat.moc"
