#pragma once

class Navigator;

// Whether a page stack shows a signed-in, unlocked session. The window-wide moves that open
// session content without the user walking there (the global search, the jump home after a group
// has gone) ask it first, so that they reach past neither the lock screen nor the login page.
class SessionGate {
public:
    SessionGate() = delete;

    // Signed in to the application server (a session token, no logout running), the home screen
    // at the bottom of `navigator`'s stack, no login page on it, and no lock shield up or being
    // put up.
    static bool isOpen(const Navigator* navigator);
    // The same, whether or not the lock shield is up: for moves that may happen beneath it.
    static bool isSignedIn(const Navigator* navigator);
};
