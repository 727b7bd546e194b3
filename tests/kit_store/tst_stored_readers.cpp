// The store's narrow readers answer from the stored list's parts what the plain list answers,
// and a whole list given as parts (the stored parts without some messages) is stored, shown and
// announced as the same list given plain would be, keeping the rest shared.

#include "business_logic/kui_chat_global_model.h"
#include "stored_shapes.h"
#include "test_main.h"

#include <QSet>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <functional>

using namespace StoredShapes;
using StoreTest::msgIDs;

namespace {

using StoredRead = std::function<QList<ChatMessage>(const KUIChatGlobalModel&, const QString&)>;
using Pick = std::function<bool(const ChatMessage&)>;

Pick idIn(const QStringList& ids) {
    return [set = QSet<QString>(ids.cbegin(), ids.cend())](const ChatMessage& m) {
        return set.contains(m.msgID);
    };
}

QList<ChatMessage> plainWhere(const QList<ChatMessage>& plain, const Pick& pick) {
    QList<ChatMessage> picked;
    for (const ChatMessage& m : plain) {
        if (pick(m)) picked.append(m);
    }
    return picked;
}

}  // namespace

Q_DECLARE_METATYPE(StoredRead)
Q_DECLARE_METATYPE(Pick)

class TestStoredReaders : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void slicesAreHeldInSeveralParts();
    void readersEqualThePlainList_data();
    void readersEqualThePlainList();
    void partsWithoutSomeEqualAPlainList_data();
    void partsWithoutSomeEqualAPlainList();
};

void TestStoredReaders::slicesAreHeldInSeveralParts() {
    // The fixture must hold what the readers are about: a list in parts, a slice split in place.
    KUIChatGlobalModel store;
    buildShape(store, Shape::slices);
    QVERIFY(store.storedParts(kPeerShapes).partCount() >= 6);
    const QList<ChatMessage> plain = plainStored(store);
    QCOMPARE(plain.size(), 44);
    QCOMPARE(plain.first().msgID, QString());
    QCOMPARE(plainFirst(plain, QStringLiteral("m5")).first().uiStatus,
             KUIChatGlobalModel::kRevokedStatus);
}

void TestStoredReaders::readersEqualThePlainList_data() {
    QTest::addColumn<Shape>("shape");
    QTest::addColumn<QString>("key");
    QTest::addColumn<StoredRead>("read");
    QTest::addColumn<PlainRead>("plainRead");

    struct Reader {
        const char* name;
        StoredRead read;
        PlainRead plain;
    };
    const auto where = [](const char* name, Pick pick) {
        return Reader{name,
                      [pick](const KUIChatGlobalModel& s, const QString& k) {
                          return s.storedMessagesWhere(k, pick);
                      },
                      [pick](const QList<ChatMessage>& plain) { return plainWhere(plain, pick); }};
    };
    const auto newest = [](const char* name, qsizetype n) {
        return Reader{name,
                      [n](const KUIChatGlobalModel& s, const QString& k) {
                          return s.newestStoredMessages(k, n);
                      },
                      [n](const QList<ChatMessage>& plain) {
                          return plain.mid(0, std::min<qsizetype>(n, plain.size()));
                      }};
    };
    const auto find = [](const char* name, const QString& msgID) {
        return Reader{
            name,
            [msgID](const KUIChatGlobalModel& s, const QString& k) {
                const std::optional<ChatMessage> found = s.findStoredMessage(k, msgID);
                return found ? QList<ChatMessage>{*found} : QList<ChatMessage>{};
            },
            [msgID](const QList<ChatMessage>& plain) { return plainFirst(plain, msgID); }};
    };
    const QList<Reader> readers = {
        {"parts",
         [](const KUIChatGlobalModel& s, const QString& k) { return s.storedParts(k).toList(); },
         [](const QList<ChatMessage>& plain) { return plain; }},
        {"each part visited",
         [](const KUIChatGlobalModel& s, const QString& k) {
             QList<ChatMessage> seen;
             s.storedParts(k).forEach([&](const ChatMessage& m) { seen.append(m); });
             return seen;
         },
         [](const QList<ChatMessage>& plain) { return plain; }},
        {"oldest",
         [](const KUIChatGlobalModel& s, const QString& k) {
             const ChatMessage* oldest = s.oldestStoredMessage(k);
             return oldest ? QList<ChatMessage>{*oldest} : QList<ChatMessage>{};
         },
         [](const QList<ChatMessage>& plain) { return plain.mid(plain.size() - 1); }},
        where("own messages", [](const ChatMessage& m) { return m.isSelf == true; }),
        where("checked across slices", idIn({"n2", "m15", "m20", "m5", "m33", "m0", "not stored"})),
        where("none", [](const ChatMessage&) { return false; }),
        where("every message", [](const ChatMessage&) { return true; }),
        where("without msgID", [](const ChatMessage& m) { return m.msgID.isEmpty(); }),
        newest("newest 0", 0),
        newest("newest 1", 1),
        newest("newest 7 (over three slices)", 7),
        newest("newest 30", 30),
        newest("newest 100 (more than stored)", 100),
        find("find twice stored", QStringLiteral("m15")),
        find("find changed in place", QStringLiteral("m20")),
        find("find recalled", QStringLiteral("m5")),
        find("find oldest", QStringLiteral("m0")),
        find("find missing", QStringLiteral("m999")),
        find("find without msgID", QString()),
    };
    for (const Shape shape : commonShapes()) {
        for (const Reader& reader : readers) {
            QTest::addRow("%s, %s", shapeName(shape), reader.name)
                << shape << kPeerShapes << reader.read << reader.plain;
        }
    }
    for (const Reader& reader : readers) {
        QTest::addRow("another key, %s", reader.name)
            << Shape::slices << QStringLiteral("stranger") << reader.read << reader.plain;
    }
}

void TestStoredReaders::readersEqualThePlainList() {
    QFETCH(Shape, shape);
    QFETCH(QString, key);
    QFETCH(StoredRead, read);
    QFETCH(PlainRead, plainRead);

    KUIChatGlobalModel store;
    buildShape(store, shape);
    // The narrow reader first: it must not depend on a plain list made before.
    const QList<ChatMessage> got = read(store, key);
    const QList<ChatMessage> want = plainRead(plainStored(store, key));
    QCOMPARE(msgIDs(got), msgIDs(want));
    QVERIFY(got == want);
}

void TestStoredReaders::partsWithoutSomeEqualAPlainList_data() {
    QTest::addColumn<Shape>("shape");
    QTest::addColumn<Pick>("removed");
    QTest::addColumn<bool>("isDeleteMsg");
    QTest::addColumn<bool>("resetCount");

    struct Removal {
        const char* name;
        Pick pick;
    };
    const QList<Removal> removals = {
        {"one message", idIn({"m12"})},
        {"the newest", idIn({"", "m29", "m39"})},
        {"the oldest", idIn({"m0"})},
        {"changed in place", idIn({"m20"})},
        {"twice stored", idIn({"m15"})},
        {"several across slices", idIn({"n1", "m33", "m20", "m9", "m5", "m1"})},
        {"a missing one", idIn({"m999"})},
        {"nothing", [](const ChatMessage&) { return false; }},
        {"every message", [](const ChatMessage&) { return true; }},
    };
    for (const Shape shape : commonShapes()) {
        for (const Removal& removal : removals) {
            QTest::addRow("%s, %s", shapeName(shape), removal.name)
                << shape << removal.pick << false << true;
        }
        QTest::addRow("%s, deleting, count kept", shapeName(shape))
            << shape << idIn({"m12", "n2"}) << true << false;
    }
    // So many runs that the parts become one list again.
    QTest::newRow("long list, every other message")
        << Shape::longList
        << Pick([](const ChatMessage& m) { return m.msgID.back().digitValue() % 2 == 0; }) << true
        << true;
}

void TestStoredReaders::partsWithoutSomeEqualAPlainList() {
    QFETCH(Shape, shape);
    QFETCH(Pick, removed);
    QFETCH(bool, isDeleteMsg);
    QFETCH(bool, resetCount);

    // Two stores in the same state; one is given the plain list, the other the parts.
    KUIChatGlobalModel plainStore;
    KUIChatGlobalModel partsStore;
    for (KUIChatGlobalModel* store : {&plainStore, &partsStore}) {
        buildShape(*store, shape);
        store->setMessageListPosition(kPeerShapes, HistoryMessagePosition::awayTwoScreen);
        store->setReceivedNewMessageCount(4);
    }
    const KUIChatMessageParts before = partsStore.storedParts(kPeerShapes);
    const bool sharedRuns = before.size() < 1000;

    QList<ChatMessage> plain = plainStored(plainStore);
    plain.removeIf(removed);
    QSignalSpy plainChanged(&plainStore, &KUIChatGlobalModel::messageListChanged);
    plainStore.setMessageList(kPeerShapes, plain, isDeleteMsg, resetCount);

    QSignalSpy partsChanged(&partsStore, &KUIChatGlobalModel::messageListChanged);
    partsStore.setMessageParts(kPeerShapes, before.without(removed), isDeleteMsg, resetCount);

    const QList<ChatMessage> stored = plainStored(partsStore);
    QCOMPARE(msgIDs(stored), msgIDs(plain));
    QVERIFY(stored == plain);
    QVERIFY(partsStore.hasStoredMessageList(kPeerShapes));
    QVERIFY(partsStore.displayList(kPeerShapes) == plainStore.displayList(kPeerShapes).toList());
    QCOMPARE(partsStore.receivedNewMessageCount(), plainStore.receivedNewMessageCount());
    QCOMPARE(partsStore.getMessageListPosition(kPeerShapes),
             plainStore.getMessageListPosition(kPeerShapes));
    QCOMPARE(partsChanged.size(), plainChanged.size());
    QCOMPARE(partsChanged.constFirst(), plainChanged.constFirst());

    // What stays is the same stored objects, not copies (below the part limit).
    if (sharedRuns) {
        const KUIChatMessageParts after = partsStore.storedParts(kPeerShapes);
        qsizetype k = 0;
        for (qsizetype i = 0; i < before.size(); ++i) {
            if (removed(before.at(i))) continue;
            QVERIFY2(&after.at(k) == &before.at(i), qPrintable(before.at(i).msgID));
            ++k;
        }
        QCOMPARE(k, after.size());
    }
}

LUMORA_TEST_MAIN(TestStoredReaders)
#include "tst_stored_readers.moc"
