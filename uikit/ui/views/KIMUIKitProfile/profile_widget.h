#pragma once

#include "records/conversation_records.h"
#include "records/user_records.h"

#include <QString>

#include <functional>

class QWidget;

// The sections of a user profile page; the value picks the section's drawing.
enum class ProfileWidgetEnum {
    userInfoCard,
    addToBlockListBar,
    pinConversationBar,
    messageMute,
    searchBar,
    portraitBar,
    nicknameBar,
    userAccountBar,
    signatureBar,
    genderBar,
    birthdayBar,
    addAndDeleteArea,
    operationDivider,
    remarkBar,
    customBuilderOne,
    customBuilderTwo,
    customBuilderThree,
    customBuilderFour,
    customBuilderFive,
};

// "ProfileWidgetEnum." followed by the value's name.
QString profileWidgetEnumText(ProfileWidgetEnum value);

// A custom section: (is a friend, the friend record, the shown conversation) to a new widget.
using ProfileSectionBuilder = std::function<QWidget*(bool isFriend, const FriendInfo& friendInfo,
                                                     const ChatConversation& conversation)>;

// One optional builder per section, in the order of ProfileWidgetEnum. The kit's profile page
// reads customBuilderOne only.
struct ProfileWidgetBuilder {
    ProfileSectionBuilder userInfoCard;
    ProfileSectionBuilder addToBlockListBar;
    ProfileSectionBuilder pinConversationBar;
    ProfileSectionBuilder messageMute;
    ProfileSectionBuilder searchBar;
    ProfileSectionBuilder portraitBar;
    ProfileSectionBuilder nicknameBar;
    ProfileSectionBuilder userAccountBar;
    ProfileSectionBuilder signatureBar;
    ProfileSectionBuilder genderBar;
    ProfileSectionBuilder birthdayBar;
    ProfileSectionBuilder addAndDeleteArea;
    ProfileSectionBuilder operationDivider;
    ProfileSectionBuilder remarkBar;
    ProfileSectionBuilder customBuilderOne;
    ProfileSectionBuilder customBuilderTwo;
    ProfileSectionBuilder customBuilderThree;
    ProfileSectionBuilder customBuilderFour;
    ProfileSectionBuilder customBuilderFive;
};
