// Loading a whole member list page by page, the owner's record, friend remarks in batches and the
// keyword filter, against the in-process server.

#include "data_services/kit_chat_client.h"
#include "friendship_manager.h"
#include "group_pages_test_support.h"
#include "src/group_member_list/group_member_loading.h"
#include "test_main.h"

using namespace GroupMemberLoading;

// Exercises the group member loading functions through the shared kit chat client, with a new
// GroupEnv for every test row supplying the server, the signed-in user and the groups. The server
// tests create users, build a group with makeGroup, then compare what the loaders return;
// failNext, called just before a load, plans the refusals. The filter and name tests work on
// records filled in by hand and ask the server nothing.
class TestMemberLoading : public QObject {
    Q_OBJECT

    std::unique_ptr<GroupEnv> m_env;

    // Creates `count` users and returns their IDs in order. The number is padded to three digits,
    // so index 7 under "gml_" becomes gml_007, and a position in the returned list equals the
    // number in the ID; remarksComeInBatches relies on that with ids[3] and ids[120]. Needs the
    // m_env that init sets.
    QStringList makeUsers(const QString& prefix, int count) {
        QStringList ids;
        for (int i = 0; i < count; ++i) {
            const QString id = prefix + QString::number(i).rightJustified(3, QLatin1Char('0'));
            m_env->kit->createUser(id, QStringLiteral("成员%1").arg(i));
            ids.append(id);
        }
        return ids;
    }

    // Keeps order and repeats, so callers can check a filter's order and notice a member loaded
    // twice.
    static QStringList idsOf(const QList<GroupMemberInfo>& members) {
        QStringList ids;
        for (const GroupMemberInfo& member : members) ids.append(member.userID);
        return ids;
    }

private Q_SLOTS:
    // Qt Test calls this before every data row, so users, page sizes and planned refusals do not
    // carry over. When the start fails, the row's body is not run.
    void init() {
        m_env = std::make_unique<GroupEnv>();
        QVERIFY(m_env->start());
    }
    void cleanup() { m_env.reset(); }

    void loadsEveryPageOnce_data() {
        QTest::addColumn<int>("pageSize");
        QTest::addColumn<int>("others");
        QTest::addColumn<int>("expected");
        // The owner counts too: four others and the signed-in user make five.
        QTest::newRow("one page") << 100 << 4 << 5;
        // Five members at two a page come as 2 + 2 + 1.
        QTest::newRow("three pages") << 2 << 4 << 5;
        // 55 members at one a page would take 55 pages; loading stops after the fiftieth, so 50
        // members come back and no error is reported.
        QTest::newRow("pages past the cap of 50") << 1 << 54 << 50;
    }

    void loadsEveryPageOnce() {
        QFETCH(int, pageSize);
        QFETCH(int, others);
        QFETCH(int, expected);
        QList<NewGroupMember> members;
        for (const QString& id : makeUsers(QStringLiteral("gml_"), others))
            members.append(NewGroupMember{id, 200});
        const QString groupID = m_env->makeGroup(m_env->self(), members);
        QVERIFY(!groupID.isEmpty());
        m_env->chat().setMemberPageSize(pageSize);
        const QList<GroupMemberInfo> loaded = await(loadAllGroupMembers(kitChatClient(), groupID));
        QCOMPARE(loaded.size(), expected);
        const QStringList ids = idsOf(loaded);
        // The size alone would also match if one page came twice and another were missed. A set
        // drops repeats, so it reaches the same size only when every ID is different.
        QCOMPARE(QSet<QString>(ids.begin(), ids.end()).size(), expected);
        // Walks the pages a second time through the ID loader. Sets are compared because order
        // does not matter here; in the capped row both loaders must end with the same 50 members.
        const QSet<QString> idSet = await(loadAllGroupMemberIDs(kitChatClient(), groupID));
        QCOMPARE(idSet, QSet<QString>(ids.begin(), ids.end()));
    }

    void refusedFirstPageGivesNothing() {
        const QString groupID = m_env->makeGroup(m_env->self(), {});
        // Has to come before the load, since it applies to the next call of that name. The group
        // holds its owner, so an empty list can only come from the refusal.
        m_env->chat().failNext(QStringLiteral("group.getGroupMemberList"), 10007, {});
        QVERIFY(await(loadAllGroupMembers(kitChatClient(), groupID)).isEmpty());
    }

    void ownerIsResolvedOrMadeFromTheProfile() {
        const QStringList others = makeUsers(QStringLiteral("gmo_"), 2);
        m_env->kit->createUser(QStringLiteral("gmo_boss"), QStringLiteral("老板"));
        // The signed-in user is an admin here (300), so the owner has to be found by ID and cannot
        // be mistaken for the current user.
        const QString groupID =
            m_env->makeGroup(QStringLiteral("gmo_boss"),
                             {NewGroupMember{others[0], 200}, NewGroupMember{m_env->self(), 300}});
        QList<GroupMemberInfo> loaded = await(loadAllGroupMembers(kitChatClient(), groupID));
        QCOMPARE(loaded.size(), 3);
        // Present: the record itself, with the owner role.
        std::optional<GroupMemberInfo> owner =
            await(resolveOwner(kitChatClient(), &loaded, QStringLiteral("gmo_boss")));
        QVERIFY(owner);
        QCOMPARE(owner->userID, QStringLiteral("gmo_boss"));
        QCOMPARE(owner->role, 400);

        // Missing from the list: made from the profile, joined at 0.
        QList<GroupMemberInfo> withoutOwner;
        // Builds a second list instead of removing from `loaded`. std::as_const keeps the range
        // loop from detaching the shared QList.
        for (const GroupMemberInfo& member : std::as_const(loaded)) {
            if (member.userID != QStringLiteral("gmo_boss")) withoutOwner.append(member);
        }
        owner = await(resolveOwner(kitChatClient(), &withoutOwner, QStringLiteral("gmo_boss")));
        QVERIFY(owner);
        QList<QString> bossID{QStringLiteral("gmo_boss")};
        // The expected values are read from the server, so the test does not repeat what a new
        // user's profile contains.
        const auto profile = await(kitChatClient().getUsersInfo(bossID));
        // first() must not be called on an empty list, so the answer is checked before the
        // comparisons below use it.
        QVERIFY(profile.ok() && profile.data && !profile.data->isEmpty());
        QVERIFY2(owner->nickName == profile.data->first().nickName,
                 qPrintable(owner->nickName.value_or(u"<none>"_qs) + u" / "_qs +
                            profile.data->first().nickName.value_or(u"<none>"_qs)));
        QCOMPARE(owner->faceUrl, profile.data->first().faceUrl);
        QCOMPARE(owner->role, 400);
        QCOMPARE(owner->joinTime, 0);
        // A name card belongs to a membership, and a record made from a user profile has none to
        // copy.
        QVERIFY(!owner->nameCard);

        // No owner ID, or a profile that cannot be had: none.
        QVERIFY(!await(resolveOwner(kitChatClient(), &withoutOwner, QString())));
        // The list without the owner is used again, because a record that is present would be
        // returned without the profile being needed.
        m_env->chat().failNext(QStringLiteral("client.getUsersInfo"), 10007, {});
        QVERIFY(!await(resolveOwner(kitChatClient(), &withoutOwner, QStringLiteral("gmo_boss"))));
    }

    void remarksComeInBatches() {
        // 150 IDs make two batches; friends with a remark in both get it, others none.
        const QStringList ids = makeUsers(QStringLiteral("gmr_"), 150);
        // One index falls in the first batch and one in the second, so a loader that stopped after
        // one batch would lose the remark of ids[120].
        for (int index : {3, 120}) {
            m_env->chat().makeFriends(m_env->self(), ids[index]);
        }
        // A friend without a remark. The whole map is compared below, so an entry with an empty
        // remark for ids[5] would fail the test.
        m_env->chat().makeFriends(m_env->self(), ids[5]);
        auto& friends = kitChatClient().friendshipManager();
        QVERIFY(await(friends.setFriendRemark(ids[3], QStringLiteral("老三"))).ok());
        QVERIFY(await(friends.setFriendRemark(ids[120], QStringLiteral("一二零"))).ok());
        const QHash<QString, QString> remarks =
            await(getFriendRemarkMap(kitChatClient(), QList<QString>(ids.begin(), ids.end())));
        QHash<QString, QString> expected;
        expected.insert(ids[3], QStringLiteral("老三"));
        expected.insert(ids[120], QStringLiteral("一二零"));
        QCOMPARE(remarks, expected);

        // A refused batch is skipped; the next still answers.
        m_env->chat().failNext(QStringLiteral("friendship.getFriendsInfo"), 10007, {});
        const QHash<QString, QString> partly =
            await(getFriendRemarkMap(kitChatClient(), QList<QString>(ids.begin(), ids.end())));
        // The refusal is used up by the first batch, which held ids[3]. The map therefore shrinks
        // from two entries to the one from the second batch.
        QCOMPARE(partly.size(), 1);
        QCOMPARE(partly.value(ids[120]), QStringLiteral("一二零"));
    }

    void searchFilter_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("spaces only: everybody")
            << QStringLiteral("   ") << QStringList{"u_ab", "u_2", "u_3", "u_4"};
        // Trimmed to "Ab" and compared without case, the text matches the ID u_ab and the nickname
        // XABY.
        QTest::newRow("case and spaces ignored")
            << QStringLiteral("  Ab ") << QStringList{"u_ab", "u_2"};
        QTest::newRow("remark") << QStringLiteral("老") << QStringList{"u_3"};
        QTest::newRow("name card") << QStringLiteral("群名") << QStringList{"u_4"};
        QTest::newRow("no match") << QStringLiteral("zz") << QStringList{};
    }

    void searchFilter() {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        // Each record can be found through a different field: a by its ID, b by nickname, c by
        // friend remark and d by name card.
        GroupMemberInfo a;
        a.userID = QStringLiteral("u_ab");
        GroupMemberInfo b;
        b.userID = QStringLiteral("u_2");
        b.nickName = QStringLiteral("XABY");
        GroupMemberInfo c;
        c.userID = QStringLiteral("u_3");
        c.friendRemark = QStringLiteral("老三");
        c.nickName = QStringLiteral("ccc");
        GroupMemberInfo d;
        d.userID = QStringLiteral("u_4");
        d.nameCard = QStringLiteral("群名片");
        // Compares lists, not sets, so the filter must also keep the members in their given order.
        QCOMPARE(idsOf(applySearchFilter(text, {a, b, c, d})), expected);
    }

    // The two names fall back differently. listName takes the remark, then the name card, the
    // nickname and at last the user ID; cardName passes over the remark and ends empty instead of
    // showing the ID.
    void rowNames_data() {
        QTest::addColumn<QString>("remark");
        QTest::addColumn<QString>("nameCard");
        QTest::addColumn<QString>("nick");
        QTest::addColumn<QString>("listName");
        QTest::addColumn<QString>("cardName");
        QTest::newRow("remark first") << "备注"
                                      << "名片"
                                      << "昵称"
                                      << "备注"
                                      << "名片";
        QTest::newRow("name card") << ""
                                   << "名片"
                                   << "昵称"
                                   << "名片"
                                   << "名片";
        QTest::newRow("nickname") << ""
                                  << ""
                                  << "昵称"
                                  << "昵称"
                                  << "昵称";
        QTest::newRow("nothing: the user ID") << ""
                                              << ""
                                              << ""
                                              << "u_9"
                                              << "";
    }

    void rowNames() {
        QFETCH(QString, remark);
        QFETCH(QString, nameCard);
        QFETCH(QString, nick);
        QFETCH(QString, listName);
        QFETCH(QString, cardName);
        GroupMemberInfo member;
        member.userID = QStringLiteral("u_9");
        // All three names are set even when the row gives "", so an empty string has to count as
        // no name and let the next choice through.
        member.friendRemark = remark;
        member.nameCard = nameCard;
        member.nickName = nick;
        QCOMPARE(displayName(member), listName);
        // The qualified call is needed because QFETCH declares a local variable cardName, which
        // hides the function.
        QCOMPARE(GroupMemberLoading::cardName(member), cardName);
    }
};

LUMORA_TEST_MAIN(TestMemberLoading)

#include "tst_member_loading.moc"
