/*
 * Tests three independent helpers: a cache of limited size, a runner that delays an action until
 * calls have stopped, and a sorter for group members. Nothing is shared between the tests, as each
 * builds its own objects. The debounce tests create a ManualClock first and move time forward with
 * advance(), so they never really wait. The table-driven tests write their input as short strings,
 * which are parsed before use, and compare the outcome with the expected text.
 */
#include "manual_clock.h"
#include "test_main.h"
#include "utils/debounce.h"
#include "utils/group_member_sorter.h"
#include "utils/lru_cache.h"

#include <QTest>

#include <stdexcept>

namespace {

// "id:role:joinTime", role or join time may be empty (absent).
QList<GroupMemberInfo> members(const QString& text) {
    QList<GroupMemberInfo> list;
    // Skipping empty parts makes an empty text an empty list instead of one member with an empty
    // ID.
    for (const QString& item : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList parts = item.split(QLatin1Char(':'));
        GroupMemberInfo member;
        // value() returns an empty string for a part that is not there, so short items need no
        // length check.
        member.userID = parts.value(0);
        // Role and join time are set only when given: "u9::1" has a join time but no role, and
        // "u9:400:" the reverse.
        if (!parts.value(1).isEmpty()) member.role = parts.value(1).toInt();
        if (!parts.value(2).isEmpty()) member.joinTime = parts.value(2).toLongLong();
        list.append(member);
    }
    return list;
}

// Keeps the list order, so one string comparison checks both who is in the result and where.
QString ids(const QList<GroupMemberInfo>& list) {
    QStringList result;
    for (const GroupMemberInfo& member : list) result << member.userID;
    return result.join(QLatin1Char(','));
}

}  // namespace

class TestSmallUtils : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cacheForgetsTheLeastRecentlyUsedKey_data() {
        QTest::addColumn<QStringList>("touches");  // applied after k0..k99 were put in order
        QTest::addColumn<QString>("evicted");      // by the following put of k100
        QTest::newRow("untouched") << QStringList{} << "k0";
        // Reading k0 makes it the newest, which leaves k1 as the oldest.
        QTest::newRow("get keeps the key") << QStringList{"get k0"} << "k1";
        QTest::newRow("put of a present key keeps it") << QStringList{"put k0"} << "k1";
        // A mere lookup must not refresh the key, so k0 is still the first to go.
        QTest::newRow("contains does not count as use") << QStringList{"contains k0"} << "k0";
        QTest::newRow("get of an absent key changes nothing") << QStringList{"get zz"} << "k0";
        // Refreshing k0, k1 and k2 leaves k3 as the oldest.
        QTest::newRow("several uses") << QStringList{"get k0", "get k1", "put k2"} << "k3";
        // An empty second column means that nothing may be evicted.
        QTest::newRow("removed key frees a place") << QStringList{"remove k50"} << "";
    }
    void cacheForgetsTheLeastRecentlyUsedKey() {
        QFETCH(QStringList, touches);
        QFETCH(QString, evicted);
        LRUCache<QString, int> cache;
        // Fills the cache exactly to its limit, with k0 the oldest and k99 the newest.
        for (int i = 0; i < 100; ++i) cache.put(QStringLiteral("k%1").arg(i), i);
        for (const QString& touch : touches) {
            // Splits at the blank: "get k0" gives the operation "get" and the key "k0".
            const QString op = touch.section(QLatin1Char(' '), 0, 0);
            const QString key = touch.section(QLatin1Char(' '), 1, 1);
            if (op == QLatin1String("get")) cache.get(key);
            if (op == QLatin1String("put")) cache.put(key, -1);
            if (op == QLatin1String("contains")) cache.containsKey(key);
            if (op == QLatin1String("remove")) cache.remove(key);
        }
        const int sizeBefore = cache.size();
        cache.put(QStringLiteral("k100"), 100);
        QVERIFY(cache.containsKey(QStringLiteral("k100")));
        // The size is 100 either way: one key out and one in, or 99 plus one after a removal.
        QCOMPARE(cache.size(), 100);
        if (evicted.isEmpty()) {
            QCOMPARE(sizeBefore, 99);
            for (int i = 0; i < 100; ++i) {
                if (i != 50) QVERIFY(cache.containsKey(QStringLiteral("k%1").arg(i)));
            }
            return;
        }
        QVERIFY(!cache.containsKey(evicted));
        QCOMPARE(cache.get(evicted), std::nullopt);
        // Checking all the other keys shows that exactly one was dropped; the message names a key
        // that is missing by mistake.
        for (int i = 0; i < 100; ++i) {
            const QString key = QStringLiteral("k%1").arg(i);
            if (key != evicted) QVERIFY2(cache.containsKey(key), qPrintable(key));
        }
    }

    void cachePutReplacesTheValueAndRemoveReturnsIt() {
        LRUCache<QString, QString> cache;
        cache.put(QStringLiteral("g1"), QStringLiteral("old"));
        cache.put(QStringLiteral("g1"), QStringLiteral("new"));
        QCOMPARE(cache.size(), 1);
        QCOMPARE(cache.get(QStringLiteral("g1")), QStringLiteral("new"));
        QCOMPARE(cache.remove(QStringLiteral("g1")), QStringLiteral("new"));
        // A second removal finds nothing and reports that as nullopt, without an error.
        QCOMPARE(cache.remove(QStringLiteral("g1")), std::nullopt);
        QCOMPARE(cache.size(), 0);
    }

    void debounceRunsOnlyTheLastActionAfterQuiet() {
        ManualClock clock;
        Debounce debounce;
        QStringList ran;
        debounce.run([&] { ran << QStringLiteral("first"); });
        clock.advance(100);
        debounce.run([&] { ran << QStringLiteral("second"); });
        clock.advance(100);
        debounce.run([&] { ran << QStringLiteral("third"); });
        // The calls came at 0, 100 and 200, so the third is due at 500 and the clock now stands at
        // 499. The first two would have been due at 300 and 400, so an empty list proves they were
        // cancelled.
        clock.advance(299);
        QVERIFY(ran.isEmpty());
        clock.advance(1);
        QCOMPARE(ran, QStringList{QStringLiteral("third")});
        clock.advance(10000);
        QCOMPARE(ran.size(), 1);
    }

    void debounceDisposeAndDestructionCancel() {
        ManualClock clock;
        bool ran = false;
        {
            Debounce debounce;
            debounce.run([&] { ran = true; });
            clock.advance(200);
            debounce.dispose();
            QVERIFY(!debounce.isPending());
            clock.advance(500);
            QVERIFY(!ran);
            // Left pending on purpose, so that the end of the block destroys the object while an
            // action is waiting.
            debounce.run([&] { ran = true; });
        }
        clock.advance(500);
        QVERIFY(!ran);
        // Cancelling must also remove the timer itself, not just suppress the action.
        QCOMPARE(clock.pendingTimerCount(), 0);
    }

    void debounceActionMayScheduleTheNextOne() {
        ManualClock clock;
        Debounce debounce;
        int runs = 0;
        // A named std::function lets the action refer to itself and pass itself on to the next
        // run.
        std::function<void()> action = [&] {
            if (++runs < 3) debounce.run(action);
        };
        debounce.run(action);
        // The runs fall at 300, 600 and 900. Each is scheduled from within the one before, so a
        // single advance() has to fire timers that are added on its way.
        clock.advance(300 * 3);
        QCOMPARE(runs, 3);
        QVERIFY(!debounce.isPending());
    }

    void sortsByRoleThenJoinTime_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("newOwner");
        QTest::addColumn<QString>("expected");
        // Role outranks time: a1 joined at 9 but precedes both members, and m2 (0) comes before m1
        // (1).
        QTest::newRow("roles first") << "m1:200:1,a1:300:9,o:400:50,m2:200:0"
                                     << ""
                                     << "o,a1,m2,m1";
        // Times compare as numbers, so 5 comes before 10.
        QTest::newRow("administrators by join time") << "m:200:1,a10:300:10,o:400:99,a5:300:5"
                                                     << ""
                                                     << "o,a5,a10,m";
        QTest::newRow("missing join time counts as 0") << "m3:200:3,mx:200:,m1:200:1"
                                                       << ""
                                                       << "mx,m1,m3";
        // Role 100 and no role at all share the lowest rank, where the join time decides: n (0)
        // before x (1).
        QTest::newRow("unknown roles rank as members") << "x:100:1,o:400:2,n::0"
                                                       << ""
                                                       << "o,n,x";
        // The entry with role 200 must give way to the one passed in, so that u9 appears only
        // once.
        QTest::newRow("new owner fills a missing owner") << "a:300:1,u9:200:2,m:200:3"
                                                         << "u9:400:2"
                                                         << "u9,a,m";
        QTest::newRow("new owner not yet listed") << "a:300:1,m:200:3"
                                                  << "u9:400:7"
                                                  << "u9,a,m";
        // With an owner already in the list, the one passed in is ignored and u9 keeps its place
        // as a member.
        QTest::newRow("existing owner wins") << "o:400:5,u9:200:2"
                                             << "u9:400:2"
                                             << "o,u9";
        QTest::newRow("empty list with new owner") << ""
                                                   << "u9:400:"
                                                   << "u9";
    }
    void sortsByRoleThenJoinTime() {
        QFETCH(QString, input);
        QFETCH(QString, newOwner);
        QFETCH(QString, expected);
        const QList<GroupMemberInfo> list = members(input);
        // Kept to show that sorting returns a new list and leaves its input as it was.
        const QList<GroupMemberInfo> before = list;
        std::optional<GroupMemberInfo> owner;
        if (!newOwner.isEmpty()) owner = members(newOwner).first();
        const QList<GroupMemberInfo> sorted = GroupMemberSorter::sortGroupMember(list, owner);
        QCOMPARE(ids(sorted), expected);
        QCOMPARE(list, before);
        if (owner) {
            QCOMPARE(std::count_if(sorted.cbegin(), sorted.cend(),
                                   [&](const auto& m) { return m.userID == owner->userID; }),
                     1);
        }
    }

    // The list used here has no owner, so the one passed in would be needed, and both a wrong role
    // and a missing one must be refused.
    void newOwnerMustHaveTheOwnerRole_data() {
        QTest::addColumn<QString>("newOwner");
        QTest::newRow("administrator") << "u9:300:1";
        QTest::newRow("no role") << "u9::1";
    }
    void newOwnerMustHaveTheOwnerRole() {
        QFETCH(QString, newOwner);
        try {
            GroupMemberSorter::sortGroupMember(members("a:300:1"), members(newOwner).first());
            // Reached only if nothing was thrown. An exception of another type is not caught here.
            QFAIL("no exception");
        } catch (const std::invalid_argument& e) {
            // The exact wording is compared, so changing the message in the sorter means changing
            // it here.
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("New owner must have role=owner"));
        }
    }
};

LUMORA_TEST_GUILESS_MAIN(TestSmallUtils)
#include "tst_small_utils.moc"
