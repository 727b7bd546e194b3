/*
 * Builds the default colour set, turns a set into a map keyed by slot name and back, and lays one
 * set over another. The conversions and the name list are expanded from KUI_THEME_SLOTS, so a slot
 * added there reaches them without an edit here; defaultTheme() names its slots by hand. merged()
 * works on the map form: both sets go through toJson(), the overlay's filled slots replace the
 * base's, and fromJson() builds the result.
 */
#include "theme/kui_theme.h"

#include "theme/kui_default_colors.h"

namespace {

// fromRgba() keeps the alpha byte, which the QColor constructor taking a QRgb ignores; through
// that one, 0x00F2F3F5 would come out opaque.
QColor argb(quint32 value) {
    return QColor::fromRgba(value);
}

}  // namespace

KUITheme KUITheme::defaultTheme() {
    // Every slot starts empty, so one that gets no line below stays nullopt.
    KUITheme t;
    t.primaryColor = argb(KUIColors::kPrimary);
    t.secondaryColor = argb(KUIColors::kPrimary);
    t.infoColor = argb(0xFFFF9C19);
    t.weakBackgroundColor = argb(KUIColors::kWeakBackground);
    t.wideBackgroundColor = argb(KUIColors::kWhite);
    t.weakDividerColor = argb(KUIColors::kWeakDivider);
    t.weakTextColor = argb(KUIColors::kWeakText);
    t.darkTextColor = argb(KUIColors::kDarkText);
    t.lightPrimaryColor = argb(0xFFC0E1FF);
    // textColor stays empty: widgets use their own text colour.
    t.cautionColor = argb(KUIColors::kCaution);
    t.ownerColor = argb(0xFFFF9800);
    t.adminColor = argb(0xFF2196F3);
    t.white = argb(KUIColors::kWhite);
    t.black = argb(KUIColors::kBlack);
    t.inputFillColor = argb(0x00F2F3F5);  // fully transparent on purpose
    t.textgrey = argb(0xFFAEA4A3);
    t.appbarBgColor = argb(KUIColors::kGreyFill);
    t.appbarTextColor = argb(KUIColors::kAppBarText);
    t.selectPanelBgColor = argb(0xFFF9F9FA);
    t.selectPanelTextIconColor = argb(0xFF37393F);
    t.conversationItemBgColor = argb(KUIColors::kWhite);
    t.conversationItemBorderColor = argb(KUIColors::kWeakDivider);
    t.conversationItemActiveBgColor = argb(KUIColors::kWeakBackground);
    t.conversationItemPinedBgColor = argb(KUIColors::kWeakBackground);
    t.conversationItemTitleTextColor = argb(KUIColors::kBlack);
    t.conversationItemLastMessageTextColor = argb(KUIColors::kWeakText);
    t.conversationItemTitmeTextColor = argb(KUIColors::kWeakText);
    t.conversationItemOnlineStatusBgColor = argb(KUIColors::kOnlineGreen);
    t.conversationItemOfflineStatusBgColor = argb(KUIColors::kMidGrey);
    t.conversationItemUnreadCountBgColor = argb(KUIColors::kCaution);
    t.conversationItemUnreadCountTextColor = argb(KUIColors::kWhite);
    t.conversationItemDraftTextColor = argb(KUIColors::kCaution);
    t.conversationItemNoNotificationIconColor = argb(KUIColors::kWeakText);
    t.conversationItemSliderTextColor = argb(KUIColors::kWhite);
    t.conversationItemSliderClearBgColor = argb(0xFF00449E);
    t.conversationItemSliderPinBgColor = argb(0xFFFF9C19);
    t.conversationItemSliderDeleteBgColor = argb(0xFFF44336);
    t.conversationItemChooseBgColor = argb(KUIColors::kChosenBackground);
    // chatBgColor and desktopChatMessageInputBgColor stay empty.
    t.chatTimeDividerTextColor = argb(KUIColors::kWeakText);
    t.chatHeaderBgColor = argb(KUIColors::kGreyFill);
    t.chatHeaderTitleTextColor = argb(KUIColors::kAppBarText);
    t.chatHeaderBackTextColor = argb(KUIColors::kAppBarText);
    t.chatHeaderActionTextColor = argb(KUIColors::kAppBarText);
    t.chatMessageItemTextColor = argb(KUIColors::kBlack);
    t.chatMessageItemFromSelfBgColor = argb(0xFFD1E3FF);
    t.chatMessageItemFromOthersBgColor = argb(KUIColors::kWeakBackground);
    t.chatMessageItemUnreadStatusTextColor = argb(KUIColors::kWeakText);
    t.chatMessageTongueBgColor = argb(0xFFAEA4A3);
    t.chatMessageTongueTextColor = argb(0xFFAEA4A3);
    return t;
}

const QStringList& KUITheme::slotNames() {
// The slot's identifier becomes its text, so renaming a slot also changes its key in the map.
#define KUI_THEME_SLOT_NAME(name) QStringLiteral(#name),
    static const QStringList names{KUI_THEME_SLOTS(KUI_THEME_SLOT_NAME)};
#undef KUI_THEME_SLOT_NAME
    return names;
}

// The map holds a key for every slot, filled or not, sorted by name and not in declared order.
KUITheme::ColorMap KUITheme::toJson() const {
    ColorMap map;
#define KUI_THEME_TO_MAP(name) map.insert(QStringLiteral(#name), name);
    KUI_THEME_SLOTS(KUI_THEME_TO_MAP)
#undef KUI_THEME_TO_MAP
    return map;
}

KUITheme KUITheme::fromJson(const ColorMap& map) {
    KUITheme t;
// A missing key and a key holding nullopt both leave the slot empty, and keys that name no slot
// are not looked at.
#define KUI_THEME_FROM_MAP(name) t.name = map.value(QStringLiteral(#name), std::nullopt);
    KUI_THEME_SLOTS(KUI_THEME_FROM_MAP)
#undef KUI_THEME_FROM_MAP
    return t;
}

KUITheme KUITheme::merged(const KUITheme& base, const KUITheme& overlay) {
    ColorMap map = base.toJson();
    const ColorMap given = overlay.toJson();
    for (auto it = given.cbegin(); it != given.cend(); ++it) {
        // Empty overlay slots are skipped, so an overlay can replace a base colour but not clear
        // it. An overlay with just primaryColor set changes that slot alone.
        if (it.value().has_value()) map.insert(it.key(), it.value());
    }
    return fromJson(map);
}

// The swatch is computed anew at each call. For the default 0xFFC0E1FF, red 192 becomes 220 at
// shade 50 (63 * 0.45 = 28.35, rounded to 28) and 115 at shade 900.
std::optional<MaterialColor> KUITheme::lightPrimaryMaterialColor() const {
    if (!lightPrimaryColor) return std::nullopt;
    return createMaterialColor(*lightPrimaryColor);
}
