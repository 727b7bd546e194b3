/*
 * Passes the primary colour, read once at construction, to the base switch.
 */
#include "switch_button.h"

#include "app_style.h"

SwitchButton::SwitchButton(QWidget* parent) : SwitchButton(Kind::settingsRow, parent) {}

SwitchButton::SwitchButton(Kind kind, QWidget* parent)
    : KUIKitSwitch(kind, AppStyle::primary(), parent) {}
