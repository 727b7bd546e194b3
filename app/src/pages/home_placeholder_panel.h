#pragma once

#include "src/pages/me/my_profile.h"

// What both home layouts show until the real home screen lands: the me page, so every screen of
// the program can be reached.
class HomePlaceholderPanel : public MyProfile {
    Q_OBJECT
public:
    using MyProfile::MyProfile;
};
