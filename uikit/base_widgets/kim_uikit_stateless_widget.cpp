/*
 * Only passes the parent on; building is left to KIMUIKitState.
 */
#include "base_widgets/kim_uikit_stateless_widget.h"

KIMUIKitStatelessWidget::KIMUIKitStatelessWidget(QWidget* parent) : KIMUIKitState(parent) {}
