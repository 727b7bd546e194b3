#pragma once

#include "ui/widgets/kui_kit_switch.h"

// The application's iOS-style switch (see KUIKitSwitch): a settings row's switch by default, in
// the current colour set's primary colour.
class SwitchButton : public KUIKitSwitch {
    Q_OBJECT
public:
    explicit SwitchButton(QWidget* parent = nullptr);
    explicit SwitchButton(Kind kind, QWidget* parent = nullptr);
};
