#pragma once

#include "ui/widgets/kui_kit_progress_spinner.h"

// The kit's ring (see KUIKitProgressSpinner) in the current colour set's primary colour.
class ProgressSpinner : public KUIKitProgressSpinner {
    Q_OBJECT
public:
    explicit ProgressSpinner(int side = 36, QWidget* parent = nullptr);
};
