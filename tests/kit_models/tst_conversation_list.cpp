// The conversation list's merge rules and its row signals, driven through the model's own
// chat client listener (no server): ordering, duplicates, in-place replacement, deletion with the
// message store, and an item model built on the row signals that must stay consistent.

#include "business_logic/kui_chat_global_model.h"
#include "business_logic/kui_conversation_view_model.h"
#include "conversation_listener.h"
#include "data_services/service_locator.h"
#include "test_main.h"

#include <QAbstractItemModelTester>
#include <QAbstractListModel>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>

#include <memory>

namespace {

// "a:5" → conversation "a" with orderKey 5; an optional third part is the shown name.
ChatConversation conv(const QString& spec) {
    // A missing part reads as an empty string here, so "b" alone gives key 0 instead of an error;
    // "c:99:C" gives ID c, key 99, name C.
    const QStringList parts = spec.split(QLatin1Char(':'));
    ChatConversation c;
    c.conversationID = parts.value(0);
    c.orderKey = parts.value(1).toLongLong();
    // With no third part the name falls back to the ID. The tables rely on this: an untouched
    // record prints as "b=b" and a replaced one as "b=B".
    c.showName = parts.value(2, c.conversationID);
    c.type = 1;
    return c;
}

QList<ChatConversation> convs(const QString& specs) {
    QList<ChatConversation> list;
    // Skipping empty parts makes an empty spec an empty list; otherwise it would yield one
    // conversation with an empty ID.
    for (const QString& spec : specs.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        list.append(conv(spec));
    }
    return list;
}

// "a b c": the IDs in display order; "a=A": ID with its shown name.
QStringList ids(const QList<ChatConversation>& list, bool withNames = false) {
    QStringList out;
    for (const ChatConversation& c : list) {
        // The name is added to tell a replaced record from a kept one, since the ID and row can be
        // the same for both.
        out.append(withNames ? c.conversationID + QLatin1Char('=') + c.showName : c.conversationID);
    }
    return out;
}

// What a list screen builds on the model: an item model that turns the row signals into
// begin/end calls, plus an independent mirror that replays the signals on a list of IDs.
class ConversationRows : public QAbstractListModel {
public:
    // Keeps a reference, so the view model must outlive this object. The connections use `this` as
    // context and end with it. The mirror starts from the current list, so the adapter can be
    // attached to a model that is already filled.
    explicit ConversationRows(KUIConversationViewModel& model) : m_model(model) {
        m_mirror = ids(model.conversationList());
        using M = KUIConversationViewModel;
        // Qt wants the begin call while the old rows still stand and the end call once the new
        // ones are in place, hence a pair of signals around each structural change.
        connect(&model, &M::conversationsAboutToBeReset, this, [this]() { beginResetModel(); });
        connect(&model, &M::conversationsReset, this, [this]() {
            // A reset says nothing about single rows, so here the mirror is copied afresh; the
            // other handlers replay just the step that was signalled.
            m_mirror = ids(m_model.conversationList());
            endResetModel();
        });
        connect(&model, &M::conversationAboutToBeInserted, this,
                [this](int row) { beginInsertRows({}, row, row); });
        connect(&model, &M::conversationInserted, this, [this](int row) {
            // Reads the new ID back from the model, so the model must already hold the
            // conversation at `row` when this signal comes.
            m_mirror.insert(row, m_model.conversationList().at(row).conversationID);
            endInsertRows();
        });
        connect(&model, &M::conversationAboutToBeRemoved, this,
                [this](int row) { beginRemoveRows({}, row, row); });
        connect(&model, &M::conversationRemoved, this, [this](int row) {
            // Works from the row number alone: a wrong row would take another ID out of the mirror
            // and show up in the comparison with the model.
            m_mirror.removeAt(row);
            endRemoveRows();
        });
        connect(&model, &M::conversationAboutToBeMoved, this, [this](int from, int to) {
            // `to` is the final row, while beginMoveRows() wants the row to insert before, counted
            // with the moved row still in place. Moving 0 to 2 therefore passes 3, and moving 2 to
            // 0 passes 0. A move onto its own row would be refused and fail the check.
            const bool ok = beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
            QVERIFY2(ok, "a move the item model cannot express");
        });
        connect(&model, &M::conversationMoved, this, [this](int from, int to) {
            // QList::move() takes the final index, so `to` needs no adjustment here.
            m_mirror.move(from, to);
            endMoveRows();
        });
        connect(&model, &M::conversationChanged, this, [this](int row) {
            // The mirror holds IDs in order, and a change in place alters neither, so it is left
            // as it is.
            ++m_changedRows;
            Q_EMIT dataChanged(index(row), index(row));
        });
    }

    int rowCount(const QModelIndex& parent = {}) const override {
        // A flat list: a valid parent has no children, which the item model tester checks as well.
        return parent.isValid() ? 0 : m_model.conversationCount();
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || role != Qt::DisplayRole) return {};
        // Reads the live list and not the mirror, so the tester sees the view model's real rows,
        // while the mirror stays an independent witness.
        const ChatConversation& c = m_model.conversationList().at(index.row());
        return c.conversationID + QLatin1Char('=') + c.showName;
    }

    const QStringList& mirror() const { return m_mirror; }
    int changedRows() const { return m_changedRows; }

private:
    KUIConversationViewModel& m_model;
    QStringList m_mirror;
    int m_changedRows = 0;
};

}  // namespace

// Qt Test runs each private slot by itself. A slot ending in _data fills the table for the slot it
// is named after, and init() and cleanup() wrap each row of it, so no row sees the list another
// one left.
class ConversationListTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void listenerEventsMergeIntoTheList_data();
    void listenerEventsMergeIntoTheList();
    void setterKeepsTheFirstOfRepeatedConversations();
    void deletedConversationsDropTheirStoredMessages_data();
    void deletedConversationsDropTheirStoredMessages();
    void totalUnreadReachesTheMessageStore();
    void clearDataKeepsTheTotalUnreadCount();
    void selectionAndScrollRequestsNotify();
    void webDraftIsClearedToEmpty();
    void manyChangesKeepTheItemModelConsistent();

private:
    std::unique_ptr<KUIConversationViewModel> m_model;
};

void ConversationListTest::init() {
    // Only the store: the list itself needs no chat client.
    serviceLocator.registerSingleton(std::make_unique<KUIChatGlobalModel>());
    // Made after the store is registered, because the model passes the unread total and deletions
    // on to the store found through the locator.
    m_model = std::make_unique<KUIConversationViewModel>();
}

void ConversationListTest::cleanup() {
    // The model goes first, so it does not outlive the store it writes to.
    m_model.reset();
    resetServiceLocator();
}

// `initial` and `event` use the conv() notation, except that a "deleted" event lists bare IDs.
// `kind` picks the listener callback, and "none" calls no callback, leaving just the setter's
// result to check.
void ConversationListTest::listenerEventsMergeIntoTheList_data() {
    QTest::addColumn<QString>("initial");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("event");
    QTest::addColumn<QStringList>("expected");

    const QString start = QStringLiteral("a:30 b:20 c:10");
    auto list = [](const char* s) { return QString::fromLatin1(s).split(QLatin1Char(' ')); };

    QTest::newRow("initial order is by key, larger first")
        << QStringLiteral("c:10 a:30 b:20") << "none"
        << "" << list("a=a b=b c=c");
    // Key 99 beats a's 30, so c goes from row 2 to row 0 and takes its new name on the way.
    QTest::newRow("a changed conversation with a newer key moves to the top")
        << start << "changed"
        << "c:99:C" << list("c=C a=a b=b");
    QTest::newRow("a changed conversation with an older key moves down")
        << start << "changed"
        << "a:5:A" << list("b=b c=c a=A");
    QTest::newRow("a changed record with the same key is replaced in place")
        << start << "changed"
        << "b:20:B" << list("a=a b=B c=c");
    QTest::newRow("a changed unknown conversation is added at its place")
        << start << "changed"
        << "d:15:D" << list("a=a b=b d=D c=c");
    // c:40 lifts c above a:30, c:50 replaces it at the top, and b:1 stays last under its new name.
    // Each change starts from the result of the one before.
    QTest::newRow("several changes apply in order")
        << start << "changed"
        << "c:40:C1 c:50:C2 b:1:B" << list("c=C2 a=a b=B");
    QTest::newRow("a new conversation is added at its place")
        << start << "new"
        << "d:25:D" << list("a=a d=D b=b c=c");
    // Had the event been applied, a would now be last and named X; the stored record wins even
    // though the keys differ.
    QTest::newRow("a new event for a stored conversation keeps the stored record")
        << start << "new"
        << "a:1:X" << list("a=a b=b c=c");
    // d:5 goes in below c:10. By the time d:50 is looked at, d is a stored conversation, so the
    // larger key does not count.
    QTest::newRow("a conversation repeated inside one event is added once")
        << start << "new"
        << "d:5:first d:50:second" << list("a=a b=b c=c d=first");
    // An insertion goes behind the entries with the same key: x:20 lands after b:20, and y:20
    // after x.
    QTest::newRow("equal keys keep both, earlier arrival first")
        << start << "new"
        << "x:20:X y:20:Y" << list("a=a b=b x=X y=Y c=c");
    QTest::newRow("a deleted conversation is removed") << start << "deleted"
                                                       << "b" << list("a=a c=c");
    QTest::newRow("deleting an unknown conversation changes nothing")
        << start << "deleted"
        << "zz" << list("a=a b=b c=c");
    // The IDs come in another order than the rows, so a row number found before one removal cannot
    // be reused for the next.
    QTest::newRow("deleting every conversation empties the list") << start << "deleted"
                                                                  << "c a b" << QStringList{};
}

void ConversationListTest::listenerEventsMergeIntoTheList() {
    QFETCH(QString, initial);
    QFETCH(QString, kind);
    QFETCH(QString, event);
    QFETCH(QStringList, expected);

    // Filled before the adapter and the spy exist, so both record the event alone.
    m_model->setConversationList(convs(initial));
    ConversationRows rows(*m_model);
    QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy changed(m_model.get(), &KUIConversationViewModel::changed);

    ConversationListener* listener = m_model->conversationListener();
    if (kind == u"changed") {
        listener->onConversationsChanged(convs(event));
    } else if (kind == u"new") {
        listener->onNewConversations(convs(event));
    } else if (kind == u"deleted") {
        listener->onConversationsDeleted(event.split(QLatin1Char(' ')));
    }

    QCOMPARE(ids(m_model->conversationList(), true), expected);
    // The row signals described every step: the replayed mirror ends where the model is.
    QCOMPARE(rows.mirror(), ids(m_model->conversationList()));
    // One event gives one notification however many conversations it carries, and also when it
    // leaves the list as it was, as with an unknown ID.
    QCOMPARE(changed.count(), kind == u"none" ? 0 : 1);
    for (const QString& entry : expected) {
        // Cuts "c=C2" back to "c", whose row must equal the entry's position in the expected list.
        const QString id = entry.section(QLatin1Char('='), 0, 0);
        QCOMPARE(m_model->rowOf(id), expected.indexOf(entry));
        QVERIFY(m_model->getConversation(id).has_value());
    }
    QCOMPARE(m_model->getConversation(QStringLiteral("never-seen")), std::nullopt);
}

void ConversationListTest::setterKeepsTheFirstOfRepeatedConversations() {
    // The first a is kept although the second has the larger key. With key 1 it sorts below b:2;
    // had a:9 been kept, it would come first.
    m_model->setConversationList(convs(QStringLiteral("a:1:first b:2 a:9:second")));
    QCOMPARE(ids(m_model->conversationList(), true),
             (QStringList{QStringLiteral("b=b"), QStringLiteral("a=first")}));
}

// `conversationID` is what gets deleted, `storeKey` is where a message was put beforehand, and
// `dropped` tells whether that message must be gone afterwards.
void ConversationListTest::deletedConversationsDropTheirStoredMessages_data() {
    QTest::addColumn<QString>("conversationID");
    QTest::addColumn<QString>("storeKey");
    QTest::addColumn<bool>("dropped");

    QTest::newRow("one-to-one by the bare user ID") << "c2c_bob"
                                                    << "bob" << true;
    QTest::newRow("group by the bare group ID") << "group_g1"
                                                << "g1" << true;
    // The prefix is matched without regard to case, but the rest keeps its case: the messages are
    // looked up under "Carol".
    QTest::newRow("prefix in another letter case") << "C2C_Carol"
                                                   << "Carol" << true;
    QTest::newRow("unknown prefix is skipped") << "bob"
                                               << "bob" << false;
    QTest::newRow("nothing after the prefix is skipped") << "c2c_"
                                                         << "" << false;
    // "bobby" starts with "bob", so this row would fail if keys were matched by their beginning.
    QTest::newRow("another conversation's list stays") << "c2c_bob"
                                                       << "bobby" << false;
}

void ConversationListTest::deletedConversationsDropTheirStoredMessages() {
    QFETCH(QString, conversationID);
    QFETCH(QString, storeKey);
    QFETCH(bool, dropped);

    auto* store = serviceLocator.get<KUIChatGlobalModel>();
    ChatMessage message;
    message.msgID = QStringLiteral("m1");
    message.userID = storeKey;
    store->setMessageList(storeKey, {message});
    m_model->setConversationList({conv(conversationID + QStringLiteral(":1"))});

    m_model->conversationListener()->onConversationsDeleted({conversationID});

    // The conversation leaves the list in each row of the table, even where its messages stay in
    // the store.
    QCOMPARE(m_model->conversationCount(), 0);
    const QList<ChatMessage>* stored = store->storedMessageList(storeKey);
    // A missing list and an empty one both count as dropped, which leaves the store free to do
    // either.
    const bool stillThere = stored != nullptr && !stored->isEmpty();
    QCOMPARE(stillThere, !dropped);
}

void ConversationListTest::totalUnreadReachesTheMessageStore() {
    QSignalSpy unread(m_model.get(), &KUIConversationViewModel::totalUnreadCountChanged);
    // A single callback must reach three places: the model's own count, the store's count and the
    // signal.
    m_model->conversationListener()->onTotalUnreadChanged(7);
    QCOMPARE(m_model->totalUnreadCount(), 7);
    QCOMPARE(serviceLocator.get<KUIChatGlobalModel>()->totalUnReadCount(), 7);
    QCOMPARE(unread.count(), 1);
    QCOMPARE(unread.first().first().toLongLong(), 7);
}

void ConversationListTest::clearDataKeepsTheTotalUnreadCount() {
    m_model->setConversationList(convs(QStringLiteral("a:1 b:2")));
    // Gives the clear something to undo; without a selection the check for nullopt below would
    // prove nothing.
    m_model->setSelectedConversation(conv(QStringLiteral("a:1")));
    m_model->conversationListener()->onTotalUnreadChanged(3);
    // Created after the setup, whose own notifications would otherwise be counted too.
    QSignalSpy changed(m_model.get(), &KUIConversationViewModel::changed);

    m_model->clearData();

    QCOMPARE(m_model->conversationCount(), 0);
    QCOMPARE(m_model->selectedConversation(), std::nullopt);
    QCOMPARE(m_model->nextSeq(), QStringLiteral("0"));
    QVERIFY(m_model->haveMoreData());
    QCOMPARE(m_model->totalUnreadCount(), 3);
    QCOMPARE(changed.count(), 1);
}

void ConversationListTest::selectionAndScrollRequestsNotify() {
    QSignalSpy changed(m_model.get(), &KUIConversationViewModel::changed);
    // The list is empty at this point: a conversation can be selected without being in it.
    m_model->setSelectedConversation(conv(QStringLiteral("a:1")));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(m_model->selectedConversation()->conversationID, QStringLiteral("a"));

    m_model->setScrollToConversation(conv(QStringLiteral("b:1")));
    QCOMPARE(changed.count(), 2);
    QCOMPARE(m_model->scrollToConversation()->conversationID, QStringLiteral("b"));
    // The list screen is done scrolling: no new round of notifications.
    m_model->clearScrollToConversation();
    QCOMPARE(m_model->scrollToConversation(), std::nullopt);
    QCOMPARE(changed.count(), 2);
}

void ConversationListTest::webDraftIsClearedToEmpty() {
    m_model->clearWebDraft(QStringLiteral("c2c_bob"));
    // value() returns a default string for a missing key as well, so contains() is what proves
    // that the entry exists.
    QVERIFY(m_model->webDraftMap().contains(QStringLiteral("c2c_bob")));
    QCOMPARE(m_model->webDraftMap().value(QStringLiteral("c2c_bob")), QString());
}

void ConversationListTest::manyChangesKeepTheItemModelConsistent() {
    // A long, deterministic mix of events; the item model tester and the mirror check each one.
    QList<ChatConversation> initial;
    for (int i = 0; i < 200; ++i) {
        // The 200 conversations share 101 possible keys, so ties are there from the start: c0 and
        // c101 both get key 0, c1 and c102 both get 37.
        initial.append(conv(QStringLiteral("c%1:%2").arg(i).arg((i * 37) % 101)));
    }
    m_model->setConversationList(initial);
    ConversationRows rows(*m_model);
    QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
    ConversationListener* listener = m_model->conversationListener();

    quint32 seed = 12345;
    auto next = [&seed](quint32 bound) {
        // Unsigned arithmetic wraps by definition, so the fixed seed gives the same events on
        // every platform and a failure can be repeated.
        seed = seed * 1103515245u + 12345u;
        // The low bits of such a generator repeat after short periods, so they are shifted out
        // before the remainder is taken.
        return (seed >> 8) % bound;
    };
    for (int step = 0; step < 600; ++step) {
        // IDs run to c259 but the list starts with c0 to c199, so events also hit conversations it
        // has never held.
        const QString id = QStringLiteral("c%1").arg(next(260));
        // Keys up to 119 go past the initial maximum of 100, so some changes land above the whole
        // initial list. The key is drawn for deletions too, which keeps three draws per step.
        const qint64 key = next(120);
        switch (next(3)) {
            case 0:
                listener->onConversationsChanged({conv(QStringLiteral("%1:%2").arg(id).arg(key))});
                break;
            case 1:
                listener->onNewConversations({conv(QStringLiteral("%1:%2").arg(id).arg(key))});
                break;
            default:
                listener->onConversationsDeleted({id});
                break;
        }
        // Compared after each step, so the test stops at the first event whose signals do not
        // match the list.
        QCOMPARE(rows.mirror(), ids(m_model->conversationList()));
    }
    // Still in display order, one entry per ID.
    const QList<ChatConversation>& list = m_model->conversationList();
    for (qsizetype i = 1; i < list.size(); ++i) {
        QVERIFY(list.at(i - 1).orderKey >= list.at(i).orderKey);
    }
    // A set drops repeats, so equal sizes mean that no ID is listed twice.
    QCOMPARE(QSet<QString>(rows.mirror().cbegin(), rows.mirror().cend()).size(), list.size());
}

LUMORA_TEST_GUILESS_MAIN(ConversationListTest)
#include "tst_conversation_list.moc"
