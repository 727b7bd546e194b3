/*
 * Starts a local TestServer, writes a client configuration that points at it, and opens the route
 * page in a navigator. The page must list one line, measure its latency, and store the line's name
 * and URL once the automatic tab is clicked. A second page opened afterwards must read that choice
 * back from the preferences and mark the line as current.
 */
#include "register_test_support.h"
#include "test_main.h"
#include "test_server.h"
#include "view/route_selection.h"

#include <QLabel>
#include <QRegularExpression>
#include <QTest>

#include <memory>

// The line list and the ping of the real local server.
class TestRouteSelectionServer : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    void defaultLineIsMeasuredAndChosenAutomatically() {
        TestServer server;
        QVERIFY(
            loadClientConfig(m_dir, server.restBase(), server.caFile(), server.bodyKeyBase64()));
        // The chosen line lives in the preferences, so a choice left by an earlier run could
        // already mark one.
        Preferences::instance().clear();
        NavigatorHarness harness;
        auto* page = harness.push(new RouteSelectionPage());
        QTRY_VERIFY_WITH_TIMEOUT(page->lines().size() == 1 && !page->isBusy(), 20000);
        const RouteLine& line = page->lines().first();
        QCOMPARE(line.name, QStringLiteral("默认线路"));
        QCOMPARE(line.url, server.restBase());
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d+ms$")).match(line.latency).hasMatch(),
                 qPrintable(line.latency));
        // This value also fits the pattern above, so it has to be ruled out on its own.
        QVERIFY(line.latency != QStringLiteral("9999ms"));

        QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("autoTab")), Qt::LeftButton);
        QTRY_COMPARE(Preferences::instance().getString(Preferences::Key::kSelectedInterface),
                     QStringLiteral("默认线路"));
        QCOMPARE(Preferences::instance().getString(Preferences::Key::kSelectedInterfaceUrl),
                 server.restBase());
        QTRY_VERIFY(page->lines().first().isCurrent);

        // Opened again, the page marks the stored line.
        auto* again = harness.push(new RouteSelectionPage());
        QTRY_VERIFY_WITH_TIMEOUT(again->lines().size() == 1 && !again->isBusy(), 20000);
        QVERIFY(again->lines().first().isCurrent);
    }
};

LUMORA_TEST_MAIN(TestRouteSelectionServer)
#include "tst_route_selection_server.moc"
