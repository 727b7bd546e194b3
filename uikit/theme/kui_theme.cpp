#include "theme/kui_theme.h"

namespace {

QColor argb(quint32 value) {
    return QColor::fromRgba(value);
}

}  // namespace

KUITheme KUITheme::defaultTheme() {
    KUITheme t;
    t.primaryColor = argb(0xFF147AFF);
    t.secondaryColor = argb(0xFF147AFF);
    t.infoColor = argb(0xFFFF9C19);
    t.weakBackgroundColor = argb(0xFFEDEDED);
    t.wideBackgroundColor = argb(0xFFFFFFFF);
    t.weakDividerColor = argb(0xFFE5E6E9);
    t.weakTextColor = argb(0xFF999999);
    t.darkTextColor = argb(0xFF444444);
    t.lightPrimaryColor = argb(0xFFC0E1FF);
    // textColor stays empty: widgets use their own text colour.
    t.cautionColor = argb(0xFFFF584C);
    t.ownerColor = argb(0xFFFF9800);
    t.adminColor = argb(0xFF2196F3);
    t.white = argb(0xFFFFFFFF);
    t.black = argb(0xFF000000);
    t.inputFillColor = argb(0x00F2F3F5);  // fully transparent on purpose
    t.textgrey = argb(0xFFAEA4A3);
    t.appbarBgColor = argb(0xFFF2F3F5);
    t.appbarTextColor = argb(0xFF010000);
    t.selectPanelBgColor = argb(0xFFF9F9FA);
    t.selectPanelTextIconColor = argb(0xFF37393F);
    t.conversationItemBgColor = argb(0xFFFFFFFF);
    t.conversationItemBorderColor = argb(0xFFE5E6E9);
    t.conversationItemActiveBgColor = argb(0xFFEDEDED);
    t.conversationItemPinedBgColor = argb(0xFFEDEDED);
    t.conversationItemTitleTextColor = argb(0xFF000000);
    t.conversationItemLastMessageTextColor = argb(0xFF999999);
    t.conversationItemTitmeTextColor = argb(0xFF999999);
    t.conversationItemOnlineStatusBgColor = argb(0xFF4CAF50);
    t.conversationItemOfflineStatusBgColor = argb(0xFF9E9E9E);
    t.conversationItemUnreadCountBgColor = argb(0xFFFF584C);
    t.conversationItemUnreadCountTextColor = argb(0xFFFFFFFF);
    t.conversationItemDraftTextColor = argb(0xFFFF584C);
    t.conversationItemNoNotificationIconColor = argb(0xFF999999);
    t.conversationItemSliderTextColor = argb(0xFFFFFFFF);
    t.conversationItemSliderClearBgColor = argb(0xFF00449E);
    t.conversationItemSliderPinBgColor = argb(0xFFFF9C19);
    t.conversationItemSliderDeleteBgColor = argb(0xFFF44336);
    t.conversationItemChooseBgColor = argb(0xFFE7F0FF);
    // chatBgColor and desktopChatMessageInputBgColor stay empty.
    t.chatTimeDividerTextColor = argb(0xFF999999);
    t.chatHeaderBgColor = argb(0xFFF2F3F5);
    t.chatHeaderTitleTextColor = argb(0xFF010000);
    t.chatHeaderBackTextColor = argb(0xFF010000);
    t.chatHeaderActionTextColor = argb(0xFF010000);
    t.chatMessageItemTextColor = argb(0xFF000000);
    t.chatMessageItemFromSelfBgColor = argb(0xFFD1E3FF);
    t.chatMessageItemFromOthersBgColor = argb(0xFFEDEDED);
    t.chatMessageItemUnreadStatusTextColor = argb(0xFF999999);
    t.chatMessageTongueBgColor = argb(0xFFAEA4A3);
    t.chatMessageTongueTextColor = argb(0xFFAEA4A3);
    return t;
}

const QStringList& KUITheme::slotNames() {
#define KUI_THEME_SLOT_NAME(name) QStringLiteral(#name),
    static const QStringList names{KUI_THEME_SLOTS(KUI_THEME_SLOT_NAME)};
#undef KUI_THEME_SLOT_NAME
    return names;
}

KUITheme::ColorMap KUITheme::toJson() const {
    ColorMap map;
#define KUI_THEME_TO_MAP(name) map.insert(QStringLiteral(#name), name);
    KUI_THEME_SLOTS(KUI_THEME_TO_MAP)
#undef KUI_THEME_TO_MAP
    return map;
}

KUITheme KUITheme::fromJson(const ColorMap& map) {
    KUITheme t;
#define KUI_THEME_FROM_MAP(name) t.name = map.value(QStringLiteral(#name), std::nullopt);
    KUI_THEME_SLOTS(KUI_THEME_FROM_MAP)
#undef KUI_THEME_FROM_MAP
    return t;
}

KUITheme KUITheme::merged(const KUITheme& base, const KUITheme& overlay) {
    ColorMap map = base.toJson();
    const ColorMap given = overlay.toJson();
    for (auto it = given.cbegin(); it != given.cend(); ++it) {
        if (it.value().has_value()) map.insert(it.key(), it.value());
    }
    return fromJson(map);
}

std::optional<MaterialColor> KUITheme::lightPrimaryMaterialColor() const {
    if (!lightPrimaryColor) return std::nullopt;
    return createMaterialColor(*lightPrimaryColor);
}
