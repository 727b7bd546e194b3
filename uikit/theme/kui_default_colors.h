#pragma once

#include <QRgb>

// The kit's colours by name, for every layer above it: the default set's values of the slots that
// screens fall back to when the current set leaves a slot empty (KUITheme::defaultTheme is made
// of the same constants), and the fixed colours that several screens draw alike.
namespace KUIColors {

// Slots of the default set.
inline constexpr QRgb kWhite = 0xFFFFFFFF;
inline constexpr QRgb kBlack = 0xFF000000;
inline constexpr QRgb kPrimary = 0xFF147AFF;
inline constexpr QRgb kWeakBackground = 0xFFEDEDED;
inline constexpr QRgb kWeakDivider = 0xFFE5E6E9;
inline constexpr QRgb kWeakText = 0xFF999999;
inline constexpr QRgb kDarkText = 0xFF444444;
inline constexpr QRgb kCaution = 0xFFFF584C;
inline constexpr QRgb kAppBarText = 0xFF010000;
inline constexpr QRgb kOnlineGreen = 0xFF4CAF50;  // the online mark
inline constexpr QRgb kMidGrey = 0xFF9E9E9E;      // the offline mark
inline constexpr QRgb kChosenBackground = 0xFFE7F0FF;

// Fixed colours outside the set, or fallbacks that differ from the slot's default.
inline constexpr QRgb kGreyFill = 0xFFF2F3F5;     // app bars, bands and grey page backgrounds
inline constexpr QRgb kTitleInk = 0xFF111111;     // titles of search and forward rows
inline constexpr QRgb kHintGrey = 0xFF979797;     // search hints and their icons
inline constexpr QRgb kBorderGrey = 0xFFBEBEBE;   // borders of popups, sheets and side shadows
inline constexpr QRgb kActionBlue = 0xFF007AFF;   // alert actions and member-page links
inline constexpr QRgb kOutlineGrey = 0xFFC9CDD4;  // outlines of fields and outlined buttons
inline constexpr QRgb kSnackFill = 0xFF323232;    // snack bars

}  // namespace KUIColors
