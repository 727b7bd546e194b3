/*
 * Gives an item value its text form: detailCard, value 0, becomes
 * "GroupProfileWidgetEnum.detailCard".
 */
#include "ui/views/KIMUIKitGroupProfile/group_profile_widget.h"

QString groupProfileWidgetEnumText(GroupProfileWidgetEnum value) {
    // Indexed by the enum's number, so the names must keep the declaration order, one for each
    // value.
    static const char* const kNames[] = {
        "detailCard",       "memberListTile",      "groupNotice",          "groupManage",
        "searchMessage",    "operationDivider",    "groupTypeBar",         "groupJoiningModeBar",
        "nameCardBar",      "muteGroupMessageBar", "pinedConversationBar", "buttonArea",
        "customBuilderOne", "customBuilderTwo",    "customBuilderThree",   "customBuilderFour",
        "customBuilderFive"};
    return QStringLiteral("GroupProfileWidgetEnum.") +
           QString::fromLatin1(kNames[static_cast<int>(value)]);
}
