#pragma once

#include "business_logic/life_cycle/default_life_cycle.h"
#include "records/user_records.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>

// The application's hooks into the profile logic; a confirmation that yields false cancels the
// operation before any chat client call.
struct ProfileLifeCycle {
    std::function<QCoro::Task<bool>(QString)> confirmAddFriend =
        &DefaultLifeCycle::defaultAsyncBooleanSolution;
    std::function<QCoro::Task<bool>(QString)> confirmDeleteFriend =
        &DefaultLifeCycle::defaultAsyncBooleanSolution;
    // Asked before adding a user to, or removing one from, the black list.
    std::function<QCoro::Task<bool>(QString)> confirmAddToBlackList =
        &DefaultLifeCycle::defaultAsyncBooleanSolution;
    // Applied to the friend record the profile loads.
    std::function<QCoro::Task<FriendInfo>(FriendInfo)> friendInfoFilter =
        &DefaultLifeCycle::defaultFriendInfoSolution;
    // The application's reaction to a changed remark (the new remark text); supplied by it.
    std::function<QCoro::Task<bool>(QString)> remarkChanged;
};
