#include "secure_storage.h"
#include "test_await.h"
#include "test_main.h"

#include <QDeadlineTimer>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUuid>
#include <qcoro/qcorotask.h>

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

// A session bus whose policy lets the keyring be read but refuses deleting and creating entries,
// so every remove and write fails with the bus's own error while reads still answer.
const char kRefusingBusConfig[] = R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
    <deny send_destination="org.freedesktop.secrets"
          send_interface="org.freedesktop.Secret.Item" send_member="Delete"/>
    <deny send_destination="org.freedesktop.secrets"
          send_interface="org.freedesktop.Secret.Collection" send_member="CreateItem"/>
  </policy>
</busconfig>
)";

// Runs this program with `args` on a private session bus (configured by `busConfig` when given)
// with an unlocked keyring kept under `keyringHome`, so two runs share the stored entries. The
// daemon is this run's alone: its control socket goes into a runtime folder of its own (never the
// one of the daemon the whole test runs with, nor the previous step's), and the run returns only
// once the daemon has gone with its bus.
int runOnOwnBus(const QString& keyringHome, const QString& busConfig, const QStringList& args) {
    QTemporaryDir runtime(qEnvironmentVariable("XDG_RUNTIME_DIR", QDir::tempPath()) +
                          QStringLiteral("/bus-XXXXXX"));
    if (!runtime.isValid()) return -1;
    QStringList command;
    if (!busConfig.isEmpty()) command << QStringLiteral("--config-file=") + busConfig;
    command << "--"
            << "sh"
            << "-c"
            << ": \"$(printf lumora | gnome-keyring-daemon --unlock --components=secrets)\""
               " && GNOME_KEYRING_CONTROL=\"$XDG_RUNTIME_DIR/keyring\" exec \"$0\" \"$@\""
            << QCoreApplication::applicationFilePath() << lumora::test::currentEntry() << args;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", keyringHome);
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    env.remove("GNOME_KEYRING_CONTROL");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QStringLiteral("dbus-run-session"), command);
    if (!child.waitForFinished(60000)) return -1;
    // The daemon removes its control socket as it ends.
    const QString control = runtime.filePath(QStringLiteral("keyring/control"));
    for (QDeadlineTimer left(30000); QFileInfo::exists(control);) {
        if (left.hasExpired()) return -1;
        QThread::msleep(20);
    }
    return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
}

// The child's half of removeAllReportsARefusingStore: seeds the keyring, or wipes it and checks
// the answer. Exit code 0 when everything went as expected.
int probeRefusingStore(const QString& step, const QString& service, bool namesLeft) {
    SecureStorage storage(service);
    if (step == "seed") {
        if (!await(storage.write("lock.unlock", "1234")).ok) return 2;
        // Without names left the index stays behind as an empty list.
        if (!namesLeft && !await(storage.remove("lock.unlock")).ok) return 3;
        return 0;
    }
    const SecureStorage::Result wiped = await(storage.removeAll());
    if (wiped.ok || wiped.error.isEmpty()) return 4;
    // Nothing could be erased, so what was listed is listed still.
    const auto names = await(storage.names());
    const QStringList expected = namesLeft ? QStringList{"lock.unlock"} : QStringList{};
    return names == std::optional<QStringList>(expected) ? 0 : 5;
}
}  // namespace

class TestSecureStorage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void writeReadRemove() {
        SecureStorage storage(freshService());
        QVERIFY(await(storage.write("account:13800000001", "pa55-word")).ok);
        auto read = await(storage.read("account:13800000001"));
        QVERIFY2(read.ok, qPrintable(read.error));
        QCOMPARE(read.value, std::optional<QString>("pa55-word"));

        QVERIFY(await(storage.write("account:13800000001", "changed")).ok);
        QCOMPARE(await(storage.read("account:13800000001")).value,
                 std::optional<QString>("changed"));

        QVERIFY(await(storage.remove("account:13800000001")).ok);
        read = await(storage.read("account:13800000001"));
        QVERIFY(read.ok);
        QVERIFY(!read.value.has_value());
        // Removing what is not there is not an error.
        QVERIFY(await(storage.remove("account:13800000001")).ok);
    }

    void namesListsWhatWasStoredAndRemoveAllErasesIt() {
        SecureStorage storage(freshService());
        for (const QString name : {"lock.unlock", "lock.wipe", "account:a@b.cn"}) {
            QVERIFY(await(storage.write(name, "secret-" + name)).ok);
        }
        QVERIFY(await(storage.remove("lock.wipe")).ok);
        auto names = await(storage.names());
        QVERIFY(names.has_value());
        QCOMPARE(*names, (QStringList{"lock.unlock", "account:a@b.cn"}));

        QVERIFY(await(storage.removeAll()).ok);
        QCOMPARE(await(storage.names()), std::optional<QStringList>(QStringList{}));
        QVERIFY(!await(storage.read("lock.unlock")).value.has_value());
        QVERIFY(!await(storage.read("account:a@b.cn")).value.has_value());
    }

    void refusesEmptyAndReservedNames_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("empty") << QString();
        QTest::newRow("index") << QStringLiteral("lumora.secure-storage.index");
    }
    void refusesEmptyAndReservedNames() {
        QFETCH(QString, name);
        SecureStorage storage(freshService());
        QVERIFY(!await(storage.write(name, "x")).ok);
        QVERIFY(!await(storage.read(name)).ok);
        QVERIFY(!await(storage.remove(name)).ok);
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

    // A keyring that answers reads but refuses every change: the wipe reports the failure both
    // when it has to rewrite the index with the names it could not erase and when it only has
    // to remove an empty index.
    void removeAllReportsARefusingStore_data() {
        QTest::addColumn<bool>("namesLeft");
        QTest::newRow("index rewritten") << true;
        QTest::newRow("index removed") << false;
    }
    void removeAllReportsARefusingStore() {
        QFETCH(bool, namesLeft);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString busConfig = dir.filePath("refusing-bus.conf");
        QFile config(busConfig);
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write(kRefusingBusConfig);
        config.close();
        const QString keyringHome = dir.filePath("keyring");
        QVERIFY(QDir().mkpath(keyringHome));
        const QString service = freshService();
        const QString left = namesLeft ? "names-left" : "nothing-left";

        QCOMPARE(runOnOwnBus(keyringHome, {}, {"--probe-refusing-store", "seed", service, left}),
                 0);
        QCOMPARE(
            runOnOwnBus(keyringHome, busConfig, {"--probe-refusing-store", "wipe", service, left}),
            0);
    }
};

static int runTests(int argc, char** argv) {
    if (argc > 1 && QByteArray(argv[1]) == "--probe-no-keyring") {
        QCoreApplication app(argc, argv);
        SecureStorage storage(freshService());
        const auto result = await(storage.write("probe", "no-keyring-secret-7f3a"));
        return (!result.ok && !result.error.isEmpty()) ? 0 : 1;
    }
    if (argc > 4 && QByteArray(argv[1]) == "--probe-refusing-store") {
        QCoreApplication app(argc, argv);
        return probeRefusingStore(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                                  QByteArray(argv[4]) == "names-left");
    }
    QCoreApplication app(argc, argv);
    TestSecureStorage test;
    return QTest::qExec(&test, argc, argv);
}
LUMORA_TEST_ENTRY(runTests)
#include "tst_secure_storage.moc"
