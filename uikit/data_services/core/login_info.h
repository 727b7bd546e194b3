#pragma once

#include <QString>

// Who the kit signed in last. Empty before the first login.
struct LoginInfo {
    QString userID;

    bool operator==(const LoginInfo&) const = default;
};
