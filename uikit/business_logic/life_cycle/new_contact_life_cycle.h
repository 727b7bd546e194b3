#pragma once

#include "business_logic/life_cycle/default_life_cycle.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>

// The application's hooks into the handling of friend applications.
struct NewContactLifeCycle {
    // Applicant user ID → false cancels the acceptance; supplied by the application.
    std::function<QCoro::Task<bool>(QString)> acceptApplicationHook;
    std::function<QCoro::Task<bool>(QString)> confirmRefuseApplication =
        &DefaultLifeCycle::defaultAsyncBooleanSolution;
    // Applicant user ID, told only after the chat service accepted the application for them.
    std::function<void(QString)> applicationAccepted;
};
