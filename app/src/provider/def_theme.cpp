/*
 * Supplies the built-in colour sets as maps from slot name to colour, and the text names of the
 * theme types. light() and dark() each turn a table of numbers into a map through fromArgb() on
 * their first call and hand out that same map afterwards. defaultTheme() chooses between the two
 * by theme type and returns a copy. Slots are looked up by exact name, so renaming one here has to
 * go together with its readers.
 */
#include "def_theme.h"

namespace {

// Reads each number as 0xAARRGGBB. QColor::fromRgba keeps the alpha byte, where QColor::fromRgb
// would make the colour opaque: 0x33C6C6C8 becomes the grey C6C6C8 with alpha 0x33, 51 of 255,
// which is 20 %. If a slot were listed twice the later colour would win, because insert()
// replaces.
ThemeColorMap fromArgb(std::initializer_list<std::pair<const char*, QRgb>> colours) {
    ThemeColorMap map;
    for (const auto& [slot, argb] : colours)
        map.insert(QString::fromLatin1(slot), QColor::fromRgba(argb));
    return map;
}

}  // namespace

QString themeTypeName(ThemeType type) {
    // Without a default branch, a compiler with enum warnings on can point out a value added to
    // ThemeType but not named here.
    switch (type) {
        case ThemeType::light:
            return QStringLiteral("ThemeType.light");
        case ThemeType::dark:
            return QStringLiteral("ThemeType.dark");
        case ThemeType::system:
            return QStringLiteral("ThemeType.system");
    }
    // Reached only by a number cast to ThemeType that matches none of its values.
    return QString();
}

const ThemeColorMap& DefTheme::light() {
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const ThemeColorMap set = fromArgb({
        {"primaryColor", 0xFF007AFF},
        {"secondaryColor", 0xFF5AC8FA},
        {"infoColor", 0xFF5AC8FA},
        {"weakBackgroundColor", 0xFFF3F3F3},
        {"wideBackgroundColor", 0xFFFFFFFF},
        {"weakDividerColor", 0x33C6C6C8},
        {"weakTextColor", 0xFF8E8E93},
        {"darkTextColor", 0xFF000000},
        {"lightPrimaryColor", 0xFF3371CD},
        {"textColor", 0xFF000000},
        {"cautionColor", 0xFFFF3B30},
        {"ownerColor", 0xFFFF9500},
        {"adminColor", 0xFF007AFF},
        {"white", 0xFFFFFFFF},
        {"black", 0xFF000000},
        {"inputFillColor", 0xFFFFFFFF},
        {"textgrey", 0xFFC7C7CC},
        {"appbarBgColor", 0xFFF9F9F9},
        {"appbarTextColor", 0xFF000000},
        {"selectPanelBgColor", 0xFFF9F9FA},
        {"selectPanelTextIconColor", 0xFF37393F},
        {"conversationItemBgColor", 0xFFFFFFFF},
        {"conversationItemBorderColor", 0x33C6C6C8},
        {"conversationItemActiveBgColor", 0xFFE6F2FF},
        {"conversationItemPinedBgColor", 0xFFEDEDED},
        {"conversationItemTitleTextColor", 0xFF000000},
        {"conversationItemLastMessageTextColor", 0xFF8E8E93},
        {"conversationItemTitmeTextColor", 0xFF8E8E93},
        {"conversationItemOnlineStatusBgColor", 0xFF4CAF50},
        {"conversationItemOfflineStatusBgColor", 0xFF9E9E9E},
        {"conversationItemUnreadCountBgColor", 0xFFFF3B30},
        {"conversationItemUnreadCountTextColor", 0xFFFFFFFF},
        {"conversationItemDraftTextColor", 0xFFFF584C},
        {"conversationItemNoNotificationIconColor", 0xFFC7C7CC},
        {"conversationItemSliderTextColor", 0xFFFFFFFF},
        {"conversationItemSliderClearBgColor", 0xFF00449E},
        {"conversationItemSliderPinBgColor", 0xFFFF9C19},
        {"conversationItemSliderDeleteBgColor", 0xFFF44336},
        {"conversationItemChooseBgColor", 0xFFE7F0FF},
        {"chatBgColor", 0xFFF3F3F3},
        {"desktopChatMessageInputBgColor", 0xFFFFFFFF},
        {"chatTimeDividerTextColor", 0xFF999999},
        {"chatHeaderBgColor", 0xFFF9F9F9},
        {"chatHeaderTitleTextColor", 0xFF000000},
        {"chatHeaderBackTextColor", 0xFF007AFF},
        {"chatHeaderActionTextColor", 0xFF007AFF},
        {"chatMessageItemTextColor", 0xFF000000},
        {"chatMessageItemFromSelfBgColor", 0xFF95EC69},
        {"chatMessageItemFromOthersBgColor", 0xFFFFFFFF},
        {"chatMessageItemUnreadStatusTextColor", 0xFF007AFF},
        // The jump bubble: a white card with the primary colour's text, like the header actions.
        {"chatMessageTongueBgColor", 0xFFFFFFFF},
        {"chatMessageTongueTextColor", 0xFF007AFF},
    });
    return set;
}

// Lists fewer slots than light() and does not fall back to it: infoColor and cautionColor, for
// example, are absent from this map. DefaultThemeData::isDark() recognises the set by
// appbarTextColor, so that slot has to stay white here and must not become white in light().
const ThemeColorMap& DefTheme::dark() {
    static const ThemeColorMap set = fromArgb({
        {"primaryColor", 0xFF0A84FF},
        {"secondaryColor", 0xFF0A84FF},
        {"weakBackgroundColor", 0xFF202225},
        {"wideBackgroundColor", 0xFF36393F},
        {"weakTextColor", 0xFF8E9297},
        {"darkTextColor", 0xFFDCDDDE},
        {"textColor", 0xFFDCDDDE},
        {"appbarBgColor", 0xFF202225},
        {"appbarTextColor", 0xFFFFFFFF},
        {"conversationItemBgColor", 0xFF36393F},
        {"conversationItemActiveBgColor", 0xFF40444B},
        {"conversationItemTitleTextColor", 0xFFDCDDDE},
        {"conversationItemChooseBgColor", 0xFF40444B},
        {"chatBgColor", 0xFF36393F},
        {"desktopChatMessageInputBgColor", 0xFF40444B},
        {"chatHeaderBgColor", 0xFF202225},
        {"chatHeaderTitleTextColor", 0xFFFFFFFF},
        {"chatHeaderBackTextColor", 0xFF0A84FF},
        {"chatHeaderActionTextColor", 0xFF0A84FF},
        {"chatMessageItemTextColor", 0xFFDCDDDE},
        {"chatMessageItemFromSelfBgColor", 0xFF0A84FF},
        {"chatMessageItemFromOthersBgColor", 0xFF40444B},
    });
    return set;
}

// The copy is cheap, as QMap shares its data until one side is written to; a caller can change its
// copy without touching the static set.
ThemeColorMap DefTheme::defaultTheme(ThemeType type) {
    return type == ThemeType::dark ? dark() : light();
}
