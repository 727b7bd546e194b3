// A message the stored list holds already takes no second row when a page or a push brings it
// again, and one the list no longer holds is taken again, whatever wrote the list in between:
// the store finds the held copies of a page's messages without walking the list, and that must
// follow every write.

#include "business_logic/kui_chat_global_model.h"
#include "manual_clock.h"
#include "message_listener.h"
#include "store_test_support.h"
#include "test_main.h"

#include <QTest>

#include <functional>
#include <memory>

using namespace StoreTest;

namespace {

const QString kPeerHeld = QStringLiteral("peer");
constexpr qint64 kStartHeld = 1767225600;

ChatMessage heldText(const QString& msgID, qint64 offset = 0) {
    return textFrom(kPeerHeld, msgID, kStartHeld + offset);
}

// m0..m9, newest first.
QList<ChatMessage> heldHistory() {
    QList<ChatMessage> list;
    for (int i = 9; i >= 0; --i) list.append(heldText(QStringLiteral("m%1").arg(i), i));
    return list;
}

qsizetype timesStored(const KUIChatGlobalModel& store, const QString& msgID) {
    return storedIDs(store, kPeerHeld).count(msgID);
}

// A write to the stored list (a type of its own: other files of the program declare the plain
// function types).
struct HeldStep {
    std::function<void(KUIChatGlobalModel&, ManualClock&)> run;
};

}  // namespace

Q_DECLARE_METATYPE(HeldStep)

class TestHeldCopies : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { m_clock = std::make_unique<ManualClock>(); }
    void cleanup() { m_clock.reset(); }

    void aMessageStandsOnceAfterEveryWrite_data();
    void aMessageStandsOnceAfterEveryWrite();

private:
    std::unique_ptr<ManualClock> m_clock;
};

void TestHeldCopies::aMessageStandsOnceAfterEveryWrite_data() {
    QTest::addColumn<HeldStep>("step");
    QTest::addColumn<QStringList>("held");   // brought again: no second row
    QTest::addColumn<QStringList>("taken");  // not held (any more): joins once

    const QString key = kPeerHeld;
    QTest::newRow("newer page")
        << HeldStep{[key](KUIChatGlobalModel& s, ManualClock&) {
               s.addNewerPage(key, {heldText("n2", 100), heldText("n1", 99)});
           }}
        << QStringList{"n1", "n2", "m9", "m0"} << QStringList{"x1"};
    QTest::newRow("arrival shown at once")
        << HeldStep{[](KUIChatGlobalModel& s, ManualClock&) {
               s.messageListener()->onNewMessage(heldText("n1", 100));
           }}
        << QStringList{"n1", "m0"} << QStringList{"x1"};
    QTest::newRow("burst shown by the flush")
        << HeldStep{[](KUIChatGlobalModel& s, ManualClock& clock) {
               for (int i = 1; i <= 4; ++i)
                   s.messageListener()->onNewMessage(heldText(QStringLiteral("n%1").arg(i), 100 + i));
               clock.advance(KUIChatGlobalModel::kFlushDelayMs);
           }}
        << QStringList{"n1", "n4", "m5"} << QStringList{"x1"};
    QTest::newRow("older page")
        << HeldStep{[key](KUIChatGlobalModel& s, ManualClock&) {
               s.addOlderPage(key, {heldText("o1", -1), heldText("o2", -2)});
           }}
        << QStringList{"o1", "o2", "m0", "m9"} << QStringList{"x1"};
    QTest::newRow("leaving the chat keeps the newest")
        << HeldStep{[key](KUIChatGlobalModel& s, ManualClock&) {
               s.clearCurrentConversation();
               openChat(s, key);
           }}
        << QStringList{"m9", "m1"} << QStringList{"m0"};
    QTest::newRow("a message deleted")
        << HeldStep{[key](KUIChatGlobalModel& s, ManualClock&) {
               s.setMessageParts(key, s.storedParts(key).without([](const ChatMessage& m) {
                   return m.msgID == QStringLiteral("m5");
               }));
           }}
        << QStringList{"m4", "m6", "m0"} << QStringList{"m5"};
    QTest::newRow("whole list replaced")
        << HeldStep{[key](KUIChatGlobalModel& s, ManualClock&) {
               s.setMessageList(key, {heldText("a2", 20), heldText("a1", 10)});
           }}
        << QStringList{"a1", "a2"} << QStringList{"m5", "m0"};
    QTest::newRow("conversation removed")
        << HeldStep{[key](KUIChatGlobalModel& s, ManualClock&) { s.removeMessageList(key); }}
        << QStringList{} << QStringList{"m5", "m3"};
    QTest::newRow("signed out")
        << HeldStep{[key](KUIChatGlobalModel& s, ManualClock&) {
               s.clearData();
               openChat(s, key);
           }}
        << QStringList{} << QStringList{"m5", "m3"};
    QTest::newRow("recall")
        << HeldStep{[key](KUIChatGlobalModel& s, ManualClock&) {
               s.onMessageRevoked(QStringLiteral("m5"), key);
           }}
        << QStringList{"m5", "m4"} << QStringList{"x1"};
    QTest::newRow("a sent message gets its msgID")
        << HeldStep{[key](KUIChatGlobalModel& s, ManualClock&) {
               ChatMessage sending = ownText(key, QString());
               sending.id = QStringLiteral("c-1");
               sending.status = KUIChatGlobalModel::kSendingStatus;
               s.addNewerMessages(key, {sending});
               s.updateMessage(ChatValueResult<ChatMessage>::success(ownText(key, "s1")), key,
                               QStringLiteral("c-1"));
           }}
        << QStringList{"s1", "m0"} << QStringList{"x1"};
}

void TestHeldCopies::aMessageStandsOnceAfterEveryWrite() {
    QFETCH(HeldStep, step);
    QFETCH(QStringList, held);
    QFETCH(QStringList, taken);

    KUIChatGlobalModel store;
    openChat(store, kPeerHeld);
    store.setMessageList(kPeerHeld, heldHistory());
    // A page that repeats a held message, before the write.
    QCOMPARE(store.addNewerPage(kPeerHeld, {heldText("m5", 5)}), qsizetype(0));

    step.run(store, *m_clock);

    for (const QString& msgID : std::as_const(held)) {
        QCOMPARE(timesStored(store, msgID), qsizetype(1));
        QCOMPARE(store.addNewerPage(kPeerHeld, {heldText(msgID, 200)}), qsizetype(0));
        QCOMPARE(timesStored(store, msgID), qsizetype(1));
    }
    for (const QString& msgID : std::as_const(taken)) {
        QCOMPARE(timesStored(store, msgID), qsizetype(0));
        QCOMPARE(store.addNewerPage(kPeerHeld, {heldText(msgID, 300)}), qsizetype(1));
        QCOMPARE(timesStored(store, msgID), qsizetype(1));
        // Held now: brought again, it stands once.
        QCOMPARE(store.addNewerPage(kPeerHeld, {heldText(msgID, 301)}), qsizetype(0));
        QCOMPARE(timesStored(store, msgID), qsizetype(1));
    }
}

LUMORA_TEST_MAIN(TestHeldCopies)
#include "tst_held_copies.moc"
