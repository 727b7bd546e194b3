/*
 * Checks how IMDemoConfig parses env files, which defaults fill missing keys, and which file
 * load() picks. Parsing tests write text to one temporary file and hand it to loadFile; search
 * tests set up candidate files and call load(). There a path in LUMORA_ENV_FILE goes before the
 * user's .env, and both the user's file and one beside the executable go before the packaged copy.
 * The environment variable and the user file outlive a single test, so init() clears them before
 * the next one.
 */
#include "config.h"
#include "test_env.h"
#include "test_main.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

class TestConfig : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // Reuses one path, so a second call replaces the text of the first and earlier content cannot
    // leak into a later load.
    QString writeEnv(const QByteArray& text) {
        return writeEnvFile(m_dir.filePath(QStringLiteral("test.env")), text);
    }

    static QString userConfigFile() {
        return QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
            .filePath(QStringLiteral(".env"));
    }

    static QString besideExecutableFile() {
        return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral(".env"));
    }

private Q_SLOTS:
    // Qt Test runs this before each test function and each data row, so a search test starts with
    // neither the variable nor a user file left from the one before.
    void init() {
        qunsetenv("LUMORA_ENV_FILE");
        QFile::remove(userConfigFile());
    }

    // init() runs before tests, not after the last one, so the last leftovers are removed here.
    void cleanupTestCase() {
        qunsetenv("LUMORA_ENV_FILE");
        QFile::remove(userConfigFile());
    }

    void readsTheThreeKeysWithDefaults_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("sdkAppID");
        QTest::addColumn<QString>("appApiBase");
        QTest::addColumn<QString>("smsLoginHttpBase");

        const int defaultId = IMDemoConfig::kDefaultSdkAppID;
        // Spelled out instead of taken from a constant, so a changed default address makes these
        // rows fail.
        const QString defaultApi = QStringLiteral("https://127.0.0.1:8443");
        const QString defaultSms = IMDemoConfig::kDefaultSmsLoginHttpBase;

        QTest::newRow("all three")
            << QByteArray(
                   "SDK_APP_ID=42\nAPP_API_BASE=https://a.example:1\nSMS_LOGIN_HTTP_BASE=https://"
                   "b.example:2/prod\n")
            << 42 << "https://a.example:1"
            << "https://b.example:2/prod";
        QTest::newRow("id not a number")
            << QByteArray("SDK_APP_ID=abc\n") << defaultId << defaultApi << defaultSms;
        // The line has no line end, so the last line must count without one.
        QTest::newRow("only the api base") << QByteArray("APP_API_BASE=https://only.example:1")
                                           << defaultId << "https://only.example:1" << defaultSms;
        // Zero is kept as a valid value and not replaced by the default, unlike text that is no
        // number.
        QTest::newRow("id zero means none configured")
            << QByteArray("SDK_APP_ID=0\n") << 0 << defaultApi << defaultSms;
        // The value is above 2147483647, the largest 32-bit int, and falls back to the default
        // instead of wrapping round.
        QTest::newRow("id out of range")
            << QByteArray("SDK_APP_ID=99999999999\n") << defaultId << defaultApi << defaultSms;
        // Covers the shell habits the parser accepts: an export prefix, spaces round the equals
        // sign, either kind of quote, and blanks after the closing quote.
        QTest::newRow("comments blanks export quotes")
            << QByteArray(
                   "# local\n\nexport SDK_APP_ID = 7 \nAPP_API_BASE=\"https://q.example:3\"  \n"
                   "SMS_LOGIN_HTTP_BASE='https://s.example:4'\n")
            << 7 << "https://q.example:3"
            << "https://s.example:4";
        // The carriage return must be dropped, or it would become the last character of the
        // address.
        QTest::newRow("windows line ends")
            << QByteArray("SDK_APP_ID=8\r\nAPP_API_BASE=https://c.example:5\r\n") << 8
            << "https://c.example:5" << defaultSms;
        // The blank before the # goes together with the comment, so the address ends at the 6.
        QTest::newRow("trailing comment")
            << QByteArray("APP_API_BASE=https://i.example:6 # dev box\n") << defaultId
            << "https://i.example:6" << defaultSms;
        // The line is split at the first equals sign, and later ones belong to the value.
        QTest::newRow("value holding =") << QByteArray("APP_API_BASE=https://e.example/?a=b\n")
                                         << defaultId << "https://e.example/?a=b" << defaultSms;
        QTest::newRow("later line wins")
            << QByteArray("SDK_APP_ID=1\nSDK_APP_ID=2\n") << 2 << defaultApi << defaultSms;
        // A line without an equals sign and one with no name before it are skipped; neither stops
        // the load nor hides the valid line between them.
        QTest::newRow("lines without =") << QByteArray("garbage line\nSDK_APP_ID=3\n=novalue\n")
                                         << 3 << defaultApi << defaultSms;
    }
    void readsTheThreeKeysWithDefaults() {
        QFETCH(QByteArray, text);
        QFETCH(int, sdkAppID);
        QFETCH(QString, appApiBase);
        QFETCH(QString, smsLoginHttpBase);
        QVERIFY(IMDemoConfig::loadFile(writeEnv(text)));
        QVERIFY(IMDemoConfig::isLoaded());
        QCOMPARE(IMDemoConfig::sdkAppID(), sdkAppID);
        QCOMPARE(IMDemoConfig::appApiBase(), appApiBase);
        QCOMPARE(IMDemoConfig::smsLoginHttpBase(), smsLoginHttpBase);
    }

    void readsOurOwnKeysWithDefaults() {
        QVERIFY(IMDemoConfig::loadFile(writeEnv("SDK_APP_ID=1\n")));
        QCOMPARE(IMDemoConfig::chatServiceUrl(), QStringLiteral("wss://127.0.0.1:8444"));
        QCOMPARE(IMDemoConfig::caCertFile(), QString());
        QCOMPARE(IMDemoConfig::apiBodyKey(), QString());
        QCOMPARE(IMDemoConfig::messageTextKey(), QString());
        // Just the start of the default feed address is fixed here; its path may change without
        // failing this test.
        QVERIFY(IMDemoConfig::updateFeedUrl().startsWith(QStringLiteral("https://127.0.0.1")));

        QVERIFY(IMDemoConfig::loadFile(
            writeEnv("CHAT_SERVICE_URL=wss://chat.example:9\nCA_CERT_FILE=/etc/ca.pem\n"
                     "UPDATE_FEED_URL=https://u.example/ipa/1/version.json\n"
                     "API_BODY_KEY=abc=\nMESSAGE_TEXT_KEY=def=\n")));
        QCOMPARE(IMDemoConfig::chatServiceUrl(), QStringLiteral("wss://chat.example:9"));
        QCOMPARE(IMDemoConfig::caCertFile(), QStringLiteral("/etc/ca.pem"));
        QCOMPARE(IMDemoConfig::updateFeedUrl(),
                 QStringLiteral("https://u.example/ipa/1/version.json"));
        // Config hands back the key text as written, with its closing equals sign. Whether it is a
        // usable key is decided later, in AesUtils::configuredKey.
        QCOMPARE(IMDemoConfig::apiBodyKey(), QStringLiteral("abc="));
        QCOMPARE(IMDemoConfig::messageTextKey(), QStringLiteral("def="));
    }

    void emptyOrMissingFileLeavesNothingLoaded_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("exists");
        QTest::newRow("empty file") << QByteArray() << true;
        // Blanks and bare line ends count as no content, so this fails just like a file of zero
        // bytes.
        QTest::newRow("blank lines only") << QByteArray("\n  \n\r\n") << true;
        QTest::newRow("missing file") << QByteArray() << false;
    }
    void emptyOrMissingFileLeavesNothingLoaded() {
        QFETCH(QByteArray, text);
        QFETCH(bool, exists);
        // A good load first, so a failed load must also forget it.
        QVERIFY(IMDemoConfig::loadFile(writeEnv("SDK_APP_ID=5\n")));
        const QString path =
            exists ? writeEnv(text) : m_dir.filePath(QStringLiteral("nothing-here.env"));
        QString error;
        QVERIFY(!IMDemoConfig::loadFile(path, &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!IMDemoConfig::isLoaded());
        // After a failed load the getters throw instead of returning defaults, so a missing
        // configuration cannot pass for a default one.
        QVERIFY_THROWS_EXCEPTION(ConfigNotLoadedError, IMDemoConfig::sdkAppID());
        QVERIFY_THROWS_EXCEPTION(ConfigNotLoadedError, IMDemoConfig::appApiBase());
        QVERIFY_THROWS_EXCEPTION(ConfigNotLoadedError, IMDemoConfig::smsLoginHttpBase());
        QVERIFY_THROWS_EXCEPTION(ConfigNotLoadedError, IMDemoConfig::apiBodyKey());
    }

    void gettersSeeAReloadAtOnce() {
        QVERIFY(IMDemoConfig::loadFile(writeEnv("APP_API_BASE=https://first.example\n")));
        QCOMPARE(IMDemoConfig::appApiBase(), QStringLiteral("https://first.example"));
        QVERIFY(IMDemoConfig::loadFile(writeEnv("SDK_APP_ID=9\n")));
        // The second file does not name the base, so the default returns: a load starts afresh and
        // does not merge with the one before.
        QCOMPARE(IMDemoConfig::appApiBase(), QStringLiteral("https://127.0.0.1:8443"));
    }

    void environmentFileWinsOverTheUserFile() {
        QVERIFY(!writeEnvFile(userConfigFile(), "APP_API_BASE=https://user.example\n").isEmpty());
        const QString envFile = writeEnv("APP_API_BASE=https://env.example\n");
        qputenv("LUMORA_ENV_FILE", envFile.toUtf8());
        QVERIFY(IMDemoConfig::load());
        QCOMPARE(IMDemoConfig::loadedFrom(), envFile);
        QCOMPARE(IMDemoConfig::appApiBase(), QStringLiteral("https://env.example"));
    }

    // A variable naming a file that does not exist is no error; the search simply moves on.
    void missingEnvironmentFileFallsBackToTheUserFile() {
        QVERIFY(!writeEnvFile(userConfigFile(), "APP_API_BASE=https://user.example\n").isEmpty());
        qputenv("LUMORA_ENV_FILE", m_dir.filePath(QStringLiteral("absent.env")).toUtf8());
        QVERIFY(IMDemoConfig::load());
        QCOMPARE(IMDemoConfig::appApiBase(), QStringLiteral("https://user.example"));
    }

    void firstExistingFileIsUsedWholeEvenWhenEmpty() {
        // The user's file exists but is empty: the packaged copy must not be mixed in.
        QVERIFY(!writeEnvFile(userConfigFile(), "").isEmpty());
        // The choice rests on whether the file exists, not on its content, so an empty file ends
        // the search and the load fails.
        QVERIFY(!IMDemoConfig::load());
        QVERIFY(!IMDemoConfig::isLoaded());
    }

    void fileBesideTheExecutableComesBeforeThePackagedCopy() {
        const QString path = besideExecutableFile();
        // Stops before writing, because the test would otherwise overwrite and then delete a file
        // it did not make.
        QVERIFY2(!QFile::exists(path), "a stray .env beside the test program");
        QVERIFY(!writeEnvFile(path, "APP_API_BASE=https://beside.example\n").isEmpty());
        // Results are stored first and checked after the file is removed. A failing QVERIFY
        // returns at once, and a file left behind would be picked up by later calls of load().
        const bool loaded = IMDemoConfig::load();
        // The getter throws when nothing is loaded, so it is called only after a successful load.
        const QString base = loaded ? IMDemoConfig::appApiBase() : QString();
        QFile::remove(path);
        QVERIFY(loaded);
        QCOMPARE(base, QStringLiteral("https://beside.example"));
    }

    // Needs the state init() leaves and no .env beside the executable; otherwise one of those
    // files would be chosen first.
    void packagedCopyPointsAtTheLocalServer() {
        QVERIFY(IMDemoConfig::load());
        QCOMPARE(IMDemoConfig::loadedFrom(), IMDemoConfig::kPackagedFile);
        QCOMPARE(IMDemoConfig::appApiBase(), QStringLiteral("https://127.0.0.1:8443"));
        QCOMPARE(IMDemoConfig::chatServiceUrl(), QStringLiteral("wss://127.0.0.1:8444"));
        // Zero would mean that no ID is configured.
        QVERIFY(IMDemoConfig::sdkAppID() != 0);
    }
};

LUMORA_TEST_GUILESS_MAIN(TestConfig)
#include "tst_config.moc"
