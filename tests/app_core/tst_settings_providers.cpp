/*
 * Checks that preferences, and the settings objects built on them, keep their values, announce
 * changes and fall back when nothing usable is stored. A typical test writes through one set of
 * objects, calls restart() to reopen the data from a copy of the file, and reads it back through
 * new objects. The current Preferences and its path are shared members, rebuilt for every test.
 * Settings objects that wrote before a restart sit in an inner block, because restart() destroys
 * the Preferences they were given. The last tests cover objects and a function that need no
 * preferences at all.
 */
#include "preferences.h"
#include "src/provider/chat_background_model.h"
#include "src/provider/custom_sticker_package_data.h"
#include "src/provider/local_setting.h"
#include "src/provider/login_user_info.h"
#include "src/provider/user_guide_provider.h"
#include "test_await.h"
#include "test_main.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <qcoro/qcorotask.h>

#include <memory>

using Key = Preferences::Key;

// "Restarting" copies the file to a fresh name: QSettings keeps a per-process cache of every file
// it opened, and a fresh name forces the values to come back from the text on disk.
class TestSettingsProviders : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Goes up for every file and is never set back, so prefs-1.ini, prefs-2.ini and so on are each
    // used once, across tests and data rows alike.
    int m_generation = 0;
    // Names the file behind m_preferences, which is also the source of the next copy.
    QString m_path;
    // Held by pointer so that a test can end its life at a chosen moment and open another file in
    // its place.
    std::unique_ptr<Preferences> m_preferences;

    // The reference is valid only until the next restart(), so call this again rather than keeping
    // the result.
    Preferences& preferences() { return *m_preferences; }

    void restart() {
        const QString oldPath = m_path;
        // Must come before the copy: QSettings may hold changes in memory and writes them out at
        // the latest when it is destroyed.
        m_preferences.reset();
        m_path = m_dir.filePath(QStringLiteral("prefs-%1.ini").arg(++m_generation));
        // QFile::copy fails if the source is missing or the target exists. A test therefore has to
        // have stored something before it restarts, and the target name has to be new.
        QVERIFY(QFile::copy(oldPath, m_path));
        m_preferences = std::make_unique<Preferences>(m_path);
    }

private Q_SLOTS:
    // Runs before each test function and data row, giving each a path at which no file exists yet.
    void init() {
        QVERIFY(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("prefs-%1.ini").arg(++m_generation));
        m_preferences = std::make_unique<Preferences>(m_path);
    }

    void cleanup() { m_preferences.reset(); }

    void typedValuesSurviveARestart() {
        preferences().setBool(Key::kRememberPassword, true);
        preferences().setBool(Key::kAppLockIsEnabled, false);
        // Commas and double quotes have a meaning in ini text, so this value comes back intact
        // only if it is escaped.
        preferences().setString(Key::kSavedAccount, QStringLiteral("a,b \"quoted\" @at"));
        // An empty string must return as a present, empty value, unlike a key that was never
        // written, which reads as nullopt.
        preferences().setString(Key::kLastAccount, QString());
        preferences().setDouble(Key::kFontSize, 20.5);
        // Far above the 32-bit limit of about 2.1 billion, so the value survives only if it stays
        // 64 bits wide all the way.
        preferences().setInt(QStringLiteral("last_login_time"), 1767225600123LL);
        // The third item starts with @, which QSettings uses in ini files to mark special values,
        // so it needs escaping as well.
        preferences().setStringList(
            Key::kSessionGroups,
            {QStringLiteral("全部"), QStringLiteral("未读"), QStringLiteral("@ 我")});
        // In ini text a list of one item looks just like a plain string, yet it must be read back
        // as a list.
        preferences().setStringList(Key::kFoldedGroups, {QStringLiteral("g1")});
        // Has to stay distinguishable from an absent list; the checks at the end compare both
        // cases.
        preferences().setStringList(QStringLiteral("emptyList"), {});
        // The comma inside the first item must not split it: two items are expected back, not
        // three.
        preferences().setStringList(QStringLiteral("commaItem"),
                                    {QStringLiteral("x,y"), QStringLiteral("z")});
        restart();

        QCOMPARE(preferences().getBool(Key::kRememberPassword), true);
        QCOMPARE(preferences().getBool(Key::kAppLockIsEnabled), false);
        QCOMPARE(preferences().getString(Key::kSavedAccount), QStringLiteral("a,b \"quoted\" @at"));
        QCOMPARE(preferences().getString(Key::kLastAccount), QString());
        QCOMPARE(preferences().getDouble(Key::kFontSize), 20.5);
        QCOMPARE(preferences().getInt(QStringLiteral("last_login_time")), 1767225600123LL);
        QCOMPARE(
            preferences().getStringList(Key::kSessionGroups),
            QStringList({QStringLiteral("全部"), QStringLiteral("未读"), QStringLiteral("@ 我")}));
        QCOMPARE(preferences().getStringList(Key::kFoldedGroups),
                 QStringList{QStringLiteral("g1")});
        QCOMPARE(preferences().getStringList(QStringLiteral("emptyList")), QStringList{});
        QCOMPARE(preferences().getStringList(QStringLiteral("commaItem")),
                 QStringList({QStringLiteral("x,y"), QStringLiteral("z")}));
        QCOMPARE(preferences().getString(QStringLiteral("never written")), std::nullopt);
        QCOMPARE(preferences().getStringList(QStringLiteral("never written")), std::nullopt);
    }

    void valuesOfTheWrongKindReadAsAbsent_data() {
        QTest::addColumn<QByteArray>("iniLine");
        QTest::newRow("bool from text") << QByteArray("isShowOnlineStatus=maybe");
        QTest::newRow("number from text") << QByteArray("fontSize=large");
        // An empty value is the subtle case, as it must not turn into a font size of 0.
        QTest::newRow("number from nothing") << QByteArray("fontSize=");
    }
    void valuesOfTheWrongKindReadAsAbsent() {
        QFETCH(QByteArray, iniLine);
        // The file is written by hand because the typed setters offer no way to store text under a
        // boolean or number key.
        m_preferences.reset();
        m_path = m_dir.filePath(QStringLiteral("prefs-%1.ini").arg(++m_generation));
        {
            // The inner block closes the file, and so flushes it, before Preferences opens the
            // same path.
            QFile file(m_path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // QSettings keeps keys without a group in the [General] section, so the line is found
            // as a top-level key.
            file.write("[General]\n" + iniLine + "\n");
        }
        m_preferences = std::make_unique<Preferences>(m_path);
        LocalSetting setting(preferences());
        // Every row checks both values: one has an unusable entry and the other none at all, and
        // the two cases must look the same to the caller.
        QCOMPARE(setting.isShowOnlineStatus(), std::nullopt);
        QCOMPARE(setting.fontSize(), std::nullopt);
    }

    void localSettingDefaultsWithNothingStored() {
        LocalSetting setting(preferences());
        QCOMPARE(
            setting.sessionGroups(),
            QStringList({QStringLiteral("全部"), QStringLiteral("未读"), QStringLiteral("@ 我")}));
        QCOMPARE(setting.foldedGroups(), QStringList{});
        QCOMPARE(setting.language(), QStringLiteral("zh-Hans"));
        // Unlike the groups and the language, these three have no default, so a caller can tell
        // "never chosen" from a stored value.
        QCOMPARE(setting.fontSize(), std::nullopt);
        QCOMPARE(setting.isShowOnlineStatus(), std::nullopt);
        QCOMPARE(setting.isShowReadingStatus(), std::nullopt);
    }

    // The stored values differ from the defaults, so a setting that ignored the file would be
    // caught. A stored false must also come back as false, not as absent.
    void localSettingReadsStoredValues() {
        preferences().setBool(Key::kIsShowOnlineStatus, true);
        preferences().setBool(Key::kIsShowReadingStatus, false);
        preferences().setString(Key::kLanguage, QStringLiteral("en"));
        preferences().setStringList(Key::kSessionGroups, {QStringLiteral("全部")});
        restart();
        LocalSetting setting(preferences());
        QCOMPARE(setting.isShowOnlineStatus(), true);
        QCOMPARE(setting.isShowReadingStatus(), false);
        QCOMPARE(setting.language(), QStringLiteral("en"));
        QCOMPARE(setting.sessionGroups(), QStringList{QStringLiteral("全部")});
    }

    void foldingGroupsIsKeptAcrossARestart_data() {
        QTest::addColumn<QStringList>("steps");  // "+id" folds, "-id" unfolds
        QTest::addColumn<QStringList>("folded");
        QTest::newRow("fold two") << QStringList{"+g1", "+g2"} << QStringList{"g1", "g2"};
        QTest::newRow("fold twice keeps one") << QStringList{"+g1", "+g1"} << QStringList{"g1"};
        QTest::newRow("unfold") << QStringList{"+g1", "+g2", "-g1"} << QStringList{"g2"};
        QTest::newRow("unfold unknown") << QStringList{"+g1", "-g9"} << QStringList{"g1"};
        QTest::newRow("unfold the last") << QStringList{"+g1", "-g1"} << QStringList{};
        // Unfolding has to work even when the list was never stored.
        QTest::newRow("unfold with none stored") << QStringList{"-g1"} << QStringList{};
    }
    void foldingGroupsIsKeptAcrossARestart() {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, folded);
        {
            LocalSetting setting(preferences());
            QSignalSpy changed(&setting, &LocalSetting::changed);
            // The sign selects the action and mid(1) strips it: "+g1" calls toggleFoldGroup("g1",
            // true) and "-g1" calls it with false.
            for (const QString& step : steps)
                setting.toggleFoldGroup(step.mid(1), step.startsWith(QLatin1Char('+')));
            // Each call signals, even one that changes nothing: folding g1 twice gives two signals
            // but one entry.
            QCOMPARE(changed.count(), steps.size());
            QCOMPARE(setting.foldedGroups(), folded);
        }
        restart();
        // Every toggle writes the list, so even "nothing changed" leaves a stored (maybe empty)
        // list.
        QCOMPARE(preferences().getStringList(Key::kFoldedGroups), folded);
        LocalSetting reloaded(preferences());
        QCOMPARE(reloaded.foldedGroups(), folded);
        for (const QString& id : folded) QVERIFY(reloaded.isGroupFolded(id));
    }

    void fontSizeIsStoredAndNotified() {
        {
            LocalSetting setting(preferences());
            QSignalSpy changed(&setting, &LocalSetting::changed);
            // Given as a whole number, it must still read back as the floating-point 20.0 after
            // passing through text.
            setting.setFontSize(20);
            QCOMPARE(changed.count(), 1);
            QCOMPARE(setting.fontSize(), 20.0);
        }
        restart();
        LocalSetting reloaded(preferences());
        QCOMPARE(reloaded.fontSize(), 20.0);
    }

    void languageIsFilledWithoutWriting() {
        LocalSetting setting(preferences());
        QSignalSpy changed(&setting, &LocalSetting::changed);
        setting.updateLanguageWithoutWriteLocal();
        // The language reads the same as the default, so only the signal shows that the call did
        // anything, and the missing key shows that it stored nothing.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(setting.language(), QStringLiteral("zh-Hans"));
        QVERIFY(!preferences().contains(Key::kLanguage));
    }

    void reloadPicksUpChangedValues() {
        LocalSetting setting(preferences());
        QSignalSpy changed(&setting, &LocalSetting::changed);
        // Written past the setting object. The single signal expected below covers this write and
        // the reload together.
        preferences().setDouble(Key::kFontSize, 18);
        await(setting.loadSettingsFromLocal());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(setting.fontSize(), 18.0);
    }

    void chatBackgroundChoicesSurviveARestart_data() {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QString>("type");
        // Tells whether a picture path must remain stored once the choice is made.
        QTest::addColumn<bool>("hasPath");
        QTest::newRow("image") << "image"
                               << "image" << true;
        QTest::newRow("system after image") << "system"
                                            << "system" << false;
        QTest::newRow("default after image") << "default"
                                             << "default" << false;
    }
    void chatBackgroundChoicesSurviveARestart() {
        QFETCH(QString, choice);
        QFETCH(QString, type);
        QFETCH(bool, hasPath);
        // The space and the non-ASCII folder name check that the path survives being written as
        // ini text.
        const QString picture = QStringLiteral("/home/u/图片/bg 1.png");
        {
            ChatBackgroundModel model(preferences());
            QCOMPARE(model.backgroundType(), QStringLiteral("default"));
            QSignalSpy changed(&model, &ChatBackgroundModel::changed);
            // Every row starts from an image, so the "system" and "default" rows prove that an
            // existing path is erased, not just that none was written.
            await(model.setBackgroundToImage(picture));
            if (choice == QLatin1String("system")) await(model.setBackgroundToSystem());
            if (choice == QLatin1String("default")) await(model.setBackgroundToDefault());
            // One signal per choice: "image" stops after the first, the others make a second.
            QCOMPARE(changed.count(), choice == QLatin1String("image") ? 1 : 2);
            QCOMPARE(model.backgroundType(), type);
        }
        restart();
        ChatBackgroundModel reloaded(preferences());
        QCOMPARE(reloaded.backgroundType(), type);
        QCOMPARE(reloaded.path(), hasPath ? std::optional<QString>(picture) : std::nullopt);
        QCOMPARE(preferences().contains(Key::kChatBackgroundPath), hasPath);
    }

    void unknownBackgroundTypeFallsBackToDefault() {
        // Any stored text can turn up here, as the file may be edited from outside; what is not a
        // known type must not reach the caller.
        preferences().setString(Key::kChatBackgroundType, QStringLiteral("<script>"));
        ChatBackgroundModel model(preferences());
        QCOMPARE(model.backgroundType(), QStringLiteral("default"));
    }

    void clearErasesEverything() {
        preferences().setBool(Key::kAppLockIsEnabled, true);
        preferences().setString(Key::kLoginAccounts, QStringLiteral("[]"));
        preferences().clear();
        // restart() copies the file, so one must still exist after clear(); the keys are then
        // looked up in the copy, which shows they are gone from disk too.
        restart();
        QVERIFY(!preferences().contains(Key::kAppLockIsEnabled));
        QVERIFY(!preferences().contains(Key::kLoginAccounts));
    }

    void loginUserInfoReplacesTheProfile() {
        LoginUserInfo info;
        QCOMPARE(info.userProfile(), UserInfo{});
        QSignalSpy changed(&info, &LoginUserInfo::changed);
        UserInfo profile;
        profile.userID = QStringLiteral("u1");
        profile.nickName = QStringLiteral("张三");
        info.setLoginUserInfo(profile);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(info.userProfile(), profile);
    }

    void stickerPackagesAreReplacedAsAWhole() {
        CustomStickerPackageData data;
        QVERIFY(data.stickerPackageList().isEmpty());
        QSignalSpy changed(&data, &CustomStickerPackageData::changed);
        CustomStickerPackage package{
            .name = QStringLiteral("cat"),
            .baseUrl = QStringLiteral("assets/custom_face_resource/cat"),
            .stickerList = {{QStringLiteral("a.png"), 0}, {QStringLiteral("b.png"), 1}},
            .menuItem = {QStringLiteral("menu.png"), 0}};
        data.setStickerPackageList({package});
        // Setting an equal list again still signals, and the size stays 1 because the list is
        // replaced, not appended to.
        data.setStickerPackageList({package});
        QCOMPARE(changed.count(), 2);
        QCOMPARE(data.stickerPackageList().size(), 1);
        QCOMPARE(data.stickerPackageList().first(), package);
    }

    void judgeGuideCompletesAtOnce() {
        bool done = false;
        QCoro::connect(judgeGuide(), this, [&done] { done = true; });
        // The event loop does not run between connecting and this check, so it passes only if the
        // task finishes without suspending.
        QVERIFY(done);
    }
};

LUMORA_TEST_GUILESS_MAIN(TestSettingsProviders)
#include "tst_settings_providers.moc"
