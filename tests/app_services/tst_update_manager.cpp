// The update check: version order, the feed's members, what the user is told for each reply,
// the dialog's download states, and the download channel.
#include "fake_http_server.h"
#include "managers/update_manager.h"
#include "services_test_support.h"
#include "test_main.h"
#include "test_screenshot.h"
#include "test_server.h"
#include "update_download_channel.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

using Response = FakeHttpServer::Response;

namespace {

// Plays the platform side of the download: it records what the update dialog asks for and
// downloads nothing. init() makes a new one for each test, so calls starts out empty and keeps the
// order of the requests.
class FakeChannel : public UpdateChannel {
public:
    using UpdateChannel::UpdateChannel;
    void invokeMethod(const QString& method, const QVariantMap& arguments) override {
        calls.append({method, arguments});
    }
    // Reports to the dialog as a real channel would. The signal is delivered within the call, so a
    // test can check the dialog on the next line.
    void send(const QString& method, const QVariantMap& arguments) {
        Q_EMIT methodCalled(method, arguments);
    }
    QList<std::pair<QString, QVariantMap>> calls;
};

// Keeps the three members consistent on a total of 1000: progress(42) says 420 of 1000.
QVariantMap progress(int percent) {
    return {{QStringLiteral("progress"), percent},
            {QStringLiteral("downloaded"), qint64(percent) * 10},
            {QStringLiteral("total"), qint64(1000)}};
}

// The content type says JSON even when the body is HTML or empty, so the rows with a bad body test
// how the body itself is read.
Response reply(int status, const QByteArray& body) {
    Response response;
    response.status = status;
    response.reason = status == 200 ? "OK" : "Status";
    response.headers = {{"Content-Type", "application/json"}};
    response.body = body;
    return response;
}

}  // namespace

// UpdateManager is one instance for the whole process, so init() and cleanup() give it a window, a
// channel and a feed address and take them back around each test and data row. Most tests script
// the reply of m_feed, run check() and then look at the texts, the dialog or the recorded calls.
class UpdateManagerTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void compareVersions_data();
    void compareVersions();
    void versionsThatAreNotIntegers_data();
    void versionsThatAreNotIntegers();
    void feedMembers_data();
    void feedMembers();

    void whatTheUserIsTold_data();
    void whatTheUserIsTold();
    void silentCheckTellsNothing_data();
    void silentCheckTellsNothing();
    void unreachableFeedHost();
    void realFeedOfTheLocalServer();
    void missingFeedOfTheLocalServer();

    void laterClosesWithoutDownloading();
    void updateShowsProgressAndClosesWhenDone();
    void cancelTellsTheChannel();
    void escapeDoesNotClose();
    void dialogIsALayerOfTheWindow_data();
    void dialogIsALayerOfTheWindow();

    void downloadChannelSavesTheFile();
    void downloadChannelFailures_data();
    void downloadChannelFailures();
    void diskWriteErrorIsReportedOnce();
    void downloadFileNames_data();
    void downloadFileNames();
    void builtInChannelEndToEnd();

private:
    // Runs a reported check against the fake feed; the texts shown.
    QStringList check(bool showNoUpdateToast);
    void useFeed(const QString& url, const QString& caFile = {});

    QTemporaryDir m_dir;
    // Listens for the whole run, so its base address stays the same. The reply is set anew by the
    // tests that need one.
    FakeHttpServer m_feed;
    // Owned by the test: made in init() and deleted in cleanup(). The fake channel is its child
    // and goes with it.
    QWidget* m_window = nullptr;
    FakeChannel* m_channel = nullptr;
};

void UpdateManagerTest::initTestCase() {
    QVERIFY(m_feed.listen());
    // Has a build number after the plus sign, as an installed application would. That part must
    // not reach the integer comparison: the silent check against 1.3 runs with this version and
    // expects a dialog, which a VersionFormatError would prevent.
    QCoreApplication::setApplicationVersion(QStringLiteral("1.2.9+45"));
}

// The window has to be shown, because isVisible() on a button is false as long as one of its
// ancestors is hidden.
void UpdateManagerTest::init() {
    m_window = new QWidget;
    m_window->resize(800, 600);
    m_window->show();
    m_channel = new FakeChannel(m_window);
    UpdateManager::instance().setChannel(m_channel);
    useFeed(m_feed.baseUrl() + QStringLiteral("/ipa/1/version.json"));
}

// The channel is taken out of the manager before its parent window is deleted, so the manager is
// not left with a pointer to a dead object. A dialog that is still open is a layer of the window
// and goes with it. The version is set back because whatTheUserIsTold() changes it.
void UpdateManagerTest::cleanup() {
    UpdateManager::instance().setChannel(nullptr);
    delete m_window;
    m_window = nullptr;
    QCoreApplication::setApplicationVersion(QStringLiteral("1.2.9+45"));
}

// Both values go into one arg() call, which replaces the markers in a single pass, so a percent
// sequence inside the address is not taken for the second marker. Without a caFile the certificate
// entry stays empty.
void UpdateManagerTest::useFeed(const QString& url, const QString& caFile) {
    QVERIFY(services_test::loadConfig(
        m_dir, QStringLiteral("UPDATE_FEED_URL=%1\nCA_CERT_FILE=%2\n").arg(url, caFile)));
}

// The spy has to exist before the check starts, or a text reported during it would be lost. An
// empty list means that the user was told nothing.
QStringList UpdateManagerTest::check(bool showNoUpdateToast) {
    QSignalSpy reported(&UpdateManager::instance(), &UpdateManager::reported);
    await(UpdateManager::instance().checkUpdate(m_window, showNoUpdateToast));
    QStringList texts;
    for (const auto& args : reported) texts << args.first().toString();
    return texts;
}

void UpdateManagerTest::compareVersions_data() {
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("expected");
    // Missing parts do not count as zero: once the shared parts are equal, the version with more
    // parts is the newer one. 1.0.0 therefore beats 1.0.
    QTest::newRow("more parts with an equal start") << "1.0.0"
                                                    << "1.0" << 1;
    QTest::newRow("fewer parts with an equal start") << "1.0"
                                                     << "1.0.0" << -1;
    // Compared as text, "10" would sort before "9". As integers 10 is greater than 9, so 1.2.10 is
    // newer.
    QTest::newRow("numeric, not textual") << "1.2.10"
                                          << "1.2.9" << 1;
    QTest::newRow("equal") << "1.2"
                           << "1.2" << 0;
    QTest::newRow("first part decides") << "2.0"
                                        << "10.0" << -1;
    QTest::newRow("older minor") << "1.1.99"
                                 << "1.2.0" << -1;
    // Parts are compared as integers, so "02" and "2" are the same.
    QTest::newRow("leading zero") << "1.02"
                                  << "1.2" << 0;
}

void UpdateManagerTest::compareVersions() {
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, expected);
    QCOMPARE(UpdateManager::compareVersions(a, b), expected);
}

void UpdateManagerTest::versionsThatAreNotIntegers_data() {
    QTest::addColumn<QString>("version");
    // The faulty part is the third, while the other version, 1.0, has just two. The error must
    // come all the same, so a comparison that stops at the end of the shorter version is not
    // enough.
    QTest::newRow("beta suffix") << "1.0.1-beta";
    QTest::newRow("empty part") << "1..2";
    QTest::newRow("empty") << "";
    QTest::newRow("letter prefix") << "v1.0";
}

// Tried on both sides, since either the feed or the installed application may supply the odd
// version. The error is thrown and not turned into an order such as "older".
void UpdateManagerTest::versionsThatAreNotIntegers() {
    QFETCH(QString, version);
    QVERIFY_THROWS_EXCEPTION(VersionFormatError, UpdateManager::compareVersions(version, "1.0"));
    QVERIFY_THROWS_EXCEPTION(VersionFormatError, UpdateManager::compareVersions("1.0", version));
}

// Expected columns that are empty stand for members the feed lacks: parseFeed() gives an empty
// string for them and does not fail. When several names are present, the rows fix which one wins.
void UpdateManagerTest::feedMembers_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("notes");

    QTest::newRow("windows.url wins over the top-level url")
        << QByteArray(R"({"version":"2.0","url":"https://top","windows":{"url":"https://win"}})")
        << "2.0"
        << "https://win"
        << "";
    QTest::newRow("downloadUrl wins over url at the top")
        << QByteArray(R"({"version":"2.0","url":"https://u","downloadUrl":"https://d"})") << "2.0"
        << "https://d"
        << "";
    // Inside windows the same precedence holds as at the top: downloadUrl is taken although
    // download_url comes first in the text.
    QTest::newRow("windows member order")
        << QByteArray(R"({"windows":{"download_url":"https://c","downloadUrl":"https://b"}})") << ""
        << "https://b"
        << "";
    // A windows member of another type neither fails the parse nor serves as an address; the
    // top-level members are used as if it were absent.
    QTest::newRow("windows that is not an object is ignored")
        << QByteArray(R"({"version":"2.0","windows":"https://w","download_url":"https://t"})")
        << "2.0"
        << "https://t"
        << "";
    QTest::newRow("version as a number") << QByteArray(R"({"version":3,"url":"https://u"})") << "3"
                                         << "https://u"
                                         << "";
    // latestVersion is tried before appVersion, whatever their order in the text.
    QTest::newRow("version fallbacks in order")
        << QByteArray(R"({"appVersion":"1.0","latestVersion":"1.5"})") << "1.5"
        << ""
        << "";
    QTest::newRow("notes from windows first")
        << QByteArray(R"({"log":"top","windows":{"changelog":"win"}})") << ""
        << ""
        << "win";
    // The body lists the names in reverse order of precedence, so the result cannot come from
    // their position: updateLog wins over changelog, and changelog stands before log.
    QTest::newRow("top-level notes order")
        << QByteArray(R"({"log":"c","changelog":"b","updateLog":"a"})") << ""
        << ""
        << "a";
    // A null must not end the search. The version moves on to latestVersion, and the address moves
    // from windows.url to the top-level url.
    QTest::newRow("null counts as absent")
        << QByteArray(
               R"({"version":null,"latestVersion":"1.1","windows":{"url":null},"url":"https://u"})")
        << "1.1"
        << "https://u"
        << "";
    QTest::newRow("nothing") << QByteArray("{}") << ""
                             << ""
                             << "";
}

void UpdateManagerTest::feedMembers() {
    QFETCH(QByteArray, body);
    QFETCH(QString, version);
    QFETCH(QString, url);
    QFETCH(QString, notes);
    const UpdateFeedInfo info = UpdateManager::parseFeed(body);
    QCOMPARE(info.latestVersion, version);
    QCOMPARE(info.downloadUrl, url);
    QCOMPARE(info.releaseNotes, notes);
}

// Each row fixes a reply, the installed version and the two possible outcomes. In these rows a
// check ends in either a text or a dialog, never both.
void UpdateManagerTest::whatTheUserIsTold_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("told");    // "" = nothing; a text ending in "*" is a prefix
    QTest::addColumn<QString>("dialog");  // the notes of the dialog, "" = no dialog

    // Used against three installed versions: 1.2.9 is older and gets the dialog, while 1.2.10 and
    // 1.3 are told that they are up to date.
    const QByteArray newer =
        R"({"version":"1.2.10","windows":{"url":"https://h/x.zip","log":"修复"}})";
    QTest::newRow("newer version") << 200 << newer << "1.2.9"
                                   << ""
                                   << "修复";
    // Without notes in the feed the dialog shows a fixed text in their place, so the label is not
    // left blank.
    QTest::newRow("newer without notes")
        << 200 << QByteArray(R"({"version":"2.0","url":"https://h/x.zip"})") << "1.2.9"
        << ""
        << "发现新版本";
    // The rule that more parts make a newer version reaches the user: an installed 1.0 is offered
    // 1.0.0.
    QTest::newRow("more parts is newer")
        << 200 << QByteArray(R"({"version":"1.0.0","url":"https://h/x.zip"})") << "1.0"
        << ""
        << "发现新版本";
    QTest::newRow("same version") << 200 << newer << "1.2.10"
                                  << "当前已是最新版本"
                                  << "";
    QTest::newRow("older feed") << 200 << newer << "1.3"
                                << "当前已是最新版本"
                                << "";
    // With no address there is nothing to download, so even 9.0 is reported as up to date and no
    // dialog opens.
    QTest::newRow("newer without a download address")
        << 200 << QByteArray(R"({"version":"9.0","windows":{"log":"x"}})") << "1.2.9"
        << "当前已是最新版本"
        << "";
    // The third part, "1-beta", is not an integer, so the comparison throws and the check reports
    // a failure. The star leaves the wording after the prefix open.
    QTest::newRow("beta version") << 200
                                  << QByteArray(
                                         R"({"version":"1.0.1-beta","url":"https://h/x.zip"})")
                                  << "1.0"
                                  << "检查更新失败: *"
                                  << "";
    // An absent version is caught before the comparison, which would throw on an empty string. The
    // user hears "up to date" and not an error.
    QTest::newRow("no version") << 200 << QByteArray(R"({"url":"https://h/x.zip"})") << "1.0"
                                << "当前已是最新版本"
                                << "";
    QTest::newRow("404") << 404 << QByteArray("missing") << "1.0"
                         << "检查失败：配置文件不存在 (404)"
                         << "";
    QTest::newRow("403") << 403 << QByteArray("denied") << "1.0"
                         << "检查失败：OSS权限不足 (403)"
                         << "";
    QTest::newRow("500") << 500 << QByteArray("oops") << "1.0"
                         << "网络错误: 500"
                         << "";
    // A success status other than 200 is still no feed. It takes the general failure text and not
    // the "网络错误" text of the 500 row.
    QTest::newRow("204") << 204 << QByteArray() << "1.0"
                         << "检查更新失败: Network Error: 204"
                         << "";
    QTest::newRow("not JSON") << 200 << QByteArray("<html>hello</html>") << "1.0"
                              << "检查更新失败: *"
                              << "";
    // Valid JSON, but a list has no members to read, so it fails like a body that is not JSON at
    // all.
    QTest::newRow("JSON list") << 200 << QByteArray(R"([{"version":"9.0"}])") << "1.0"
                               << "检查更新失败: *"
                               << "";
    QTest::newRow("truncated JSON") << 200 << QByteArray(R"({"version":"9.0",)") << "1.0"
                                    << "检查更新失败: *"
                                    << "";
}

void UpdateManagerTest::whatTheUserIsTold() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, current);
    QFETCH(QString, told);
    QFETCH(QString, dialog);
    QCoreApplication::setApplicationVersion(current);
    m_feed.respondWith(reply(status, body));

    const QStringList texts = check(true);

    if (told.isEmpty()) {
        QCOMPARE(texts, QStringList());
    } else if (told.endsWith(QLatin1Char('*'))) {
        QCOMPARE(texts.size(), 1);
        QVERIFY2(texts.first().startsWith(told.chopped(1)), qPrintable(texts.first()));
        QVERIFY(texts.first().size() > told.size() - 1);
    } else {
        QCOMPARE(texts, QStringList{told});
    }
    QWidget* shown = UpdateManager::instance().dialog();
    // Ties the two together: a dialog must exist exactly when the row names notes for it.
    QCOMPARE(shown != nullptr, !dialog.isEmpty());
    if (shown) {
        QCOMPARE(shown->findChild<QLabel*>("updateNotes")->text(), dialog);
        QVERIFY(shown->findChild<QPushButton*>("updateNowButton")->isVisible());
        QVERIFY(shown->findChild<QPushButton*>("updateLaterButton")->isVisible());
        // Cancel belongs to the download state and stays hidden until the user has chosen to
        // update.
        QVERIFY(!shown->findChild<QPushButton*>("updateCancelButton")->isVisible());
    }
    // The signal alone is not enough: a text must also appear in the window as a snack bar.
    if (!told.isEmpty()) QVERIFY(m_window->findChild<QLabel*>("updateSnackBar"));
}

// The same kinds of reply as above, checked with showNoUpdateToast off and 1.2.9+45 installed.
// Failures and "up to date" stay quiet, but a newer version still opens the dialog.
void UpdateManagerTest::silentCheckTellsNothing_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("dialog");
    QTest::newRow("404") << 404 << QByteArray() << false;
    QTest::newRow("not JSON") << 200 << QByteArray("nope") << false;
    QTest::newRow("up to date") << 200 << QByteArray(R"({"version":"1.2.9"})") << false;
    QTest::newRow("newer") << 200 << QByteArray(R"({"version":"1.3","url":"https://h/x"})") << true;
}

void UpdateManagerTest::silentCheckTellsNothing() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, dialog);
    m_feed.respondWith(reply(status, body));
    QCOMPARE(check(false), QStringList());
    QCOMPARE(UpdateManager::instance().dialog() != nullptr, dialog);
}

void UpdateManagerTest::unreachableFeedHost() {
    FakeHttpServer closed;
    QVERIFY(closed.listen());
    const QString url = closed.baseUrl() + QStringLiteral("/ipa/1/version.json");
    // Listening first and closing afterwards gives a local address at which nothing answers any
    // more, so the connection fails without a request leaving the machine.
    closed.close();
    useFeed(url);
    const QStringList texts = check(true);
    QCOMPARE(texts.size(), 1);
    QVERIFY2(texts.first().startsWith(QStringLiteral("网络错误: ")), qPrintable(texts.first()));
    // The text must go on after the prefix, so the reason for the failure reaches the user.
    QVERIFY(texts.first().size() > QStringLiteral("网络错误: ").size());
}

// Runs the check against the feed of TestServer, with its certificate file in the configuration.
// The download address is never fetched, because the test does not press the update button.
void UpdateManagerTest::realFeedOfTheLocalServer() {
    auto config = TestServer::makeConfig();
    config.updateVersion = QStringLiteral("1.3.0");
    config.updateUrl = QStringLiteral("https://127.0.0.1/dl/lumora-1.3.0.zip");
    config.updateLog = QStringLiteral("修复了若干问题");
    TestServer server(config);
    useFeed(server.restBase() + QStringLiteral("/ipa/1/version.json"), server.caFile());

    QCOMPARE(check(true), QStringList());
    QWidget* shown = UpdateManager::instance().dialog();
    QVERIFY(shown);
    QCOMPARE(shown->findChild<QLabel*>("updateNotes")->text(), QStringLiteral("修复了若干问题"));
}

void UpdateManagerTest::missingFeedOfTheLocalServer() {
    TestServer server;  // no version configured: the feed is not served
    useFeed(server.restBase() + QStringLiteral("/ipa/1/version.json"), server.caFile());
    // The real server's 404 must lead to the same text as the scripted one in whatTheUserIsTold().
    QCOMPARE(check(true), QStringList{QStringLiteral("检查失败：配置文件不存在 (404)")});
}

void UpdateManagerTest::laterClosesWithoutDownloading() {
    m_feed.respondWith(reply(200, R"({"version":"2.0","url":"https://h/x.zip"})"));
    check(false);
    // A QPointer turns null when the dialog is deleted, which is how these tests notice that it
    // closed. The deletion may wait for the event loop, hence QTRY_VERIFY.
    QPointer<QWidget> dialog = UpdateManager::instance().dialog();
    QVERIFY(dialog);
    QTest::mouseClick(dialog->findChild<QPushButton*>("updateLaterButton"), Qt::LeftButton);
    QTRY_VERIFY(!dialog);
    // Choosing "later" sends nothing at all, not even a cancel, since no download was started.
    QVERIFY(m_channel->calls.isEmpty());
}

void UpdateManagerTest::updateShowsProgressAndClosesWhenDone() {
    m_feed.respondWith(reply(200, R"({"version":"2.0","url":"https://h/x.zip"})"));
    check(false);
    QPointer<QWidget> dialog = UpdateManager::instance().dialog();
    QVERIFY(dialog);
    // Progress before the user asked for the update goes nowhere.
    m_channel->send(QStringLiteral("onProgress"), progress(100));
    QVERIFY(dialog);

    QTest::mouseClick(dialog->findChild<QPushButton*>("updateNowButton"), Qt::LeftButton);
    QCOMPARE(m_channel->calls.size(), 1);
    QCOMPARE(m_channel->calls.first().first, QStringLiteral("startDownload"));
    QCOMPARE(m_channel->calls.first().second.value("url").toString(),
             QStringLiteral("https://h/x.zip"));
    auto* bar = dialog->findChild<QProgressBar*>("updateProgressBar");
    auto* text = dialog->findChild<QLabel*>("updateProgressText");
    QVERIFY(bar->isVisible());
    // A maximum of 0, with the minimum also 0, makes QProgressBar show a busy indicator. The
    // dialog uses it until the first report brings a percentage.
    QCOMPARE(bar->maximum(), 0);  // runs without a value
    QCOMPARE(text->text(), QStringLiteral("准备下载..."));
    QVERIFY(dialog->findChild<QPushButton*>("updateCancelButton")->isVisible());
    QVERIFY(!dialog->findChild<QPushButton*>("updateNowButton")->isVisible());

    m_channel->send(QStringLiteral("onProgress"), progress(42));
    QCOMPARE(bar->value(), 42);
    QCOMPARE(text->text(), QStringLiteral("下载中: 42%"));
    // Converting "x" to an integer gives 0, so a careless reader would jump back to 0%. A report
    // without a usable number must leave the display as it was.
    m_channel->send(QStringLiteral("onProgress"),
                    {{QStringLiteral("progress"), QStringLiteral("x")}});
    QCOMPARE(text->text(), QStringLiteral("下载中: 42%"));
    // 99 keeps the dialog open and 100 closes it. No further message from the channel is needed
    // for that.
    m_channel->send(QStringLiteral("onProgress"), progress(99));
    QVERIFY(dialog);
    m_channel->send(QStringLiteral("onProgress"), progress(100));
    QTRY_VERIFY(!dialog);
    // Reports after the dialog closed are ignored.
    m_channel->send(QStringLiteral("onProgress"), progress(50));
}

// The channel gets startDownload and then cancelDownload, in that order. The fake never answers,
// so the dialog closes on the click itself and does not wait for a confirmation.
void UpdateManagerTest::cancelTellsTheChannel() {
    m_feed.respondWith(reply(200, R"({"version":"2.0","url":"https://h/x.zip"})"));
    check(false);
    QPointer<QWidget> dialog = UpdateManager::instance().dialog();
    QTest::mouseClick(dialog->findChild<QPushButton*>("updateNowButton"), Qt::LeftButton);
    QTest::mouseClick(dialog->findChild<QPushButton*>("updateCancelButton"), Qt::LeftButton);
    QTRY_VERIFY(!dialog);
    QCOMPARE(m_channel->calls.size(), 2);
    QCOMPARE(m_channel->calls.last().first, QStringLiteral("cancelDownload"));
}

void UpdateManagerTest::escapeDoesNotClose() {
    m_feed.respondWith(reply(200, R"({"version":"2.0","url":"https://h/x.zip"})"));
    check(false);
    QPointer<QWidget> dialog = UpdateManager::instance().dialog();
    QVERIFY(dialog);
    // Qt dialogs usually close on Escape, so this one has to hold the key back. The events are
    // processed before the check to give a pending close the chance to happen.
    QTest::keyClick(dialog, Qt::Key_Escape);
    QCoreApplication::processEvents();
    QVERIFY(dialog && dialog->isVisible());
    // Nor a tap on the dim beside it.
    QWidget* barrier = dialog->parentWidget();
    // The point (2, 2) is in the corner of the dim layer, well away from the centred box. The
    // Escape that follows goes to the layer itself and must not close the dialog either.
    QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(2, 2));
    QTest::keyClick(barrier, Qt::Key_Escape);
    QCoreApplication::processEvents();
    QVERIFY(dialog && dialog->isVisible());
}

void UpdateManagerTest::dialogIsALayerOfTheWindow_data() {
    QTest::addColumn<QSize>("windowSize");
    QTest::newRow("phone") << QSize(420, 860);
    QTest::newRow("desktop") << QSize(1000, 700);
}

// The dialog is drawn inside the window, centred over a dim that covers it, never as a native
// window of its own.
void UpdateManagerTest::dialogIsALayerOfTheWindow() {
    QFETCH(QSize, windowSize);
    m_window->resize(windowSize);
    // The window system may apply a resize later, so the test waits for the size before the dialog
    // is laid out against it.
    QTRY_COMPARE(m_window->size(), windowSize);
    m_feed.respondWith(reply(200, R"({"version":"2.0","url":"https://h/x.zip"})"));
    check(false);
    QPointer<QWidget> dialog = UpdateManager::instance().dialog();
    QVERIFY(dialog);
    QVERIFY(!dialog->isWindow());
    QCOMPARE(dialog->window(), m_window);
    QTRY_VERIFY(dialog->isVisible());
    QWidget* barrier = dialog->parentWidget();
    // The layer begins at the window's origin and has its full size, so no part of the window
    // beneath stays uncovered.
    QCOMPARE(barrier->mapTo(m_window, QPoint(0, 0)), QPoint(0, 0));
    QCOMPARE(barrier->size(), windowSize);
    const QRect box(dialog->mapTo(m_window, QPoint(0, 0)), dialog->size());
    // Leaves at least 32 pixels beside the box, 16 on each side as it is centred. In the 420 pixel
    // window it may be 388 wide at most.
    QVERIFY(box.width() <= windowSize.width() - 32);
    // One pixel of tolerance, because the centre of a QRect is rounded to whole pixels and an odd
    // difference in size cannot be split evenly.
    QVERIFY(qAbs(box.center().x() - m_window->rect().center().x()) <= 1);
    QVERIFY(qAbs(box.center().y() - m_window->rect().center().y()) <= 1);
    // The box is measured in logical pixels and the image in device pixels, so the samples below
    // count on a ratio of 1 between the two.
    const QImage shot = m_window->grab().toImage();
    saveTestScreenshot(m_window, QStringLiteral("update_dialog_%1").arg(windowSize.width()));
    // Dimmed beside the box, white inside it.
    QVERIFY(qGray(shot.pixel(4, 4)) < 160);
    QCOMPARE(QColor(shot.pixel(box.center().x(), box.top() + 3)), QColor(Qt::white));
}

// Runs the real download channel without a dialog. The spy is attached before the start, so
// reports made while startDownload is still being handled are seen too.
void UpdateManagerTest::downloadChannelSavesTheFile() {
    QByteArray payload(700 * 1024, 'L');
    m_feed.respondWith(
        Response{Response::Mode::Reply, 200, "OK", {{"Content-Type", "application/zip"}}, payload});
    QTemporaryDir target;
    UpdateDownloadChannel channel;
    channel.setTargetFolder(target.path());
    QSignalSpy calls(&channel, &UpdateChannel::methodCalled);

    channel.invokeMethod(QStringLiteral("startDownload"),
                         {{QStringLiteral("url"), m_feed.baseUrl() + "/dl/lumora-2.0.zip"}});
    // Waits for onDownloaded as the latest report, so the progress reports checked below are
    // complete.
    QTRY_VERIFY_WITH_TIMEOUT(
        !calls.isEmpty() && calls.last().first().toString() == QStringLiteral("onDownloaded"),
        10000);
    // Starts at -1 so that a first report of 0 is accepted. From there the percentage may repeat
    // but never fall, and it has to finish at 100.
    int last = -1;
    for (const auto& call : calls) {
        if (call.first().toString() != QStringLiteral("onProgress")) continue;
        const int percent = call.at(1).toMap().value("progress").toInt();
        QVERIFY(percent >= last);
        last = percent;
    }
    QCOMPARE(last, 100);
    const QString path = calls.last().at(1).toMap().value("path").toString();
    // The file takes the last part of the address as its name, inside the target folder.
    QCOMPARE(path, target.filePath(QStringLiteral("lumora-2.0.zip")));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), payload);
    // The data is collected under the .part name, and nothing of that name may remain once the
    // download is complete.
    QVERIFY(!QFile::exists(path + QStringLiteral(".part")));
}

void UpdateManagerTest::downloadChannelFailures_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");
    QTest::newRow("404") << "/dl/x.zip" << 404 << "HTTP 404";
    // The feed would answer 200 in the rows with a bad address, so a request sent in spite of it
    // would not fail with the expected text. The address has to be refused before anything is
    // fetched.
    QTest::newRow("file address") << "file:///etc/passwd" << 200 << "下载地址无效";
    QTest::newRow("no address") << "" << 200 << "下载地址无效";
    QTest::newRow("not an address") << "::::" << 200 << "下载地址无效";
}

void UpdateManagerTest::downloadChannelFailures() {
    QFETCH(QString, url);
    QFETCH(int, status);
    QFETCH(QString, error);
    m_feed.respondWith(reply(status, "nope"));
    QTemporaryDir target;
    UpdateDownloadChannel channel;
    channel.setTargetFolder(target.path());
    QSignalSpy calls(&channel, &UpdateChannel::methodCalled);

    // The server's port is known only at run time, so the table gives a path and the base address
    // is put in front here. Other values go to the channel unchanged, including the empty one.
    const QString address = url.startsWith('/') ? m_feed.baseUrl() + url : url;
    channel.invokeMethod(QStringLiteral("startDownload"), {{QStringLiteral("url"), address}});
    QTRY_VERIFY(!calls.isEmpty() &&
                calls.last().first().toString() == QStringLiteral("onDownloadFailed"));
    QCOMPARE(calls.last().at(1).toMap().value("error").toString(), error);
    // A failed download leaves nothing behind, not even a partial file.
    QCOMPARE(QDir(target.path()).entryList(QDir::Files), QStringList());
}

// The disk refuses the data as it arrives (a full disk): one failure, the write error, and no
// second one for the transfer that the failure cut off.
void UpdateManagerTest::diskWriteErrorIsReportedOnce() {
    // The device exists on Linux but not on every platform, and the test has no other way to make
    // the disk refuse data.
    if (!QFileInfo::exists(QStringLiteral("/dev/full"))) QSKIP("no /dev/full here");
    const QByteArray payload(4 * 1024 * 1024, 'L');
    m_feed.respondWith(
        Response{Response::Mode::Reply, 200, "OK", {{"Content-Type", "application/zip"}}, payload});
    QTemporaryDir target;
    // The partial file is a link to a device on which every write fails with "no space".
    QVERIFY(
        QFile::link(QStringLiteral("/dev/full"), target.filePath(QStringLiteral("full.zip.part"))));
    UpdateDownloadChannel channel;
    channel.setTargetFolder(target.path());
    QSignalSpy calls(&channel, &UpdateChannel::methodCalled);
    channel.invokeMethod(QStringLiteral("startDownload"),
                         {{QStringLiteral("url"), m_feed.baseUrl() + "/dl/full.zip"}});
    // Collects the error of each failure report and leaves out progress reports, which may come
    // before the failure.
    const auto failures = [&calls]() {
        QStringList errors;
        for (const auto& call : calls) {
            if (call.first().toString() == QStringLiteral("onDownloadFailed"))
                errors << call.at(1).toMap().value("error").toString();
        }
        return errors;
    };
    QTRY_VERIFY_WITH_TIMEOUT(!failures().isEmpty(), 10000);
    // The first failure ends the wait above. This extra time lets a second one arrive, so that the
    // count of 1 means something.
    QTest::qWait(200);
    const QStringList errors = failures();
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().startsWith(QStringLiteral("无法写入下载文件: ")),
             qPrintable(errors.first()));
    QVERIFY(!channel.isDownloading());
    // The final name must not appear, because it would pass for a complete download.
    QVERIFY(!QFile::exists(target.filePath(QStringLiteral("full.zip"))));
}

// The address comes from the feed, so the name has to stay a plain file name in the target folder
// whatever the address holds.
void UpdateManagerTest::downloadFileNames_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << "https://h/dl/lumora-1.2.zip"
                           << "lumora-1.2.zip";
    QTest::newRow("dot segments") << "https://h/dl/../../etc/passwd"
                                  << "passwd";
    // Decoding comes before the name is cut off: the last part becomes ../../evil.sh, and what
    // follows its last slash is evil.sh.
    QTest::newRow("encoded slash") << "https://h/dl/..%2F..%2Fevil.sh"
                                   << "evil.sh";
    // Backslashes separate folders on Windows. Decoded, the name is ..\..\evil.exe; with
    // underscores for the backslashes and the leading dots removed, _.._evil.exe is left.
    QTest::newRow("backslashes") << "https://h/dl/..%5C..%5Cevil.exe"
                                 << "_.._evil.exe";
    QTest::newRow("hidden file") << "https://h/dl/.bashrc"
                                 << "bashrc";
    QTest::newRow("no name") << "https://h/"
                             << "lumora-update";
    // Removing the leading dots leaves nothing, so the fixed name is used, as it is for an address
    // that ends in a slash.
    QTest::newRow("only dots") << "https://h/dl/.."
                               << "lumora-update";
    // The query is not part of the path, so its slashes and dots have no effect on the name.
    QTest::newRow("query is not the name") << "https://h/get?file=../../x"
                                           << "get";
}

void UpdateManagerTest::downloadFileNames() {
    QFETCH(QString, url);
    QFETCH(QString, name);
    QCOMPARE(UpdateDownloadChannel::fileNameFor(url), name);
}

void UpdateManagerTest::builtInChannelEndToEnd() {
    // Takes out the fake that init() installed, so the manager uses its own channel and really
    // downloads the file.
    UpdateManager::instance().setChannel(nullptr);
    const QByteArray installer(64 * 1024, 'x');
    // One server plays both parts: paths under /ipa/ get the feed, and any other path gets the
    // installer. The feed points back to this server, so the whole run stays local.
    m_feed.setHandler([this, installer](const FakeHttpServer::Request& request) {
        if (request.target.startsWith("/ipa/")) {
            return reply(200,
                         QStringLiteral(
                             R"({"version":"2.0","windows":{"url":"%1/dl/Lumora-Setup-2.0.exe"}})")
                             .arg(m_feed.baseUrl())
                             .toUtf8());
        }
        return Response{Response::Mode::Reply, 200, "OK", {}, installer};
    });
    check(false);
    QPointer<QWidget> dialog = UpdateManager::instance().dialog();
    QVERIFY(dialog);
    // Attached after the check, so it counts just what is reported about the download.
    QSignalSpy reported(&UpdateManager::instance(), &UpdateManager::reported);
    QTest::mouseClick(dialog->findChild<QPushButton*>("updateNowButton"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog, 10000);
    // The text may come after the dialog has gone, so it is waited for separately. It has to name
    // the saved file, which tells the user what to look for.
    QTRY_COMPARE(reported.size(), 1);
    const QString text = reported.first().first().toString();
    QVERIFY2(text.contains(QStringLiteral("Lumora-Setup-2.0.exe")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("Windows 安装程序")));
    // The server is shared by the whole class, so the handler must not stay behind and answer the
    // requests of another test.
    m_feed.setHandler({});
}

LUMORA_TEST_MAIN(UpdateManagerTest)
#include "tst_update_manager.moc"
