/*
 * Checks the colour sets of DefTheme against the kit's slot names, and how DefaultThemeData hands
 * a set on and reacts to the system palette. The set tests compare maps directly. The others pass
 * a callback that appends each map it receives to a list, so the number of hand-overs can be
 * checked as well as their content. The application palette is shared by the whole process, and a
 * test that changes it leaves it changed for the next.
 */
#include "src/provider/default_theme_data.h"
#include "test_main.h"

#include <QGuiApplication>
#include <QPalette>
#include <QSignalSpy>
#include <QTest>

namespace {

// The slot names of the kit's colour record, which reads a colour set by these keys.
const QStringList kKitSlots = {"primaryColor",
                               "secondaryColor",
                               "infoColor",
                               "weakBackgroundColor",
                               "wideBackgroundColor",
                               "weakDividerColor",
                               "weakTextColor",
                               "darkTextColor",
                               "lightPrimaryColor",
                               "textColor",
                               "cautionColor",
                               "ownerColor",
                               "adminColor",
                               "white",
                               "black",
                               "inputFillColor",
                               "textgrey",
                               "appbarBgColor",
                               "appbarTextColor",
                               "selectPanelBgColor",
                               "selectPanelTextIconColor",
                               "conversationItemBgColor",
                               "conversationItemBorderColor",
                               "conversationItemActiveBgColor",
                               "conversationItemPinedBgColor",
                               "conversationItemTitleTextColor",
                               "conversationItemLastMessageTextColor",
                               "conversationItemTitmeTextColor",
                               "conversationItemOnlineStatusBgColor",
                               "conversationItemOfflineStatusBgColor",
                               "conversationItemUnreadCountBgColor",
                               "conversationItemUnreadCountTextColor",
                               "conversationItemDraftTextColor",
                               "conversationItemNoNotificationIconColor",
                               "conversationItemSliderTextColor",
                               "conversationItemSliderClearBgColor",
                               "conversationItemSliderPinBgColor",
                               "conversationItemSliderDeleteBgColor",
                               "conversationItemChooseBgColor",
                               "chatBgColor",
                               "desktopChatMessageInputBgColor",
                               "chatTimeDividerTextColor",
                               "chatHeaderBgColor",
                               "chatHeaderTitleTextColor",
                               "chatHeaderBackTextColor",
                               "chatHeaderActionTextColor",
                               "chatMessageItemTextColor",
                               "chatMessageItemFromSelfBgColor",
                               "chatMessageItemFromOthersBgColor",
                               "chatMessageItemUnreadStatusTextColor",
                               "chatMessageTongueBgColor",
                               "chatMessageTongueTextColor"};

// Flips the application palette, so a change happens whatever the palette was before. Here `dark`
// names the colour to switch to: a white window has lightness 255, over 128, and becomes black; a
// black one has 0 and becomes white. A fixed colour could equal the current one and change
// nothing. Pending events are processed before returning, so the callers can check the outcome at
// once.
void changeSystemColours() {
    const bool dark = QGuiApplication::palette().color(QPalette::Window).lightness() > 128;
    QGuiApplication::setPalette(QPalette(dark ? Qt::black : Qt::white));
    QCoreApplication::processEvents();
}

}  // namespace

class TestThemeData : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void colourSetsUseOnlyTheKitsSlotNames_data() {
        // The enum travels as an int, which Qt Test can store without a metatype declaration, and
        // is cast back in the test.
        QTest::addColumn<int>("type");
        QTest::newRow("light") << int(ThemeType::light);
        QTest::newRow("dark") << int(ThemeType::dark);
        QTest::newRow("system") << int(ThemeType::system);
    }
    void colourSetsUseOnlyTheKitsSlotNames() {
        QFETCH(int, type);
        const ThemeColorMap set = DefTheme::defaultTheme(ThemeType(type));
        // Looks for surplus keys and invalid colours; a set that lacks a slot passes here. For the
        // light set, lightSetCoversEverySlot() checks the opposite direction.
        for (auto it = set.cbegin(); it != set.cend(); ++it) {
            QVERIFY2(kKitSlots.contains(it.key()), qPrintable(it.key()));
            QVERIFY(it.value().isValid());
        }
    }

    void lightSetCoversEverySlot() {
        // The light set replaces the kit's defaults wholesale, so it leaves no slot to them.
        const ThemeColorMap set = DefTheme::light();
        for (const QString& slot : kKitSlots) QVERIFY2(set.contains(slot), qPrintable(slot));
        // The system type resolves to the light set, not to one chosen by the desktop's colours.
        QCOMPARE(DefTheme::defaultTheme(ThemeType::system), set);
    }

    void loadThemeHandsTheLightSetToTheKit() {
        // Declared before `data`, because the callback holds a reference to the list and must not
        // outlive it.
        QList<ThemeColorMap> handed;
        DefaultThemeData data([&handed](const ThemeColorMap& theme) { handed << theme; });
        QCOMPARE(data.themeType(), ThemeType::system);
        data.loadTheme();
        QCOMPARE(data.themeType(), ThemeType::light);
        // The size comes first: a failed QCOMPARE leaves the function, so first() is not called on
        // an empty list.
        QCOMPARE(handed.size(), 1);
        QCOMPARE(handed.first(), DefTheme::light());
        // rgba() is laid out as AARRGGBB, so this is opaque 007AFF. A missing key would give an
        // invalid colour, which reads as FF000000 and fails too. The `u` suffix matches the
        // unsigned QRgb type.
        QCOMPARE(data.theme().value(QStringLiteral("primaryColor")).rgba(), 0xFF007AFFu);
        QVERIFY(!data.isDark());
    }

    // loadTheme() has moved the type from system to light, so a later palette change must neither
    // call the callback nor emit changed().
    void systemDarkModeChangesNothingAfterLoad() {
        QList<ThemeColorMap> handed;
        DefaultThemeData data([&handed](const ThemeColorMap& theme) { handed << theme; });
        data.loadTheme();
        // Attached after loadTheme(), so that a signal from the load itself is not counted.
        QSignalSpy changed(&data, &DefaultThemeData::changed);
        changeSystemColours();
        // The one entry is the hand-over made by loadTheme().
        QCOMPARE(handed.size(), 1);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(data.theme(), DefTheme::light());
    }

    // Without loadTheme() the type is still system, and the object reacts to the palette: one
    // hand-over and one signal, yet again with the light set.
    void systemColourChangeBeforeLoadReappliesTheLightSet() {
        QList<ThemeColorMap> handed;
        DefaultThemeData data([&handed](const ThemeColorMap& theme) { handed << theme; });
        QSignalSpy changed(&data, &DefaultThemeData::changed);
        changeSystemColours();
        QCOMPARE(handed.size(), 1);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(data.theme(), DefTheme::light());
    }

    void darkSetIsToldByItsAppBarText() {
        DefaultThemeData data;
        // setTheme() receives a bare map without a ThemeType, so isDark() has to judge by the
        // colours in it.
        data.setTheme(DefTheme::dark());
        QVERIFY(data.isDark());
        QCOMPARE(themeTypeName(ThemeType::dark), QStringLiteral("ThemeType.dark"));
    }
};

// The palette calls belong to QGuiApplication, so a guiless main would not do for these tests.
LUMORA_TEST_MAIN(TestThemeData)
#include "tst_theme_data.moc"
