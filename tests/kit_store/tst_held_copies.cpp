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

// The offset is in seconds from kStartHeld. m0 to m9 use 0 to 9, so negative offsets are older
// than the whole history and those above 9 are newer.
ChatMessage heldText(const QString& msgID, qint64 offset = 0) {
    return textFrom(kPeerHeld, msgID, kStartHeld + offset);
}

// m0..m9, newest first.
QList<ChatMessage> heldHistory() {
    QList<ChatMessage> list;
    for (int i = 9; i >= 0; --i) list.append(heldText(QStringLiteral("m%1").arg(i), i));
    return list;
}

// Counts rows instead of asking whether one exists, because a second row for the same ID is the
// error these tests look for.
qsizetype timesStored(const KUIChatGlobalModel& store, const QString& msgID) {
    return storedIDs(store, kPeerHeld).count(msgID);
}

// A write to the stored list (a type of its own: other files of the program declare the plain
// function types).
struct HeldStep {
    // The clock is passed along for steps whose write happens only after a delay.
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
    // One row of the table: a way to write the list, the IDs that must stand in it afterwards, and
    // the IDs that must not and can therefore join again.
    struct Write {
        const char* name;
        HeldStep step;
        QStringList held;
        QStringList taken;
    };
    const QList<Write> writes = {
        {"newer page",
         {[key](KUIChatGlobalModel& s, ManualClock&) {
             s.addNewerPage(key, {heldText("n2", 100), heldText("n1", 99)});
         }},
         {"n1", "n2", "m9", "m0"},
         {"x1"}},
        {"arrival shown at once",
         {[](KUIChatGlobalModel& s, ManualClock&) {
             // Goes in through the listener, as a push does, and not through a page call. It must
             // show without the clock being advanced.
             s.messageListener()->onNewMessage(heldText("n1", 100));
         }},
         {"n1", "m0"},
         {"x1"}},
        {"burst shown by the flush",
         {[](KUIChatGlobalModel& s, ManualClock& clock) {
             // Several arrivals in a row are held back for a flush, so the clock has to pass
             // kFlushDelayMs before n1 to n4 count as stored.
             for (int i = 1; i <= 4; ++i)
                 s.messageListener()->onNewMessage(heldText(QStringLiteral("n%1").arg(i), 100 + i));
             clock.advance(KUIChatGlobalModel::kFlushDelayMs);
         }},
         {"n1", "n4", "m5"},
         {"x1"}},
        {"older page",
         {[key](KUIChatGlobalModel& s, ManualClock&) {
             s.addOlderPage(key, {heldText("o1", -1), heldText("o2", -2)});
         }},
         {"o1", "o2", "m0", "m9"},
         {"x1"}},
        {"leaving the chat keeps the newest",
         {[key](KUIChatGlobalModel& s, ManualClock&) {
             // Leaving trims the list at its old end: of m0 to m9, m1 is still held and m0 is
             // gone, so m0 must be accepted again.
             s.clearCurrentConversation();
             openChat(s, key);
         }},
         {"m9", "m1"},
         {"m0"}},
        {"a message deleted",
         {[key](KUIChatGlobalModel& s, ManualClock&) {
             // Writes back a filtered copy of the stored parts. m5 must be forgotten while its
             // neighbours m4 and m6 stay known.
             s.setMessageParts(key, s.storedParts(key).without([](const ChatMessage& m) {
                 return m.msgID == QStringLiteral("m5");
             }));
         }},
         {"m4", "m6", "m0"},
         {"m5"}},
        {"whole list replaced",
         {[key](KUIChatGlobalModel& s, ManualClock&) {
             // None of the old history survives the replacement, so m5 and m0 count as new
             // although they were held before.
             s.setMessageList(key, {heldText("a2", 20), heldText("a1", 10)});
         }},
         {"a1", "a2"},
         {"m5", "m0"}},
        {"conversation removed",
         {[key](KUIChatGlobalModel& s, ManualClock&) { s.removeMessageList(key); }},
         {},
         {"m5", "m3"}},
        {"signed out",
         {[key](KUIChatGlobalModel& s, ManualClock&) {
             // The chat is opened again after the wipe so that the checks run on an open
             // conversation, as in the other rows.
             s.clearData();
             openChat(s, key);
         }},
         {},
         {"m5", "m3"}},
        {"recall",
         {[key](KUIChatGlobalModel& s, ManualClock&) {
             // A recalled message keeps its row, which is why m5 is listed as held and not as
             // taken.
             s.onMessageRevoked(QStringLiteral("m5"), key);
         }},
         {"m5", "m4"},
         {"x1"}},
        {"a sent message gets its msgID",
         {[key](KUIChatGlobalModel& s, ManualClock&) {
             // The message is stored with an empty msgID and is known only by its id, c-1. The
             // update then gives that row the msgID s1, so the store must recognise an ID that
             // arrived without a new row.
             ChatMessage sending = ownText(key, QString());
             sending.id = QStringLiteral("c-1");
             sending.status = KUIChatGlobalModel::kSendingStatus;
             s.addNewerMessages(key, {sending});
             s.updateMessage(ChatValueResult<ChatMessage>::success(ownText(key, "s1")), key,
                             QStringLiteral("c-1"));
         }},
         {"s1", "m0"},
         {"x1"}},
    };
    for (const Write& write : writes)
        QTest::newRow(write.name) << write.step << write.held << write.taken;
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

    // The page sent just before has already made the store look up held copies, so a lookup result
    // kept from then would be out of date after this write.
    step.run(store, *m_clock);

    for (const QString& msgID : std::as_const(held)) {
        QCOMPARE(timesStored(store, msgID), qsizetype(1));
        // The offset of 200 differs from the stored time, so the copy must be recognised by its
        // msgID alone. addNewerPage returns how many messages joined, here 0.
        QCOMPARE(store.addNewerPage(kPeerHeld, {heldText(msgID, 200)}), qsizetype(0));
        QCOMPARE(timesStored(store, msgID), qsizetype(1));
    }
    for (const QString& msgID : std::as_const(taken)) {
        // Confirms first that the write really removed the message, or never added it; otherwise
        // the return value of 1 below would prove nothing.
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
