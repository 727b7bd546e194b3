/*
 * Turns a section value into readable text by using its number as an index into a table of names.
 */
#include "ui/views/KIMUIKitProfile/profile_widget.h"

QString profileWidgetEnumText(ProfileWidgetEnum value) {
    // Keep this in the enum's order with one entry each: userInfoCard is 0, customBuilderFive 18.
    static const char* const kNames[] = {
        "userInfoCard",       "addToBlockListBar", "pinConversationBar", "messageMute",
        "searchBar",          "portraitBar",       "nicknameBar",        "userAccountBar",
        "signatureBar",       "genderBar",         "birthdayBar",        "addAndDeleteArea",
        "operationDivider",   "remarkBar",         "customBuilderOne",   "customBuilderTwo",
        "customBuilderThree", "customBuilderFour", "customBuilderFive"};
    return QStringLiteral("ProfileWidgetEnum.") +
           QString::fromLatin1(kNames[static_cast<int>(value)]);
}
