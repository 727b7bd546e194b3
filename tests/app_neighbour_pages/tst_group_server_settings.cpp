// The three group settings the application server keeps: where a read reply holds its value,
// which values count as on, when a write counts, and the calls against the in-process server
// (owner writes, a member is refused, a stranger reads nothing).

#include "app_server_env.h"
#include "src/group_profile/group_server_settings.h"
#include "test_main.h"

#include <QTest>

namespace {

using JsonGss = nlohmann::ordered_json;

// Checks how the settings kept by the application server are parsed, written and read. The two
// table tests feed hand-built replies to replyValue(), isOnValue() and writeOutcome(); replyGss()
// makes these replies and gives status 200 the reason "OK" and any other status "Forbidden", a
// text that one row expects back. The last two tests go through read(), write() and loadAll()
// against the server init() starts, and change the acting account with actAs().
ServerReply replyGss(int status, JsonGss body) {
    ServerReply reply;
    reply.statusCode = status;
    reply.statusMessage = status == 200 ? QStringLiteral("OK") : QStringLiteral("Forbidden");
    reply.body = std::move(body);
    return reply;
}

}  // namespace

class TestGroupServerSettings : public QObject {
    Q_OBJECT

    std::unique_ptr<AppServerEnv> m_env;

private Q_SLOTS:
    void init() {
        m_env = std::make_unique<AppServerEnv>();
        QVERIFY(m_env->start());
    }
    void cleanup() { m_env.reset(); }

    // Of the values in these rows 1, "1" and true are on, while 2, "true", [1] and {} are present
    // but off. The result -1 stands for no value at all, as when a reply has only a code and a
    // message, or null in both places.
    void readValue_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("expected");  // -1 no value, 0 off, 1 on
        QTest::newRow("data.value 1") << R"({"code":200,"data":{"value":1}})" << 1;
        QTest::newRow("data.data.value '1'")
            << R"({"code":200,"data":{"data":{"value":"1"}}})" << 1;
        QTest::newRow("own value true") << R"({"code":200,"value":true})" << 1;
        QTest::newRow("data is 1") << R"({"code":200,"data":1})" << 1;
        QTest::newRow("data.value 0") << R"({"code":200,"data":{"value":0}})" << 0;
        // The empty object is itself the value found, so the setting reads as off and not as
        // unanswered.
        QTest::newRow("empty data object") << R"({"code":200,"data":{}})" << 0;
        QTest::newRow("text true is off") << R"({"code":200,"data":{"value":"true"}})" << 0;
        QTest::newRow("number 2 is off") << R"({"code":200,"data":{"value":2}})" << 0;
        QTest::newRow("list is off") << R"({"code":200,"data":{"value":[1]}})" << 0;
        QTest::newRow("refusal without value") << R"({"code":500,"message":"boom"})" << -1;
        QTest::newRow("null data, null value") << R"({"data":null,"value":null})" << -1;
        QTest::newRow("inner data null falls to value")
            << R"({"data":{"data":null,"value":1}})" << 1;
    }
    void readValue() {
        QFETCH(QString, body);
        QFETCH(int, expected);
        // The status is 200 for every row, even the one whose body has code 500, so the result
        // depends on the body alone.
        const std::optional<JsonGss> value =
            GroupServerSettings::replyValue(replyGss(200, JsonGss::parse(body.toStdString())));
        if (expected < 0) {
            QVERIFY(!value);
        } else {
            // Off needs a value that is present: an empty optional in a row expecting 0 fails here
            // before isOnValue() is asked.
            QVERIFY(value);
            QCOMPARE(GroupServerSettings::isOnValue(*value), expected == 1);
        }
    }

    void writeOutcome_data() {
        QTest::addColumn<int>("status");  // 0: no reply
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("200, code 200") << 200 << R"({"code":200})" << true << 200 << "";
        QTest::newRow("200, code 0") << 200 << R"({"code":0})" << true << 200 << "";
        QTest::newRow("200, no code") << 200 << R"({})" << true << 200 << "";
        // A body that refuses under status 200 is a refusal, with its own code and message.
        QTest::newRow("200, code 500")
            << 200 << R"({"code":500,"message":"写入失败"})" << false << 500 << "写入失败";
        // A code given as text does not count as success although it spells 200. The outcome then
        // carries the number 200 from the status and an empty text, not the reason "OK".
        QTest::newRow("200, text code") << 200 << R"({"code":"200"})" << false << 200 << "";
        QTest::newRow("403 with message")
            << 403 << R"({"code":403,"message":"仅群主或管理员可修改群设置"})" << false << 403
            << "仅群主或管理员可修改群设置";
        // Without a message in the body the reason of the status line becomes the text.
        QTest::newRow("403 without message") << 403 << R"({})" << false << 403 << "Forbidden";
        QTest::newRow("no reply") << 0 << R"({"code":-9,"message":"请求错误：timeout"})" << false
                                  << -1 << "请求错误：timeout";
    }
    void writeOutcome() {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(bool, ok);
        QFETCH(int, code);
        QFETCH(QString, text);
        ServerReply reply = replyGss(status, JsonGss::parse(body.toStdString()));
        // The table writes a missing reply as status 0. The status has to be removed here, or
        // writeOutcome() would see a real status 0. The expected code is then -1 and not the -9 in
        // the body, while the body's message is kept.
        if (status == 0) {
            reply.statusCode.reset();
            reply.statusMessage.clear();
        }
        const GroupServerSettings::WriteOutcome outcome = GroupServerSettings::writeOutcome(reply);
        QCOMPARE(outcome.ok, ok);
        // For accepted writes the code and text columns are fillers and are not compared.
        if (!ok) {
            QCOMPARE(outcome.code, code);
            QCOMPARE(outcome.text, text);
        }
    }

    void ownerWritesMemberReadsStrangerGetsNothing() {
        const CreatedAccount member = m_env->addAccount(11, QStringLiteral("成员"));
        const CreatedAccount stranger = m_env->addAccount(12, QStringLiteral("路人"));
        const auto created = m_env->chat().createGroupAs(m_env->me.chatID, QStringLiteral("Public"),
                                                         QStringLiteral("设置群"), {});
        QVERIFY(created.ok() && created.data);
        const QString group = *created.data;
        // Only the member joins the group. The stranger has an account but no membership, which is
        // what separates the two later reads.
        QVERIFY(m_env->chat().addMembersAs(m_env->me.chatID, group, {member.chatID}).ok());

        // Unset settings read as off.
        QCOMPARE(await(GroupServerSettings::read(group, GroupServerSettings::kRecallPermission)),
                 std::optional<bool>(false));
        const auto written = await(
            GroupServerSettings::write(group, GroupServerSettings::kMemberAddForbidden, true));
        QVERIFY(written.ok);

        m_env->actAs(member.chatID);
        QMap<QString, bool> seen;
        await(GroupServerSettings::loadAll(
            group, [&seen](const QString& type, bool on) { seen.insert(type, on); }));
        // QMap::value() gives false for a missing key, so the `false` below would pass without an
        // answer. The size of 3 shows that every setting was reported.
        QCOMPARE(seen.value(GroupServerSettings::kMemberAddForbidden), true);
        QCOMPARE(seen.value(GroupServerSettings::kAnnouncementAlert), false);
        QCOMPARE(seen.size(), 3);
        // A member may read but not change them.
        const auto refused = await(
            GroupServerSettings::write(group, GroupServerSettings::kMemberAddForbidden, false));
        QVERIFY(!refused.ok);
        QCOMPARE(refused.code, 403);
        QVERIFY(!refused.text.isEmpty());

        m_env->actAs(stranger.chatID);
        // The stranger gets an empty optional, which differs from optional(false), the answer for
        // a setting that is off.
        QVERIFY(!await(GroupServerSettings::read(group, GroupServerSettings::kMemberAddForbidden)));
        m_env->actAs(m_env->me.chatID);
        // Still true for the owner, so the member's refused write changed nothing.
        QCOMPARE(await(GroupServerSettings::read(group, GroupServerSettings::kMemberAddForbidden)),
                 std::optional<bool>(true));
    }

    void failedReadLeavesTypeUnanswered() {
        const auto created = m_env->chat().createGroupAs(m_env->me.chatID, QStringLiteral("Public"),
                                                         QStringLiteral("设置群"), {});
        QVERIFY(created.ok() && created.data);
        QVERIFY(m_env->server().setGroupSetting(*created.data,
                                                GroupServerSettings::kRecallPermission, 1));
        // The failure hits the next settings request, whichever it is. The checks below count on
        // loadAll() asking for kAnnouncementAlert first: that type gets no callback, the other two
        // do, and the value 1 stored above comes back as true.
        m_env->server().testApi().failNextRest(QStringLiteral("/api/v1/chat/get-group-setting"),
                                               500, QStringLiteral("服务器错误"));
        QMap<QString, bool> seen;
        await(GroupServerSettings::loadAll(
            *created.data, [&seen](const QString& type, bool on) { seen.insert(type, on); }));
        QVERIFY(!seen.contains(GroupServerSettings::kAnnouncementAlert));
        QCOMPARE(seen.value(GroupServerSettings::kRecallPermission), true);
        QCOMPARE(seen.size(), 2);
    }
};

LUMORA_TEST_MAIN(TestGroupServerSettings)
#include "tst_group_server_settings.moc"
