// Writes at the newest end and writes to single messages derive the next display list from the
// cached one instead of building it again. Whatever the filters, the derived list must equal a
// list built afresh from the stored list, and the stored list must be what the write asks for.

#include "business_logic/kui_chat_global_model.h"
#include "manual_clock.h"
#include "store_test_support.h"
#include "test_main.h"

#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>

using namespace StoreTest;

namespace {

// Seeds a store with generated history, takes its display list, performs one write and takes the
// display list again. The data function crosses fifteen kinds of write with four filter settings;
// each row carries the expected newest stored IDs and the way the second list should relate to the
// first. The row test checks the stored list, the lookup by ID, equality with a fresh build, and
// then that relation. Two further tests cover the segmented message list on its own and a stream
// of 1500 single arrivals.
const QString kPeerNewer = QStringLiteral("peer");
constexpr qint64 kStartNewer = 1767225600;

// Messages 0..count-1, 20 s apart (every tenth gap 400 s), newest first; own every third.
QList<ChatMessage> newerHistory(int count) {
    // Times are accumulated from the oldest message because each depends on the one before, then
    // walked backwards for newest-first order. Message m0 lies 400 s after the start, m9 at 580 s,
    // m10 at 980 s and, with a count of 200, m199 at 11600 s. Message mN therefore sits at index
    // count - 1 - N, which the edit steps rely on.
    QList<ChatMessage> list;
    qint64 t = kStartNewer;
    QList<qint64> times;
    for (int i = 0; i < count; ++i) {
        t += i % 10 == 0 ? 400 : 20;
        times.append(t);
    }
    for (int i = count - 1; i >= 0; --i) {
        ChatMessage m =
            textFrom(kPeerNewer, QStringLiteral("m%1").arg(i), times.at(i),
                     i % 7 == 0 ? QStringLiteral("secret") : QStringLiteral("t%1").arg(i));
        // With 200 messages, m195 to m199 are unread and of these m195 and m198 are own, so the
        // read receipt case has own messages to act on.
        m.isSelf = i % 3 == 0;
        m.isPeerRead = i < count - 5;  // the five newest are unread
        list.append(m);
    }
    return list;
}

// The order matters: the values index the row-name table in the data function, so a new value
// needs its name at the same position there.
enum class NewerFilters { none, visible, perMessage, wholeList };

// Builds the callbacks for one setting; none leaves the life cycle as constructed. The callbacks
// keep no state, so a second call gives filters that decide alike, and the test uses this to build
// its comparison list independently of the store's copy.
ChatLifeCycle lifeCycleOf(NewerFilters filters) {
    ChatLifeCycle lifeCycle;
    if (filters == NewerFilters::visible) {
        lifeCycle.messageVisibleFilter = [](const ChatMessage& m) -> std::optional<bool> {
            if (m.msgID.endsWith(QLatin1Char('5'))) return false;
            // An empty optional gives no verdict, as opposed to the explicit false that hides IDs
            // ending in 5, such as m145.
            return std::nullopt;
        };
    } else if (filters == NewerFilters::perMessage) {
        lifeCycle.messageFilter = [](const ChatMessage& m) {
            // Dropping is decided before the text is looked at. Message m14 carries the text
            // "secret" (14 is a multiple of 7) but is left out by its ID, while m7 is shown as
            // "plain".
            if (m.msgID.endsWith(QLatin1Char('4'))) return MessageFilterResult::drop();
            if (m.textElem && m.textElem->text == QStringLiteral("secret")) {
                ChatMessage shown = m;
                shown.textElem->text = QStringLiteral("plain");
                return MessageFilterResult::replace(std::move(shown));
            }
            return MessageFilterResult::shown();
        };
    } else if (filters == NewerFilters::wholeList) {
        lifeCycle.messageListFilter =
            [](const QList<ChatMessage>& oldestFirst) -> std::optional<QList<ChatMessage>> {
            // Leaves out the oldest message, since the list arrives oldest first. The result
            // depends on the list as a whole, not on one message.
            return oldestFirst.mid(1);
        };
    }
    return lifeCycle;
}

// How the display list after the write relates to the one before (several writes: only the
// rows are compared).
enum class Derived { onTop, replaced, same, rebuilt, severalWrites };

using NewerStep = std::function<void(KUIChatGlobalModel&, ManualClock&)>;

// The offset of 100000 s puts an arrival well past the 200-message history, which ends 11600 s
// after the start. Any afterNewest of zero or more therefore gives a message newer than all of the
// history.
ChatMessage arriving(const QString& msgID, qint64 afterNewest, const QString& text = "new") {
    return textFrom(kPeerNewer, msgID, kStartNewer + 100000 + afterNewest, text);
}

}  // namespace

// QTest keeps column values in QVariant, so the types used by addColumn and QFETCH are declared as
// metatypes, at global scope outside the anonymous namespace.
Q_DECLARE_METATYPE(NewerFilters)
Q_DECLARE_METATYPE(NewerStep)
Q_DECLARE_METATYPE(Derived)

class TestNewerArrivals : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QTest runs init and cleanup around every data row, so each row gets a new clock. The store
    // is a local of the test function and is gone before cleanup releases the clock.
    void init() { m_clock = std::make_unique<ManualClock>(); }
    void cleanup() { m_clock.reset(); }

    void derivedListEqualsAFreshOne_data();
    void derivedListEqualsAFreshOne();
    void partsReplaceAndPrependWithoutCopying();
    void aLongStreamKeepsDerivingItsList();

private:
    std::unique_ptr<ManualClock> m_clock;
};

// Each row pairs one filter setting with one write, giving 4 x 15 = 60 rows. The steps are only
// stored here and run later, one per row, against a store of their own.
void TestNewerArrivals::derivedListEqualsAFreshOne_data() {
    QTest::addColumn<NewerFilters>("filters");
    QTest::addColumn<NewerStep>("step");
    QTest::addColumn<QStringList>("newestStored");  // the stored list's first IDs afterwards
    QTest::addColumn<Derived>("derived");           // without a whole-list filter

    // Captured by value in the steps, because they run after this function has returned and a
    // reference to this local would dangle.
    const QString key = kPeerNewer;
    struct Kind {
        const char* name;
        NewerStep step;
        QStringList newest;
        Derived derived;
    };
    const QList<Kind> kinds = {
        {"arrival",
         [](KUIChatGlobalModel& s, ManualClock&) {
             s.messageListener()->onNewMessage(arriving(QStringLiteral("n1"), 0));
         },
         {"n1", "m199"},
         Derived::onTop},
        {"arrival after a pause",
         [](KUIChatGlobalModel& s, ManualClock&) {
             s.messageListener()->onNewMessage(arriving(QStringLiteral("n1"), 5000));
         },
         {"n1", "m199"},
         Derived::onTop},
        {"arrival the filters leave out",
         [](KUIChatGlobalModel& s, ManualClock&) {
             // The per-message filter drops IDs ending in 4, so the message is stored without
             // gaining a row, whereas under the other settings it is not dropped by its ID.
             s.messageListener()->onNewMessage(arriving(QStringLiteral("n4"), 0));
         },
         {"n4", "m199"},
         Derived::onTop},
        {"arrival shown in another form",
         [](KUIChatGlobalModel& s, ManualClock&) {
             s.messageListener()->onNewMessage(arriving(QStringLiteral("n7"), 0, "secret"));
         },
         {"n7", "m199"},
         Derived::onTop},
        {"burst flushed",
         [](KUIChatGlobalModel& s, ManualClock& c) {
             for (int i = 1; i <= 4; ++i) {
                 s.messageListener()->onNewMessage(arriving(QStringLiteral("n%1").arg(i), i));
             }
             // Moves the clock on by the flush delay so that arrivals still held back reach the
             // stored list before it is compared. All four must then stand newest first, ahead of
             // m199.
             c.advance(KUIChatGlobalModel::kFlushDelayMs);
         },
         {"n4", "n3", "n2", "n1", "m199"},
         Derived::severalWrites},
        {"own message shown",
         [key](KUIChatGlobalModel& s, ManualClock&) {
             ChatMessage own = ownText(key, QString(), 42);
             own.timestamp = kStartNewer + 100000;
             s.addNewerMessages(key, {own}, true);
         },
         {"", "m199"},
         Derived::onTop},
        {"send result in place of the pending copy",
         [key](KUIChatGlobalModel& s, ManualClock&) {
             ChatMessage own = ownText(key, QString(), 42);
             own.timestamp = kStartNewer + 100000;
             own.status.reset();
             own.uiStatus = KUIChatGlobalModel::kSendingStatus;
             s.addNewerMessages(key, {own}, true);
             // The result is a copy of the pending message with a new ID, status and time, so the
             // remaining fields still match. The expected start "sent", "m199" shows that it takes
             // the pending copy's place; a second entry would stand between the two.
             ChatMessage sent = own;
             sent.msgID = QStringLiteral("sent");
             sent.uiStatus.reset();
             sent.status = toInt(MessageStatus::kSendSuccess);
             sent.timestamp = *own.timestamp + 2;
             s.updateMessage(ChatValueResult<ChatMessage>::success(sent), key, QString());
         },
         {"sent", "m199"},
         Derived::severalWrites},
        {"send result without a pending copy",
         [key](KUIChatGlobalModel& s, ManualClock&) {
             ChatMessage sent = ownText(key, QStringLiteral("sent"));
             sent.timestamp = kStartNewer + 100000;
             s.updateMessage(ChatValueResult<ChatMessage>::success(sent), key, QString());
         },
         {"sent", "m199"},
         Derived::onTop},
        {"recall",
         [key](KUIChatGlobalModel& s, ManualClock&) {
             s.onMessageRevoked(QStringLiteral("m150"), key);
         },
         {"m199"},
         Derived::replaced},
        {"recall of a message the filters hide",
         [key](KUIChatGlobalModel& s, ManualClock&) {
             // Message m145 is hidden by the visibility filter only. The recall must still reach
             // the stored message, and the derived list must agree with a fresh build whether or
             // not there is a row to change.
             s.onMessageRevoked(QStringLiteral("m145"), key);
         },
         {"m199"},
         Derived::replaced},
        {"recall of no stored message",
         [key](KUIChatGlobalModel& s, ManualClock&) {
             // A write that finds nothing to change must leave the very same build in place, even
             // under the whole-list filter.
             s.onMessageRevoked(QStringLiteral("nothing"), key);
         },
         {"m199"},
         Derived::same},
        {"edit turning a text secret",
         [key](KUIChatGlobalModel& s, ManualClock&) {
             // Generates the history again to get a message equal to the seeded m188, at index 11.
             // Its text was "t188", so under the per-message filter the edit newly brings it into
             // the replacement branch.
             ChatMessage edited = newerHistory(200).at(199 - 188);
             edited.textElem->text = QStringLiteral("secret");
             s.updateAsyncMessage(edited, key);
         },
         {"m199"},
         Derived::replaced},
        {"modified: another time crossing a gap",
         [key](KUIChatGlobalModel& s, ManualClock&) {
             // m192 follows m191 by 20 s; moved 1000 s later it needs a divider of its own.
             ChatMessage moved = newerHistory(200).at(199 - 192);
             // The new time is 860 s later than that of m199, yet m199 is still expected first in
             // the stored list: the modification does not move the message to the newest end.
             moved.timestamp = *moved.timestamp + 1000;
             s.onMessageModified(moved, key);
         },
         {"m199"},
         Derived::rebuilt},
        {"local data of one message",
         [key](KUIChatGlobalModel& s, ManualClock&) {
             s.updateLocalMessageData(key, QStringLiteral("m198"), [](ChatMessage& m) {
                 m.localCustomData = QStringLiteral("{\"x\":1}");
                 return true;
             });
         },
         {"m199"},
         Derived::replaced},
        {"peer read the unread few",
         [key](KUIChatGlobalModel& s, ManualClock&) {
             MessageReceipt receipt;
             receipt.userID = key;
             s.messageListener()->onC2CReadReceipts({receipt});
         },
         {"m199"},
         Derived::replaced},
    };
    for (const NewerFilters filters : {NewerFilters::none, NewerFilters::visible,
                                       NewerFilters::perMessage, NewerFilters::wholeList}) {
        static const char* const names[] = {"none", "visible", "per message", "whole list"};
        for (const Kind& kind : kinds) {
            // A whole-list filter may change any row after any write, so derivation from the
            // previous list is not expected and the outcome becomes rebuilt. Two outcomes are
            // exempt: a write that changes nothing, and several writes, where no relation is
            // checked.
            const Derived derived = filters == NewerFilters::wholeList &&
                                            kind.derived != Derived::same &&
                                            kind.derived != Derived::severalWrites
                                        ? Derived::rebuilt
                                        : kind.derived;
            QTest::addRow("%s, %s", names[int(filters)], kind.name)
                << filters << kind.step << kind.newest << derived;
        }
    }
}

void TestNewerArrivals::derivedListEqualsAFreshOne() {
    QFETCH(NewerFilters, filters);
    QFETCH(NewerStep, step);
    QFETCH(QStringList, newestStored);
    QFETCH(Derived, derived);

    KUIChatGlobalModel store;
    store.setLifeCycle(lifeCycleOf(filters));
    openChat(store, kPeerNewer);
    store.setMessageList(kPeerNewer, newerHistory(200));
    // Read before the write so that there is a display list to derive from, and kept as the
    // reference for the relation checked below.
    const KUIChatDisplayList before = store.displayList(kPeerNewer);

    step(store, *m_clock);

    const KUIChatDisplayList after = store.displayList(kPeerNewer);
    const QList<ChatMessage> stored = *store.storedMessageList(kPeerNewer);
    // Only the newest end is compared, as many IDs as the row lists.
    QCOMPARE(msgIDs(stored.first(newestStored.size())), newestStored);
    // Found in the parts as in the plain list.
    for (const QString& id : {newestStored.first(), QStringLiteral("m100"), QStringLiteral("m0")}) {
        const std::optional<ChatMessage> found = store.findStoredMessage(kPeerNewer, id);
        QVERIFY2(found.has_value(), qPrintable(id));
        const auto plain = std::find_if(stored.cbegin(), stored.cend(),
                                        [&](const ChatMessage& m) { return m.msgID == id; });
        QVERIFY(*found == *plain);
    }
    QVERIFY(!store.findStoredMessage(kPeerNewer, QStringLiteral("no-such")).has_value());
    // Kept in a local because buildDisplay takes a pointer to it.
    const ChatLifeCycle lifeCycle = lifeCycleOf(filters);
    QVERIFY(after == KUIChatGlobalModel::buildDisplay(stored, &lifeCycle));
    switch (derived) {
        case Derived::onTop:
            // Zero added rows also counts as derived, which a filtered-out arrival needs; a
            // negative result means the list was not extended from the earlier one.
            QVERIFY(after.addedAtNewestEnd(before) >= 0 || after.isSameBuild(before));
            break;
        case Derived::replaced:
            QVERIFY(after.replacedRows(before) != nullptr || after.isSameBuild(before));
            break;
        case Derived::same:
            QVERIFY(after.isSameBuild(before));
            break;
        case Derived::rebuilt:
            // Both ways of deriving have to be ruled out, since either one alone would still allow
            // the other.
            QVERIFY(after.addedAtNewestEnd(before) < 0 && after.replacedRows(before) == nullptr);
            break;
        case Derived::severalWrites:
            break;
    }
    // A later read past the cache's time gives the same rows.
    m_clock->advance(KUIChatGlobalModel::kDisplayCacheMs);
    QVERIFY(store.displayList(kPeerNewer) == after);
}

void TestNewerArrivals::partsReplaceAndPrependWithoutCopying() {
    const QList<ChatMessage> held = newerHistory(30);
    KUIChatMessageParts parts(held);
    // Shifts the held messages by one: index i now holds m(30 - i), so the replacements below hit
    // m19 at 11, the prepended message at 0 and m0 at 30.
    parts.prepend({arriving(QStringLiteral("n1"), 0)});
    parts.replace(11, arriving(QStringLiteral("r"), 0));
    parts.replace(0, arriving(QStringLiteral("n1b"), 0));
    parts.replace(30, arriving(QStringLiteral("last"), 0));
    QCOMPARE(parts.size(), qsizetype(31));
    QStringList ids;
    for (qsizetype i = 0; i < parts.size(); ++i) ids.append(parts.at(i).msgID);
    QStringList expected{"n1b"};
    for (int i = 29; i >= 0; --i) expected.append(QStringLiteral("m%1").arg(i));
    expected[11] = QStringLiteral("r");
    expected[30] = QStringLiteral("last");
    QCOMPARE(ids, expected);
    QCOMPARE(msgIDs(parts.toList()), expected);
    // The held messages not replaced are still the held list's own objects.
    QVERIFY(&parts.at(1) == &held.at(0));
    QVERIFY(&parts.at(12) == &held.at(11));
    QVERIFY(&parts.at(29) == &held.at(28));
    // Message m5 sits at 30 - 5 = 25. Starting the search at 26 passes it, and the result is -1.
    QCOMPARE(parts.indexWhere([](const ChatMessage& m) { return m.msgID == "m5"; }), qsizetype(25));
    QCOMPARE(parts.indexWhere([](const ChatMessage& m) { return m.msgID == "m5"; }, 26),
             qsizetype(-1));
    // The range spans a replaced entry: m20, the replacement at 11, then m18.
    QCOMPARE(msgIDs(parts.mid(10, 3).toList()), expected.mid(10, 3));
    // A length running past the end is cut: from 29 only indexes 29 and 30 remain of the 31.
    QCOMPARE(parts.mid(29, 10).size(), qsizetype(2));
}

void TestNewerArrivals::aLongStreamKeepsDerivingItsList() {
    // Every arrival joins the stored list as a part of its own: past the limit of parts the list
    // is made one list again and built afresh once, not built afresh for every later arrival.
    KUIChatGlobalModel store;
    openChat(store, kPeerNewer);
    store.setMessageList(kPeerNewer, newerHistory(50));
    KUIChatDisplayList before = store.displayList(kPeerNewer);
    int builtAfresh = 0;
    constexpr int kArrivals = 1500;
    for (int i = 0; i < kArrivals; ++i) {
        store.addNewerMessages(kPeerNewer, {arriving(QStringLiteral("s%1").arg(i), i)});
        const KUIChatDisplayList after = store.displayList(kPeerNewer);
        // Each list is compared with the one just before it, so a single rebuild counts once and
        // later arrivals can derive from its result. Rebuilding for every arrival would bring the
        // count to 1500.
        if (after.addedAtNewestEnd(before) < 0) ++builtAfresh;
        before = after;
    }
    QVERIFY2(builtAfresh <= 3, qPrintable(QString::number(builtAfresh)));
    const QList<ChatMessage> stored = *store.storedMessageList(kPeerNewer);
    QCOMPARE(stored.size(), qsizetype(kArrivals + 50));
    QCOMPARE(stored.constFirst().msgID, QStringLiteral("s%1").arg(kArrivals - 1));
    // After all arrivals the last derived list must still equal a fresh build, so errors that add
    // up over many derivations show here. No life cycle was set on this store, hence the null
    // pointer.
    QVERIFY(before == KUIChatGlobalModel::buildDisplay(stored, nullptr));
}

LUMORA_TEST_MAIN(TestNewerArrivals)
#include "tst_newer_arrivals.moc"
