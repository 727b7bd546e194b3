#include "home_placeholder_panel.h"
