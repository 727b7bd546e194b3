#include "chat/chat_service.h"
#include "groups/group_extras.h"
#include "lumora_server.h"
#include "rest_test_client.h"
#include "server_database.h"
#include "test_main.h"
#include "test_server.h"

#include <QSqlQuery>
#include <QtTest>

using json = nlohmann::ordered_json;

namespace {

const QString kGetSettingRestGroups = QStringLiteral("/api/v1/chat/get-group-setting");
const QString kSetSetting = QStringLiteral("/api/v1/chat/set-group-setting");
const QString kVip = QStringLiteral("/api/v1/chat/get-group-vip-info");
const QString kInvite = QStringLiteral("/api/v1/chat/invite-member");
const QString kCreate = QStringLiteral("/api/v1/chat/create-group");
const QString kGroup = QStringLiteral("g_public");
const QString kWorkGroup = QStringLiteral("g_work");

}  // namespace

#define EXPECT_STATUS_GROUPS(call, status)       \
    do {                                         \
        const RestResult refusal_ = (call);      \
        QCOMPARE(refusal_.httpStatus, (status)); \
        QCOMPARE(refusal_.code(), (status));     \
        QVERIFY(!refusal_.message().isEmpty());  \
    } while (false)

class TestRestGroups : public QObject, public RestFixture {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void tokenRequired_data();
    void tokenRequired();
    void settingsRoundTrip_data();
    void settingsRoundTrip();
    void settingWrittenByTestHelper();
    void settingRefusals_data();
    void settingRefusals();
    void vipInfo();
    void vipInfoOnlyForMembers();
    void dismissedGroupIsNotFound_data();
    void dismissedGroupIsNotFound();
    void inviteByOwner();
    void inviteRefusals_data();
    void inviteRefusals();
    void inviteInWorkGroupByMember();
    void inviteRespectsMemberLimit();
    void inviteIntoLiveRoom();
    void createGroup();
    void createGroupRefusals_data();
    void createGroupRefusals();

private:
    RestResult call(const QString& path, const json& body, const QString& who, bool encrypt = true);
    QStringList memberIDs(const QString& groupID) const;

    QHash<QString, QString> m_ids;     // role name → chat ID
    QHash<QString, QString> m_tokens;  // role name → token
};

void TestRestGroups::init() {
    startServer();
    const QStringList names = {QStringLiteral("owner"), QStringLiteral("admin"),
                               QStringLiteral("member"), QStringLiteral("outsider")};
    for (int i = 0; i < names.size(); ++i) {
        const QString phone = QStringLiteral("1380000000%1").arg(i + 1);
        const QString id =
            m_server->createAccount(phone, {}, QStringLiteral("secret1"), names.at(i)).chatID;
        m_ids.insert(names.at(i), id);
        m_tokens.insert(names.at(i), m_server->testApi().actAs(id)->token);
    }
    m_server->createUser(QStringLiteral("bot_1"));
    auto& chat = m_server->chat();
    QVERIFY(chat.createGroupAs(
                    m_ids["owner"], QStringLiteral("Public"), QStringLiteral("Public"),
                    {NewGroupMember{m_ids["admin"], 300}, NewGroupMember{m_ids["member"], 200}}, {},
                    kGroup)
                .ok());
    QVERIFY(chat.createGroupAs(m_ids["owner"], QStringLiteral("Work"), QStringLiteral("Work"),
                               {NewGroupMember{m_ids["member"], 200}}, {}, kWorkGroup)
                .ok());
}

void TestRestGroups::cleanup() {
    stopServer();
}

RestResult TestRestGroups::call(const QString& path, const json& body, const QString& who,
                                bool encrypt) {
    return m_client->post(path, body, encrypt, m_tokens.value(who, who));
}

QStringList TestRestGroups::memberIDs(const QString& groupID) const {
    QStringList ids;
    for (const QString& id : m_ids) {
        if (m_server->chat().memberRole(groupID, id)) ids.append(id);
    }
    if (m_server->chat().memberRole(groupID, QStringLiteral("bot_1")))
        ids.append(QStringLiteral("bot_1"));
    ids.sort();
    return ids;
}

void TestRestGroups::tokenRequired_data() {
    addPathRows({kGetSettingRestGroups, kSetSetting, kVip, kInvite, kCreate});
}

void TestRestGroups::tokenRequired() {
    QFETCH(QString, path);
    EXPECT_STATUS_GROUPS(m_client->post(path, json{{"group_id", kGroup.toStdString()}}), 401);
}

void TestRestGroups::settingsRoundTrip_data() {
    QTest::addColumn<QString>("settingType");
    QTest::addColumn<QString>("writer");
    for (const QString& type : lumora::server::GroupExtras::settingTypes()) {
        QTest::newRow(qPrintable(type + " by owner")) << type << QStringLiteral("owner");
        QTest::newRow(qPrintable(type + " by admin")) << type << QStringLiteral("admin");
    }
}

void TestRestGroups::settingsRoundTrip() {
    QFETCH(QString, settingType);
    QFETCH(QString, writer);
    const json get{{"group_id", kGroup.toStdString()}, {"setting_type", settingType.toStdString()}};
    RestResult read = call(kGetSettingRestGroups, get, QStringLiteral("member"));
    QCOMPARE(read.httpStatus, 200);
    QCOMPARE(read.code(), 200);
    QCOMPARE(read.data()["value"], json(0));
    QCOMPARE(jsonText(read.data()["group_id"]), kGroup);

    json set = get;
    set["value"] = 1;
    const RestResult written = call(kSetSetting, set, writer);
    QCOMPARE(written.httpStatus, 200);
    // Read encrypted by the group pages and plain by the user profile page.
    QCOMPARE(call(kGetSettingRestGroups, get, QStringLiteral("member")).data()["value"], json(1));
    QCOMPARE(call(kGetSettingRestGroups, get, QStringLiteral("member"), false).data()["value"],
             json(1));
    // Another group keeps its own value.
    json work = get;
    work["group_id"] = kWorkGroup.toStdString();
    QCOMPARE(call(kGetSettingRestGroups, work, QStringLiteral("member")).data()["value"], json(0));

    set["value"] = 0;
    QCOMPARE(call(kSetSetting, set, writer).httpStatus, 200);
    QCOMPARE(call(kGetSettingRestGroups, get, QStringLiteral("owner")).data()["value"], json(0));
}

void TestRestGroups::settingWrittenByTestHelper() {
    QVERIFY(m_server->setGroupSetting(kGroup, QStringLiteral("member_add_forbidden"), 1));
    const json get{{"group_id", kGroup.toStdString()}, {"setting_type", "member_add_forbidden"}};
    QCOMPARE(call(kGetSettingRestGroups, get, QStringLiteral("member"), false).data()["value"],
             json(1));
    QVERIFY(!m_server->setGroupSetting(kGroup, QStringLiteral("member_add_forbidden"), 2));
    QVERIFY(!m_server->setGroupSetting(kGroup, QStringLiteral("mute_all"), 1));
}

void TestRestGroups::settingRefusals_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("who");
    QTest::addColumn<QByteArray>("overrides");
    QTest::addColumn<int>("status");
    QTest::newRow("set by plain member") << kSetSetting << "member" << QByteArray() << 403;
    QTest::newRow("set by outsider") << kSetSetting << "outsider" << QByteArray() << 403;
    QTest::newRow("get by outsider") << kGetSettingRestGroups << "outsider" << QByteArray() << 403;
    for (const QString& path : {kGetSettingRestGroups, kSetSetting}) {
        QTest::newRow(qPrintable(path + ": unknown group"))
            << path << "owner" << QByteArray(R"({"group_id":"nope"})") << 404;
        QTest::newRow(qPrintable(path + ": unknown type"))
            << path << "owner" << QByteArray(R"({"setting_type":"mute_all"})") << 400;
        QTest::newRow(qPrintable(path + ": group missing"))
            << path << "owner" << QByteArray(R"({"group_id":null})") << 400;
        QTest::newRow(qPrintable(path + ": group as number"))
            << path << "owner" << QByteArray(R"({"group_id":7})") << 400;
    }
    QTest::newRow("value 2") << kSetSetting << "owner" << QByteArray(R"({"value":2})") << 400;
    QTest::newRow("value as text")
        << kSetSetting << "owner" << QByteArray(R"({"value":"1"})") << 400;
    QTest::newRow("value as boolean")
        << kSetSetting << "owner" << QByteArray(R"({"value":true})") << 400;
    QTest::newRow("value missing")
        << kSetSetting << "owner" << QByteArray(R"({"value":null})") << 400;
}

void TestRestGroups::settingRefusals() {
    QFETCH(QString, path);
    QFETCH(QString, who);
    QFETCH(QByteArray, overrides);
    QFETCH(int, status);
    const json body{
        {"group_id", kGroup.toStdString()}, {"setting_type", "recall_permission"}, {"value", 1}};
    EXPECT_STATUS_GROUPS(call(path, withOverrides(body, overrides), who), status);
    QCOMPARE(m_server->server().groupExtras().setting(kGroup, QStringLiteral("recall_permission")),
             0);
}

void TestRestGroups::vipInfo() {
    const json body{{"group_id", kGroup.toStdString()}};
    RestResult result = call(kVip, body, QStringLiteral("member"));
    QCOMPARE(result.code(), 200);
    QCOMPARE(result.data()["data"],
             json::parse(R"({"is_vip":false,"is_expired":false,"vip_level":0})"));

    const qint64 now = m_server->server().clock().now();
    QVERIFY(m_server->server().groupExtras().setVip(kGroup, 3, now + 60));
    result = call(kVip, body, QStringLiteral("member"));
    QCOMPARE(result.data()["data"],
             json::parse(R"({"is_vip":true,"is_expired":false,"vip_level":3})"));
    m_server->testApi().advanceClock(60);
    result = call(kVip, body, QStringLiteral("member"));
    QCOMPARE(result.data()["data"],
             json::parse(R"({"is_vip":true,"is_expired":true,"vip_level":3})"));
}

void TestRestGroups::vipInfoOnlyForMembers() {
    EXPECT_STATUS_GROUPS(
        call(kVip, json{{"group_id", kGroup.toStdString()}}, QStringLiteral("outsider")), 403);
    EXPECT_STATUS_GROUPS(call(kVip, json{{"group_id", "nope"}}, QStringLiteral("owner")), 404);
    EXPECT_STATUS_GROUPS(call(kVip, json::object(), QStringLiteral("owner")), 400);
}

void TestRestGroups::dismissedGroupIsNotFound_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("who");
    QTest::newRow("set by the former owner") << kSetSetting << "owner";
    QTest::newRow("set by a former administrator") << kSetSetting << "admin";
    QTest::newRow("get by a former member") << kGetSettingRestGroups << "member";
    QTest::newRow("get by the former owner") << kGetSettingRestGroups << "owner";
    QTest::newRow("VIP by a former member") << kVip << "member";
    QTest::newRow("invite by the former owner") << kInvite << "owner";
}

// Once dismissed, a group is gone for the group routes as for every chat operation: not found,
// read or written by nobody, its former members included.
void TestRestGroups::dismissedGroupIsNotFound() {
    QFETCH(QString, path);
    QFETCH(QString, who);
    QVERIFY(m_server->server().groupExtras().setVip(kGroup, 3, 0));
    QVERIFY(m_server->chat().dismissGroupAs(m_ids["owner"], kGroup).ok());
    const json body{{"group_id", kGroup.toStdString()},
                    {"setting_type", "recall_permission"},
                    {"value", 1},
                    {"member_list", {m_ids["outsider"].toStdString()}}};
    const RestResult refused = call(path, body, who);
    EXPECT_STATUS_GROUPS(refused, 404);
    QCOMPARE(refused.message(), QStringLiteral("群组不存在"));
    QVERIFY(refused.data().is_null());
    QCOMPARE(m_server->server().groupExtras().setting(kGroup, QStringLiteral("recall_permission")),
             0);
    // Nobody joined: the stored membership, read past the dismissal that hides it from the
    // service's own lookups.
    QSqlQuery member(m_server->server().database().db());
    QVERIFY(member.prepare(
        QStringLiteral("SELECT COUNT(*) FROM chat_members WHERE group_id = ? AND user_id = ?")));
    member.addBindValue(kGroup);
    member.addBindValue(m_ids["outsider"]);
    QVERIFY(member.exec() && member.next());
    QCOMPARE(member.value(0).toInt(), 0);
    // The group that lives answers as before.
    const json work{{"group_id", kWorkGroup.toStdString()}, {"setting_type", "recall_permission"}};
    QCOMPARE(call(kGetSettingRestGroups, work, QStringLiteral("member")).httpStatus, 200);
}

void TestRestGroups::inviteByOwner() {
    const json body{{"group_id", kGroup.toStdString()},
                    {"member_list",
                     {m_ids["outsider"].toStdString(), "bot_1", m_ids["outsider"].toStdString()}}};
    const RestResult result = call(kInvite, body, QStringLiteral("owner"));
    QCOMPARE(result.code(), 200);
    QCOMPARE(result.message(), QStringLiteral("添加成功"));
    QVERIFY(m_server->chat().memberRole(kGroup, m_ids["outsider"]));
    QVERIFY(m_server->chat().memberRole(kGroup, QStringLiteral("bot_1")));
    QCOMPARE(m_server->chat().groupInfo(kGroup)->memberCount, 5);
    // The newcomer is a member for the group calls too.
    QCOMPARE(
        call(kVip, json{{"group_id", kGroup.toStdString()}}, QStringLiteral("outsider")).code(),
        200);
}

void TestRestGroups::inviteRefusals_data() {
    QTest::addColumn<QString>("who");
    QTest::addColumn<QByteArray>("overrides");
    QTest::addColumn<int>("status");
    QTest::newRow("plain member of a public group") << "member" << QByteArray() << 403;
    QTest::newRow("outsider") << "outsider" << QByteArray() << 403;
    QTest::newRow("unknown group") << "owner" << QByteArray(R"({"group_id":"nope"})") << 404;
    QTest::newRow("unknown user among them")
        << "owner" << QByteArray(R"({"member_list":["bot_1","ghost"]})") << 404;
    QTest::newRow("a member already")
        << "owner" << QByteArray(R"({"member_list":["bot_1","ADMIN"]})") << 409;
    QTest::newRow("empty list") << "owner" << QByteArray(R"({"member_list":[]})") << 400;
    QTest::newRow("list as text") << "owner" << QByteArray(R"({"member_list":"bot_1"})") << 400;
    QTest::newRow("number in list")
        << "owner" << QByteArray(R"({"member_list":["bot_1",5]})") << 400;
    QTest::newRow("empty ID in list")
        << "owner" << QByteArray(R"({"member_list":["bot_1",""]})") << 400;
    QTest::newRow("list missing") << "owner" << QByteArray(R"({"member_list":null})") << 400;
}

void TestRestGroups::inviteRefusals() {
    QFETCH(QString, who);
    QFETCH(QByteArray, overrides);
    QFETCH(int, status);
    overrides.replace("ADMIN", m_ids["admin"].toUtf8());
    const QStringList before = memberIDs(kGroup);
    const json body{{"group_id", kGroup.toStdString()}, {"member_list", {"bot_1"}}};
    EXPECT_STATUS_GROUPS(call(kInvite, withOverrides(body, overrides), who), status);
    QCOMPARE(memberIDs(kGroup), before);
}

void TestRestGroups::inviteInWorkGroupByMember() {
    const json body{{"group_id", kWorkGroup.toStdString()}, {"member_list", {"bot_1"}}};
    QCOMPARE(call(kInvite, body, QStringLiteral("member")).code(), 200);
    QVERIFY(m_server->chat().memberRole(kWorkGroup, QStringLiteral("bot_1")));
}

void TestRestGroups::inviteRespectsMemberLimit() {
    const json create{{"owner_account", m_ids["owner"].toStdString()},
                      {"group_type", "Public"},
                      {"name", "小群"},
                      {"face_url", ""},
                      {"max_member_num", 3}};
    const RestResult created = call(kCreate, create, QStringLiteral("owner"));
    QCOMPARE(created.code(), 200);
    const std::string groupID = created.data()["group_id"].get<std::string>();
    const json two{{"group_id", groupID},
                   {"member_list", {m_ids["admin"].toStdString(), m_ids["member"].toStdString()}}};
    QCOMPARE(call(kInvite, two, QStringLiteral("owner")).code(), 200);
    const json one{{"group_id", groupID}, {"member_list", {"bot_1"}}};
    const RestResult full = call(kInvite, one, QStringLiteral("owner"));
    EXPECT_STATUS_GROUPS(full, 403);
    QCOMPARE(full.message(), QStringLiteral("群成员已达上限"));
    QVERIFY(!m_server->chat().memberRole(QString::fromStdString(groupID), QStringLiteral("bot_1")));
}

void TestRestGroups::inviteIntoLiveRoom() {
    QVERIFY(m_server->chat()
                .createGroupAs(m_ids["owner"], QStringLiteral("AVChatRoom"), QStringLiteral("Live"),
                               {}, {}, QStringLiteral("g_live"))
                .ok());
    const json body{{"group_id", "g_live"}, {"member_list", {"bot_1"}}};
    const RestResult result = call(kInvite, body, QStringLiteral("owner"));
    EXPECT_STATUS_GROUPS(result, 403);
    QCOMPARE(result.message(), QStringLiteral("this group does not enable invite"));
}

void TestRestGroups::createGroup() {
    const QString face = m_server->restBase() + QStringLiteral("/media/x/avatar.jpg");
    const json body{{"owner_account", m_ids["member"].toStdString()},
                    {"group_type", "Public"},
                    {"name", "  读书会  "},
                    {"face_url", face.toStdString()},
                    {"max_member_num", 20}};
    const RestResult result = call(kCreate, body, QStringLiteral("member"));
    QCOMPARE(result.httpStatus, 200);
    QCOMPARE(result.code(), 200);
    QCOMPARE(result.message(), QStringLiteral("创建群组成功"));
    const QString groupID = jsonText(result.data()["group_id"]);
    QVERIFY(!groupID.isEmpty());

    const auto info = m_server->chat().groupInfo(groupID);
    QVERIFY(info);
    QCOMPARE(info->groupType, QStringLiteral("Public"));
    QCOMPARE(info->owner, m_ids["member"]);
    QCOMPARE(info->groupName, QStringLiteral("读书会"));
    QCOMPARE(info->faceUrl, face);
    QCOMPARE(info->memberCount, 1);
    QCOMPARE(m_server->server().groupExtras().memberLimit(groupID), 20);

    // No double-submit guard in the client: a second press makes a second group.
    const RestResult again = call(kCreate, body, QStringLiteral("member"));
    QCOMPARE(again.code(), 200);
    QVERIFY(jsonText(again.data()["group_id"]) != groupID);
}

void TestRestGroups::createGroupRefusals_data() {
    QTest::addColumn<QByteArray>("overrides");
    QTest::addColumn<int>("status");
    QTest::newRow("another owner") << QByteArray(R"({"owner_account":"OTHER"})") << 403;
    QTest::newRow("work group") << QByteArray(R"({"group_type":"Work"})") << 400;
    QTest::newRow("type missing") << QByteArray(R"({"group_type":null})") << 400;
    QTest::newRow("blank name") << QByteArray(R"({"name":"   "})") << 400;
    QTest::newRow("name of 33 bytes") << QByteArray(R"({"name":"一二三四五六七八九十一"})") << 400;
    QTest::newRow("name as number") << QByteArray(R"({"name":5})") << 400;
    QTest::newRow("script face") << QByteArray(R"x({"face_url":"javascript:alert(1)"})x") << 400;
    QTest::newRow("file face") << QByteArray(R"({"face_url":"file:///etc/passwd"})") << 400;
    QTest::newRow("no member room") << QByteArray(R"({"max_member_num":0})") << 400;
    QTest::newRow("above the cap") << QByteArray(R"({"max_member_num":2001})") << 400;
    QTest::newRow("limit as text") << QByteArray(R"({"max_member_num":"20"})") << 400;
    QTest::newRow("limit missing") << QByteArray(R"({"max_member_num":null})") << 400;
}

void TestRestGroups::createGroupRefusals() {
    QFETCH(QByteArray, overrides);
    QFETCH(int, status);
    overrides.replace("OTHER", m_ids["owner"].toUtf8());
    const json body{{"owner_account", m_ids["member"].toStdString()},
                    {"group_type", "Public"},
                    {"name", "读书会"},
                    {"face_url", ""},
                    {"max_member_num", 20}};
    EXPECT_STATUS_GROUPS(call(kCreate, withOverrides(body, overrides), QStringLiteral("member")),
                         status);
    // No group was made: every created group records its member limit.
    QSqlQuery query(m_server->server().database().db());
    QVERIFY(query.exec(QStringLiteral("SELECT COUNT(*) FROM group_limits")) && query.next());
    QCOMPARE(query.value(0).toInt(), 0);
}

LUMORA_TEST_GUILESS_MAIN(TestRestGroups)
#include "tst_rest_groups.moc"
