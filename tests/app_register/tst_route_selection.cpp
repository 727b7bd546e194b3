/*
 * Drives RouteSelectionPage through its real buttons and labels while local HTTP servers play the
 * backend and the lines. A test sets the list body, opens the page through the navigator, waits
 * until it is no longer busy, and then reads the rows, the stored preferences and the toasts. The
 * two servers live for the whole run, whereas the client config, the preferences and the navigator
 * are set up again before each test. The page works through the event loop, so results are awaited
 * with the QTRY macros. The list body is not reset between tests, so a test that depends on it
 * sets it before opening the page.
 */
#include "fake_http_server.h"
#include "register_test_support.h"
#include "test_main.h"
#include "view/route_selection.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// The reason text is only cosmetic: "OK" for 200 and "Error" for any other status. Tests tell
// replies apart by status and body.
FakeHttpServer::Response jsonReply(int status, const QByteArray& body) {
    FakeHttpServer::Response response;
    response.status = status;
    response.reason = status == 200 ? "OK" : "Error";
    response.headers = {{"Content-Type", "application/json"}};
    response.body = body;
    return response;
}

// A port nobody listens on, and an address that is no web address.
const QString kDeadLine = QStringLiteral("http") + QStringLiteral("://127.0.0.1:1");
const QString kFileLine = QStringLiteral("file") + QStringLiteral(":///etc/hostname");

// Builds a line with nothing but a latency text, which is all that lowestLatencyGroup needs for
// its decision.
RouteLine line(const QString& latency) {
    RouteLine l;
    l.latency = latency;
    return l;
}

}  // namespace

using IndexList = QList<int>;

// Server lines: listing, latency tests, manual and automatic choice, against scripted servers.
class TestRouteSelection : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Since it is both the backend and a working line, its request log mixes listing calls with
    // pings, and tests have to filter by target.
    std::unique_ptr<FakeHttpServer> m_api;   // the line list, and a line that answers
    std::unique_ptr<FakeHttpServer> m_sick;  // a line that answers 500
    // Read by the handler at the moment a request arrives, as is m_listStatus. Changing them
    // between two requests changes what an open page gets on its next refresh.
    QByteArray m_listBody;
    int m_listStatus = 200;
    std::unique_ptr<NavigatorHarness> m_harness;

    // The page is handed to the navigator, and popping it there destroys it. Callers that pop must
    // not keep using the raw pointer.
    RouteSelectionPage* openPage() {
        auto* page = m_harness->push(new RouteSelectionPage(), QStringLiteral("/routeSelection"));
        return page;
    }

    // Turns the visible rows into texts such as "线路二|9999ms|当前", so a test compares what the user
    // sees and not the page's data. Rows are found by their numbered object names, and the first
    // missing number ends the loop; a gap in the numbering would hide the rows after it.
    static QStringList shown(RouteSelectionPage* page) {
        QStringList rows;
        for (int i = 0;; ++i) {
            auto* row = page->findChild<QPushButton*>(QStringLiteral("routeItem_%1").arg(i));
            if (!row) break;
            QString text = row->findChild<QLabel*>(QStringLiteral("routeName"))->text() +
                           QLatin1Char('|') +
                           row->findChild<QLabel*>(QStringLiteral("latencyLabel"))->text();
            // The badge is a label that exists only in a current row, so finding it is enough.
            if (row->findChild<QLabel*>(QStringLiteral("currentBadge")))
                text += QStringLiteral("|当前");
            rows.append(text);
        }
        return rows;
    }

    void setLines(const QString& json) { m_listBody = json.toUtf8(); }

private Q_SLOTS:
    void initTestCase() {
        m_api = std::make_unique<FakeHttpServer>();
        m_sick = std::make_unique<FakeHttpServer>();
        QVERIFY(m_api->listen());
        QVERIFY(m_sick->listen());
        // Pings get 200 whatever m_listStatus says, so a test can make the listing fail while the
        // line itself stays healthy. Every other path gets the list reply.
        m_api->setHandler([this](const FakeHttpServer::Request& request) {
            if (request.target.startsWith("/api/v1/chat/ping")) return jsonReply(200, "{}");
            return jsonReply(m_listStatus, m_listBody);
        });
        m_sick->respondWith(jsonReply(500, R"({"code":500,"message":"down"})"));
    }

    // Stored choices would leak from one test to the next, so they are cleared before a page can
    // read them. The status goes back to 200 because failedRefreshKeepsTheShownList changes it.
    void init() {
        QVERIFY(loadClientConfig(m_dir, m_api->baseUrl()));
        Preferences::instance().clear();
        m_listStatus = 200;
        m_harness = std::make_unique<NavigatorHarness>();
    }

    void cleanup() { m_harness.reset(); }

    // The result holds the indexes of all lines that share the lowest measured latency, in list
    // order. A line still showing "测试中..." has no value and is skipped, while 9999ms counts as a
    // value: with one unmeasured line and two at 9999ms the result is 1 and 2.
    void lowestLatencyGroup_data() {
        QTest::addColumn<QStringList>("latencies");
        QTest::addColumn<IndexList>("group");
        QTest::newRow("none measured") << QStringList{"测试中...", "测试中..."} << QList<int>{};
        QTest::newRow("lowest wins") << QStringList{"40ms", "12ms", "9999ms"} << QList<int>{1};
        QTest::newRow("ties kept in order")
            << QStringList{"12ms", "40ms", "12ms"} << QList<int>{0, 2};
        QTest::newRow("unmeasured skipped")
            << QStringList{"测试中...", "9999ms", "9999ms"} << QList<int>{1, 2};
        QTest::newRow("zero") << QStringList{"0ms", "1ms"} << QList<int>{0};
        QTest::newRow("empty") << QStringList{} << QList<int>{};
    }
    void lowestLatencyGroup() {
        QFETCH(QStringList, latencies);
        QFETCH(IndexList, group);
        QList<RouteLine> lines;
        for (const QString& l : latencies) lines.append(line(l));
        QCOMPARE(RouteSelectionPage::lowestLatencyGroup(lines), group);
    }

    // The stored name is written before the page opens, since this test is about the mark the page
    // sets by itself from the preferences.
    void listsMeasuresAndMarksTheStoredLine() {
        Preferences::instance().setString(Preferences::Key::kSelectedInterface,
                                          QStringLiteral("线路二"));
        // Seven elements cover the possible outcomes: %1 answers, %2 replies with 500, %3 refuses
        // the connection and %4 is not a web address. One element has no url, one has no name and
        // one carries an unknown key, which must do no harm.
        setLines(QString::fromUtf8(R"({"code":200,"data":{"data":{"interfaces":[)"
                                   R"({"name":"线路一","url":"%1"},{"name":"线路二","url":"%3"},)"
                                   R"({"name":"线路三","url":"%2"},{"name":"线路四"},)"
                                   R"({"name":"本地文件","url":"%4"},{"url":"%1"},)"
                                   R"({"name":"线路五","url":"%1","extra":1}]}}})")
                     .arg(m_api->baseUrl(), m_sick->baseUrl(), kDeadLine, kFileLine));
        RouteSelectionPage* page = openPage();
        // Watched from the start: the lines may be fetched and measured within one turn of the
        // event loop.
        bool wasBusy = page->isBusy();
        connect(page, &RouteSelectionPage::stateChanged, page,
                [page, &wasBusy]() { wasBusy = wasBusy || page->isBusy(); });
        QTRY_VERIFY(wasBusy);
        QTRY_VERIFY_WITH_TIMEOUT(!page->isBusy(), 20000);
        const QStringList rows = shown(page);
        QCOMPARE(rows.size(), 6);  // the element without a name is left out
        // The real latency varies from run to run, so only the shape of the text is fixed.
        QVERIFY2(QRegularExpression(QStringLiteral("^线路一\\|\\d+ms$")).match(rows[0]).hasMatch(),
                 qPrintable(rows[0]));
        // The pattern above would also match the 9999ms of a failed line, so that value is ruled
        // out separately.
        QVERIFY(rows[0] != QStringLiteral("线路一|9999ms"));
        QCOMPARE(rows[1], QStringLiteral("线路二|9999ms|当前"));
        QCOMPARE(rows[2], QStringLiteral("线路三|9999ms"));
        // Without a url there is nothing to measure, and the row keeps its initial text even after
        // the page has become idle.
        QCOMPARE(rows[3], QStringLiteral("线路四|测试中..."));
        QCOMPARE(rows[4], QStringLiteral("本地文件|9999ms"));
        QVERIFY(rows[5].startsWith(QStringLiteral("线路五|")));
        // Only the first row goes without a top margin; the second already has one.
        QVERIFY(!page->lines().at(0).hasTopMargin);
        QVERIFY(page->lines().at(1).hasTopMargin);
        QVERIFY(!page->lines().at(3).url.has_value());
        // Pings went one after another to each web line, never to the file.
        int pings = 0;
        for (const auto& request : m_api->requests())
            if (request.target == "/api/v1/chat/ping") ++pings;
        // 线路一 and 线路五 both point at m_api, so at least two pings must have arrived there.
        QVERIFY(pings >= 2);
        QVERIFY(!m_api->requests().isEmpty());
        // Qt Test runs the functions in the order they are declared, and lowestLatencyGroup opens
        // no page, so the first logged request is this page's listing call.
        QCOMPARE(m_api->requests().first().target,
                 QByteArray("/api/v1/chat/get-latest-interfaces"));
        QCOMPARE(m_api->requests().first().method, QByteArray("POST"));
    }

    void manualChoiceStoresNameAndAddress_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("hasUrl");
        QTest::newRow("line with url") << 1 << "线路二" << true;
        QTest::newRow("line without url") << 2 << "线路三" << false;
    }
    // The list holds 线路二 twice, at row 1 with the address of m_sick and at row 3 with that of
    // m_api. Clicking row 1 must mark both but store the address of m_sick.
    void manualChoiceStoresNameAndAddress() {
        QFETCH(int, row);
        QFETCH(QString, name);
        QFETCH(bool, hasUrl);
        setLines(QString::fromUtf8(R"({"code":200,"data":{"data":{"interfaces":[)"
                                   R"({"name":"线路一","url":"%1"},{"name":"线路二","url":"%2"},)"
                                   R"({"name":"线路三"},{"name":"线路二","url":"%1"}]}}})")
                     .arg(m_api->baseUrl(), m_sick->baseUrl()));
        RouteSelectionPage* page = openPage();
        QTRY_VERIFY_WITH_TIMEOUT(page->lines().size() == 4 && !page->isBusy(), 20000);
        QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("routeItem_%1").arg(row)),
                          Qt::LeftButton);
        QTRY_VERIFY(page->lines().at(row).isCurrent);
        QCOMPARE(Preferences::instance().getString(Preferences::Key::kSelectedInterface), name);
        // For 线路三, which has no url, the stored address is that of m_api, the same one that init()
        // passes to loadClientConfig.
        QCOMPARE(Preferences::instance().getString(Preferences::Key::kSelectedInterfaceUrl),
                 hasUrl ? m_sick->baseUrl() : m_api->baseUrl());
        // Entries sharing the name are marked together; the stored address is the first's.
        for (int i = 0; i < page->lines().size(); ++i)
            QCOMPARE(page->lines().at(i).isCurrent, page->lines().at(i).name == name);
        // Choosing a line does not leave the page.
        QCOMPARE(m_harness->nav()->currentPage(), page);
    }

    // Covers three taps in turn: the automatic tab during the tests, an entry in automatic mode,
    // and the automatic tab again once the latencies are known. Only the last one may store a
    // choice.
    void automaticChoicePicksTheLowestAfterTheTests() {
        setLines(QString::fromUtf8(R"({"code":200,"data":{"data":{"interfaces":[)"
                                   R"({"name":"坏线路","url":"%2"},{"name":"好线路","url":"%1"},)"
                                   R"({"name":"无地址"}]}}})")
                     .arg(m_api->baseUrl(), m_sick->baseUrl()));
        RouteSelectionPage* page = openPage();
        // Tapped the moment the list shows, while the tests are still running: nothing chosen.
        bool tapped = false;
        bool busyWhenTapped = false;
        connect(page, &RouteSelectionPage::stateChanged, this, [&] {
            if (tapped || page->lines().size() != 3) return;
            // Set before the click, because the click can make the page emit stateChanged again
            // while this handler is still running; the flag then stops a second tap.
            tapped = true;
            busyWhenTapped = page->isBusy();
            QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("autoTab")),
                              Qt::LeftButton);
        });
        QTRY_VERIFY(tapped);
        QVERIFY(busyWhenTapped);
        // The tab does switch at once, even though no line is chosen yet.
        QCOMPARE(page->tab(), 1);
        QVERIFY(!Preferences::instance().contains(Preferences::Key::kSelectedInterface));
        QTRY_VERIFY_WITH_TIMEOUT(!page->isBusy(), 20000);
        // Entries do not react in automatic mode.
        QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("routeItem_0")),
                          Qt::LeftButton);
        QVERIFY(!Preferences::instance().contains(Preferences::Key::kSelectedInterface));
        QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("autoTab")), Qt::LeftButton);
        // 坏线路 gets 500 and counts as 9999ms, and 无地址 is never measured, so 好线路 is the only line
        // with a real latency.
        QTRY_COMPARE(Preferences::instance().getString(Preferences::Key::kSelectedInterface),
                     QStringLiteral("好线路"));
        QCOMPARE(Preferences::instance().getString(Preferences::Key::kSelectedInterfaceUrl),
                 m_api->baseUrl());
        QCOMPARE(shown(page).at(1).endsWith(QStringLiteral("|当前")), true);
        QCOMPARE(page->findChild<QLabel*>(QStringLiteral("refreshText"))->text(),
                 QStringLiteral("自动模式将根据网络状况自动选择最佳线路"));
    }

    // The pick among equal lines is random, so the test repeats the tap until both names have been
    // seen. If both are equally likely, 64 taps that all give the same name have a chance of 2 in
    // 2^64, which makes a false failure practically impossible.
    void tiedLinesAreBothChosenSometimes() {
        QList<RouteLine> lines{line(QStringLiteral("9999ms")), line(QStringLiteral("9999ms"))};
        QCOMPARE(RouteSelectionPage::lowestLatencyGroup(lines), (QList<int>{0, 1}));
        // Every failed line ties at 9999 and can be chosen: with two dead lines, repeated
        // automatic choices land on both.
        setLines(QString::fromUtf8(R"({"code":200,"data":{"data":{"interfaces":[)"
                                   R"({"name":"甲","url":"%1"},{"name":"乙","url":"%1"}]}}})")
                     .arg(kDeadLine));
        RouteSelectionPage* page = openPage();
        QTRY_VERIFY_WITH_TIMEOUT(page->lines().size() == 2 && !page->isBusy(), 20000);
        QStringList chosen;
        auto* autoTab = page->findChild<QPushButton*>(QStringLiteral("autoTab"));
        const int attempts = 64;
        for (int i = 0; i != attempts; ++i) {
            QTest::mouseClick(autoTab, Qt::LeftButton);
            QTRY_VERIFY(!page->isBusy());
            // A missing preference becomes an empty name. It would be collected like a real one
            // and make the final comparison fail.
            const QString name = Preferences::instance()
                                     .getString(Preferences::Key::kSelectedInterface)
                                     .value_or(QString());
            if (!chosen.contains(name)) chosen.append(name);
            if (chosen.size() == 2) break;
        }
        // Which name comes first is chance, so the list is sorted. QString orders by code unit,
        // which puts 乙 (U+4E59) before 甲 (U+7532).
        chosen.sort();
        QCOMPARE(chosen, (QStringList{QStringLiteral("乙"), QStringLiteral("甲")}));
    }

    // The list must sit at data.data.interfaces; a missing list, a wrong type or a single data
    // level gives the format toast. For refused requests the text comes from data.message, then
    // message, then the fixed text. Unlike AuthRules::failureText, errorMessage is not used here.
    void failedRefreshKeepsTheShownList_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("toast");
        QTest::newRow("list missing")
            << 200 << QByteArray(R"({"code":200,"data":{"data":{}}})") << "数据格式错误";
        QTest::newRow("list not a list")
            << 200 << QByteArray(R"({"code":200,"data":{"data":{"interfaces":"x"}}})")
            << "数据格式错误";
        QTest::newRow("one data level")
            << 200 << QByteArray(R"({"code":200,"data":{"interfaces":[]}})") << "数据格式错误";
        QTest::newRow("data.message")
            << 403 << QByteArray(R"({"code":403,"message":"m","data":{"message":"d"}})") << "d";
        QTest::newRow("message") << 400
                                 << QByteArray(R"({"code":400,"message":"m","errorMessage":"e"})")
                                 << "m";
        QTest::newRow("errorMessage is not read here")
            << 400 << QByteArray(R"({"code":400,"errorMessage":"e"})") << "刷新失败";
        // The status is 200, but a body that is a list has no code to read, so it is treated as a
        // failed refresh and not as a format error.
        QTest::newRow("a list body") << 200 << QByteArray("[1,2]") << "刷新失败";
    }
    void failedRefreshKeepsTheShownList() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, toast);
        // The first load must succeed so that there is a list to keep. Its single line has no url,
        // so it is never measured and its row text stays predictable.
        setLines(QString::fromUtf8(
            R"({"code":200,"data":{"data":{"interfaces":[{"name":"线路一"}]}}})"));
        RouteSelectionPage* page = openPage();
        QTRY_VERIFY(page->lines().size() == 1 && !page->isBusy());

        // Created after the first load and before the refresh, so only toasts caused by the
        // refresh are recorded.
        ToastRecorder toasts;
        m_listStatus = status;
        m_listBody = body;
        QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("refreshBar")),
                          Qt::LeftButton);
        QTRY_COMPARE(toasts.texts(), QStringList{toast});
        QTRY_VERIFY(!page->isBusy());
        // The old row is still there unchanged: a failed refresh neither empties nor rebuilds the
        // list with other content.
        QCOMPARE(shown(page), QStringList{QStringLiteral("线路一|测试中...")});
    }

    // An empty list is a valid answer, unlike the missing list in
    // failedRefreshKeepsTheShownList_data, so no toast may appear.
    void emptyListShowsNothingAndNoToast() {
        ToastRecorder toasts;
        setLines(QString::fromUtf8(R"({"code":200,"data":{"data":{"interfaces":[]}}})"));
        RouteSelectionPage* page = openPage();
        QTRY_VERIFY(m_api->requests().size() > 0 && !page->isBusy());
        // The absence of a toast cannot be waited for, so a short pause gives a late one time to
        // show up.
        QTest::qWait(50);
        QVERIFY(page->lines().isEmpty());
        QCOMPARE(toasts.texts(), QStringList());
        // Automatic mode with nothing listed chooses nothing.
        QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("autoTab")), Qt::LeftButton);
        QVERIFY(!Preferences::instance().contains(Preferences::Key::kSelectedInterface));
    }

    // Without a client config the listing call cannot be made and the page shows the general
    // exception toast. The second half loads the config again before it opens another page.
    void exceptionAndClosedPage() {
        ToastRecorder toasts;
        QVERIFY(unloadClientConfig(m_dir));
        RouteSelectionPage* page = openPage();
        QTRY_COMPARE(toasts.texts(), QStringList{QStringLiteral("请求异常，请稍后重试")});
        QTRY_VERIFY(!page->isBusy());

        // A page closed during its latency tests drops the results quietly.
        QVERIFY(loadClientConfig(m_dir, m_api->baseUrl()));
        setLines(QString::fromUtf8(R"({"code":200,"data":{"data":{"interfaces":[)"
                                   R"({"name":"a","url":"%1"},{"name":"b","url":"%1"}]}}})")
                     .arg(m_api->baseUrl()));
        // m_api also serves the other tests, so the pings are compared with the count taken just
        // before the second page opens.
        const auto pings = [this] {
            int count = 0;
            for (const auto& request : m_api->requests())
                if (request.target == "/api/v1/chat/ping") ++count;
            return count;
        };
        const int pingsBefore = pings();
        // A QPointer becomes null when the page is destroyed, which lets the test wait for the
        // deletion after pop() without touching a dangling pointer.
        QPointer<RouteSelectionPage> second = openPage();
        QTRY_COMPARE(second->lines().size(), 2);
        m_harness->nav()->pop();
        QTRY_VERIFY(!second);
        // Both lines are still pinged; nothing is shown for them.
        QTRY_COMPARE(pings(), pingsBefore + 2);
        // The one toast is the exception from the first page; the closed page has added none.
        QCOMPARE(toasts.texts().size(), 1);
    }

    // The tab and the hint are read right after opening, before any reply has been handled, so
    // they show the page's own starting state.
    void opensInManualModeEveryTime() {
        setLines(QString::fromUtf8(R"({"code":200,"data":{"data":{"interfaces":[]}}})"));
        RouteSelectionPage* page = openPage();
        QCOMPARE(page->tab(), 0);
        QCOMPARE(page->findChild<QLabel*>(QStringLiteral("refreshText"))->text(),
                 QStringLiteral("点击获取最新接口"));
        // Lets the listing call finish before cleanup() takes the navigator away.
        QTRY_VERIFY(!page->isBusy());
    }
};

LUMORA_TEST_MAIN(TestRouteSelection)
#include "tst_route_selection.moc"
