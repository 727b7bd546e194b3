// The per-message display filter: applied to every message as it joins the display list, on a
// full build and when an older page joins the list as it stands (rows dropped, rows shown in
// place of others, the time divider at the join), giving exactly the list that filtering the
// stored list by hand gives; asked again only for messages that are new or changed; and the
// whole-list filter still forcing the full build.

#include "business_logic/kui_chat_global_model.h"
#include "manual_clock.h"
#include "store_test_support.h"
#include "test_main.h"

#include <QTest>

#include <functional>
#include <memory>

using namespace StoreTest;

namespace {

const QString kPeerMessageFilter = QStringLiteral("peer");
constexpr qint64 kStartMessageFilter = 1767225600;

// The test's filter: "drop ..." texts are left out; "enc:..." texts show without the prefix;
// "late:..." texts show without the prefix and 1,000 s later.
MessageFilterResult testFilterMessageFilter(const ChatMessage& m) {
    if (!m.textElem.has_value()) return MessageFilterResult::shown();
    const QString& text = m.textElem->text;
    if (text.startsWith(QLatin1String("drop"))) return MessageFilterResult::drop();
    if (text.startsWith(QLatin1String("enc:"))) {
        ChatMessage shown = m;
        shown.textElem->text = text.mid(4);
        return MessageFilterResult::replace(std::move(shown));
    }
    if (text.startsWith(QLatin1String("late:"))) {
        ChatMessage shown = m;
        shown.textElem->text = text.mid(5);
        shown.timestamp = m.timestamp.value_or(0) + 1000;
        return MessageFilterResult::replace(std::move(shown));
    }
    return MessageFilterResult::shown();
}

// The stored list as the filter leaves it, filtered by hand.
QList<ChatMessage> filteredByHand(const QList<ChatMessage>& stored) {
    QList<ChatMessage> shown;
    for (const ChatMessage& m : stored) {
        MessageFilterResult r = testFilterMessageFilter(m);
        if (r.dropped) continue;
        shown.append(r.replacement.value_or(m));
    }
    return shown;
}

// Messages first..first+count-1, 20 s apart, newest first; every 4th shows decrypted, every 7th
// is dropped.
QList<ChatMessage> filterPage(int first, int count, qint64 start = kStartMessageFilter) {
    QList<ChatMessage> list;
    for (int i = first + count - 1; i >= first; --i) {
        QString text = QStringLiteral("text %1").arg(i);
        if (i % 7 == 0) {
            text = QStringLiteral("drop %1").arg(i);
        } else if (i % 4 == 0) {
            text = QStringLiteral("enc:secret %1").arg(i);
        }
        ChatMessage m = textFrom(kPeerMessageFilter, QStringLiteral("m%1").arg(i),
                                 start + qint64(i) * 20, text);
        m.seq = QString::number(i + 1);
        m.isSelf = i % 3 == 0;
        list.append(m);
    }
    return list;
}

ChatMessage withText(ChatMessage m, const QString& text) {
    m.textElem->text = text;
    return m;
}

enum class FilterSet { perMessage, withVisible, withList };
// How the page joins: the list as it stands grows by the page's rows, stays as it was (nothing
// of the page is shown), or is built afresh.
enum class PageJoin { extended, unchanged, rebuilt };

// Hides messages whose number ends in 5.
std::optional<bool> visibleFilterMessageFilter(const ChatMessage& m) {
    if (m.msgID.endsWith(QLatin1Char('5'))) return false;
    return std::nullopt;
}

std::optional<QList<ChatMessage>> listFilterMessageFilter(const QList<ChatMessage>& oldestFirst) {
    return oldestFirst.mid(1);
}

ChatLifeCycle lifeCycleOf(FilterSet set, std::function<void()> onAsked = {}) {
    ChatLifeCycle lifeCycle;
    lifeCycle.messageFilter = [onAsked](const ChatMessage& m) {
        if (onAsked) onAsked();
        return testFilterMessageFilter(m);
    };
    if (set == FilterSet::withVisible) lifeCycle.messageVisibleFilter = &visibleFilterMessageFilter;
    if (set == FilterSet::withList) lifeCycle.messageListFilter = &listFilterMessageFilter;
    return lifeCycle;
}

// The display list the filters give for `stored`, built from the list filtered by hand.
KUIChatDisplayList expectedDisplay(const QList<ChatMessage>& stored, FilterSet set) {
    QList<ChatMessage> visible;
    for (const ChatMessage& m : stored) {
        if (set == FilterSet::withVisible && visibleFilterMessageFilter(m) == false) continue;
        visible.append(m);
    }
    ChatLifeCycle rest;
    if (set == FilterSet::withList) rest.messageListFilter = &listFilterMessageFilter;
    return KUIChatGlobalModel::buildDisplay(filteredByHand(visible), &rest);
}

QStringList rowIDs(const KUIChatDisplayList& list) {
    QStringList ids;
    for (const ChatMessage& m : list) ids.append(m.msgID);
    return ids;
}

// A step on the store (a struct of its own: other files of this program declare the plain
// function type as a test column).
struct FilterStoreStep {
    std::function<void(KUIChatGlobalModel&)> run;
    void operator()(KUIChatGlobalModel& store) const { run(store); }
};

}  // namespace

Q_DECLARE_METATYPE(FilterSet)
Q_DECLARE_METATYPE(PageJoin)
Q_DECLARE_METATYPE(FilterStoreStep)

class TestMessageFilter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { m_clock = std::make_unique<ManualClock>(); }
    void cleanup() { m_clock.reset(); }

    void olderPageJoinsAsTheFullBuildWould_data();
    void olderPageJoinsAsTheFullBuildWould();
    void askedOnlyForNewOrChangedMessages_data();
    void askedOnlyForNewOrChangedMessages();
    void shownInPlaceMessagesStayOneObject();
    void replacedMessagesAreLetGo();

private:
    std::unique_ptr<ManualClock> m_clock;
};

void TestMessageFilter::olderPageJoinsAsTheFullBuildWould_data() {
    QTest::addColumn<QList<ChatMessage>>("stored");
    QTest::addColumn<QList<ChatMessage>>("page");
    QTest::addColumn<FilterSet>("filters");
    QTest::addColumn<PageJoin>("join");

    const QList<ChatMessage> base = filterPage(100, 30);
    const qint64 oldest = kStartMessageFilter + 100 * 20;  // m100's time

    // The page's newest (m99) is dropped; the next one is within the gap of m100, or not.
    QList<ChatMessage> newestDroppedNear = filterPage(80, 20);
    newestDroppedNear[0] = withText(newestDroppedNear[0], QStringLiteral("drop it"));
    QList<ChatMessage> newestDroppedFar = newestDroppedNear;
    for (qsizetype i = 1; i < newestDroppedFar.size(); ++i)
        newestDroppedFar[i].timestamp = *newestDroppedFar[i].timestamp - 3600;
    // Only the shown time of the page's newest is within the gap.
    QList<ChatMessage> lateNewest = filterPage(80, 20, kStartMessageFilter - 3600);
    lateNewest[0] = withText(lateNewest[0], QStringLiteral("late:now"));
    lateNewest[0].timestamp = oldest - 1100;
    QList<ChatMessage> allDropped = filterPage(80, 5);
    for (ChatMessage& m : allDropped) m = withText(m, QStringLiteral("drop"));
    // The oldest held message is dropped: the page joins below the one above it.
    QList<ChatMessage> oldestHeldDropped = base;
    oldestHeldDropped.last() = withText(oldestHeldDropped.last(), QStringLiteral("drop"));
    QList<ChatMessage> allChanged = filterPage(80, 20);
    for (ChatMessage& m : allChanged) m = withText(m, QStringLiteral("enc:") + m.msgID);

    QTest::newRow("changed and dropped rows")
        << base << filterPage(80, 20) << FilterSet::perMessage << PageJoin::extended;
    QTest::newRow("every row changed")
        << base << allChanged << FilterSet::perMessage << PageJoin::extended;
    QTest::newRow("page after a gap") << base << filterPage(80, 20, kStartMessageFilter - 7200)
                                      << FilterSet::perMessage << PageJoin::extended;
    QTest::newRow("newest dropped, next within the gap")
        << base << newestDroppedNear << FilterSet::perMessage << PageJoin::extended;
    QTest::newRow("newest dropped, next beyond the gap")
        << base << newestDroppedFar << FilterSet::perMessage << PageJoin::extended;
    QTest::newRow("shown time decides the divider")
        << base << lateNewest << FilterSet::perMessage << PageJoin::extended;
    QTest::newRow("whole page dropped")
        << base << allDropped << FilterSet::perMessage << PageJoin::unchanged;
    QTest::newRow("oldest held dropped")
        << oldestHeldDropped << filterPage(80, 20) << FilterSet::perMessage << PageJoin::extended;
    QTest::newRow("with the show filter")
        << base << filterPage(80, 20) << FilterSet::withVisible << PageJoin::extended;
    QTest::newRow("with a whole-list filter")
        << base << filterPage(80, 20) << FilterSet::withList << PageJoin::rebuilt;
}

void TestMessageFilter::olderPageJoinsAsTheFullBuildWould() {
    QFETCH(QList<ChatMessage>, stored);
    QFETCH(QList<ChatMessage>, page);
    QFETCH(FilterSet, filters);
    QFETCH(PageJoin, join);

    KUIChatGlobalModel store;
    store.setLifeCycle(lifeCycleOf(filters));
    store.setMessageList(kPeerMessageFilter, stored);
    const KUIChatDisplayList before = store.displayList(kPeerMessageFilter);
    QCOMPARE(rowIDs(before), rowIDs(expectedDisplay(stored, filters)));
    QVERIFY(before == expectedDisplay(stored, filters));

    store.addOlderPage(kPeerMessageFilter, page);
    const KUIChatDisplayList after = store.displayList(kPeerMessageFilter);
    const KUIChatDisplayList expected = expectedDisplay(stored + page, filters);
    QCOMPARE(rowIDs(after), rowIDs(expected));
    QVERIFY(after == expected);
    const qsizetype shared = after.sharedLeadingRows(before);
    QCOMPARE(shared >= 0, join == PageJoin::extended);
    // Rows the page leaves in place are the same objects, so the history rows keep them.
    const qsizetype same = join == PageJoin::extended    ? shared
                           : join == PageJoin::unchanged ? before.size()
                                                         : 0;
    QVERIFY(same <= after.size());
    for (qsizetype r = 0; r < same; ++r) QVERIFY(after.sharesRow(r, before, r));
    // The same list once the cache time is over and the list is built afresh from the cache.
    m_clock->advance(KUIChatGlobalModel::kDisplayCacheMs);
    QVERIFY(store.displayList(kPeerMessageFilter) == expected);
    // ... and from nothing.
    const ChatLifeCycle lifeCycle = lifeCycleOf(filters);
    QVERIFY(KUIChatGlobalModel::buildDisplay(stored + page, &lifeCycle) == expected);
}

void TestMessageFilter::askedOnlyForNewOrChangedMessages_data() {
    QTest::addColumn<FilterStoreStep>("step");
    QTest::addColumn<int>("asked");  // filter calls the step costs

    const QString key = kPeerMessageFilter;
    // m100..m149 are held; m104 shows decrypted, m105 is dropped.
    int ownMessages = 0;
    for (int i = 100; i < 150; ++i) ownMessages += i % 3 == 0 ? 1 : 0;

    QTest::newRow("cache time over") << FilterStoreStep{[this](KUIChatGlobalModel&) {
        m_clock->advance(KUIChatGlobalModel::kDisplayCacheMs);
    }} << 0;
    QTest::newRow("message arrives") << FilterStoreStep{[](KUIChatGlobalModel& s) {
        s.messageListener()->onNewMessage(textFrom(kPeerMessageFilter, QStringLiteral("new"),
                                                   kStartMessageFilter + 9000,
                                                   QStringLiteral("enc:hello")));
    }} << 1;
    QTest::newRow("burst arrives") << FilterStoreStep{[this](KUIChatGlobalModel& s) {
        for (int i = 0; i < 4; ++i) {
            s.messageListener()->onNewMessage(textFrom(kPeerMessageFilter,
                                                       QStringLiteral("new%1").arg(i),
                                                       kStartMessageFilter + 9000 + i));
        }
        m_clock->advance(KUIChatGlobalModel::kFlushDelayMs);
    }} << 4;
    QTest::newRow("older page") << FilterStoreStep{[key](KUIChatGlobalModel& s) {
        s.addOlderPage(key, filterPage(80, 20));
    }} << 20;
    QTest::newRow("older page stored with the whole list")
        << FilterStoreStep{[key](KUIChatGlobalModel& s) {
               s.setMessageList(key, *s.storedMessageList(key) + filterPage(80, 20), false, false);
           }}
        << 20;
    QTest::newRow("older page, then the cache time")
        << FilterStoreStep{[this, key](KUIChatGlobalModel& s) {
               s.addOlderPage(key, filterPage(80, 20));
               s.displayList(key);
               m_clock->advance(KUIChatGlobalModel::kDisplayCacheMs);
           }}
        << 20;
    QTest::newRow("older page, then a message arrives")
        << FilterStoreStep{[key](KUIChatGlobalModel& s) {
               s.addOlderPage(key, filterPage(80, 20));
               s.displayList(key);
               s.messageListener()->onNewMessage(
                   textFrom(kPeerMessageFilter, QStringLiteral("new"), kStartMessageFilter + 9000));
           }}
        << 21;
    QTest::newRow("recall of a decrypted message") << FilterStoreStep{[key](KUIChatGlobalModel& s) {
        s.onMessageRevoked(QStringLiteral("m104"), key);
    }} << 1;
    QTest::newRow("recall of a dropped message") << FilterStoreStep{[key](KUIChatGlobalModel& s) {
        s.onMessageRevoked(QStringLiteral("m105"), key);
    }} << 1;
    QTest::newRow("edit makes a shown text a dropped one")
        << FilterStoreStep{[key](KUIChatGlobalModel& s) {
               ChatMessage edited = filterPage(110, 1).first();
               s.updateAsyncMessage(withText(edited, QStringLiteral("drop now")), key);
           }}
        << 1;
    QTest::newRow("delete in the middle") << FilterStoreStep{[key](KUIChatGlobalModel& s) {
        QList<ChatMessage> list = *s.storedMessageList(key);
        list.removeAt(20);
        s.setMessageList(key, list, true);
    }} << 0;
    QTest::newRow("list replaced by equal copies") << FilterStoreStep{[key](KUIChatGlobalModel& s) {
        QList<ChatMessage> copies;
        for (const ChatMessage& m : *s.storedMessageList(key)) copies.append(ChatMessage(m));
        s.setMessageList(key, copies);
    }} << 0;
    QTest::newRow("peer read everything") << FilterStoreStep{[key](KUIChatGlobalModel& s) {
        MessageReceipt receipt;
        receipt.userID = key;
        s.messageListener()->onC2CReadReceipts({receipt});
    }} << ownMessages;
    QTest::newRow("own message sent") << FilterStoreStep{[key](KUIChatGlobalModel& s) {
        ChatMessage sending = ownText(key, QString(), 77);
        sending.status = toInt(MessageStatus::kSending);
        sending.textElem->text = QStringLiteral("enc:mine");
        s.updateMessage(ChatValueResult<ChatMessage>::success(sending), key, QString());
        s.displayList(key);
        ChatMessage sent = sending;
        sent.msgID = QStringLiteral("sent");
        sent.status = toInt(MessageStatus::kSendSuccess);
        s.updateMessage(ChatValueResult<ChatMessage>::success(sent), key, QString());
    }} << 2;
    QTest::newRow("a second record of a held message")
        << FilterStoreStep{[key](KUIChatGlobalModel& s) {
               QList<ChatMessage> list = *s.storedMessageList(key);
               const ChatMessage again = list.at(30);
               list.insert(10, again);
               s.setMessageList(key, list);
           }}
        << 0;
    QTest::newRow("filters set again")
        << FilterStoreStep{[](KUIChatGlobalModel& s) { s.setLifeCycle(s.lifeCycle()); }} << 50;
    QTest::newRow("leaving the chat")
        << FilterStoreStep{[](KUIChatGlobalModel& s) { s.clearCurrentConversation(); }} << 10;
}

void TestMessageFilter::askedOnlyForNewOrChangedMessages() {
    QFETCH(FilterStoreStep, step);
    QFETCH(int, asked);

    int calls = 0;
    KUIChatGlobalModel store;
    store.setLifeCycle(lifeCycleOf(FilterSet::perMessage, [&calls]() { ++calls; }));
    openChat(store, kPeerMessageFilter);
    store.setMessageList(kPeerMessageFilter, filterPage(100, 50));
    store.displayList(kPeerMessageFilter);
    QCOMPARE(calls, 50);
    calls = 0;

    step(store);
    const KUIChatDisplayList shown = store.displayList(kPeerMessageFilter);
    QCOMPARE(calls, asked);
    // No answer of a message as it was outlives its change.
    const QList<ChatMessage> stored = *store.storedMessageList(kPeerMessageFilter);
    const KUIChatDisplayList expected = expectedDisplay(stored, FilterSet::perMessage);
    QCOMPARE(rowIDs(shown), rowIDs(expected));
    for (qsizetype r = 0; r < expected.size(); ++r)
        QVERIFY2(shown.at(r) == expected.at(r), qPrintable(expected.at(r).msgID));
    // And it stays so when the list is built once more.
    m_clock->advance(KUIChatGlobalModel::kDisplayCacheMs);
    QVERIFY(store.displayList(kPeerMessageFilter) == expected);
}

void TestMessageFilter::shownInPlaceMessagesStayOneObject() {
    // A message that arrives must not make the rows of decrypted messages new objects: the
    // history rows tell unchanged rows by their objects.
    KUIChatGlobalModel store;
    store.setLifeCycle(lifeCycleOf(FilterSet::perMessage));
    openChat(store, kPeerMessageFilter);
    store.setMessageList(kPeerMessageFilter, filterPage(100, 50));
    const KUIChatDisplayList before = store.displayList(kPeerMessageFilter);
    store.messageListener()->onNewMessage(
        textFrom(kPeerMessageFilter, QStringLiteral("new"), kStartMessageFilter + 2000));
    const KUIChatDisplayList after = store.displayList(kPeerMessageFilter);
    QCOMPARE(after.size(), before.size() + 1);
    int decrypted = 0;
    for (qsizetype r = 0; r < before.size(); ++r) {
        if (!before.at(r).textElem || !before.at(r).textElem->text.startsWith(u"secret")) continue;
        ++decrypted;
        QVERIFY2(after.sharesRow(r + 1, before, r), qPrintable(before.at(r).msgID));
    }
    QVERIFY(decrypted > 0);
}

void TestMessageFilter::replacedMessagesAreLetGo() {
    // Lists that replace each other with other decrypted messages must not pile up the copies
    // shown in place of messages gone long ago.
    KUIChatGlobalModel store;
    store.setLifeCycle(lifeCycleOf(FilterSet::perMessage));
    qsizetype changedNow = 0;
    for (int round = 0; round < 30; ++round) {
        QList<ChatMessage> list = filterPage(round * 100, 100);
        for (ChatMessage& m : list) m = withText(m, QStringLiteral("enc:") + m.msgID);
        store.setMessageList(kPeerMessageFilter, list);
        QCOMPARE(store.displayList(kPeerMessageFilter).size(), qsizetype(101));
        changedNow = store.messageFilterCache(kPeerMessageFilter)->changed().size();
        QVERIFY2(changedNow <= 3 * 100, qPrintable(QString::number(changedNow)));
    }
    QVERIFY(changedNow >= 100);
}

LUMORA_TEST_MAIN(TestMessageFilter)
#include "tst_message_filter.moc"
