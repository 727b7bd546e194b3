#pragma once

#include "theme/kui_theme.h"

// What a kit widget builds with: the colour set in force.
struct KUIKitBuildValue {
    KUITheme theme;
};
