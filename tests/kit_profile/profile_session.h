#pragma once

#include "kit_fixture.h"

// The kit signed in for the profile models: they need the own profile (the name card), so
// signing in also waits for the after-login fetch of it.
class ProfileSession : public KitFixture {
public:
    // Creates the user, signs the kit in and waits for the own profile; false on failure.
    bool signIn(const QString& kitUser) { return KitFixture::signIn(kitUser) && waitForSelfInfo(); }
};
