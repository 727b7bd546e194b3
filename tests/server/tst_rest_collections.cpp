/*
 * Drives the collection endpoints of a running server over REST, covering listing, adding,
 * deleting singly and in batches, and reordering. Tests that need stored rows create them through
 * the add endpoint and then read the list back, so the list call is the witness for what a request
 * changed or left alone. Two accounts are logged in for each run, and the second one's rows show
 * that one user can neither see nor touch another's. Refusal tests are table-driven: a _data
 * function names the bad inputs and the test of the same name runs once per row.
 */
#include "lumora_server.h"
#include "rest_test_client.h"
#include "test_main.h"
#include "test_server.h"

#include <QtTest>

using json = nlohmann::ordered_json;

namespace {

const QString kList = QStringLiteral("/api/v1/collection/list");
const QString kAdd = QStringLiteral("/api/v1/collection/add");
const QString kDelete = QStringLiteral("/api/v1/collection/delete");
const QString kDeleteBatch = QStringLiteral("/api/v1/collection/delete-batch");
const QString kSort = QStringLiteral("/api/v1/collection/batch-update-sort");

// Builds an add request that is valid by default, so a test can spoil a single field. The message
// ID is derived from the content: row(1, "a") carries "msg-a".
json row(int type, const std::string& content, const std::string& url = "",
         const std::string& source = "private") {
    return json{{"type", type},
                {"content", content},
                {"media_url", url},
                {"source_type", source},
                {"source_msg_id", "msg-" + content}};
}

}  // namespace

// QObject has to stay the first base for moc to accept the class. Because the class is declared in
// a .cpp file, the generated .moc must be included after it, at the end. QtTest runs the private
// slots as tests and pairs each one with its _data slot by name, so both must be renamed together.
class TestRestCollections : public QObject, public RestFixture {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void tokenRequired_data();
    void tokenRequired();
    void addAndList();
    void paging();
    void typeFilter();
    void addRefusals_data();
    void addRefusals();
    void listRefusals_data();
    void listRefusals();
    void deleteOne();
    void deleteRefusals_data();
    void deleteRefusals();
    void batchDeleteIsAllOrNothing();
    void reorder();
    void reorderRefusals_data();
    void reorderRefusals();

private:
    RestResult call(const QString& path, const json& body, const QString& token);
    RestResult call(const QString& path, const json& body) { return call(path, body, m_token); }
    // Returns the new row's ID, or 0 when the reply is not a 200 with an integer id. Accepted IDs
    // are expected to be above 0, so 0 can't be confused with a real row.
    qint64 add(const json& body, const QString& token);
    // IDs in the order the server lists them, from the first page only. The default of 100 is the
    // most a page may hold, since 101 is refused in listRefusals, so a test with more rows would
    // need to page.
    QList<qint64> listedIds(const QString& token, int pageSize = 100);

    QString m_token;
    QString m_otherToken;
};

// QtTest calls this before every test and again before every data row, so each case gets its own
// server run and tokens. Exact totals and empty-list checks depend on both collections starting
// out empty.
void TestRestCollections::init() {
    startServer();
    const auto ann =
        m_server->createAccount(QStringLiteral("13800000001"), {}, QStringLiteral("secret1"));
    const auto bo =
        m_server->createAccount(QStringLiteral("13800000002"), {}, QStringLiteral("secret1"));
    m_token = m_server->testApi().actAs(ann.chatID)->token;
    m_otherToken = m_server->testApi().actAs(bo.chatID)->token;
}

void TestRestCollections::cleanup() {
    stopServer();
}

RestResult TestRestCollections::call(const QString& path, const json& body, const QString& token) {
    return m_client->post(path, body, false, token);
}

qint64 TestRestCollections::add(const json& body, const QString& token) {
    const RestResult result = call(kAdd, body, token);
    if (result.code() != 200 || !result.data()["id"].is_number_integer()) return 0;
    return result.data()["id"].get<qint64>();
}

QList<qint64> TestRestCollections::listedIds(const QString& token, int pageSize) {
    QList<qint64> ids;
    // Type 0 asks for rows of every type, so the result isn't narrowed by what a test added.
    const RestResult result =
        call(kList, json{{"type", 0}, {"page", 1}, {"page_size", pageSize}}, token);
    for (const json& item : result.data()["list"]) ids.append(item["id"].get<qint64>());
    return ids;
}

void TestRestCollections::tokenRequired_data() {
    addPathRows({kList, kAdd, kDelete, kDeleteBatch, kSort});
}

void TestRestCollections::tokenRequired() {
    QFETCH(QString, path);
    // The empty object is also an invalid body: with a good token, the delete endpoint answers it
    // with 400. Getting 401 here shows that the token is checked before the body.
    for (const QString& token : {QString(), QStringLiteral("AAAAbogusTokenValue0000")}) {
        const RestResult result = call(path, json::object(), token);
        QCOMPARE(result.httpStatus, 401);
        QCOMPARE(result.code(), 401);
    }
}

void TestRestCollections::addAndList() {
    // The lower bound comes from the server's own clock, so it is comparable with create_time. The
    // later check uses >= because both readings may be equal.
    const qint64 before = m_server->server().clock().now();
    const qint64 first = add(row(1, "你好"), m_token);
    const qint64 second =
        add(row(2, "[图片]", "https://127.0.0.1/media/a/b.jpg", "group"), m_token);
    QVERIFY(first > 0);
    QVERIFY(second > first);

    const RestResult result = call(kList, json{{"type", 0}, {"page", 1}, {"page_size", 20}});
    QCOMPARE(result.code(), 200);
    QCOMPARE(result.data()["total"], json(2));
    const json& list = result.data()["list"];
    QCOMPARE(list.size(), std::size_t(2));
    const json& picture = list[1];
    QCOMPARE(picture["id"], json(second));
    QCOMPARE(picture["type"], json(2));
    QCOMPARE(picture["content"], json("[图片]"));
    QCOMPARE(picture["media_url"], json("https://127.0.0.1/media/a/b.jpg"));
    QCOMPARE(picture["source_type"], json("group"));
    QCOMPARE(picture["source_msg_id"], json("msg-[图片]"));
    QVERIFY(picture["create_time"].is_number_integer());
    QVERIFY(picture["create_time"].get<qint64>() >= before);
    // New rows go after the current last.
    QVERIFY(list[0]["sort"].get<qint64>() < picture["sort"].get<qint64>());

    // The other user sees none of them.
    const RestResult other =
        call(kList, json{{"type", 0}, {"page", 1}, {"page_size", 20}}, m_otherToken);
    QCOMPARE(other.code(), 200);
    QVERIFY(other.data()["list"].empty());
    QCOMPARE(other.data()["total"], json(0));
}

// Five rows at two per page arrive as 2, 2 and 1. Comparing the joined pages with the add order
// catches rows that are skipped, repeated or out of order, while the total stays 5 on each page. A
// page past the end is a success with an empty array, not an error.
void TestRestCollections::paging() {
    QList<qint64> ids;
    for (int i = 0; i < 5; ++i) ids.append(add(row(1, std::to_string(i)), m_token));
    QList<qint64> seen;
    for (int page = 1; page <= 3; ++page) {
        const RestResult result = call(kList, json{{"type", 0}, {"page", page}, {"page_size", 2}});
        QCOMPARE(result.data()["total"], json(5));
        for (const json& item : result.data()["list"]) seen.append(item["id"].get<qint64>());
    }
    QCOMPARE(seen, ids);
    const RestResult beyond = call(kList, json{{"type", 0}, {"page", 4}, {"page_size", 2}});
    QCOMPARE(beyond.code(), 200);
    QVERIFY(beyond.data()["list"].is_array() && beyond.data()["list"].empty());
}

void TestRestCollections::typeFilter() {
    add(row(1, "text"), m_token);
    const qint64 link = add(row(4, "标题", "http://example.com/a"), m_token);
    const RestResult result = call(kList, json{{"type", 4}, {"page", 1}, {"page_size", 20}});
    QCOMPARE(result.data()["list"].size(), std::size_t(1));
    QCOMPARE(result.data()["list"][0]["id"], json(link));
    // The total counts only rows matching the filter: 1 here, although two are stored.
    QCOMPARE(result.data()["total"], json(1));
}

void TestRestCollections::addRefusals_data() {
    QTest::addColumn<QByteArray>("overrides");
    // Type 0 is refused here although the list call accepts it as "all types"; a stored row needs
    // a real type.
    QTest::newRow("type 0") << QByteArray(R"({"type":0})");
    QTest::newRow("type 6") << QByteArray(R"({"type":6})");
    QTest::newRow("type as text") << QByteArray(R"({"type":"1"})");
    QTest::newRow("type missing") << QByteArray(R"({"type":null})");
    QTest::newRow("content missing") << QByteArray(R"({"content":null})");
    QTest::newRow("content as number") << QByteArray(R"({"content":1})");
    // The pieces join into {"content":"xxx..."} before << applies, because + binds tighter.
    QTest::newRow("content too long")
        << QByteArray(R"({"content":")" + QByteArray(5001, 'x') + R"("})");
    // The x delimiter is needed because the text contains )" after alert(1, which would end a
    // plain raw string early.
    QTest::newRow("script address") << QByteArray(R"x({"media_url":"javascript:alert(1)"})x");
    QTest::newRow("relative address") << QByteArray(R"({"media_url":"/media/a.jpg"})");
    QTest::newRow("unknown source") << QByteArray(R"({"source_type":"channel"})");
    QTest::newRow("source missing") << QByteArray(R"({"source_type":null})");
    QTest::newRow("message ID too long")
        << QByteArray(R"({"source_msg_id":")" + QByteArray(129, 'm') + R"("})");
}

void TestRestCollections::addRefusals() {
    QFETCH(QByteArray, overrides);
    const RestResult result = call(kAdd, withOverrides(row(1, "x"), overrides));
    QCOMPARE(result.httpStatus, 400);
    QCOMPARE(result.code(), 400);
    QVERIFY(!result.message().isEmpty());
    // A refused add must leave nothing behind, not merely report an error.
    QVERIFY(listedIds(m_token).isEmpty());
}

void TestRestCollections::listRefusals_data() {
    QTest::addColumn<QByteArray>("overrides");
    QTest::newRow("page 0") << QByteArray(R"({"page":0})");
    QTest::newRow("page size 0") << QByteArray(R"({"page_size":0})");
    QTest::newRow("page size 101") << QByteArray(R"({"page_size":101})");
    QTest::newRow("type 6") << QByteArray(R"({"type":6})");
    QTest::newRow("page as text") << QByteArray(R"({"page":"1"})");
}

void TestRestCollections::listRefusals() {
    QFETCH(QByteArray, overrides);
    const json body{{"type", 0}, {"page", 1}, {"page_size", 20}};
    const RestResult result = call(kList, withOverrides(body, overrides));
    QCOMPARE(result.httpStatus, 400);
    QCOMPARE(result.code(), 400);
}

// Deleting is not repeatable: the second request for the same ID gets 404, and the other row
// stays.
void TestRestCollections::deleteOne() {
    const qint64 keep = add(row(1, "keep"), m_token);
    const qint64 drop = add(row(1, "drop"), m_token);
    QCOMPARE(call(kDelete, json{{"id", drop}}).code(), 200);
    QCOMPARE(listedIds(m_token), QList<qint64>{keep});
    // Gone is gone.
    QCOMPARE(call(kDelete, json{{"id", drop}}).code(), 404);
}

// QtTest calls this before init(), when no rows exist yet, so real IDs can't be written here. MINE
// and THEIRS are placeholders that the test fills in.
void TestRestCollections::deleteRefusals_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::newRow("zero") << QByteArray(R"({"id":0})") << 400;
    QTest::newRow("negative") << QByteArray(R"({"id":-3})") << 400;
    // Becomes the caller's own valid ID in quotes, such as "1", so only the JSON type can cause
    // the refusal.
    QTest::newRow("as text") << QByteArray(R"({"id":"MINE"})") << 400;
    QTest::newRow("fraction") << QByteArray(R"({"id":1.5})") << 400;
    QTest::newRow("missing") << QByteArray(R"({})") << 400;
    QTest::newRow("unknown") << QByteArray(R"({"id":987654})") << 404;
    // Same status as an unknown ID, so the reply doesn't reveal that the row exists.
    QTest::newRow("another user's") << QByteArray(R"({"id":THEIRS})") << 404;
}

void TestRestCollections::deleteRefusals() {
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    const qint64 mine = add(row(1, "mine"), m_token);
    const qint64 theirs = add(row(1, "theirs"), m_otherToken);
    // QFETCH made a local copy, so the replacement doesn't alter the table.
    body.replace("MINE", QByteArray::number(mine)).replace("THEIRS", QByteArray::number(theirs));
    const RestResult result = call(kDelete, json::parse(body));
    QCOMPARE(result.httpStatus, status);
    QCOMPARE(result.code(), status);
    QCOMPARE(listedIds(m_token), QList<qint64>{mine});
    QCOMPARE(listedIds(m_otherToken), QList<qint64>{theirs});
}

void TestRestCollections::batchDeleteIsAllOrNothing() {
    const qint64 a = add(row(1, "a"), m_token);
    const qint64 b = add(row(1, "b"), m_token);
    const qint64 c = add(row(1, "c"), m_token);
    const qint64 theirs = add(row(1, "t"), m_otherToken);

    // In this and the next request, a is a deletable row placed before the bad ID. If rows were
    // deleted one by one until the failure, a would be missing from the list checked below.
    QCOMPARE(call(kDeleteBatch, json{{"ids", {a, theirs}}}).code(), 404);
    QCOMPARE(call(kDeleteBatch, json{{"ids", {a, 0}}}).code(), 400);
    // Braces alone can't express an empty JSON array, hence json::array().
    QCOMPARE(call(kDeleteBatch, json{{"ids", json::array()}}).code(), 400);
    QCOMPARE(call(kDeleteBatch, json{{"ids", "1,2"}}).code(), 400);
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    QCOMPARE(listedIds(m_token), (QList<qint64>{a, b, c}));
    QCOMPARE(listedIds(m_otherToken), QList<qint64>{theirs});

    // A repeated ID is tolerated here, whereas the sort endpoint refuses one with 400.
    QCOMPARE(call(kDeleteBatch, json{{"ids", {c, a, c}}}).code(), 200);
    QCOMPARE(listedIds(m_token), QList<qint64>{b});
}

void TestRestCollections::reorder() {
    const qint64 a = add(row(1, "a"), m_token);
    const qint64 b = add(row(1, "b"), m_token);
    const qint64 c = add(row(1, "c"), m_token);
    // The nested braces become {"updates": [{"id": c, "sort": 1}, ...]}: a list of string-keyed
    // pairs turns into an object, and a list of objects into an array.
    const json updates{
        {"updates",
         {{{"id", c}, {"sort", 1}}, {{"id", a}, {"sort", 2}}, {{"id", b}, {"sort", 3}}}}};
    QCOMPARE(call(kSort, updates).code(), 200);
    QCOMPARE(listedIds(m_token), (QList<qint64>{c, a, b}));
    // A row added afterwards still goes last.
    const qint64 d = add(row(1, "d"), m_token);
    QCOMPARE(listedIds(m_token), (QList<qint64>{c, a, b, d}));
}

// A and THEIRS stand for IDs known only once the test has added its rows. Where a valid entry
// comes first, it gives A sort 9: applied on its own, it would move a behind b as long as b's sort
// is lower, and the final order check would notice.
void TestRestCollections::reorderRefusals_data() {
    QTest::addColumn<QByteArray>("updates");
    QTest::addColumn<int>("status");
    QTest::newRow("another user's row")
        << QByteArray(R"([{"id":A,"sort":9},{"id":THEIRS,"sort":1}])") << 404;
    QTest::newRow("zero id") << QByteArray(R"([{"id":A,"sort":9},{"id":0,"sort":1}])") << 400;
    QTest::newRow("id repeated") << QByteArray(R"([{"id":A,"sort":9},{"id":A,"sort":1}])") << 400;
    QTest::newRow("sort as text") << QByteArray(R"([{"id":A,"sort":"9"}])") << 400;
    QTest::newRow("sort missing") << QByteArray(R"([{"id":A}])") << 400;
    QTest::newRow("element not an object") << QByteArray(R"([A])") << 400;
}

void TestRestCollections::reorderRefusals() {
    QFETCH(QByteArray, updates);
    QFETCH(int, status);
    const qint64 a = add(row(1, "a"), m_token);
    const qint64 b = add(row(1, "b"), m_token);
    const qint64 theirs = add(row(1, "t"), m_otherToken);
    // Every A is replaced, so the "id repeated" row really names the same row twice.
    updates.replace("THEIRS", QByteArray::number(theirs)).replace("A", QByteArray::number(a));
    const RestResult result = call(kSort, json{{"updates", json::parse(updates)}});
    QCOMPARE(result.httpStatus, status);
    QCOMPARE(result.code(), status);
    QCOMPARE(listedIds(m_token), (QList<qint64>{a, b}));
}

LUMORA_TEST_GUILESS_MAIN(TestRestCollections)
#include "tst_rest_collections.moc"
