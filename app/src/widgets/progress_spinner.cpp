/*
 * Passes the kit's ring the primary colour read at construction.
 */
#include "progress_spinner.h"

#include "app_style.h"

ProgressSpinner::ProgressSpinner(int side, QWidget* parent)
    : KUIKitProgressSpinner(side, AppStyle::primary(), parent) {}
