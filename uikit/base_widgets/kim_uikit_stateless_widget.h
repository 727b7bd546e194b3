#pragma once

#include "base_widgets/kim_uikit_state.h"

// Base of the kit's widgets that draw only what they were constructed with. In Qt every widget
// is an object with state, so this differs from KIMUIKitState in intent only: its kuiBuild()
// derives everything from the constructor's arguments and the colour set.
class KIMUIKitStatelessWidget : public KIMUIKitState {
    Q_OBJECT
public:
    explicit KIMUIKitStatelessWidget(QWidget* parent = nullptr);
};
