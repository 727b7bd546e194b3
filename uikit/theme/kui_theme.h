#pragma once

#include "theme/material_color.h"

#include <QColor>
#include <QMap>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <optional>

// Every colour slot of the kit's colour set, in declared order. The names double as the keys of
// the colour map (spelled as the map has always spelled them, "textgrey" and
// "conversationItemTitmeTextColor" included).
#define KUI_THEME_SLOTS(X)                     \
    X(primaryColor)                            \
    X(secondaryColor)                          \
    X(infoColor)                               \
    X(weakBackgroundColor)                     \
    X(wideBackgroundColor)                     \
    X(weakDividerColor)                        \
    X(weakTextColor)                           \
    X(darkTextColor)                           \
    X(lightPrimaryColor)                       \
    X(textColor)                               \
    X(cautionColor)                            \
    X(ownerColor)                              \
    X(adminColor)                              \
    X(white)                                   \
    X(black)                                   \
    X(inputFillColor)                          \
    X(textgrey)                                \
    X(appbarBgColor)                           \
    X(appbarTextColor)                         \
    X(selectPanelBgColor)                      \
    X(selectPanelTextIconColor)                \
    X(conversationItemBgColor)                 \
    X(conversationItemBorderColor)             \
    X(conversationItemActiveBgColor)           \
    X(conversationItemPinedBgColor)            \
    X(conversationItemTitleTextColor)          \
    X(conversationItemLastMessageTextColor)    \
    X(conversationItemTitmeTextColor)          \
    X(conversationItemOnlineStatusBgColor)     \
    X(conversationItemOfflineStatusBgColor)    \
    X(conversationItemUnreadCountBgColor)      \
    X(conversationItemUnreadCountTextColor)    \
    X(conversationItemDraftTextColor)          \
    X(conversationItemNoNotificationIconColor) \
    X(conversationItemSliderTextColor)         \
    X(conversationItemSliderClearBgColor)      \
    X(conversationItemSliderPinBgColor)        \
    X(conversationItemSliderDeleteBgColor)     \
    X(conversationItemChooseBgColor)           \
    X(chatBgColor)                             \
    X(desktopChatMessageInputBgColor)          \
    X(chatTimeDividerTextColor)                \
    X(chatHeaderBgColor)                       \
    X(chatHeaderTitleTextColor)                \
    X(chatHeaderBackTextColor)                 \
    X(chatHeaderActionTextColor)               \
    X(chatMessageItemTextColor)                \
    X(chatMessageItemFromSelfBgColor)          \
    X(chatMessageItemFromOthersBgColor)        \
    X(chatMessageItemUnreadStatusTextColor)    \
    X(chatMessageTongueBgColor)                \
    X(chatMessageTongueTextColor)

// The kit's colour set. Every slot may be empty; a widget falls back to its own colour then.
// An aggregate, so a partial set reads `KUITheme{.primaryColor = QColor(...)}`.
struct KUITheme {
#define KUI_THEME_DECLARE_SLOT(name) std::optional<QColor> name;
    KUI_THEME_SLOTS(KUI_THEME_DECLARE_SLOT)
#undef KUI_THEME_DECLARE_SLOT

    using ColorMap = QMap<QString, std::optional<QColor>>;

    // The colours of the set registered with the theme view model at start-up.
    static KUITheme defaultTheme();
    // The slot names in declared order.
    static const QStringList& slotNames();

    // Every slot under its name, an empty slot as nullopt.
    ColorMap toJson() const;
    // Slots take the colours under their names; a missing key leaves the slot empty.
    static KUITheme fromJson(const ColorMap& map);

    // The default set with every colour that `overlay` holds put in place of the default's.
    static KUITheme merged(const KUITheme& base, const KUITheme& overlay);

    // The swatch of lightPrimaryColor; absent while that slot is empty.
    std::optional<MaterialColor> lightPrimaryMaterialColor() const;

    bool operator==(const KUITheme&) const = default;
};

Q_DECLARE_METATYPE(KUITheme)
