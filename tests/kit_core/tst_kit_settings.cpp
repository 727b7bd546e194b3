/*
 * Checks the chat kit's non-visual logic: the stored keyboard height, the error code texts, the
 * default life cycle hooks and the self-info change signal. The height tests go through the real
 * preferences file, where a test seeds or reads the key directly and a KUISettingModel works on
 * the same key. That file is the state the tests share, so it is emptied before each of them. The
 * other tests build their objects locally and need no stored data.
 */
#include "business_logic/error_message_converter.h"
#include "business_logic/kui_self_info_view_model.h"
#include "business_logic/kui_setting_model.h"
#include "business_logic/life_cycle/chat_life_cycle.h"
#include "business_logic/life_cycle/kim_callback.h"
#include "business_logic/life_cycle/new_contact_life_cycle.h"
#include "business_logic/life_cycle/profile_life_cycle.h"
#include "test_await.h"
#include "test_main.h"

#include <QCoreApplication>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <qcoro/qcorotask.h>

namespace {

// The preferences file as the application reads it (the tests run with a temporary HOME).
QSettings preferences() {
    // QSettings can't be copied. Returning it as a temporary works because C++17 builds it
    // directly in the caller's variable.
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Lumora"),
                     QStringLiteral("lumora"));
}

// A missing key gives an empty string, so "nothing written" can be compared like any other text.
QString storedHeight() {
    return preferences().value(KUISettingModel::kKeyboardHeightKey).toString();
}

}  // namespace

class KitSettingsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this before each test function and again before each data row, so a height kept
    // by one row can't reach the next. The sync() puts the emptied state on disk at once.
    void init() {
        QSettings settings = preferences();
        settings.clear();
        settings.sync();
    }

    // Tells "not loaded yet" from "nothing stored": the height is an empty optional until init()
    // runs, then 0.0 when the file has no key.
    void freshInstallationHasNoHeight() {
        KUISettingModel model;
        QVERIFY(!model.keyboardHeight().has_value());
        model.init();
        QCOMPARE(model.keyboardHeight(), std::optional<double>(0.0));
    }

    // Text that gives no usable number loads as 0.0. "inf" has its own row because Qt's text to
    // double conversion accepts it, so a check for parse failure alone would let it through.
    void storedHeightIsLoaded_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<double>("loaded");
        QTest::newRow("whole height") << "320.0" << 320.0;
        QTest::newRow("fraction") << "40.5" << 40.5;
        QTest::newRow("not a number") << "tall" << 0.0;
        QTest::newRow("infinite") << "inf" << 0.0;
    }

    void storedHeightIsLoaded() {
        QFETCH(QString, stored);
        QFETCH(double, loaded);
        {
            // The inner block destroys this object, which writes its pending change, before the
            // model loads.
            QSettings settings = preferences();
            settings.setValue(KUISettingModel::kKeyboardHeightKey, stored);
        }
        KUISettingModel model;
        model.init();
        QCOMPARE(model.keyboardHeight(), std::optional<double>(loaded));
    }

    // The limit is exclusive: 40.0 is refused and 40.5 is kept. A refused height leaves both the
    // file and the freshly loaded 0.0 as they were.
    void setHeight_data() {
        QTest::addColumn<double>("height");
        QTest::addColumn<QString>("written");  // empty: nothing written
        QTest::addColumn<double>("kept");

        QTest::newRow("40 is no keyboard") << 40.0 << QString() << 0.0;
        QTest::newRow("below 40") << 12.0 << QString() << 0.0;
        QTest::newRow("negative") << -300.0 << QString() << 0.0;
        QTest::newRow("just above 40") << 40.5 << "40.5" << 40.5;
        // Plain number formatting would give "320"; the stored text must keep the ".0".
        QTest::newRow("whole number keeps a fraction") << 320.0 << "320.0" << 320.0;
        QTest::newRow("long fraction") << 291.25 << "291.25" << 291.25;
    }

    // Follows one height through three places: the model's memory, the file, and a second model
    // that loads the file.
    void setHeight() {
        QFETCH(double, height);
        QFETCH(QString, written);
        QFETCH(double, kept);
        KUISettingModel model;
        model.init();
        // Attached after init(), so it counts only what setKeyboardHeight() emits. The expected
        // count is 0 even for a height that is accepted and written.
        QSignalSpy changed(&model, &KUISettingModel::changed);
        model.setKeyboardHeight(height);
        QCOMPARE(model.keyboardHeight(), std::optional<double>(kept));
        QCOMPARE(storedHeight(), written);
        QCOMPARE(changed.count(), 0);
        // A later model reads back what was kept.
        KUISettingModel reader;
        reader.init();
        QCOMPARE(reader.keyboardHeight(), std::optional<double>(kept));
    }

    // Uses a foreign value in the file as a marker. If 999.0 survives the second call with 320.0,
    // that call wrote nothing; 321.0 then replaces it, which shows that the comparison is with the
    // model's own last height and not with the file.
    void sameHeightIsWrittenOnce() {
        KUISettingModel model;
        model.init();
        model.setKeyboardHeight(320.0);
        QCOMPARE(storedHeight(), QStringLiteral("320.0"));
        // Someone else changes the file; an unchanged height must not write it again.
        {
            QSettings settings = preferences();
            settings.setValue(KUISettingModel::kKeyboardHeightKey, QStringLiteral("999.0"));
        }
        model.setKeyboardHeight(320.0);
        QCOMPARE(storedHeight(), QStringLiteral("999.0"));
        model.setKeyboardHeight(321.0);
        QCOMPARE(storedHeight(), QStringLiteral("321.0"));
    }

    // An empty text means the converter has no wording for the code. That covers success, negative
    // values and codes close to converted ones, such as 10017 beside 10007.
    void errorTexts_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("10007") << 10007 << "操作权限不足";
        QTest::newRow("20007") << 20007 << "发送单聊消息，被对方拉黑，禁止发送。";
        QTest::newRow("30010") << 30010 << "您的好友数已达系统上限";
        QTest::newRow("30014") << 30014 << "对方的好友数已达系统上限";
        QTest::newRow("30015") << 30015 << "对方已是您的好友";
        QTest::newRow("30515") << 30515 << "被加好友在自己的黑名单中";
        QTest::newRow("30516") << 30516 << "对方已禁止加好友";
        QTest::newRow("30525") << 30525 << "您已被被对方设置为黑名单";
        QTest::newRow("30539") << 30539 << "等待好友审核同意";
        QTest::newRow("10017 is not converted") << 10017 << "";
        QTest::newRow("success") << 0 << "";
        QTest::newRow("library code") << 90001 << "";
        QTest::newRow("negative") << -1 << "";
    }

    void errorTexts() {
        QFETCH(int, code);
        QFETCH(QString, text);
        QCOMPARE(ErrorMessageConverter::getErrorMessage(code), text);
    }

    void noticeTypeText() {
        QCOMPARE(kimCallbackTypeText(KIMCallbackType::INFO),
                 QStringLiteral("KIMCallbackType.INFO"));
        QCOMPARE(kimCallbackTypeText(KIMCallbackType::API_ERROR),
                 QStringLiteral("KIMCallbackType.API_ERROR"));
    }

    // Separates two kinds of hook. Some start empty and test as false; the others can be called at
    // once, and their defaults hand the value back unchanged or confirm the action.
    void lifeCycleDefaults() {
        ChatLifeCycle chat;
        QVERIFY(!chat.incomingMessageHook);
        QVERIFY(!chat.messageVisibleFilter);
        QVERIFY(!chat.messageFilter);
        QVERIFY(!chat.messageListFilter);
        ChatMessage message;
        message.msgID = QStringLiteral("m-1");
        QCOMPARE(await(chat.modifiedMessageHook(message)), message);
        // The same message is passed twice on purpose: the default page hook must not drop
        // duplicates.
        QCOMPARE(await(chat.historyPageHook(QList<ChatMessage>{message, message})).size(), 2);
        QVERIFY(await(chat.confirmDeleteMessage(QStringLiteral("m-1"))));
        QVERIFY(await(chat.confirmClearHistory(QStringLiteral("c2c_u1"))));

        ProfileLifeCycle profile;
        QVERIFY(await(profile.confirmAddFriend(QStringLiteral("u1"))));
        QVERIFY(await(profile.confirmDeleteFriend(QStringLiteral("u1"))));
        QVERIFY(await(profile.confirmAddToBlackList(QStringLiteral("u1"))));
        FriendInfo friendInfo;
        friendInfo.userID = QStringLiteral("u1");
        friendInfo.friendRemark = QStringLiteral("老王");
        QCOMPARE(await(profile.friendInfoFilter(friendInfo)), friendInfo);
        QVERIFY(!profile.remarkChanged);

        NewContactLifeCycle contact;
        QVERIFY(!contact.acceptApplicationHook);
        QVERIFY(await(contact.confirmRefuseApplication(QStringLiteral("u1"))));
    }

    // Setting a user, clearing it and setting the configuration give three signals in total.
    // Clearing with nullopt makes the user ID an empty string.
    void selfInfoModelNotifies() {
        KUISelfInfoViewModel model;
        QSignalSpy changed(&model, &KUISelfInfoViewModel::changed);
        UserInfo info;
        info.userID = QStringLiteral("u1");
        model.setSelfInfo(info);
        QCOMPARE(model.selfUserID(), QStringLiteral("u1"));
        model.setSelfInfo(std::nullopt);
        QCOMPARE(model.selfUserID(), QString());
        model.setGlobalConfig(KIMUIKitConfig{});
        QCOMPARE(changed.count(), 3);
    }
};

// The class with Q_OBJECT is defined in this source file, so its generated .moc must be included
// here, after the class.
LUMORA_TEST_GUILESS_MAIN(KitSettingsTest)
#include "tst_kit_settings.moc"
