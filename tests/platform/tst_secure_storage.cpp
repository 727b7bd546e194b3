#include "test_main.h"
#include <QDirIterator>
#include <QProcess>
#include <QTest>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include "secure_storage.h"

namespace {
// Each run uses its own service name so runs never see each other's entries.
QString freshService() {
    return QStringLiteral("LumoraTest-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

bool homeContains(const QByteArray& needle) {
    QDirIterator it(qEnvironmentVariable("HOME"), QDir::Files | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains(needle)) return true;
    }
    return false;
}
}  // namespace

class TestSecureStorage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void writeReadRemove() {
        SecureStorage storage(freshService());
        QVERIFY(QCoro::waitFor(storage.write("account:13800000001", "pa55-word")).ok);
        auto read = QCoro::waitFor(storage.read("account:13800000001"));
        QVERIFY2(read.ok, qPrintable(read.error));
        QCOMPARE(read.value, std::optional<QString>("pa55-word"));

        QVERIFY(QCoro::waitFor(storage.write("account:13800000001", "changed")).ok);
        QCOMPARE(QCoro::waitFor(storage.read("account:13800000001")).value,
                 std::optional<QString>("changed"));

        QVERIFY(QCoro::waitFor(storage.remove("account:13800000001")).ok);
        read = QCoro::waitFor(storage.read("account:13800000001"));
        QVERIFY(read.ok);
        QVERIFY(!read.value.has_value());
        // Removing what is not there is not an error.
        QVERIFY(QCoro::waitFor(storage.remove("account:13800000001")).ok);
    }

    void namesListsWhatWasStoredAndRemoveAllErasesIt() {
        SecureStorage storage(freshService());
        for (const QString name : {"lock.unlock", "lock.wipe", "account:a@b.cn"}) {
            QVERIFY(QCoro::waitFor(storage.write(name, "secret-" + name)).ok);
        }
        QVERIFY(QCoro::waitFor(storage.remove("lock.wipe")).ok);
        auto names = QCoro::waitFor(storage.names());
        QVERIFY(names.has_value());
        QCOMPARE(*names, (QStringList{"lock.unlock", "account:a@b.cn"}));

        QVERIFY(QCoro::waitFor(storage.removeAll()).ok);
        QCOMPARE(QCoro::waitFor(storage.names()), std::optional<QStringList>(QStringList{}));
        QVERIFY(!QCoro::waitFor(storage.read("lock.unlock")).value.has_value());
        QVERIFY(!QCoro::waitFor(storage.read("account:a@b.cn")).value.has_value());
    }

    void refusesEmptyAndReservedNames_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("empty") << QString();
        QTest::newRow("index") << QStringLiteral("lumora.secure-storage.index");
    }
    void refusesEmptyAndReservedNames() {
        QFETCH(QString, name);
        SecureStorage storage(freshService());
        QVERIFY(!QCoro::waitFor(storage.write(name, "x")).ok);
        QVERIFY(!QCoro::waitFor(storage.read(name)).ok);
        QVERIFY(!QCoro::waitFor(storage.remove(name)).ok);
    }

    // Without a reachable keyring the secret must not land anywhere else.
    void failsWithoutKeyringAndWritesNothing() {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/lumora-no-bus");
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {lumora::test::currentEntry(), "--probe-no-keyring"});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitCode(), 0);
        QVERIFY(!homeContains("no-keyring-secret-7f3a"));
    }
};

static int runTests(int argc, char** argv) {
    if (argc > 1 && QByteArray(argv[1]) == "--probe-no-keyring") {
        QCoreApplication app(argc, argv);
        SecureStorage storage(freshService());
        const auto result = QCoro::waitFor(storage.write("probe", "no-keyring-secret-7f3a"));
        return (!result.ok && !result.error.isEmpty()) ? 0 : 1;
    }
    QCoreApplication app(argc, argv);
    TestSecureStorage test;
    return QTest::qExec(&test, argc, argv);
}
LUMORA_TEST_ENTRY(runTests)
#include "tst_secure_storage.moc"
